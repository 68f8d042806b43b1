// Crystal structures: the text file, the geometry of the cell, the atom search, printouts, copies.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/NumericHelpers.h"
#include "lattice/CrystalStructure.h"
#include "lattice/LatticeTestSupport.h"

namespace {

// Reads crystals from text, checks their reciprocal vectors, looks up atoms modulo the lattice,
// and compares printouts and copies. Most tests start from kFccFile through ReadCrystal or from a
// crystal put together with MakeCrystal, and release it at the end with FreeCrystalStructureType.
// Rows of Cell are the cell vectors, and the Units flags decide whether positions are absolute or
// fractions of those vectors. Printout serves as the reference text, both for the other print
// functions and for telling whether a copy still holds its data.
constexpr double kTwoPi = 6.283185307179586;

// An fcc cell of cube edge 4 (a = (0, 2, 2), b = (2, 0, 2), c = (2, 2, 0)) with an oxygen and an
// iron atom at the same place.
const char kFccFile[] =
    "0 2 2   a\n"
    "2 0 2   b\n"
    "2 2 0   c\n"
    "2   atoms\n"
    "O 8 0.1 0.2 0.3   oxygen\n"
    "1\n"
    "3\n"
    "Fe 26 0.1 0.2 0.3\n"
    "2\n"
    "5 1   3d and 4s\n";

// Uses EXPECT_EQ because gtest's ASSERT macros need a function returning void. The returned struct
// carries its atom array with it, so the caller has to release it.
CrystalStructureType ReadCrystal(const std::string& text) {
  TextStream in(text);
  CrystalStructureType c{};
  EXPECT_EQ(StreamReadCrystalStructure(&c, in.get()), 0);
  return c;
}

std::string Printout(const CrystalStructureType& c) {
  return WrittenBytes([&](FILE* f) { return StreamPrintCrystalStructure(c, f); });
}

}  // namespace

TEST(CrystalStructure, FileGivesCellAtomsAndReciprocalVectors) {
  CrystalStructureType c = ReadCrystal(kFccFile);
  EXPECT_EQ(c.Units, kUnits2Pi);
  ASSERT_EQ(c.NAtoms, 2);
  EXPECT_STREQ(c.Atom[1].Name, "Fe");
  EXPECT_EQ(c.Atom[1].NShell, 2);
  EXPECT_EQ(c.Atom[1].shelldegeneracy[0], 5);
  double plain[3][3];
  // The last argument 0 leaves out the factor 2 pi, which the reader's own ReciprocalCell
  // includes.
  ReciprocalLatticeVector(c.Cell, plain, 0);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double with2Pi = 0, without = 0;
      for (int m = 0; m < 3; ++m) {
        // Sums over m give the dot product of cell vector i with reciprocal vector j. Without 2 pi
        // the first reciprocal vector is (-1/4, 1/4, 1/4): with a = (0, 2, 2) that makes 1, with b
        // = (2, 0, 2) it makes 0.
        with2Pi += c.Cell[i][m] * c.ReciprocalCell[j][m];
        without += c.Cell[i][m] * plain[j][m];
      }
      EXPECT_NEAR(with2Pi, i == j ? kTwoPi : 0, 1e-14) << i << j;
      EXPECT_NEAR(without, i == j ? 1 : 0, 1e-15) << i << j;
    }
  FreeCrystalStructureType(&c);
  EXPECT_EQ(c.NAtoms, 0);
  EXPECT_EQ(FreeCrystalStructureType(&c), 0);
}

