// Impurity unfolding: the random placement (none, all, the asked fraction), the folded chain
// bands of a box of four cells, the characters' sum rule, the density-of-states sum rules of
// the square member, the single-impurity members' files, and the series' refusals and files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/Matrix.h"
#include "core/Random.h"
#include "lattice/ImpurityUnfolding.h"
#include "lattice/TightBindingModels.h"
#include "lattice/TightBindingSuperCell.h"
#include "spectra/Spectra.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Removes the files of a run (the given suffixes after the base name) at the end.
struct RunFiles {
  std::string base;
  std::vector<std::string> suffixes;
  RunFiles(const std::string& name, std::vector<std::string> list)
      : base(TestTempPath(name)), suffixes(std::move(list)) {
    Clean();
  }
  ~RunFiles() { Clean(); }
  void Clean() const {
    for (const std::string& s : suffixes) std::remove((base + s).c_str());
  }
  std::string Path(const std::string& suffix) const { return base + suffix; }
  bool Exists(const std::string& suffix) const {
    std::FILE* f = std::fopen(Path(suffix).c_str(), "rb");
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
  }
};

const std::vector<std::string> kBandFiles = {".energy",  ".character_000", ".character_001", ".character_002",
                                             "_all.bmp", "_BW.bmp",        "_RGB.bmp"};

// The files of a series run: the single run's, the averages (densities of states only for the
// 3D and 2D members) and the 1283 Fermi maps.
std::vector<std::string> SeriesFiles() {
  std::vector<std::string> list;
  for (const std::string& s : kBandFiles) list.push_back("_single" + s);
  for (const char* s : {"_All.dat", "_All_DOS.dat"}) list.push_back(s);
  for (int f : {1, 2, 4, 8}) {
    list.push_back("_All_BW_" + std::to_string(f) + ".bmp");
    list.push_back("_All_RGB_" + std::to_string(f) + ".bmp");
  }
  char name[32];
  for (int Q = 0; Q < 1283; ++Q) {
    std::snprintf(name, sizeof name, "_All_Fermi_%05d.bmp", Q);
    list.push_back(name);
  }
  return list;
}

std::vector<std::vector<double>> ReadRows(const std::string& path) {
  std::vector<std::vector<double>> rows;
  std::istringstream text(ReadWholeFile(path));
  std::string line;
  while (std::getline(text, line)) {
    std::istringstream words(line);
    std::vector<double> row;
    double x;
    while (words >> x) row.push_back(x);
    if (!row.empty()) rows.push_back(row);
  }
  return rows;
}

struct Box {
  TightBindingDef unit{}, super{};
  explicit Box(int n) {
    CreateOneBandCubicLaticeTightBindingDef(&unit);
    const int counts[3] = {n, n, n};
    CreateTightBindingSquareSuperCell(unit, &super, counts);
  }
  ~Box() {
    FreeTightBindingDef(&super);
    FreeTightBindingDef(&unit);
  }
  double OnSite(int s) const { return super.H[7 * s].H.Re[0][0]; }
};

