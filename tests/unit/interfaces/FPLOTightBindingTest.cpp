// Crystal and tight-binding model from FPLO Wannier-downfolding output, checked against Bloch
// matrices known in closed form.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

#include "FPLOTestSupport.h"
#include "TestSupport.h"
#include "interfaces/FPLOTightBinding.h"
#include "lattice/TightBindingHamiltonian.h"

namespace {

using fplo_test::Definitions;
using fplo_test::Hopping;
using fplo_test::Hoppings;
using fplo_test::Record;
using fplo_test::Structure;
using fplo_test::ThreeFunctions;

// Written out because M_PI is not part of standard C++.
constexpr double kPi = 3.14159265358979323846;

// Owns one TightBindingDef for the length of a test. The destructor frees it, so copying is
// deleted: two copies would free the same arrays. It also runs after a refused build, as in the
// last tests, so a failed builder has to leave the definition in a state that FreeTightBindingDef
// can take.
struct Model {
  TightBindingDef tb;
  Model() = default;
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;
  ~Model() { FreeTightBindingDef(&tb); }
};

// Builds the model of the text, which must read.
void Build(const std::string& text, Record& record, Model& model) {
  // A failed ASSERT returns from Build alone, not from the test that called it, so that test
  // carries on with whatever the model then holds.
  ASSERT_EQ(record.Read(text), 0);
  ASSERT_EQ(TightBindingDefFromDresdenFPLO(record.fplo, &model.tb), 0);
}

// Im is read only when IsComplex is set; a real matrix yields an imaginary part of 0. Comparing
// the result with a plain double therefore also checks that the imaginary part vanishes.
std::complex<double> Element(const MatrixType& m, int i, int j) {
  return {m.Re[i][j], m.IsComplex ? m.Im[i][j] : 0.0};
}

TEST(FPLOTightBinding, TwoAtomsWithShellsOrbitalsAndBlocks) {
  // One block per ordered pair of the three functions, at index 3 * i + j: block 1 is the pair (0,
  // 1) and block 5 the pair (1, 2). A block left empty stands for a pair without hoppings.
  std::vector<std::vector<Hopping>> blocks(9);
  blocks[0] = {{0, 0, 0, 1.0, 0}, {2.0, 0, 0, 0.11, 0}};  // 3d-2 to itself: translations 0 and 0.5
  // The lattice constant is 4, so 2.0016 / 4 = 0.5004 and 2.008 / 4 = 0.502. The first must join
  // the 0.5 of block 0 and the second must stay apart, which holds the matching tolerance between
  // 0.0004 and 0.002.
  blocks[1] = {{0, 0, 0, 0.7, 0}, {2.0016, 0, 0, 0.12, 0}, {2.008, 0, 0, 0.13, 0}};  // 0.5004 and 0.502
  blocks[5] = {{-2, 0, 0, 0.3, 0}};  // 3d-1 to the O 4s at the origin of the cell
  Record r;
  Model m;
  Build(ThreeFunctions(blocks), r, m);
  const CrystalStructureType& c = m.tb.Crystal;
  EXPECT_STREQ(m.tb.Name, "TestCompound");
  EXPECT_EQ(c.Units, 3);
  // The factor 2 pi belongs to the reciprocal cell: 2 pi / 4 for a cube of edge 4.
  EXPECT_NEAR(c.ReciprocalCell[0][0], 2 * kPi / 4, 1e-14);
  ASSERT_EQ(c.NAtoms, 2);
  EXPECT_STREQ(c.Atom[0].Name, "Cu");
  EXPECT_EQ(c.Atom[0].Z, 29);
  ASSERT_EQ(c.Atom[0].NShell, 1);
  EXPECT_STREQ(c.Atom[0].ShellName[0], "3d");
  ASSERT_EQ(c.Atom[0].shelldegeneracy[0], 2);
  EXPECT_STREQ(c.Atom[0].OrbitalName[0][0], "d_{xy}");
  EXPECT_STREQ(c.Atom[0].OrbitalName[0][1], "d_{yz}");
  EXPECT_STREQ(c.Atom[1].Name, "O");
  EXPECT_DOUBLE_EQ(c.Atom[1].Position[0], 2.0);
  ASSERT_EQ(c.Atom[1].NShell, 1);
  EXPECT_STREQ(c.Atom[1].ShellName[0], "4s");
  ASSERT_EQ(c.Atom[1].shelldegeneracy[0], 1);
  EXPECT_STREQ(c.Atom[1].OrbitalName[0][0], "s");
  // One fermion for each Wannier function: two on Cu and one on O.
  EXPECT_EQ(m.tb.NFermion, 3);

  // 3d-3d: translations 0, 0.5 (with 0.5004) and 0.502; then 3d-4s: -0.5.
  ASSERT_EQ(m.tb.NHopping, 4);
  const TightBindingDefHopping* h = m.tb.H;
  EXPECT_STREQ(h[0].H.Name, "  Cu   3d    0 /   Cu   3d    0");
  EXPECT_EQ(h[0].H.Ni, 2u);
  EXPECT_EQ(h[0].H.Nj, 2u);
  EXPECT_EQ(h[0].H.IsComplex, 0);
  EXPECT_EQ(Element(h[0].H, 0, 0), 1.0);
  EXPECT_EQ(Element(h[0].H, 0, 1), 0.7);  // function pair (0, 1) fills element (0, 1)
  // Block 3, function 1 to function 0, is empty. The builder leaves the element at zero and does
  // not fill in the conjugate of element (0, 1).
  EXPECT_EQ(Element(h[0].H, 1, 0), 0.0);
  EXPECT_EQ(Element(h[1].H, 0, 0), 0.11);
  EXPECT_EQ(Element(h[1].H, 0, 1), 0.12);
  EXPECT_EQ(h[1].Translation[0], 0);  // 0.5 truncated
  // Of the merged vectors 2.0 and 2.0016 the first one met is kept, unrounded, although the
  // integer translation has become 0.
  EXPECT_DOUBLE_EQ(h[1].Vec[0], 2.0);
  EXPECT_EQ(Element(h[2].H, 0, 1), 0.13);
  EXPECT_EQ(Element(h[2].H, 0, 0), 0.0);
  // The number that ends each half of the name is the zero-based atom, not the shell: O 4s shows 1
  // here while Shell2 is 0.
  EXPECT_STREQ(h[3].H.Name, "  Cu   3d    0 /    O   4s    1");
  EXPECT_EQ(h[3].Atom1, 0);
  EXPECT_EQ(h[3].Atom2, 1);
  EXPECT_EQ(h[3].Shell2, 0);
  // Rows run over the functions of the first shell and columns over those of the second, so 3d to
  // 4s is 2 x 1 and the 3d-1 function sits in row 1.
  EXPECT_EQ(h[3].H.Ni, 2u);
  EXPECT_EQ(h[3].H.Nj, 1u);
  EXPECT_EQ(Element(h[3].H, 1, 0), 0.3);
  // -0.5 - (0.5 - 0): the O site of the neighbouring cell below.
  EXPECT_EQ(h[3].Translation[0], -1);
  // Vec joins the two atoms and is not the cell translation: -1 * 4 + (2 - 0) = -2.
  EXPECT_DOUBLE_EQ(h[3].Vec[0], -2.0);
}

// Hoppings t to the six neighbours of a simple cubic lattice: H(k) = e0 + 2 t (cos kx a + cos ky a
// + cos kz a).
TEST(FPLOTightBinding, SimpleCubicModelGivesTheAnalyticBand) {
  const double a = 3.5, t = -0.4, e0 = 0.25;
  std::vector<Hopping> block = {{0, 0, 0, e0, 0}};
  for (int c = 0; c < 3; ++c)
    for (const double sign : {1.0, -1.0}) {
      // Each neighbour differs from the origin in one coordinate, which the next line picks by c
      // and sets to +a or -a.
      Hopping h{0, 0, 0, t, 0};
      (c == 0 ? h.x : c == 1 ? h.y : h.z) = sign * a;
      block.push_back(h);
    }
  Record r;
  Model m;
  Build(Structure({{"Ni", 0, 0, 0}}, a) + Definitions({{"Ni 3d", 1, "3d0"}}) + Hoppings({block}), r, m);
  // The on-site term and six neighbours have seven different translations, so none of them may be
  // merged.
  ASSERT_EQ(m.tb.NHopping, 7);
  // A fixed seed makes a failing k point come back on the next run.
  std::mt19937 random(7);
  // One period of the band in each direction, from -pi/a to pi/a.
  std::uniform_real_distribution<double> uniform(-kPi / a, kPi / a);
  for (int sample = 0; sample < 10; ++sample) {
    const double k[3] = {uniform(random), uniform(random), uniform(random)};
    MatrixType hk;
    CreateHamiltonianFromTightBindingDef(m.tb, k, &hk);
    ASSERT_EQ(hk.Ni, 1u);
    // The hoppings at +a and -a add up to t (exp(ika) + exp(-ika)) = 2 t cos(ka). At k = 0 the
    // band would be 0.25 - 0.8 * 3 = -2.15.
    const double expected = e0 + 2 * t * (std::cos(k[0] * a) + std::cos(k[1] * a) + std::cos(k[2] * a));
    EXPECT_NEAR(Element(hk, 0, 0).real(), expected, 1e-9);
    EXPECT_NEAR(Element(hk, 0, 0).imag(), 0.0, 1e-9);
    // The matrix is created anew for each k point and belongs to the caller, so it is released
    // inside the loop.
    FreeMatrix(&hk);
  }
}

// Two functions of one shell: H00 = e1 + 2 t1 cos kx a, H11 = e2 + 2 t2 cos ky a and the complex
// coupling H01 = c exp(i kz a), H10 its conjugate.
TEST(FPLOTightBinding, TwoFunctionModelGivesTheKnownBlochMatrix) {
  // The two hoppings and the coupling run along x, y and z in turn, so a swapped axis or a swapped
  // function changes the result.
  const double a = 4.0, e1 = 0.5, e2 = -0.3, t1 = 0.2, t2 = -0.15;
  const std::complex<double> coupling(0.3, 0.2);
  std::vector<std::vector<Hopping>> blocks(4);
  blocks[0] = {{0, 0, 0, e1, 0}, {a, 0, 0, t1, 0}, {-a, 0, 0, t1, 0}};
  // Block 2 * 0 + 1 is H01. A hopping at +a along z carries the phase exp(+i kz a), which fixes
  // the sign convention of the Bloch sum.
  blocks[1] = {{0, 0, a, coupling.real(), coupling.imag()}};
  // The way back has the opposite vector and the conjugate value. Without either of them H10 would
  // not be the conjugate of H01 and the matrix would not be Hermitian.
  blocks[2] = {{0, 0, -a, coupling.real(), -coupling.imag()}};
  blocks[3] = {{0, 0, 0, e2, 0}, {0, a, 0, t2, 0}, {0, -a, 0, t2, 0}};
  Record r;
  Model m;
  Build(Structure({{"Fe", 0, 0, 0}}, a) + Definitions({{"Fe a", 1, "3d-2"}, {"Fe b", 1, "3d-1"}}) +
            Hoppings(blocks),
        r, m);
  // The nonzero imaginary part of the coupling must have switched the record to complex hoppings,
  // or the comparison below would be made without it.
  ASSERT_EQ(r.fplo.ComplexHopping, 1);
  std::mt19937 random(11);
  std::uniform_real_distribution<double> uniform(-kPi / a, kPi / a);
  for (int sample = 0; sample < 10; ++sample) {
    const double k[3] = {uniform(random), uniform(random), uniform(random)};
    MatrixType hk;
    CreateHamiltonianFromTightBindingDef(m.tb, k, &hk);
    ASSERT_EQ(hk.Ni, 2u);
    const std::complex<double> phase = std::polar(1.0, k[2] * a);
    const std::complex<double> expected[2][2] = {
        {e1 + 2 * t1 * std::cos(k[0] * a), coupling * phase},
        {std::conj(coupling * phase), e2 + 2 * t2 * std::cos(k[1] * a)}};
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) EXPECT_LT(std::abs(Element(hk, i, j) - expected[i][j]), 1e-9) << i << j;
    FreeMatrix(&hk);
  }
}

