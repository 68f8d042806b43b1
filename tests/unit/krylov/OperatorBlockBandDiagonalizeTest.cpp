// Block band form of an operator from starting states on different bases: for a one-particle
// Hamiltonian started from one-electron states the chain gives the one-particle resolvent
// between them, as the dense band reduction of its matrix does; the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "TestSupport.h"
#include "greens/BlockEvaluation.h"
#include "krylov/CompactMatrixBlockBandDiagonalize.h"
#include "krylov/LanczosBlockTriDiagonalize.h"
#include "krylov/OperatorBlockBandDiagonalize.h"
#include "operator/OperatorRotation.h"
#include "wavefunction/WaveFunctionArithmetic.h"
#include "wavefunction/WaveFunctionConstruction.h"

namespace {

using cplx = std::complex<double>;

cplx At(const CompactMatrixType& m, size_t i, size_t j) {
  const auto* d = static_cast<const double*>(m.Data);
  const size_t k = i * m.Nj + j;
  return m.IsComplex ? cplx(d[2 * k], d[2 * k + 1]) : cplx(d[k]);
}

// (z - h)^-1 by Gauss-Jordan elimination.
std::vector<std::vector<cplx>> Resolvent(const std::vector<std::vector<double>>& h, cplx z) {
  const size_t n = h.size();
  std::vector<std::vector<cplx>> m(n, std::vector<cplx>(2 * n, 0.0));
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < n; ++j) m[i][j] = (i == j ? z : 0.0) - h[i][j];
    m[i][n + i] = 1;
  }
  for (size_t c = 0; c < n; ++c) {
    size_t p = c;
    for (size_t r = c + 1; r < n; ++r)
      if (std::abs(m[r][c]) > std::abs(m[p][c])) p = r;
    std::swap(m[c], m[p]);
    const cplx pivot = m[c][c];
    for (cplx& x : m[c]) x /= pivot;
    for (size_t r = 0; r < n; ++r)
      if (r != c) {
        const cplx f = m[r][c];
        for (size_t j = 0; j < 2 * n; ++j) m[r][j] -= f * m[c][j];
      }
  }
  std::vector<std::vector<cplx>> inv(n, std::vector<cplx>(n));
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) inv[i][j] = m[i][n + j];
  return inv;
}

struct Fixture {
  std::vector<std::vector<double>> h;
  CompactMatrixType H;
  OperatorType O{};
  Fixture() {
    std::mt19937 rng(23);
    std::uniform_real_distribution<double> u(-1, 1);
    const size_t n = 6;
    h.assign(n, std::vector<double>(n));
    for (size_t i = 0; i < n; ++i)
      for (size_t j = i; j < n; ++j) h[i][j] = h[j][i] = u(rng);
    H.Ni = H.Nj = n;
    EXPECT_EQ(InitCompactMatrix(&H), 0);
    for (size_t i = 0; i < n; ++i)
      for (size_t j = 0; j < n; ++j) static_cast<double*>(H.Data)[i * n + j] = h[i][j];
    EXPECT_EQ(CompactMatrixToOneParticleOperator(H, &O), 0);
  }
  ~Fixture() {
    FreeCompactMatrix(&H);
    FreeOperator(&O);
  }
};

WaveFunctionType OneElectron(uint16_t mode, uint32_t modes) {
  WaveFunctionType psi{};
  EXPECT_EQ(CreateWaveFunctionFromString(&psi, &mode, 1, modes, 0, 8), 0);
  return psi;
}

TEST(OperatorBlockBandDiagonalize, OneElectronStatesGiveTheOneParticleResolvent) {
  Fixture f;
  // Two states on different bases, the second made complex: <psi_0|G|psi_1> = i G(0, 3).
  std::vector<WaveFunctionType> psi = {OneElectron(0, 6), OneElectron(3, 6)};
  ASSERT_EQ(WaveFunctionMultiply(&psi[1], 0.0, 1.0), 0);
  ASSERT_EQ(psi[1].QComplex, 1u);
  BlockTriDiagonalMatrixType M;
  int status = -1;
  Quietly([&] { status = OperatorBlockBandDiagonalize(f.O, psi.data(), 2, 1e-10, 8, &M); });
  ASSERT_EQ(status, 0);
  EXPECT_EQ(M.QComplex, 1);
  EXPECT_EQ(M.BlockSize, 2u);
  // The dense band reduction of the one-particle matrix from the unit vectors 0 and 3.
  CompactMatrixType V = CompactzeroMatrix(2, 6);
  static_cast<double*>(V.Data)[0] = 1;
  static_cast<double*>(V.Data)[6 + 3] = 1;
  BlockTriDiagonalMatrixType D;
  ASSERT_EQ(CompactMatrixBlockBandDiagonalize(&f.H, &V, &D, 1e-10, 6, 4294967295u, true, false), 0);
  const cplx phase[2] = {1.0, cplx(0, 1)};
  const size_t modes[2] = {0, 3};
  // The evaluation takes the full width: z = omega + i Gamma / 2.
  for (cplx z : {cplx(0.2, 0.3), cplx(-1.3, 0.05)}) {
    const auto want = Resolvent(f.h, z);
    CompactMatrixType G, Gd;
    ASSERT_EQ(EvaluateBlockTriDiagonalMatrix(&M, &G, z.real(), 2 * z.imag()), 0);
    ASSERT_EQ(EvaluateBlockTriDiagonalMatrix(&D, &Gd, z.real(), 2 * z.imag()), 0);
    for (size_t i = 0; i < 2; ++i)
      for (size_t j = 0; j < 2; ++j) {
        const cplx w = std::conj(phase[i]) * want[modes[i]][modes[j]] * phase[j];
        EXPECT_LT(std::abs(At(G, i, j) - w), 1e-10) << i << " " << j << " z " << z;
        EXPECT_LT(std::abs(At(Gd, i, j) - want[modes[i]][modes[j]]), 1e-10) << i << " " << j << " z " << z;
      }
    FreeCompactMatrix(&G);
    FreeCompactMatrix(&Gd);
  }
  // The states are only read.
  EXPECT_EQ(psi[0].QComplex, 0u);
  FreeBlockTridiagonalMatrix(&M);
  FreeBlockTridiagonalMatrix(&D);
  FreeCompactMatrix(&V);
  for (WaveFunctionType& p : psi) WaveFunctionFree(&p);
}

