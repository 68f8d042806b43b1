// Block Lanczos on a small CSR matrix: the block tridiagonal matrix is Q^T H Q with H's
// eigenvalues, the blocks are orthonormal, an invariant start block deflates at once; and the
// Löwdin orthonormalisation gives the polar factor and drops dependent columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/BlockLanczos.h"
#include "core/Lapack.h"

namespace {

using Block = LinAlg::Matrix<double>;

// Column-major n x n dense matrix.
using Dense = std::vector<double>;

Block MakeBlock(uint32_t rows, uint32_t cols, const std::vector<double>& values) {
  Block M;
  EXPECT_EQ(M.reserve(rows, cols), 0);
  std::copy(values.begin(), values.end(), M.data);
  return M;
}

std::vector<double> RandomValues(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> value(-1, 1);
  std::vector<double> v(n);
  for (double& x : v) x = value(rng);
  return v;
}

// Eigenvalues (ascending) and, in A, the eigenvectors of a symmetric column-major matrix.
std::vector<double> Eigen(Dense& A, int n) {
  std::vector<double> w(n), work(3 * n * n + 10);
  const int lwork = static_cast<int>(work.size());
  int info = 0;
  dsyev_("V", "U", &n, A.data(), &n, w.data(), work.data(), &lwork, &info, 1, 1);
  EXPECT_EQ(info, 0);
  return w;
}

// A random symmetric 6 x 6 matrix, dense and as a CSR matrix of all its elements.
struct Problem {
  Dense H;
  LinAlg::CSRMatrix<double> csr;
};
Problem RandomSymmetric(unsigned seed) {
  const int n = 6;
  Problem p;
  p.H = RandomValues(n * n, seed);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < i; ++j) p.H[i + j * n] = p.H[j + i * n];
  p.csr.NCols = n;
  p.csr.AI.push_back(0);
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) {
      p.csr.A.push_back(p.H[r + c * n]);
      p.csr.AJ.push_back(c);
    }
    p.csr.AI.push_back(static_cast<uint32_t>(p.csr.A.size()));
  }
  return p;
}

// (A^T B)(i, j) for column-major blocks of equal height.
double Inner(const Block& A, uint32_t i, const Block& B, uint32_t j) {
  double s = 0;
  for (uint32_t r = 0; r < A.rows; ++r) s += A.data[r + i * A.rows] * B.data[r + j * B.rows];
  return s;
}

TEST(BlockLanczos, ThreeStepsGiveTheBlockTridiagonalFormOfH) {
  Problem p = RandomSymmetric(7);
  const Block X = MakeBlock(6, 2, RandomValues(12, 8));
  std::vector<Block> alpha, beta, Q;
  unsigned nIter = 3;
  // The third new block is the rest of a full Krylov space: nothing is left of it.
  const std::string printed =
      CapturedStdout([&] { EXPECT_EQ(BlockLanczos(p.csr, X, nIter, 1e-8, alpha, beta, Q), 0); });
  EXPECT_EQ(
      printed,
      "LoewdinSVDOrthonormalize : Reduce Dimension from 2 to 0\nComplete deflation after 3 iterations\n");
  ASSERT_EQ(nIter, 3u);
  ASSERT_EQ(alpha.size(), 3u);
  ASSERT_EQ(beta.size(), 3u);
  ASSERT_EQ(Q.size(), 4u);

  // T: alpha[j] on the diagonal, beta[j] above it and beta[j]^T below it.
  const int n = 6;
  Dense T(n * n, 0.0);
  for (uint32_t j = 0; j < 3; ++j) {
    ASSERT_EQ(alpha[j].rows, 2u);
    ASSERT_EQ(alpha[j].cols, 2u);
    for (uint32_t a = 0; a < 2; ++a)
      for (uint32_t b = 0; b < 2; ++b) {
        T[(2 * j + a) + (2 * j + b) * n] = alpha[j].data[a + 2 * b];
        if (j == 0) continue;
        T[(2 * j - 2 + a) + (2 * j + b) * n] = beta[j].data[a + 2 * b];
        T[(2 * j + b) + (2 * j - 2 + a) * n] = beta[j].data[a + 2 * b];
      }
  }
  // The blocks are orthonormal and mutually orthogonal, and Q^T H Q = T.
  std::vector<std::pair<uint32_t, uint32_t>> columns;  // (block, column)
  for (uint32_t j = 0; j < 3; ++j)
    for (uint32_t c = 0; c < 2; ++c) columns.push_back({j, c});
  Block HQ[3];
  for (uint32_t j = 0; j < 3; ++j) {
    ASSERT_EQ(HQ[j].reserve(6, 2), 0);
    p.csr.BlockEvaluate(Q[j], HQ[j]);
  }
  for (int a = 0; a < n; ++a)
    for (int b = 0; b < n; ++b) {
      const auto [ja, ca] = columns[a];
      const auto [jb, cb] = columns[b];
      EXPECT_NEAR(Inner(Q[ja], ca, Q[jb], cb), a == b ? 1.0 : 0.0, 1e-12) << a << " " << b;
      EXPECT_NEAR(Inner(Q[ja], ca, HQ[jb], cb), T[a + b * n], 1e-12) << a << " " << b;
    }
  Dense H = p.H;
  const std::vector<double> expected = Eigen(H, n), found = Eigen(T, n);
  for (int k = 0; k < n; ++k) EXPECT_NEAR(found[k], expected[k], 1e-12);

  // beta[0] = Q[0]^T X, so Q[0] beta[0] gives X back: Q[0] spans the start block.
  for (uint32_t r = 0; r < 6; ++r)
    for (uint32_t c = 0; c < 2; ++c) {
      double s = 0;
      for (uint32_t k = 0; k < 2; ++k) s += Q[0].data[r + 6 * k] * beta[0].data[k + 2 * c];
      EXPECT_NEAR(s, X.data[r + 6 * c], 1e-12);
    }
}

