// CSR matrix products checked against a dense reference, the transpose identity
// <u, A v> = <A^T u, v>, and the refusals of malformed input.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "core/CSRMatrix.h"

namespace {

// 3 x 4 matrix with an empty row and a repeated column index inside a row (both allowed).
const double kDense[3][4] = {{1.5, 0, -2, 0}, {0, 0, 0, 0}, {0.25, 3, 0, 4}};

LinAlg::CSRMatrix<double> Fixture() {
  LinAlg::CSRMatrix<double> M;
  M.NCols = 4;
  M.A = {1.5, -3, 1, 0.25, 3, 4};  // -3 + 1 at column 2 sum to the dense -2
  M.AJ = {0, 2, 2, 0, 1, 3};
  M.AI = {0, 3, 3, 6};
  return M;
}

TEST(CSRMatrix, ProductsMatchDenseReference) {
  LinAlg::CSRMatrix<double> M = Fixture();
  ASSERT_TRUE(M.Check());
  std::vector<double> x = {1, -2, 0.5, 3}, u = {2, 7, -1};
  std::vector<double> y;
  M.Evaluate(x, y);
  ASSERT_EQ(y.size(), 3u);
  for (int r = 0; r < 3; r++) {
    double s = 0;
    for (int c = 0; c < 4; c++) s += kDense[r][c] * x[c];
    EXPECT_DOUBLE_EQ(y[r], s);
  }
  std::vector<double> z;
  M.AdjointEvaluate(u, z);
  ASSERT_EQ(z.size(), 4u);
  double lhs = 0, rhs = 0;
  for (int r = 0; r < 3; r++) lhs += u[r] * y[r];
  for (int c = 0; c < 4; c++) rhs += z[c] * x[c];
  EXPECT_NEAR(lhs, rhs, 1e-13);

  // Two stacked vectors give the two single products.
  std::vector<double> X = x, Y;
  X.insert(X.end(), {0, 1, 0, 0});
  M.BlockEvaluate(X, Y, 2);
  ASSERT_EQ(Y.size(), 6u);
  for (int r = 0; r < 3; r++) {
    EXPECT_DOUBLE_EQ(Y[r], y[r]);
    EXPECT_DOUBLE_EQ(Y[3 + r], kDense[r][1]);
  }
}

TEST(CSRMatrix, MalformedInputIsRefused) {
  LinAlg::CSRMatrix<double> M = Fixture();
  std::vector<double> y;
  EXPECT_THROW(M.Evaluate({1, 2}, y), std::invalid_argument);  // too short
  y = {1};
  EXPECT_THROW(M.Evaluate({1, 2, 3, 4}, y), std::invalid_argument);  // result not empty
  EXPECT_THROW(M.BlockEvaluate({1, 2, 3, 4}, y, 0), std::invalid_argument);
  EXPECT_THROW(M.AdjointEvaluate({1}, y), std::invalid_argument);

  LinAlg::CSRMatrix<double> bad = Fixture();
  bad.AJ[1] = 4;  // column out of range
  EXPECT_FALSE(bad.Check());
  bad = Fixture();
  bad.AI = {0, 4, 3, 6};  // decreasing offsets
  EXPECT_FALSE(bad.Check());
  bad = Fixture();
  bad.AI.back() = 5;  // offsets disagree with the value count
  y.clear();
  EXPECT_THROW(bad.Evaluate({1, 2, 3, 4}, y), std::invalid_argument);
  LinAlg::CSRMatrix<double> empty;
  EXPECT_FALSE(empty.Check());
}

}  // namespace
