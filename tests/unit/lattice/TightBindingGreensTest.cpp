// k-grid density matrices and pole-grid Green's functions of tight-binding models, checked
// against the analytic half-filled chain, occupation counts, the moments that the linear split
// onto the pole grid conserves, and the equivalence of the forms with and without a self-energy.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/NumericHelpers.h"
#include "lattice/TightBindingGreens.h"
#include "lattice/TightBindingHamiltonian.h"
#include "lattice/TightBindingModels.h"
#include "lattice/TightBindingSuperCell.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kT = -0.25;  // the hopping of the one-band chain

using cplx = std::complex<double>;

struct Model {
  TightBindingDef tb;
  Model() = default;
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;
  ~Model() { FreeTightBindingDef(&tb); }
};

struct Poles {
  BlockListOfPoles G;
  ~Poles() { FreeBlockListOfPoles(&G); }
};

struct Dense {
  CompactMatrixType M;
  ~Dense() { FreeCompactMatrix(&M); }
};

cplx At(const CompactMatrixType& M, uint32_t i, uint32_t j) {
  const auto* d = static_cast<const double*>(M.Data);
  const size_t k = static_cast<size_t>(i) * M.Nj + j;
  return M.IsComplex ? cplx(d[2 * k], d[2 * k + 1]) : cplx(d[k], 0);
}

cplx Weight(const BlockListOfPoles& G, uint32_t p, uint32_t i, uint32_t j) {
  const double* W = BlockListOfPolesWeight(G, p);
  const size_t k = static_cast<size_t>(i) * G.BlockSize + j;
  return G.QComplex ? cplx(W[2 * k], W[2 * k + 1]) : cplx(W[k], 0);
}

// The zeroth and first moment sum over poles of W_p and E_p W_p.
struct BlockMoments {
  std::vector<cplx> m0, m1;
};
BlockMoments MomentsOf(const BlockListOfPoles& G) {
  const uint32_t B = G.BlockSize;
  BlockMoments m{std::vector<cplx>(B * B), std::vector<cplx>(B * B)};
  for (uint32_t p = 0; p < G.N; ++p)
    for (uint32_t i = 0; i < B; ++i)
      for (uint32_t j = 0; j < B; ++j) {
        m.m0[i * B + j] += Weight(G, p, i, j);
        m.m1[i * B + j] += BlockListOfPolesEnergy(G, p) * Weight(G, p, i, j);
      }
  return m;
}

void ExpectSamePoles(const BlockListOfPoles& a, const BlockListOfPoles& b, double tol) {
  ASSERT_EQ(a.N, b.N);
  ASSERT_EQ(a.BlockSize, b.BlockSize);
  for (uint32_t p = 0; p < a.N; ++p) {
    EXPECT_NEAR(BlockListOfPolesEnergy(a, p), BlockListOfPolesEnergy(b, p), tol) << p;
    for (uint32_t i = 0; i < a.BlockSize; ++i)
      for (uint32_t j = 0; j < a.BlockSize; ++j)
        EXPECT_NEAR(std::abs(Weight(a, p, i, j) - Weight(b, p, i, j)), 0, tol) << p << " " << i << " " << j;
  }
}

// The chain with its reciprocal vectors given without 2 pi.
void MakeNoPi(TightBindingDef& tb) {
  tb.Crystal.Units &= ~kUnits2Pi;
  ReciprocalLatticeVector(tb.Crystal.Cell, tb.Crystal.ReciprocalCell, 0);
}

// One orbital, one k point: every hopping but the onsite one set to 0, the onsite to e.
void MakeFlat(TightBindingDef& tb, double e) {
  ASSERT_EQ(CreateOneBandChainLaticeTightBindingDef(&tb), 0);
  for (int n = 0; n < tb.NHopping; ++n) {
    const TightBindingDefHopping& h = tb.H[n];
    const bool onsite = h.Translation[0] == 0 && h.Translation[1] == 0 && h.Translation[2] == 0;
    h.H.Re[0][0] = onsite ? e : 0.0;
  }
}

