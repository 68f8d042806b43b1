// Spectra of block Green's functions: Lorentzians of single poles, chains against their evaluation
// at every grid point, stick spectra as delta functions with their principal-value partners, the
// spectra of a dense matrix, and thread counts that do not change the broadened sum.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "greens/BlockEvaluation.h"
#include "greens/BlockFormsTestHelpers.h"
#include "spectra/SpectraFromBlocks.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Set {
  std::vector<SpectraType> s;
  explicit Set(size_t n) : s(n, SpectraType{}) {}
  ~Set() {
    for (SpectraType& x : s) SpectrumFree(&x);
  }
  SpectraType* data() { return s.data(); }
  SpectraType& operator[](size_t i) { return s[i]; }
};

double Energy(const SpectraType& s, uint32_t i) {
  return s.Emin + i * s.dE;
}

TEST(SpectraFromBlocks, OnePoleOfWeightOneIsALorentzianOnTheDiagonal) {
  const double e = 0.3, Gamma = 0.2;
  BlockListOfPoles P = MakeBlockList(2, false, {e}, {{1, 0, 0, 1}});
  std::snprintf(P.name, sizeof P.name, "poles");
  Set out(4);
  ASSERT_EQ(BlockListOfPolesToSpectraWithBroadening(P, out.data(), -1, 1, 40, Gamma), 0);
  for (size_t j = 0; j < 4; ++j) {
    const SpectraType& s = out[j];
    EXPECT_STREQ(s.Name, "poles");
    EXPECT_EQ(s.NE, 40u);
    EXPECT_DOUBLE_EQ(s.dE, 0.05);
    EXPECT_EQ(s.Gamma, Gamma);
    EXPECT_TRUE(std::isnan(s.ResonantEnergy));
    const bool diagonal = j == 0 || j == 3;
    for (uint32_t i = 0; i <= s.NE; ++i) {
      const double x = Energy(s, i) - e, d = x * x + Gamma * Gamma / 4;
      EXPECT_NEAR(s.Im[i], diagonal ? -(Gamma / 2) / d : 0, 1e-13);
      EXPECT_NEAR(s.Re[i], diagonal ? x / d : 0, 1e-13);
    }
  }
  FreeBlockListOfPoles(&P);
}

TEST(SpectraFromBlocks, BroadenedPolesAgreeWithTheEvaluatorOnAnyThreadCount) {
  BlockListOfPoles P = RandomBlockList(6, 3, true, 17);
  const int threads = omp_get_max_threads();
  Set one(9), four(9);
  omp_set_num_threads(1);
  ASSERT_EQ(BlockListOfPolesToSpectraWithBroadening(P, one.data(), -4, 4, 101, 0.3), 0);
  omp_set_num_threads(4);
  ASSERT_EQ(BlockListOfPolesToSpectraWithBroadening(P, four.data(), -4, 4, 101, 0.3), 0);
  omp_set_num_threads(threads);
  for (uint32_t i = 0; i <= 101; i += 10) {
    const Block g = EvaluateBlockList(P, cplx(Energy(one[0], i), 0.15));
    for (size_t j = 0; j < 9; ++j) {
      EXPECT_NEAR(one[j].Re[i], g[j].real(), 1e-12);
      EXPECT_NEAR(one[j].Im[i], g[j].imag(), 1e-12);
    }
  }
  for (size_t j = 0; j < 9; ++j)
    for (uint32_t i = 0; i <= 101; ++i) {
      EXPECT_NEAR(four[j].Re[i], one[j].Re[i], 1e-12 * std::fabs(one[j].Re[i]));
      EXPECT_NEAR(four[j].Im[i], one[j].Im[i], 1e-12 * std::fabs(one[j].Im[i]));
    }
  FreeBlockListOfPoles(&P);
}

