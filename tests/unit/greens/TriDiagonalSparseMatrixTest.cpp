// The chain matrix of a tridiagonal form placed as a block of a sparse matrix, and the refusal of
// a block that leaves the matrix.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>

#include "TestSupport.h"
#include "core/SparseFixtures.h"
#include "greens/TriDiagonalMatrix.h"
#include "greens/TriDiagonalSparseMatrix.h"

using fixtures::Dense;
using fixtures::MaxDiff;
using fixtures::NewSparse;
using fixtures::SparseOwned;
using fixtures::ToDense;

namespace {

TEST(TriDiagonalSparseMatrix, PlacesAChainAsASymmetricTridiagonalBlock) {
  TriDiagonalMatrixType T;
  T.N = 3;
  ASSERT_EQ(InitTriDiagonalMatrix(&T), 0);
  const double a[4] = {99, 1, 2, 3}, b[3] = {98, 4, 5};
  std::copy(a, a + 4, T.a);
  std::copy(b, b + 3, T.b);
  for (int complex : {0, 1}) {
    SparseOwned S = NewSparse(4, 4, complex);
    ASSERT_EQ(SparseMatrixAddTridiagonalMatrix(S.get(), 1, 1, T), 0);
    Dense expect = fixtures::Zero(4, 4);
    expect(1, 1) = {1, 0};
    expect(2, 2) = {2, 0};
    expect(3, 3) = {3, 0};
    expect(2, 1) = expect(1, 2) = {4, 0};
    expect(3, 2) = expect(2, 3) = {5, 0};
    EXPECT_EQ(MaxDiff(ToDense(*S), expect), 0) << "complex " << complex;
    EXPECT_EQ(S->N, 7u);
  }
  // A chain of no levels places nothing, even at the border.
  TriDiagonalMatrixType empty;
  SparseOwned S = NewSparse(4, 4, 0);
  EXPECT_EQ(SparseMatrixAddTridiagonalMatrix(S.get(), 4, 4, empty), 0);
  EXPECT_EQ(S->N, 0u);
  FreeTriDiagonalMatrix(&T);
}

TEST(TriDiagonalSparseMatrix, RefusesABlockThatLeavesTheMatrix) {
  // Also where the end wraps past 2^32.
  SparseOwned S = NewSparse(4, 4, 0);
  TriDiagonalMatrixType T;
  T.N = 2;
  ASSERT_EQ(InitTriDiagonalMatrix(&T), 0);
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(SparseMatrixAddTridiagonalMatrix(S.get(), UINT_MAX, 0, T), 1); }),
            "Tried to add elements outside boundary of SparseMatrix in SparseMatrixAddTridiagonalMatrix\n");
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(SparseMatrixAddTridiagonalMatrix(S.get(), 3, 3, T), 1); }),
            "Tried to add elements outside boundary of SparseMatrix in SparseMatrixAddTridiagonalMatrix\n");
  FreeTriDiagonalMatrix(&T);
  EXPECT_EQ(S->N, 0u);
}

}  // namespace
