// Block chains and natural-impurity-orbital forms: life cycle, cut, shift, storage kinds, TMT, and
// the block Lanczos of a dense Hermitian matrix.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "greens/BlockFormsTestHelpers.h"
#include "greens/BlockPoleLanczos.h"
#include "greens/BlockTriDiagonal.h"

namespace {

TEST(BlockTriDiagonal, InitGivesZeroBlocksWithIdentityWeightBlock) {
  BlockTriDiagonalMatrixType M;
  // Three levels mean four A blocks, A0 to A3, and three B blocks, B0 to B2. With 4 numbers per
  // block that gives the 16 and 12 entries checked below.
  M.N = 3;
  M.BlockSize = 2;
  // Init resets mu to 0, so a caller who wants another value has to set it after the call.
  M.mu = 7;
  ASSERT_EQ(InitBlockTridiagonalMatrix(&M), 0);
  EXPECT_STREQ(M.name, "Block Tridiagonal Matrix");
  EXPECT_EQ(M.mu, 0);
  for (int k = 0; k <= 3; ++k) EXPECT_EQ(M.BlockSizes[k], 2u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(M.A[i], 0) << i;
  // B0, the weight block, starts as the identity, while B1 and B2 start at zero.
  const double B[12] = {1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(M.B[i], B[i]) << i;
  FreeBlockTridiagonalMatrix(&M);
  FreeBlockTridiagonalMatrix(&M);  // harmless
  EXPECT_EQ(M.A, nullptr);
}

TEST(BlockTriDiagonal, CopyIsDeepAndShiftMovesOnlyTheLevelDiagonals) {
  for (bool complex : {false, true}) {
    BlockTriDiagonalMatrixType M = RandomBlockChain(3, 2, complex, 5);
    M.mu = 0.5;
    BlockTriDiagonalMatrixType C;
    ASSERT_EQ(CopyBlockTridiagonalMatrix(M, &C), 0);
    // The shift is added to the diagonals of A1 to A3 and to mu, 0.5 + 1.25 = 1.75. A0 is not a
    // level of the chain and stays, as do all B blocks.
    ShiftBlockTridiagonalMatrix(&C, 1.25);
    EXPECT_DOUBLE_EQ(C.mu, 1.75);
    for (size_t k = 0; k <= 3; ++k) {
      Dense want = ChainBlock(M, true, k);
      if (k > 0)
        for (size_t i = 0; i < 2; ++i) want(i, i) += 1.25;
      ExpectBlockNear(ChainBlock(C, true, k).v, want.v, 1e-15, "A" + std::to_string(k));
      if (k < 3) ExpectBlockNear(ChainBlock(C, false, k).v, ChainBlock(M, false, k).v, 0, "B");
    }
    FreeBlockTridiagonalMatrix(&M);
    // The copy stands alone.
    EXPECT_EQ(C.BlockSizes[3], 2u);
    FreeBlockTridiagonalMatrix(&C);
  }
}

TEST(BlockTriDiagonal, ResizeKeepsTheLevelsBothHold) {
  for (bool complex : {false, true}) {
    BlockTriDiagonalMatrixType M = RandomBlockChain(3, 2, complex, 9);
    // A shallow copy that serves for its plain fields. Its pointers are stale once the resize has
    // replaced M's arrays, so the values are compared with the deep copy C.
    const BlockTriDiagonalMatrixType before = M;
    BlockTriDiagonalMatrixType C;
    ASSERT_EQ(CopyBlockTridiagonalMatrix(M, &C), 0);
    // A size that differs from BlockSize shows whether the entry travels with its level. The added
    // levels 4 to 7 get the default of 2.
    M.BlockSizes[2] = 1;
    ASSERT_EQ(ResizeBlockTridiagonalMatrix(&M, 7), 0);
    EXPECT_EQ(M.N, 7u);
    EXPECT_EQ(M.QComplex, before.QComplex);
    for (size_t k = 0; k <= 7; ++k) {
      // Growing from 3 to 7 keeps A0 to A3 and B0 to B2 and fills A4 to A7 and B3 to B6 with
      // zeros.
      const Dense zero{2, 2, std::vector<cplx>(4)};
      ExpectBlockNear(ChainBlock(M, true, k).v, k <= 3 ? ChainBlock(C, true, k).v : zero.v, 0, "grown A");
      if (k < 7)
        ExpectBlockNear(ChainBlock(M, false, k).v, k < 3 ? ChainBlock(C, false, k).v : zero.v, 0, "grown B");
      EXPECT_EQ(M.BlockSizes[k], k == 2 ? 1u : 2u) << k;
    }
    // Cutting to 2 keeps A0 to A2 and B0 to B1, and these still equal the blocks from before the
    // growth.
    ASSERT_EQ(ResizeBlockTridiagonalMatrix(&M, 2), 0);
    EXPECT_EQ(M.N, 2u);
    for (size_t k = 0; k <= 2; ++k)
      ExpectBlockNear(ChainBlock(M, true, k).v, ChainBlock(C, true, k).v, 0, "cut A");
    for (size_t k = 0; k < 2; ++k)
      ExpectBlockNear(ChainBlock(M, false, k).v, ChainBlock(C, false, k).v, 0, "cut B");
    FreeBlockTridiagonalMatrix(&M);
    FreeBlockTridiagonalMatrix(&C);
  }
}

TEST(BlockTriDiagonal, ChopZeroesBelowThresholdAndTurnsReal) {
  struct Case {
    double imaginary;  // the one imaginary part put into B1
    bool staysComplex;
  };
  // The cut is strict: 0.5e-3 is below 1e-3 and vanishes, so the chain turns real, while exactly
  // 1e-3 is kept and holds the whole chain in complex storage.
  for (const Case& c : {Case{0.5e-3, false}, Case{1e-3, true}, Case{2e-3, true}}) {
    BlockTriDiagonalMatrixType M;
    M.N = 2;
    M.BlockSize = 1;
    M.QComplex = 1;
    ASSERT_EQ(InitBlockTridiagonalMatrix(&M), 0);
    // With block size 1 the real part of level k is at offset 2 k and the imaginary part at 2 k +
    // 1.
    M.AComplex[2] = 1e-3;    // A1, at the threshold: kept
    M.AComplex[4] = 0.9e-3;  // A2, below: zeroed
    M.BComplex[2] = 3;
    M.BComplex[3] = c.imaginary;
    EXPECT_EQ(BlockTridiagonalMatrixChop(&M, 1e-3), 0);
    EXPECT_EQ(M.QComplex != 0, c.staysComplex) << c.imaginary;
    const Dense A1 = ChainBlock(M, true, 1);
    const Dense A2 = ChainBlock(M, true, 2);
    const Dense B1 = ChainBlock(M, false, 1);
    EXPECT_EQ(A1(0, 0), cplx(1e-3, 0));
    EXPECT_EQ(A2(0, 0), cplx(0, 0));
    EXPECT_EQ(B1(0, 0), cplx(3, c.staysComplex ? c.imaginary : 0));
    EXPECT_EQ(ChainBlock(M, false, 0)(0, 0), cplx(1, 0));
    FreeBlockTridiagonalMatrix(&M);
  }
}

// Block size 2, level 1 a start that H maps onto itself at 0: its onsite block and coupling are
// rounding, against nothing before them but against the levels they lead to, real or rounding.
TEST(BlockTriDiagonal, ReachableLengthEndsBeforeALevelMadeOfRounding) {
  struct Case {
    const char* what;
    uint32_t N;
    double a2, b2;
    uint32_t expected;
  };
  // The coupling B1 = 5e-17 is judged by its surroundings. Next to levels of size 1 it is
  // rounding, so the chain ends after level 1. Next to levels of 1e-16 it is an ordinary value,
  // and all 3 levels count. An absolute cut could not tell these cases apart.
  const Case cases[] = {
      {"a real level after it", 3, 1.0, 0.4, 1},
      {"the last level made of its rounding", 2, 1.0, 0, 1},
      {"a chain of that size all along (tiny units)", 3, 1e-16, 1e-16, 3},
  };
  for (const Case& c : cases) {
    BlockTriDiagonalMatrixType M;
    M.N = c.N;
    M.BlockSize = 2;
    ASSERT_EQ(InitBlockTridiagonalMatrix(&M), 0);
    double* A1 = BlockTriDiagonalABlock(M, 1);
    A1[0] = 3e-17;
    A1[3] = -2e-17;
    BlockTriDiagonalBBlock(M, 1)[0] = 5e-17;
    double* A2 = BlockTriDiagonalABlock(M, 2);
    A2[0] = A2[3] = c.a2;
    // B2 and A3 exist only in a chain of three levels. With N = 2 the blocks end at B1 and A2, and
    // these writes would run past the arrays.
    if (c.N == 3) {
      BlockTriDiagonalBBlock(M, 2)[0] = c.b2;
      BlockTriDiagonalABlock(M, 3)[0] = 2 * c.a2;
    }
    EXPECT_EQ(BlockTriDiagonalReachableLength(M), c.expected) << c.what;
    FreeBlockTridiagonalMatrix(&M);
  }
}

TEST(BlockTriDiagonal, StorageKindChangesKeepTheValues) {
  BlockTriDiagonalMatrixType M = RandomBlockChain(2, 2, false, 3);
  BlockTriDiagonalMatrixType original;
  ASSERT_EQ(CopyBlockTridiagonalMatrix(M, &original), 0);
  ASSERT_EQ(RealBlockTridiagonalMatrixToComplex(&M), 0);
  EXPECT_EQ(M.QComplex, 1);
  double* before = M.AComplex;
  EXPECT_EQ(RealBlockTridiagonalMatrixToComplex(&M), 0);  // already complex: nothing happens
  // The same pointer means the second call returned without allocating again, so pointers into a
  // complex chain survive a repeated conversion.
  EXPECT_EQ(M.AComplex, before);
  EXPECT_EQ(ComplexBlockTridiagonalMatrixToReal(&M), 0);
  EXPECT_EQ(M.QComplex, 0);
  for (size_t k = 0; k <= 2; ++k) {
    ExpectBlockNear(ChainBlock(M, true, k).v, ChainBlock(original, true, k).v, 0, "A");
    if (k < 2) ExpectBlockNear(ChainBlock(M, false, k).v, ChainBlock(original, false, k).v, 0, "B");
  }
  FreeBlockTridiagonalMatrix(&M);
  FreeBlockTridiagonalMatrix(&original);
}

BlockNaturalImpurityOrbitalMatrixType MakeForm(uint32_t n, bool complex, uint32_t Nv, uint32_t Nc,
                                               unsigned seed) {
  BlockNaturalImpurityOrbitalMatrixType F;
  // Block size, storage kind and both chain lengths have to be set before Init, which sizes the
  // chains and the matrices A0 and TMT from them.
  F.BlockSize = n;
  F.QComplex = complex;
  F.val.N = Nv;
  F.con.N = Nc;
  EXPECT_EQ(InitBlockNaturalImpurityOrbitalMatrix(&F), 0);
  // Init has already allocated both chains. They are released before the struct assignments below,
  // which would otherwise overwrite the last pointers to them.
  FreeBlockTridiagonalMatrix(&F.val);
  FreeBlockTridiagonalMatrix(&F.con);
  // The form takes over the arrays of the random chains, so freeing the form frees them too. TMT
  // is not updated and remains the identity from Init.
  F.val = RandomBlockChain(Nv, n, complex, seed);
  F.con = RandomBlockChain(Nc, n, complex, seed + 1);
  return F;
}

TEST(BlockNaturalImpurityOrbital, InitAndIndependentCopy) {
  BlockNaturalImpurityOrbitalMatrixType F = MakeForm(2, true, 2, 3, 11);
  // Four blocks of size 2, although the chains have 2 and 3 levels; the one-level form of block
  // size 1 below has 4 rows.
  EXPECT_EQ(F.TMT.Ni, 8u);
  EXPECT_EQ(F.TMT.IsComplex, 1);
  const Dense T = DenseOf(F.TMT);
  for (size_t i = 0; i < 8; ++i)
    for (size_t j = 0; j < 8; ++j) EXPECT_EQ(T(i, j), cplx(i == j ? 1 : 0, 0));
  EXPECT_EQ(DenseOf(F.A0).v, std::vector<cplx>(4));
  BlockNaturalImpurityOrbitalMatrixType C;
  ASSERT_EQ(CopyBlockNaturalImpurityOrbitalMatrix(F, &C), 0);
  // Evaluated before F is freed. The copy is then compared with tolerance 0, so it must hold the
  // same numbers in arrays of its own.
  const Block want = FormG(F, cplx(0.3, 0.2));
  FreeBlockNaturalImpurityOrbitalMatrix(&F);
  ExpectBlockNear(FormG(C, cplx(0.3, 0.2)), want, 0, "copy");
  EXPECT_EQ(C.con.N, 3u);
  FreeBlockNaturalImpurityOrbitalMatrix(&C);
}

// For block size 1 the natural orbitals are (bv, bc)/s and (bc, -bv)/s, s^2 = bv^2 + bc^2, so
// TMT holds the first levels mixed by that rotation and nothing from the second levels.
TEST(BlockNaturalImpurityOrbital, TMTOfOneLevelChains) {
  BlockNaturalImpurityOrbitalMatrixType F = MakeForm(1, false, 1, 1, 21);
  // TMT does not follow changes of the chains by itself; this call rebuilds it from the current
  // val and con.
  ASSERT_EQ(SetTMTFromValandConInBlockNaturalImpurityOrbitalMatrixType(&F), 0);
  const double bv = ChainBlock(F.val, false, 0)(0, 0).real();
  const double bc = ChainBlock(F.con, false, 0)(0, 0).real();
  const double av = ChainBlock(F.val, true, 1)(0, 0).real();
  const double ac = ChainBlock(F.con, true, 1)(0, 0).real();
  const double s2 = bv * bv + bc * bc;
  const Dense T = DenseOf(F.TMT);
  ASSERT_EQ(T.rows, 4u);
  // For bv = bc this is the mean (av + ac) / 2, and the off-diagonal element is (av - ac) / 2. If
  // one weight is zero, the off-diagonal element vanishes and the levels do not mix.
  EXPECT_NEAR(T(0, 0).real(), (bv * bv * av + bc * bc * ac) / s2, 1e-14);
  EXPECT_NEAR(T(0, 1).real(), bv * bc * (av - ac) / s2, 1e-14);
  EXPECT_NEAR(T(1, 0).real(), bv * bc * (av - ac) / s2, 1e-14);
  EXPECT_NEAR(T(1, 1).real(), (bc * bc * av + bv * bv * ac) / s2, 1e-14);
  // Rows and columns 2 and 3 belong to the second levels, which one-level chains do not have. They
  // have to be zero, so the ones that Init put on the diagonal must be cleared.
  for (size_t i = 0; i < 4; ++i)
    for (size_t j = 2; j < 4; ++j) {
      EXPECT_EQ(T(i, j), cplx(0, 0));
      EXPECT_EQ(T(j, i), cplx(0, 0));
    }
  FreeBlockNaturalImpurityOrbitalMatrix(&F);
}

TEST(BlockNaturalImpurityOrbital, ChopTurnsTheWholeFormReal) {
  BlockNaturalImpurityOrbitalMatrixType F = MakeForm(2, false, 2, 2, 31);
  // The storage kind is recorded in several places: the form's own flag, each chain and A0. They
  // are all switched so that the form is consistent before the chop.
  ASSERT_EQ(RealBlockTridiagonalMatrixToComplex(&F.val), 0);
  ASSERT_EQ(RealBlockTridiagonalMatrixToComplex(&F.con), 0);
  F.QComplex = 1;
  ASSERT_EQ(MakeCompactRealMatrixComplex(&F.A0), 0);
  // A1 starts at number 4, since A0 takes the first 2 x 2 block. In complex storage that is offset
  // 8, and the imaginary part follows at 9.
  F.val.AComplex[2 * 4 + 1] = 1e-9;  // a small imaginary part in A1
  EXPECT_EQ(BlockNaturalImpurityOrbitalMatrixChop(&F, 1e-8), 0);
  // The form can be real only when no part needs an imaginary value. Here 1e-9 in one chain is the
  // sole obstacle, and the cut of 1e-8 removes it.
  EXPECT_EQ(F.QComplex, 0);
  EXPECT_EQ(F.val.QComplex, 0);
  EXPECT_EQ(F.con.QComplex, 0);
  EXPECT_EQ(F.A0.IsComplex, 0);
  EXPECT_EQ(F.TMT.IsComplex, 0);
  FreeBlockNaturalImpurityOrbitalMatrix(&F);
}

TEST(DenseBlockLanczos, ChainGivesTheTopLeftBlockOfTheResolvent) {
  for (bool complex : {false, true})
    for (uint32_t n : {1u, 2u, 3u})
      for (uint32_t N : {2u, 3u, 4u}) {
        std::mt19937 gen(100 * n + N);
        // N levels of size n use up the whole space of an (N n)-dimensional matrix, so the chain
        // reproduces the resolvent up to rounding and is not a truncated approximation.
        const Dense H = RandomHermitian(N * n, complex, gen);
        CompactMatrixType Hc = CompactOf(H, complex);
        BlockTriDiagonalMatrixType M;
        ASSERT_EQ(CompactMatrixBlockBandTridiagonalizeHermitianNoReorthogonalization(&Hc, &M, 1e-12, N, n),
                  0);
        EXPECT_EQ(M.QComplex, complex ? 1 : 0);
        // The start block is the first n unit vectors, which is why the chain is compared with the
        // top left n x n block.
        const double dev = GreensDeviation([&](cplx z) { return ChainG(M, z); },
                                           [&](cplx z) { return TopLeft(Resolvent(H, z), n).v; }, N);
        EXPECT_LT(dev, 1e-10) << "n " << n << " N " << N << " complex " << complex;
        FreeBlockTridiagonalMatrix(&M);
        FreeCompactMatrix(&Hc);
      }
}

TEST(DenseBlockLanczos, RefusesFewerThanTwoLevels) {
  std::mt19937 gen(1);
  CompactMatrixType H = CompactOf(RandomHermitian(4, false, gen), false);
  BlockTriDiagonalMatrixType M;
  StdoutCapture out;
  // One level of block size 2 is requested, although the matrix has room for two. The refusal
  // depends on the requested number of levels and not on the size of H.
  EXPECT_EQ(CompactMatrixBlockBandTridiagonalizeHermitianNoReorthogonalization(&H, &M, 1e-12, 1, 2), 1);
  EXPECT_NE(out.Text().find("needs at least 2 levels"), std::string::npos);
  // Nothing was allocated, so M needs no free, while H still belongs to the caller.
  EXPECT_EQ(M.A, nullptr);
  FreeCompactMatrix(&H);
}

}  // namespace