TEST(BlockLanczos, AnInvariantStartBlockDeflatesAtOnce) {
  Problem p = RandomSymmetric(9);
  Dense V = p.H;
  const std::vector<double> w = Eigen(V, 6);
  // Two mixtures of the eigenvectors 1 and 4.
  std::vector<double> x(12);
  for (int r = 0; r < 6; ++r) {
    x[r] = V[r + 6 * 1] + V[r + 6 * 4];
    x[6 + r] = V[r + 6 * 1] - 2 * V[r + 6 * 4];
  }
  const Block X = MakeBlock(6, 2, x);
  std::vector<Block> alpha(5), beta, Q(1);  // what they held is dropped
  unsigned nIter = 4;
  const std::string printed =
      CapturedStdout([&] { EXPECT_EQ(BlockLanczos(p.csr, X, nIter, 1e-8, alpha, beta, Q), 0); });
  EXPECT_NE(printed.find("Complete deflation after 1 iterations\n"), std::string::npos);
  EXPECT_EQ(nIter, 1u);
  EXPECT_EQ(alpha.size(), 4u);
  EXPECT_EQ(Q.size(), 5u);
  EXPECT_EQ(alpha[1].data, nullptr);
  Dense a(alpha[0].data, alpha[0].data + 4);
  const std::vector<double> found = Eigen(a, 2);
  EXPECT_NEAR(found[0], w[1], 1e-12);
  EXPECT_NEAR(found[1], w[4], 1e-12);
}

TEST(BlockLanczos, OneStepMakesTheFirstBlocksOnly) {
  Problem p = RandomSymmetric(3);
  const Block X = MakeBlock(6, 2, RandomValues(12, 4));
  std::vector<Block> alpha, beta, Q;
  unsigned nIter = 1;
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(BlockLanczos(p.csr, X, nIter, 1e-8, alpha, beta, Q), 0); }), "");
  EXPECT_EQ(nIter, 1u);
  EXPECT_EQ(alpha[0].rows, 2u);
  EXPECT_EQ(beta[0].rows, 2u);
  EXPECT_EQ(Q[1].cols, 2u);
  for (uint32_t i = 0; i < 2; ++i)
    for (uint32_t j = 0; j < 2; ++j) {
      EXPECT_NEAR(Inner(Q[1], i, Q[1], j), i == j ? 1.0 : 0.0, 1e-12);
      EXPECT_NEAR(Inner(Q[0], i, Q[1], j), 0.0, 1e-12);
    }
}

TEST(BlockLanczos, StopsWithAFailureStatus) {
  Problem p = RandomSymmetric(3);
  std::vector<Block> alpha, beta, Q;
  // A start block without a direction: the recursion would run on undefined columns.
  const Block zero = MakeBlock(6, 2, std::vector<double>(12, 0.0));
  unsigned nIter = 3;
  std::string printed =
      CapturedStdout([&] { EXPECT_EQ(BlockLanczos(p.csr, zero, nIter, 1e-8, alpha, beta, Q), 1); });
  EXPECT_NE(printed.find("BlockLanczos: the start block has no direction"), std::string::npos);
  EXPECT_EQ(nIter, 0u);

  const Block X = MakeBlock(6, 2, RandomValues(12, 4));
  nIter = 0;
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(BlockLanczos(p.csr, X, nIter, 1e-8, alpha, beta, Q), 1); }),
            "BlockLanczos: no steps asked for\n");
  // A NaN in H reaches the first new block: the step is kept, the recursion stops.
  Problem broken = RandomSymmetric(3);
  broken.csr.A[7] = NAN;
  nIter = 3;
  printed = CapturedStdout([&] { EXPECT_EQ(BlockLanczos(broken.csr, X, nIter, 1e-8, alpha, beta, Q), 1); });
  EXPECT_EQ(printed, "error in LoewdinSVDOrthonormalize : the block holds a value that is not finite\n");
  EXPECT_EQ(nIter, 1u);
  EXPECT_EQ(alpha[0].rows, 2u);

  // A start block whose vectors do not fit H: H's product refuses it.
  const Block shortX = MakeBlock(5, 2, RandomValues(10, 4));
  nIter = 2;
  EXPECT_THROW(Quietly([&] { return BlockLanczos(p.csr, shortX, nIter, 1e-8, alpha, beta, Q); }),
               std::invalid_argument);
}

