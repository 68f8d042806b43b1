// Lanczos recursions into chains checked against the Green's function of the source operator:
// diagonal matrices (poles (e_k, v_k^2)), stars, sparse matrices and double chains, with the
// breakdown of the recursion on reducible operators.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "TestSupport.h"
#include "core/SparseMatrix.h"
#include "greens/GreensEvaluation.h"
#include "greens/GreensLanczos.h"
#include "greens/GreensTestHelpers.h"

namespace {

const double kZ[][2] = {{-1.7, 0.3}, {0.2, 1.0}, {0.9, 0.05}, {3.1, 2.0}};

// (z - H)^-1[0][0] of the dense real symmetric n x n H.
cplx FirstResolvent(const std::vector<double>& H, int n, double omega, double Gamma) {
  std::vector<cplx> A(static_cast<size_t>(n) * n);
  for (int i = 0; i < n * n; ++i) A[i] = -H[i];
  for (int i = 0; i < n; ++i) A[i * n + i] += cplx(omega, Gamma / 2);
  return DenseInverse(A, n)[0];
}

void ExpectChainIsFirstResolvent(const TriDiagonalMatrixType& T, const std::vector<double>& H, int n,
                                 double a0, double w) {
  for (const auto& z : kZ) {
    const cplx want = a0 + w * FirstResolvent(H, n, z[0], z[1]);
    const cplx got = ToStd(EvaluateTriDiagonalMatrix(&T, z[0], z[1]));
    EXPECT_NEAR(std::abs(got - want), 0, 1e-12 * (1 + std::abs(want)));
  }
}

}  // namespace

TEST(GreensLanczos, DiagonalMatrixGivesPolesOfSquaredComponents) {
  const std::vector<double> e = {-2, -0.5, 0.3, 1.1, 2.4};
  std::vector<double> v = {0.3, 0.1, 0.5, 0.2, 0.4};
  double norm = 0;
  for (double x : v) norm += x * x;
  for (double& x : v) x /= std::sqrt(norm);
  TriDiagonalMatrixType T;
  ASSERT_EQ(EigenstateToTridiagonalMatrix(v.data(), e.data(), 5, &T), 0);
  EXPECT_EQ(T.N, 5u);
  ListOfPoles P = MakePoles(e, {v[0] * v[0], v[1] * v[1], v[2] * v[2], v[3] * v[3], v[4] * v[4]});
  for (const auto& z : kZ) {
    const cplx want = ToStd(EvaluateListOfPoles(&P, z[0], z[1]));
    EXPECT_NEAR(std::abs(ToStd(EvaluateTriDiagonalMatrix(&T, z[0], z[1])) - want), 0, 1e-12);
  }
  FreeTriDiagonalMatrix(&T);
  FreeListOfPoles(&P);

  // Only three components present: the Krylov space has three vectors, the chain three sites.
  const std::vector<double> w = {0.6, 0, 0.64, 0, 0.48};
  ASSERT_EQ(EigenstateToTridiagonalMatrix(w.data(), e.data(), 5, &T), 0);
  EXPECT_EQ(T.N, 3u);
  for (uint32_t i = 0; i <= T.N; ++i) EXPECT_TRUE(std::isfinite(T.a[i]));
  FreeTriDiagonalMatrix(&T);
}

