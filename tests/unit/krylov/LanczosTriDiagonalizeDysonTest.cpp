// Dyson Lanczos drivers against solvable cases: a one-mode impurity coupled to one bath chain
// gives 1/(z - eps - v^2 g_B(z)) from both first-order drivers on 1 and 4 threads; a coupling
// that annihilates every Krylov vector leaves the impurity's own resolvent; complex couplings
// fail clearly; two baths in the second-order driver give one pair and the dense four-site
// lattice; the timer table follows a successful low-memory call only.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <string>
#include <vector>

#include "../greens/GreensTestHelpers.h"
#include "../kernels/KernelTestUtil.h"
#include "TestSupport.h"
#include "krylov/LanczosTriDiagonalizeDyson.h"
#include "wavefunction/BlockWaveFunction.h"

namespace {

using namespace kerneltest;

using Driver = int (*)(OperatorType, WaveFunctionType, double, unsigned, const OperatorType*,
                       const TriDiagonalMatrixType*, unsigned, TriDiagonalMatrixType*);

cplx ChainG(const TriDiagonalMatrixType& T, cplx z) {
  cplx g = 0;
  for (unsigned i = T.N; i >= 1; --i) g = 1.0 / (z - T.a[i] - (i < T.N ? T.b[i] * T.b[i] * g : cplx(0)));
  return T.a[0] + T.b[0] * T.b[0] * g;
}

// Continued fraction of B's levels 1..N (B.a[0] and B.b[0] unused).
cplx BathG(const TriDiagonalMatrixType& B, cplx z) {
  cplx g = 0;
  for (unsigned i = B.N; i >= 1; --i) g = 1.0 / (z - B.a[i] - (i < B.N ? B.b[i] * B.b[i] * g : cplx(0)));
  return g;
}

cplx DenseG(const std::vector<double>& H, int n, cplx z) {
  std::vector<cplx> A(n * n);
  for (int i = 0; i < n * n; ++i) A[i] = -H[i];
  for (int i = 0; i < n; ++i) A[i * n + i] += z;
  return DenseInverse(A, n)[0];
}

const std::vector<cplx> kZ = {{-1.3, 0.4}, {0.2, 0.7}, {0.9, 0.05}, {2.5, 1.1}};

struct OneMode {
  double eps = 0.35, v = 0.6;
  OperatorType H = BuildOperator(2, 0, {{{An(0), Cr(0)}, 0.35, false}});
  OperatorType V = BuildOperator(2, 0, {{{An(0)}, 0.6, false}});
  TriDiagonalMatrixType B = MakeChain({5.0, 0.2, -0.4, 0.9}, {7.0, 0.5, 0.3});
  ~OneMode() {
    FreeOperator(&H);
    FreeOperator(&V);
    FreeTriDiagonalMatrix(&B);
  }
  WaveFunctionType Psi(bool complex) const { return MakeState(2, {{1u, 1.0}}, complex); }
};

TEST(LanczosTriDiagonalizeDyson, OneModeImpurityWithOneBath) {
  OneMode f;
  const int threads = omp_get_max_threads();
  for (Driver driver : {&LanczosTriDiagonalizeDyson, &LanczosTriDiagonalizeDysonLowMem}) {
    std::vector<cplx> first;
    for (int t : {1, 4}) {
      omp_set_num_threads(t);
      TriDiagonalMatrixType result;
      result.N = 4;
      ASSERT_EQ(Quietly([&] { return driver(f.H, f.Psi(false), 1e-14, 1, &f.V, &f.B, 1, &result); }), 0);
      for (size_t i = 0; i < kZ.size(); ++i) {
        const cplx z = kZ[i];
        const cplx expected = 1.0 / (z - f.eps - f.v * f.v * BathG(f.B, z));
        const cplx got = ChainG(result, z);
        EXPECT_NEAR(std::abs(got - expected), 0.0, 1e-12) << z;
        if (t == 1)
          first.push_back(got);
        else
          EXPECT_NEAR(std::abs(got - first[i]), 0.0, 1e-12 * std::abs(got));
      }
      FreeTriDiagonalMatrix(&result);
    }
  }
  omp_set_num_threads(threads);
}

TEST(LanczosTriDiagonalizeDyson, CouplingThatAnnihilatesEveryKrylovVectorLeavesTheImpurity) {
  // Two hopping modes in the one-particle sector; the coupling empties mode 2, never occupied.
  OperatorType H = BuildOperator(3, 0,
                                 {{{An(0), Cr(0)}, 0.3, false},
                                  {{An(1), Cr(1)}, -0.5, false},
                                  {{An(1), Cr(0)}, 0.4, false},
                                  {{An(0), Cr(1)}, 0.4, false}});
  OperatorType V = BuildOperator(3, 0, {{{An(2)}, 0.8, false}});
  TriDiagonalMatrixType B = MakeChain({0.0, 0.1, 0.6}, {1.0, 0.5});
  const std::vector<double> dense = {0.3, 0.4, 0.4, -0.5};
  for (Driver driver : {&LanczosTriDiagonalizeDyson, &LanczosTriDiagonalizeDysonLowMem}) {
    TriDiagonalMatrixType result;
    result.N = 6;
    ASSERT_EQ(Quietly([&] {
                return driver(H, MakeState(3, {{1u, 1.0}}, false), 1e-14, 2, &V, &B, 1, &result);
              }),
              0);
    for (cplx z : kZ) EXPECT_NEAR(std::abs(ChainG(result, z) - DenseG(dense, 2, z)), 0.0, 1e-12) << z;
    FreeTriDiagonalMatrix(&result);
  }
  FreeOperator(&H);
  FreeOperator(&V);
  FreeTriDiagonalMatrix(&B);
}

TEST(LanczosTriDiagonalizeDyson, ComplexCouplingsFailClearly) {
  OneMode f;
  for (Driver driver : {&LanczosTriDiagonalizeDyson, &LanczosTriDiagonalizeDysonLowMem,
                        &LanczosTriDiagonalizeDysonSecondOrderALowMem}) {
    TriDiagonalMatrixType result;
    result.N = 4;
    const std::string text =
        CapturedStdout([&] { EXPECT_EQ(driver(f.H, f.Psi(true), 1e-14, 1, &f.V, &f.B, 1, &result), 1); });
    EXPECT_NE(text.find("complex lattices are not supported"), std::string::npos) << text;
    EXPECT_NE(text.find("TridiagonalizeImpurityCoupledToBathDyson failed in LanczosTriDiagonalizeDyson\n"),
              std::string::npos);
    EXPECT_EQ(text.find("Timing results"), std::string::npos);
    EXPECT_EQ(result.a, nullptr);
  }
}

TEST(LanczosTriDiagonalizeDyson, LowMemPrintsItsTimerTableAfterSuccess) {
  OneMode f;
  TriDiagonalMatrixType result;
  result.N = 4;
  const std::string text = CapturedStdout([&] {
    EXPECT_EQ(LanczosTriDiagonalizeDysonLowMem(f.H, f.Psi(false), 1e-14, 1, &f.V, &f.B, 1, &result), 0);
  });
  EXPECT_EQ(text.rfind("\nStart of LanczosTriDiagonalizeDysonLowMem\n\n", 0), 0u) << text;
  EXPECT_NE(text.find("Create perturbation 1 from 1\n"), std::string::npos);
  const size_t table = text.find("Timing results\n");
  ASSERT_NE(table, std::string::npos);
  for (const char* name :
       {"| Total\n", "| Krylov\n", "| Creation of matrix elements\n", "| Final Tridiagonalize\n"})
    EXPECT_NE(text.find(name, table), std::string::npos) << name;
  FreeTriDiagonalMatrix(&result);

  // The variant with powers of H is not available.
  result.N = 4;
  const std::string stub = CapturedStdout([&] {
    EXPECT_EQ(LanczosTriDiagonalizeDysonFullLowMem(f.H, 1, f.Psi(false), 1e-14, 1, &f.V, &f.B, 1, &result),
              1);
  });
  EXPECT_NE(stub.find("LanczosTriDiagonalizeDysonFullLowMem is not implemented"), std::string::npos);
}

TEST(LanczosTriDiagonalizeDyson, SecondOrderWithTwoBathsUsesOnePair) {
  // Two occupied modes; V0 empties mode 0, V1 mode 1. One Krylov vector; each coupled space and
  // the pair space have one state, so the lattice is impurity, two bath sites and a pair site.
  const double e0 = 0.3, e1 = -0.2, v0 = 0.5, v1 = 0.7;
  OperatorType H = BuildOperator(2, 0, {{{An(0), Cr(0)}, e0, false}, {{An(1), Cr(1)}, e1, false}});
  OperatorType V[2] = {BuildOperator(2, 0, {{{An(0)}, v0, false}}),
                       BuildOperator(2, 0, {{{An(1)}, v1, false}})};
  TriDiagonalMatrixType B[2] = {MakeChain({0.0, 0.15}, {1.0}), MakeChain({0.0, -0.45}, {1.0})};
  TriDiagonalMatrixType result;
  result.N = 4;
  const std::string text = CapturedStdout([&] {
    EXPECT_EQ(LanczosTriDiagonalizeDysonSecondOrderALowMem(H, MakeState(2, {{3u, 1.0}}, false), 1e-14, 1, V,
                                                           B, 2, &result),
              0);
  });
  EXPECT_EQ(text.rfind("\nStart of LanczosTriDiagonalizeDysonSecondOrderALowMem\n\n", 0), 0u);
  const size_t first = text.find("Create perturbation 1 from 2\n");
  EXPECT_NE(first, std::string::npos);
  EXPECT_NE(text.find("Create perturbation 2 from 2\n", first), std::string::npos);
  EXPECT_NE(text.find("Create 2nd order perturbation 2 1 from 1\n"), std::string::npos) << text;
  // Bath 0 site: mode 1 left (energy e1 + B0.a1), coupling v0; bath 1 site: e0 + B1.a1, v1; pair
  // site: vacuum (0 + B1.a1 + B0.a1), coupled by v0 to bath 1's site (pair matrix 0) and by v1
  // to bath 0's site (pair matrix 1).
  const double s0 = e1 + 0.15, s1 = e0 - 0.45, sp = 0.15 - 0.45;
  const std::vector<double> dense = {e0 + e1, v0, v1, 0,   //
                                     v0,      s0, 0,  v1,  //
                                     v1,      0,  s1, v0,  //
                                     0,       v1, v0, sp};
  for (cplx z : kZ) EXPECT_NEAR(std::abs(ChainG(result, z) - DenseG(dense, 4, z)), 0.0, 1e-12) << z;
  FreeTriDiagonalMatrix(&result);
  FreeOperator(&H);
  for (OperatorType& op : V) FreeOperator(&op);
  for (TriDiagonalMatrixType& b : B) FreeTriDiagonalMatrix(&b);
}

// One electron on three modes from the block c0+, c1+: the gathered basis spans the sector, and
// V = v c0 maps it onto the vacuum, a one-state coupled space whose energy is that of H + HB on
// the vacuum (HB a constant c) and whose couplings carry the total weight v^2.
TEST(LanczosTriDiagonalizeDyson, BlockFormGathersTheBasisAndReturnsThePieces) {
  const double v = 0.6, c = 0.45;
  std::vector<Term> terms;
  for (unsigned i = 0; i < 3; ++i)
    for (unsigned j = 0; j < 3; ++j) terms.push_back({{An(j), Cr(i)}, i == j ? 0.5 * i : -0.3, false});
  OperatorType H = BuildOperator(3, 0, terms);
  OperatorType V = BuildOperator(3, 0, {{{An(0)}, v, false}});
  OperatorType HB = BuildOperator(3, 0, {{{}, c, false}});
  for (const OperatorType* hb :
       {static_cast<const OperatorType*>(nullptr), static_cast<const OperatorType*>(&HB)}) {
    BlockTriDiagonalMatrixType chain;
    chain.N = 3;
    chain.BlockSize = 2;
    chain.QComplex = 0;
    ASSERT_EQ(InitBlockTridiagonalMatrix(&chain), 0);
    std::vector<WaveFunctionType> psi(2);
    psi[0] = MakeState(3, {}, false, 8);
    ASSERT_EQ(WaveFunctionInitCopyBasis(&psi[1], psi[0]), 0);
    for (Mask m : {1u, 2u}) {
      const auto det = MaskToDet(m, 3);
      double re[2] = {m == 1u ? 1.0 : 0.0, m == 2u ? 1.0 : 0.0};
      ASSERT_EQ(RealBlockWaveFunctionAddElement(psi.data(), det.data(), re, 2), 0);
    }
    std::vector<WaveFunctionType*> basis(3, nullptr);
    std::vector<unsigned> sizes(3, 0);
    CompactMatrixType* couplings = nullptr;
    CompactMatrixType E;
    ASSERT_EQ(Quietly([&] {
                return LanczosBlockTriDiagonalizeDysonHABandHBRestricted(
                    H, psi.data(), DeterminantRestrictionType{}, 1e-12, &V, hb, 1, &chain, basis.data(),
                    sizes.data(), nullptr, &couplings, &E);
              }),
              0);
    const unsigned nq = sizes[0] + sizes[1] + (basis[2] != nullptr ? sizes[2] : 0);
    EXPECT_EQ(nq, 3u);
    EXPECT_EQ(basis[1], basis[0] + sizes[0]);
    ASSERT_EQ(E.Ni, 1u);
    ASSERT_EQ(E.Nj, nq);
    ASSERT_NE(couplings, nullptr);
    ASSERT_EQ(couplings[0].Ni, nq);
    const double* C = static_cast<const double*>(couplings[0].Data);
    double total = 0;
    unsigned coupled = 0, which = 0;
    for (unsigned s = 0; s < nq; ++s) {
      double row = 0;
      for (unsigned j = 0; j < nq; ++j) row += C[s * nq + j] * C[s * nq + j];
      if (row > 1e-20) {
        ++coupled;
        which = s;
      }
      total += row;
    }
    EXPECT_EQ(coupled, 1u);
    EXPECT_NEAR(total, v * v, 1e-12);
    EXPECT_NEAR(static_cast<const double*>(E.Data)[which], hb != nullptr ? c : 0.0, 1e-12);
    FreeCompactMatrix(&couplings[0]);
    std::free(couplings);
    FreeCompactMatrix(&E);
    FreeDysonBlockBasis(basis.data(), sizes.data(), chain.N);
    BlockWaveFunctionFree(psi.data(), 2);
    FreeBlockTridiagonalMatrix(&chain);
  }
  FreeOperator(&H);
  FreeOperator(&V);
  FreeOperator(&HB);
}

TEST(LanczosTriDiagonalizeDyson, RefusesMissingArguments) {
  OneMode f;
  TriDiagonalMatrixType result;
  result.N = 2;
  std::string text = CapturedStdout([&] {
    EXPECT_EQ(LanczosTriDiagonalizeDysonLowMem(f.H, f.Psi(false), 1e-14, 0, &f.V, &f.B, 1, &result), 1);
  });
  EXPECT_NE(text.find("LanczosTriDiagonalizeDysonLowMem"), std::string::npos);
  text = CapturedStdout([&] {
    EXPECT_EQ(LanczosTriDiagonalizeDyson(f.H, f.Psi(false), 1e-14, 1, nullptr, &f.B, 1, &result), 1);
  });
  EXPECT_NE(text.find("LanczosTriDiagonalizeDyson"), std::string::npos);
}

}  // namespace
