// Shared fixtures and independent references for the block Green's-function tests: block pole
// lists built from literal or random blocks, their Green's function evaluated straight from the
// flat layout, dense complex matrices with products and inverses, and random Hermitian matrices.
#pragma once

#include <gtest/gtest.h>

#include <complex>
#include <random>
#include <string>
#include <vector>

#include "core/CompactMatrix.h"
#include "greens/BlockListOfPoles.h"
#include "greens/GreensTestHelpers.h"

using Block = std::vector<cplx>;  // n x n, row by row

// Value number i of the flat array of P (the real part and, in a complex list, the imaginary).
inline cplx FlatValue(const BlockListOfPoles& P, size_t i) {
  return P.QComplex ? cplx(P.values[2 * i], P.values[2 * i + 1]) : cplx(P.values[i], 0);
}

inline size_t Square(const BlockListOfPoles& P) {
  return static_cast<size_t>(P.BlockSize) * P.BlockSize;
}

inline double PoleEnergy(const BlockListOfPoles& P, size_t k) {
  return FlatValue(P, k * (Square(P) + 1)).real();
}

inline Block PoleWeight(const BlockListOfPoles& P, size_t k) {
  Block w(Square(P));
  for (size_t i = 0; i < w.size(); ++i) w[i] = FlatValue(P, k * (Square(P) + 1) + 1 + i);
  return w;
}

inline Block ConstantBlock(const BlockListOfPoles& P) {
  Block w(Square(P));
  for (size_t i = 0; i < w.size(); ++i) w[i] = FlatValue(P, P.N * (Square(P) + 1) + i);
  return w;
}

// A list of energies.size() poles of block size n (complex when asked, else the real parts).
inline BlockListOfPoles MakeBlockList(uint32_t n, bool complex, const std::vector<double>& energies,
                                      const std::vector<Block>& weights, const Block& constant = {}) {
  BlockListOfPoles P;
  P.N = static_cast<uint32_t>(energies.size());
  P.BlockSize = n;
  P.QComplex = complex ? 1 : 0;
  EXPECT_EQ(InitBlockListOfPoles(&P), 0);
  const size_t w = complex ? 2 : 1;
  auto put = [&](size_t i, cplx x) {
    P.values[w * i] = x.real();
    if (complex) P.values[w * i + 1] = x.imag();
  };
  const size_t m = static_cast<size_t>(n) * n;
  for (size_t k = 0; k < energies.size(); ++k) {
    put(k * (m + 1), energies[k]);
    for (size_t i = 0; i < m; ++i) put(k * (m + 1) + 1 + i, weights[k][i]);
  }
  for (size_t i = 0; i < constant.size(); ++i) put(P.N * (m + 1) + i, constant[i]);
  return P;
}

// A random block: Hermitian positive semi-definite (A A^dagger) when asked, real when asked.
inline Block RandomBlock(uint32_t n, bool complex, bool positive, std::mt19937& gen) {
  std::uniform_real_distribution<double> u(-1, 1);
  Block a(static_cast<size_t>(n) * n);
  for (cplx& x : a) x = cplx(u(gen), complex ? u(gen) : 0);
  if (!positive) return a;
  Block w(a.size());
  for (uint32_t i = 0; i < n; ++i)
    for (uint32_t j = 0; j < n; ++j)
      for (uint32_t k = 0; k < n; ++k) w[i * n + j] += a[i * n + k] * std::conj(a[j * n + k]);
  return w;
}

inline BlockListOfPoles RandomBlockList(uint32_t N, uint32_t n, bool complex, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> e(-3, 3);
  std::vector<double> energies(N);
  std::vector<Block> weights(N);
  for (uint32_t k = 0; k < N; ++k) {
    energies[k] = e(gen);
    weights[k] = RandomBlock(n, complex, true, gen);
  }
  return MakeBlockList(n, complex, energies, weights, RandomBlock(n, complex, false, gen));
}

// G(z) = a0 + sum over poles of W_k / (z - E_k), read from the flat layout.
inline Block EvaluateBlockList(const BlockListOfPoles& P, cplx z, bool constant = true) {
  Block g = constant ? ConstantBlock(P) : Block(Square(P));
  for (size_t k = 0; k < P.N; ++k) {
    const Block w = PoleWeight(P, k);
    const cplx d = z - PoleEnergy(P, k);
    for (size_t i = 0; i < g.size(); ++i) g[i] += w[i] / d;
  }
  return g;
}

