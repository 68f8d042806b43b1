// The reader of FPLO Wannier-downfolding output: structure, definitions, hoppings and refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "FPLOTestSupport.h"
#include "TestSupport.h"
#include "interfaces/DresdenFPLO.h"

namespace {

using fplo_test::Definition;
using fplo_test::Definitions;
using fplo_test::Hopping;
using fplo_test::Hoppings;
using fplo_test::Record;
using fplo_test::Site;
using fplo_test::Structure;
using fplo_test::ThreeFunctions;

// Returns n copies of one block. The reader wants one block per ordered pair of Wannier functions,
// so n has to be the square of the number of definitions: 9 for three functions, 16 for four. The
// default block holds a single hopping of value 1 at the zero vector, and passing {} gives blocks
// with no hopping at all.
std::vector<std::vector<Hopping>> Blocks(int n, const std::vector<Hopping>& each = {{0, 0, 0, 1.0, 0.0}}) {
  return std::vector<std::vector<Hopping>>(static_cast<std::size_t>(n), each);
}

// Checks the three numbers decoded from a label and, apart from them, the return value that tells
// a readable label from an impossible one. An unknown shell letter or an empty label is not a
// failure: the call returns true and the shell code is -1.
TEST(DecodeFPLOOrbitalLabel, GivesPrincipalNumberShellCodeAndThirdNumber) {
  struct Case {
    const char* label;
    bool relativistic;
    int n, code, third;
  };
  // Without spin-orbit labels the code is the shell's l (s 0, p 1, d 2) and the third number is m.
  // With them the rows fit l + j - 1/2 and mj + 1/2: 4f7/2-5/2 gives 3 + 7/2 - 1/2 = 6 and -5/2 +
  // 1/2 = -2, while 3d3/2-1/2 gives 2 + 3/2 - 1/2 = 3 and 0.
  const Case cases[] = {
      {"3d-2", false, 3, 2, -2},     {"4s0", false, 4, 0, 0},      {"2p+1", false, 2, 1, 1},
      {"4f7/2-5/2", true, 4, 6, -2}, {"3d5/2+1/2", true, 3, 4, 1}, {"3d3/2-1/2", true, 3, 3, 0},
      {"2p3/2-3/2", true, 2, 2, -1}, {"2p3/2+3/2", true, 2, 2, 2}, {"1s1/2-1/2", true, 1, 0, 0},
      {"3x-1", false, 3, -1, -1},    {"", false, 0, -1, 0},
  };
  for (const Case& c : cases) {
    int out[3];
    EXPECT_TRUE(DecodeFPLOOrbitalLabel(c.label, c.relativistic, out)) << c.label;
    EXPECT_EQ(out[0], c.n) << c.label;
    EXPECT_EQ(out[1], c.code) << c.label;
    EXPECT_EQ(out[2], c.third) << c.label;
  }
  // Numbers beyond int (atoi wrapped 4294967294 into -2) and orbitals no shell s to f has.
  for (const char* label :
       {"3d4294967294", "3d-3", "2p2", "4f7/2-9/2", "3d5/2+2/2", "3d7/2+1/2", "2s1/2+3/2"}) {
    int out[3];
    // The slash decides which form the label is read in. The refused ones break different rules: m
    // beyond l (3d-3, 2p2), mj beyond j (4f7/2-9/2, 2s1/2+3/2), mj that is not half-integer (2/2),
    // and a j that a d shell cannot have (7/2).
    EXPECT_FALSE(DecodeFPLOOrbitalLabel(label, std::strchr(label, '/') != nullptr, out)) << label;
  }
  // Only the return value is checked for the g shell. The range check against l does not apply
  // there, but a number that does not fit an int is still refused.
  int out[3];
  EXPECT_TRUE(DecodeFPLOOrbitalLabel("5g-4", false, out)) << "a shell beyond f is read as before";
  EXPECT_FALSE(DecodeFPLOOrbitalLabel("5g-4294967296", false, out));
}

TEST(DresdenFPLO, ReadsStructureDefinitionsAndHoppings) {
  // All nine blocks start empty, so block 0 shows that a "spin" line with no "T=" line after it
  // counts as a block with zero hoppings instead of shifting the later ones.
  std::vector<std::vector<Hopping>> blocks = Blocks(9, {});
  blocks[1] = {{0, 0, 0, 0.7, 0.0}, {4, 0, 0, -0.1, 0.0}};
  blocks[5] = {{-2, 0, 0, 0.3, 0.0}};
  Record r;
  // A failed read has to end the test here, because the checks below index arrays that the reader
  // fills.
  ASSERT_EQ(r.Read(ThreeFunctions(blocks)), 0);
  const DresdenFPLO& f = r.fplo;
  EXPECT_STREQ(f.Compound, "TestCompound");
  EXPECT_EQ(f.Molecule, 0);
  EXPECT_DOUBLE_EQ(f.LatticeConstants[2], 4.0);
  EXPECT_DOUBLE_EQ(f.AxisAngles[1], 90.0);
  EXPECT_DOUBLE_EQ(f.LatticeVectors[1][1], 4.0);
  EXPECT_DOUBLE_EQ(f.LatticeVectors[1][0], 0.0);
  // The reciprocal vectors are kept as printed, 1/a = 1/4 without a factor of 2 pi. Their dot
  // product with a Cartesian vector therefore gives fractional coordinates directly.
  EXPECT_DOUBLE_EQ(f.ReciprocalLatticeVectors[2][2], 0.25);
  ASSERT_EQ(f.NSites, 2);
  EXPECT_STREQ(f.SiteElement[0], "Cu");
  EXPECT_STREQ(f.SiteElement[1], "O");
  EXPECT_DOUBLE_EQ(f.SitePosition[1][0], 2.0);
  ASSERT_EQ(f.NWannier, 3);
  EXPECT_STREQ(f.WannierName[0], "Cu 3d-2");
  EXPECT_STREQ(f.WannierName[2], "O 4s");
  EXPECT_EQ(f.NWannierSites, 2);
  // WannierSite is indexed by function and holds site numbers counted from 1, as in the file.
  // WannierSiteIndex is indexed by site from 0 and holds the position of that site among those
  // that carry functions, also from 0.
  EXPECT_EQ(f.WannierSite[0], 1);
  EXPECT_EQ(f.WannierSite[2], 2);
  EXPECT_EQ(f.WannierSiteIndex[0], 0);
  EXPECT_EQ(f.WannierSiteIndex[1], 1);
  EXPECT_EQ(f.Relativistic, 0);
  EXPECT_EQ(f.WannierOrbital[1][0], 3);
  EXPECT_EQ(f.WannierOrbital[1][1], 2);
  EXPECT_EQ(f.WannierOrbital[1][2], -1);
  EXPECT_DOUBLE_EQ(f.WannierCenter[2][0], 0.5);  // (2, 0, 0) in a cell of edge 4
  EXPECT_EQ(f.ComplexHopping, 0);
  EXPECT_EQ(f.NHoppings[0], 0);
  ASSERT_EQ(f.NHoppings[1], 2);
  EXPECT_DOUBLE_EQ(f.HoppingVector[1][3], 1.0);  // second hopping of block 1: (4, 0, 0) -> (1, 0, 0)
  EXPECT_DOUBLE_EQ(f.HoppingRe[1][1], -0.1);
  ASSERT_EQ(f.NHoppings[5], 1);
  // HoppingVector is a flat array with three numbers per hopping, in units of the lattice vectors:
  // the printed x of -2 times 1/4 gives -0.5. HoppingRe has one number per hopping, so hopping h
  // starts at 3 * h in the first and sits at h in the second.
  EXPECT_DOUBLE_EQ(f.HoppingVector[5][0], -0.5);
  EXPECT_DOUBLE_EQ(f.HoppingRe[5][0], 0.3);
}

TEST(DresdenFPLO, CutsNamesAtFifteenCharactersAndSetsComplexHopping) {
  Record r;
  const std::string text = Structure({{"Fe", 0, 0, 0}}, 4.0, false, "AVeryLongCompoundName") +
                           Definitions({{"Fe 3d-2 with a long name", 1, "3d-2"}}) +
                           Hoppings({{{0, 0, 0, 1.0, 0.0}, {4, 0, 0, 0.5, -0.25}}});
  ASSERT_EQ(r.Read(text), 0);
  EXPECT_STREQ(r.fplo.Compound, "AVeryLongCompou");
  EXPECT_STREQ(r.fplo.WannierName[0], "Fe 3d-2 with a ");
  EXPECT_EQ(r.fplo.ComplexHopping, 1);
  EXPECT_DOUBLE_EQ(r.fplo.HoppingIm[0][1], -0.25);
}

// The flag is one value for the record, not one per function. The codes also keep the two f shells
// apart: 5f7/2 gives 6 and 5f5/2 gives 5, with third numbers -5/2 + 1/2 = -2 and -3/2 + 1/2 = -1.
TEST(DresdenFPLO, RelativisticLabelsSetTheFlagForAllFunctions) {
  Record r;
  const std::string text =
      Structure({{"U", 0, 0, 0}}) +
      Definitions({{"U a", 1, "5f7/2-5/2"}, {"U b", 1, "5f7/2+1/2"}, {"U c", 1, "5f5/2-3/2"}}) +
      Hoppings(Blocks(9));
  ASSERT_EQ(r.Read(text), 0);
  EXPECT_EQ(r.fplo.Relativistic, 1);
  EXPECT_EQ(r.fplo.WannierOrbital[0][1], 6);
  EXPECT_EQ(r.fplo.WannierOrbital[0][2], -2);
  EXPECT_EQ(r.fplo.WannierOrbital[1][2], 1);
  EXPECT_EQ(r.fplo.WannierOrbital[2][1], 5);
  EXPECT_EQ(r.fplo.WannierOrbital[2][2], -1);
}

// Functions sit on sites 2 and 4 only. Sites 1 and 3 get -1, and the others are numbered 0 and 1
// without gaps, so the index runs below NWannierSites and not below NSites.
TEST(DresdenFPLO, SitesWithoutFunctionsGetNoIndex) {
  Record r;
  const std::string text =
      Structure({{"O", 0, 0, 0}, {"Ni", 1, 0, 0}, {"O", 2, 0, 0}, {"Ni", 3, 0, 0}}) +
      Definitions({{"a", 2, "3d-2"}, {"b", 2, "3d-1"}, {"c", 4, "3d-2"}, {"d", 4, "3d-1"}}) +
      Hoppings(Blocks(16));
  ASSERT_EQ(r.Read(text), 0);
  EXPECT_EQ(r.fplo.NWannierSites, 2);
  const int expected[] = {-1, 0, -1, 1};
  for (int s = 0; s < 4; ++s) EXPECT_EQ(r.fplo.WannierSiteIndex[s], expected[s]) << s;
}

// A file that ends after the site table is a valid input, not a broken one. The hopping arrays
// stay null, yet WannierSiteIndex exists because it is sized by sites, and it holds -1 for a site
// without functions.
TEST(DresdenFPLO, StructureOnlyFileHasNoFunctions) {
  Record r;
  ASSERT_EQ(r.Read(Structure({{"Cu", 0, 0, 0}})), 0);
  EXPECT_EQ(r.fplo.NSites, 1);
  EXPECT_EQ(r.fplo.NWannier, 0);
  EXPECT_EQ(r.fplo.NHoppings, nullptr);
  EXPECT_EQ(r.fplo.WannierSiteIndex[0], -1);
}

// The text still prints a cell of edge 4, but the molecule line makes the reader replace it by
// infinite lattice constants, an infinite diagonal and zero reciprocal vectors.
TEST(DresdenFPLO, MoleculeKeepsInfiniteCellAndPrintedVectors) {
  Record r;
  const std::string text = Structure({{"C", 0, 0, 0}}, 4.0, true) +
                           Definitions({{"C 2p", 1, "2p0", {1, 2, 3}}}) +
                           Hoppings({{{1.5, -2.5, 3.25, 0.1, 0.0}}});
  ASSERT_EQ(r.Read(text), 0);
  const DresdenFPLO& f = r.fplo;
  EXPECT_EQ(f.Molecule, 1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(std::isinf(f.LatticeConstants[i]));
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(f.ReciprocalLatticeVectors[i][j], 0.0);
      if (i == j)
        EXPECT_TRUE(std::isinf(f.LatticeVectors[i][j]));
      else
        EXPECT_EQ(f.LatticeVectors[i][j], 0.0);
    }
  }
  // With zero reciprocal vectors a conversion to fractional coordinates would wipe out each
  // hopping vector, so a molecule keeps the Cartesian numbers: 1.5 stays 1.5 and does not become
  // 1.5 / 4 = 0.375.
  EXPECT_DOUBLE_EQ(f.HoppingVector[0][0], 1.5);
  EXPECT_DOUBLE_EQ(f.HoppingVector[0][1], -2.5);
  EXPECT_DOUBLE_EQ(f.HoppingVector[0][2], 3.25);
}