// The chain with onsite energy e0 added.
void ShiftOnsite(TightBindingDef& tb, double e0, double t) {
  for (int n = 0; n < tb.NHopping; ++n) {
    TightBindingDefHopping& h = tb.H[n];
    const bool onsite = h.Translation[0] == 0 && h.Translation[1] == 0 && h.Translation[2] == 0;
    h.H.Re[0][0] = onsite ? e0 : t;
  }
}

// A self-energy of one pole at energy e with zero weights (constant block 0).
void OnePoleSigma(Poles& sigma, uint32_t B, int complex, double e) {
  sigma.G.N = 1;
  sigma.G.BlockSize = B;
  sigma.G.QComplex = complex;
  ASSERT_EQ(InitBlockListOfPoles(&sigma.G), 0);
  BlockListOfPolesEnergy(sigma.G, 0) = e;
}

void TwoSiteCell(const TightBindingDef& unit, TightBindingDef* super) {
  const int n[3] = {2, 1, 1};
  ASSERT_EQ(CreateTightBindingSquareSuperCell(unit, super, n), 0);
}

}  // namespace

TEST(TightBindingDensityMatrix, HalfFilledChainAndItsTwoSiteCellApproachTheAnalyticValues) {
  Model chain, cell;
  ASSERT_EQ(CreateOneBandChainLaticeTightBindingDef(&chain.tb), 0);
  // No k point at the Fermi points: a state within rounding of mu would count partly.
  int Nk[3] = {66, 1, 1};
  Dense rho;
  ASSERT_EQ(TightBindingHamiltonianToDensityMatrix(&chain.tb, Nk, &rho.M, 0.0, 2.220446049250313e-16), 0);
  ASSERT_EQ(rho.M.Ni, 1u);
  EXPECT_TRUE(rho.M.IsComplex);
  EXPECT_NEAR(At(rho.M, 0, 0).real(), 0.5, 1e-14);
  EXPECT_STREQ(rho.M.Name, chain.tb.Name);
  EXPECT_EQ(rho.M.mu, 0.0);

  // <c0+ c1> of the infinite half-filled chain is 1/pi; the grid error falls with Nk.
  TwoSiteCell(chain.tb, &cell.tb);
  double previous = 1;
  for (int N : {9, 33, 129}) {
    int grid[3] = {N, 1, 1};
    Dense r;
    ASSERT_EQ(TightBindingHamiltonianToDensityMatrix(&cell.tb, grid, &r.M, 0.0, 2.220446049250313e-16), 0);
    EXPECT_NEAR(At(r.M, 0, 0).real(), 0.5, 1e-13);
    EXPECT_NEAR(std::abs(At(r.M, 0, 1) - std::conj(At(r.M, 1, 0))), 0, 1e-14);  // Hermitian
    const double error = std::fabs(std::abs(At(r.M, 0, 1)) - 1 / kPi);
    EXPECT_LT(error, previous);
    previous = error;
  }
  EXPECT_LT(previous, 1e-4);
}

TEST(TightBindingDensityMatrix, TraceCountsTheStatesBelowMuAndAStateAtMuCountsHalf) {
  Model chain;
  ASSERT_EQ(CreateOneBandChainLaticeTightBindingDef(&chain.tb), 0);
  const int N = 50;
  int Nk[3] = {N, 1, 1};
  for (double mu : {-0.3, 0.11, 0.45}) {
    Dense rho;
    ASSERT_EQ(TightBindingHamiltonianToDensityMatrix(&chain.tb, Nk, &rho.M, mu, 2.220446049250313e-16), 0);
    int below = 0;
    for (int i = 0; i < N; ++i) below += 2 * kT * std::cos(2 * kPi * i / N) < mu ? 1 : 0;
    EXPECT_NEAR(At(rho.M, 0, 0).real(), static_cast<double>(below) / N, 1e-13) << mu;
  }
  // One state exactly at mu, one k point.
  Model flat;
  MakeFlat(flat.tb, 0.3);
  int one[3] = {1, 1, 1};
  for (const auto& c : {std::pair<double, double>{0.3, 0.5}, {0.31, 1.0}, {0.29, 0.0}}) {
    Dense rho;
    ASSERT_EQ(TightBindingHamiltonianToDensityMatrix(&flat.tb, one, &rho.M, c.first, 2.220446049250313e-16),
              0);
    EXPECT_EQ(At(rho.M, 0, 0).real(), c.second) << c.first;
  }
  int zero[3] = {4, 0, 1};
  Dense rho;
  const std::string printed = CapturedStdout(
      [&] { EXPECT_EQ(TightBindingHamiltonianToDensityMatrix(&flat.tb, zero, &rho.M, 0, 0), 1); });
  EXPECT_NE(printed.find("k grid"), std::string::npos) << printed;
}