TEST(SpectraFromBlocks, ChainSpectraAreTheChainAtEveryGridPoint) {
  for (bool complex : {false, true}) {
    BlockTriDiagonalMatrixType M = RandomBlockChain(3, 2, complex, 23);
    std::snprintf(M.name, sizeof M.name, "chain");
    const double shift = -0.7, Gamma = 0.25;
    Set out(4);
    ASSERT_EQ(BlockTriDiagonalMatrixToSpectra(shift, &M, out.data(), -3, 3, 30, Gamma), 0);
    EXPECT_STREQ(out[3].Name, "chain");
    for (uint32_t i = 0; i <= 30; ++i) {
      const Block g = ChainG(M, cplx(Energy(out[0], i) + shift, Gamma / 2));
      for (size_t j = 0; j < 4; ++j) {
        EXPECT_NEAR(out[j].Re[i], g[j].real(), 1e-11);
        EXPECT_NEAR(out[j].Im[i], g[j].imag(), 1e-11);
      }
    }
    // The natural-impurity-orbital form: the sum of its two chains, without its A0.
    BlockNaturalImpurityOrbitalMatrixType F;
    F.BlockSize = 2;
    F.QComplex = complex;
    F.val.N = 3;
    F.con.N = 3;
    ASSERT_EQ(InitBlockNaturalImpurityOrbitalMatrix(&F), 0);
    FreeBlockTridiagonalMatrix(&F.val);
    FreeBlockTridiagonalMatrix(&F.con);
    F.val = RandomBlockChain(3, 2, complex, 24);
    F.con = RandomBlockChain(2, 2, complex, 25);
    Set form(4);
    ASSERT_EQ(BlockNaturalImpurityOrbitalToSpectra(&F, form.data(), -3, 3, 30, Gamma), 0);
    for (uint32_t i = 0; i <= 30; i += 3) {
      const cplx z(Energy(form[0], i), Gamma / 2);
      const Block v = ChainG(F.val, z), c = ChainG(F.con, z);
      for (size_t j = 0; j < 4; ++j) {
        EXPECT_NEAR(form[j].Re[i], (v[j] + c[j]).real(), 1e-11);
        EXPECT_NEAR(form[j].Im[i], (v[j] + c[j]).imag(), 1e-11);
      }
    }
    FreeBlockNaturalImpurityOrbitalMatrix(&F);
    FreeBlockTridiagonalMatrix(&M);
  }
}

TEST(SpectraFromBlocks, LevelsBehindAZeroCouplingAreLeftOut) {
  // A Krylov space that closed at level 3: B3 is zero and the levels below it cannot reach the
  // spectra. They are not evaluated: a NaN there changes nothing, and the spectra are those of
  // the three coupled levels alone.
  for (bool complex : {false, true}) {
    BlockTriDiagonalMatrixType M = RandomBlockChain(7, 2, complex, 41);
    const size_t doubles = BlockTriDiagonalBlockDoubles(M);
    for (size_t i = 0; i < doubles; ++i) BlockTriDiagonalBBlock(M, 3)[i] = 0;
    BlockTriDiagonalABlock(M, 5)[0] = std::nan("");
    BlockTriDiagonalMatrixType three = M;
    three.N = 3;
    const double Gamma = 0.2;
    Set out(4);
    ASSERT_EQ(BlockTriDiagonalMatrixToSpectra(0.1, &M, out.data(), -3, 3, 30, Gamma), 0);
    for (uint32_t i = 0; i <= 30; ++i) {
      const Block g = ChainG(three, cplx(Energy(out[0], i) + 0.1, Gamma / 2));
      for (size_t j = 0; j < 4; ++j) {
        EXPECT_NEAR(out[j].Re[i], g[j].real(), 1e-11);
        EXPECT_NEAR(out[j].Im[i], g[j].imag(), 1e-11);
      }
    }
    FreeBlockTridiagonalMatrix(&M);
  }
}

TEST(SpectraFromBlocks, SticksAreDeltaFunctionsWithTheirPrincipalValue) {
  // Pole 1 on grid point 10 (of weights 2 and 0.5 on the diagonal, 0.3 off it), pole 2 between
  // points 30 and 31 (a quarter of the way), pole 3 below the grid.
  const double Emin = -1, Emax = 1;
  const uint32_t NE = 40;
  const double dE = (Emax - Emin) / NE;
  const double e1 = Emin + 10 * dE, e2 = Emin + 30.25 * dE;
  BlockListOfPoles P = MakeBlockList(
      2, true, {e1, e2, -5}, {{2, cplx(0.3, 0.1), cplx(0.3, -0.1), 0.5}, {1, 0, 0, 1}, {0.7, 0, 0, 0}},
      {0.25, 0, 0, 0});
  Set out(4);
  ASSERT_EQ(BlockListOfPolesToSpectra(P, out.data(), Emin, Emax, NE), 0);
  const SpectraType& g11 = out[0];
  EXPECT_EQ(g11.Gamma, 0);
  EXPECT_NEAR(-g11.Im[10] * dE / kPi, 2, 1e-13);
  EXPECT_NEAR(-g11.Im[30] * dE / kPi, 0.75, 1e-13);
  EXPECT_NEAR(-g11.Im[31] * dE / kPi, 0.25, 1e-13);
  EXPECT_NEAR(-g11.Im[0] * dE / kPi, 0.7, 1e-13);
  double weight = 0;
  for (uint32_t i = 0; i <= NE; ++i) weight -= g11.Im[i] * dE / kPi;
  EXPECT_NEAR(weight, 3.7, 1e-12);
  // Away from the other poles, element (2, 2) holds only pole 1: W/(E - e) plus nothing.
  const SpectraType& g22 = out[3];
  for (uint32_t i : {2u, 5u, 15u, 20u}) {
    const double pv = 0.5 / (Energy(g22, i) - e1) + 0.75 / (Energy(g22, i) - (Emin + 30 * dE)) +
                      0.25 / (Energy(g22, i) - (Emin + 31 * dE));
    EXPECT_NEAR(g22.Re[i], pv, 1e-12) << i;
  }
  // Complex weights: the imaginary part of W shows as a delta function in Re, its real part in Im.
  const SpectraType& g12 = out[1];
  EXPECT_NEAR(-g12.Im[10] * dE / kPi, 0.3, 1e-13);
  EXPECT_NEAR(g12.Re[10] * dE / kPi, 0.1, 1e-13);
  EXPECT_NEAR(g12.Re[20], 0.3 / (Energy(g12, 20) - e1), 1e-12);
  EXPECT_NEAR(g12.Im[20], 0.1 / (Energy(g12, 20) - e1), 1e-12);
  // The constant block is added to Re.
  EXPECT_NEAR(g11.Re[25] - 0.25,
              2 / (Energy(g11, 25) - e1) + 0.75 / (Energy(g11, 25) - (Emin + 30 * dE)) +
                  0.25 / (Energy(g11, 25) - (Emin + 31 * dE)) + 0.7 / (Energy(g11, 25) - Emin),
              1e-12);
  FreeBlockListOfPoles(&P);
}