TEST(FPLOTightBinding, RelativisticShellsKeepTheirLabels) {
  Record r;
  Model m;
  // Both labels begin with 5f7/2 on one site and so share a shell. The split falls at the sign
  // before the last fraction, and the orbital name drops the leading 5 but keeps f7/2.
  Build(Structure({{"U", 0, 0, 0}}) + Definitions({{"U a", 1, "5f7/2-5/2"}, {"U b", 1, "5f7/2+1/2"}}) +
            Hoppings({{{0, 0, 0, 1, 0}}, {}, {}, {{0, 0, 0, 2, 0}}}),
        r, m);
  const AtomType& atom = m.tb.Crystal.Atom[0];
  ASSERT_EQ(atom.NShell, 1);
  EXPECT_STREQ(atom.ShellName[0], "5f7/2");
  EXPECT_STREQ(atom.OrbitalName[0][0], "f7/2-5/2");
  EXPECT_STREQ(atom.OrbitalName[0][1], "f7/2+1/2");
  ASSERT_EQ(m.tb.NHopping, 1);
  // The label 5f7/2 is longer than the four columns that 3d is padded to; it widens the name
  // instead of being cut.
  EXPECT_STREQ(m.tb.H[0].H.Name, "   U 5f7/2    0 /    U 5f7/2    0");
  EXPECT_EQ(Element(m.tb.H[0].H, 1, 1), 2.0);
}

