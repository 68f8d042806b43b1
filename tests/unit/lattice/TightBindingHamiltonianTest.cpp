// Bloch matrices and Hamiltonian operators of tight-binding models, the one-band lattice
// models and the finite models of block chains and stars.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "greens/BlockAnderson.h"
#include "greens/BlockTriDiagonal.h"
#include "lattice/LatticeTestSupport.h"
#include "lattice/TightBindingDef.h"
#include "lattice/TightBindingHamiltonian.h"
#include "lattice/TightBindingModels.h"
#include "operator/Operator.h"

namespace {

using cplx = std::complex<double>;
const double kPi = 3.14159265358979323846;

// Im is read only when IsComplex is set, so real and complex matrices can be compared through the
// same complex value. The Bloch builders may return either kind, depending on k.
cplx At(const MatrixType& m, uint32_t i, uint32_t j) {
  return {m.Re[i][j], m.IsComplex ? m.Im[i][j] : 0.0};
}

// A model owning the given crystal, with blocks (atom1, shell1, atom2, shell2, T, matrix).
struct Block {
  // Atom and shell numbers count from 0. T is in units of the lattice vectors, and a block is
  // stored in one direction only, so a Hermitian model has to list the reverse block itself.
  int a1, s1, a2, s2;
  int T[3];
  // Rows belong to the orbitals of shell s1 and columns to those of s2. A hop from a one-orbital
  // shell to a two-orbital shell is therefore 1 x 2.
  std::vector<std::vector<cplx>> h;
};

// Builds the model by hand instead of through a lattice constructor, so that tests can choose
// arbitrary and even misfitting blocks. The caller owns the result and releases it with
// FreeTightBindingDef.
TightBindingDef MakeModel(const double cell[3][3], const std::vector<AtomType>& atoms,
                          const std::vector<Block>& blocks) {
  TightBindingDef tb;
  tb.Crystal = MakeCrystal(cell, kUnits2Pi, atoms);
  tb.NHopping = static_cast<int>(blocks.size());
  // The spare entry keeps the request above zero bytes when there are no blocks.
  tb.H =
      static_cast<TightBindingDefHopping*>(std::malloc(sizeof(TightBindingDefHopping) * (blocks.size() + 1)));
  for (size_t n = 0; n < blocks.size(); ++n) {
    // malloc returns raw memory, so each entry is constructed in place to give its members their
    // default values before the fields are set.
    TightBindingDefHopping* h = new (&tb.H[n]) TightBindingDefHopping();
    const Block& b = blocks[n];
    h->Atom1 = b.a1;
    h->Shell1 = b.s1;
    h->Atom2 = b.a2;
    h->Shell2 = b.s2;
    std::memcpy(h->Translation, b.T, sizeof b.T);
    h->H.Ni = static_cast<uint32_t>(b.h.size());
    // The width is taken from the first row, so a block needs at least one row, and every row must
    // be as long as the first.
    h->H.Nj = static_cast<uint32_t>(b.h[0].size());
    // Real blocks are stored as complex too, because the loop below writes Im unconditionally. The
    // sizes and this flag must be set before InitMatrix allocates.
    h->H.IsComplex = 1;
    InitMatrix(&h->H);
    for (uint32_t i = 0; i < h->H.Ni; ++i)
      for (uint32_t j = 0; j < h->H.Nj; ++j) {
        h->H.Re[i][j] = b.h[i][j].real();
        h->H.Im[i][j] = b.h[i][j].imag();
      }
  }
  // Runs last, once the atoms and their shells are in place, since the orbital numbering follows
  // from them. TwoAtomModel, with shells of 1 and 2 orbitals, gets NFermion = 3.
  SetNFermionIndexTightBindingDef(&tb);
  return tb;
}

// The one-particle matrix of a sum of c+_p c_q terms.
std::vector<std::vector<cplx>> OneParticle(const OperatorType& op) {
  // Starts from zeros, so an operator without two-operator terms yields a zero matrix. The length
  // check must come before l[2] is touched.
  std::vector<std::vector<cplx>> m(op.NFermion, std::vector<cplx>(op.NFermion));
  if (op.MaxLength < 2) return m;
  const OperatorFixedLengthType& t = op.l[2];
  for (uint32_t n = 0; n < t.N; ++n) {
    // Each term takes two consecutive entries with the annihilator first, so c+_p c_q is stored as
    // q, p. The two flag checks below would catch a reversed order.
    const uint16_t q = t.o[2 * n], p = t.o[2 * n + 1];
    EXPECT_TRUE(p & kLadderCreation);
    EXPECT_FALSE(q & kLadderCreation);
    // Complex coefficients are read from V as re/im pairs, real ones from VRe.
    const cplx v = t.QComplex ? cplx(t.V[n].re, t.V[n].im) : cplx(t.VRe[n], 0);
    // The mask strips the creation flag and leaves the mode number. Adding rather than assigning
    // sums repeated terms on the same pair of modes.
    m[p & kLadderModeMask][q & kLadderModeMask] += v;
  }
  return m;
}

// Energy of a one-orbital model at k. A hop and its reverse carry conjugate phases, t exp(-ik) + t
// exp(ik) = 2 t cos k, so the imaginary part must cancel to rounding. The model stays owned by the
// caller, which goes on using it.
double Band(TightBindingDef tb, double kx, double ky, double kz) {
  const double k[3] = {kx, ky, kz};
  MatrixType Hk;
  CreateHamiltonianFromTightBindingDef(tb, k, &Hk);
  EXPECT_EQ(Hk.Ni, 1u);
  const cplx v = At(Hk, 0, 0);
  EXPECT_NEAR(v.imag(), 0, 1e-15);
  FreeMatrix(&Hk);
  return v.real();
}

TEST(OneBandModels, DispersionsAreTwoTTimesTheCosinesAndSpanMinusHalfToHalf) {
  struct Case {
    int (*make)(TightBindingDef*);
    int dims;
    double t;
    int NHopping;
  };
  // The hopping is -1/(4 dims), which makes the band width 1 in every dimension: for the cube 3 *
  // 2 * (-1/12) = -0.5 at Gamma. The hopping count is one onsite block plus two directions per
  // axis: 3, 5 and 7.
  const Case cases[] = {{CreateOneBandChainLaticeTightBindingDef, 1, -0.25, 3},
                        {CreateOneBandSquareLaticeTightBindingDef, 2, -0.125, 5},
                        {CreateOneBandCubicLaticeTightBindingDef, 3, -1.0 / 12, 7}};
  // A fixed seed repeats the same k points on each run, so a failure can be reproduced.
  std::mt19937 random(5);
  std::uniform_real_distribution<double> angle(-kPi, kPi);
  for (const Case& c : cases) {
    TightBindingDef tb;
    ASSERT_EQ(c.make(&tb), 0);
    EXPECT_EQ(tb.NFermion, 1);
    EXPECT_EQ(tb.NHopping, c.NHopping);
    EXPECT_EQ(tb.Crystal.Units, kUnits2Pi);
    ASSERT_EQ(tb.Crystal.NAtoms, 1);
    EXPECT_STREQ(tb.Crystal.Atom[0].Name, "s");
    EXPECT_EQ(tb.Crystal.Atom[0].Z, 0);
    EXPECT_STREQ(tb.Crystal.Atom[0].ShellName[0], "s");
    EXPECT_STREQ(tb.Crystal.Atom[0].OrbitalName[0][0], "s");
    for (int trial = 0; trial < 20; ++trial) {
      const double k[3] = {angle(random), angle(random), angle(random)};
      double want = 0;
      // Only the first dims components enter, although k is random in all three. This also checks
      // that the chain does not disperse along y and z, nor the square lattice along z.
      for (int d = 0; d < c.dims; ++d) want += 2 * c.t * std::cos(k[d]);
      EXPECT_NEAR(Band(tb, k[0], k[1], k[2]), want, 1e-14);
    }
    // Band edges at Gamma and at the zone corner along the lattice's directions.
    const double corner[3] = {c.dims > 0 ? kPi : 0, c.dims > 1 ? kPi : 0, c.dims > 2 ? kPi : 0};
    EXPECT_NEAR(Band(tb, 0, 0, 0), -0.5, 1e-15);
    EXPECT_NEAR(Band(tb, corner[0], corner[1], corner[2]), 0.5, 1e-15);
    // Vec of a one-band block is its lattice vector.
    for (int n = 1; n < tb.NHopping; ++n)
      for (int x = 0; x < 3; ++x) {
        double R = 0;
        // Row m of Cell is lattice vector m, so R is the Cartesian translation. The loop starts at
        // 1 because entry 0 is the onsite block.
        for (int m = 0; m < 3; ++m) R += tb.H[n].Translation[m] * tb.Crystal.Cell[m][x];
        EXPECT_EQ(tb.H[n].Vec[x], R);
      }
    FreeTightBindingDef(&tb);
  }
}

// Two atoms, shells of 1 and 2 orbitals, in an oblique cell; every block listed with its
// conjugate transpose in the reverse direction, so that H(k) is Hermitian.
TightBindingDef TwoAtomModel() {
  // The skewed cell and the general atom positions make every component of k matter, so a mixed-up
  // index or a transposed cell would show in the phases.
  const double cell[3][3] = {{1.0, 0.1, 0}, {0.2, 1.3, 0}, {0, 0.3, 2.0}};
  std::vector<AtomType> atoms = {MakeAtom("A", 0.1, 0.2, 0.3, {{"s", {"s"}}}),
                                 MakeAtom("B", 0.6, 0.5, 1.1, {{"p", {"x", "y"}}})};
  const cplx a(0.3, 0.4), b(-0.7, 0.1), c(0.25, 0);
  // The pairs to keep in step are A to B in the cell, A to B at (1, 0, -1), and A to A along the
  // second vector. Changing one block without its partner breaks the Hermiticity that Eigenvalues3
  // relies on.
  return MakeModel(cell, atoms,
                   {{0, 0, 0, 0, {0, 0, 0}, {{-1.0}}},
                    {1, 0, 1, 0, {0, 0, 0}, {{0.5, c}, {std::conj(c), 0.7}}},
                    {0, 0, 1, 0, {0, 0, 0}, {{a, b}}},
                    {1, 0, 0, 0, {0, 0, 0}, {{std::conj(a)}, {std::conj(b)}}},
                    {0, 0, 1, 0, {1, 0, -1}, {{b, a}}},
                    {1, 0, 0, 0, {-1, 0, 1}, {{std::conj(b)}, {std::conj(a)}}},
                    {0, 0, 0, 0, {0, 1, 0}, {{0.2}}},
                    {0, 0, 0, 0, {0, -1, 0}, {{0.2}}}});
}

// Eigenvalues of a Hermitian 3 x 3 matrix through its characteristic polynomial (trigonometric
// form of the cubic's three real roots), ascending.
std::vector<double> Eigenvalues3(const MatrixType& H) {
  cplx m[3][3];
  for (uint32_t i = 0; i < 3; ++i)
    for (uint32_t j = 0; j < 3; ++j) m[i][j] = At(H, i, j);
  // Subtracting the mean eigenvalue q leaves the traceless matrix B, whose cubic has no quadratic
  // term. For diag(1, 2, 3), q = 2 and B = diag(-1, 0, 1).
  const double q = (m[0][0] + m[1][1] + m[2][2]).real() / 3;
  cplx B[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) B[i][j] = m[i][j] - (i == j ? q : 0.0);
  // For a Hermitian B the sum of |B_ij|^2 equals the trace of B^2. In the example it is 2, so p =
  // sqrt(1/3), about 0.577.
  double p2 = 0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) p2 += std::norm(B[i][j]);
  const double p = std::sqrt(p2 / 6);
  const cplx det = B[0][0] * (B[1][1] * B[2][2] - B[1][2] * B[2][1]) -
                   B[0][1] * (B[1][0] * B[2][2] - B[1][2] * B[2][0]) +
                   B[0][2] * (B[1][0] * B[2][1] - B[1][1] * B[2][0]);
  // p must not be 0, which would mean a multiple of the identity. TwoAtomModel cannot reach that,
  // because the coupling 0.25 between the two orbitals of B is present at every k.
  double r = det.real() / (2 * p * p * p);
  // When two eigenvalues nearly coincide, rounding can push r just past 1 in magnitude, and acos
  // would then return NaN.
  r = std::max(-1.0, std::min(1.0, r));
  const double phi = std::acos(r) / 3;
  // In the example det = 0, so r = 0 and phi = pi/6. With 2p = 1.155 the three entries are 2 - 1,
  // 2 + 0 and 2 + 1. As phi lies in [0, pi/3] they come out ascending, and the sort only settles
  // rounding between near-equal roots.
  std::vector<double> e = {q + 2 * p * std::cos(phi + 2 * kPi / 3), q + 2 * p * std::cos(phi + 4 * kPi / 3),
                           q + 2 * p * std::cos(phi)};
  std::sort(e.begin(), e.end());
  return e;
}