TEST(ImpurityUnfolding, ImpuritiesAreDrawnAtTheAskedDensity) {
  SharedSrand(12345);
  {
    Box box(3);
    const std::string none =
        CapturedStdout([&] { TightBindingPlaceRandomImpurities(&box.super, 7, 0.0, -1.0); });
    EXPECT_EQ(none.substr(0, 28), std::string(27, '0') + "\n");
    EXPECT_NE(none.find("Number of Impurities: 0\n"), std::string::npos);
    EXPECT_NE(none.find("Number of Sites     : 27\n"), std::string::npos);
    EXPECT_NE(none.find("Rho                 :  0.000000000000000E+00\n"), std::string::npos);
    for (int s = 0; s < 27; ++s) EXPECT_EQ(box.OnSite(s), 0.0);

    const std::string all =
        CapturedStdout([&] { TightBindingPlaceRandomImpurities(&box.super, 7, 1.0, -1.5); });
    EXPECT_EQ(all.substr(0, 28), std::string(27, '1') + "\n");
    EXPECT_NE(all.find("Number of Impurities: 27\n"), std::string::npos);
    EXPECT_NE(all.find("Rho                 :  1.000000000000000E+00\n"), std::string::npos);
    for (int s = 0; s < 27; ++s) EXPECT_EQ(box.OnSite(s), -1.5);
    // The hoppings stay as they were.
    EXPECT_EQ(box.super.H[1].H.Re[0][0], -1.0 / 12);
  }
  // On 8000 sites the fraction lies within a few standard deviations (0.005) of 0.3, and the
  // printed fraction is the count of impurities over the sites.
  Box box(20);
  const std::string out =
      CapturedStdout([&] { TightBindingPlaceRandomImpurities(&box.super, 7, 0.3, -1.0); });
  int count = 0;
  for (int s = 0; s < 8000; ++s) {
    EXPECT_TRUE(box.OnSite(s) == 0.0 || box.OnSite(s) == -1.0);
    count += box.OnSite(s) == -1.0;
    EXPECT_EQ(out[s], box.OnSite(s) == -1.0 ? '1' : '0');
  }
  EXPECT_NEAR(count / 8000.0, 0.3, 0.02);
  char line[80];
  std::snprintf(line, sizeof line, "Rho                 : %22.15E\n", count / 8000.0);
  EXPECT_NE(out.find(line), std::string::npos);
  EXPECT_NE(out.find("Rho average (input) :  3.000000000000000E-01\n"), std::string::npos);
}

TEST(ImpurityUnfolding, ChainOfFourCellsShowsTheFoldedBands) {
  const RunFiles files("unfold_chain", kBandFiles);
  const std::string out = CapturedStdout(
      [&] { EXPECT_EQ(TightBindingImpurityUnfolding1Impurity1D(4, 0.0, files.base.c_str()), 0); });
  // The unit model and the super cell are printed.
  EXPECT_NE(out.find("chain Nearest Neighbour tb"), std::string::npos);
  for (const std::string& s : kBandFiles) EXPECT_TRUE(files.Exists(s)) << s;

  const auto bands = ReadRows(files.Path(".energy"));
  const auto phase = ReadRows(files.Path(".character_002"));
  const auto lower = ReadRows(files.Path(".character_000"));
  const auto upper = ReadRows(files.Path(".character_001"));
  ASSERT_EQ(bands.size(), 501u);
  ASSERT_EQ(phase.size(), 501u);
  const double t = -0.25;
  for (size_t j = 0; j < bands.size(); ++j) {
    const double k = kPi * j / 500;
    std::vector<double> want;
    for (int m = 0; m < 4; ++m) want.push_back(2 * t * std::cos(k + m * kPi / 2));
    std::sort(want.begin(), want.end());
    ASSERT_EQ(bands[j].size(), 4u);
    for (int b = 0; b < 4; ++b) EXPECT_NEAR(bands[j][b], want[b], 1e-12) << j;
    // The phase weights of all bands add up to one; with no negative on-site energy all of it
    // is on the material's side.
    double sum = 0;
    for (int b = 0; b < 4; ++b) {
      sum += phase[j][b];
      EXPECT_EQ(lower[j][b], 0.0);
      EXPECT_NEAR(upper[j][b], phase[j][b], 1e-12);
    }
    EXPECT_NEAR(sum, 1.0, 1e-11) << j;
  }
}

