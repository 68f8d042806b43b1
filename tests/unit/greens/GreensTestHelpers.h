// Independent references for the Green's-function tests: dense complex inverses by LAPACK.
#pragma once

#include <complex>
#include <vector>

#include "core/Lapack.h"

using cplx = std::complex<double>;

// Inverse of the n x n row-major matrix A (the inverse of the transpose is the transpose of
// the inverse, so the storage order does not matter).
inline std::vector<cplx> DenseInverse(std::vector<cplx> A, int n) {
  std::vector<int> ipiv(n);
  int info = 0;
  auto* data = reinterpret_cast<Complex16*>(A.data());
  zgetrf_(&n, &n, data, &n, ipiv.data(), &info);
  int lwork = 4 * n;
  std::vector<Complex16> work(lwork);
  zgetri_(&n, data, &n, ipiv.data(), work.data(), &lwork, &info);
  return A;
}

inline cplx ToStd(Complex16 z) {
  return cplx(z.re, z.im);
}
