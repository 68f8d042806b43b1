// Star records: life cycle, cuts, sums, bath ordering and the arrow-matrix products and inverse.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "greens/AndersonMatrix.h"
#include "greens/GreensEvaluation.h"
#include "greens/GreensTestHelpers.h"

namespace {

// Row-major arrow matrix, with the impurity in row and column 0. The constant a[0] and weight b[0]
// are left out, and N must be at least 1. For N = 4 and k = 2, a[3] goes to entry 10 and b[2] to
// entries 2 and 8.
std::vector<double> Dense(const AndersonMatrixType& S) {
  const uint32_t n = S.N;
  std::vector<double> M(n * n, 0.0);
  M[0] = S.a[1];
  for (uint32_t k = 1; k < n; ++k) {
    M[k * n + k] = S.a[k + 1];
    M[k] = M[k * n] = S.b[k];
  }
  return M;
}

}  // namespace

TEST(AndersonMatrix, EmptyStarsAreRefusedAndCopiesReset) {
  AndersonMatrixType S;
  // A default record has N = 0, so both initializers must refuse it without allocating.
  for (auto init : {InitAndersonMatrix, InitIdentityAndersonMatrix}) {
    const std::string printed = CapturedStdout([&] { EXPECT_EQ(init(&S), 2); });
    EXPECT_NE(printed.find("can't initialize an AndersonMatrix of size 0"), std::string::npos);
    EXPECT_EQ(S.a, nullptr);
  }
  FreeAndersonMatrix(&S);  // N = 0: nothing to release

  AndersonMatrixType A = MakeStar({0.1, 0.2, 0.3, 0.4}, {1.1, 0.5, -0.6}), C;
  A.mu = 0.3;
  std::snprintf(A.name, sizeof A.name, "%s", "bath");
  ASSERT_EQ(AndersonMatrixCopy(&C, A), 0);
  // A copy takes over the numbers but not the label or mu, which return to their defaults.
  EXPECT_STREQ(C.name, "Matrix");
  EXPECT_EQ(C.mu, 0);
  for (int i = 0; i <= 3; ++i) EXPECT_EQ(C.a[i], A.a[i]);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(C.b[i], A.b[i]);
  FreeAndersonMatrix(&C);

  StdoutCapture capture;
  AndersonMatrixType Short = MakeStar({0, 1, 2}, {1, 1});
  EXPECT_EQ(AndersonMatrixAdd(&A, Short, 1.0), 1);  // B shorter than A
  EXPECT_NE(capture.Text().find("AndersonMatrixAdd"), std::string::npos);
  // The refusal must come before any element is added, so the last energy still has its old value.
  EXPECT_EQ(A.a[3], 0.4);
  FreeAndersonMatrix(&Short);
  FreeAndersonMatrix(&A);
}

TEST(AndersonMatrix, OrderingSortsTheBathStably) {
  // Bath energies (3, 1, 2) with couplings (0.3, 0.1, -0.2), plus a tie at energy 2.
  AndersonMatrixType S = MakeStar({0.5, -1, 3, 1, 2, 2}, {-0.9, 0.3, 0.1, -0.2, 0.7});
  AndersonMatrixType O, Q;
  ASSERT_EQ(AndersonMatrixOrder(&O, S), 0);
  ASSERT_EQ(AndersonMatrixOrderAndAbs(&Q, S), 0);
  const double e[] = {1, 2, 2, 3};
  const double v[] = {0.1, -0.2, 0.7, 0.3};
  EXPECT_EQ(O.a[0], 0.5);
  EXPECT_EQ(O.a[1], -1);
  EXPECT_EQ(O.b[0], -0.9);
  EXPECT_EQ(Q.b[0], 0.9);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(O.a[k + 2], e[k]);
    EXPECT_EQ(O.b[k + 1], v[k]);
    EXPECT_EQ(Q.b[k + 1], std::fabs(v[k]));
  }
  // The same Green's function: ordering only relabels the bath.
  const Complex16 g1 = EvaluateAndersonMatrix(&S, 0.3, 0.2), g2 = EvaluateAndersonMatrix(&O, 0.3, 0.2);
  EXPECT_NEAR(g1.re, g2.re, 1e-14);
  EXPECT_NEAR(g1.im, g2.im, 1e-14);
  FreeAndersonMatrix(&O);
  FreeAndersonMatrix(&Q);

  AndersonMatrixType P;
  // Index s selects a[s + 2] and b[s + 1], both ends included. For this star of N = 5 the last
  // valid index is 3; index 4 would need a[6], which is why (2, 4) is refused below, as are a
  // start of 0 and a reversed range.
  ASSERT_EQ(AndersonMatrixPart(&P, S, 2, 3), 0);  // impurity and bath levels 3..4
  ASSERT_EQ(P.N, 3u);
  EXPECT_EQ(P.a[1], -1);
  EXPECT_EQ(P.a[2], S.a[4]);
  EXPECT_EQ(P.a[3], S.a[5]);
  EXPECT_EQ(P.b[1], S.b[3]);
  EXPECT_EQ(P.b[2], S.b[4]);
  FreeAndersonMatrix(&P);
  EXPECT_EQ(AndersonMatrixPart(&P, S, 0, 2), 1);
  EXPECT_EQ(AndersonMatrixPart(&P, S, 3, 2), 1);
  EXPECT_EQ(AndersonMatrixPart(&P, S, 2, 4), 1);
  FreeAndersonMatrix(&S);
}

TEST(AndersonMatrix, ArrowProductsAndInverse) {
  AndersonMatrixType S = MakeStar({0, 0.4, -1.2, 2.3, 0.7}, {1, 0.6, -0.8, 0.3});
  const uint32_t n = S.N;
  const std::vector<double> M = Dense(S);
  ExpectProductsMatchDense(
      M, n,
      [&](const double* xr, const double* xi, double* yr, double* yi) {
        ComplexAndersonMatrixVector(S, xr, xi, yr, yi);
      },
      [&](const double* x, double* s) { RealVectorAndersonMatrixVector(S, x, s); },
      [&](const double* xr, const double* xi, double* sr, double* si) {
        ComplexVectorAndersonMatrixVector(S, xr, xi, sr, si);
      });
  std::vector<double> y(n), x(n, 1.0);
  RealAndersonMatrixVector(S, x.data(), y.data());
  // With a vector of ones the first row sums to the impurity energy plus all bath couplings, 0.5.
  // The weight b[0] = 1 must not enter.
  EXPECT_NEAR(y[0], 0.4 + 0.6 - 0.8 + 0.3, 1e-15);

  MatrixType MI;
  // The inverse is stored in MI, which the test has to release. The returned pivot must be
  // positive before the result is compared with the dense matrix.
  const double pivot = AndersonMatrixInverse(S, &MI);
  EXPECT_GT(pivot, 0);
  ExpectInverse(M, n, MI);
  FreeMatrix(&MI);
  FreeAndersonMatrix(&S);
}