TEST(GreensLanczos, StarChainsAndTheirTransformation) {
  // One bath level: impurity 0, bath 1, coupling 2.
  AndersonMatrixType S2 = MakeStar({0, 0, 1}, {1, 2});
  TriDiagonalMatrixType T;
  ASSERT_EQ(AndersonMatrixToTriDiagonalMatrix(S2, &T, 2), 0);
  EXPECT_EQ(T.a[1], 0);
  EXPECT_EQ(T.b[1], 2);
  EXPECT_EQ(T.a[2], 1);
  FreeTriDiagonalMatrix(&T);
  // One level only: the impurity level.
  ASSERT_EQ(AndersonMatrixToTriDiagonalMatrix(S2, &T, 1), 0);
  EXPECT_EQ(T.N, 1u);
  EXPECT_EQ(T.a[1], 0);
  FreeTriDiagonalMatrix(&T);
  FreeAndersonMatrix(&S2);

  AndersonMatrixType S = MakeStar({0.1, 0.2, -1, 0.5, 1.5}, {1.1, 0.7, 0.4, 0.9});
  std::snprintf(S.name, sizeof S.name, "bath");
  MatrixType L;
  ASSERT_EQ(AndersonMatrixToTriDiagonalMatrixPlusT(S, &L, &T, 4), 0);
  EXPECT_STREQ(T.name, "TriDiagonal form of bath");
  EXPECT_STREQ(L.Name, "TriDiagonalizer of bath");
  EXPECT_EQ(T.a[0], 0.1);
  EXPECT_EQ(T.b[0], 1.1);
  // Rows of L are orthonormal and L H L^T is the chain matrix.
  std::vector<double> H = {0.2, 0.7, 0.4, 0.9, 0.7, -1, 0, 0, 0.4, 0, 0.5, 0, 0.9, 0, 0, 1.5};
  for (uint32_t i = 0; i < 4; ++i)
    for (uint32_t j = 0; j < 4; ++j) {
      double ll = 0, lhl = 0;
      for (uint32_t k = 0; k < 4; ++k) {
        ll += L.Re[i][k] * L.Re[j][k];
        for (uint32_t m = 0; m < 4; ++m) lhl += L.Re[i][k] * H[k * 4 + m] * L.Re[j][m];
      }
      EXPECT_NEAR(ll, i == j, 1e-13);
      const double want = i == j ? T.a[i + 1] : (j == i + 1 ? T.b[i + 1] : (i == j + 1 ? T.b[j + 1] : 0));
      EXPECT_NEAR(lhl, want, 1e-13);
    }
  FreeMatrix(&L);
  FreeTriDiagonalMatrix(&T);
  FreeAndersonMatrix(&S);
}

TEST(GreensLanczos, BreakdownOnReducibleStarsHasNoNaN) {
  // No coupling at all: the start vector is an eigenvector.
  AndersonMatrixType S = MakeStar({0, 0.4, 1, 2}, {1, 0, 0});
  TriDiagonalMatrixType T;
  ASSERT_EQ(AndersonMatrixToTriDiagonalMatrix(S, &T, 3), 0);
  EXPECT_EQ(T.N, 2u);
  EXPECT_EQ(T.b[1], 0);
  EXPECT_EQ(T.a[2], 0);
  EXPECT_EQ(T.a[1], 0.4);
  FreeTriDiagonalMatrix(&T);
  ASSERT_EQ(AndersonMatrixToTriDiagonalMatrixNonOrthogonal(S, &T, 3), 0);
  EXPECT_EQ(T.N, 1u);
  EXPECT_EQ(T.a[1], 0.4);
  FreeTriDiagonalMatrix(&T);
  FreeAndersonMatrix(&S);

  // More levels than the star has: N + 1 sites with a decoupled zero level, the exact G.
  AndersonMatrixType B = MakeStar({0, 0.4, -1, 1}, {1, 0.5, 0.7});
  for (int orthogonal = 0; orthogonal < 2; ++orthogonal) {
    ASSERT_EQ(orthogonal ? AndersonMatrixToTriDiagonalMatrix(B, &T, 6)
                         : AndersonMatrixToTriDiagonalMatrixNonOrthogonal(B, &T, 6),
              0);
    EXPECT_EQ(T.N, orthogonal ? 4u : 3u);
    for (uint32_t i = 0; i <= T.N; ++i) EXPECT_TRUE(std::isfinite(T.a[i]));
    for (const auto& z : kZ) {
      const cplx want = ToStd(EvaluateAndersonMatrix(&B, z[0], z[1]));
      EXPECT_NEAR(std::abs(ToStd(EvaluateTriDiagonalMatrix(&T, z[0], z[1])) - want), 0, 1e-12);
    }
    FreeTriDiagonalMatrix(&T);
  }
  FreeAndersonMatrix(&B);

  Quietly([&] { EXPECT_EQ(AndersonMatrixToTriDiagonalMatrix(B, &T, 0), 1); });  // freed star, no levels asked
}