TEST(DresdenFPLO, LongBlocksKeepEveryHopping) {
  // The two lengths lie just past 1024 and past 2048, so storage that grows in such steps has to
  // grow while a block is being read.
  for (const int n : {1025, 2100}) {
    std::vector<Hopping> many;
    // Both the vector and the value depend on h, so a lost or misplaced entry shows at the end of
    // the block. The factor 4 cancels the cell edge: the last of 1025 hoppings is printed at x =
    // 4096 and read as 1024.
    for (int h = 0; h < n; ++h) many.push_back({4.0 * h, 0, 0, 0.001 * h, 0});
    Record r;
    // The second block starts with the grown room of the first.
    ASSERT_EQ(r.Read(Structure({{"Fe", 0, 0, 0}}) + Definitions({{"a", 1, "3d-2"}, {"b", 1, "3d-1"}}) +
                     Hoppings({many, many, {}, many})),
              0);
    for (const int k : {0, 1, 3}) {
      ASSERT_EQ(r.fplo.NHoppings[k], n);
      EXPECT_DOUBLE_EQ(r.fplo.HoppingVector[k][3 * (n - 1)], n - 1.0);
      EXPECT_DOUBLE_EQ(r.fplo.HoppingRe[k][n - 1], 0.001 * (n - 1));
    }
  }
}

