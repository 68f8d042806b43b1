// The LMTO control-file and hopping-file readers and the models made from them.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <string>

#include "TestSupport.h"
#include "interfaces/StuttgartCTRL.h"
#include "interfaces/StuttgartHAMR.h"
#include "interfaces/StuttgartLMTOModels.h"
#include "lattice/TightBindingHamiltonian.h"

namespace {

// Reads a control file from a string and keeps the record, the status and the printed text
// together. A refused file does not stop the constructor, so a test can look at status and out,
// and the destructor releases the record in either case.
struct Ctrl {
  StuttgartCTRL c;
  int status = 0;
  std::string out;
  explicit Ctrl(const std::string& text) {
    TextStream s(text);
    out = CapturedStdout([&] { status = StreamReadStuttgartCTRL(&c, s.get()); });
  }
  ~Ctrl() { FreeStuttgartCTRL(&c); }
};

// The counterpart of Ctrl for hopping files, with the same rule: the record is released by the
// destructor whether or not the reading succeeded.
struct Hamr {
  StuttgartHAMR h;
  int status = 0;
  std::string out;
  explicit Hamr(const std::string& text) {
    TextStream s(text);
    out = CapturedStdout([&] { status = StreamReadStuttgartHAMR(&h, s.get()); });
  }
  ~Hamr() { FreeStuttgartHAMR(&h); }
};

// One s orbital on a simple cubic lattice of constant 5. The values of PLAT run over a line end,
// and the two path lines meet at G, which the model test needs to see them joined.
const char kCubicCtrl[] =
    "HEADER  simple   cubic\n"
    "STRUC ALAT = 5.0\n PLAT=1 0 0\n 0 1 0 0 0 1\n"
    "CLASS ATOM=A Z=1 LMX=0 CONF=1 2 3 4 IDXDN=1\n"
    "SITE ATOM=A POS=0 0 0\n"
    "SYML NQ=10 Q1=0.5 0.5 0.5 Q2=0 0 0 LAB1=L LAB2=G\n"
    "     NQ=20 Q1=0 0 0 Q2=1 0 0 LAB1=G LAB2=X\n";

// One hopping block from site s1 to site s2, both counted from 1, with the translation t0 t1 t2 in
// lattice vectors. Both atoms are called A whatever the sites are: the copper-oxygen test uses
// these blocks for Cu and O, so the number selects the site and not the name. The labels name the
// columns of the value lines.
std::string Block(int s1, int s2, int t0, int t1, int t2, const std::string& labels,
                  const std::string& rows) {
  char head[512];
  std::snprintf(head, sizeof head,
                "INTEGRALS\nAtom A %d  Atom A %d\nDist 1.0 T r a %d %d %d\nVec : %d %d %d\nskipped line\n",
                s1, s2, t0, t1, t2, t0, t1, t2);
  return std::string(head) + labels + "\n" + rows + "\n\n";  // a blank line ends the value lines
}

// The on-site block and the six nearest neighbours make seven blocks, each with one value.
// std::to_string writes six decimals, so e0 and t should need no more than that, or the analytic
// band would be compared with rounded numbers.
std::string CubicHamr(double e0, double t) {
  std::string text = "Hopping integrals in eV\n";
  text += Block(1, 1, 0, 0, 0, "s", "s " + std::to_string(e0));
  const int d[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (const auto& v : d) text += Block(1, 1, v[0], v[1], v[2], "s", "s " + std::to_string(t));
  return text;
}

TEST(StuttgartCTRL, ReadsCategoriesValuesAndTheCubicFile) {
  Ctrl r(kCubicCtrl);
  ASSERT_EQ(r.status, 0) << r.out;
  // Runs of blanks become one, and each word is followed by a blank, the last one included.
  EXPECT_STREQ(r.c.Header, "simple cubic ");
  EXPECT_DOUBLE_EQ(r.c.ALAT, 5.0);
  // The nine numbers are the three lattice vectors one after the other, so the ones of a unit cell
  // stand at 0, 4 and 8.
  for (int i = 0; i < 9; ++i) EXPECT_DOUBLE_EQ(r.c.PLAT[i], i % 4 == 0 ? 1.0 : 0.0);
  ASSERT_EQ(r.c.NClass, 1);
  EXPECT_EQ(r.c.Class[0].LMX, 0);
  EXPECT_EQ(r.c.NSite, 1);
  EXPECT_EQ(r.c.NSiteAtoms, 1);
  EXPECT_EQ(r.c.SiteAtom[0], 0);
  EXPECT_EQ(r.c.NSymLine, 2);
  // A category that the file does not contain leaves its count at -1, which keeps it apart from a
  // list given with no entries.
  EXPECT_EQ(r.c.NGEN, -1);
  EXPECT_EQ(r.c.NStrAtom, -1);

  // The same word plays two parts: "CHARGE=T" is a value inside OPTIONS, while the bare "CHARGE"
  // opens the category that LMTODAT and EMIN belong to.
  Ctrl options("OPTIONS CHARGE=T NSPIN=2 CHARGE LMTODAT=T EMIN=-1.5 VERS LMTO 47\n");
  EXPECT_EQ(options.status, 0);
  EXPECT_TRUE(options.c.OPT_CHARGE);
  EXPECT_EQ(options.c.OPT_NSPIN, 2);
  EXPECT_TRUE(options.c.LMTODAT);
  EXPECT_DOUBLE_EQ(options.c.CHARGE_EMIN, -1.5);
  EXPECT_STREQ(options.c.Version, "LMTO 47 ");

  char name[16];
  // Index 0 is the entry for an unknown category, and asking for its name gives status 1. The
  // search is case-sensitive, so "charge" below ends up at this index.
  EXPECT_EQ(IndexToStuttgartCategory(0, name), 1);
  EXPECT_STREQ(name, "UNDEFINED");
  EXPECT_EQ(IndexToStuttgartCategory(24, name), 0);
  EXPECT_STREQ(name, "LOCALCS");
  EXPECT_EQ(StuttgartCategoryToIndex("charge"), 0);
}

TEST(StuttgartCTRL, DownfoldingDefaultsAndSiteTables) {
  Ctrl idx("CLASS ATOM=Cu IDXDN=1 LMX=2 IDXDN=3 2 1\nSITE ATOM=Cu POS=0 0 0\n");
  EXPECT_NE(idx.out.find("encoutered token IDXDN for atom Cu (1) before token LMX"), std::string::npos);
  // One value for each l is spread over its 2l + 1 orbitals: 3 for s, 2 for the three p, 1 for the
  // five d. The seven f entries stay 0 since LMX is 2. The early IDXDN=1 leaves no trace in them.
  const int want[16] = {3, 2, 2, 2, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(idx.c.Site[0].IDXDN_M[i], want[i]) << i;
  EXPECT_EQ(idx.c.NSiteAtoms, 1);

  // With IDXDN=2 for its only orbital, A makes no atom; B with 1 does. C has no class. Atoms are
  // numbered over the sites that make one, so B is atom 0 although it is site 1.
  Ctrl two("CLASS ATOM=A LMX=0 IDXDN=2 ATOM=B LMX=0 IDXDN=1\nSITE ATOM=A ATOM=B ATOM=C\n");
  EXPECT_NE(two.out.find("ERROR in CTRL file ATOM C has no CLASS"), std::string::npos);
  EXPECT_EQ(two.c.SiteAtom[0], -1);
  EXPECT_EQ(two.c.SiteAtom[1], 0);
  EXPECT_EQ(two.c.SiteAtom[2], -1);
  EXPECT_EQ(two.c.NSiteAtoms, 1);

  // A site with only lower f orbitals makes no atom and takes no atom number.
  Ctrl f(
      "STRUC ALAT=1 PLAT=1 0 0 0 1 0 0 0 1\nCLASS ATOM=D LMX=2 IDXDN=2 2 1 ATOM=F LMX=3 IDXDN=2 2 2 1\nSITE "
      "ATOM=D ATOM=F ATOM=D\n");
  EXPECT_EQ(f.c.NSiteAtoms, 2);
  EXPECT_EQ(f.c.SiteAtom[0], 0);
  EXPECT_EQ(f.c.SiteAtom[1], -1);
  // The second D is atom 1, not 2, because the F site between them is not counted.
  EXPECT_EQ(f.c.SiteAtom[2], 1);
  CrystalStructureType crystal;
  ASSERT_EQ(CrystalStructureFromStuttgartCTRL(f.c, &crystal), 0);
  EXPECT_EQ(crystal.NAtoms, 2);
  // The classes give no CONF, so the principal quantum number is unknown and a question mark takes
  // its place in the shell name.
  for (int a = 0; a < crystal.NAtoms; ++a) EXPECT_STREQ(crystal.Atom[a].ShellName[0], "?d");
  FreeCrystalStructureType(&crystal);
}

// One entry more than 64 makes both lists grow. The checks read the last entry of each, and the z
// position equals the site's own index so that a misplaced entry would show.
TEST(StuttgartCTRL, ListsGrowPastSixtyFour) {
  std::string text = "CLASS\n";
  for (int k = 0; k < 65; ++k) text += "ATOM=C" + std::to_string(k) + " LMX=0 IDXDN=1\n";
  text += "SITE\n";
  for (int k = 0; k < 65; ++k) text += "ATOM=C" + std::to_string(k) + " POS=0 0 " + std::to_string(k) + "\n";
  Ctrl r(text);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.c.NClass, 65);
  EXPECT_EQ(r.c.NSite, 65);
  EXPECT_STREQ(r.c.Class[64].Name, "C64");
  EXPECT_DOUBLE_EQ(r.c.Site[64].POS[2], 64.0);
  EXPECT_EQ(r.c.SiteAtom[64], 64);
}

TEST(StuttgartCTRL, BrokenFilesAreRefused) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The first text has a token where a category must stand. The others carry a size outside the
  // range the record accepts, among them LMX=4, which would need 25 orbital entries where IDXDN_M
  // is read as 16 above. The message repeats the token with its value.
  const Case cases[] = {
      {"ALAT=1\n", "Expected a Category instead of ALAT"},
      {"CLASS ATOM=A LMX=4 IDXDN=1 1 1 1 1\nSITE ATOM=A\n", "LMX=4"},
      {"CLASS ATOM=A LMX=-2\nSITE ATOM=A\n", "LMX=-2"},
      {"SYMGRP NGEN=65 GENGRP=a b\n", "NGEN=65"},
      {"RHOFIT ATOM=A LMXRHO=7 SIGMA=1 2 3 4 5 6 7 8\n", "LMXRHO=7"},
      {"LOCALCS Number_of_rotated_atoms=-3 ATOM=1\n", "Number_of_rotated_atoms=-3"},
      {"NMTO NENU=-1 ENU=1\n", "NENU=-1"},
  };
  for (const Case& c : cases) {
    Ctrl r(c.text);
    EXPECT_EQ(r.status, 1) << c.text;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
  }
  // Long names are cut to the record's buffers.
  Ctrl longName("CLASS ATOM=ABCDEFGHIJKLMNOPQRSTUVWXYZ LMX=0\nSITE ATOM=ABCDEFGHIJKLMNOPQRSTUVWXYZ\n");
  // Fifteen characters and the terminating zero are kept. The site's name is cut in the same way,
  // so it still matches its class.
  EXPECT_STREQ(longName.c.Class[0].Name, "ABCDEFGHIJKLMNO");
  EXPECT_EQ(longName.c.SiteClass[0], 0);
}

// A file that ends inside the values of a token names the token; the last value of a file without
// its final newline is whole, and a value that is no number is no cut.
TEST(StuttgartCTRL, TellsTheTokenWhoseValuesTheFileEndsInside) {
  // In the first text PLAT has five of its nine numbers. In the last one ALAT=x has a value,
  // though not a numeric one, so no token is reported as cut.
  const struct {
    const char* text;
    const char* token;
  } cases[] = {
      {"STRUC ALAT=4 PLAT=1 0 0 0 1", "PLAT"},
      {"SITE ATOM=", "ATOM"},
      {"STRUC FIXLAT=\r\n", "FIXLAT"},
      {"STRUC ALAT=4 PLAT=1 0 0 0 1 0 0 0 1", ""},
      {"STRUC ALAT=4\r\nPLAT=1 0 0 0 1 0 0 0 1\r\n", ""},
      {"STRUC ALAT=x PLAT=1 0 0 0 1 0 0 0 1\n", ""},
  };
  for (const auto& c : cases) {
    StuttgartCTRL ctrl;
    // A value the reader would not write itself, so that an empty token afterwards proves the
    // reader has set it.
    std::string token = "unset";
    TextStream stream(c.text);
    CapturedStdout([&] { StreamReadStuttgartCTRL(&ctrl, stream.get(), &token); });
    EXPECT_EQ(token, c.token) << c.text;
    FreeStuttgartCTRL(&ctrl);
  }
}

TEST(StuttgartHAMR, ReadsBlocksAndReportsTruncation) {
  Hamr cubic(CubicHamr(0.5, -1.0));
  ASSERT_EQ(cubic.status, 0) << cubic.out;
  EXPECT_EQ(cubic.h.eV, 1);
  ASSERT_EQ(cubic.h.NBlock, 7);
  EXPECT_EQ(cubic.h.Block[1].Translation[0], 1);
  // The first index of Value is the column, the second the value line.
  EXPECT_DOUBLE_EQ(cubic.h.Block[1].Value[0][0], -1.0);
  EXPECT_EQ(cubic.h.Block[1].NRow, 1);

  std::string many;
  for (int b = 0; b < 65; ++b) many += Block(1, 1, b, 0, 0, "s", "s 1");
  Hamr grown(many);
  EXPECT_EQ(grown.h.NBlock, 65);
  EXPECT_EQ(grown.h.Block[64].Translation[0], 64);

  // Sixteen value lines with r in the first column and -r in the second: Value[1][15] is then -15,
  // and an exchange of the two indices or a lost line would show.
  std::string rows;
  for (int r = 0; r < 16; ++r)
    rows += "r" + std::to_string(r) + " " + std::to_string(r) + " " + std::to_string(-r) + "\n";
  Hamr sixteen(Block(1, 1, 0, 0, 0, "a b", rows) +
               "INT\nx A 1 x A 1\nD 1 T r a 0 0 0\nV : 0 0 0\nx\ns\ns 2\n\n");
  ASSERT_EQ(sixteen.h.NBlock, 2) << sixteen.out;
  EXPECT_EQ(sixteen.h.Block[0].NRow, 16);
  EXPECT_DOUBLE_EQ(sixteen.h.Block[0].Value[1][15], -15.0);
  EXPECT_EQ(sixteen.h.eV, 0);

  struct Case {
    const char* text;
    const char* message;
  };
  // The texts grow by one line at a time, so each reaches one stage further into a block before it
  // ends or breaks. The number in "ERROR 1" to "ERROR 6" tells which stage had no line to read. Of
  // the two large translations, 2000000000 still fits a 32-bit int and is refused all the same.
  const Case cases[] = {
      {"INT\n", "ERROR 1 in reading HAMR file"},
      {"INT\nA B 1\n", "ERROR in reading Atom names and index from HAMR file in Line:\nA B 1"},
      {"INT\nx A 1 x B 2\n", "ERROR 2 in reading HAMR file"},
      {"INT\nx A 1 x B 2\nd 1 a b c 0 0\n", "ERROR in reading Dist and TransVecs"},
      {"INT\nx A 1 x B 2\nd 1 a b c 0 0 0\n", "ERROR 3 in reading HAMR file"},
      {"INT\nx A 1 x B 2\nd 1 a b c 0 0 0\nv : 1 2\n", "ERROR in reading ConnectingVector"},
      {"INT\nx A 1 x B 2\nd 1 a b c 0 0 0\nv : 1 2 3\nskip\n", "ERROR 5 in reading HAMR file"},
      {"INT\nx A 1 x B 2\nd 1 a b c 0 0 0\nv : 1 2 3\nskip\n\n", "ERROR in reading lables for atom1"},
      {"INT\nx A 1 x B 2\nd 1 a b c 0 0 0\nv : 1 2 3\nskip\ns p\n", "ERROR 6 in reading HAMR file"},
      {"", "initial reading of file failed"},
      // Numbers that are not finite, and translations beyond what a hopping may reach.
      {"INT\nx A 1 x B 2\nd nan a b c 0 0 0\n", "ERROR in reading Dist and TransVecs"},
      {"INT\nx A 1 x B 2\nd 1 a b c 0 3000000000 0\n", "ERROR in reading Dist and TransVecs"},
      {"INT\nx A 1 x B 2\nd 1 a b c 0 2000000000 0\n", "ERROR in reading Dist and TransVecs"},
      {"INT\nx A 1 x B 2\nd 1 a b c 0 0 0\nv : 1 inf 3\n", "ERROR in reading ConnectingVector"},
      {"INT\nx A 1 x B 2\nd 1 a b c 0 0 0\nv : 1 2 3\nskip\ns p\ns 1 nan\n",
       "ERROR in reading hopping values from HAMR file in Line:\ns 1 nan"},
  };
  for (const Case& c : cases) {
    Hamr r(c.text);
    EXPECT_EQ(r.status, 1) << c.text;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
  }
  // The value lines of the last block may end with the file, with or without its newline.
  for (const char* end : {"s 1 2\n", "s 1 2", "s 1 2\r\n"}) {
    // Unlike the blocks made by Block, this one has no blank line after its values, so the end of
    // the file has to close it.
    Hamr last(std::string("INT\nx A 1 x B 2\nd 1 a b c 0 0 0\nv : 1 2 3\nskip\ns p\n") + end);
    EXPECT_EQ(last.status, 0) << last.out;
    ASSERT_EQ(last.h.NBlock, 1);
    EXPECT_EQ(last.h.Block[0].NRow, 1);
    // The line "s 1 2" gives 1 to column s and 2 to column p, so a final number lost for want of a
    // newline would show here.
    EXPECT_DOUBLE_EQ(last.h.Block[0].Value[1][0], 2.0);
  }
}

TEST(StuttgartLMTOModels, CubicOneBandModelGivesTheAnalyticBand) {
  const double e0 = 0.25;
  const double t = -0.7;
  Ctrl ctrl(kCubicCtrl);
  Hamr hamr(CubicHamr(e0, t));
  TightBindingDef tb;
  int bad = 0;
  // On success the definition belongs to the caller, who has to release it with
  // FreeTightBindingDef.
  ASSERT_EQ(TightBindingDefFromStuttgartCTRLHAMR(ctrl.c, hamr.h, &tb, &bad), 0);
  EXPECT_EQ(tb.Crystal.Units, 3);
  EXPECT_EQ(tb.NFermion, 1);
  EXPECT_EQ(tb.NHopping, 7);
  EXPECT_STREQ(tb.Crystal.Atom[0].OrbitalName[0][0], "s");
  EXPECT_STREQ(tb.Crystal.Atom[0].ShellName[0], "1s");
  EXPECT_EQ(tb.Crystal.Atom[0].Z, 1);
  const double a = 5.0;
  std::mt19937 gen(7);
  // The wave vectors are Cartesian, in inverse units of ALAT, and drawn from the first zone of the
  // cubic cell, -pi/5 to pi/5 along each axis. The seed is fixed, so every run tests the same five
  // points.
  std::uniform_real_distribution<double> u(-M_PI / a, M_PI / a);
  for (int n = 0; n < 5; ++n) {
    const double k[3] = {u(gen), u(gen), u(gen)};
    MatrixType hk;
    ASSERT_EQ(CreateHamiltonianFromTightBindingDef(tb, k, &hk), 0);
    // Each pair of opposite neighbours adds t (e^{ika} + e^{-ika}) = 2t cos(ka), and the on-site
    // block adds e0. If one of the six blocks were lost, the sum would not be real.
    const double want = e0 + 2 * t * (std::cos(k[0] * a) + std::cos(k[1] * a) + std::cos(k[2] * a));
    EXPECT_NEAR(hk.Re[0][0], want, 1e-12);
    if (hk.IsComplex) {
      EXPECT_NEAR(hk.Im[0][0], 0.0, 1e-12);
    }
    FreeMatrix(&hk);
  }
  FreeTightBindingDef(&tb);

  BandstructurePathType path;
  // The two lines L to G and G to X share their middle point, so three points come out and not
  // four. A point holds the number of k points of the segment that starts there; the last one
  // starts none and has 1.
  ASSERT_EQ(BandstructurePathFromStuttgartCTRL(ctrl.c, &path), 0);
  ASSERT_EQ(path.NPoints, 3);
  EXPECT_EQ(path.Point[0].Label, 'L');
  EXPECT_EQ(path.Point[0].NkPoints, 10);
  // The file gives Q in units of 2 pi / ALAT, so 0.5 becomes 0.5 * 2 pi / 5, about 0.628.
  EXPECT_NEAR(path.Point[0].Q[0], 0.5 * 2 * M_PI / a, 1e-14);
  EXPECT_EQ(path.Point[1].Label, 'G');
  EXPECT_EQ(path.Point[1].NkPoints, 20);
  EXPECT_EQ(path.Point[2].Label, 'X');
  EXPECT_EQ(path.Point[2].NkPoints, 1);
  FreeBandstructurePath(&path);

  // The second line starts at X and not at G, where the first one ends, so nothing is joined and
  // four points remain. G closes a segment and has 1, like the end of the path. With ALAT=2 the 1
  // in Q2 becomes 2 pi / 2 = pi.
  Ctrl split("STRUC ALAT=2 SYML NQ=4 LAB1=L LAB2=G NQ=5 LAB1=X LAB2=W Q2=1 0 0\n");
  ASSERT_EQ(BandstructurePathFromStuttgartCTRL(split.c, &path), 0);
  ASSERT_EQ(path.NPoints, 4);
  EXPECT_EQ(path.Point[1].Label, 'G');
  EXPECT_EQ(path.Point[1].NkPoints, 1);
  EXPECT_EQ(path.Point[3].Label, 'W');
  EXPECT_NEAR(path.Point[3].Q[0], M_PI, 1e-14);
  FreeBandstructurePath(&path);
}

// A cell of no volume, a cell or a position that is not finite, and a record without a cell
// are refused before a crystal is made; they would give a reciprocal cell or positions of NaN.
TEST(StuttgartLMTOModels, RecordsWithoutALatticeAreRefused) {
  Hamr hamr(CubicHamr(0.25, -0.7));
  // Ends before the z coordinate, so that each case can add its own, 0 or nan.
  const char* tail = "CLASS ATOM=A Z=1 LMX=0 CONF=1 2 3 4 IDXDN=1\nSITE ATOM=A POS=0 0 ";
  struct Case {
    std::string text;
    // Whether the file gives a cell at all, good or bad. The cell in the first case has two equal
    // vectors and counts as declared; the file without STRUC does not, though both fail with the
    // same reason.
    bool declared;
    const char* reason;
  };
  const Case cases[] = {
      {std::string("STRUC ALAT=4 PLAT=0 1 0 0 1 0 0 0 1\n") + tail + "0\n", true,
       "the cell (PLAT times ALAT) spans no volume"},
      {std::string("STRUC ALAT=4 PLAT=1 0 0 0 1 0 0 0 nan\n") + tail + "0\n", true,
       "the cell (PLAT times ALAT) holds a number that is not finite"},
      {std::string("STRUC ALAT=inf PLAT=1 0 0 0 1 0 0 0 1\n") + tail + "0\n", true,
       "the cell (PLAT times ALAT) holds a number that is not finite"},
      {std::string("STRUC ALAT=4 PLAT=1 0 0 0 1 0 0 0 1\n") + tail + "nan\n", true,
       "the position (POS times ALAT) of site 1 (A) is not finite"},
      {std::string("HEADER no structure\n") + tail + "0\n", false,
       "the cell (PLAT times ALAT) spans no volume"},
  };
  for (const Case& c : cases) {
    Ctrl ctrl(c.text);
    EXPECT_EQ(StuttgartCTRLDeclaresCell(ctrl.c), c.declared) << c.text;
    char why[160];
    EXPECT_EQ(StuttgartCTRLGeometryCheck(ctrl.c, why, sizeof why), 1) << c.text;
    EXPECT_STREQ(why, c.reason);
    TightBindingDef tb;
    int bad = 0;
    // The model maker stops on the same geometry check and prints its reason behind the name of
    // the crystal step.
    const std::string printed = CapturedStdout(
        [&] { EXPECT_EQ(TightBindingDefFromStuttgartCTRLHAMR(ctrl.c, hamr.h, &tb, &bad), 1); });
    EXPECT_EQ(printed, std::string("Error in CrystalStructureFromStuttgartCTRL: ") + c.reason + "\n");
    // No hopping block is at fault here, and -1 says so; a refused block would give its index from
    // 0.
    EXPECT_EQ(bad, -1);
    EXPECT_EQ(tb.NHopping, 0);
    FreeTightBindingDef(&tb);
  }
}

TEST(StuttgartLMTOModels, CopperOxygenShellsAndBlocks) {
  // The last number of each IDXDN list is the only 1, so Cu keeps its five d orbitals and O its
  // three p orbitals. CONF gives the principal quantum number for each l: the third number for Cu
  // makes 3d, the second for O makes 2p.
  Ctrl ctrl(
      "HEADER CuO test\nSTRUC ALAT=7 PLAT=1 0 0 0 1 0 0 0 1\n"
      "CLASS ATOM=Cu Z=29 LMX=2 CONF=4 4 3 4 IDXDN=2 2 1\n"
      "      ATOM=O Z=8 LMX=1 CONF=2 2 3 4 IDXDN=2 1\n"
      "SITE ATOM=Cu POS=0 0 0 ATOM=O POS=0.5 0 0\n");
  ASSERT_EQ(ctrl.status, 0) << ctrl.out;
  std::string rows;  // value line r (an O orbital) holds 10 r + c for the Cu orbitals c
  for (int r = 0; r < 3; ++r) {
    rows += "o" + std::to_string(r);
    for (int c = 0; c < 5; ++c) rows += " " + std::to_string(10 * r + c);
    rows += "\n";
  }
  std::string back;  // the reverse block: line r (a Cu orbital) holds 100 + 10 r + c
  for (int r = 0; r < 5; ++r) {
    back += "d" + std::to_string(r);
    for (int c = 0; c < 3; ++c) back += " " + std::to_string(100 + 10 * r + c);
    back += "\n";
  }
  // The first block has Cu orbitals as columns and O orbitals as lines, the second the reverse.
  // Different numbers in every place let the checks find a matrix that was not transposed or went
  // to the wrong block.
  Hamr hamr(Block(1, 2, 0, 0, 0, "xy yz z2 xz x2", rows) + Block(2, 1, 0, 0, 0, "py pz px", back));
  ASSERT_EQ(hamr.status, 0) << hamr.out;
  TightBindingDef tb;
  int bad = 0;
  ASSERT_EQ(TightBindingDefFromStuttgartCTRLHAMR(ctrl.c, hamr.h, &tb, &bad), 0);
  ASSERT_EQ(tb.Crystal.NAtoms, 2);
  EXPECT_STREQ(tb.Crystal.Atom[0].ShellName[0], "3d");
  EXPECT_STREQ(tb.Crystal.Atom[1].ShellName[0], "2p");
  EXPECT_EQ(tb.Crystal.Atom[0].Z, 29);
  // POS is in units of ALAT: 0.5 * 7 = 3.5.
  EXPECT_DOUBLE_EQ(tb.Crystal.Atom[1].Position[0], 3.5);
  // The names follow the label line of the block and keep its order, with "z2" written out in
  // full. The lines themselves begin with "o0" or "d0", which no name could be made from.
  const char* d[5] = {"d_{xy}", "d_{yz}", "d_{3z^2-r^2}", "d_{xz}", "d_{x^2-y^2}"};
  for (int i = 0; i < 5; ++i) EXPECT_STREQ(tb.Crystal.Atom[0].OrbitalName[0][i], d[i]);
  EXPECT_STREQ(tb.Crystal.Atom[1].OrbitalName[0][0], "p_y");
  EXPECT_STREQ(tb.Crystal.Atom[1].OrbitalName[0][2], "p_x");
  ASSERT_EQ(tb.NHopping, 2);
  ASSERT_EQ(tb.H[0].H.Ni, 5u);
  ASSERT_EQ(tb.H[0].H.Nj, 3u);
  ASSERT_EQ(tb.H[1].H.Ni, 3u);
  ASSERT_EQ(tb.H[1].H.Nj, 5u);
  for (int m = 0; m < 5; ++m)
    for (int e = 0; e < 3; ++e) {
      EXPECT_DOUBLE_EQ(tb.H[0].H.Re[m][e], 10 * e + m);
      EXPECT_DOUBLE_EQ(tb.H[1].H.Re[e][m], 100 + 10 * m + e);
    }
  FreeTightBindingDef(&tb);

  // A site index beyond the sites and a block with fewer value lines than orbitals are refused.
  Hamr beyond(Block(1, 3, 0, 0, 0, "xy yz z2 xz x2", rows));
  Hamr shortBlock(Block(1, 2, 0, 0, 0, "xy yz z2 xz x2", "o0 1 2 3 4 5\n"));
  // The first block names site 3 where there are two; the second has one value line for the three
  // p orbitals of O.
  for (const Hamr* h : {&beyond, &shortBlock}) {
    std::string out =
        CapturedStdout([&] { EXPECT_EQ(TightBindingDefFromStuttgartCTRLHAMR(ctrl.c, h->h, &tb, &bad), 1); });
    // The index of the refused block, counted from 0, while the message gives the line where the
    // block starts, counted from 1.
    EXPECT_EQ(bad, 0);
    EXPECT_NE(out.find("block of line 1"), std::string::npos) << out;
    EXPECT_EQ(tb.NHopping, 0);
    // A refused model leaves no atoms and no hoppings behind, so the same tb can be used for the
    // next block and needs no release here.
    EXPECT_EQ(tb.Crystal.Atom, nullptr);
  }
}

}  // namespace