TEST(FPLOTightBinding, MoleculeHasZeroTranslationsAndPrintedVectors) {
  Record r;
  Model m;
  // Each atom has one function, so blocks 1 and 2 are the two directions of the bond and the empty
  // blocks 0 and 3 give no hopping.
  Build(Structure({{"C", 0, 0, 0}, {"O", 0, 0, 2.1}}, 4.0, true) +
            Definitions({{"C 2s", 1, "2s0"}, {"O 2s", 2, "2s0", {0, 0, 2.1}}}) +
            Hoppings({{}, {{0, 0, 2.1, -0.8, 0}}, {{0, 0, -2.1, -0.8, 0}}, {}}),
        r, m);
  const CrystalStructureType& c = m.tb.Crystal;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(c.ReciprocalCell[i][j], 0.0);
  ASSERT_EQ(m.tb.NHopping, 2);
  for (int n = 0; n < 2; ++n) {
    const TightBindingDefHopping& h = m.tb.H[n];
    for (int k = 0; k < 3; ++k) EXPECT_EQ(h.Translation[k], 0);
    EXPECT_EQ(h.Vec[0], 0.0);
    // Hoppings follow the order of the blocks: C to O upwards first, then O to C downwards.
    EXPECT_DOUBLE_EQ(h.Vec[2], n == 0 ? 2.1 : -2.1);
    EXPECT_EQ(Element(h.H, 0, 0), -0.8);
  }
}

