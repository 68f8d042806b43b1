// Diagonal and random matrix makers: layout, kind, and the order of the draws from the shared
// generator (row by row, the real part before the imaginary part).
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "core/CompactMatrixMakers.h"
#include "core/Random.h"

namespace {

// Builds small matrices through the makers and reads Data back as a flat array of doubles, row
// after row, with two doubles per entry when IsComplex is 1. The random tests first record the
// integers a seed yields with Draws and then seed again, since Draws leaves the shared generator
// advanced. Results are released with FreeCompactMatrix.
TEST(CompactMatrixMakers, DiagonalOfRealAndComplexLists) {
  double real[] = {1.5, -2.0, 3.0};
  CompactVectorType d{3, 0, real};
  CompactMatrixType D{};
  ASSERT_EQ(CompactDiagonalMatrix(d, &D), 0);
  EXPECT_EQ(D.Ni, 3u);
  EXPECT_EQ(D.IsComplex, 0);
  const double* x = static_cast<const double*>(D.Data);
  for (unsigned i = 0; i < 3; ++i)
    for (unsigned j = 0; j < 3; ++j) EXPECT_EQ(x[i * 3 + j], i == j ? real[i] : 0.0);
  FreeCompactMatrix(&D);

  double pairs[] = {1.0, 2.0, -3.0, 0.5};
  CompactVectorType c{2, 1, pairs};
  ASSERT_EQ(CompactDiagonalMatrix(c, &D), 0);
  EXPECT_EQ(D.IsComplex, 1);
  const double* y = static_cast<const double*>(D.Data);
  EXPECT_EQ(y[0], 1.0);
  EXPECT_EQ(y[1], 2.0);
  EXPECT_EQ(y[2], 0.0);
  EXPECT_EQ(y[3], 0.0);
  // Entry (i, j) of a complex 2 x 2 matrix starts at 2 * (2i + j), so the second diagonal entry
  // starts at 6.
  EXPECT_EQ(y[6], -3.0);
  EXPECT_EQ(y[7], 0.5);
  FreeCompactMatrix(&D);
}

// The draws of a fixed seed, reproduced by hand.
std::vector<int> Draws(unsigned seed, int count) {
  SharedSrand(seed);
  std::vector<int> r;
  for (int k = 0; k < count; ++k) r.push_back(SharedRand());
  return r;
}

TEST(CompactMatrixMakers, RandomRealDrawsRowByRow) {
  const std::vector<int> r = Draws(77, 6);
  SharedSrand(77);
  CompactMatrixType R{};
  ASSERT_EQ(CompactRandomMatrix(2, 3, Complex16{-1.0, 0.0}, Complex16{3.0, 0.0}, &R), 0);
  EXPECT_EQ(R.IsComplex, 0);
  const double* x = static_cast<const double*>(R.Data);
  for (int k = 0; k < 6; ++k) {
    // A draw maps to min + (max - min) * r / SHARED_RAND_MAX, here with width 3 - (-1) = 4: r = 0
    // gives -1 and the largest r gives 3.
    EXPECT_DOUBLE_EQ(x[k], -1.0 + 4.0 * r[k] / SHARED_RAND_MAX);
    EXPECT_GE(x[k], -1.0);
    EXPECT_LE(x[k], 3.0);
  }
  FreeCompactMatrix(&R);
}

TEST(CompactMatrixMakers, RandomComplexDrawsRealThenImaginary) {
  const std::vector<int> r = Draws(5, 4);
  SharedSrand(5);
  CompactMatrixType R{};
  ASSERT_EQ(CompactRandomMatrix(1, 2, Complex16{0.0, 0.0}, Complex16{2.0, 1.0}, &R), 0);
  EXPECT_EQ(R.IsComplex, 1);
  const double* x = static_cast<const double*>(R.Data);
  // The two parts have different widths, 2 and 1, so swapped draws would not match.
  EXPECT_DOUBLE_EQ(x[0], 2.0 * r[0] / SHARED_RAND_MAX);
  EXPECT_DOUBLE_EQ(x[1], 1.0 * r[1] / SHARED_RAND_MAX);
  EXPECT_DOUBLE_EQ(x[2], 2.0 * r[2] / SHARED_RAND_MAX);
  EXPECT_DOUBLE_EQ(x[3], 1.0 * r[3] / SHARED_RAND_MAX);
  FreeCompactMatrix(&R);
}

TEST(CompactMatrixMakers, UnallocatableSizesFailWithoutDrawing) {
  const std::vector<int> r = Draws(9, 1);
  SharedSrand(9);
  CompactMatrixType R{};
  // 1.6e19 entries of 16 bytes exceed what a 64-bit size can count.
  EXPECT_NE(CompactRandomMatrix(4000000000u, 4000000000u, Complex16{0, 0}, Complex16{1, 1}, &R), 0);
  EXPECT_EQ(R.Data, nullptr);
  EXPECT_EQ(R.Name, nullptr);
  // The next draw is still the first of the seed, so the failed call consumed none.
  EXPECT_EQ(SharedRand(), r[0]);
  FreeCompactMatrix(&R);
}

}  // namespace