TEST(SpectraFromBlocks, DenseMatrixSpectraHoldTheEigenvectorWeights) {
  // H = [[0, 1], [1, 0]]: poles at -1 and 1 with weights (1/2)[[1, -1], [-1, 1]] and
  // (1/2)[[1, 1], [1, 1]].
  CompactMatrixType H;
  H.Ni = H.Nj = 2;
  ASSERT_EQ(InitCompactMatrix(&H), 0);
  static_cast<double*>(H.Data)[1] = static_cast<double*>(H.Data)[2] = 1;
  const uint32_t NE = 40;  // -2 .. 2, the poles on points 10 and 30
  Set out(4);
  ASSERT_EQ(CompactMatrixToSpectra(&H, out.data(), 2, -2, 2, NE), 0);
  const double dE = 0.1;
  EXPECT_NEAR(-out[0].Im[10] * dE / kPi, 0.5, 1e-13);
  EXPECT_NEAR(-out[0].Im[30] * dE / kPi, 0.5, 1e-13);
  EXPECT_NEAR(-out[1].Im[10] * dE / kPi, -0.5, 1e-13);
  EXPECT_NEAR(-out[2].Im[30] * dE / kPi, 0.5, 1e-13);
  // Element (1, 1) of (z - H)^-1 is z / (z^2 - 1) = sum of 1/2 / (z -+ 1).
  EXPECT_NEAR(out[0].Re[20], 0.5 / (0 + 1) + 0.5 / (0 - 1), 1e-12);
  EXPECT_NEAR(out[3].Re[15], 0.5 / (-0.5 + 1) + 0.5 / (-0.5 - 1), 1e-12);
  Set one(1);
  ASSERT_EQ(CompactMatrixToSpectra(&H, one.data(), 1, -2, 2, NE), 0);
  EXPECT_NEAR(one[0].Re[15], out[0].Re[15], 1e-15);
  Set none(9);
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(CompactMatrixToSpectra(&H, none.data(), 3, -2, 2, NE), 1); }),
            "CompactMatrixToSpectra want more spectra (3) then elements in matrix Ni=Nj=2\n");
  EXPECT_EQ(none[0].Re, nullptr);
  H.Nj = 1;
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(CompactMatrixToSpectra(&H, none.data(), 1, -2, 2, NE), 1); }),
            "CompactMatrixToSpectra expects square matrix as imput Ni=2 Nj=1\n");
  H.Nj = 2;
  FreeCompactMatrix(&H);
}

TEST(SpectraFromBlocks, AGridWithoutStepsIsRefused) {
  BlockListOfPoles P = MakeBlockList(1, false, {0.5}, {{1}});
  BlockTriDiagonalMatrixType M = RandomBlockChain(2, 1, false, 3);
  Set out(1);
  EXPECT_EQ(Quietly([&] { return BlockListOfPolesToSpectraWithBroadening(P, out.data(), -1, 1, 0, 0.1); }),
            1);
  EXPECT_EQ(Quietly([&] { return BlockListOfPolesToSpectra(P, out.data(), -1, 1, 0); }), 1);
  EXPECT_EQ(Quietly([&] { return BlockTriDiagonalMatrixToSpectra(0, &M, out.data(), -1, 1, 0, 0.1); }), 1);
  EXPECT_EQ(out[0].Re, nullptr);
  FreeBlockTridiagonalMatrix(&M);
  FreeBlockListOfPoles(&P);
}

}  // namespace