TEST(FPLOTightBinding, EveryDistinctTranslationOfAShellPairIsKept) {
  std::vector<Hopping> many;
  // Hopping h lies h lattice constants of 4 away and so has translation h. The entry h = 0 has
  // amplitude zero and still counts among the 2100.
  for (int h = 0; h < 2100; ++h) many.push_back({4.0 * h, 0, 0, 0.001 * h, 0});
  Record r;
  Model m;
  Build(Structure({{"Fe", 0, 0, 0}}) + Definitions({{"a", 1, "4s0"}}) + Hoppings({many}), r, m);
  ASSERT_EQ(m.tb.NHopping, 2100);
  EXPECT_EQ(m.tb.H[2099].Translation[0], 2099);
  EXPECT_EQ(Element(m.tb.H[2099].H, 0, 0), 0.001 * 2099);
}

// A record that lacks what the model is built from (as a refused read leaves it) is refused
// rather than read through null pointers.
TEST(FPLOTightBinding, RecordWithoutItsSiteTableIsRefused) {
  Record r;
  ASSERT_EQ(r.Read(ThreeFunctions(std::vector<std::vector<Hopping>>(9))), 0);
  // Kept so that the table can be put back for the second case, which must get past the site table
  // check to reach the one on site numbers.
  char** names = r.fplo.SiteElement;
  r.fplo.SiteElement = nullptr;
  Model m;
  const std::string printed =
      CapturedStdout([&] { EXPECT_EQ(TightBindingDefFromDresdenFPLO(r.fplo, &m.tb), 1); });
  EXPECT_EQ(
      printed,
      "Error in CrystalStructureFromDresdenFPLO: the record declares 2 sites but holds no site table\n");
  EXPECT_EQ(m.tb.Crystal.NAtoms, 0);
  r.fplo.SiteElement = names;
  // Sites count from 1, so 3 is the first number beyond the two sites. The entry at index 2 is the
  // third function, as the message prints it.
  r.fplo.WannierSite[2] = 3;
  Model beyond;
  const std::string site =
      CapturedStdout([&] { EXPECT_EQ(TightBindingDefFromDresdenFPLO(r.fplo, &beyond.tb), 1); });
  EXPECT_EQ(site,
            "Error in CrystalStructureFromDresdenFPLO: Wannier function 3 is on site 3, but the record has 2 "
            "sites\n");
}

