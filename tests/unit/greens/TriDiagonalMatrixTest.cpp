// Chain records: life cycle, cuts and sums, products with the chain matrix, its inverse and the
// matrix of Green's functions.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "greens/GreensEvaluation.h"
#include "greens/GreensTestHelpers.h"
#include "greens/TriDiagonalMatrix.h"

namespace {

// A chain of n sites with irregular values: a[0] and b[0] carry the constant part and weight.
TriDiagonalMatrixType Chain(uint32_t n) {
  TriDiagonalMatrixType T;
  T.N = n;
  EXPECT_EQ(InitTriDiagonalMatrix(&T), 0);
  for (uint32_t i = 0; i <= n; ++i) T.a[i] = std::sin(1.3 * i + 0.2) * 2;
  for (uint32_t i = 0; i < n; ++i) T.b[i] = 0.5 + std::cos(0.9 * i) * 0.4;
  return T;
}

// The chain matrix written out from its definition.
std::vector<double> Dense(const TriDiagonalMatrixType& T) {
  const uint32_t n = T.N;
  std::vector<double> M(n * n, 0.0);
  for (uint32_t i = 0; i < n; ++i) M[i * n + i] = T.a[i + 1];
  for (uint32_t i = 1; i < n; ++i) M[(i - 1) * n + i] = M[i * n + i - 1] = T.b[i];
  return M;
}

}  // namespace

TEST(TriDiagonalMatrix, InitCopyAndEmptyChains) {
  TriDiagonalMatrixType Z;
  StdoutCapture init;
  ASSERT_EQ(InitTriDiagonalMatrix(&Z), 0);  // length 0 accepted with a warning
  EXPECT_NE(init.Text().find("Initialized a TriDiagonalMatrix with size zero."), std::string::npos);
  EXPECT_EQ(Z.a[0], 0);
  EXPECT_EQ(Z.b[0], 1.0);
  const std::string printed = CapturedStdout([&] { FreeTriDiagonalMatrix(&Z); });
  EXPECT_NE(printed.find("Free Tridiagonal matrix of size 0"), std::string::npos);

  TriDiagonalMatrixType I;
  Quietly([&] { EXPECT_EQ(InitIdentityTriDiagonalMatrix(&I), 2); });
  I.N = 3;
  ASSERT_EQ(InitIdentityTriDiagonalMatrix(&I), 0);
  EXPECT_STREQ(I.name, "I_Matrix");
  for (uint32_t i = 1; i <= 3; ++i) EXPECT_EQ(I.a[i], 1.0);
  EXPECT_EQ(I.b[1], 0);
  EXPECT_EQ(I.b[2], 0);
  FreeTriDiagonalMatrix(&I);

  TriDiagonalMatrixType A = Chain(4), C;
  std::snprintf(A.name, sizeof A.name, "%s", "other");
  A.mu = 0.3;
  ASSERT_EQ(TriDiagonalMatrixCopy(&C, A), 0);
  EXPECT_STREQ(C.name, "Matrix");
  EXPECT_EQ(C.mu, 0);
  for (uint32_t i = 0; i <= 4; ++i) EXPECT_EQ(C.a[i], A.a[i]);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(C.b[i], A.b[i]);

  C.b[0] = 1e-12;
  C.b[2] = -1e-11;
  C.a[3] = 1e-10;  // not strictly below eps: stays
  TriDiagonalMatrixChop(&C, 1e-10);
  EXPECT_EQ(C.b[0], 0);
  EXPECT_EQ(C.b[2], 0);
  EXPECT_EQ(C.a[3], 1e-10);
  FreeTriDiagonalMatrix(&A);
  FreeTriDiagonalMatrix(&C);
}