TEST(BlochHamiltonian, BothPhaseConventionsGiveTheSameSpectrum) {
  TightBindingDef tb = TwoAtomModel();
  ASSERT_EQ(tb.NFermion, 3);
  std::mt19937 random(11);
  std::uniform_real_distribution<double> angle(-4, 4);
  for (int trial = 0; trial < 10; ++trial) {
    const double k[3] = {angle(random), angle(random), angle(random)};
    MatrixType H1, H2;
    ASSERT_EQ(CreateHamiltonianFromTightBindingDef(tb, k, &H1), 0);
    ASSERT_EQ(CreateHamiltonianFromTightBindingDefConstantPhaseInUnitCell(tb, k, &H2), 0);
    // The two differ by the diagonal unitary exp(i k.r) of the atoms' positions.
    for (uint32_t i = 0; i < 3; ++i)
      for (uint32_t j = 0; j < 3; ++j) {
        EXPECT_NEAR(std::abs(At(H1, i, j) - std::conj(At(H1, j, i))), 0, 1e-14);
        // A diagonal unitary changes only the phases of the elements, so the moduli must agree one
        // by one, a sharper check than the spectrum alone.
        EXPECT_NEAR(std::abs(At(H1, i, j)), std::abs(At(H2, i, j)), 1e-14);
      }
    const std::vector<double> e1 = Eigenvalues3(H1), e2 = Eigenvalues3(H2);
    // The tolerance is wider than for the elements because acos magnifies rounding when r is close
    // to 1 or -1.
    for (int n = 0; n < 3; ++n) EXPECT_NEAR(e1[n], e2[n], 1e-12);
    FreeMatrix(&H1);
    FreeMatrix(&H2);
  }
  FreeTightBindingDef(&tb);
}