TEST(ImpurityUnfolding, SingleImpurityMembersWriteTheirFiles) {
  const RunFiles square("unfold_square", kBandFiles), cubic("unfold_cubic", kBandFiles);
  Quietly([&] {
    EXPECT_EQ(TightBindingImpurityUnfolding1Impurity2D(2, -1.0, square.base.c_str()), 0);
    EXPECT_EQ(TightBindingImpurityUnfolding1Impurity3D(2, -1.0, cubic.base.c_str()), 0);
  });
  for (const std::string& s : kBandFiles) {
    EXPECT_TRUE(square.Exists(s)) << s;
    EXPECT_TRUE(cubic.Exists(s)) << s;
  }
  // G 213, M 150, X 150, G: 514 k points of 4 bands; G 142, M 100, X 100, G 174, R: 517 of 8.
  const auto b2 = ReadRows(square.Path(".energy")), b3 = ReadRows(cubic.Path(".energy"));
  ASSERT_EQ(b2.size(), 514u);
  ASSERT_EQ(b3.size(), 517u);
  EXPECT_EQ(b2[0].size(), 4u);
  EXPECT_EQ(b3[0].size(), 8u);
  // The impurity level lies below the band and carries the lower (impurity) character.
  const auto lower = ReadRows(square.Path(".character_000"));
  EXPECT_LT(b2[0][0], -0.5);
  EXPECT_GT(lower[0][0], 0.0);
  // A bitmap of 514 columns and 514 rows (the window's 513 steps): header 54 bytes, lines of
  // 3 * 514 bytes padded to a multiple of 4.
  EXPECT_EQ(ReadWholeFile(square.Path("_BW.bmp")).size(), 54u + 514u * ((3u * 514u + 3u) / 4u * 4u));
  // A box of no cells is refused.
  const std::string refusal = CapturedStdout(
      [&] { EXPECT_EQ(TightBindingImpurityUnfolding1Impurity1D(0, 0.0, square.base.c_str()), 1); });
  EXPECT_FALSE(refusal.empty());
}

struct Pictures {
  MatrixType bw{}, rgb[3] = {};
  SpectraType dos[3] = {};
  ~Pictures() {
    FreeMatrix(&bw);
    for (MatrixType& m : rgb) FreeMatrix(&m);
    for (SpectraType& s : dos) SpectrumFree(&s);
  }
};

TEST(ImpurityUnfolding, SquareMemberDensitiesObeyTheSumRules) {
  std::vector<std::string> list = kBandFiles;
  list.push_back(".DOS");
  const RunFiles files("unfold_random2d", list);
  std::vector<MatrixType> maps(1158 * 3);
  for (MatrixType& m : maps) {
    m.Ni = m.Nj = 4;
    InitMatrix(&m);
  }
  Pictures p;
  SharedSrand(7);
  const std::string out = CapturedStdout([&] {
    EXPECT_EQ(TightBindingImpurityUnfoldingRandomImpurity2D(2, 0.5, -1.0, files.base.c_str(), &p.bw, p.rgb,
                                                            p.dos, maps.data()),
              0);
  });
  for (const std::string& s : list) EXPECT_TRUE(files.Exists(s)) << s;
  int impurities = -1;
  ASSERT_NE(out.find("Number of Impurities: "), std::string::npos);
  std::sscanf(out.c_str() + out.find("Number of Impurities: "), "Number of Impurities: %d", &impurities);
  ASSERT_GE(impurities, 0);
  const double fraction = impurities / 4.0;

  // Total weight 1, split into the impurities' share and the material's.
  double total = 0, impurity = 0, material = 0;
  for (uint32_t s = 0; s <= p.dos[0].NE; ++s) {
    total += p.dos[0].Re[s];
    impurity += p.dos[1].Re[s];
    material += p.dos[2].Re[s];
  }
  EXPECT_EQ(p.dos[0].NE, 1157u);
  EXPECT_NEAR(p.dos[0].Emin, -1.532, 1e-15);
  EXPECT_NEAR(total, 1.0, 1e-10);
  EXPECT_NEAR(impurity, fraction, 1e-10);
  EXPECT_NEAR(material, 1.0 - fraction, 1e-10);

  // The band pictures: one row per k point (285 + 200 + 200 + 1) and 1158 energies.
  EXPECT_EQ(p.bw.Ni, 685u);
  EXPECT_EQ(p.bw.Nj, 1158u);
  for (const MatrixType& m : p.rgb) {
    EXPECT_EQ(m.Ni, p.bw.Ni);
    EXPECT_EQ(m.Nj, p.bw.Nj);
  }
  // The bw picture is the second channel of the colour picture.
  for (uint32_t i = 0; i < p.bw.Ni; i += 17)
    for (uint32_t j = 0; j < p.bw.Nj; j += 13) EXPECT_EQ(p.bw.Re[i][j], p.rgb[1].Re[i][j]);
  // The Fermi maps received weight.
  double weight = 0;
  for (const MatrixType& m : maps)
    for (uint32_t i = 0; i < m.Ni; ++i)
      for (uint32_t j = 0; j < m.Nj; ++j) weight += m.Re[i][j];
  EXPECT_GT(weight, 0.0);
  for (MatrixType& m : maps) FreeMatrix(&m);
}