TEST(TightBindingGreensFunction, PoleGridConservesWeightAndTheFirstMomentOfTheBands) {
  Model chain, cell;
  ASSERT_EQ(CreateOneBandChainLaticeTightBindingDef(&chain.tb), 0);
  TwoSiteCell(chain.tb, &cell.tb);
  int Nk[3] = {24, 1, 1};
  Poles G;
  ASSERT_EQ(TightBindingHamiltonianToBlockListOfPoles(cell.tb, Nk, &G.G, -1, 1, 40), 0);
  EXPECT_STREQ(G.G.name, "Block List Of Poles");
  EXPECT_EQ(G.G.N, 43u);
  EXPECT_EQ(G.G.BlockSize, 2u);
  for (uint32_t p = 1; p <= 41; ++p) EXPECT_NEAR(BlockListOfPolesEnergy(G.G, p), -1 + (p - 1) * 0.05, 1e-14);
  const BlockMoments m = MomentsOf(G.G);
  // Sum of weights: the identity; first moment: the k-averaged H, whose only term is the
  // hopping inside the cell.
  EXPECT_NEAR(std::abs(m.m0[0] - 1.0), 0, 1e-13);
  EXPECT_NEAR(std::abs(m.m0[3] - 1.0), 0, 1e-13);
  EXPECT_NEAR(std::abs(m.m0[1]), 0, 1e-13);
  EXPECT_NEAR(std::abs(m.m1[0]), 0, 1e-13);
  EXPECT_NEAR(std::abs(m.m1[1] - kT), 0, 1e-13);
  EXPECT_NEAR(std::abs(m.m1[2] - kT), 0, 1e-13);

  // The two-site form of the unit chain gives the same block as the two-site cell on twice
  // the k points; its off-diagonal first moment is the hopping.
  const int sites[6] = {0, 0, 0, 1, 0, 0};
  int Nk2[3] = {48, 1, 1};
  Poles S;
  ASSERT_EQ(TightBindingHamiltonianMultiSiteToBlockListOfPoles(chain.tb, Nk2, 2, sites, &S.G, -1, 1, 40), 0);
  const BlockMoments ms = MomentsOf(S.G);
  EXPECT_NEAR(std::abs(ms.m1[1] - kT), 0, 1e-13);
  EXPECT_NEAR(std::abs(ms.m0[0] - 1.0), 0, 1e-13);
  ExpectSamePoles(S.G, G.G, 1e-12);
}

TEST(TightBindingGreensFunction, UnitConventionsGiveTheSameResults) {
  Model a, b;
  ASSERT_EQ(CreateOneBandChainLaticeTightBindingDef(&a.tb), 0);
  ASSERT_EQ(CreateOneBandChainLaticeTightBindingDef(&b.tb), 0);
  ShiftOnsite(a.tb, 0.05, kT);
  ShiftOnsite(b.tb, 0.05, kT);
  MakeNoPi(b.tb);
  int Nk[3] = {30, 1, 1};
  Dense ra, rb;
  ASSERT_EQ(TightBindingHamiltonianToDensityMatrix(&a.tb, Nk, &ra.M, 0.1, 0.01), 0);
  ASSERT_EQ(TightBindingHamiltonianToDensityMatrix(&b.tb, Nk, &rb.M, 0.1, 0.01), 0);
  EXPECT_NEAR(std::abs(At(ra.M, 0, 0) - At(rb.M, 0, 0)), 0, 1e-13);
  const int sites[6] = {0, 0, 0, 1, 0, 0};
  Poles ga, gb;
  ASSERT_EQ(TightBindingHamiltonianMultiSiteToBlockListOfPoles(a.tb, Nk, 2, sites, &ga.G, -1, 1, 20), 0);
  ASSERT_EQ(TightBindingHamiltonianMultiSiteToBlockListOfPoles(b.tb, Nk, 2, sites, &gb.G, -1, 1, 20), 0);
  ExpectSamePoles(ga.G, gb.G, 1e-12);
  EXPECT_NEAR(std::abs(MomentsOf(gb.G).m1[1] - kT), 0, 1e-13);
}