TEST(CrystalStructure, FileRefusesTruncatedAndGarbledCrystals) {
  std::vector<std::string> broken = TruncatedCopies(kFccFile);
  // Three complete-looking texts with a bad value: a letter in the cell, a negative atom count and
  // a negative shell count inside an atom.
  broken.push_back("0 2 2\n2 0 2\n2 x 0\n0\n");
  broken.push_back("0 2 2\n2 0 2\n2 2 0\n-1   atoms\n");
  broken.push_back("0 2 2\n2 0 2\n2 2 0\n1\nO 8 0 0 0\n-3\n");
  for (const std::string& text : broken) {
    TextStream in(text);
    CrystalStructureType c{};
    const std::string printed =
        CapturedStdout([&] { EXPECT_EQ(StreamReadCrystalStructure(&c, in.get()), 1) << text; });
    // The prefix stops before the function's full name, since the message may come from the
    // crystal reader or from the atom reader it relies on.
    EXPECT_NE(printed.find("Error in StreamRead"), std::string::npos) << text;
    // Holds even when the failure comes after a first good atom, so a caller has nothing to
    // release after a failed read.
    EXPECT_EQ(c.NAtoms, 0);
    EXPECT_EQ(c.Atom, nullptr);
  }
  TempFile file("truncated.crystal");
  const std::string text = kFccFile;
  // Cuts just behind the 5 of the final degeneracy line: iron announces two shells and supplies
  // one.
  ASSERT_TRUE(WriteText(file.Path(), text.substr(0, text.rfind("5 1") + 1)));  // one degeneracy short
  CrystalStructureType c{};
  const std::string printed =
      CapturedStdout([&] { EXPECT_EQ(FileReadCrystalStructure(&c, file.CPath()), 1); });
  // Messages count atoms from 1, while the printout numbers them from 0.
  EXPECT_NE(printed.find("atom 2 of 2 could not be read"), std::string::npos) << printed;
  EXPECT_NE(printed.find(file.Path() + " is not a valid crystal file"), std::string::npos) << printed;
}

TEST(CrystalStructure, AtomsAreFoundModuloTheCell) {
  CrystalStructureType c = ReadCrystal(kFccFile);
  // The field found is the expected index into c.Atom. Both atoms sit at the same place, so the
  // name alone decides between 0 and 1.
  struct Probe {
    const char* name;
    double x, y, z;
    int found;
  };
  // a + b - c = (0, 0, 4); half a cell vector is no lattice vector.
  const Probe probes[] = {{"Fe", 0.1, 0.2, 4.3, 1},
                          {"O", 0.1, 0.2, 4.3, 0},
                          {"Fe", 2.1, 2.2, 0.3, 1},
                          {"Fe", 0.1, 1.2, 1.3, kAtomNotFound},
                          {"Ni", 0.1, 0.2, 0.3, kAtomNotFound},
                          {"O", 0.1 + 5e-5, 0.2, -3.7, 0},
                          {"O", 0.1 + 5e-4, 0.2, 0.3, kAtomNotFound}};
  for (const Probe& p : probes) {
    AtomType atom{};
    // Name and position are all that is filled in. Z stays 0 and iron is still found, so Z takes
    // no part in the match.
    std::strcpy(atom.Name, p.name);
    atom.Position[0] = p.x;
    atom.Position[1] = p.y;
    atom.Position[2] = p.z;
    // Fe at (2.1, 2.2, 0.3) is shifted by c = (2, 2, 0) and matches; (0.1, 1.2, 1.3) is shifted by
    // half of a and does not. An offset of 5e-5 is within the tolerance, while 5e-4 is outside it,
    // even as a fraction of the cell vectors, where it comes to 1.25e-4.
    EXPECT_EQ(FindAtomPosModulusUnitCell(&atom, &c, 1e-4), p.found) << p.name << " " << p.x << " " << p.z;
  }
  FreeCrystalStructureType(&c);
}

