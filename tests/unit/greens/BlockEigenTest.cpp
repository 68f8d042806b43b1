// Eigenvalues and eigenvectors of block chains by band reduction, against dense diagonalisation
// of the expanded chain and against the scalar chain.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/CompactMatrixEigen.h"
#include "greens/BlockConversions.h"
#include "greens/BlockEigen.h"
#include "greens/BlockFormsTestHelpers.h"
#include "greens/GreensConversions.h"
#include "greens/GreensEigen.h"

namespace {

// Eigenvalues against the dense solver; each row v of V with D v = e v and the rows orthonormal.
void ExpectEigensystem(const Dense& D, const std::vector<double>& e, const CompactMatrixType& V,
                       const std::string& what) {
  const size_t n = D.rows;
  // The reference matrix is complex even for a real chain, so one dense solver serves both. U is
  // not compared with V: an eigenvector is fixed only up to a phase, and within a degenerate level
  // up to a rotation, so V is judged by its residual and orthonormality.
  CompactMatrixType Dc = CompactOf(D, true);
  CompactMatrixType U;
  std::vector<double> want(n);
  ASSERT_EQ(CompactMatrixEigensystem(&Dc, &U, want.data()), 0);
  // Values are compared index by index, so both solvers must return them in the same order.
  for (size_t k = 0; k < n; ++k) EXPECT_NEAR(e[k], want[k], 1e-12) << what << " eigenvalue " << k;
  ASSERT_EQ(V.Ni, n) << what;
  ASSERT_EQ(V.Nj, n) << what;
  const Dense X = DenseOf(V);
  // Entry (k, i) is the inner product of rows k and i of V, so the product is the identity when
  // the rows are orthonormal.
  const Dense overlap = X * Op(X, 'C');
  for (size_t k = 0; k < n; ++k) {
    for (size_t i = 0; i < n; ++i) {
      // Component i of D v - e v, with v taken from row k of V. Reading columns instead would test
      // the wrong vectors.
      cplx r = -e[k] * X(k, i);
      for (size_t j = 0; j < n; ++j) r += D(i, j) * X(k, j);
      EXPECT_LT(std::abs(r), 1e-12) << what << " residual " << k;
      EXPECT_NEAR(std::abs(overlap(k, i) - (k == i ? 1.0 : 0.0)), 0, 1e-12) << what;
    }
  }
  FreeCompactMatrix(&Dc);
  FreeCompactMatrix(&U);
}

TEST(BlockEigen, BandReductionMatchesDenseDiagonalisation) {
  for (bool complex : {false, true})
    for (uint32_t n = 1; n <= 3; ++n)
      for (uint32_t N = 1; N <= 6; ++N) {
        const std::string what =
            "n " + std::to_string(n) + " N " + std::to_string(N) + (complex ? " complex" : "");
        // The seed differs for every size, from 18 (n 1, N 1) to 57 (n 3, N 6), and is shared by
        // the real and complex runs.
        BlockTriDiagonalMatrixType M = RandomBlockChain(N, n, complex, 17 * n + N);
        std::vector<double> e(N * n);
        std::vector<double> f(N * n);
        CompactMatrixType V;
        ASSERT_EQ(BlockTriDiagonalMatrixEigenValues(&M, e.data()), 0);
        ASSERT_EQ(BlockTriDiagonalMatrixEigenSystem(&M, f.data(), &V), 0);
        EXPECT_EQ(V.IsComplex, complex ? 1 : 0);
        // The dense matrix is built after both solver calls, so the check relies on them leaving
        // the blocks of M as they were. The values come from the first call and V from the second;
        // the loop below ties the two sets together.
        ExpectEigensystem(ChainDense(M), e, V, what);
        for (size_t k = 0; k < e.size(); ++k) EXPECT_NEAR(e[k], f[k], 1e-12) << what;
        FreeCompactMatrix(&V);
        FreeBlockTridiagonalMatrix(&M);
      }
}

TEST(BlockEigen, PerLevelSizes) {
  for (bool complex : {false, true}) {
    BlockTriDiagonalMatrixType M = RandomBlockChain(4, 3, complex, 99);
    // Indexed by level, with entry 0 standing beside A0, which is no level of the matrix. Levels 1
    // to 4 keep 3, 1, 0 and 2 states.
    const std::vector<uint32_t> sizes = {3, 3, 1, 0, 2};
    // The expected matrix: each level's leading part; the empty level 3 couples to nothing.
    const Dense full = ChainDense(M);
    std::vector<size_t> keep;
    for (size_t k = 1; k <= 4; ++k)
      for (size_t i = 0; i < sizes[k]; ++i) keep.push_back((k - 1) * 3 + i);
    // keep is {0, 1, 2, 3, 9, 10} here, so D is 6 x 6.
    Dense D{keep.size(), keep.size(), std::vector<cplx>(keep.size() * keep.size())};
    for (size_t r = 0; r < keep.size(); ++r)
      for (size_t c = 0; c < keep.size(); ++c) {
        const size_t lr = keep[r] / 3;
        const size_t lc = keep[c] / 3;
        // Levels more than one apart stay zero: states 3 and 9 lie in levels 1 and 3, counted from
        // zero. Adding one to either side avoids an unsigned difference that would wrap.
        if (lr + 1 >= lc && lc + 1 >= lr) D(r, c) = full(keep[r], keep[c]);
      }
    std::vector<double> e(keep.size());
    CompactMatrixType V;
    ASSERT_EQ(BlockTriDiagonalMatrixEigenSystemWithDeflation(&M, e.data(), &V, sizes.data()), 0);
    ExpectEigensystem(D, e, V, complex ? "complex" : "real");
    FreeCompactMatrix(&V);
    FreeBlockTridiagonalMatrix(&M);
  }
}

TEST(BlockEigen, BlockSizeOneIsTheScalarChain) {
  BlockTriDiagonalMatrixType M = RandomBlockChain(5, 1, false, 7);
  TriDiagonalMatrixType T;
  T.N = 5;
  ASSERT_EQ(InitTriDiagonalMatrix(&T), 0);
  // A real block of size one is a single double, so block k is element k. There are six A values,
  // A0 included, but five B values.
  for (size_t k = 0; k <= 5; ++k) T.a[k] = M.A[k];
  for (size_t k = 0; k < 5; ++k) T.b[k] = M.B[k];
  std::vector<double> e(5);
  std::vector<double> want(5);
  ASSERT_EQ(BlockTriDiagonalMatrixEigenValues(&M, e.data()), 0);
  ASSERT_EQ(TriDiagonalMatrixToEigenvalues(T, want.data()), 0);
  for (size_t k = 0; k < 5; ++k) EXPECT_NEAR(e[k], want[k], 1e-13);
  ListOfPoles L;
  BlockListOfPoles P;
  ASSERT_EQ(TriDiagonalMatrixToListOfPoles(T, &L), 0);
  ASSERT_EQ(BlockTriDiagonalMatrixToBlockListOfPoles(&M, &P), 0);
  // The pole count must hold before the loop, which computes offsets from it. Each pole takes two
  // doubles here, so pole k has its energy at 2k and its weight at 2k + 1, and the constant sits
  // at 10.
  ASSERT_EQ(P.N, 5u);
  EXPECT_DOUBLE_EQ(ConstantBlock(P)[0].real(), L.a0);
  for (size_t k = 0; k < 5; ++k) {
    EXPECT_NEAR(PoleEnergy(P, k), L.a[k], 1e-13);
    EXPECT_NEAR(PoleWeight(P, k)[0].real(), L.b[k], 1e-13);
  }
  FreeListOfPoles(&L);
  FreeBlockListOfPoles(&P);
  FreeTriDiagonalMatrix(&T);
  FreeBlockTridiagonalMatrix(&M);
}

TEST(BlockEigen, FormsWithoutEigenOperations) {
  StdoutCapture out;
  // Null arguments require these calls to return without reading their data. The first four report
  // success, the Anderson pair failure.
  EXPECT_EQ(BlockListOfPolesEigenValues(nullptr, nullptr), 0);
  EXPECT_EQ(BlockListOfPolesEigenSystem(nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(BlockNaturalImpurityOrbitalMatrixEigenValues(nullptr, nullptr), 0);
  EXPECT_EQ(BlockNaturalImpurityOrbitalMatrixEigenSystem(nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(BlockAndersonMatrixEigenValues(nullptr, nullptr), 1);
  EXPECT_EQ(BlockAndersonMatrixEigenSystem(nullptr, nullptr, nullptr), 1);
  // The whole captured text is compared, so the four calls that return 0 must also print nothing.
  EXPECT_EQ(
      out.Text(),
      "Not implemented BlockAndersonMatrixEigenValues\nNot implemented BlockAndersonMatrixEigenSystem\n");
}

}  // namespace