TEST(LoewdinSVDOrthonormalize, GivesThePolarFactor) {
  const std::vector<double> v = RandomValues(18, 21);
  const Block V = MakeBlock(6, 3, v);
  Block Q = MakeBlock(6, 3, v);
  unsigned n = 99;
  ASSERT_EQ(LoewdinSVDOrthonormalize(Q, 1e-10, n), 0);
  ASSERT_EQ(n, 3u);
  ASSERT_EQ(Q.cols, 3u);
  // Q^T Q = 1, and P = Q^T V is symmetric positive semidefinite: V = Q P.
  Dense P(9);
  for (uint32_t i = 0; i < 3; ++i)
    for (uint32_t j = 0; j < 3; ++j) {
      EXPECT_NEAR(Inner(Q, i, Q, j), i == j ? 1.0 : 0.0, 1e-13);
      P[i + 3 * j] = Inner(Q, i, V, j);
    }
  for (uint32_t i = 0; i < 3; ++i)
    for (uint32_t j = 0; j < i; ++j) EXPECT_NEAR(P[i + 3 * j], P[j + 3 * i], 1e-13);
  for (double e : Eigen(P, 3)) EXPECT_GE(e, -1e-13);

  // An orthonormal block comes back unchanged.
  Block again = MakeBlock(6, 3, std::vector<double>(Q.data, Q.data + 18));
  ASSERT_EQ(LoewdinSVDOrthonormalize(again, 1e-10, n), 0);
  EXPECT_EQ(n, 3u);
  for (size_t k = 0; k < 18; ++k) EXPECT_NEAR(again.data[k], Q.data[k], 1e-14);
}

TEST(LoewdinSVDOrthonormalize, DropsDependentColumns) {
  // Two equal columns span one direction: one column is kept, the normalised v.
  const std::vector<double> v = {1, 2, 0, -2, 0, 4};
  std::vector<double> twice = v;
  twice.insert(twice.end(), v.begin(), v.end());
  Block V = MakeBlock(6, 2, twice);
  unsigned n = 0;
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(LoewdinSVDOrthonormalize(V, 1e-8, n), 0); }),
            "LoewdinSVDOrthonormalize : Reduce Dimension from 2 to 1\n");
  ASSERT_EQ(n, 1u);
  ASSERT_EQ(V.cols, 1u);
  for (size_t r = 0; r < 6; ++r) EXPECT_NEAR(V.data[r], v[r] / 5.0, 1e-14);

  // Of e1, e2 and 1e-3 e1 the last weighs most in the dropped direction (1e-3, 0, -1): it goes, and
  // e1, e2 stay in their order. Dropping e2 would leave a dependent pair, dropping e1 the wrong order.
  Block W = MakeBlock(3, 3, {1, 0, 0, 0, 1, 0, 1e-3, 0, 0});
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(LoewdinSVDOrthonormalize(W, 1e-8, n), 0); }),
            "LoewdinSVDOrthonormalize : Reduce Dimension from 3 to 2\n");
  ASSERT_EQ(n, 2u);
  for (uint32_t i = 0; i < 3; ++i)
    for (uint32_t j = 0; j < 2; ++j) EXPECT_NEAR(W.data[i + 3 * j], i == j ? 1.0 : 0.0, 1e-12);

  // Nothing above tol: n = 0 and the block keeps its columns.
  Block Z = MakeBlock(4, 2, std::vector<double>(8, 0.0));
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(LoewdinSVDOrthonormalize(Z, 1e-8, n), 0); }),
            "LoewdinSVDOrthonormalize : Reduce Dimension from 2 to 0\n");
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(Z.cols, 2u);

  Block R = MakeBlock(2, 2, {1, 0, 0, 1});
  R.RowMajor = true;
  n = 5;
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(LoewdinSVDOrthonormalize(R, 1e-8, n), 1); }),
            "LoewdinSVDOrthonormalize: the block must be column-major\n");
  EXPECT_EQ(n, 0u);
}

TEST(LoewdinSVDOrthonormalize, ComparatorsOrderLargestFirst) {
  SortPair pairs[5] = {{0.5, 0}, {2.0, 1}, {0.5, 2}, {NAN, 3}, {1.0, 4}};
  std::qsort(pairs, 5, sizeof(SortPair), CompSortPair);
  std::vector<int> order;
  for (const SortPair& p : pairs) order.push_back(p.index);
  EXPECT_EQ(order, (std::vector<int>{3, 1, 4, 2, 0}));  // NaN first, equal weights by index
  std::qsort(pairs, 5, sizeof(SortPair), CompSortPairIdx);
  order.clear();
  for (const SortPair& p : pairs) order.push_back(p.index);
  EXPECT_EQ(order, (std::vector<int>{4, 3, 2, 1, 0}));
  EXPECT_EQ(CompSortPair(&pairs[1], &pairs[1]), 0);
}

}  // namespace
