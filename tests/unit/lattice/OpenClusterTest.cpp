// Open clusters: a finite model's open cluster of all its atoms is the model itself (a hopping
// listed twice summed), and a model read from its text file gives the on-site and bond blocks
// whose connecting vectors match the cluster, bonds to other cells left out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ClusterTestSupport.h"
#include "TestSupport.h"
#include "core/Owned.h"
#include "lattice/ClusterHamiltonian.h"
#include "lattice/TightBindingDef.h"
#include "lattice/TightBindingHamiltonian.h"

namespace {

using namespace cluster_test;

// cluster := the atoms of copies of the given atoms, numbered, its blocks from model.
int OpenCluster(const TightBindingDef& model, const std::vector<AtomType>& atoms, TightBindingDef* cluster,
                std::string* error) {
  std::vector<AtomType> copies(atoms.size());
  for (size_t a = 0; a < atoms.size(); ++a) CopyAtomType(&atoms[a], &copies[a]);
  TightBindingReadyForRotate(model, *cluster, copies);
  return AddOpenClusterBlocks(model, cluster, error);
}

TEST(OpenCluster, FiniteModelIsItsOwnOpenClusterWithADuplicatedHoppingSummed) {
  for (bool complex : {false, true}) {
    const Dense H = ShellAndLigands(2, {-1.0, -0.5, 0.3}, complex, 17);
    Model model(Cluster({{"A", 2}, {"B", 1}, {"C", 1}, {"D", 1}}, H, complex));
    // List the bond from A to B a second time.
    int bond = -1;
    for (int h = 0; h < model->NHopping && bond < 0; ++h)
      if (model->H[h].Atom1 == 0 && model->H[h].Atom2 == 1) bond = h;
    ASSERT_GE(bond, 0);
    auto* grown = static_cast<TightBindingDefHopping*>(
        std::realloc(model->H, sizeof(TightBindingDefHopping) * (model->NHopping + 1)));
    ASSERT_NE(grown, nullptr);
    model->H = grown;
    model->H[model->NHopping] = TightBindingDefHopping{};
    TightBindingDefHoppingCopy(model->H[bond], model->H[model->NHopping]);
    model->NHopping++;
    Dense expected = H;
    for (size_t i = 0; i < 2; ++i) expected[i][2] += H[i][2];
    ASSERT_LT(MaxDiff(HamiltonianOf(*model), expected), 1e-13);

    std::vector<AtomType> atoms(model->Crystal.Atom, model->Crystal.Atom + model->Crystal.NAtoms);
    Model cluster;
    std::string error;
    ASSERT_EQ(OpenCluster(*model, atoms, cluster.get(), &error), 0) << error;
    EXPECT_EQ(cluster->NHopping, model->NHopping);
    EXPECT_LT(MaxDiff(HamiltonianOf(*cluster), expected), 1e-13);
  }
}

// A Cu-O chain along a (edge 3.8): Cu at 0, O at 1.9; Cu has two orbitals, O one. The bond
// within the cell and the bond to the next cell carry different values.
const char kCuOChain[] =
    "CuO   name\n"
    "3.8 0 0   a\n0 10 0   b\n0 0 10   c\n2   atoms\n"
    "Cu 29 0 0 0\n1\n2\n"
    "O 8 1.9 0 0\n1\n1\n"
    "6   blocks\n"
    "0 0 0 0   Cu on site\n0 0 0\n2 2 0\n-3 0.2\n0.2 -2.5\n"
    "1 0 1 0   O on site\n0 0 0\n1 1 0\n-1\n"
    "0 0 1 0   Cu to the O of its cell\n0 0 0\n2 1 0\n0.7\n-0.3\n"
    "1 0 0 0   and back\n0 0 0\n1 2 0\n0.7 -0.3\n"
    "0 0 1 0   Cu to the O of the cell to the left\n-1 0 0\n2 1 0\n0.4\n0.1\n"
    "1 0 0 0   and back\n1 0 0\n1 2 0\n0.4 0.1\n";

TEST(OpenCluster, ModelReadFromItsFileGivesTheMatchingBlocks) {
  TempFile file("cuo_chain.tb");
  ASSERT_TRUE(WriteText(file.Path(), kCuOChain));
  Model model;
  ASSERT_EQ(FileReadTightBindingDef(model.get(), file.CPath()), 0);
  struct Case {
    std::vector<std::pair<const char*, double>> atoms;  // name and x
    Dense H;
  };
  const std::vector<Case> cases = {
      {{{"Cu", 0.0}, {"O", 1.9}}, {{-3, 0.2, 0.7}, {0.2, -2.5, -0.3}, {0.7, -0.3, -1}}},
      // The O of the cell to the left, found modulo the cell: the other bond.
      {{{"O", -1.9}, {"Cu", 0.0}}, {{-1, 0.4, 0.1}, {0.4, -3, 0.2}, {0.1, 0.2, -2.5}}},
      // Two O atoms around Cu: both bonds, no O-O block.
      {{{"O", -1.9}, {"Cu", 0.0}, {"O", 1.9}},
       {{-1, 0.4, 0.1, 0}, {0.4, -3, 0.2, 0.7}, {0.1, 0.2, -2.5, -0.3}, {0, 0.7, -0.3, -1}}},
      // Two Cu atoms a cell apart: on-site blocks only.
      {{{"Cu", 0.0}, {"Cu", 3.8}}, {{-3, 0.2, 0, 0}, {0.2, -2.5, 0, 0}, {0, 0, -3, 0.2}, {0, 0, 0.2, -2.5}}},
  };
  for (const Case& c : cases) {
    std::vector<AtomType> atoms;
    for (const auto& site : c.atoms) {
      const AtomType& unit = model->Crystal.Atom[std::string(site.first) == "Cu" ? 0 : 1];
      atoms.push_back(MakeAtom(site.first, site.second, 0, 0, ShellsOf(unit)));
    }
    Model cluster;
    std::string error;
    ASSERT_EQ(OpenCluster(*model, atoms, cluster.get(), &error), 0) << error;
    for (AtomType& a : atoms) FreeAtomType(&a);
    EXPECT_LT(MaxDiff(HamiltonianOf(*cluster), c.H), 1e-14) << c.atoms.size() << " atoms";
    for (int h = 0; h < cluster->NHopping; ++h)
      for (int d = 0; d < 3; ++d)
        EXPECT_NEAR(cluster->H[h].Vec[d],
                    cluster->Crystal.Atom[cluster->H[h].Atom2].Position[d] -
                        cluster->Crystal.Atom[cluster->H[h].Atom1].Position[d],
                    1e-12);
  }
  // An atom where the model has none.
  std::vector<AtomType> stray = {MakeAtom("Cu", 1.0, 0, 0, ShellsOf(model->Crystal.Atom[0]))};
  Model cluster;
  std::string error;
  EXPECT_EQ(OpenCluster(*model, stray, cluster.get(), &error), 1);
  EXPECT_EQ(error,
            "Atom Cu at position (1.000000,0.000000,0.000000) not found in tight binding definition!\n");
  FreeAtomType(&stray[0]);
}

}  // namespace
