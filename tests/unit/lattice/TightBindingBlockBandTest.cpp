// Block band reduction of a finite cluster from a list of its atoms: the new model's Hamiltonian
// is conj(T) H T^T with orthonormal T starting on the listed orbitals, the ligand atoms are
// named by the kept block sizes, and unmatched orbitals are reported by their number.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClusterTestSupport.h"
#include "TestSupport.h"
#include "lattice/TightBindingBlockBand.h"

namespace {

using namespace cluster_test;

// Destroying a vector of AtomType does not by itself call FreeAtomType, so this guard frees each
// atom it holds, also when a failed ASSERT leaves the test early.
struct AtomsGuard {
  std::vector<AtomType> atoms;
  ~AtomsGuard() {
    for (AtomType& a : atoms) FreeAtomType(&a);
  }
};

// The reduction with the default options, its chatter swallowed.
int Reduce(const TightBindingDef& model, const std::vector<AtomType>& listed, TightBindingDef* result,
           CompactMatrixType* T) {
  // The number of an unmatched orbital is dropped here, so callers see only the status. The test
  // that needs the number calls TightBindingStartBlock directly.
  int missing = -1;
  return Quietly([&] {
    return BlockBandDiagonalizeTightBinding(model, listed, 1e-6, 200, 4294967295u, true, result, T, &missing);
  });
}

// Each case runs with a real and a complex Hamiltonian. The block sizes of each case add up to the
// full orbital count, so T is square and the reduction is a pure change of basis that loses
// nothing.
TEST(TightBindingBlockBand, ChainModelIsTheTransformedHamiltonianWithNamedLigands) {
  struct Case {
    std::vector<double> ligands;  // one single-orbital site each, after a site of two orbitals
    std::vector<int> listed;      // the listed sites
    std::vector<std::string> names;
    std::vector<int> sizes;
  };
  // Site 0 is M, so the list {1, 2} means L0 and L1. Two listed orbitals give blocks of two: four
  // ligands make 6 orbitals and the blocks 2, 2, 2, while three make 5 and leave a last block of
  // 1. A lone ligand block gets no number, and two listed atoms turn each further block into two
  // atoms that carry their names.
  const std::vector<Case> cases = {
      {{-1, -2, 1, 2}, {0}, {"M", "Ligand_1", "Ligand_2"}, {2, 2, 2}},
      {{-1, 1}, {0}, {"M", "Ligand"}, {2, 2}},
      {{-1, 0.5, 1}, {0}, {"M", "Ligand_1", "Ligand_2"}, {2, 2, 1}},
      {{-1, -2, 1, 2},
       {1, 2},
       {"L0", "L1", "Ligand_1_L0", "Ligand_1_L1", "Ligand_2_L0", "Ligand_2_L1"},
       {1, 1, 1, 1, 1, 1}},
  };
  for (bool complex : {false, true})
    for (const Case& tc : cases) {
      Dense H = ShellAndLigands(2, tc.ligands, complex, 7);
      // Couple the ligands among each other too, so that lists of ligands see a chain.
      for (size_t l = 2; l + 1 < H.size(); ++l) H[l][l + 1] = H[l + 1][l] = 0.3 + 0.1 * l;
      // The sites must follow the order of the rows of H: the two orbitals of M first, then one
      // for each ligand. This is also why the coupling loop above starts at 2, with H[2][3] = 0.5
      // and H[3][4] = 0.6.
      std::vector<std::pair<std::string, int>> sites = {{"M", 2}};
      for (size_t l = 0; l < tc.ligands.size(); ++l) sites.push_back({"L" + std::to_string(l), 1});
      Model model(Cluster(sites, H, complex));
      AtomsGuard listed;
      for (int s : tc.listed) listed.atoms.push_back(SiteAtom(*model, s));
      Model result;
      Compact T;
      ASSERT_EQ(Reduce(*model, listed.atoms, result.get(), T.get()), 0);
      // The loop below indexes the atoms by the expected names, so a wrong count has to end the
      // test first.
      ASSERT_EQ(result->Crystal.NAtoms, static_cast<int>(tc.names.size()));
      for (size_t a = 0; a < tc.names.size(); ++a) {
        EXPECT_STREQ(result->Crystal.Atom[a].Name, tc.names[a].c_str());
        EXPECT_EQ(result->Crystal.Atom[a].shelldegeneracy[0], tc.sizes[a]);
      }
      ASSERT_EQ(T->Ni, static_cast<uint32_t>(result->NFermion));
      const Dense t = FromCompact(*T);
      for (size_t i = 0; i < t.size(); ++i)
        for (size_t j = 0; j < t.size(); ++j) {
          // Row i of T holds new orbital i in the old basis, so orthonormality is tested between
          // rows, with the sum running over the old orbitals.
          cplx s = 0;
          for (size_t k = 0; k < H.size(); ++k) s += std::conj(t[i][k]) * t[j][k];
          EXPECT_NEAR(std::abs(s - cplx(i == j ? 1.0 : 0.0)), 0.0, 1e-12);
        }
      EXPECT_LT(MaxDiff(HamiltonianOf(*result), Transform(t, H)), 1e-12);
    }
}

TEST(TightBindingBlockBand, PartialBlockBecomesOneLigandAtomOfXOrbitals) {
  AtomsGuard g;
  g.atoms.push_back(MakeAtom("Ni", 0, 0, 0, {{"3d", {"a", "b", "c"}}}));
  // Three sizes give three atoms, of which entries 1 and 2 are ligands. The block of 3 is as large
  // as the listed shell and keeps its name 3d; the block of 2 cannot fill that shell and becomes
  // the generic shell X2 with nuclear charge 0.
  std::vector<AtomType> atoms = BlockBandLigandAtoms(g.atoms, {3, 3, 2});
  AtomsGuard made{atoms};
  ASSERT_EQ(atoms.size(), 3u);
  EXPECT_STREQ(atoms[1].Name, "Ligand_1");
  EXPECT_STREQ(atoms[1].ShellName[0], "3d");
  EXPECT_STREQ(atoms[2].Name, "Ligand_2");
  EXPECT_EQ(atoms[2].Z, 0);
  EXPECT_STREQ(atoms[2].ShellName[0], "X2");
  ASSERT_EQ(atoms[2].shelldegeneracy[0], 2);
  EXPECT_STREQ(atoms[2].OrbitalName[0][0], "X0");
  EXPECT_STREQ(atoms[2].OrbitalName[0][1], "X1");
}

TEST(TightBindingBlockBand, IsolatedAtomKeepsOnlyItself) {
  // A diagonal H couples A to nothing, so no second block can grow from it. The result has one
  // orbital although the cluster has three.
  Dense H = Zeros(3, 3);
  H[0][0] = 1;
  H[1][1] = -1;
  H[2][2] = 2;
  Model model(Cluster({{"A", 1}, {"B", 2}}, H, false));
  AtomsGuard listed;
  listed.atoms.push_back(SiteAtom(*model, 0));
  Model result;
  Compact T;
  ASSERT_EQ(Reduce(*model, listed.atoms, result.get(), T.get()), 0);
  ASSERT_EQ(result->Crystal.NAtoms, 1);
  EXPECT_STREQ(result->Crystal.Atom[0].Name, "A");
  EXPECT_EQ(T->Ni, 1u);
}

TEST(TightBindingBlockBand, ListedOrbitalsMatchWithinAThousandth) {
  const Dense H = ShellAndLigands(2, {-1.0}, false, 3);
  Model model(Cluster({{"A", 2}, {"B", 1}}, H, false));
  // B sits at (1, 0.5, 0).
  for (double shift : {0.0005, 0.002}) {
    AtomsGuard listed;
    // Only the second orbital of A is listed, which shows that a start block can hold part of a
    // shell.
    listed.atoms.push_back(MakeAtom("A", 0, 0, 0, {{"x", {"o1"}}}));
    listed.atoms.push_back(MakeAtom("B", 1 + shift, 0.5, 0, {{"x", {"o0"}}}));
    Compact V;
    int missing = -1;
    const int status = TightBindingStartBlock(*model, listed.atoms, V.get(), &missing);
    if (shift < 0.001) {
      ASSERT_EQ(status, 0);
      const Dense v = FromCompact(*V);
      // Rows count the listed orbitals and columns those of the model: o1 of A is column 1, and B
      // follows the two orbitals of A in column 2.
      EXPECT_EQ(v[0][1], cplx(1.0));
      EXPECT_EQ(v[1][2], cplx(1.0));
    } else {
      // The shift of 0.002 is beyond the tolerance. The orbital of B is the second one listed, so
      // it is reported as number 1, counted from zero.
      EXPECT_EQ(status, 2);
      EXPECT_EQ(missing, 1);
    }
  }
}

}  // namespace
