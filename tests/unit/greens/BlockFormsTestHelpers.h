// Fixtures and independent references for the tests of block chains, stars and natural-impurity-
// orbital forms: random chains and stars, their blocks as dense matrices, and their Green's
// functions evaluated straight from the definitions by dense inverses.
#pragma once

#include <gtest/gtest.h>

#include <complex>
#include <random>
#include <vector>

#include "greens/BlockAnderson.h"
#include "greens/BlockGreensTestHelpers.h"
#include "greens/BlockTriDiagonal.h"

inline Dense ChainBlock(const BlockTriDiagonalMatrixType& M, bool inA, size_t k) {
  const size_t n = M.BlockSize;
  const double* x = inA ? BlockTriDiagonalABlock(M, k) : BlockTriDiagonalBBlock(M, k);
  Dense d{n, n, std::vector<cplx>(n * n)};
  for (size_t i = 0; i < n * n; ++i) d.v[i] = M.QComplex ? cplx(x[2 * i], x[2 * i + 1]) : cplx(x[i], 0);
  return d;
}

inline void SetChainBlock(BlockTriDiagonalMatrixType* M, bool inA, size_t k, const Dense& d) {
  double* x = inA ? BlockTriDiagonalABlock(*M, k) : BlockTriDiagonalBBlock(*M, k);
  for (size_t i = 0; i < d.v.size(); ++i) {
    if (M->QComplex) {
      x[2 * i] = d.v[i].real();
      x[2 * i + 1] = d.v[i].imag();
    } else {
      x[i] = d.v[i].real();
    }
  }
}

// A chain of N levels with random Hermitian A1..AN, random B0..B(N-1) and a random A0.
inline BlockTriDiagonalMatrixType RandomBlockChain(uint32_t N, uint32_t n, bool complex, unsigned seed) {
  std::mt19937 gen(seed);
  BlockTriDiagonalMatrixType M;
  M.N = N;
  M.BlockSize = n;
  M.QComplex = complex ? 1 : 0;
  EXPECT_EQ(InitBlockTridiagonalMatrix(&M), 0);
  SetChainBlock(&M, true, 0, RandomDense(n, n, complex, gen));
  for (uint32_t k = 1; k <= N; ++k) SetChainBlock(&M, true, k, RandomHermitian(n, complex, gen));
  for (uint32_t k = 0; k < N; ++k) SetChainBlock(&M, false, k, RandomDense(n, n, complex, gen));
  return M;
}

// The chain's matrix built here from its blocks (levels 1..N).
inline Dense ChainDense(const BlockTriDiagonalMatrixType& M) {
  const size_t n = M.BlockSize;
  const size_t dim = M.N * n;
  Dense d{dim, dim, std::vector<cplx>(dim * dim)};
  for (size_t k = 1; k <= M.N; ++k) {
    const Dense A = ChainBlock(M, true, k);
    for (size_t r = 0; r < n; ++r)
      for (size_t c = 0; c < n; ++c) d((k - 1) * n + r, (k - 1) * n + c) = A(r, c);
    if (k == M.N) continue;
    const Dense B = ChainBlock(M, false, k);
    for (size_t r = 0; r < n; ++r)
      for (size_t c = 0; c < n; ++c) {
        d((k - 1) * n + r, k * n + c) = B(r, c);
        d(k * n + c, (k - 1) * n + r) = std::conj(B(r, c));
      }
  }
  return d;
}

// (z - H)^-1 of a dense square H.
inline Dense Resolvent(const Dense& H, cplx z) {
  std::vector<cplx> a(H.v.size());
  for (size_t i = 0; i < H.rows; ++i)
    for (size_t j = 0; j < H.cols; ++j) a[i * H.cols + j] = (i == j ? z : cplx(0)) - H(i, j);
  return Dense{H.rows, H.cols, DenseInverse(a, static_cast<int>(H.rows))};
}

inline Dense TopLeft(const Dense& X, size_t n) {
  Dense d{n, n, std::vector<cplx>(n * n)};
  for (size_t r = 0; r < n; ++r)
    for (size_t c = 0; c < n; ++c) d(r, c) = X(r, c);
  return d;
}

inline Dense Plus(Dense a, const Dense& b) {
  for (size_t i = 0; i < a.v.size(); ++i) a.v[i] += b.v[i];
  return a;
}

// G(z) = A0 + conj(B0) [(z - M)^-1]_{level 1} B0^T.
inline Block ChainG(const BlockTriDiagonalMatrixType& M, cplx z) {
  const size_t n = M.BlockSize;
  Dense g = ChainBlock(M, true, 0);
  if (M.N > 0) {
    const Dense B0 = ChainBlock(M, false, 0);
    g = Plus(g, Op(B0, '*') * TopLeft(Resolvent(ChainDense(M), z), n) * Op(B0, 'T'));
  }
  return g.v;
}

inline Dense StarBlock(const BlockAndersonMatrixType& S, bool inA, size_t k) {
  const size_t n = S.BlockSize;
  const double* x = (inA ? S.A : S.B) + k * n * n * (S.QComplex ? 2 : 1);
  Dense d{n, n, std::vector<cplx>(n * n)};
  for (size_t i = 0; i < n * n; ++i) d.v[i] = S.QComplex ? cplx(x[2 * i], x[2 * i + 1]) : cplx(x[i], 0);
  return d;
}

// G(z) = A0 + conj(B0) (z - A1 - sum over k of Bk (z - A(k+1))^-1 Bk^H)^-1 B0^T.
inline Block StarG(const BlockAndersonMatrixType& S, cplx z) {
  Dense x = StarBlock(S, true, 1);
  for (size_t k = 1; k < S.N; ++k) {
    const Dense B = StarBlock(S, false, k);
    x = Plus(x, B * Resolvent(StarBlock(S, true, k + 1), z) * Op(B, 'C'));
  }
  const Dense B0 = StarBlock(S, false, 0);
  return Plus(StarBlock(S, true, 0), Op(B0, '*') * Resolvent(x, z) * Op(B0, 'T')).v;
}

// G(z) = A0 + Gval(z) + Gcon(z).
inline Block FormG(const BlockNaturalImpurityOrbitalMatrixType& F, cplx z) {
  Block g = DenseOf(F.A0).v;
  const Block v = ChainG(F.val, z);
  const Block c = ChainG(F.con, z);
  for (size_t i = 0; i < g.size(); ++i) g[i] += v[i] + c[i];
  return g;
}

// The largest deviation of two Green's functions over random energies, relative to the largest
// element of the first.
template <class F1, class F2>
double GreensDeviation(F1&& first, F2&& second, unsigned seed) {
  double dev = 0;
  double scale = 1e-300;
  for (cplx z : RandomUpperHalfPlane(6, seed)) {
    const Block a = first(z);
    const Block b = second(z);
    EXPECT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
      dev = std::max(dev, std::abs(a[i] - b[i]));
      scale = std::max(scale, std::abs(a[i]));
    }
  }
  return dev / scale;
}