// Dense complex matrices, row-major, rows x cols.
struct Dense {
  size_t rows = 0, cols = 0;
  std::vector<cplx> v;
  cplx& operator()(size_t i, size_t j) { return v[i * cols + j]; }
  cplx operator()(size_t i, size_t j) const { return v[i * cols + j]; }
};

inline Dense DenseOf(const CompactMatrixType& M) {
  Dense d{M.Ni, M.Nj, std::vector<cplx>(static_cast<size_t>(M.Ni) * M.Nj)};
  const double* x = static_cast<const double*>(M.Data);
  for (size_t i = 0; i < d.v.size(); ++i) d.v[i] = M.IsComplex ? cplx(x[2 * i], x[2 * i + 1]) : cplx(x[i], 0);
  return d;
}

// A CompactMatrixType (fresh, freed by the caller) holding d, complex when asked.
inline CompactMatrixType CompactOf(const Dense& d, bool complex) {
  CompactMatrixType M;
  M.Ni = static_cast<uint32_t>(d.rows);
  M.Nj = static_cast<uint32_t>(d.cols);
  M.IsComplex = complex ? 1 : 0;
  EXPECT_EQ(InitCompactMatrix(&M), 0);
  double* x = static_cast<double*>(M.Data);
  for (size_t i = 0; i < d.v.size(); ++i) {
    if (complex) {
      x[2 * i] = d.v[i].real();
      x[2 * i + 1] = d.v[i].imag();
    } else {
      x[i] = d.v[i].real();
    }
  }
  return M;
}

// op 'N' as is, '*' conjugated, 'T' transposed, 'C' conjugate transposed.
inline Dense Op(const Dense& a, char op) {
  const bool t = op == 'T' || op == 'C';
  const bool c = op == '*' || op == 'C';
  Dense r{t ? a.cols : a.rows, t ? a.rows : a.cols, std::vector<cplx>(a.v.size())};
  for (size_t i = 0; i < a.rows; ++i)
    for (size_t j = 0; j < a.cols; ++j) {
      const cplx x = c ? std::conj(a(i, j)) : a(i, j);
      if (t)
        r(j, i) = x;
      else
        r(i, j) = x;
    }
  return r;
}

inline Dense operator*(const Dense& a, const Dense& b) {
  Dense r{a.rows, b.cols, std::vector<cplx>(a.rows * b.cols)};
  for (size_t i = 0; i < a.rows; ++i)
    for (size_t k = 0; k < a.cols; ++k)
      for (size_t j = 0; j < b.cols; ++j) r(i, j) += a(i, k) * b(k, j);
  return r;
}

inline Dense DenseBlock(const Block& b, size_t n) {
  return Dense{n, n, b};
}

inline Dense RandomDense(size_t rows, size_t cols, bool complex, std::mt19937& gen) {
  std::uniform_real_distribution<double> u(-1, 1);
  Dense d{rows, cols, std::vector<cplx>(rows * cols)};
  for (cplx& x : d.v) x = cplx(u(gen), complex ? u(gen) : 0);
  return d;
}

// A random Hermitian (real symmetric when not complex) matrix of order m.
inline Dense RandomHermitian(size_t m, bool complex, std::mt19937& gen) {
  const Dense a = RandomDense(m, m, complex, gen);
  Dense h = a;
  for (size_t i = 0; i < m; ++i)
    for (size_t j = 0; j < m; ++j) h(i, j) = a(i, j) + std::conj(a(j, i));
  return h;
}

inline void ExpectBlockNear(const Block& got, const Block& want, double tol, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].real(), want[i].real(), tol) << what << " element " << i;
    EXPECT_NEAR(got[i].imag(), want[i].imag(), tol) << what << " element " << i;
  }
}

// Random energies z = omega + i gamma in the upper half plane.
inline std::vector<cplx> RandomUpperHalfPlane(unsigned count, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> omega(-4, 4), gamma(0.05, 1);
  std::vector<cplx> z(count);
  for (cplx& x : z) x = cplx(omega(gen), gamma(gen));
  return z;
}