TEST(BlochHamiltonian, PositionsEnterOnlyThePositionIncludingPhase) {
  const double cell[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  // A single block from A to B without its reverse, so the lower triangle shows whether a builder
  // adds anything by itself.
  TightBindingDef tb =
      MakeModel(cell, {MakeAtom("A", 0, 0, 0, {{"s", {"s"}}}), MakeAtom("B", 0.5, 0, 0, {{"s", {"s"}}})},
                {{0, 0, 1, 0, {0, 0, 0}, {{1.0}}}});
  const double k[3] = {0.8, 0.3, -0.2};
  MatrixType H1, H2;
  CreateHamiltonianFromTightBindingDef(tb, k, &H1);
  CreateHamiltonianFromTightBindingDefConstantPhaseInUnitCell(tb, k, &H2);
  // B sits 0.5 along x from A, so the phase is exp(-i k.d) with k.d = 0.8 * 0.5 = 0.4. The y and z
  // components of k drop out.
  EXPECT_NEAR(std::abs(At(H1, 0, 1) - std::exp(cplx(0, -0.5 * 0.8))), 0, 1e-15);
  // The translation is zero, so without the positions the phase is exactly 1 and the comparison
  // can be exact.
  EXPECT_EQ(At(H2, 0, 1), cplx(1, 0));
  EXPECT_EQ(At(H1, 1, 0), cplx(0, 0));  // no conjugate is added
  FreeMatrix(&H1);
  FreeMatrix(&H2);
  FreeTightBindingDef(&tb);
}

TEST(BlochHamiltonian, PhasesOfPlusOrMinusOneStayReal) {
  TightBindingDef tb;
  CreateOneBandChainLaticeTightBindingDef(&tb);
  // In double precision sin(kPi) is about 1.2e-16 and not 0. The test demands a real matrix in
  // spite of that leftover, with energies -0.5, 0.5, 0.5 and -0.5.
  for (double kx : {0.0, kPi, -kPi, 2 * kPi}) {
    const double k[3] = {kx, 0.4, 0.9};
    MatrixType Hk;
    CreateHamiltonianFromTightBindingDef(tb, k, &Hk);
    EXPECT_EQ(Hk.IsComplex, 0) << kx;
    EXPECT_NEAR(Hk.Re[0][0], -0.5 * std::cos(kx), 1e-15);
    FreeMatrix(&Hk);
  }
  FreeTightBindingDef(&tb);
}

TEST(HamiltonianOperator, OneParticleMatrixEqualsTheBlochMatrixOncePerSpin) {
  TightBindingDef tb = TwoAtomModel();
  const double k[3] = {0.7, -1.3, 0.4};
  MatrixType Hk;
  CreateHamiltonianFromTightBindingDef(tb, k, &Hk);
  OperatorType op, spin;
  ASSERT_EQ(CreateHamiltonianOperatorFromTightBindingDef(tb, k, &op), 0);
  ASSERT_EQ(CreateHamiltonianOperatorFromTightBindingDefPlusSpin(tb, k, &spin), 0);
  EXPECT_EQ(op.NFermion, 3u);
  EXPECT_EQ(op.NWord, 1u);
  EXPECT_EQ(spin.NFermion, 6u);
  const auto m = OneParticle(op), s = OneParticle(spin);
  for (uint32_t i = 0; i < 3; ++i)
    for (uint32_t j = 0; j < 3; ++j) {
      EXPECT_NEAR(std::abs(m[i][j] - At(Hk, i, j)), 0, 1e-14);
      // Spin is the fast index: orbital i with spin a is mode 2 i + a, so orbital 1 with spin 1 is
      // mode 3. Elements between different spins must vanish.
      for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b)
          EXPECT_NEAR(std::abs(s[2 * i + a][2 * j + b] - (a == b ? At(Hk, i, j) : 0.0)), 0, 1e-14);
    }
  FreeOperator(&op);
  FreeOperator(&spin);
  FreeMatrix(&Hk);
  FreeTightBindingDef(&tb);
}

