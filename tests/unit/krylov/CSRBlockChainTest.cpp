// Block and scalar Lanczos chains of CSR matrices against the matrices they come from.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "krylov/CSRBlockChain.h"

namespace {

// The dense symmetric matrix as CSR, every entry stored.
LinAlg::CSRMatrix<double> Dense(const std::vector<std::vector<double>>& m) {
  LinAlg::CSRMatrix<double> M;
  M.AI.push_back(0);
  for (const auto& row : m) {
    for (size_t j = 0; j < row.size(); ++j) {
      M.A.push_back(row[j]);
      M.AJ.push_back(static_cast<uint32_t>(j));
    }
    M.AI.push_back(static_cast<uint32_t>(M.A.size()));
  }
  M.NCols = static_cast<uint32_t>(m.size());
  return M;
}

const std::vector<std::vector<double>> kH = {{1, 0.5, 0}, {0.5, -1, 0.25}, {0, 0.25, 2}};

TEST(CSRBlockChain, FullBlockOfUnitVectorsReproducesTheMatrix) {
  auto M = Dense(kH);
  LinAlg::Matrix<double> X;
  ASSERT_EQ(X.reserve(3, 3), 0);
  for (int k = 0; k < 9; ++k) X.data[k] = (k % 4 == 0) ? 2.0 : 0.0;  // twice the identity
  BlockTriDiagonalMatrixType chain;
  std::string error;
  ASSERT_EQ(Quietly([&] { return CSRBlockChain(M, X, 1, &chain, &error); }), 0) << error;
  ASSERT_EQ(chain.N, 1u);
  ASSERT_EQ(chain.BlockSize, 3u);
  // One block step over the whole space: A1 = Q^T H Q and B0 B0^T = X^T X = 4 I, so the
  // traces are invariant: tr A1 = tr H, and B0 has Frobenius norm squared 12.
  const double* A1 = BlockTriDiagonalABlock(chain, 1);
  const double* B0 = BlockTriDiagonalBBlock(chain, 0);
  double trace = 0, frob = 0;
  for (int i = 0; i < 3; ++i) trace += A1[i * 3 + i];
  for (int k = 0; k < 9; ++k) frob += B0[k] * B0[k];
  EXPECT_NEAR(trace, 2.0, 1e-13);
  EXPECT_NEAR(frob, 12.0, 1e-13);
  for (int k = 0; k < 9; ++k) EXPECT_EQ(BlockTriDiagonalABlock(chain, 0)[k], 0.0);
  FreeBlockTridiagonalMatrix(&chain);
}

TEST(CSRBlockChain, ScalarChainMatchesTheLanczosRecursion) {
  auto M = Dense(kH);
  std::vector<double> a, b;
  std::string error;
  ASSERT_EQ(CSRLanczosChain(M, {3, 0, 0}, 5, &a, &b, &error), 0) << error;
  // From e1: a0 = H11, b1 = |H e1 - a0 e1| = 0.5; the space closes after three levels.
  ASSERT_EQ(a.size(), 3u);
  EXPECT_NEAR(b[0], 3.0, 1e-15);
  EXPECT_NEAR(a[0], 1.0, 1e-15);
  EXPECT_NEAR(b[1], 0.5, 1e-15);
  EXPECT_NEAR(a[1], -1.0, 1e-15);
  EXPECT_NEAR(b[2], 0.25, 1e-15);
  EXPECT_NEAR(a[2], 2.0, 1e-15);
  // The chain's eigenvalue sum equals the trace.
  EXPECT_NEAR(a[0] + a[1] + a[2], 2.0, 1e-14);
}

TEST(CSRBlockChain, Refusals) {
  auto M = Dense(kH);
  std::string error;
  LinAlg::Matrix<double> X;
  ASSERT_EQ(X.reserve(3, 1), 0);
  X.data[0] = X.data[1] = X.data[2] = 0;
  BlockTriDiagonalMatrixType chain;
  EXPECT_EQ(CSRBlockChain(M, X, 0, &chain, &error), 1);
  EXPECT_EQ(Quietly([&] { return CSRBlockChain(M, X, 2, &chain, &error); }), 1);
  EXPECT_EQ(chain.A, nullptr);
  std::vector<double> a, b;
  EXPECT_EQ(CSRLanczosChain(M, {0, 0, 0}, 3, &a, &b, &error), 1);
  EXPECT_EQ(CSRLanczosChain(M, {1, 0, 0}, 0, &a, &b, &error), 1);
  LinAlg::CSRMatrix<double> empty;
  WaveFunctionType basis{};
  basis.N = 3;
  EXPECT_EQ(CSRMatrixFitsBasis(empty, basis, &error), 1);
  EXPECT_EQ(CSRMatrixFitsBasis(M, basis, &error), 0);
  basis.N = 4;
  EXPECT_EQ(CSRMatrixFitsBasis(M, basis, &error), 1);
}

}  // namespace