TEST(TightBindingGreensFunction, WindowEdgesAndOuterPoles) {
  Model flat;
  MakeFlat(flat.tb, 0.5);
  int one[3] = {1, 1, 1};
  {
    // Exactly on Emin: pole 1 with weight 1.
    Poles G;
    ASSERT_EQ(TightBindingHamiltonianToBlockListOfPoles(flat.tb, one, &G.G, 0.5, 1.5, 10), 0);
    EXPECT_EQ(Weight(G.G, 1, 0, 0), cplx(1, 0));
    EXPECT_EQ(Weight(G.G, 2, 0, 0), cplx(0, 0));
  }
  {
    // Exactly on Emax: the upper outer pole, which moves onto it.
    Poles G;
    ASSERT_EQ(TightBindingHamiltonianToBlockListOfPoles(flat.tb, one, &G.G, -0.5, 0.5, 10), 0);
    EXPECT_EQ(Weight(G.G, 12, 0, 0), cplx(1, 0));
    EXPECT_EQ(BlockListOfPolesEnergy(G.G, 12), 0.5);
  }
  {
    // Split linearly between the two neighbouring poles.
    Poles G;
    ASSERT_EQ(TightBindingHamiltonianToBlockListOfPoles(flat.tb, one, &G.G, 0, 1, 4), 0);
    EXPECT_NEAR(Weight(G.G, 3, 0, 0).real(), 1, 1e-15);  // 0.5 is a grid energy
    EXPECT_EQ(BlockListOfPolesEnergy(G.G, 0), -0.25);
    EXPECT_EQ(BlockListOfPolesEnergy(G.G, 6), 1.25);
  }
  {
    // Two states at -30 and -20 below the window: pole 0 at their mean with weight 2/Nk.
    Model chain;
    ASSERT_EQ(CreateOneBandChainLaticeTightBindingDef(&chain.tb), 0);
    ShiftOnsite(chain.tb, -25, -2.5);
    int two[3] = {2, 1, 1};
    Poles G;
    ASSERT_EQ(TightBindingHamiltonianToBlockListOfPoles(chain.tb, two, &G.G, -10, 10, 20), 0);
    EXPECT_NEAR(BlockListOfPolesEnergy(G.G, 0), -25, 1e-13);
    EXPECT_NEAR(Weight(G.G, 0, 0, 0).real(), 2.0 / 2, 1e-15);
  }
  Poles G;
  for (const auto& w : {std::pair<double, double>{1, 1}, {1, 0}}) {
    const std::string printed = CapturedStdout([&] {
      EXPECT_EQ(TightBindingHamiltonianToBlockListOfPoles(flat.tb, one, &G.G, w.first, w.second, 4), 1);
    });
    EXPECT_NE(printed.find("Emax must lie above Emin"), std::string::npos) << printed;
  }
  const std::string printed = CapturedStdout(
      [&] { EXPECT_EQ(TightBindingHamiltonianToBlockListOfPoles(flat.tb, one, &G.G, 0, 1, 0), 1); });
  EXPECT_NE(printed.find("NE must be at least 1"), std::string::npos) << printed;
  EXPECT_EQ(G.G.values, nullptr);
}