TEST(ImpurityUnfolding, FillingAnalysisFindsTheFermiEnergiesFromBothEnds) {
  // An impurity band of weight 1/4 at point 100 and the material at points 600 (1/2) and 1000
  // (1/4); rho = 1/4 asks for the fillings 1/8, 1/2 and 5/8.
  SpectraType dos[3] = {};
  for (SpectraType& d : dos) {
    d.NE = 1157;
    d.Re = static_cast<double*>(std::calloc(1158, sizeof(double)));
    d.Im = static_cast<double*>(std::calloc(1158, sizeof(double)));
  }
  dos[1].Re[100] = 0.25;
  dos[2].Re[600] = 0.5;
  dos[2].Re[1000] = 0.25;
  for (int s : {100, 600, 1000}) dos[0].Re[s] = dos[1].Re[s] + dos[2].Re[s];
  const std::string out = CapturedStdout([&] { TightBindingImpurityFillingAnalysis(dos, 0.25); });
  EXPECT_EQ(out,
            "Fermi energy for s0 doped with s1:  100 -1.332000 filling of impurity: 0.250000 of material: "
            "0.000000\n"
            "Fermi energy for s1 doped with s1:  600 -0.332000 filling of impurity: 0.250000 of material: "
            "0.500000\n"
            "Fermi energy for s1 doped with s2:  600 -0.332000 filling of impurity: 0.250000 of material: "
            "0.500000\n"
            "Fermi energy for s1 doped with s1:  600 -0.332000 filling of impurity: 0.250000 of material: "
            "0.000000\n"
            "Fermi energy for s1 doped with s2:  600 -0.332000 filling of impurity: 0.250000 of material: "
            "0.000000\n"
            "Fermi energy for s0 doped with s1:  100 -1.332000 filling of impurity: 0.000000 of material: "
            "0.000000\n");
  for (SpectraType& d : dos) SpectrumFree(&d);
}

