// Eigen-decompositions of chains and stars checked by the eigen-equation and orthonormality,
// and the identity eigensystem of pole lists.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "TestSupport.h"
#include "greens/GreensConversions.h"
#include "greens/GreensEigen.h"
#include "greens/GreensTestHelpers.h"

namespace {

// Rows of V (n x d, row-major via get) are orthonormal eigenvectors of the d x d H with e.
template <class Get>
void ExpectEigenpairs(const MatrixType& H, uint32_t n, const double* e, Get get) {
  // The dimension comes from H and the number of vectors from n, so get is called with k below n
  // and j below d.
  const uint32_t d = H.Ni;
  for (uint32_t k = 0; k < n; ++k) {
    // Neighbours may be equal, so degenerate levels pass; only a descending step fails.
    if (k > 0) {
      EXPECT_LE(e[k - 1], e[k]);
    }
    for (uint32_t i = 0; i < d; ++i) {
      // hv is component i of H times vector k. It reads only the real part of H, so the helper
      // serves real symmetric matrices.
      double hv = 0;
      for (uint32_t j = 0; j < d; ++j) hv += H.Re[i][j] * get(k, j);
      EXPECT_NEAR(hv, e[k] * get(k, i), 1e-12);
    }
    // The loop includes l == k, where the expected value k == l converts to 1 and checks the
    // normalisation; other pairs must give 0.
    for (uint32_t l = 0; l < n; ++l) {
      double s = 0;
      for (uint32_t j = 0; j < d; ++j) s += get(k, j) * get(l, j);
      EXPECT_NEAR(s, k == l, 1e-12);
    }
  }
}

}  // namespace

TEST(GreensEigen, ChainEigensystemInBothStorages) {
  // a[0] is the constant part and b[0] the overall factor, so the matrix is only {{0, 1}, {1, 0}},
  // with eigenvalues -1 and 1.
  TriDiagonalMatrixType two = MakeChain({0, 0, 0}, {1, 1});
  double e2[2];
  MatrixType Z2;
  ASSERT_EQ(TriDiagonalMatrixToEigensystem(two, &Z2, e2), 0);
  EXPECT_NEAR(e2[0], -1, 1e-15);
  EXPECT_NEAR(e2[1], 1, 1e-15);
  // The components are +-1/sqrt(2). Squaring them to 0.5 keeps the check independent of the free
  // sign of an eigenvector.
  EXPECT_NEAR(Z2.Re[0][0] * Z2.Re[0][0], 0.5, 1e-15);
  EXPECT_NEAR(Z2.Re[1][0] * Z2.Re[1][0], 0.5, 1e-15);
  EXPECT_STREQ(Z2.Name, "Eigenvectors of Matrix");
  FreeMatrix(&Z2);
  FreeTriDiagonalMatrix(&two);

  // Six a values and five b values make five levels, which is why the buffers hold 5 and the
  // compact rows have stride 5.
  TriDiagonalMatrixType T = MakeChain({0.3, -1, 0.5, 2, 0.1, -0.4}, {1, 0.8, 0.6, 1.2, 0.3});
  MatrixType H;
  ASSERT_EQ(TriDiagonalMatrixToMatrix(T, &H), 0);
  std::vector<double> e(5), ec(5), eo(5);
  MatrixType Z;
  ASSERT_EQ(TriDiagonalMatrixToEigensystem(T, &Z, e.data()), 0);
  ExpectEigenpairs(H, 5, e.data(), [&](uint32_t k, uint32_t j) { return Z.Re[k][j]; });
  CompactMatrixType C;
  ASSERT_EQ(TriDiagonalMatrixToEigensystemCompact(&T, ec.data(), &C), 0);
  const double* c = static_cast<const double*>(C.Data);
  ExpectEigenpairs(H, 5, ec.data(), [&](uint32_t k, uint32_t j) { return c[k * 5 + j]; });
  ASSERT_EQ(TriDiagonalMatrixToEigenvalues(T, eo.data()), 0);
  for (int k = 0; k < 5; ++k) EXPECT_NEAR(eo[k], e[k], 1e-13);
  FreeCompactMatrix(&C);
  FreeMatrix(&Z);
  FreeMatrix(&H);
  FreeTriDiagonalMatrix(&T);

  // A single a value means no levels at all, which both solvers must refuse with result 1.
  TriDiagonalMatrixType none = MakeChain({0.5}, {1});
  Quietly([&] {
    EXPECT_EQ(TriDiagonalMatrixToEigenvalues(none, e.data()), 1);
    EXPECT_EQ(TriDiagonalMatrixToEigensystem(none, &Z, e.data()), 1);
    FreeTriDiagonalMatrix(&none);
  });
}