TEST(TightBindingGreensFunction, ZeroSelfEnergyGivesThePlainFormAndSpinDoublesIt) {
  Model chain, cell;
  ASSERT_EQ(CreateOneBandChainLaticeTightBindingDef(&chain.tb), 0);
  TwoSiteCell(chain.tb, &cell.tb);
  int Nk[3] = {16, 1, 1};
  Poles plain;
  ASSERT_EQ(TightBindingHamiltonianToBlockListOfPoles(cell.tb, Nk, &plain.G, -1, 1, 40), 0);

  // One pole of zero weight inside the window.
  for (int complex = 0; complex < 2; ++complex) {
    Poles sigma;
    OnePoleSigma(sigma, 2, complex, 0.123);
    Poles G;
    ASSERT_EQ(TightBindingHamiltonianPlusSelfEnergyToBlockListOfPoles(cell.tb, Nk, sigma.G, &G.G, -1, 1, 40),
              0);
    ExpectSamePoles(G.G, plain.G, 1e-12);

    Poles spinSigma;
    OnePoleSigma(spinSigma, 4, complex, 0.3);
    Poles S;
    ASSERT_EQ(TightBindingHamiltonianAddSpinPlusSelfEnergyToBlockListOfPoles(cell.tb, Nk, spinSigma.G, &S.G,
                                                                             -1, 1, 40),
              0);
    ASSERT_EQ(S.G.BlockSize, 4u);
    for (uint32_t p = 0; p < S.G.N; ++p)
      for (uint32_t i = 0; i < 4; ++i)
        for (uint32_t j = 0; j < 4; ++j) {
          const cplx want = (i / 2 == j / 2) ? Weight(plain.G, p, i % 2, j % 2) : cplx(0, 0);
          EXPECT_NEAR(std::abs(Weight(S.G, p, i, j) - want), 0, 1e-12) << p << " " << i << " " << j;
        }
  }

  // The multi-site forms: index s B0 + a, with B0 = 2 NFermion in the spin form (spin blocks
  // inside each site block).
  const int sites[6] = {0, 0, 0, 1, 0, 0};
  Poles multi, withSigma, spin, sigma1, sigma2;
  ASSERT_EQ(TightBindingHamiltonianMultiSiteToBlockListOfPoles(chain.tb, Nk, 2, sites, &multi.G, -1, 1, 40),
            0);
  OnePoleSigma(sigma1, 1, 0, -0.2);
  OnePoleSigma(sigma2, 2, 0, -0.2);
  ASSERT_EQ(TightBindingHamiltonianPlusSelfEnergyMultiSiteToBlockListOfPoles(chain.tb, Nk, 2, sites, sigma1.G,
                                                                             &withSigma.G, -1, 1, 40),
            0);
  ExpectSamePoles(withSigma.G, multi.G, 1e-12);
  ASSERT_EQ(TightBindingHamiltonianAddSpinPlusSelfEnergyMultiSiteToBlockListOfPoles(
                chain.tb, Nk, 2, sites, sigma2.G, &spin.G, -1, 1, 40),
            0);
  ASSERT_EQ(spin.G.BlockSize, 4u);
  for (uint32_t p = 0; p < spin.G.N; ++p)
    for (uint32_t i = 0; i < 4; ++i)
      for (uint32_t j = 0; j < 4; ++j) {
        const cplx want = (i % 2 == j % 2) ? Weight(multi.G, p, i / 2, j / 2) : cplx(0, 0);
        EXPECT_NEAR(std::abs(Weight(spin.G, p, i, j) - want), 0, 1e-12) << p << " " << i << " " << j;
      }
}

