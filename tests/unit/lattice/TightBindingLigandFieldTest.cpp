// The extended ligand field of a finite cluster: the chosen atom moved to the front, the reduced
// model's Hamiltonian equal to conj(T) H T^T with T orthonormal and starting on the atom's own
// orbitals, the shell names expanded into orbital names (a partial shell of an even number of
// states keeping all its states) and the refusals.
#include <gtest/gtest.h>

#include <complex>
#include <random>
#include <string>
#include <vector>

#include "ClusterTestSupport.h"
#include "TestSupport.h"
#include "angular/ExtendedLigandField.h"
#include "core/CompactMatrix.h"
#include "core/Owned.h"
#include "lattice/TightBindingHamiltonian.h"
#include "lattice/TightBindingLigandField.h"

namespace {

using namespace cluster_test;

TEST(TightBindingLigandField, ClusterRotationReproducesTheTransformedHamiltonian) {
  for (bool complex : {false, true}) {
    const Dense H = ShellAndLigands(3, {-1.0, -2.0, 0.5}, complex, 3);
    Model model(Cluster({{"A", 3}, {"B", 2}, {"C", 1}}, H, complex));
    EXPECT_LT(MaxDiff(HamiltonianOf(*model), H), 1e-13);
    // A rotation onto two atoms of three orbitals each, mixing the second and third site.
    Dense R = Zeros(6, 6);
    for (int i = 0; i < 3; ++i) R[i][i] = 1;
    const double s = std::sqrt(0.5);
    R[3][3] = s;
    R[3][4] = cplx(0, s);
    R[4][3] = s;
    R[4][4] = cplx(0, -s);
    R[5][5] = 1;
    Compact Rc;
    Rc->Ni = Rc->Nj = 6;
    Rc->IsComplex = 1;
    InitCompactMatrix(Rc.get());
    auto* d = static_cast<double*>(Rc->Data);
    for (size_t i = 0; i < 6; ++i)
      for (size_t j = 0; j < 6; ++j) {
        d[2 * (i * 6 + j)] = R[i][j].real();
        d[2 * (i * 6 + j) + 1] = R[i][j].imag();
      }
    Model rotated;
    TightBindingReadyForRotate(
        *model, *rotated,
        {MakeAtom("P", 0, 0, 0, {{"x", {"a", "b", "c"}}}), MakeAtom("Q", 0, 0, 0, {{"x", {"a", "b", "c"}}})});
    ASSERT_EQ(RotateTightBinding(model.get(), Rc.get(), rotated.get()), 0);
    EXPECT_LT(MaxDiff(HamiltonianOf(*rotated), Transform(R, H)), 1e-13);
  }
}

TEST(TightBindingLigandField, ClusterRotationRefusesMismatchedShapes) {
  const Dense H = ShellAndLigands(2, {-1.0}, false, 1);
  Model model(Cluster({{"A", 2}, {"B", 1}}, H, false));
  Compact R;
  R->Ni = 2;
  R->Nj = 3;
  InitCompactMatrix(R.get());
  Model target;
  TightBindingReadyForRotate(*model, *target, {MakeAtom("P", 0, 0, 0, {{"x", {"a", "b", "c"}}})});
  std::string out =
      CapturedStdout([&] { EXPECT_EQ(RotateTightBinding(model.get(), R.get(), target.get()), 1); });
  EXPECT_NE(out.find("rows"), std::string::npos);
  EXPECT_EQ(target->NHopping, 0);
}

TEST(TightBindingLigandField, SortingMovesTheAtomFirstAndPermutesTheHamiltonian) {
  const Dense H = ShellAndLigands(2, {-1.0, -0.5, 0.3}, true, 5);
  Model model(Cluster({{"O", 2}, {"Fe", 2}, {"N", 1}}, H, true));
  Owned<AtomType, FreeAtomType> fe(SiteAtom(*model, 1));
  Model sorted;
  Compact P;
  ASSERT_EQ(sortTbAtomToFirstPosition(*model, *fe, sorted.get(), P.get()), 0);
  ASSERT_EQ(sorted->Crystal.NAtoms, 3);
  EXPECT_STREQ(sorted->Crystal.Atom[0].Name, "Fe");
  EXPECT_STREQ(sorted->Crystal.Atom[1].Name, "O");
  EXPECT_STREQ(sorted->Crystal.Atom[2].Name, "N");
  // Fe's orbitals are 2 and 3 of the model.
  const Dense p = FromCompact(*P);
  const std::vector<size_t> from = {2, 3, 0, 1, 4};
  for (size_t r = 0; r < 5; ++r)
    for (size_t c = 0; c < 5; ++c) EXPECT_EQ(p[r][c], cplx(c == from[r] ? 1.0 : 0.0)) << r << " " << c;
  EXPECT_LT(MaxDiff(HamiltonianOf(*sorted), Transform(p, HamiltonianOf(*model))), 1e-13);

  Owned<AtomType, FreeAtomType> stranger(MakeAtom("Fe", 9, 9, 9, {{"x", {"a"}}}));
  Model none;
  Compact Q;
  const std::string out = CapturedStdout(
      [&] { EXPECT_EQ(sortTbAtomToFirstPosition(*model, *stranger, none.get(), Q.get()), 1); });
  EXPECT_NE(out.find("not part of the model"), std::string::npos);
}

TEST(TightBindingLigandField, OrbitalNamesKeepEveryStateOfAnEvenPartialShell) {
  const std::vector<std::string> names =
      extendedLigandFieldOrbitalNames({"unchanged_d", "Lval1_d", "Lval2_4a", "Lcon1_p"});
  ASSERT_EQ(names.size(), 5u + 5u + 4u + 3u);
  EXPECT_EQ(names[0], "unchanged_d-2");
  EXPECT_EQ(names[4], "unchanged_d2");
  EXPECT_EQ(names[10], "Lval2_4a0");
  EXPECT_EQ(names[13], "Lval2_4a3");
  EXPECT_EQ(names[14], "Lcon1_p-1");
  EXPECT_EQ(names[16], "Lcon1_p1");
}

// The reduced cluster agrees with the matrix reduction of the cluster's Hamiltonian with the
// atom's orbitals first, and T maps from the given model's orbital order.
TEST(TightBindingLigandField, ReducedClusterIsTheTransformedHamiltonian) {
  struct Case {
    std::vector<double> ligands;
    unsigned filled, empty;
    std::vector<std::string> atoms;
    std::vector<int> sizes;
  };
  const std::vector<Case> cases = {
      // Ten ligand orbitals, all filled: one full ligand shell.
      {{-1, -2, -3, -1.5, -2.5, -0.5, -4, -3.5, -1.2, -2.2}, 1, 0, {"unchanged", "Lval1"}, {5, 5}},
      // Four filled ligand orbitals only: the chain ends in a partial shell of 4 states.
      {{-1, -2, -3, -0.5}, 2, 0, {"unchanged", "Lval1"}, {5, 4}},
      // Filled and empty ligands, both parts requested.
      {{-1, -2, -3, -0.5, -1.7, 1, 2, 3, 0.5, 1.7}, 1, 1, {"unchanged", "Lval1", "Lcon1"}, {5, 5, 5}},
  };
  for (bool complex : {false, true})
    for (const Case& tc : cases) {
      const Dense H = ShellAndLigands(5, tc.ligands, complex, 11);
      // The shell's atom sits second: orbitals 0 .. 4 of H belong to it.
      std::vector<std::pair<std::string, int>> sites = {{"Fe", 5}};
      for (size_t l = 0; l < tc.ligands.size(); ++l) sites.push_back({"O" + std::to_string(l), 1});
      std::swap(sites[0], sites[1]);
      // Reorder H to the site order O0, Fe, O1, ...
      const size_t D = H.size();
      std::vector<size_t> old(D);
      old[0] = 5;
      for (size_t k = 0; k < 5; ++k) old[1 + k] = k;
      for (size_t k = 6; k < D; ++k) old[k] = k;
      Dense Hm = Zeros(D, D);
      for (size_t i = 0; i < D; ++i)
        for (size_t j = 0; j < D; ++j) Hm[i][j] = H[old[i]][old[j]];
      Model model(Cluster(sites, Hm, complex));
      Owned<AtomType, FreeAtomType> fe(SiteAtom(*model, 1));
      Model reduced;
      Compact T;
      ASSERT_EQ(Quietly([&] {
                  return extendedLigandFieldForTightBinding(*model, *fe, tc.filled, tc.empty, false,
                                                            reduced.get(), T.get());
                }),
                0);
      ASSERT_EQ(reduced->Crystal.NAtoms, static_cast<int>(tc.atoms.size()));
      int total = 0;
      for (size_t a = 0; a < tc.atoms.size(); ++a) {
        EXPECT_STREQ(reduced->Crystal.Atom[a].Name, tc.atoms[a].c_str());
        ASSERT_EQ(reduced->Crystal.Atom[a].NShell, 1);
        EXPECT_EQ(reduced->Crystal.Atom[a].shelldegeneracy[0], tc.sizes[a]);
        total += tc.sizes[a];
      }
      ASSERT_EQ(T->Ni, static_cast<uint32_t>(total));
      ASSERT_EQ(T->Nj, static_cast<uint32_t>(D));
      const Dense t = FromCompact(*T);
      // Orthonormal rows; the first five are Fe's own orbitals (model columns 1 .. 5).
      for (size_t i = 0; i < t.size(); ++i)
        for (size_t j = 0; j < t.size(); ++j) {
          cplx s = 0;
          for (size_t k = 0; k < D; ++k) s += std::conj(t[i][k]) * t[j][k];
          EXPECT_NEAR(std::abs(s - cplx(i == j ? 1.0 : 0.0)), 0.0, 1e-12);
        }
      for (size_t i = 0; i < 5; ++i) EXPECT_NEAR(std::abs(t[i][1 + i] - 1.0), 0.0, 1e-12);
      const Dense Hr = HamiltonianOf(*reduced);
      EXPECT_LT(MaxDiff(Hr, Transform(t, Hm)), 1e-12);
      // The shell block is the atom's own block of the model.
      for (size_t i = 0; i < 5; ++i)
        for (size_t j = 0; j < 5; ++j) EXPECT_NEAR(std::abs(Hr[i][j] - H[i][j]), 0.0, 1e-12);
    }
}

TEST(TightBindingLigandField, RefusesAtomsOutsideTheModelOrWithSeveralShells) {
  const Dense H = ShellAndLigands(2, {-1.0}, false, 2);
  Model model(Cluster({{"A", 2}, {"B", 1}}, H, false));
  Owned<AtomType, FreeAtomType> twoShells(MakeAtom("A", 0, 0, 0, {{"x", {"a"}}, {"y", {"b"}}}));
  Owned<AtomType, FreeAtomType> elsewhere(MakeAtom("A", 0.5, 0, 0, {{"x", {"a", "b"}}}));
  for (const AtomType* atom : {twoShells.get(), elsewhere.get()}) {
    Model reduced;
    Compact T;
    std::string out = CapturedStdout([&] {
      EXPECT_EQ(extendedLigandFieldForTightBinding(*model, *atom, 1, 0, false, reduced.get(), T.get()), 1);
    });
    EXPECT_FALSE(out.empty());
    EXPECT_EQ(reduced->NHopping, 0);
    EXPECT_EQ(T->Data, nullptr);
  }
}

}  // namespace