// The text with its first occurrence of from replaced by to.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  // A pattern that is missing fails the test but does not stop it, and the text comes back
  // unchanged. Without this check, a change to the wording of the fixtures could leave a case
  // running on an intact file.
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Each case is compared with the complete printed message, including its line breaks, so a file
// must be refused for the expected reason and not merely refused.
TEST(DresdenFPLO, BrokenFilesAreRefusedWithTheirMessage) {
  const std::string sorry =
      "The Mervix team is terribly sorry that you will have to do the downfolding anew.\n";
  const auto twoSites = Structure({{"Cu", 0, 0, 0}, {"O", 2, 0, 0}});
  struct Case {
    const char* what;
    std::string text;
    std::string message;
  };
  // Setting withSite to false leaves out the "site:" line; the number 1 given here is never
  // printed.
  Definition noSite{"b", 1, "3d-1"};
  noSite.withSite = false;
  std::string cutShort = Structure({{"Cu", 0, 0, 0}});
  // The header now promises two sites while the table holds one row and the text stops there. That
  // row is the fifteenth line that Structure writes, which is the number in the expected message,
  // so adding a header line to Structure changes it.
  cutShort.replace(cutShort.find("sites : 1"), 9, "sites : 2");
  // The counts are chosen around what the reader compares. Two functions need 2 * 2 = 4 blocks, so
  // both 3 and 5 are refused. A declared count of 100 definitions is refused because it calls for
  // 100 * 100 = 10000 pairs, more than the short text can hold, although the number itself is
  // modest.
  const Case cases[] = {
      {"sites 1, 2, 1",
       twoSites + Definitions({{"a", 1, "3d-2"}, {"b", 2, "4s0"}, {"c", 1, "3d-1"}}) + Hoppings(Blocks(9)),
       "Error: In its current structure Mervix expects all Wannier functions belonging to the same site to "
       "be "
       "clustered together.\nCurrently, a definition on site 1 is followed by a definition on site 2, but a "
       "bit "
       "later another definition on site 1 follows.\n" +
           sorry},
      {"sites 2, 1", twoSites + Definitions({{"a", 2, "4s0"}, {"b", 1, "3d-2"}}) + Hoppings(Blocks(4)),
       "Error: In its current structure Mervix expects the sites of all Wannier functions to be in ascending "
       "order.\nCurrently, a definition on site 2 is followed by a definition on site 1.\n" +
           sorry},
      {"three blocks", twoSites + Definitions({{"a", 1, "3d-2"}, {"b", 2, "4s0"}}) + Hoppings(Blocks(3)),
       "\nError: The length of hoppings is not compatible with the number of Wannier orbitals.\n"},
      {"five blocks", twoSites + Definitions({{"a", 1, "3d-2"}, {"b", 2, "4s0"}}) + Hoppings(Blocks(5)),
       "\nError: The length of hoppings is not compatible with the number of Wannier orbitals.\n"},
      {"too few definitions", twoSites + Definitions({{"a", 1, "3d-2"}}, 2) + Hoppings(Blocks(4)),
       "Error when reading Wannier definitions:\n  The number of Wannier definitions found is 1. It should "
       "be 2.\n"},
      {"too many definitions",
       twoSites + Definitions({{"a", 1, "3d-2"}, {"b", 1, "3d-1"}}, 1) + Hoppings(Blocks(1)),
       "Error when reading Wannier definitions:\n  The number of Wannier definitions found is 2. It should "
       "be 1.\n"},
      {"site beyond the table",
       twoSites + Definitions({{"a", 1, "3d-2"}, {"b", 3, "4s0"}}) + Hoppings(Blocks(4)),
       "Error when reading Wannier definitions:\n  Wannier definition 2 is on site 3, but the structure has "
       "2 "
       "sites.\n"},
      {"no site line", twoSites + Definitions({{"a", 1, "3d-2"}, noSite}) + Hoppings(Blocks(4)),
       "Error when reading Wannier definitions:\n  Wannier definition 2 has no site line.\n"},
      {"recurring shell key",
       twoSites + Definitions({{"a", 1, "3d-2"}, {"b", 1, "4s0"}, {"c", 1, "3d-1"}}) + Hoppings(Blocks(9)),
       "Error when reading Wannier definitions:\n  Wannier definition 3 returns to the shell 3d of site 1 "
       "after "
       "another shell; the functions of one shell must follow each other.\n"},
      {"no site table",
       "lattice vectors\na1: 4 0 0\na2: 0 4 0\na3: 0 0 4\nNumber of sites : 1\n  1  Cu  001  1  0 0 0\n" +
           Definitions({{"a", 1, "3d-2"}}) + Hoppings(Blocks(1)),
       "Error when reading the sites:\n  The file declares 1 sites but has no site table (\"No.  Element WPS "
       "CPA-Block\").\n"},
      {"site table cut short", cutShort,
       "Error when reading the sites:\n  The site table ends after 1 of 2 sites: the file ends on line "
       "15.\n"},
      {"no sites", "Some header line\nCompound: Nothing\n",
       "Error when reading the sites:\n  The file declares no sites (\"Number of sites :\").\n"},
      {"more sites than the file holds", "Number of sites : 2000000000\nNo.  Element WPS CPA-Block\n",
       "Error when reading the sites:\n  The file declares 2000000000 sites, more than the rest of it can "
       "hold.\n"},
      {"more definitions than the file holds",
       twoSites + Definitions({{"a", 1, "3d-2"}}, 2000000000) + Hoppings(Blocks(1)),
       "Error when reading Wannier definitions:\n  The file declares 2000000000 Wannier definitions, more "
       "than the rest of it can hold.\n"},
      {"more pairs of definitions than the file holds",
       twoSites + Definitions({{"a", 1, "3d-2"}, {"b", 1, "3d-1"}}, 100) + Hoppings(Blocks(4)),
       "Error when reading Wannier definitions:\n  The file declares 100 Wannier definitions, more than the "
       "rest of it can hold.\n"},
      {"site table cut short, text after it",
       Replaced(Structure({{"Cu", 0, 0, 0}}), "sites : 1", "sites : 2") + Definitions({{"a", 1, "3d-2"}}) +
           Hoppings(Blocks(1)),
       "Error when reading the sites:\n  The site table ends after 1 of 2 sites.\n"},
      {"site position NaN", Structure({{"Cu", std::nan(""), 0, 0}}),
       "Error when reading the sites:\n  Site 1 has a position that is not finite.\n"},
      {"a3 repeats a2", Replaced(Structure({{"Cu", 0, 0, 0}}), "a3: 0.0 0.0 4", "a3: 0.0 4 0.0"),
       "Error when reading the lattice:\n  The lattice vectors span no volume: they are not independent.\n"},
      {"reciprocal vector NaN", Replaced(ThreeFunctions(Blocks(9)), "g3: 0.0 0.0 0.25", "g3: 0.0 0.0 nan"),
       "Error when reading the lattice:\n  The line \"g3: 0.0 0.0 nan\" holds a number that is not "
       "finite.\n"},
      {"lattice vector infinite", Replaced(Structure({{"Cu", 0, 0, 0}}), "a1: 4", "a1: inf"),
       "Error when reading the lattice:\n  The line \"a1: inf 0.0 0.0\" holds a number that is not "
       "finite.\n"},
      {"centre NaN",
       Replaced(twoSites + Definitions({{"a", 1, "3d-2"}}) + Hoppings(Blocks(1)), "center: 0 0 0",
                "center: 0 nan 0"),
       "Error when reading Wannier definitions:\n  The centre of Wannier definition 1 is not finite.\n"},
      {"hopping vector infinite",
       twoSites + Definitions({{"a", 1, "3d-2"}}) +
           Hoppings({{{0, 0, 0, 1, 0}, {std::numeric_limits<double>::infinity(), 0, 0, 1, 0}}}),
       "\nError in ReadDresdenFPLO: Hopping 2 of block 1 holds a number that is not finite.\n"},
      {"hopping value NaN",
       twoSites + Definitions({{"a", 1, "3d-2"}}) + Hoppings({{{0, 0, 0, std::nan(""), 0}}}),
       "\nError in ReadDresdenFPLO: Hopping 1 of block 1 holds a number that is not finite.\n"},
      {"hopping before the first block",
       twoSites + Definitions({{"a", 1, "3d-2"}}) + "T= 0 0 0 H= 1 0\n" + Hoppings(Blocks(1)),
       "\nError in ReadDresdenFPLO: A hopping line \"T=\" comes before the first \"spin\" line.\n"},
      // atoi took the low 32 bits of these: site 1 and 3d-2.
      {"site beyond int",
       Replaced(twoSites + Definitions({{"a", 1, "3d-2"}}) + Hoppings(Blocks(1)), "site: 1",
                "site: 4294967297"),
       "Error when reading Wannier definitions:\n  Wannier definition 1 is on site 4294967297, but the "
       "structure "
       "has 2 sites.\n"},
      {"orbital number beyond int", twoSites + Definitions({{"a", 1, "3d4294967294"}}) + Hoppings(Blocks(1)),
       "Error when reading Wannier definitions:\n  Wannier definition 1 has the orbital 3d4294967294, whose "
       "numbers lie outside its shell.\n"},
  };
  for (const Case& c : cases) {
    // A fresh record per case keeps one refusal from influencing the next, and its destructor also
    // exercises the release of a record whose read was broken off.
    Record r;
    std::string printed;
    EXPECT_EQ(r.Read(c.text, &printed), 1) << c.what;
    EXPECT_EQ(printed, c.message) << c.what;
  }
  // A molecule has no lattice: whatever its lattice lines print is dropped, not refused.
  Record molecule;
  EXPECT_EQ(molecule.Read(Replaced(Structure({{"C", 0, 0, 0}}, 4.0, true), "a3: 0.0 0.0 4", "a3: nan 4 0")),
            0);
  // The replaced line has 0 as its third number, so the infinite value here can only come from the
  // molecule rule and not from the text.
  EXPECT_TRUE(std::isinf(molecule.fplo.LatticeVectors[2][2]));
}