TEST(GreensEigen, StarEigensystemAndOnsiteShift) {
  AndersonMatrixType S = MakeStar({0, 0.2, -1, 0.5, 1.5}, {1, 0.7, 0.4, 0.9});
  MatrixType H;
  ASSERT_EQ(AndersonMatrixToMatrix(S, &H), 0);
  std::vector<double> e(4);
  MatrixType V;
  ASSERT_EQ(AndersonMatrixToEigensystem(S, &V, e.data()), 0);
  ASSERT_EQ(V.Ni, 4u);
  ExpectEigenpairs(H, 4, e.data(), [&](uint32_t k, uint32_t j) { return V.Re[k][j]; });
  FreeMatrix(&V);

  // Shifted eigensystem = plain eigensystem of the star with its impurity raised.
  std::vector<double> es(4);
  ASSERT_EQ(AndersonMatrixToEigensystemOnsiteShift(S, 0.75, &V, es.data()), 0);
  // The shift must not be written into the caller's star.
  EXPECT_EQ(S.a[1], 0.2);
  // Index 0 is the impurity, so the reference matrix now has 0.2 + 0.75 = 0.95 there.
  H.Re[0][0] += 0.75;
  ExpectEigenpairs(H, 4, es.data(), [&](uint32_t k, uint32_t j) { return V.Re[k][j]; });
  FreeMatrix(&V);
  FreeMatrix(&H);
  FreeAndersonMatrix(&S);

  // A decoupled bath level: outside the impurity's Krylov space, it leaves an eigenvalue 0 with
  // a zero eigenvector in its place.
  AndersonMatrixType D = MakeStar({0, 0.3, 2.0, -1.0}, {1, 0, 0.5});
  // The level at 2.0 has coupling 0. What remains is {{0.3, 0.5}, {0.5, -1}} with eigenvalues near
  // 0.47 and -1.17, so an eigenvalue 0 can only belong to the placeholder row.
  ASSERT_EQ(AndersonMatrixToEigensystem(D, &V, e.data()), 0);
  ASSERT_EQ(V.Ni, 3u);
  int zeroRows = 0;
  for (uint32_t k = 0; k < 3; ++k) {
    double n2 = 0;
    for (uint32_t j = 0; j < 3; ++j) n2 += V.Re[k][j] * V.Re[k][j];
    if (n2 == 0) {
      ++zeroRows;
      EXPECT_EQ(e[k], 0);
    } else {
      EXPECT_NEAR(n2, 1, 1e-13);
      EXPECT_EQ(V.Re[k][1], 0);  // the decoupled level never enters
    }
  }
  EXPECT_EQ(zeroRows, 1);
  FreeMatrix(&V);
  FreeAndersonMatrix(&D);
}

TEST(GreensEigen, PoleListEigensystemKeepsStoredOrder) {
  // The energies are deliberately unsorted. ExpectEigenpairs would reject them at the step from 2
  // to -1, so the order and the identity are compared directly.
  ListOfPoles P = MakePoles({2, -1, 0.5}, {1, 1, 1});
  double e[3];
  CompactMatrixType V;
  ASSERT_EQ(ListOfPolesToEigensystemCompact(&P, e, &V), 0);
  EXPECT_EQ(e[0], 2);
  EXPECT_EQ(e[1], -1);
  EXPECT_EQ(e[2], 0.5);
  const double* v = static_cast<const double*>(V.Data);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(v[i * 3 + j], i == j);
  FreeCompactMatrix(&V);
  FreeListOfPoles(&P);
}