TEST(TriDiagonalMatrix, PartAndCouplingProducts) {
  TriDiagonalMatrixType A = Chain(5), P;
  ASSERT_EQ(TriDiagonalMatrixPart(&P, A, 2, 3), 0);
  ASSERT_EQ(P.N, 2u);
  EXPECT_EQ(P.a[0], A.a[0]);
  EXPECT_EQ(P.a[1], A.a[2]);
  EXPECT_EQ(P.a[2], A.a[3]);
  EXPECT_EQ(P.b[0], A.b[0]);
  EXPECT_EQ(P.b[1], A.b[2]);
  FreeTriDiagonalMatrix(&P);
  // Ranges outside the chain, reversed, or starting at the nonexistent site 0.
  for (auto range : {std::pair<unsigned, unsigned>{2, 6}, {4, 3}, {0, 2}}) {
    const std::string printed =
        CapturedStdout([&] { EXPECT_EQ(TriDiagonalMatrixPart(&P, A, range.first, range.second), 1); });
    EXPECT_NE(printed.find("That's not an option"), std::string::npos);
  }

  double p = 0;
  EXPECT_EQ(TriDiagonalMatrixBProduct(&A, 0, 2, &p), 1);
  EXPECT_EQ(TriDiagonalMatrixBProduct(&A, 1, 5, &p), 1);
  ASSERT_EQ(TriDiagonalMatrixBProduct(&A, 2, 4, &p), 0);
  EXPECT_DOUBLE_EQ(p, A.b[2] * A.b[3] * A.b[4]);
  ASSERT_EQ(TriDiagonalMatrixBProduct(&A, 3, 2, &p), 0);
  EXPECT_EQ(p, 1.0);
  FreeTriDiagonalMatrix(&A);
}

TEST(TriDiagonalMatrix, SumsRefuseAShorterOperand) {
  TriDiagonalMatrixType A = Chain(4), B = Chain(3), L = Chain(6);
  const std::vector<double> a(A.a, A.a + 5), b(A.b, A.b + 4);
  const std::string printed = CapturedStdout([&] { EXPECT_EQ(TriDiagonalMatrixAdd(&A, B, 2.0), 1); });
  EXPECT_NE(printed.find("TriDiagonalMatrixAdd"), std::string::npos);
  for (int i = 0; i <= 4; ++i) EXPECT_EQ(A.a[i], a[i]);  // untouched

  ASSERT_EQ(TriDiagonalMatrixAdd(&A, L, 2.0), 0);  // a longer B is read over A's sites only
  for (int i = 1; i <= 4; ++i) EXPECT_DOUBLE_EQ(A.a[i], a[i] + 2 * L.a[i]);
  for (int i = 1; i < 4; ++i) EXPECT_DOUBLE_EQ(A.b[i], b[i] + 2 * L.b[i]);
  EXPECT_EQ(A.a[0], 0);
  EXPECT_EQ(A.b[0], 1);
  FreeTriDiagonalMatrix(&A);
  FreeTriDiagonalMatrix(&B);
  FreeTriDiagonalMatrix(&L);
}

// A closed Krylov space leaves couplings of rounding size: the chain ends there, relative to
// the chain's own energy scale, while a small but real coupling keeps the levels after it.
TEST(TriDiagonalMatrix, ReachableLengthEndsAtCouplingsOfRoundingSize) {
  struct Case {
    const char* what;
    std::vector<double> a, b;
    uint32_t expected;
  };
  const Case cases[] = {
      {"no vanishing coupling", {0, 1, 2, 3}, {1, 0.5, 0.5}, 3},
      {"exact zero", {0, 1, 2, 3}, {1, 0.5, 0}, 2},
      {"rounding noise at 600 eV", {0, 600, 610, -621, 629}, {1, 3, 2e-13, 40}, 2},
      {"negative noise", {0, 600, 610, 5}, {1, 3, -1e-14}, 2},
      {"small real coupling", {0, 1e-3, 2e-3, 5}, {1, 1e-6, 1e-3}, 3},
      {"first level alone", {0, 100, 200}, {1, 1e-13}, 1},
      // A start that H maps onto itself at 0: its energy and coupling are rounding against
      // nothing before them, but against the level that they lead to.
      {"a level made of rounding at 0", {0, 3e-17, 1, 2}, {1, 5e-17, 0.4}, 1},
      {"the last level made of rounding at 0", {0, 3e-17, 1}, {1, 5e-17}, 1},
      {"one level", {0, 4}, {1}, 1},
      {"no levels", {0.5}, {1}, 0},
  };
  for (const Case& c : cases) {
    TriDiagonalMatrixType T = MakeChain(c.a, c.b);
    EXPECT_EQ(TriDiagonalMatrixReachableLength(T), c.expected) << c.what;
    FreeTriDiagonalMatrix(&T);
  }
}