// A record changed after its read (the reader refuses such files) is refused by the builder: a
// cell of no volume would give a NaN reciprocal cell, a translation beyond the int range an
// undefined cast.
TEST(FPLOTightBinding, RecordWithoutALatticeOrWithAHugeTranslationIsRefused) {
  Record r;
  ASSERT_EQ(r.Read(ThreeFunctions(std::vector<std::vector<Hopping>>(9, {{0, 0, 0, 1, 0}}))), 0);
  // The third vector becomes (0, 4, 0), parallel to the second, and the volume vanishes. The cube
  // is restored below so that the next cases fail on the translation alone.
  r.fplo.LatticeVectors[2][1] = 4;
  r.fplo.LatticeVectors[2][2] = 0;
  Model flat;
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(TightBindingDefFromDresdenFPLO(r.fplo, &flat.tb), 1); }),
            "Error in CrystalStructureFromDresdenFPLO: the lattice vectors of the record hold NaN or span no "
            "volume\n");
  r.fplo.LatticeVectors[2][1] = 0;
  r.fplo.LatticeVectors[2][2] = 4;
  // 1e12 / 4 is far above the int maximum of about 2.1e9. NaN is a case of its own because it
  // compares false with both limits.
  for (double far : {1e12, std::nan("")}) {
    // With one hopping per block, entry 4 is the pair (1, 1): both functions lie on the first
    // atom, hence atom 1 to atom 1 in the message.
    r.fplo.HoppingVector[4][0] = far;
    Model m;
    const std::string printed =
        CapturedStdout([&] { EXPECT_EQ(TightBindingDefFromDresdenFPLO(r.fplo, &m.tb), 1); });
    EXPECT_NE(printed.find("Error in TightBindingDefFromDresdenFPLO: a hopping of atom 1 to atom 1 has the "
                           "translation"),
              std::string::npos)
        << printed;
    // Neither half of the model survives the refusal, whichever was built first.
    EXPECT_EQ(m.tb.NHopping, 0);
    EXPECT_EQ(m.tb.Crystal.NAtoms, 0);
  }
}

// The structure lists a Cu site, yet without Wannier functions the model has no atoms. This counts
// as success: Build requires the return value 0.
TEST(FPLOTightBinding, RecordWithoutFunctionsGivesAnEmptyModel) {
  Record r;
  Model m;
  Build(Structure({{"Cu", 0, 0, 0}}), r, m);
  EXPECT_EQ(m.tb.Crystal.NAtoms, 0);
  EXPECT_EQ(m.tb.NHopping, 0);
  EXPECT_EQ(m.tb.NFermion, 0);
}

}  // namespace