TEST(GreensLanczos, SparseMatrixChainAndReducibleBlocks) {
  // Two blocks: {0, 1, 2} coupled, {3} apart. The recursion from vector 0 stays in the block.
  const std::vector<double> H = {0.5, 0.3, 0, 0, 0.3, -0.2, 0.8, 0, 0, 0.8, 1.0, 0, 0, 0, 0, 3.0};
  SparseMatrixType S;
  S.Ni = S.Nj = 4;
  S.NBitsKey = 3;
  ASSERT_EQ(InitSparseMatrix(&S), 0);
  for (uint32_t i = 0; i < 4; ++i)
    for (uint32_t j = 0; j < 4; ++j)
      if (H[i * 4 + j] != 0) RealSparseMatrixAddElement(&S, i, j, H[i * 4 + j]);
  S.ConstantPart = 0.25;
  S.Weight = 1.5;
  MatrixType L;
  TriDiagonalMatrixType T;
  ASSERT_EQ(SparseMatrixToTriDiagonalMatrix(S, &L, &T, 4), 0);
  EXPECT_EQ(T.N, 3u);
  for (uint32_t i = 0; i <= T.N; ++i) EXPECT_TRUE(std::isfinite(T.a[i]));
  EXPECT_EQ(T.a[0], 0.25);
  EXPECT_EQ(T.b[0], 1.5);
  ExpectChainIsFirstResolvent(T, H, 4, 0.25, 2.25);
  FreeMatrix(&L);
  FreeTriDiagonalMatrix(&T);

  // A complex matrix is refused and the outputs are left alone.
  ASSERT_EQ(MakeRealSparseMatrixComplex(&S), 0);
  MatrixType L2;
  TriDiagonalMatrixType T2;
  const std::string out = CapturedStdout([&] {
    EXPECT_EQ(SparseMatrixToTriDiagonalMatrix(S, &L2, &T2, 4), 1);
    EXPECT_EQ(SparseMatrixToTriDiagonalMatrixNonOrthogonal(S, &T2, 4), 1);
  });
  EXPECT_NE(out.find("not implemented for complex sparse matricess"), std::string::npos);
  EXPECT_EQ(L2.Re, nullptr);
  EXPECT_EQ(T2.a, nullptr);
  FreeSparseMatrix(&S);
}

TEST(GreensLanczos, DoubleChainFromItsCentralSite) {
  std::vector<double> H;
  DoubleTriDiagonalMatrixType D = MakeDoubleChain(&H);
  D.a0 = 0.1;
  D.b0 = 0.9;
  TriDiagonalMatrixType T;
  ASSERT_EQ(DoubleTriDiagonalMatrixToTriDiagonalMatrix(D, &T, 6), 0);
  EXPECT_EQ(T.a[0], 0.1);
  EXPECT_EQ(T.b[0], 0.9);
  ExpectChainIsFirstResolvent(T, H, 6, 0.1, 0.81);
  FreeTriDiagonalMatrix(&T);
  // Asking for more levels than exist: the chain stays n long, the levels past the sixth
  // decoupled by a coupling at rounding level, so G is the exact one.
  ASSERT_EQ(DoubleTriDiagonalMatrixToTriDiagonalMatrix(D, &T, 8), 0);
  EXPECT_EQ(T.N, 8u);
  EXPECT_LE(std::fabs(T.b[6]), 1e-14);
  for (uint32_t i = 0; i <= T.N; ++i) EXPECT_TRUE(std::isfinite(T.a[i]));
  ExpectChainIsFirstResolvent(T, H, 6, 0.1, 0.81);
  FreeTriDiagonalMatrix(&T);
  FreeDoubleTriDiagonalMatrix(&D);
}
