// Shared fixtures and independent references for the Green's-function tests: records built from
// literal values, dense complex inverses by LAPACK, and products checked against a written-out
// dense matrix.
#pragma once

#include <gtest/gtest.h>

#include <complex>
#include <functional>
#include <vector>

#include "core/Lapack.h"
#include "greens/AndersonMatrix.h"
#include "greens/ListOfPoles.h"
#include "greens/TriDiagonalMatrix.h"

using cplx = std::complex<double>;

inline cplx ToStd(Complex16 z) {
  return cplx(z.re, z.im);
}

// Chain of a.size() - 1 sites (a[0], b[0] the constant part and weight).
inline TriDiagonalMatrixType MakeChain(const std::vector<double>& a, const std::vector<double>& b) {
  TriDiagonalMatrixType T;
  T.N = static_cast<uint32_t>(a.size() - 1);
  testing::internal::CaptureStdout();  // a chain without sites announces itself
  EXPECT_EQ(InitTriDiagonalMatrix(&T), 0);
  testing::internal::GetCapturedStdout();
  for (size_t i = 0; i < a.size(); ++i) T.a[i] = a[i];
  for (size_t i = 0; i < b.size(); ++i) T.b[i] = b[i];
  return T;
}

// Star of b.size() levels.
inline AndersonMatrixType MakeStar(const std::vector<double>& a, const std::vector<double>& b) {
  AndersonMatrixType S;
  S.N = static_cast<uint32_t>(b.size());
  EXPECT_EQ(InitAndersonMatrix(&S), 0);
  for (size_t i = 0; i < a.size(); ++i) S.a[i] = a[i];
  for (size_t i = 0; i < b.size(); ++i) S.b[i] = b[i];
  return S;
}

inline ListOfPoles MakePoles(const std::vector<double>& e, const std::vector<double>& w, double a0 = 0) {
  ListOfPoles P;
  P.N = static_cast<uint32_t>(e.size());
  EXPECT_EQ(InitListOfPoles(&P), 0);
  for (size_t j = 0; j < e.size(); ++j) {
    P.a[j] = e[j];
    P.b[j] = w[j];
  }
  P.a0 = a0;
  return P;
}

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

// The complex matrix-vector product and the real and complex quadratic forms of a record
// against the dense real symmetric n x n matrix M it stands for.
inline void ExpectProductsMatchDense(
    const std::vector<double>& M, uint32_t n,
    const std::function<void(const double*, const double*, double*, double*)>& product,
    const std::function<void(const double*, double*)>& quadratic,
    const std::function<void(const double*, const double*, double*, double*)>& complexQuadratic) {
  std::vector<double> xr(n), xi(n), yr(n), yi(n);
  for (uint32_t i = 0; i < n; ++i) {
    xr[i] = 1.0 + i * (i % 2 ? -0.5 : 0.75);
    xi[i] = std::cos(2.0 * i);
  }
  product(xr.data(), xi.data(), yr.data(), yi.data());
  double qr = 0, qx = 0;
  for (uint32_t i = 0; i < n; ++i) {
    double sr = 0, si = 0;
    for (uint32_t j = 0; j < n; ++j) {
      sr += M[i * n + j] * xr[j];
      si += M[i * n + j] * xi[j];
    }
    EXPECT_NEAR(yr[i], sr, 1e-13);
    EXPECT_NEAR(yi[i], si, 1e-13);
    qr += xr[i] * sr;
    qx += xr[i] * sr + xi[i] * si;
  }
  double s = 0, sRe = 0, sIm = 1;
  quadratic(xr.data(), &s);
  complexQuadratic(xr.data(), xi.data(), &sRe, &sIm);
  EXPECT_NEAR(s, qr, 1e-12);
  EXPECT_NEAR(sRe, qx, 1e-12);
  EXPECT_EQ(sIm, 0);
}

// M times its computed inverse MI is the identity.
inline void ExpectInverse(const std::vector<double>& M, uint32_t n, const MatrixType& MI) {
  ASSERT_EQ(MI.Ni, n);
  for (uint32_t i = 0; i < n; ++i)
    for (uint32_t j = 0; j < n; ++j) {
      double t = 0;
      for (uint32_t k = 0; k < n; ++k) t += M[i * n + k] * MI.Re[k][j];
      EXPECT_NEAR(t, i == j ? 1.0 : 0.0, 1e-12);
    }
}
