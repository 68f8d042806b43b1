// Small helpers for the MatrixType tests: matrices from values, irregular and Hermitian
// fixtures, and the bridge to the dense complex reference of the compact-matrix tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "CompactFixtures.h"
#include "core/CompactMatrix.h"
#include "core/Matrix.h"

namespace fixtures {

// A matrix filled from values in row-major order; im (when given) makes it complex.
inline MatrixType MakeMatrix(unsigned ni, unsigned nj, const std::vector<double>& re,
                             const std::vector<double>& im = {}) {
  MatrixType m;
  m.Ni = ni;
  m.Nj = nj;
  m.IsComplex = im.empty() ? 0 : 1;
  EXPECT_EQ(InitMatrix(&m), 0);
  for (size_t k = 0; k < re.size(); ++k) m.Re[0][k] = re[k];
  for (size_t k = 0; k < im.size(); ++k) m.Im[0][k] = im[k];
  return m;
}

// The MatrixType twin of a compact fixture, which is released.
inline MatrixType FromCompact(CompactMatrixType c) {
  MatrixType m;
  EXPECT_EQ(CompactMatrixCopyToMatrix(&m, c), 0);
  FreeCompactMatrix(&c);
  return m;
}

// A deterministic, irregular matrix: no structure that could hide an index or a sign slip.
inline MatrixType IrregularMatrix(unsigned ni, unsigned nj, bool complex, double seed) {
  return FromCompact(Filled(ni, nj, complex, seed));
}

// A Hermitian (real symmetric when real) matrix of order n.
inline MatrixType HermitianMatrix(unsigned n, bool complex, double seed) {
  return FromCompact(Hermitian(n, complex, seed));
}

inline Complex16 At(const MatrixType& m, size_t i, size_t j) {
  return Complex16{m.Re[i][j], m.IsComplex ? m.Im[i][j] : 0.0};
}

inline Dense ToDense(const MatrixType& m) {
  Dense d = Zero(m.Ni, m.Nj);
  for (size_t i = 0; i < m.Ni; ++i)
    for (size_t j = 0; j < m.Nj; ++j) d(i, j) = At(m, i, j);
  return d;
}

inline double MaxDiff(const MatrixType& m, const Dense& expect) {
  return MaxDiff(ToDense(m), expect);
}

// Bit-for-bit snapshot of a matrix's elements (real block, then imaginary block).
inline std::vector<double> Snapshot(const MatrixType& m) {
  const size_t n = static_cast<size_t>(m.Ni) * m.Nj;
  std::vector<double> v;
  if (n == 0) return v;
  v.assign(m.Re[0], m.Re[0] + n);
  if (m.IsComplex) v.insert(v.end(), m.Im[0], m.Im[0] + n);
  return v;
}

}  // namespace fixtures