// The values of the blocks of levels 0 .. N of A and 0 .. N - 1 of B, zeros beyond the chain.
std::vector<double> Blocks(const BlockTriDiagonalMatrixType& M, uint32_t N) {
  const size_t doubles = BlockTriDiagonalBlockDoubles(M);
  std::vector<double> v;
  for (uint32_t k = 0; k <= N; ++k)
    for (size_t i = 0; i < doubles; ++i) v.push_back(k <= M.N ? BlockTriDiagonalABlock(M, k)[i] : 0.0);
  for (uint32_t k = 0; k < N; ++k)
    for (size_t i = 0; i < doubles; ++i) v.push_back(k < M.N ? BlockTriDiagonalBBlock(M, k)[i] : 0.0);
  return v;
}

// The two lists agree within a relative 1e-12 of their largest value: parallel sums merge in no
// fixed order, so two runs agree to rounding, not to the bit, on more than two threads.
void ExpectSameBlocks(const std::vector<double>& a, const std::vector<double>& b, uint32_t limit) {
  ASSERT_EQ(a.size(), b.size()) << limit;
  double scale = 0;
  for (double x : a) scale = std::max(scale, std::fabs(x));
  for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1e-12 * scale) << i << " limit " << limit;
}

TEST(OperatorBlockBandDiagonalize, ChainsGrowWithTheLevelsTheSpaceGives) {
  Fixture f;
  WaveFunctionType psi = OneElectron(2, 6);
  // The Krylov space of one electron on six modes has six states: asked for 2^32 - 1 levels
  // the run ends there, with the chain it gives for seven, and memory for what it made only.
  BlockTriDiagonalMatrixType all, seven;
  int status = -1;
  Quietly([&] { status = OperatorBlockBandDiagonalize(f.O, &psi, 1, 1e-10, 4294967295u, &all); });
  ASSERT_EQ(status, 0);
  Quietly([&] { status = OperatorBlockBandDiagonalize(f.O, &psi, 1, 1e-10, 7, &seven); });
  ASSERT_EQ(status, 0);
  EXPECT_LE(all.N, 32u);
  ExpectSameBlocks(Blocks(all, all.N), Blocks(seven, all.N), all.N);
  // A limit below the size of the space is reached through several lengthenings and gives the
  // chain of that length, as a chain of fixed length does.
  for (uint32_t limit : {1u, 2u, 3u, 5u}) {
    BlockTriDiagonalMatrixType fixed, grown;
    fixed.N = limit;
    grown.N = 1;
    fixed.BlockSize = grown.BlockSize = 1;
    ASSERT_EQ(InitBlockTridiagonalMatrix(&fixed), 0);
    ASSERT_EQ(InitBlockTridiagonalMatrix(&grown), 0);
    WaveFunctionType a{}, b{};
    ASSERT_EQ(WaveFunctionCopy(psi, &a), 0);
    ASSERT_EQ(WaveFunctionCopy(psi, &b), 0);
    Quietly([&] {
      EXPECT_EQ(LanczosBlockTriDiagonalize(f.O, &a, 1e-10, &fixed, 0.0, true), 0);
      EXPECT_EQ(LanczosBlockTriDiagonalizeGrowing(f.O, &b, nullptr, 1e-10, &grown, limit, true), 0);
    });
    EXPECT_EQ(grown.N, limit);
    ExpectSameBlocks(Blocks(grown, limit), Blocks(fixed, limit), limit);
    WaveFunctionFree(&a);
    WaveFunctionFree(&b);
    FreeBlockTridiagonalMatrix(&fixed);
    FreeBlockTridiagonalMatrix(&grown);
  }
  FreeBlockTridiagonalMatrix(&all);
  FreeBlockTridiagonalMatrix(&seven);
  WaveFunctionFree(&psi);
}

TEST(OperatorBlockBandDiagonalize, Refusals) {
  Fixture f;
  WaveFunctionType other = OneElectron(0, 7), psi = OneElectron(1, 6);
  BlockTriDiagonalMatrixType M;
  EXPECT_EQ(OperatorBlockBandDiagonalize(f.O, &other, 1, 1e-10, 4, &M), 3);
  EXPECT_EQ(OperatorBlockBandDiagonalize(f.O, &psi, 0, 1e-10, 4, &M), 3);
  EXPECT_EQ(OperatorBlockBandDiagonalize(f.O, &psi, 1, 1e-10, 0, &M), 3);
  EXPECT_EQ(M.A, nullptr);
  WaveFunctionFree(&other);
  WaveFunctionFree(&psi);
}

}  // namespace
