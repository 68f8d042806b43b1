// Shared references for the tests of the chain, star and block forms of dense matrices: the
// bridge between MatrixType and the dense complex helpers, unitarity, the transformed matrix
// conj(U) H U^T and the impurity block of (z - H)^-1, all computed independently of the code
// under test.
#pragma once

#include <gtest/gtest.h>

#include <complex>
#include <random>
#include <vector>

#include "core/Matrix.h"
#include "greens/BlockGreensTestHelpers.h"

// A MatrixType holding d (the real parts only unless complex).
inline MatrixType MatrixOf(const Dense& d, bool complex) {
  MatrixType m;
  m.Ni = static_cast<uint32_t>(d.rows);
  m.Nj = static_cast<uint32_t>(d.cols);
  m.IsComplex = complex ? 1 : 0;
  EXPECT_EQ(InitMatrix(&m), 0);
  for (size_t i = 0; i < d.rows; ++i)
    for (size_t j = 0; j < d.cols; ++j) {
      m.Re[i][j] = d(i, j).real();
      if (complex) m.Im[i][j] = d(i, j).imag();
    }
  return m;
}

inline Dense DenseOf(const MatrixType& m) {
  Dense d{m.Ni, m.Nj, std::vector<cplx>(static_cast<size_t>(m.Ni) * m.Nj)};
  for (size_t i = 0; i < d.rows; ++i)
    for (size_t j = 0; j < d.cols; ++j) d(i, j) = cplx(m.Re[i][j], m.IsComplex ? m.Im[i][j] : 0.0);
  return d;
}

inline Dense Identity(size_t n) {
  Dense d{n, n, std::vector<cplx>(n * n)};
  for (size_t i = 0; i < n; ++i) d(i, i) = 1;
  return d;
}

inline double MaxDeviation(const Dense& a, const Dense& b) {
  double m = 0;
  for (size_t k = 0; k < a.v.size(); ++k) m = std::max(m, std::abs(a.v[k] - b.v[k]));
  return m;
}

// Rows of U orthonormal: U U^dagger = 1.
inline void ExpectUnitary(const MatrixType& U, double tol = 1e-13) {
  const Dense u = DenseOf(U);
  ASSERT_EQ(u.rows, u.cols);
  EXPECT_LT(MaxDeviation(u * Op(u, 'C'), Identity(u.rows)), tol);
}

// conj(U) H U^T: element (i, j) is <u_i|H|u_j> for the rows u of U.
inline Dense Transformed(const MatrixType& H, const MatrixType& U) {
  const Dense u = DenseOf(U);
  return Op(u, '*') * DenseOf(H) * Op(u, 'T');
}

// Rows first .. first+rows-1 and columns firstCol .. firstCol+cols-1 of d.
inline Dense Window(const Dense& d, size_t first, size_t rows, size_t firstCol, size_t cols) {
  Dense w{rows, cols, std::vector<cplx>(rows * cols)};
  for (size_t i = 0; i < rows; ++i)
    for (size_t j = 0; j < cols; ++j) w(i, j) = d(first + i, firstCol + j);
  return w;
}

inline Dense Inverse(const Dense& d) {
  return Dense{d.rows, d.cols, DenseInverse(d.v, static_cast<int>(d.rows))};
}

inline Dense Minus(const Dense& a, const Dense& b) {
  Dense r = a;
  for (size_t k = 0; k < r.v.size(); ++k) r.v[k] -= b.v[k];
  return r;
}

// z - d for a square d.
inline Dense ZMinus(cplx z, const Dense& d) {
  Dense r = Identity(d.rows);
  for (cplx& x : r.v) x *= z;
  return Minus(r, d);
}

// The leading t x t block of (z - H)^-1.
inline Dense ImpurityResolvent(const MatrixType& H, cplx z, size_t t) {
  return Window(Inverse(ZMinus(z, DenseOf(H))), 0, t, 0, t);
}

// A random Hermitian matrix of order n as a MatrixType.
inline MatrixType RandomHermitianMatrix(size_t n, bool complex, unsigned seed) {
  std::mt19937 gen(seed);
  return MatrixOf(RandomHermitian(n, complex, gen), complex);
}