TEST(ImpurityUnfolding, SeriesRefusesUnknownTypesAndAveragesOneRun) {
  const RunFiles none("unfold_none", {"_single.energy"});
  for (int type : {0, 4, -1}) {
    const std::string out = CapturedStdout([&] {
      EXPECT_EQ(TightBindingImpurityUnfoldingRandomImpuritySeries(type, 4, 0.5, -1.0, 1, none.base.c_str()),
                1);
    });
    EXPECT_NE(out.find("TightBindingImpurityUnfoldingRandomImpuritySeries"), std::string::npos);
    EXPECT_FALSE(none.Exists("_single.energy"));
  }
  Quietly([&] {
    EXPECT_EQ(TightBindingImpurityUnfoldingRandomImpuritySeries(1, 4, 0.5, -1.0, 0, none.base.c_str()), 1);
  });

  const std::vector<std::string> list = SeriesFiles();
  const RunFiles files("unfold_series", list);
  const std::string out = CapturedStdout([&] {
    EXPECT_EQ(TightBindingImpurityUnfoldingRandomImpuritySeries(1, 4, 0.5, -1.0, 1, files.base.c_str()), 0);
  });
  EXPECT_EQ(out.find("Repetition"), std::string::npos);
  EXPECT_EQ(out.find("Number of Sites"), out.rfind("Number of Sites"));
  for (const std::string& s : list) {
    if (s == "_All_DOS.dat") continue;
    EXPECT_TRUE(files.Exists(s)) << s;
  }
  // The chain member has no densities of states.
  EXPECT_FALSE(files.Exists("_All_DOS.dat"));
  // One run: the average is that run's picture, and each doubling doubles it.
  EXPECT_EQ(ReadWholeFile(files.Path("_All_BW_1.bmp")), ReadWholeFile(files.Path("_single_BW.bmp")));
  EXPECT_EQ(ReadWholeFile(files.Path("_All_RGB_1.bmp")), ReadWholeFile(files.Path("_single_RGB.bmp")));
  // The Fermi maps nobody filled are white 320 x 320 pictures.
  const std::string fermi = ReadWholeFile(files.Path("_All_Fermi_01282.bmp"));
  ASSERT_EQ(fermi.size(), 54u + 320u * 320u * 3u);
  EXPECT_EQ(fermi.find_first_not_of('\xff', 54), std::string::npos);
}

TEST(ImpurityUnfolding, SeriesRepeatsAndAddsTheRuns) {
  const std::vector<std::string> list = SeriesFiles();
  const RunFiles files("unfold_series3", list);
  const std::string out = CapturedStdout([&] {
    EXPECT_EQ(TightBindingImpurityUnfoldingRandomImpuritySeries(1, 3, 1.0, -1.0, 3, files.base.c_str()), 0);
  });
  EXPECT_NE(out.find("Repetition 1 from 3\n"), std::string::npos);
  EXPECT_NE(out.find("Repetition 2 from 3\n"), std::string::npos);
  EXPECT_EQ(out.find("Repetition 3"), std::string::npos);
  // rho = 1: every run is the same, so the average is each run's picture (up to the rounding of
  // the sum, one grey level at most).
  EXPECT_EQ(ReadRows(files.Path("_All.dat")).size(), 501u);
  const std::string avg = ReadWholeFile(files.Path("_All_BW_1.bmp"));
  const std::string one = ReadWholeFile(files.Path("_single_BW.bmp"));
  ASSERT_EQ(avg.size(), one.size());
  for (size_t i = 0; i < avg.size(); ++i)
    EXPECT_LE(std::abs(int(static_cast<unsigned char>(avg[i])) - int(static_cast<unsigned char>(one[i]))), 1)
        << i;
}

// Runs in a child process: the series of the square member cannot hold its 3474 Fermi maps of
// 320 x 320 once the address space is limited. Exits 0 when it said so and returned 1.
[[noreturn]] void SeriesMapFailureChild(const std::string& base) {
  AddressSpaceLimit limit(64u << 20);
  if (!limit.ok()) _exit(10);
  std::fflush(stdout);
  StdoutCapture capture;
  const int status = TightBindingImpurityUnfoldingRandomImpuritySeries(2, 2, 0.5, -1.0, 1, base.c_str());
  const std::string message = capture.Text();
  limit.Lift();
  if (status != 1) _exit(11);
  if (message.find("InitMatrix failed in TightBindingImpurityUnfoldingRandomImpuritySeries\n") ==
      std::string::npos)
    _exit(12);
  if (message.find("Number of Sites") != std::string::npos) _exit(13);
  _exit(0);
}

TEST(ImpurityUnfoldingDeathTest, SeriesReportsFermiMapsItCannotHold) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit cannot be combined with the sanitizer's shadow memory";
#else
  const RunFiles files("unfold_nomaps", {"_single.energy"});
  EXPECT_EXIT(SeriesMapFailureChild(files.base), testing::ExitedWithCode(0), "");
#endif
}

}  // namespace
