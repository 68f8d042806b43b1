// Atoms inside a sphere: neighbour shells of simple cubic, fcc and bcc lattices (coordination
// numbers), the strict boundary, chains and layers against the full three-dimensional search,
// molecules in input order, fractional positions and more atoms than the first allocation.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/Owned.h"
#include "lattice/AtomsInsideSphere.h"
#include "lattice/LatticeTestSupport.h"

namespace {

using Crystal = Owned<CrystalStructureType, FreeCrystalStructureType>;
const double kInf = std::numeric_limits<double>::infinity();

// A crystal of the given cell and atoms (each one s shell), with the given units.
void Fill(CrystalStructureType* c, const double cell[3][3], const std::vector<std::vector<double>>& positions,
          int units = 0, const std::vector<std::string>& names = {}) {
  std::vector<AtomType> atoms;
  for (size_t i = 0; i < positions.size(); ++i)
    atoms.push_back(MakeAtom(names.empty() ? "X" : names[i].c_str(), positions[i][0], positions[i][1],
                             positions[i][2], {{"s", {"s"}}}));
  *c = MakeCrystal(cell, units, atoms);
}

std::vector<std::vector<double>> Positions(const CrystalStructureType& c) {
  std::vector<std::vector<double>> p;
  for (int i = 0; i < c.NAtoms; ++i)
    p.push_back({c.Atom[i].Position[0], c.Atom[i].Position[1], c.Atom[i].Position[2]});
  return p;
}

int Count(const double cell[3][3], const std::vector<std::vector<double>>& atoms, std::vector<double> centre,
          double radius) {
  Crystal c, cluster;
  Fill(c.get(), cell, atoms);
  EXPECT_EQ(FindAllAtomsInsideSphere(c.get(), centre.data(), radius, cluster.get()), 0);
  return cluster->NAtoms;
}

TEST(AtomsInsideSphere, SimpleCubicNeighboursInIndexOrder) {
  const double cell[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  Crystal c, cluster;
  Fill(c.get(), cell, {{0, 0, 0}});
  double centre[3] = {0, 0, 0};
  ASSERT_EQ(FindAllAtomsInsideSphere(c.get(), centre, 1.01, cluster.get()), 0);
  const std::vector<std::vector<double>> want = {{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {0, 0, 0},
                                                 {0, 0, 1},  {0, 1, 0},  {1, 0, 0}};
  EXPECT_EQ(Positions(*cluster), want);
  EXPECT_EQ(cluster->Cell[0][0], kInf);
  EXPECT_EQ(cluster->Cell[0][1], 0.0);
  EXPECT_EQ(cluster->ReciprocalCell[1][1], 0.0);
  EXPECT_STREQ(cluster->Atom[3].ShellName[0], "s");
  // Exactly at the radius: left out.
  Crystal edge;
  ASSERT_EQ(FindAllAtomsInsideSphere(c.get(), centre, 1.0, edge.get()), 0);
  EXPECT_EQ(edge->NAtoms, 1);
}

TEST(AtomsInsideSphere, CoordinationShellsOfCubicLattices) {
  const double a = 3.6, eps = 1e-6;
  // Primitive cells of fcc and bcc (conventional edge a).
  const double fcc[3][3] = {{0, a / 2, a / 2}, {a / 2, 0, a / 2}, {a / 2, a / 2, 0}};
  const double bcc[3][3] = {{-a / 2, a / 2, a / 2}, {a / 2, -a / 2, a / 2}, {a / 2, a / 2, -a / 2}};
  EXPECT_EQ(Count(fcc, {{0, 0, 0}}, {0, 0, 0}, a / std::sqrt(2.0) + eps), 13);
  EXPECT_EQ(Count(fcc, {{0, 0, 0}}, {0, 0, 0}, a + eps), 19);  // and the 6 second neighbours
  EXPECT_EQ(Count(bcc, {{0, 0, 0}}, {0, 0, 0}, std::sqrt(3.0) * a / 2 + eps), 9);
  EXPECT_EQ(Count(bcc, {{0, 0, 0}}, {0, 0, 0}, a + eps), 15);
  // A centre away from an atom: the eight corners of the cube around (0.5, 0.5, 0.5).
  const double sc[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  EXPECT_EQ(Count(sc, {{0, 0, 0}}, {0.5, 0.5, 0.5}, std::sqrt(0.75) + eps), 8);
  EXPECT_EQ(Count(sc, {{0, 0, 0}}, {10.5, -20.5, 0.5}, std::sqrt(0.75) + eps), 8);
}

TEST(AtomsInsideSphere, ChainsLayersAndMolecules) {
  const double chain[3][3] = {{3, 0, 0}, {0, kInf, 0}, {0, 0, kInf}};
  Crystal c, found;
  Fill(c.get(), chain, {{0, 0, 0}});
  double centre[3] = {30, 0, 0};
  ASSERT_EQ(FindAllAtomsInsideSphere(c.get(), centre, 4, found.get()), 0);
  EXPECT_EQ(Positions(*found), (std::vector<std::vector<double>>{{27, 0, 0}, {30, 0, 0}, {33, 0, 0}}));

  // A sheared layer (c infinite) finds what the three-dimensional lattice finds in its plane.
  const double layer[3][3] = {{2, 0, 0}, {1, 1.7, 0}, {0, 0, kInf}};
  const double bulk[3][3] = {{2, 0, 0}, {1, 1.7, 0}, {0, 0, 50}};
  for (double r : {1.5, 2.5, 4.0, 7.3})
    EXPECT_EQ(Count(layer, {{0, 0, 0}, {1.0, 0.5, 0}}, {0.3, 0.2, 0}, r),
              Count(bulk, {{0, 0, 0}, {1.0, 0.5, 0}}, {0.3, 0.2, 0}, r))
        << r;
  // The same with a infinite and b, c in the y-z plane.
  const double side[3][3] = {{kInf, 0, 0}, {0, 2, 0}, {0, 1, 1.7}};
  const double sideBulk[3][3] = {{50, 0, 0}, {0, 2, 0}, {0, 1, 1.7}};
  for (double r : {1.5, 4.0})
    EXPECT_EQ(Count(side, {{0, 0, 0}}, {0, 3.1, -2}, r), Count(sideBulk, {{0, 0, 0}}, {0, 3.1, -2}, r)) << r;

  // A molecule: the atoms inside, in input order, positions unchanged.
  const double none[3][3] = {{kInf, 0, 0}, {0, kInf, 0}, {0, 0, kInf}};
  Crystal m, cluster;
  Fill(m.get(), none, {{0, 0, 2}, {5, 0, 0}, {0, 1, 0}, {0, 0, 0}}, 0, {"C", "Far", "H", "O"});
  double origin[3] = {0, 0, 0};
  ASSERT_EQ(FindAllAtomsInsideSphere(m.get(), origin, 2, cluster.get()), 0);
  ASSERT_EQ(cluster->NAtoms, 2);
  EXPECT_STREQ(cluster->Atom[0].Name, "H");
  EXPECT_STREQ(cluster->Atom[1].Name, "O");
}

TEST(AtomsInsideSphere, RelativePositionsManyAtomsAndNonFiniteInput) {
  const double cube[3][3] = {{2, 0, 0}, {0, 2, 0}, {0, 0, 2}};
  Crystal c, cluster;
  Fill(c.get(), cube, {{0.5, 0.5, 0.5}}, kUnitsRelativePositions);
  double centre[3] = {1, 1, 1};
  ASSERT_EQ(FindAllAtomsInsideSphere(c.get(), centre, 0.1, cluster.get()), 0);
  ASSERT_EQ(cluster->NAtoms, 1);
  EXPECT_EQ(Positions(*cluster)[0], (std::vector<double>{1, 1, 1}));
  EXPECT_EQ(cluster->Units, kUnitsRelativePositions);

  // 11^3 cells inside a radius of 5.5 of a unit lattice: the lattice points of the ball, far
  // beyond the first allocation of 64 atoms.
  const double sc[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  int inside = 0;
  for (int i = -6; i <= 6; ++i)
    for (int j = -6; j <= 6; ++j)
      for (int k = -6; k <= 6; ++k) inside += i * i + j * j + k * k < 5.5 * 5.5 ? 1 : 0;
  EXPECT_EQ(Count(sc, {{0, 0, 0}}, {0, 0, 0}, 5.5), inside);
  EXPECT_GT(inside, 128);

  Crystal bad;
  double nan[3] = {std::nan(""), 0, 0};
  const std::string printed =
      CapturedStdout([&] { EXPECT_EQ(FindAllAtomsInsideSphere(c.get(), nan, 1, bad.get()), 1); });
  EXPECT_NE(printed.find("finite"), std::string::npos);
  EXPECT_EQ(bad->NAtoms, 0);
}

// Cells holding NaN or spanning nothing, negative radii and searches beyond the cap are refused
// with the reason, the cluster owning nothing; no atoms give an empty cluster.
TEST(AtomsInsideSphere, RefusesCellsAndRadiiThatMakeNoSearch) {
  const double nan = std::nan("");
  const struct {
    double cell[3][3];
    double radius;
    const char* reason;
  } cases[] = {
      {{{1, 0, 0}, {0, nan, 0}, {0, 0, 1}}, 1, "NaN"},
      {{{1, 0, 0}, {2, 0, 0}, {0, 0, 1}}, 1, "span no volume"},
      {{{1, 0, 0}, {0, 0, 1}, {0, 0, kInf}}, 1, "span no area"},
      {{{kInf, 0, 0}, {0, 0, 0}, {0, 0, kInf}}, 1, "length zero"},
      {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, -0.5, "negative"},
      {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 1e300, "reaches beyond"},
      {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 500, "covers"},
      {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1e-300}}, 1, "reaches beyond"},
  };
  for (const auto& c : cases) {
    Crystal crystal, cluster;
    Fill(crystal.get(), c.cell, {{0, 0, 0}});
    double centre[3] = {0, 0, 0};
    const std::string printed = CapturedStdout(
        [&] { EXPECT_EQ(FindAllAtomsInsideSphere(crystal.get(), centre, c.radius, cluster.get()), 1); });
    EXPECT_NE(printed.find(std::string("Error in FindAllAtomsInsideSphere: ")), std::string::npos) << printed;
    EXPECT_NE(printed.find(c.reason), std::string::npos) << printed;
    EXPECT_EQ(cluster->NAtoms, 0);
    char why[160];
    EXPECT_EQ(AtomsInsideSphereCheck(crystal.get(), centre, c.radius, why, sizeof why), 1);
  }
  const double sc[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  EXPECT_EQ(Count(sc, {}, {0, 0, 0}, 3), 0);
  EXPECT_EQ(Count(sc, {{0, 0, 0}}, {0, 0, 0}, 0), 0);
}

// Atoms with no finite place would never lie inside; a sphere holding more than a million atoms
// is refused before anything is allocated, by its volume over the cell's times the atoms of a
// cell, also for layers and chains (area, length).
TEST(AtomsInsideSphere, RefusesAtomsWithoutAPlaceAndSpheresOfTooManyAtoms) {
  const double nan = std::nan("");
  const double sc[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const double layer[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, kInf}};
  const double chain[3][3] = {{1, 0, 0}, {0, kInf, 0}, {0, 0, kInf}};
  const struct {
    const double (*cell)[3];
    std::vector<std::vector<double>> atoms;
    int units;
    double radius;
    const char* reason;
  } cases[] = {
      {sc, {{0, 0, 0}, {nan, 0, 0}}, 0, 1, "atom 2 (X) has a position that is not finite"},
      {sc, {{0, 0, kInf}}, 0, 1, "atom 1 (X) has a position that is not finite"},
      // A fraction along a direction without periodicity puts the atom at infinity.
      {chain, {{0, 0.5, 0}}, kUnitsRelativePositions, 1, "atom 1 (X) has a position that is not finite"},
      {sc, {{0, 0, 0}}, 0, 200, "the sphere holds more than 1e+06 atoms, the most one search returns"},
      {sc, std::vector<std::vector<double>>(8, {0, 0, 0}), 0, 32,
       "the sphere holds more than 1e+06 atoms, the most one search returns"},
      {layer, {{0, 0, 0}}, 0, 600, "the sphere holds more than 1e+06 atoms, the most one search returns"},
  };
  for (const auto& c : cases) {
    Crystal crystal, cluster;
    Fill(crystal.get(), c.cell, c.atoms, c.units);
    double centre[3] = {0, 0, 0};
    char why[160];
    EXPECT_EQ(AtomsInsideSphereCheck(crystal.get(), centre, c.radius, why, sizeof why), 1);
    EXPECT_STREQ(why, c.reason);
    const std::string printed = CapturedStdout(
        [&] { EXPECT_EQ(FindAllAtomsInsideSphere(crystal.get(), centre, c.radius, cluster.get()), 1); });
    EXPECT_EQ(printed, std::string("Error in FindAllAtomsInsideSphere: ") + c.reason + "\n");
    EXPECT_EQ(cluster->NAtoms, 0);
  }
  EXPECT_EQ(Count(chain, {{0, 0, 0}}, {0, 0, 0}, 1000.5), 2001);
}

// A triclinic cell of two atoms against a brute-force search over a wide block of cells: the
// index ranges lose no image, for centres inside and far outside the cell.
TEST(AtomsInsideSphere, TriclinicRangesMissNothing) {
  const double cell[3][3] = {{2.0, 0.3, -0.1}, {0.9, 1.7, 0.2}, {-0.4, 0.6, 2.3}};
  const std::vector<std::vector<double>> atoms = {{0, 0, 0}, {0.7, 0.4, 1.1}};
  for (const std::vector<double>& centre : {std::vector<double>{0.1, 0.2, 0.3}, {-7.3, 4.1, 12.9}})
    for (double radius : {0.8, 2.2, 4.9}) {
      int brute = 0;
      for (int i = -30; i <= 30; ++i)
        for (int j = -30; j <= 30; ++j)
          for (int k = -30; k <= 30; ++k)
            for (const auto& r : atoms) {
              double d2 = 0;
              for (int x = 0; x < 3; ++x) {
                const double p = i * cell[0][x] + j * cell[1][x] + k * cell[2][x] + r[x] - centre[x];
                d2 += p * p;
              }
              brute += d2 < radius * radius ? 1 : 0;
            }
      EXPECT_EQ(Count(cell, atoms, centre, radius), brute) << radius;
    }
}

}  // namespace