TEST(TriDiagonalMatrix, ProductsMatchTheWrittenOutMatrix) {
  for (uint32_t n : {1u, 2u, 5u}) {
    TriDiagonalMatrixType T = Chain(n);
    const std::vector<double> M = Dense(T);
    ExpectProductsMatchDense(
        M, n,
        [&](const double* xr, const double* xi, double* yr, double* yi) {
          ComplexTriDiagonalMatrixVector(T, xr, xi, yr, yi);
        },
        [&](const double* x, double* s) { RealVectorTriDiagonalMatrixVector(T, x, s); },
        [&](const double* xr, const double* xi, double* sr, double* si) {
          ComplexVectorTriDiagonalMatrixVector(T, xr, xi, sr, si);
        });
    FreeTriDiagonalMatrix(&T);
  }
}

TEST(TriDiagonalMatrix, InverseTimesMatrixIsIdentity) {
  TriDiagonalMatrixType T = Chain(7);
  MatrixType MI;
  const double pivot = TriDiagonalMatrixInverse(T, &MI);
  EXPECT_GT(pivot, 0);
  EXPECT_LE(pivot, 1.0);
  EXPECT_STREQ(MI.Name, "Matrix^-1");
  ExpectInverse(Dense(T), 7, MI);
  FreeMatrix(&MI);
  FreeTriDiagonalMatrix(&T);

  TriDiagonalMatrixType Z;
  Quietly([&] {
    InitTriDiagonalMatrix(&Z);
    EXPECT_EQ(TriDiagonalMatrixInverse(Z, &MI), -1.0);  // nothing to invert
    FreeTriDiagonalMatrix(&Z);
  });
}

TEST(TriDiagonalMatrix, GreensFunctionMatrixInvertsZMinusNegatedChain) {
  // (z - M') G = 1 with M' the chain matrix with its couplings negated; G[0][0] is also the
  // continued fraction of the chain (weight 1, no constant part). The long chain has minors far
  // beyond the double range.
  for (uint32_t n : {1u, 2u, 6u, 700u}) {
    TriDiagonalMatrixType T = Chain(n);
    for (uint32_t i = 1; i <= n; ++i) T.a[i] -= 12.0;
    const double w1 = 0.4, w2 = 0.3, eta = 0.25;
    const cplx z(w1 + w2, eta);
    MatrixType G;
    ASSERT_EQ(TriDiagonalMatrixToGreensFunction(&T, w1, w2, eta, &G), 0);
    ASSERT_EQ(G.IsComplex, 1);
    auto g = [&](uint32_t i, uint32_t j) { return cplx(G.Re[i][j], G.Im[i][j]); };
    const uint32_t rows = n < 8 ? n : 8;
    for (uint32_t i = 0; i < rows; ++i)
      for (uint32_t j = 0; j < n; ++j) {
        cplx s = (z - T.a[i + 1]) * g(i, j);
        if (i > 0) s += T.b[i] * g(i - 1, j);
        if (i + 1 < n) s += T.b[i + 1] * g(i + 1, j);
        ASSERT_NEAR(std::abs(s - (i == j ? 1.0 : 0.0)), 0, 1e-12) << n << " " << i << " " << j;
        EXPECT_EQ(g(i, j), g(j, i));
      }
    T.a[0] = 0;
    T.b[0] = 1;
    const cplx g00 = ToStd(EvaluateTriDiagonalMatrix(&T, w1 + w2, 2 * eta));
    EXPECT_NEAR(std::abs(g(0, 0) - g00), 0, 1e-13);
    if (n == 2) {
      const cplx want = -T.b[1] / ((z - T.a[1]) * (z - T.a[2]) - T.b[1] * T.b[1]);
      EXPECT_NEAR(std::abs(g(0, 1) - want), 0, 1e-14);
    }
    FreeMatrix(&G);
    FreeTriDiagonalMatrix(&T);
  }
}