TEST(TightBindingGreensFunction, SelfEnergyShiftsAndSplitsTheLocalSpectrum) {
  // G = (omega - H(k) - A0 - v^2/(omega - epsilon))^-1 falls off as 1/omega + (H + A0)/omega^2:
  // the weights still sum to 1 and the first moment is the k-averaged H (0) plus A0, whatever
  // the self-energy's poles.
  Model chain;
  ASSERT_EQ(CreateOneBandChainLaticeTightBindingDef(&chain.tb), 0);
  int Nk[3] = {20, 1, 1};
  Poles sigma;
  OnePoleSigma(sigma, 1, 0, 0.1);
  sigma.G.a0[0] = 0.2;
  BlockListOfPolesWeight(sigma.G, 0)[0] = 0.04;
  Poles G;
  ASSERT_EQ(TightBindingHamiltonianPlusSelfEnergyToBlockListOfPoles(chain.tb, Nk, sigma.G, &G.G, -2, 2, 400),
            0);
  const BlockMoments m = MomentsOf(G.G);
  EXPECT_NEAR(m.m0[0].real(), 1, 1e-13);
  EXPECT_NEAR(m.m1[0].real(), 0.2, 1e-13);

  // A constant self-energy without poles is an onsite shift.
  Poles constant, shifted, plainShifted;
  constant.G.BlockSize = 1;
  ASSERT_EQ(InitBlockListOfPoles(&constant.G), 0);
  constant.G.a0[0] = 0.05;
  ASSERT_EQ(TightBindingHamiltonianPlusSelfEnergyToBlockListOfPoles(chain.tb, Nk, constant.G, &shifted.G, -1,
                                                                    1, 40),
            0);
  Model moved;
  ASSERT_EQ(CreateOneBandChainLaticeTightBindingDef(&moved.tb), 0);
  ShiftOnsite(moved.tb, 0.05, kT);
  ASSERT_EQ(TightBindingHamiltonianToBlockListOfPoles(moved.tb, Nk, &plainShifted.G, -1, 1, 40), 0);
  ExpectSamePoles(shifted.G, plainShifted.G, 1e-12);

  // A self-energy of the wrong block size is refused with the message of its form.
  Poles two;
  OnePoleSigma(two, 2, 0, 0.1);
  struct Case {
    int which;
    const char* message;
  };
  const Case cases[] = {
      {0,
       "in TightBindingHamiltonianPlusSelfEnergyToBlockListOfPoles\nThe dimension of the self energy (2) is "
       "not "
       "equal to the dimension of the tight binding Hamiltonian (1)\n"},
      {1,
       "in TightBindingHamiltonianPlusSelfEnergyToBlockListOfPoles\nThe dimension of the self energy (2) is "
       "not "
       "equal to the dimension of the tight binding Hamiltonian (1) \n"},
      {2,
       "in TightBindingHamiltonianAddSpinPlusSelfEnergyToBlockListOfPoles\nThe dimension of the self energy "
       "(1) is "
       "not equal to the dimension of the tight binding Hamiltonian (1) times 2 for the spin\n"},
      {3,
       "in TightBindingHamiltonianAddSpinPlusSelfEnergyMultiSiteToBlockListOfPoles\nThe dimension of the "
       "self "
       "energy (1) is not equal to the dimension of the tight binding Hamiltonian (1) times 2 for the "
       "spin\n"}};
  const int site[3] = {0, 0, 0};
  for (const Case& c : cases) {
    Poles out;
    const std::string text = CapturedStdout([&] {
      int status = 0;
      switch (c.which) {
        case 0:
          status =
              TightBindingHamiltonianPlusSelfEnergyToBlockListOfPoles(chain.tb, Nk, two.G, &out.G, -1, 1, 10);
          break;
        case 1:
          status = TightBindingHamiltonianPlusSelfEnergyMultiSiteToBlockListOfPoles(chain.tb, Nk, 1, site,
                                                                                    two.G, &out.G, -1, 1, 10);
          break;
        case 2:
          status = TightBindingHamiltonianAddSpinPlusSelfEnergyToBlockListOfPoles(chain.tb, Nk, sigma.G,
                                                                                  &out.G, -1, 1, 10);
          break;
        default:
          status = TightBindingHamiltonianAddSpinPlusSelfEnergyMultiSiteToBlockListOfPoles(
              chain.tb, Nk, 1, site, sigma.G, &out.G, -1, 1, 10);
      }
      EXPECT_EQ(status, 1);
    });
    EXPECT_EQ(text, c.message);
    EXPECT_EQ(out.G.values, nullptr);
  }
}
