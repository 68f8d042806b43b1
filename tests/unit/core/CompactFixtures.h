// Small helpers for the compact-matrix tests: building matrices from values, a slow dense
// complex reference (plain loops, no BLAS) and element comparisons.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "core/CompactMatrix.h"
#include "core/Complex.h"

namespace fixtures {

// A matrix filled from values in row-major order (pairs when complex).
inline CompactMatrixType Make(unsigned ni, unsigned nj, bool complex, const std::vector<double>& values) {
  CompactMatrixType m;
  m.Ni = ni;
  m.Nj = nj;
  m.IsComplex = complex ? 1 : 0;
  EXPECT_EQ(InitCompactMatrix(&m), 0);
  if (!values.empty()) std::memcpy(m.Data, values.data(), values.size() * sizeof(double));
  return m;
}

// A deterministic, irregular matrix: no structure that could hide an index or a sign slip.
inline CompactMatrixType Filled(unsigned ni, unsigned nj, bool complex, double seed) {
  std::vector<double> v(static_cast<size_t>(ni) * nj * (complex ? 2 : 1));
  for (size_t k = 0; k < v.size(); ++k) v[k] = std::sin(1.7 * k + seed) + 0.3 * std::cos(0.37 * k * k + seed);
  return Make(ni, nj, complex, v);
}

inline Complex16 At(const CompactMatrixType& m, size_t i, size_t j) {
  const double* d = static_cast<const double*>(m.Data);
  const size_t at = i * m.Nj + j;
  return m.IsComplex ? Complex16{d[2 * at], d[2 * at + 1]} : Complex16{d[at], 0};
}

// Dense complex matrix of the reference computations.
struct Dense {
  size_t ni = 0, nj = 0;
  std::vector<Complex16> v;
  Complex16& operator()(size_t i, size_t j) { return v[i * nj + j]; }
  Complex16 operator()(size_t i, size_t j) const { return v[i * nj + j]; }
};

inline Dense Zero(size_t ni, size_t nj) {
  Dense d;
  d.ni = ni;
  d.nj = nj;
  d.v.assign(ni * nj, Complex16{0, 0});
  return d;
}

inline Dense ToDense(const CompactMatrixType& m) {
  Dense d = Zero(m.Ni, m.Nj);
  for (size_t i = 0; i < m.Ni; ++i)
    for (size_t j = 0; j < m.Nj; ++j) d(i, j) = At(m, i, j);
  return d;
}

// op(X) for the operation letters 'N', 'T', 'C', '*'.
inline Dense Op(char op, const Dense& x) {
  const bool transpose = op == 'T' || op == 'C', conjugate = op == 'C' || op == '*';
  Dense r = transpose ? Zero(x.nj, x.ni) : Zero(x.ni, x.nj);
  for (size_t i = 0; i < x.ni; ++i)
    for (size_t j = 0; j < x.nj; ++j) {
      const Complex16 z = conjugate ? Conjugate(x(i, j)) : x(i, j);
      if (transpose)
        r(j, i) = z;
      else
        r(i, j) = z;
    }
  return r;
}

inline Dense Mul(const Dense& a, const Dense& b) {
  Dense r = Zero(a.ni, b.nj);
  for (size_t i = 0; i < a.ni; ++i)
    for (size_t j = 0; j < b.nj; ++j)
      for (size_t k = 0; k < a.nj; ++k) r(i, j) += a(i, k) * b(k, j);
  return r;
}

inline Dense Identity(size_t n) {
  Dense r = Zero(n, n);
  for (size_t k = 0; k < n; ++k) r(k, k) = Complex16{1, 0};
  return r;
}

// Largest element-wise modulus of m - expect; infinite on a shape mismatch.
inline double MaxDiff(const CompactMatrixType& m, const Dense& expect) {
  if (m.Ni != expect.ni || m.Nj != expect.nj) return INFINITY;
  double worst = 0;
  for (size_t i = 0; i < m.Ni; ++i)
    for (size_t j = 0; j < m.Nj; ++j) worst = std::fmax(worst, Cabs(At(m, i, j) - expect(i, j)));
  return worst;
}

inline double MaxDiff(const Dense& a, const Dense& b) {
  if (a.ni != b.ni || a.nj != b.nj) return INFINITY;
  double worst = 0;
  for (size_t k = 0; k < a.v.size(); ++k) worst = std::fmax(worst, Cabs(a.v[k] - b.v[k]));
  return worst;
}

// Bit-for-bit snapshot of a matrix's elements, to check that operands come back unchanged.
inline std::vector<double> Snapshot(const CompactMatrixType& m) {
  const size_t n = static_cast<size_t>(m.Ni) * m.Nj * (m.IsComplex ? 2 : 1);
  const double* d = static_cast<const double*>(m.Data);
  return std::vector<double>(d, d + n);
}

// A Hermitian (real symmetric when real) matrix of order n.
inline CompactMatrixType Hermitian(unsigned n, bool complex, double seed) {
  CompactMatrixType a = Filled(n, n, complex, seed);
  double* d = static_cast<double*>(a.Data);
  const size_t w = complex ? 2 : 1;
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j <= i; ++j) {
      d[(j * n + i) * w] = d[(i * n + j) * w];
      if (complex) d[(j * n + i) * w + 1] = i == j ? 0 : -d[(i * n + j) * w + 1];
    }
  return a;
}

}  // namespace fixtures
