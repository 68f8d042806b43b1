#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <ios>
#include <sstream>
#include <vector>

#include "TestSupport.h"
#include "interfaces/OrcaConventions.h"
#include "interfaces/OrcaFile.h"
#include "interfaces/OrcaTestSupport.h"

namespace {

using Matrix = std::vector<std::vector<double>>;

// The contents of molecule.out in file order: basis functions O 1s, 2s, 1pz, 1px, 1py, H 1s.
const std::vector<std::string> kFileNames = {"0_O_1s0", "0_O_2s0",  "0_O_1p0",
                                             "0_O_1p1", "0_O_1p-1", "1_H_1s0"};
const Matrix kFileOverlap = {{1, 0.2, 0, 0, 0, 0.1}, {0.2, 1, 0, 0, 0, 0.4}, {0, 0, 1, 0, 0, 0.3},
                             {0, 0, 0, 1, 0, 0.05},  {0, 0, 0, 0, 1, 0},     {0.1, 0.4, 0.3, 0.05, 0, 1}};
const Matrix kFileOrbitals = {{0.99, 0.02, 0, 0, 0, -0.01}, {0.2, -0.8, 0.1, 0, 0, -0.3},
                              {0, 0, 0.1, 0.95, 0, 0.05},   {0, 0, 0, 0, 1, 0},
                              {0.1, -0.5, 0.6, 0, 0, 0.7},  {0.05, 0.3, -0.7, 0.1, 0, 0.9}};
const std::vector<double> kFileHartree = {-20.5, -1.3, -0.7, -0.5, 0.2, 0.6};

size_t FilePosition(const std::string& name) {
  for (size_t k = 0; k < kFileNames.size(); ++k)
    if (kFileNames[k] == name) return k;
  return kFileNames.size();
}

// A small ORCA output in the printed layout: a basis-set block as given, the basis dimension, the
// overlap and the orbitals in blocks of `width` columns.
std::string OrcaText(const std::string& basisSets, const std::vector<std::string>& labels, const Matrix& S,
                     const Matrix& K, const std::vector<double>& hartree,
                     const std::vector<double>& occupations, size_t width) {
  const size_t n = labels.size();
  std::ostringstream text;
  char buffer[64];
  text << "CARTESIAN COORDINATES (A.U.)\n  NO LB      ZA    FRAG     MASS         X           Y           Z\n"
       << "   0 X     1.0000    0     1.000    0.100000    0.200000    0.300000\n\n"
       << "INTERNAL COORDINATES (ANGSTROEM)\n\n"
       << basisSets << "\n Basis Dimension        Dim             ....    " << n << "\n\n"
       << "OVERLAP MATRIX\n------------------\n";
  for (size_t c0 = 0; c0 < n; c0 += width) {
    text << "          ";
    for (size_t c = c0; c < std::min(n, c0 + width); ++c) text << "    " << c << "      ";
    text << "\n";
    for (size_t r = 0; r < n; ++r) {
      text << "     " << r << "    ";
      for (size_t c = c0; c < std::min(n, c0 + width); ++c) {
        std::snprintf(buffer, sizeof buffer, "%11.6f", S[r][c]);
        text << buffer;
      }
      text << "\n";
    }
  }
  text << "\n------------------\nMOLECULAR ORBITALS\n------------------\n";
  for (size_t o0 = 0; o0 < n; o0 += width) {
    const size_t o1 = std::min(n, o0 + width);
    text << "          ";
    for (size_t o = o0; o < o1; ++o) text << "        " << o << " ";
    text << "\n          ";
    for (size_t o = o0; o < o1; ++o) text << " " << hartree[o];
    text << "\n          ";
    for (size_t o = o0; o < o1; ++o) text << " " << occupations[o];
    text << "\n            --------\n";
    for (size_t r = 0; r < n; ++r) {
      std::snprintf(buffer, sizeof buffer, "%-12s", labels[r].c_str());
      text << buffer;
      for (size_t o = o0; o < o1; ++o) {
        std::snprintf(buffer, sizeof buffer, "%10.6f", K[o][r]);
        text << buffer;
      }
      text << "\n";
    }
    text << "\n";
  }
  return text.str();
}

// One s function and a basis-set block as given.
std::string OneFunctionText(const std::string& basisSets) {
  return OrcaText(basisSets, {"  0X   1s"}, {{1}}, {{1}}, {-1}, {2}, 6);
}

struct InlineFile {
  explicit InlineFile(const std::string& text) : file("orca_inline.out") {
    std::ofstream(file.Path()) << text;
  }
  TempFile file;
};

TEST(OrcaFile, ReadsTheMoleculeIntoTheSystemsConventions) {
  ReadOrcaFile read(OrcaFixture("molecule.out"));
  const OrcaObject& orca = read.orca;
  ASSERT_EQ(orca.NBasis, 6u);
  EXPECT_EQ(orca.BasisOrbitalNames,
            (std::vector<std::string>{"0_O_1s0", "0_O_2s0", "0_O_1p-1", "0_O_1p0", "0_O_1p1", "1_H_1s0"}));
  EXPECT_TRUE(orca.OverlapMatrix.NotOwned);
  EXPECT_TRUE(orca.MolecularOrbitalMatrix.NotOwned);

  // After sorting the overlap is P S P^T and the orbitals K P^T of the file's matrices: each
  // element belongs to the same pair of named functions as in the file.
  for (size_t a = 0; a < 6; ++a) {
    const size_t fa = FilePosition(orca.BasisOrbitalNames[a]);
    ASSERT_LT(fa, 6u);
    for (size_t b = 0; b < 6; ++b) {
      const size_t fb = FilePosition(orca.BasisOrbitalNames[b]);
      EXPECT_EQ(At(orca.OverlapMatrix, a, b), kFileOverlap[fa][fb]) << a << " " << b;
      EXPECT_EQ(At(orca.MolecularOrbitalMatrix, a, b), kFileOrbitals[a][fb]) << a << " " << b;
    }
  }

  // Energies in eV with the middle of the gap between orbitals 3 and 4 at zero.
  ASSERT_EQ(orca.EigenEnergies.size(), 6u);
  const double middle = (kFileHartree[3] + kFileHartree[4]) / 2;
  for (size_t k = 0; k < 6; ++k)
    EXPECT_NEAR(orca.EigenEnergies[k], (kFileHartree[k] - middle) * kOrcaHartreeToEV, 1e-9) << k;
  EXPECT_EQ(orca.EigenOccupations, (std::vector<double>{2, 2, 2, 2, 0, 0}));

  ASSERT_EQ(orca.Atoms.size(), 2u);
  EXPECT_STREQ(orca.Atoms[0].Name, "O");
  EXPECT_STREQ(orca.Atoms[1].Name, "H");
  EXPECT_EQ(orca.Atoms[1].Position[0], 0.0);
  EXPECT_EQ(orca.Atoms[1].Position[1], 1.43);
  EXPECT_EQ(orca.Atoms[1].Position[2], 1.1);
  ASSERT_EQ(orca.Atoms[0].NShell, 3);
  EXPECT_STREQ(orca.Atoms[0].ShellName[2], "1p");
  EXPECT_EQ(orca.Atoms[0].shelldegeneracy[2], 3);
}

TEST(OrcaFile, BasisSetsBecomeContractedRadialFunctions) {
  ReadOrcaFile read(OrcaFixture("molecule.out"));
  const auto& radial = read.orca.RadialFunctions;
  std::vector<std::string> keys;
  for (const auto& entry : radial) keys.push_back(entry.first);
  EXPECT_EQ(keys, (std::vector<std::string>{"H_1s", "O_1p", "O_1s", "O_2s"}));

  // Two primitives of one exponent become one entry with the summed amplitudes.
  const GaussianRadial& s = radial.at("O_1s");
  EXPECT_EQ(s.l, 0u);
  ASSERT_EQ(s.N(), 2u);
  EXPECT_EQ(s.widths, (std::vector<double>{130.70932, 23.808861}));
  EXPECT_DOUBLE_EQ(s.amplitudes[0], 0.15432897 * OrcaGaussianNormfactor(130.70932, 0));
  EXPECT_DOUBLE_EQ(s.amplitudes[1], 0.53532814 * OrcaGaussianNormfactor(23.808861, 0) +
                                        0.1 * OrcaGaussianNormfactor(23.808861, 0));
  const GaussianRadial& p = radial.at("O_1p");
  EXPECT_EQ(p.l, 1u);
  EXPECT_DOUBLE_EQ(p.amplitudes[1], 0.60768372 * OrcaGaussianNormfactor(1.1695961, 1));
}

TEST(OrcaFile, ShellCountsAndLinesWithLetters) {
  // s, s, p, then s again: the counts 1, 2, 1 and 1, whose key is taken, so the first s stays. The
  // primitive with an exponent letter is a shell line of its own ("e", l = 0).
  const std::string basis =
      " # Basis set for element : X \n NewGTO X \n S 1\n   1   2.0   1.0\n S 1\n   1   1.0   1.0\n"
      " P 1\n   1   0.5   1.0\n S 1\n   1   7.0   1.0\n D 1\n   1  1.0E+02  1.0\n   2   3.0  0.5\n  end;\n";
  InlineFile file(OneFunctionText(basis));
  QuietStdout quiet;  // the one orbital is occupied: no gap for the Fermi energy
  ReadOrcaFile read(file.file.Path());
  const auto& radial = read.orca.RadialFunctions;
  std::vector<std::string> keys;
  for (const auto& entry : radial) keys.push_back(entry.first);
  EXPECT_EQ(keys, (std::vector<std::string>{"X_1d", "X_1e", "X_1p", "X_1s", "X_2s"}));
  EXPECT_EQ(radial.at("X_1s").widths, (std::vector<double>{2.0}));
  EXPECT_EQ(radial.at("X_1d").N(), 0u);
  EXPECT_EQ(radial.at("X_1e").widths, (std::vector<double>{3.0}));
  EXPECT_EQ(radial.at("X_1e").l, 0u);
  EXPECT_DOUBLE_EQ(radial.at("X_1p").amplitudes[0], OrcaGaussianNormfactor(0.5, 1));
}

TEST(OrcaFile, PhasesOfFFunctionsAreApplied) {
  const Matrix S = {{1, 0.3}, {0.3, 1}};
  const Matrix K = {{0.8, 0.6}, {0.6, -0.8}};
  InlineFile file(OrcaText("", {"  0X   4f+3", "  0X   4f0"}, S, K, {-1, 1}, {2, 0}, 6));
  ReadOrcaFile read(file.file.Path());
  const OrcaObject& orca = read.orca;
  ASSERT_EQ(orca.BasisOrbitalNames, (std::vector<std::string>{"0_X_4f0", "0_X_4f3"}));
  // The f3 function changes sign: its overlap with f0 and its coefficients.
  EXPECT_EQ(At(orca.OverlapMatrix, 0, 1), -0.3);
  EXPECT_EQ(At(orca.OverlapMatrix, 1, 1), 1.0);
  EXPECT_EQ(At(orca.MolecularOrbitalMatrix, 0, 0), 0.6);
  EXPECT_EQ(At(orca.MolecularOrbitalMatrix, 0, 1), -0.8);
  EXPECT_EQ(At(orca.MolecularOrbitalMatrix, 1, 1), -0.6);
}

TEST(OrcaFile, FermiEnergyInTheMiddleOfTheGap) {
  OrcaObject orca;
  orca.EigenEnergies = {-10, -5, 1, 3};
  orca.EigenOccupations = {2, 2, 0, 0};
  EXPECT_EQ(CapturedStdout([&] { OrcaSetFermiEnergy(orca, 0); }), "");
  EXPECT_EQ(orca.EigenEnergies, (std::vector<double>{-8, -3, 3, 5}));
  OrcaSetFermiEnergy(orca, 1);
  EXPECT_EQ(orca.EigenEnergies, (std::vector<double>{-7, -2, 4, 6}));

  for (const std::vector<double>& occupations :
       {std::vector<double>{}, std::vector<double>{0, 2, 0, 0}, std::vector<double>{2, 2, 1, 1}}) {
    orca.EigenOccupations = occupations;
    EXPECT_EQ(CapturedStdout([&] { OrcaSetFermiEnergy(orca, 0); }), "Warning: Could not set Fermi Energy!\n");
    EXPECT_EQ(orca.EigenEnergies, (std::vector<double>{-7, -2, 4, 6}));
  }
}

TEST(OrcaFile, AllOccupiedFileWarnsAndKeepsTheEnergies) {
  std::string printed;
  OrcaObject orca;
  printed = CapturedStdout([&] { orca = FileReadOrca(OrcaFixture("atom_all_occupied.out")); });
  EXPECT_EQ(printed, "Warning: Could not set Fermi Energy!\n");
  EXPECT_NEAR(orca.EigenEnergies[0], -20.6 * kOrcaHartreeToEV, 1e-9);
  EXPECT_NEAR(orca.EigenEnergies[4], -0.61 * kOrcaHartreeToEV, 1e-9);
  OrcaObjectFreeMatrices(&orca);
}

TEST(OrcaFile, MissingFileThrowsWithItsPath) {
  try {
    FileReadOrca("/nonexistent/orca.out");
    FAIL() << "no exception";
  } catch (const FileOpenException& e) {
    EXPECT_EQ(e.Path(), "/nonexistent/orca.out");
  }
}

TEST(OrcaFile, MalformedFilesAreRefused) {
  for (const char* name : {"broken_row_index.out", "broken_overlap_first.out", "broken_extra_coordinate.out"})
    EXPECT_THROW(FileReadOrca(OrcaFixture(name)), std::ios_base::failure) << name;

  // An orbital block beyond the basis, a column beyond it, a file cut short, repeated names, no
  // basis dimension.
  const Matrix S = {{1, 0}, {0, 1}}, K = {{1, 0}, {0, 1}};
  const std::vector<std::string> labels = {"  0X   1s", "  0X   2s"};
  std::string text = OrcaText("", labels, S, K, {-1, 1}, {2, 0}, 6);
  const std::vector<std::string> broken = {
      [&] {
        std::string t = text;
        t.replace(t.find("        0         1"), 19, "        1         2");
        return t;
      }(),
      [&] {
        std::string t = text;
        t.replace(t.find("    0          1"), 16, "    1          2");
        return t;
      }(),
      text.substr(0, text.rfind("  0X   2s")),
      OrcaText("", {"  0X   1s", "  0X   1s"}, S, K, {-1, 1}, {2, 0}, 6),
      "No sections at all\n",
  };
  for (size_t k = 0; k < broken.size(); ++k) {
    InlineFile file(broken[k]);
    EXPECT_THROW(FileReadOrca(file.file.Path()), std::ios_base::failure) << k;
  }
  // The unbroken text reads.
  InlineFile file(text);
  EXPECT_NO_THROW(ReadOrcaFile read(file.file.Path()));
}

// A basis dimension beyond what the rest of the file can hold (an element takes two bytes at
// least) is a file cut short inside the matrix it sizes, refused before the matrix is allocated:
// 10^6 would ask for 8 TB, 10^4 for 800 MB of a file of a few hundred bytes.
TEST(OrcaFile, ADimensionTheFileCannotHoldIsACutNotAnAllocation) {
  const Matrix S = {{1, 0}, {0, 1}}, K = {{1, 0}, {0, 1}};
  const std::string text = OrcaText("", {"  0X   1s", "  0X   2s"}, S, K, {-1, 1}, {2, 0}, 6);
  const std::string dimension = "....    2";
  std::size_t lines = 0;
  for (char c : text) lines += c == '\n';
  for (const char* n : {"1000000", "10000"}) {
    std::string t = text;
    t.replace(t.find(dimension), dimension.size(), std::string("....    ") + n);
    InlineFile file(t);
    try {
      FileReadOrca(file.file.Path());
      FAIL() << n << ": no exception";
    } catch (const OrcaCutException& e) {
      EXPECT_EQ(e.Section(), "overlap matrix") << n;
      EXPECT_TRUE(e.Inside()) << n;
      EXPECT_EQ(e.Line(), lines - 1) << n << ": the last line is blank";
    }
  }
}

TEST(OrcaFile, FewerCoordinateLinesLeaveAtomsAtTheOrigin) {
  std::string text = ReadWholeFile(OrcaFixture("molecule.out"));
  const size_t h = text.find("   1 H ");
  text.erase(h, text.find('\n', h) + 1 - h);
  InlineFile file(text);
  ReadOrcaFile read(file.file.Path());
  ASSERT_EQ(read.orca.Atoms.size(), 2u);
  EXPECT_EQ(read.orca.Atoms[1].Position[1], 0.0);
}

}  // namespace