TEST(HamiltonianOperator, ZeroBlocksAndEmptyModelsGiveNoTerms) {
  const double cell[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  TightBindingDef tb = MakeModel(cell, {MakeAtom("A", 0, 0, 0, {{"p", {"x", "y"}}})},
                                 {{0, 0, 0, 0, {1, 0, 0}, {{0.0, 0.0}, {0.0, 0.0}}}});
  const double k[3] = {0.3, 0, 0};
  OperatorType op;
  ASSERT_EQ(CreateHamiltonianOperatorFromTightBindingDefPlusSpin(tb, k, &op), 0);
  // Terms with zero coefficient are not stored. MaxLength is tested first so that l[2] is read
  // only if it exists.
  EXPECT_TRUE(op.MaxLength < 2 || op.l[2].N == 0);
  FreeOperator(&op);
  FreeTightBindingDef(&tb);

  // A default-constructed model has no atoms, and building from it succeeds with a 0 x 0 matrix
  // and an operator on no modes.
  TightBindingDef empty;
  MatrixType Hk;
  EXPECT_EQ(CreateHamiltonianFromTightBindingDef(empty, k, &Hk), 0);
  EXPECT_EQ(Hk.Ni, 0u);
  FreeMatrix(&Hk);
  ASSERT_EQ(CreateHamiltonianOperatorFromTightBindingDef(empty, k, &op), 0);
  EXPECT_EQ(op.NFermion, 0u);
  EXPECT_EQ(op.NWord, 0u);
  FreeOperator(&op);
}

TEST(BlochHamiltonian, InfiniteCellsWithZeroTranslationsStayFinite) {
  const double inf = std::numeric_limits<double>::infinity();
  // Zero times infinity is NaN, so a builder that multiplied a zero translation by these cell
  // vectors would spoil the whole matrix. BlockMatrixToTightBinding produces such cells for its
  // finite clusters.
  const double cell[3][3] = {{inf, 0, 0}, {0, inf, 0}, {0, 0, inf}};
  TightBindingDef tb =
      MakeModel(cell, {MakeAtom("A", 0, 0, 0, {{"s", {"s"}}}), MakeAtom("B", 0, 0, 0, {{"s", {"s"}}})},
                {{0, 0, 1, 0, {0, 0, 0}, {{0.5}}}});
  const double k[3] = {1.1, 2.2, 3.3};
  MatrixType Hk;
  CreateHamiltonianFromTightBindingDef(tb, k, &Hk);
  EXPECT_EQ(At(Hk, 0, 1), cplx(0.5, 0));
  FreeMatrix(&Hk);
  FreeTightBindingDef(&tb);
}

TEST(TightBindingBuilders, AMisfittingBlockIsLeftOutByEveryBuilder) {
  const double cell[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  // The second block has two rows, but atom A's shell has one orbital: at row 1 it overruns.
  TightBindingDef tb =
      MakeModel(cell, {MakeAtom("A", 0, 0, 0, {{"s", {"s"}}}), MakeAtom("B", 0, 0, 0, {{"s", {"s"}}})},
                {{0, 0, 0, 0, {0, 0, 0}, {{1.0}}}, {1, 0, 0, 0, {0, 0, 0}, {{2.0}, {3.0}}}});
  const double k[3] = {0, 0, 0};
  MatrixType H1, H2;
  OperatorType op, spin;
  {
    StdoutCapture out;
    // A block that does not fit is reported on stdout and skipped; the status stays 0 and the rest
    // of the model is built.
    EXPECT_EQ(CreateHamiltonianFromTightBindingDef(tb, k, &H1), 0);
    EXPECT_EQ(CreateHamiltonianFromTightBindingDefConstantPhaseInUnitCell(tb, k, &H2), 0);
    EXPECT_EQ(CreateHamiltonianOperatorFromTightBindingDef(tb, k, &op), 0);
    EXPECT_EQ(CreateHamiltonianOperatorFromTightBindingDefPlusSpin(tb, k, &spin), 0);
    const std::string text = out.Text();
    size_t count = 0;
    // The block starts at row ishift = 1 and has 2 rows, so it needs rows 1 and 2 of a matrix that
    // ends at row 1. The first search matches the full message, the later ones only its beginning.
    for (size_t at = text.find("Matrix B shifted does not fit in matrix M\nM.Ni= 2 M.Nj= 2 B.Ni= 2 B.Nj= 1 "
                               "ishift= 1 jshift= 0\n");
         at != std::string::npos; at = text.find("Matrix B shifted does not fit", at + 1))
      ++count;
    // One message from each of the four builders called above.
    EXPECT_EQ(count, 4u) << text;
  }
  for (const MatrixType* H : {&H1, &H2}) {
    EXPECT_EQ(At(*H, 0, 0), cplx(1, 0));
    // The block is dropped as a whole: its first row would have fitted and put 2 here, but the
    // element stays 0.
    EXPECT_EQ(At(*H, 1, 0), cplx(0, 0));
  }
  const auto m = OneParticle(op);
  EXPECT_EQ(m[0][0], cplx(1, 0));
  EXPECT_EQ(m[1][0], cplx(0, 0));
  // With the spin index running fastest, [3][1] couples orbital 1 to orbital 0 at spin 1, the
  // element where the skipped block would have put 2.
  EXPECT_EQ(OneParticle(spin)[3][1], cplx(0, 0));
  EXPECT_EQ(spin.NFermion, 4u);
  FreeMatrix(&H1);
  FreeMatrix(&H2);
  FreeOperator(&op);
  FreeOperator(&spin);
  FreeTightBindingDef(&tb);
}

// Chain or star of n levels of size 2 with distinct complex blocks: A_l = l + i, B_l = 10 l.
template <class Form>
void FillBlocks(Form* F, double* A, double* B, uint32_t n, bool complex) {
  // The stride counts doubles per block: a complex element takes two, real part then imaginary
  // part.
  const uint32_t size = F->BlockSize, stride = size * size * (complex ? 2 : 1);
  // A gets the blocks 0 to n and B only 0 to n - 1, so A must hold n + 1 blocks. Block 0 is filled
  // as well, to expose a conversion that starts one block too early.
  for (uint32_t l = 0; l <= n; ++l)
    for (uint32_t e = 0; e < size * size; ++e) {
      // The values encode their place: for l = 2, e = 3 A holds 203 - 29i and B holds 2003 + 1.5i.
      // A swapped block, row or column therefore changes the result.
      const double re = 100 * l + e, im = complex ? -(100.0 * l + e) / 7 : 0;
      A[l * stride + (complex ? 2 * e : e)] = re;
      if (complex) A[l * stride + 2 * e + 1] = im;
      if (l < n) {
        B[l * stride + (complex ? 2 * e : e)] = 1000 * l + e;
        if (complex) B[l * stride + 2 * e + 1] = 0.5 * e;
      }
    }
}

// Reads the row-major layout that FillBlocks writes: element (1, 0) of a complex 2 x 2 block has e
// = 2 and lies in doubles 4 and 5.
cplx Element(const double* block, uint32_t size, uint32_t i, uint32_t j, bool complex) {
  const uint32_t e = i * size + j;
  return complex ? cplx(block[2 * e], block[2 * e + 1]) : cplx(block[e], 0);
}

TEST(BlockMatrixToTightBinding, ChainsAndStarsBecomeFiniteClusters) {
  for (bool star : {false, true})
    for (bool complex : {false, true}) {
      SCOPED_TRACE(std::string(star ? "star" : "chain") + (complex ? " complex" : " real"));
      const uint32_t N = 3, size = 2;
      BlockTriDiagonalMatrixType chain;
      BlockAndersonMatrixType anderson;
      TightBindingDef tb;
      // Both point into whichever matrix this case fills, so that matrix must outlive the
      // comparison of the elements below.
      const double *A = nullptr, *B = nullptr;
      if (star) {
        anderson.N = N;
        anderson.BlockSize = size;
        anderson.QComplex = complex;
        ASSERT_EQ(InitBlockAndersonMatrix(&anderson), 0);
        std::snprintf(anderson.name, sizeof anderson.name, "star");
        FillBlocks(&anderson, anderson.A, anderson.B, N, complex);
        ASSERT_EQ(BlockMatrixToTightBinding(&anderson, &tb), 0);
        A = anderson.A;
        B = anderson.B;
      } else {
        chain.N = N;
        chain.BlockSize = size;
        chain.QComplex = complex;
        ASSERT_EQ(InitBlockTridiagonalMatrix(&chain), 0);
        std::snprintf(chain.name, sizeof chain.name, "chain");
        FillBlocks(&chain, BlockTriDiagonalA(chain), BlockTriDiagonalB(chain), N, complex);
        ASSERT_EQ(BlockMatrixToTightBinding(&chain, &tb), 0);
        A = BlockTriDiagonalA(chain);
        B = BlockTriDiagonalB(chain);
      }
      EXPECT_STREQ(tb.Name, star ? "star" : "chain");
      EXPECT_EQ(tb.NFermion, 6);
      // Three onsite blocks plus two links between the three sites.
      EXPECT_EQ(tb.NHopping, 5);
      EXPECT_EQ(tb.Crystal.Units, 0);
      ASSERT_EQ(tb.Crystal.NAtoms, 3);
      for (int i = 0; i < 3; ++i) {
        const AtomType& atom = tb.Crystal.Atom[i];
        EXPECT_EQ(std::string(atom.Name), std::to_string(i));
        EXPECT_EQ(atom.Z, 0);
        EXPECT_EQ(ShellsOf(atom), (ShellList{{"x", {"0", "1"}}}));
        EXPECT_TRUE(std::isinf(tb.Crystal.Cell[i][i]));
      }
      for (int n = 0; n < 5; ++n) {
        // Onsite blocks come first, then the links. Entries 3 and 4 join sites 0-1 and 1-2 in the
        // chain, but 0-1 and 0-2 in the star, where site 0 is the centre.
        EXPECT_EQ(tb.H[n].Atom1, n < 3 ? n : (star ? 0 : n - 3));
        EXPECT_EQ(tb.H[n].Atom2, n < 3 ? n : n - 2);
      }
      const size_t stride = size * size * (complex ? 2 : 1);
      std::mt19937 random(3);
      std::uniform_real_distribution<double> angle(-5, 5);
      for (int trial = 0; trial < 3; ++trial) {
        // The cluster is finite, so its matrix must not depend on k: the expected elements below
        // contain no phase.
        const double k[3] = {angle(random), angle(random), angle(random)};
        MatrixType Hk;
        CreateHamiltonianFromTightBindingDef(tb, k, &Hk);
        ASSERT_EQ(Hk.Ni, 6u);
        for (uint32_t r = 0; r < 6; ++r)
          for (uint32_t c = 0; c < 6; ++c) {
            const uint32_t si = r / 2, sj = c / 2;
            cplx want = 0;
            // Site s is block s + 1 of A, so block 0 must never appear.
            if (si == sj) want = Element(A + (si + 1) * stride, size, r % 2, c % 2, complex);
            // The link that ends at site sj is block sj of B: sites 0 and 1 are joined by B_1, and
            // B_0 is unused. Only the upper triangle is filled, because no conjugate link is
            // added.
            if (sj > si && (star ? si == 0 : sj == si + 1))
              want = Element(B + sj * stride, size, r % 2, c % 2, complex);
            EXPECT_EQ(At(Hk, r, c), want) << r << " " << c;
          }
        FreeMatrix(&Hk);
      }
      FreeTightBindingDef(&tb);
      FreeBlockTridiagonalMatrix(&chain);
      FreeBlockAndersonMatrix(&anderson);
    }
}

TEST(BlockMatrixToTightBinding, NamesArePaddedToTheDigitsOfTheCounts) {
  BlockTriDiagonalMatrixType chain;
  chain.N = 12;
  chain.BlockSize = 12;
  ASSERT_EQ(InitBlockTridiagonalMatrix(&chain), 0);
  TightBindingDef tb;
  ASSERT_EQ(BlockMatrixToTightBinding(&chain, &tb), 0);
  // The width follows from the count, not from the largest index: 12 sites give two digits, and
  // likewise 12 orbitals per block.
  EXPECT_STREQ(tb.Crystal.Atom[0].Name, "00");
  EXPECT_STREQ(tb.Crystal.Atom[11].Name, "11");
  EXPECT_STREQ(tb.Crystal.Atom[3].OrbitalName[0][7], "07");
  // 12 onsite blocks plus 11 links, and 12 sites of 12 orbitals for the fermion count.
  EXPECT_EQ(tb.NHopping, 23);
  EXPECT_EQ(tb.NFermion, 144);
  FreeTightBindingDef(&tb);
  FreeBlockTridiagonalMatrix(&chain);

  for (uint32_t N : {0u, 1u}) {
    BlockTriDiagonalMatrixType small;
    small.N = N;
    small.BlockSize = 2;
    ASSERT_EQ(InitBlockTridiagonalMatrix(&small), 0);
    TightBindingDef model;
    ASSERT_EQ(BlockMatrixToTightBinding(&small, &model), 0);
    EXPECT_EQ(model.Crystal.NAtoms, static_cast<int>(N));
    // With no site or a single one there are no links, so the hopping count is N; the usual 2 N -
    // 1 would give -1 for N = 0.
    EXPECT_EQ(model.NHopping, static_cast<int>(N));
    EXPECT_EQ(model.NFermion, static_cast<int>(2 * N));
    FreeTightBindingDef(&model);
    FreeBlockTridiagonalMatrix(&small);
  }
  // The width is the number of decimal digits up to 999999, but 1000000 gives 10 and not 7. A
  // count of 10 already needs width 2, although its largest index is 9.
  const std::pair<long long, int> widths[] = {{9, 1},    {10, 2},    {99, 2},     {999, 3},
                                              {9999, 4}, {99999, 5}, {999999, 6}, {1000000, 10}};
  for (const auto& w : widths) EXPECT_EQ(TightBindingNameWidth(w.first), w.second) << w.first;
}

}  // namespace