TEST(DresdenFPLO, FileThatDoesNotOpenIsReported) {
  DresdenFPLO f;
  const std::string path = TestTempPath("no_such_wan_output");
  const std::string printed = CapturedStdout([&] { EXPECT_EQ(FileReadDresdenFPLO(&f, path.c_str()), 1); });
  EXPECT_EQ(printed, "ERROR\nCan't open " + path + " for reading.\n");
  // Releasing a record after a failed open must work and report success, so callers can free it on
  // every path.
  EXPECT_EQ(FreeDresdenFPLO(&f), 0);
}

TEST(DresdenFPLO, FileReaderReadsWhatTheStreamReaderReads) {
  TempFile file("wan_output.txt");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the reader opens it.
  std::ofstream(file.Path()) << ThreeFunctions(Blocks(9));
  DresdenFPLO f;
  ASSERT_EQ(FileReadDresdenFPLO(&f, file.CPath()), 0);
  EXPECT_EQ(f.NWannier, 3);
  EXPECT_EQ(f.NHoppings[8], 1);
  FreeDresdenFPLO(&f);
  // Releasing resets the counts and pointers as well as the memory; the second call below relies
  // on that.
  EXPECT_EQ(f.NWannier, 0);
  EXPECT_EQ(f.NHoppings, nullptr);
  FreeDresdenFPLO(&f);  // twice is harmless
}

}  // namespace