TEST(CrystalStructure, ClustersAndFractionalPositionsMatchAsTheirUnitsSay) {
  double cluster[3][3];
  ClusterCell(cluster);
  CrystalStructureType finite = MakeCrystal(cluster, kUnits2Pi, {MakeAtom("Fe", 0.1, 0.2, 0.3, {})});
  // With zero reciprocal vectors, any offset would project to the whole number 0 and seem to be a
  // lattice vector. A cluster therefore has to be searched by comparing the positions themselves.
  for (int m = 0; m < 3; ++m) EXPECT_EQ(finite.ReciprocalCell[m][m], 0);
  AtomType atom = MakeAtom("Fe", 0.1 + 5e-5, 0.2, 0.3, {});
  EXPECT_EQ(FindAtomPosModulusUnitCell(&atom, &finite, 1e-4), 0);
  atom.Position[0] = 1.1;  // a whole unit away: no lattice in a cluster
  EXPECT_EQ(FindAtomPosModulusUnitCell(&atom, &finite, 1e-4), kAtomNotFound);
  FreeCrystalStructureType(&finite);

  const double cell[3][3] = {{0, 2, 2}, {2, 0, 2}, {2, 2, 0}};
  CrystalStructureType fractional =
      MakeCrystal(cell, kUnits2Pi | kUnitsRelativePositions, {MakeAtom("Fe", 0.25, 0.5, 0, {})});
  atom.Position[0] = 1.25;
  atom.Position[1] = -1.5;
  atom.Position[2] = 3;
  // The differences from (0.25, 0.5, 0) are 1, -2 and 3, all whole, so this is the same site in
  // another cell.
  EXPECT_EQ(FindAtomPosModulusUnitCell(&atom, &fractional, 1e-4), 0);
  atom.Position[0] = 0.75;
  // Now the first difference is 0.5, half a cell vector, which rules the site out.
  EXPECT_EQ(FindAtomPosModulusUnitCell(&atom, &fractional, 1e-4), kAtomNotFound);
  FreeCrystalStructureType(&fractional);

  // The value may lie on either side of the whole number: 2.00005 is 5e-5 above 2 and -2.99995 is
  // 5e-5 above -3. Further down, -0.0002 lies 2e-4 from 0, twice the tolerance.
  EXPECT_TRUE(QInteger(2.00005, 1e-4));
  EXPECT_TRUE(QInteger(-2.99995, 1e-4));
  EXPECT_FALSE(QInteger(2.5, 0.1));
  EXPECT_FALSE(QInteger(-0.0002, 1e-4));
}

TEST(CrystalStructure, TranslationsCombineCellVectorsAndSkipInfiniteOnes) {
  const double fcc[3][3] = {{0, 2, 2}, {2, 0, 2}, {2, 2, 0}};
  const int T[3] = {1, -1, 2};
  double R[3];
  CellTranslation(fcc, T, R);
  EXPECT_DOUBLE_EQ(R[0], 2);  // 0 - 2 + 4
  EXPECT_DOUBLE_EQ(R[1], 6);  // 2 - 0 + 4
  EXPECT_DOUBLE_EQ(R[2], 0);  // 2 - 2 + 0

  // A chain along x with the other two directions not periodic: no NaN from 0 times infinity.
  const double inf = std::numeric_limits<double>::infinity();
  const double chain[3][3] = {{3, 0, 0}, {0, inf, 0}, {0, 0, inf}};
  const int along[3] = {-2, 0, 0};
  CellTranslation(chain, along, R);
  EXPECT_EQ(R[0], -6);
  EXPECT_EQ(R[1], 0);
  EXPECT_EQ(R[2], 0);

  CrystalStructureType absolute = MakeCrystal(fcc, kUnits2Pi, {MakeAtom("Fe", 0, 0, 0, {})});
  CrystalStructureType relative =
      MakeCrystal(fcc, kUnits2Pi | kUnitsRelativePositions, {MakeAtom("Fe", 0, 0, 0, {})});
  // The Units flag picks the result: absolute positions get the Cartesian sum from
  // CellTranslation, relative ones get T itself.
  PositionTranslation(absolute, T, R);
  EXPECT_DOUBLE_EQ(R[1], 6);
  PositionTranslation(relative, T, R);  // counts of cell vectors are the positions' own units
  EXPECT_EQ(R[0], 1);
  EXPECT_EQ(R[1], -1);
  EXPECT_EQ(R[2], 2);
  FreeCrystalStructureType(&absolute);
  FreeCrystalStructureType(&relative);
}

