// Shared fixtures and independent references for the Green's-function tests: records built from
// literal values or at random, dense complex inverses by LAPACK, products checked against a
// written-out dense matrix, and Green's functions compared at random complex energies.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <functional>
#include <random>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "core/Lapack.h"
#include "greens/AndersonMatrix.h"
#include "greens/DoubleChain.h"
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
  Quietly([&] { EXPECT_EQ(InitTriDiagonalMatrix(&T), 0); });  // a chain without sites announces itself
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

// Double chain of 2 valence and 3 conduction sites, and its dense 6 x 6 matrix (site 0 the
// central site with energy (0.2 + 0.6)/2, sites 1-2 valence, 3-5 conduction).
inline DoubleTriDiagonalMatrixType MakeDoubleChain(std::vector<double>* dense) {
  DoubleTriDiagonalMatrixType D;
  D.val.N = 2;
  D.con.N = 3;
  EXPECT_EQ(InitDoubleTriDiagonalMatrix(&D), 0);
  const double va[] = {0.2, -1.0, -2.0}, vb[] = {0.5, 0.4};
  const double ca[] = {0.6, 1.0, 1.5, 2.5}, cb[] = {0.7, 0.3, 0.2};
  std::copy(va, va + 3, D.val.a);
  std::copy(vb, vb + 2, D.val.b);
  std::copy(ca, ca + 4, D.con.a);
  std::copy(cb, cb + 3, D.con.b);
  std::vector<double>& M = *dense;
  M.assign(36, 0.0);
  auto set = [&](int i, int j, double x) { M[i * 6 + j] = M[j * 6 + i] = x; };
  const double diag[] = {0.4, -1.0, -2.0, 1.0, 1.5, 2.5};
  for (int i = 0; i < 6; ++i) set(i, i, diag[i]);
  set(0, 1, 0.5);
  set(1, 2, 0.4);
  set(0, 3, 0.7);
  set(3, 4, 0.3);
  set(4, 5, 0.2);
  return D;
}

// Random complex energies on both sides of the real axis's spectrum, small and large widths.
inline std::vector<std::pair<double, double>> Energies() {
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> w(-4, 4), g(0.05, 3);
  std::vector<std::pair<double, double>> out;
  for (int k = 0; k < 8; ++k) out.emplace_back(w(gen), g(gen));
  return out;
}

template <class F1, class F2>
void ExpectSameG(F1 g1, F2 g2, double tol = 1e-11) {
  for (const auto& [omega, Gamma] : Energies()) {
    const cplx x = ToStd(g1(omega, Gamma));
    const cplx y = ToStd(g2(omega, Gamma));
    EXPECT_NEAR(std::abs(x - y), 0, tol * (1 + std::abs(y))) << "omega=" << omega << " Gamma=" << Gamma;
  }
}

inline TriDiagonalMatrixType RandomChain(uint32_t N, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-2, 2), v(0.2, 1.5);
  std::vector<double> a(N + 1), b(N);
  for (auto& x : a) x = u(gen);
  for (auto& x : b) x = v(gen);
  return MakeChain(a, b);
}

// Star of N levels with energies in [lo, hi] and couplings in [0.1, 0.8]; a[0] and b[0] as given.
inline AndersonMatrixType RandomStar(uint32_t N, unsigned seed, double a0, double b0, double lo = -2,
                                     double hi = 2) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> e(lo, hi), h(0.1, 0.8);
  std::vector<double> a(N + 1), b(N);
  a[0] = a0;
  b[0] = b0;
  for (uint32_t k = 1; k <= N; ++k) a[k] = e(gen);
  for (uint32_t k = 1; k < N; ++k) b[k] = h(gen);
  return MakeStar(a, b);
}

// a0 + b0^2 [(z - M)^-1]_00 for the real symmetric n x n row-major M at z = omega + i Gamma/2.
inline Complex16 DenseImpurityG(const std::vector<double>& M, int n, double a0, double b0, double omega,
                                double Gamma) {
  const cplx z(omega, 0.5 * Gamma);
  std::vector<cplx> A(static_cast<size_t>(n) * n);
  for (int k = 0; k < n * n; ++k) A[k] = (k % (n + 1) == 0 ? z : 0.0) - M[k];
  const cplx g = a0 + b0 * b0 * DenseInverse(A, n)[0];
  return Complex16{g.real(), g.imag()};
}
