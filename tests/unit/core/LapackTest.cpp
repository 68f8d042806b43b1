// The BLAS and LAPACK declarations reach the libraries with the right calling convention.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/Lapack.h"

TEST(Lapack, RealSymmetricEigenproblem) {
  // [[2, 1], [1, 2]] has eigenvalues 1 and 3 with vectors (1, -1)/sqrt2 and (1, 1)/sqrt2.
  int n = 2, lda = 2, lwork = 64, info = -1;
  std::vector<double> a = {2, 1, 1, 2}, w(2), work(lwork);
  dsyev_("V", "U", &n, a.data(), &lda, w.data(), work.data(), &lwork, &info, 1, 1);
  ASSERT_EQ(info, 0);
  EXPECT_NEAR(w[0], 1.0, 1e-14);
  EXPECT_NEAR(w[1], 3.0, 1e-14);
  EXPECT_NEAR(a[0] * a[2] + a[1] * a[3], 0.0, 1e-14);  // orthogonal
  EXPECT_NEAR(std::fabs(a[0] + a[1]), 0.0, 1e-14);     // v1 along (1, -1)
  EXPECT_NEAR(std::fabs(a[2] - a[3]), 0.0, 1e-14);     // v2 along (1, 1)
  EXPECT_NEAR(a[2] * a[2] + a[3] * a[3], 1.0, 1e-14);
}

TEST(Lapack, ComplexHermitianEigenproblem) {
  // The Pauli matrix sigma_y = [[0, -i], [i, 0]] has eigenvalues -1 and +1.
  int n = 2, lda = 2, lwork = 64, info = -1;
  std::vector<Complex16> a = {{0, 0}, {0, 1}, {0, -1}, {0, 0}}, work(lwork);  // column-major
  std::vector<double> w(2), rwork(3 * n);
  zheev_("V", "U", &n, a.data(), &lda, w.data(), work.data(), &lwork, rwork.data(), &info, 1, 1);
  ASSERT_EQ(info, 0);
  EXPECT_NEAR(w[0], -1.0, 1e-14);
  EXPECT_NEAR(w[1], 1.0, 1e-14);
  // The eigenvector of -1 is (1, -i)/sqrt2 up to a phase: |v2 / v1| = 1 and v2 / v1 = -i.
  const Complex16 v1 = a[0], v2 = a[1];
  const double d = v1.re * v1.re + v1.im * v1.im;
  EXPECT_NEAR((v2.re * v1.re + v2.im * v1.im) / d, 0.0, 1e-14);
  EXPECT_NEAR((v2.im * v1.re - v2.re * v1.im) / d, -1.0, 1e-14);
}

TEST(Lapack, BlasProductsAndDot) {
  int n = 3, one = 1;
  std::vector<double> x = {1, 2, 3}, y = {4, 5, 6};
  EXPECT_DOUBLE_EQ(ddot_(&n, x.data(), &one, y.data(), &one), 32.0);
  std::vector<Complex16> u = {{1, 1}, {0, 2}}, v = {{2, 0}, {1, -1}};
  int m = 2;
  Complex16 dot = zdotc_(&m, u.data(), &one, v.data(), &one);  // conj(u) . v
  EXPECT_DOUBLE_EQ(dot.re, 2.0 - 2.0);
  EXPECT_DOUBLE_EQ(dot.im, -2.0 - 2.0);
  // C = A B for A 2x3, B 3x2 in column-major order.
  std::vector<double> A = {1, 4, 2, 5, 3, 6}, B = {7, 9, 11, 8, 10, 12}, C(4);
  int M = 2, N = 2, K = 3;
  double alpha = 1, beta = 0;
  dgemm_("N", "N", &M, &N, &K, &alpha, A.data(), &M, B.data(), &K, &beta, C.data(), &M, 1, 1);
  EXPECT_DOUBLE_EQ(C[0], 58);
  EXPECT_DOUBLE_EQ(C[1], 139);
  EXPECT_DOUBLE_EQ(C[2], 64);
  EXPECT_DOUBLE_EQ(C[3], 154);
}