TEST(CrystalStructure, PrintoutLineByLine) {
  // A cube edge of 5 makes the reciprocal diagonal 2 pi / 5 = 1.2566371, the value expected below.
  const double cell[3][3] = {{5, 0, 0}, {0, 5, 0}, {0, 0, 5}};
  CrystalStructureType c =
      MakeCrystal(cell, kUnits2Pi, {MakeAtom("Ni", 0, 0.5, -1.25, {{"3d", {"a", "b"}}, {"4s", {}}})});
  const std::vector<std::string> expected = {
      "",
      "printout of Crystal Structure",
      "Units: 2Pi (g.r=2Pi) Angstrom Absolute atom positions",
      "Unit cell parameters:",
      "a:       5.0000000       0.0000000       0.0000000",
      "b:       0.0000000       5.0000000       0.0000000",
      "c:       0.0000000       0.0000000       5.0000000",
      "Reciprocal latice:",
      "a:       1.2566371       0.0000000       0.0000000",
      "b:       0.0000000       1.2566371       0.0000000",
      "c:       0.0000000       0.0000000       1.2566371",
      "Number of atoms 1",
      "#   0 | Ni ( 28 ) at position {       0.0000000 ,       0.5000000 ,      -1.2500000 }",
      "      | 3d shell with 2 orbitals { a , b }",
      "      | 4s shell with 0 orbitals {}"};
  EXPECT_EQ(Lines(Printout(c)), expected);
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(PrintCrystalStructure(c), 0); }), Printout(c));

  const struct {
    int units;
    const char* line;
  } units[] = {
      {kUnits2Pi | 6, "Units: 2Pi (g.r=2Pi) Absolute atom positions"},
      {kUnitsBohr | kUnitsRelativePositions, "Units: NoPi (g.r=1)  Bohr     Relative atom positions"},
      {kUnitsNanometre | kUnits2Pi, "Units: 2Pi (g.r=2Pi) nm       Absolute atom positions"}};
  for (const auto& u : units) {
    // Changes the flags and nothing else, so just the units line is compared; it has index 2,
    // after the blank line and the title.
    c.Units = u.units;
    EXPECT_EQ(Lines(Printout(c))[2], u.line);
  }
  FreeCrystalStructureType(&c);

  // A read crystal has Units 1 whatever the file holds.
  CrystalStructureType read = ReadCrystal(kFccFile);
  EXPECT_EQ(Lines(Printout(read))[2], "Units: 2Pi (g.r=2Pi) Angstrom Absolute atom positions");
  FreeCrystalStructureType(&read);
}

TEST(CrystalStructure, TextAndFilePrintoutsMatchTheStreamForm) {
  const double cell[3][3] = {{3, 0, 0}, {0, 3, 0}, {0, 0, 3}};
  std::vector<AtomType> atoms;
  // Each atom prints an atom line and a shell line, roughly 140 characters together, so 100 atoms
  // give some 14000.
  for (int i = 0; i < 100; ++i)
    atoms.push_back(MakeAtom("Cu", i, 0, 0, {{"3d", {"xy", "yz", "z2", "xz", "x2"}}}));
  CrystalStructureType c = MakeCrystal(cell, kUnits2Pi, atoms);
  const std::string stream = Printout(c);
  ASSERT_GT(stream.size(), 8096u);  // the heap text has to grow
  // Starts as null and is filled by the first call. The appending call takes the pointer's address
  // too, because growing the text can move it.
  char* text = nullptr;
  ASSERT_EQ(StringPrintCrystalStructure(c, &text), 0);
  EXPECT_EQ(std::string(text), stream);
  ASSERT_EQ(StringPrintAddCrystalStructure(c, &text), 0);
  EXPECT_EQ(std::string(text), stream + stream);
  // The text belongs to the caller and is released once, after the append.
  std::free(text);

  TempFile file("printout.crystal");
  ASSERT_EQ(FilePrintCrystalStructure(c, file.CPath(), "w"), 0);
  ASSERT_EQ(FilePrintCrystalStructure(c, file.CPath(), "a"), 0);
  EXPECT_EQ(file.Text(), stream + stream);
  FreeCrystalStructureType(&c);
}

TEST(CrystalStructure, CopiesSurviveTheirSource) {
  CrystalStructureType source = ReadCrystal(kFccFile);
  // Recorded while the source is alive, since the copies are compared with it after the release.
  const std::string printout = Printout(source);
  CrystalStructureType first{}, second{};
  CrystalStructureCopy(source, first);
  ASSERT_EQ(CopyCrystalStructure(source, &second), 0);
  FreeCrystalStructureType(&source);
  EXPECT_EQ(Printout(first), printout);
  EXPECT_EQ(Printout(second), printout);
  // Releasing the first copy before printing the second shows that the two share no atoms with
  // each other, just as they share none with the source.
  FreeCrystalStructureType(&first);
  EXPECT_EQ(Printout(second), printout);
  FreeCrystalStructureType(&second);
}
