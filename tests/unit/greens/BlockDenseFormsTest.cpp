// Dense matrices of block stars, chains and natural-impurity-orbital forms, and the constant and
// weight blocks of block response functions.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "greens/BlockDenseForms.h"
#include "greens/BlockFormsTestHelpers.h"
#include "greens/BlockListOfPoles.h"

namespace {

// Random star with the block layout that the conversions read: A holds N + 1 blocks, the constant
// A0 and then one Hermitian block per level; B holds N blocks, B0 and the couplings to the N - 1
// baths. The caller frees it.
BlockAndersonMatrixType RandomStar(uint32_t N, uint32_t n, bool complex, unsigned seed) {
  std::mt19937 gen(seed);
  BlockAndersonMatrixType S;
  S.N = N;
  S.BlockSize = n;
  S.QComplex = complex;
  // The sizes and QComplex must be set before this call, which has no other source for the lengths
  // of A and B.
  EXPECT_EQ(InitBlockAndersonMatrix(&S), 0);
  // Doubles per entry: complex entries are stored as real part, imaginary part. A complex block
  // with n = 2 thus takes 2 * 2 * 2 = 8 doubles, the stride used in the offsets below.
  const size_t w = complex ? 2 : 1;
  auto put = [&](double* at, const Dense& d) {
    for (size_t i = 0; i < d.v.size(); ++i) {
      at[w * i] = d.v[i].real();
      if (complex) at[w * i + 1] = d.v[i].imag();
    }
  };
  // A0 may be a general matrix, but the level blocks must be Hermitian for the star to have real
  // eigenvalues.
  for (size_t k = 0; k <= N; ++k)
    put(S.A + k * n * n * w, k == 0 ? RandomDense(n, n, complex, gen) : RandomHermitian(n, complex, gen));
  for (size_t k = 0; k < N; ++k) put(S.B + k * n * n * w, RandomDense(n, n, complex, gen));
  return S;
}

// Copies the window of d that starts at (row, col). Nothing is clipped, so the window has to lie
// inside d.
Dense Part(const Dense& d, size_t row, size_t col, size_t rows, size_t cols) {
  Dense p{rows, cols, std::vector<cplx>(rows * cols)};
  for (size_t r = 0; r < rows; ++r)
    for (size_t c = 0; c < cols; ++c) p(r, c) = d(row + r, col + c);
  return p;
}

// Level 1 couples to each bath and the baths do not couple to each other, so only the first block
// row, the first block column and the diagonal are filled. A0 and B0 are not part of the matrix,
// which for N = 1 is just A1.
TEST(BlockDenseForms, StarIsAnArrowMatrix) {
  BlockAndersonMatrixType one = RandomStar(1, 2, false, 1);
  CompactMatrixType M;
  ASSERT_EQ(BlockAndersonMatrixToCompactMatrix(&one, &M), 0);
  ExpectBlockNear(DenseOf(M).v, StarBlock(one, true, 1).v, 0, "N = 1");
  FreeCompactMatrix(&M);
  FreeBlockAndersonMatrix(&one);

  BlockAndersonMatrixType S = RandomStar(3, 2, true, 2);
  S.mu = 0.25;
  ASSERT_EQ(BlockAndersonMatrixToCompactMatrix(&S, &M), 0);
  EXPECT_EQ(M.mu, 0.25);
  EXPECT_STREQ(M.Name, "Block Anderson Matrix");
  const Dense d = DenseOf(M);
  ASSERT_EQ(d.rows, 6u);
  ExpectBlockNear(Part(d, 0, 0, 2, 2).v, StarBlock(S, true, 1).v, 0, "A1");
  for (size_t k = 1; k < 3; ++k) {
    ExpectBlockNear(Part(d, 2 * k, 2 * k, 2, 2).v, StarBlock(S, true, k + 1).v, 0, "bath");
    // Block column k of the first row holds B with index k, while the diagonal block there is A
    // with index k + 1, because A0 is the constant block.
    ExpectBlockNear(Part(d, 0, 2 * k, 2, 2).v, StarBlock(S, false, k).v, 0, "coupling");
    ExpectBlockNear(Part(d, 2 * k, 0, 2, 2).v, Op(StarBlock(S, false, k), 'C').v, 0, "adjoint");
  }
  ExpectBlockNear(Part(d, 2, 4, 2, 2).v, Block(4), 0, "baths apart");
  // B1 = ((0, i), (0, 0)) appears below the diagonal as ((0, 0), (-i, 0)).
  for (int i = 0; i < 8; ++i) S.B[8 + i] = 0;
  // B1 starts at double 8, and the imaginary part of its entry (0, 1) is at 2 * 1 + 1 = 3.
  S.B[8 + 3] = 1;
  FreeCompactMatrix(&M);
  ASSERT_EQ(BlockAndersonMatrixToCompactMatrix(&S, &M), 0);
  ExpectBlockNear(Part(DenseOf(M), 2, 0, 2, 2).v, {0, 0, cplx(0, -1), 0}, 0, "i below");
  FreeCompactMatrix(&M);
  FreeBlockAndersonMatrix(&S);
}

// Compares the whole matrix, a range of levels and a deflated chain with windows of the same
// reference matrix. The entries are copied, not computed, so the bound is 0.
TEST(BlockDenseForms, ChainWholeInPartAndDeflated) {
  BlockTriDiagonalMatrixType T = RandomBlockChain(3, 2, true, 3);
  CompactMatrixType M;
  ASSERT_EQ(BlockTriDiagonalMatrixToCompactMatrix(&T, &M), 0);
  EXPECT_STREQ(M.Name, "Matrix");
  ExpectBlockNear(DenseOf(M).v, ChainDense(T).v, 0, "whole");
  FreeCompactMatrix(&M);
  // The first and last level are given counting from 0, both included, so (1, 1) is level 2, whose
  // matrix is A2.
  ASSERT_EQ(BlockTriDiagonalMatrixPartToCompactMatrix(&T, &M, 1, 1), 0);
  ExpectBlockNear(DenseOf(M).v, ChainBlock(T, true, 2).v, 0, "level 2 alone");
  FreeCompactMatrix(&M);
  ASSERT_EQ(BlockTriDiagonalMatrixPartToCompactMatrix(&T, &M, 1, 2), 0);
  ExpectBlockNear(DenseOf(M).v, Part(ChainDense(T), 2, 2, 4, 4).v, 0, "levels 2 and 3");
  FreeCompactMatrix(&M);
  // Kept sizes (2, 2, 1): the last row and column hold A3(0,0) and the first column of B2.
  T.BlockSizes[3] = 1;
  // Only the last level shrinks, so the deflated matrix is the whole 6 x 6 one without its last
  // row and column: 2 + 2 + 1 = 5.
  ASSERT_EQ(BlockTriDiagonalMatrixToCompactMatrixWithDeflation(&T, &M), 0);
  ExpectBlockNear(DenseOf(M).v, Part(ChainDense(T), 0, 0, 5, 5).v, 0, "deflated");
  FreeCompactMatrix(&M);
  FreeBlockTridiagonalMatrix(&T);
}

// For block size 1 the first natural orbital is (bv, bc)/s with s^2 = |bv|^2 + |bc|^2, so the
// form's G without A0 is s^2 [(z - D)^-1]_00 of its dense matrix D.
TEST(BlockDenseForms, NaturalOrbitalMatrixCarriesTheGreensFunction) {
  for (bool complex : {false, true})
    for (uint32_t Nv : {1u, 2u, 4u})
      for (uint32_t Nc : {1u, 3u}) {
        BlockNaturalImpurityOrbitalMatrixType F;
        F.BlockSize = 1;
        F.QComplex = complex;
        F.val = RandomBlockChain(Nv, 1, complex, Nv);
        F.con = RandomBlockChain(Nc, 1, complex, 10 + Nc);
        // The chains' own constant parts are not part of the matrix.
        SetChainBlock(&F.val, true, 0, Dense{1, 1, {0}});
        SetChainBlock(&F.con, true, 0, Dense{1, 1, {0}});
        F.A0 = CompactzeroMatrix(1, 1);
        // Must follow the assignment of val and con, from which this call derives the remaining
        // part of the form.
        ASSERT_EQ(SetTMTFromValandConInBlockNaturalImpurityOrbitalMatrixType(&F), 0);
        CompactMatrixType M;
        ASSERT_EQ(BlockNaturalImpurityOrbitalMatrixToCompactMatrix(&F, &M), 0);
        // Two orbitals stand in for the first levels of both chains, and each further level adds
        // one: Nv = 4 and Nc = 3 give 2 + 3 + 2 = 7.
        ASSERT_EQ(M.Ni, 2 + (Nv - 1) + (Nc - 1));
        // The first orbital is normalised, so its resolvent entry has total weight 1; the factor
        // s2 restores the weight |bv|^2 + |bc|^2 of G.
        const double s2 =
            std::norm(ChainBlock(F.val, false, 0)(0, 0)) + std::norm(ChainBlock(F.con, false, 0)(0, 0));
        const Dense D = DenseOf(M);
        const double dev = GreensDeviation([&](cplx z) { return FormG(F, z); },
                                           [&](cplx z) { return Block{s2 * Resolvent(D, z)(0, 0)}; }, 7);
        EXPECT_LT(dev, 1e-12) << Nv << " " << Nc << " " << complex;
        CompactMatrixType X;
        // The return value is 1 although X is filled with the same matrix, so X has to be freed as
        // well.
        EXPECT_EQ(BlockNaturalImpurityOrbitalMatrixToCompactMatrixWithDeflation(&F, &X), 1);
        ExpectBlockNear(DenseOf(X).v, D.v, 0, "deflated form");
        FreeCompactMatrix(&X);
        FreeCompactMatrix(&M);
        FreeBlockNaturalImpurityOrbitalMatrix(&F);
      }
}

// Reads the constant block and B0 through the type letter of the record, with upper and lower case
// letters. The three mu values 0.5, -1 and 2 differ, so each result shows where its mu came from.
TEST(BlockDenseForms, ConstantAndWeightBlocksOfResponseFunctions) {
  BlockTriDiagonalMatrixType T = RandomBlockChain(2, 2, true, 4);
  T.mu = 0.5;
  BlockListOfPoles P = RandomBlockList(3, 2, false, 5);
  P.mu = -1;
  BlockNaturalImpurityOrbitalMatrixType F;
  F.BlockSize = 2;
  F.val = RandomBlockChain(2, 2, false, 6);
  F.con = RandomBlockChain(2, 2, false, 7);
  std::mt19937 gen(8);
  const Dense a0 = RandomDense(2, 2, false, gen);
  F.A0 = CompactOf(a0, false);
  F.A0.mu = 2;

  CompactMatrixType M;
  ResponsefunctionType R{'T', true, &T};
  ASSERT_EQ(BlockResponseFunctionGetA0(&R, &M), 0);
  ExpectBlockNear(DenseOf(M).v, ChainBlock(T, true, 0).v, 0, "chain A0");
  EXPECT_EQ(M.mu, 0.5);
  FreeCompactMatrix(&M);
  ASSERT_EQ(BlockResponseFunctionGetB0(&R, &M), 0);
  ExpectBlockNear(DenseOf(M).v, ChainBlock(T, false, 0).v, 0, "chain B0");
  FreeCompactMatrix(&M);

  R = ResponsefunctionType{'l', true, &P};
  ASSERT_EQ(BlockResponseFunctionGetA0(&R, &M), 0);
  ExpectBlockNear(DenseOf(M).v, ConstantBlock(P), 0, "poles a0");
  FreeCompactMatrix(&M);
  ASSERT_EQ(BlockResponseFunctionGetB0(&R, &M), 0);
  // A list of poles has no B0; the result is a zero block of the right size that still carries the
  // mu of the list.
  ExpectBlockNear(DenseOf(M).v, Block(4), 0, "poles B0");
  EXPECT_EQ(M.mu, -1);
  FreeCompactMatrix(&M);

  R = ResponsefunctionType{'N', true, &F};
  ASSERT_EQ(BlockResponseFunctionGetA0(&R, &M), 0);
  // The constant part of the form is spread over A0 and the constant blocks of both chains. The
  // sum may be rounded in another order, hence 1e-15 and not 0.
  ExpectBlockNear(DenseOf(M).v, Plus(Plus(a0, ChainBlock(F.val, true, 0)), ChainBlock(F.con, true, 0)).v,
                  1e-15, "form A0");
  EXPECT_EQ(M.mu, 2);
  FreeCompactMatrix(&M);

  // Not a block form, or an unknown letter: M is not touched.
  CompactMatrixType untouched;
  R = ResponsefunctionType{'T', false, &T};
  EXPECT_EQ(BlockResponseFunctionGetA0(&R, &untouched), 1);
  EXPECT_EQ(BlockResponseFunctionGetB0(&R, &untouched), 1);
  R = ResponsefunctionType{'x', true, &T};
  // An unknown letter gives 0, not 1, so the return value alone does not show that M was filled.
  EXPECT_EQ(BlockResponseFunctionGetA0(&R, &untouched), 0);
  EXPECT_EQ(untouched.Data, nullptr);

  FreeBlockTridiagonalMatrix(&T);
  FreeBlockListOfPoles(&P);
  FreeBlockNaturalImpurityOrbitalMatrix(&F);
}

}  // namespace
