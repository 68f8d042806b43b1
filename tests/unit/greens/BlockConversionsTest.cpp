// Conversions between the block forms, checked by the Green's function they keep, by the moments
// of the pole weights, and by the edge cases of Fermi splitting, deflation and grid binning.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "greens/BlockConversions.h"
#include "greens/BlockDenseForms.h"
#include "greens/BlockFormsTestHelpers.h"
#include "greens/BlockPoleLanczos.h"

namespace {

// Bound on the difference between two Green's functions that should agree up to rounding. Several
// checks that pass through a star, or through a longer run of conversions, use 1e-10 instead,
// because the rounding of each step adds to that of the one before.
constexpr double kTol = 1e-12;

// Leaves the third argument of EvaluateBlockList at its default; the reduced-dimension test sets
// it by hand to choose whether the constant block is included.
Block PolesG(const BlockListOfPoles& P, cplx z) {
  return EvaluateBlockList(P, z);
}

// Label printed when an expectation fails. The same EXPECT line runs for many sizes, so without it
// the failing case could not be told from the others.
std::string Name(uint32_t n, uint32_t N, bool complex) {
  return "n " + std::to_string(n) + " N " + std::to_string(N) + (complex ? " complex" : " real");
}

// Goes from a chain to poles and back, comparing both results with the chain M at the start. The
// blocks of the chains themselves are not compared: a block chain is fixed only up to a unitary
// choice of basis within each level, while G does not depend on that choice.
TEST(BlockConversions, ChainToPolesToChainKeepsG) {
  for (bool complex : {false, true})
    for (uint32_t n = 1; n <= 3; ++n)
      for (uint32_t N = 1; N <= 5; ++N) {
        BlockTriDiagonalMatrixType M = RandomBlockChain(N, n, complex, 31 * n + N);
        BlockListOfPoles P;
        ASSERT_EQ(BlockTriDiagonalMatrixToBlockListOfPoles(&M, &P), 0);
        // One pole for each eigenvalue of the chain's dense matrix, so N = 5 levels of block size
        // n = 3 give 15 poles.
        EXPECT_EQ(P.N, N * n);
        EXPECT_LT(
            GreensDeviation([&](cplx z) { return ChainG(M, z); }, [&](cplx z) { return PolesG(P, z); }, N),
            kTol)
            << Name(n, N, complex);
        BlockTriDiagonalMatrixType C;
        // The N * n poles have to fold back into N levels of block size n, so N is passed as the
        // limit. The threshold is smaller than the 1e-13 used in the other tests.
        ASSERT_EQ(BlockListOfPolesToBlockTridiagonalMatrix(P, &C, N, 2.220446049250313e-16), 0);
        EXPECT_EQ(C.QComplex, complex ? 1 : 0);
        EXPECT_LT(
            GreensDeviation([&](cplx z) { return ChainG(M, z); }, [&](cplx z) { return ChainG(C, z); }, N),
            kTol)
            << Name(n, N, complex);
        // Moments of the weights: sum W = conj(B0) B0^T, sum W E = conj(B0) A1 B0^T.
        Block w0(n * n);
        Block w1(n * n);
        // For large z each pole expands as W/(z - E) = W/z + W E/z^2 + ..., so w0 and w1 collect
        // the coefficients of 1/z and 1/z^2 in G. This ties the poles directly to B0 and A1,
        // without sampling z.
        for (size_t k = 0; k < P.N; ++k) {
          const Block w = PoleWeight(P, k);
          for (size_t i = 0; i < w.size(); ++i) {
            w0[i] += w[i];
            w1[i] += w[i] * PoleEnergy(P, k);
          }
        }
        // The flag of ChainBlock selects the A blocks (true) or the B blocks (false). A0 is the
        // constant block and B0 couples to level 1, so the matrix of level k is A with index k.
        const Dense B0 = ChainBlock(M, false, 0);
        ExpectBlockNear(w0, (Op(B0, '*') * Op(B0, 'T')).v, kTol, "zeroth moment");
        // The weights are multiplied by the energies here, which scales their rounding errors too;
        // the bound is therefore wider than for the zeroth moment.
        ExpectBlockNear(w1, (Op(B0, '*') * ChainBlock(M, true, 1) * Op(B0, 'T')).v, 1e-11, "first moment");
        FreeBlockTridiagonalMatrix(&C);
        FreeBlockListOfPoles(&P);
        FreeBlockTridiagonalMatrix(&M);
      }
}

// Starts from poles with full n x n weights. The way back gives one pole for each eigenvalue, so 4
// poles with n = 3 can return as 4 * 3 = 12. P and Q therefore cannot be matched pole by pole,
// only through G.
TEST(BlockConversions, PolesToChainToPolesKeepsG) {
  for (bool complex : {false, true})
    for (uint32_t n = 1; n <= 3; ++n) {
      // The bool counts as 0 or 1 in the seed, so the real and the complex case draw different
      // numbers: 7 and 8 for n = 1.
      BlockListOfPoles P = RandomBlockList(4, n, complex, 7 * n + complex);
      P.mu = 0.3;
      BlockTriDiagonalMatrixType M;
      ASSERT_EQ(BlockListOfPolesToBlockTridiagonalMatrix(P, &M, P.N, 1e-13), 0);
      // mu is passed on and not computed, hence the exact comparison.
      EXPECT_EQ(M.mu, 0.3);
      BlockListOfPoles Q;
      ASSERT_EQ(BlockTriDiagonalMatrixToBlockListOfPoles(&M, &Q), 0);
      EXPECT_LT(
          GreensDeviation([&](cplx z) { return PolesG(P, z); }, [&](cplx z) { return PolesG(Q, z); }, n),
          kTol)
          << Name(n, 4, complex);
      FreeBlockListOfPoles(&Q);
      FreeBlockTridiagonalMatrix(&M);
      FreeBlockListOfPoles(&P);
    }
}

// Turns a chain into a star with the same number of levels: level 1 and N - 1 baths coupled to it.
// The loop includes N = 1, where there is no bath and the star is a single level.
TEST(BlockConversions, ChainToStarKeepsG) {
  for (bool complex : {false, true})
    for (uint32_t n = 1; n <= 3; ++n)
      for (uint32_t N = 1; N <= 4; ++N) {
        BlockTriDiagonalMatrixType M = RandomBlockChain(N, n, complex, 5 * n + N);
        M.mu = 1.5;
        BlockAndersonMatrixType S;
        ASSERT_EQ(BlockTriDiagonalMatrixToBlockAndersonMatrix(M, &S), 0);
        EXPECT_EQ(S.N, N);
        EXPECT_EQ(S.mu, 1.5);
        EXPECT_LT(
            GreensDeviation([&](cplx z) { return ChainG(M, z); }, [&](cplx z) { return StarG(S, z); }, N),
            kTol)
            << Name(n, N, complex);
        // Star back to a chain and to poles.
        BlockTriDiagonalMatrixType C;
        // The new chain is compared with M and not with S, so the check covers the errors of both
        // conversions together.
        ASSERT_EQ(BlockAndersonMatrixToBlockTridiagonalMatrix(&S, &C, 1e-13), 0);
        EXPECT_LT(
            GreensDeviation([&](cplx z) { return ChainG(M, z); }, [&](cplx z) { return ChainG(C, z); }, N),
            kTol)
            << Name(n, N, complex);
        FreeBlockTridiagonalMatrix(&C);
        FreeBlockAndersonMatrix(&S);
        FreeBlockTridiagonalMatrix(&M);
      }
}

// Follows one Green's function through P -> F -> Q and then F -> S -> G -> M -> H. Each result is
// compared with the first list P, not with its predecessor, so an error made early in the run
// cannot hide behind later steps that reproduce it faithfully.
TEST(BlockConversions, PolesToNaturalOrbitalsAndBackKeepG) {
  for (bool complex : {false, true})
    for (uint32_t n = 1; n <= 2; ++n) {
      BlockListOfPoles P = RandomBlockList(5, n, complex, 40 + n + complex);
      P.mu = 0.1;
      BlockNaturalImpurityOrbitalMatrixType F;
      // The poles are divided between the chains F.val and F.con. The two shares of a pole add up
      // to its weight, so the division changes the form but not the G that FormG puts together
      // again.
      ASSERT_EQ(BlockListOfPolesToBlockNaturalImpurityOrbitalMatrix(&P, &F, 0.05, 6, 6), 0);
      EXPECT_EQ(F.epsilon, kBlockNaturalImpurityOrbitalEpsilon);
      EXPECT_EQ(F.mu, 0.1);
      EXPECT_LT(GreensDeviation([&](cplx z) { return PolesG(P, z); }, [&](cplx z) { return FormG(F, z); }, n),
                kTol)
          << Name(n, 5, complex);
      BlockListOfPoles Q;
      ASSERT_EQ(BlockNaturalImpurityOrbitalMatrixToBlockListOfPoles(&F, &Q), 0);
      EXPECT_LT(
          GreensDeviation([&](cplx z) { return PolesG(P, z); }, [&](cplx z) { return PolesG(Q, z); }, n),
          kTol);
      BlockAndersonMatrixType S;
      // From here on the results are two or more conversions away from P, and the bound widens
      // from kTol to 1e-10.
      ASSERT_EQ(BlockNaturalImpurityOrbitalMatrixToBlockAndersonMatrix(&F, &S), 0);
      EXPECT_LT(GreensDeviation([&](cplx z) { return PolesG(P, z); }, [&](cplx z) { return StarG(S, z); }, n),
                1e-10);
      BlockNaturalImpurityOrbitalMatrixType G;
      ASSERT_EQ(BlockAndersonMatrixToBlockNaturalImpurityOrbitalMatrix(&S, &G, 0.05), 0);
      EXPECT_LT(GreensDeviation([&](cplx z) { return PolesG(P, z); }, [&](cplx z) { return FormG(G, z); }, n),
                1e-10);
      BlockTriDiagonalMatrixType M;
      ASSERT_EQ(BlockNaturalImpurityOrbitalMatrixToBlockTridiagonalMatrix(&G, &M, 1e-13), 0);
      EXPECT_LT(
          GreensDeviation([&](cplx z) { return PolesG(P, z); }, [&](cplx z) { return ChainG(M, z); }, n),
          1e-10);
      BlockNaturalImpurityOrbitalMatrixType H;
      ASSERT_EQ(BlockTriDiagonalMatrixToBlockNaturalImpurityMatrix(M, &H, 0.05), 0);
      EXPECT_LT(GreensDeviation([&](cplx z) { return PolesG(P, z); }, [&](cplx z) { return FormG(H, z); }, n),
                1e-10);
      FreeBlockNaturalImpurityOrbitalMatrix(&H);
      FreeBlockTridiagonalMatrix(&M);
      FreeBlockNaturalImpurityOrbitalMatrix(&G);
      FreeBlockAndersonMatrix(&S);
      FreeBlockListOfPoles(&Q);
      FreeBlockNaturalImpurityOrbitalMatrix(&F);
      FreeBlockListOfPoles(&P);
    }
}

TEST(BlockConversions, PolesToStarKeepsG) {
  for (bool complex : {false, true}) {
    BlockListOfPoles P = RandomBlockList(3, 2, complex, 60 + complex);
    BlockAndersonMatrixType S;
    // Three poles with 2 x 2 weights span at most 3 * 2 = 6 states, so a limit of 3 levels of
    // block size 2 loses nothing.
    ASSERT_EQ(BlockListOfPolesToBlockAndersonMatrix(P, &S, 3), 0);
    EXPECT_LT(GreensDeviation([&](cplx z) { return PolesG(P, z); }, [&](cplx z) { return StarG(S, z); }, 3),
              1e-10);
    FreeBlockAndersonMatrix(&S);
    FreeBlockListOfPoles(&P);
  }
}

// The projected forms hold R G R^H (R of m rows), the chain and the star without the constant
// block, the natural-impurity-orbital form with R a0 R^H.
TEST(BlockConversions, ReducedDimensionFormsHoldTheProjectedG) {
  for (bool complex : {false, true}) {
    // Four poles of block size 3 are projected by a 2 x 3 matrix R, so the results have block size
    // 2. The limit of 4 levels below leaves room for 4 * 2 = 8 states, as many as four projected 2
    // x 2 weights can span.
    BlockListOfPoles P = RandomBlockList(4, 3, complex, 70 + complex);
    P.mu = -0.2;
    std::mt19937 gen(71);
    const Dense R = RandomDense(2, 3, complex, gen);
    CompactMatrixType Rc = CompactOf(R, complex);
    // Reference value taken straight from the unprojected list: (2 x 3)(3 x 3)(3 x 2) gives a 2 x
    // 2 block. With constant = false the constant block is left out before R is applied, as the
    // chain and the star require.
    auto projected = [&](cplx z, bool constant) {
      return (R * DenseBlock(EvaluateBlockList(P, z, constant), 3) * Op(R, 'C')).v;
    };
    BlockTriDiagonalMatrixType M;
    ASSERT_EQ(BlockListOfPolesToBlockTridiagonalMatrixReduceDimension(P, &M, &Rc, 4, 1e-13), 0);
    EXPECT_EQ(M.BlockSize, 2u);
    EXPECT_EQ(M.mu, -0.2);
    EXPECT_LT(
        GreensDeviation([&](cplx z) { return ChainG(M, z); }, [&](cplx z) { return projected(z, false); }, 1),
        kTol);
    BlockAndersonMatrixType S;
    ASSERT_EQ(BlockListOfPolesToBlockAndersonMatrixReduceDimension(P, &S, &Rc, 4), 0);
    EXPECT_LT(
        GreensDeviation([&](cplx z) { return StarG(S, z); }, [&](cplx z) { return projected(z, false); }, 2),
        1e-10);
    BlockNaturalImpurityOrbitalMatrixType F;
    ASSERT_EQ(BlockListOfPolesToBlockNaturalImpurityOrbitalMatrixReduceDimension(&P, &F, &Rc, 0.1, 4, 4), 0);
    EXPECT_EQ(F.BlockSize, 2u);
    EXPECT_LT(
        GreensDeviation([&](cplx z) { return FormG(F, z); }, [&](cplx z) { return projected(z, true); }, 3),
        kTol);
    FreeBlockNaturalImpurityOrbitalMatrix(&F);
    FreeBlockAndersonMatrix(&S);
    FreeBlockTridiagonalMatrix(&M);
    FreeCompactMatrix(&Rc);
    FreeBlockListOfPoles(&P);
  }
}

// A pole exactly at mu belongs to neither side, so each chain must get half of its weight. W is
// Hermitian with trace 3 and determinant 2 - 0.3125 = 1.6875, hence positive definite, and so is
// its half.
TEST(BlockConversions, OnePoleAtMuIsSplitInHalves) {
  const Block W = {2, cplx(0.5, 0.25), cplx(0.5, -0.25), 1};
  BlockListOfPoles P = MakeBlockList(2, true, {0.7}, {W});
  P.mu = 0.7;
  BlockNaturalImpurityOrbitalMatrixType F;
  ASSERT_EQ(BlockListOfPolesToBlockNaturalImpurityOrbitalMatrix(&P, &F, 1e-12, 2, 2), 0);
  Block half(4);
  for (size_t i = 0; i < 4; ++i) half[i] = 0.5 * W[i];
  // With a single pole the zeroth moment conj(B0) B0^T of each chain is the whole weight that
  // chain received, so it can be compared with W/2 directly.
  for (const BlockTriDiagonalMatrixType* C : {&F.val, &F.con}) {
    const Dense B0 = ChainBlock(*C, false, 0);
    ExpectBlockNear((Op(B0, '*') * Op(B0, 'T')).v, half, 1e-14, "half weight");
  }
  FreeBlockNaturalImpurityOrbitalMatrix(&F);
  FreeBlockListOfPoles(&P);
}

// Poles of equal energy act as one pole with the summed weight. Weights 1 and 3 at 0.5 give B0^2 =
// 4 and A1 = (1 * 0.5 + 3 * 0.5)/4 = 0.5. Nothing is left for a second level, so the chain ends at
// N = 1 although 2 levels are allowed.
TEST(BlockConversions, EqualEnergiesCutTheChain) {
  BlockListOfPoles P = MakeBlockList(1, false, {0.5, 0.5}, {{1.0}, {3.0}});
  BlockTriDiagonalMatrixType M;
  ASSERT_EQ(BlockListOfPolesToBlockTridiagonalMatrix(P, &M, 2, 1e-13), 0);
  EXPECT_EQ(M.N, 1u);
  EXPECT_NEAR(M.A[1], 0.5, 1e-15);
  // Squared because the sign of B0 is free: 2 and -2 describe the same G.
  EXPECT_NEAR(M.B[0] * M.B[0], 4, 1e-14);
  FreeBlockTridiagonalMatrix(&M);
  // One pole, one level: A1 = E on the used rows, conj(B0) B0^T = W.
  const Block W = {1, cplx(0, 1), cplx(0, -1), 1};  // rank one
  // W has trace 2 and determinant 1 - 1 = 0, so its eigenvalues are 2 and 0, and only one of the
  // two rows of level 1 carries weight.
  BlockListOfPoles Q = MakeBlockList(2, true, {-0.25}, {W});
  ASSERT_EQ(BlockListOfPolesToBlockTridiagonalMatrix(Q, &M, 1, 1e-13), 0);
  const Dense B0 = ChainBlock(M, false, 0);
  ExpectBlockNear((Op(B0, '*') * Op(B0, 'T')).v, W, 1e-14, "weight");
  // Only entry (0, 0) is compared, because the second row belongs to the eigenvalue 0 and has no
  // influence on G.
  EXPECT_NEAR(ChainBlock(M, true, 1)(0, 0).real(), -0.25, 1e-15);
  FreeBlockTridiagonalMatrix(&M);
  FreeBlockListOfPoles(&Q);
  FreeBlockListOfPoles(&P);
}

TEST(BlockConversions, IndefiniteWeightsHaveNoChainOrStar) {
  // Eigenvalues 1 and -1: the square root would keep the first and silently drop the second.
  const Block W = {0, cplx(0, 1), cplx(0, -1), 0};
  // The first weight is the identity and passes, so the search has to go on to the second pole and
  // report index 1.
  BlockListOfPoles P = MakeBlockList(2, true, {0.3, -0.4}, {{1, 0, 0, 1}, W});
  // Start values that differ from the expected 1 and -1, so the checks below fail if the call does
  // not write its results.
  uint32_t pole = 9;
  double eigenvalue = 0;
  ASSERT_TRUE(BlockListOfPolesHasIndefiniteWeight(P, &pole, &eigenvalue));
  EXPECT_EQ(pole, 1u);
  EXPECT_NEAR(eigenvalue, -1, 1e-14);
  BlockTriDiagonalMatrixType M;
  BlockAndersonMatrixType S;
  const std::string text =
      CapturedStdout([&] { EXPECT_EQ(BlockListOfPolesToBlockTridiagonalMatrix(P, &M, 2, 1e-13), 1); });
  EXPECT_NE(text.find("the weight of pole 1 (energy -0.4) has the eigenvalue -1"), std::string::npos) << text;
  Quietly([&] { EXPECT_EQ(BlockListOfPolesToBlockAndersonMatrix(P, &S, 3), 1); });
  FreeBlockListOfPoles(&P);
  // Rank-deficient weights with rounding noise below zero are positive semi-definite.
  BlockListOfPoles Q = MakeBlockList(2, false, {0.3, -0.4}, {{1, 1, 1, 1}, {1e-30, 0, 0, -1e-18}});
  // The second weight has the eigenvalue -1e-18, far larger in size than the 1e-30 beside it.
  // Measured against its own pole alone it would count as negative, so the tolerance must not rest
  // on that pole's weight only.
  EXPECT_FALSE(BlockListOfPolesHasIndefiniteWeight(Q, &pole, &eigenvalue));
  ASSERT_EQ(BlockListOfPolesToBlockTridiagonalMatrix(Q, &M, 2, 1e-13), 0);
  FreeBlockTridiagonalMatrix(&M);
  FreeBlockListOfPoles(&Q);
}

// A chain with the eigenvalues -1 and 1 and the weights given: the block star of one level with
// two baths.
BlockTriDiagonalMatrixType ChainWithEigenvalues(bool complex) {
  // The random chain supplies the storage and B0. The blocks A0, A1, A2 and B1 are overwritten
  // below, so only the weights still depend on the seed.
  BlockTriDiagonalMatrixType M = RandomBlockChain(2, 2, complex, 77);
  // Levels of one scale so that the eigenvalues are -1, -1, 1, 1: A1 = A2 = 0, B1 = identity.
  SetChainBlock(&M, true, 1, Dense{2, 2, {0, 0, 0, 0}});
  SetChainBlock(&M, true, 2, Dense{2, 2, {0, 0, 0, 0}});
  // With A1 = A2 = 0 the dense matrix is ((0, 1), (1, 0)) in 2 x 2 blocks, which has the
  // eigenvalues -1 and 1, each twice.
  SetChainBlock(&M, false, 1, Dense{2, 2, {1, 0, 0, 1}});
  SetChainBlock(&M, true, 0, Dense{2, 2, {0, 0, 0, 0}});
  return M;
}

// Eigenvalues that sit on grid points need no sharing between neighbours, so binning must leave G
// unchanged. The two eigenvalues at -1 go into one pole with their weights summed, and likewise
// the two at 1.
TEST(BlockConversions, FixedGridWithEigenvaluesOnTheGridIsThePlainList) {
  for (bool complex : {false, true}) {
    BlockTriDiagonalMatrixType M = ChainWithEigenvalues(complex);
    M.mu = 0.2;
    BlockListOfPoles plain;
    BlockListOfPoles binned;
    ASSERT_EQ(BlockTriDiagonalMatrixToBlockListOfPoles(&M, &plain), 0);
    ASSERT_EQ(BlockTriDiagonalMatrixToBlockListOfPolesFixedGrid(&M, &binned, -2, 2, 4), 0);
    // Four intervals from -2 to 2 have 5 points, and one more pole on each side takes what lies
    // beyond the grid: 5 + 2 = 7, at -3, -2, ..., 3.
    EXPECT_EQ(binned.N, 7u);
    EXPECT_EQ(binned.mu, 0.2);
    EXPECT_STREQ(binned.name, M.name);
    for (size_t k = 0; k < 7; ++k) EXPECT_DOUBLE_EQ(PoleEnergy(binned, k), -3.0 + k);
    EXPECT_LT(GreensDeviation([&](cplx z) { return PolesG(plain, z); },
                              [&](cplx z) { return PolesG(binned, z); }, 5),
              1e-13)
        << complex;
    FreeBlockListOfPoles(&binned);
    FreeBlockListOfPoles(&plain);
    FreeBlockTridiagonalMatrix(&M);
  }
}

// Level 1 holds the eigenvalues -3 and 0.3 (eigenvectors on level 1), level 2 is decoupled: on
// the grid -1.5, -1, ..., 1.5 the first goes below the grid with weight u u^H, u = conj(B0) e1,
// the second is shared 0.4 : 0.6 between 0 and 0.5.
TEST(BlockConversions, FixedGridBinsBetweenAndBeyondTheGrid) {
  for (bool complex : {false, true}) {
    BlockTriDiagonalMatrixType M = RandomBlockChain(2, 2, complex, 88);
    SetChainBlock(&M, true, 1, Dense{2, 2, {-3, 0, 0, 0.3}});
    // The eigenvalues 0.6 and 5 of level 2 would fall between 0.5 and 1 and above the grid. With
    // B1 = 0 they carry no weight, so poles 5 and 6 must stay empty and pole 4 must hold nothing
    // from 0.6.
    SetChainBlock(&M, true, 2, Dense{2, 2, {0.6, 0, 0, 5}});
    SetChainBlock(&M, false, 1, Dense{2, 2, {0, 0, 0, 0}});
    BlockListOfPoles binned;
    ASSERT_EQ(BlockTriDiagonalMatrixToBlockListOfPolesFixedGrid(&M, &binned, -1, 1, 4), 0);
    ASSERT_EQ(binned.N, 7u);
    const Dense B0 = ChainBlock(M, false, 0);
    // A1 is diagonal, so its eigenvectors are unit vectors and the weight of eigenvalue c is the
    // outer product of column c of B0, with the first factor conjugated.
    auto weight = [&](size_t c) {
      Block w(4);
      for (size_t i = 0; i < 2; ++i)
        for (size_t j = 0; j < 2; ++j) w[i * 2 + j] = std::conj(B0(i, c)) * B0(j, c);
      return w;
    };
    auto scaled = [](Block w, double f) {
      for (cplx& x : w) x *= f;
      return w;
    };
    // The pole below the grid takes the energy of the weight it collects, here -3, and does not
    // stay at -1.5.
    EXPECT_NEAR(PoleEnergy(binned, 0), -3, 1e-13);
    ExpectBlockNear(PoleWeight(binned, 0), weight(0), 1e-13, "below the grid");
    // Pole k lies at -1.5 + 0.5 k, so k = 3 is 0 and k = 4 is 0.5. The shares of 0.3 are (0.5 -
    // 0.3)/0.5 = 0.4 and 0.6, which keep the mean energy: 0.4 * 0 + 0.6 * 0.5 = 0.3.
    ExpectBlockNear(PoleWeight(binned, 3), scaled(weight(1), 0.4), 1e-13, "at 0");
    ExpectBlockNear(PoleWeight(binned, 4), scaled(weight(1), 0.6), 1e-13, "at 0.5");
    for (size_t k : {1, 2, 5, 6}) ExpectBlockNear(PoleWeight(binned, k), Block(4), 1e-13, "empty pole");
    EXPECT_EQ(binned.QComplex, complex ? 1 : 0);
    FreeBlockListOfPoles(&binned);
    FreeBlockTridiagonalMatrix(&M);
  }
}

// Builds a dense matrix D in which the poles are extra states coupled to the first block.
// Eliminating those states from z - D leaves z - Sigma(z), with Sigma the G of the list, so the
// top left block of the resolvent of D is (z - Sigma(z))^-1.
TEST(BlockConversions, InversedDenseMatrixActsAsSelfEnergy) {
  for (bool complex : {false, true}) {
    BlockListOfPoles P = RandomBlockList(3, 2, complex, 90 + complex);
    CompactMatrixType M;
    ASSERT_EQ(BlockListOfPolesInversedToCompactMatrix(&P, &M), 0);
    // The first block has 2 rows and each of the 3 poles adds 2 more: 2 + 3 * 2 = 8.
    ASSERT_EQ(M.Ni, 8u);
    const Dense D = DenseOf(M);
    const double dev = GreensDeviation([&](cplx z) { return TopLeft(Resolvent(D, z), 2).v; },
                                       [&](cplx z) {
                                         Dense sigma = DenseBlock(EvaluateBlockList(P, z), 2);
                                         return Resolvent(sigma, z).v;
                                       },
                                       3);
    EXPECT_LT(dev, kTol) << complex;
    FreeCompactMatrix(&M);
    FreeBlockListOfPoles(&P);
  }
  // Without poles only the constant block is left. It is not symmetric, so a swap of rows and
  // columns would show.
  BlockListOfPoles none = MakeBlockList(2, false, {}, {}, {1, 2, 3, 4});
  CompactMatrixType M;
  ASSERT_EQ(BlockListOfPolesInversedToCompactMatrix(&none, &M), 0);
  ExpectBlockNear(DenseOf(M).v, {1, 2, 3, 4}, 0, "no poles");
  FreeCompactMatrix(&M);
  FreeBlockListOfPoles(&none);
}

TEST(BlockConversions, DenseMatricesOfResponseFunctions) {
  BlockListOfPoles P = RandomBlockList(3, 2, true, 95);
  CompactMatrixType M;
  ResponsefunctionType R{'L', true, &P};
  ASSERT_EQ(ResponseFunctionToCompactMatrix(&R, &M, false, 1e-13), 0);
  BlockTriDiagonalMatrixType C;
  ASSERT_EQ(BlockListOfPolesToBlockTridiagonalMatrix(P, &C, 3, 1e-13), 0);
  // The entries of the dense matrix depend on the basis of the chain. They can be compared one by
  // one only because C is made from the same poles with the same threshold and enough levels.
  ExpectBlockNear(DenseOf(M).v, ChainDense(C).v, 1e-14, "poles");
  FreeCompactMatrix(&M);
  R.Type = 't';
  R.Representation = &C;
  ASSERT_EQ(ResponseFunctionToCompactMatrix(&R, &M, true, 0), 0);
  ExpectBlockNear(DenseOf(M).v, ChainDense(C).v, 0, "chain");
  FreeCompactMatrix(&M);
  FreeBlockTridiagonalMatrix(&C);
  // A scalar record: 1, silently for a known letter.
  StdoutCapture out;
  R = ResponsefunctionType{'T', false, nullptr};
  // The record has a null representation, so the call must return before reading it.
  EXPECT_EQ(ResponseFunctionToCompactMatrix(&R, &M, false, 0), 1);
  R.Type = 'q';
  EXPECT_EQ(ResponseFunctionToCompactMatrix(&R, &M, false, 0), 1);
  // The text holds the line for q alone, which also shows that the call with T printed nothing.
  EXPECT_EQ(out.Text(),
            "Error: Unidentified type of response function q in ResponseFunctionToCompactMatrix\n");
  FreeBlockListOfPoles(&P);
}

TEST(BlockConversions, ConversionsNotProvided) {
  StdoutCapture out;
  // The casts select the overload, since a bare nullptr would fit both pointer types.
  EXPECT_EQ(BlockMatrixToTightBinding(static_cast<const BlockListOfPoles*>(nullptr), nullptr), 0);
  EXPECT_EQ(
      BlockMatrixToTightBinding(static_cast<const BlockNaturalImpurityOrbitalMatrixType*>(nullptr), nullptr),
      0);
  EXPECT_EQ(BlockAndersonMatrixToSpectra(0, nullptr, nullptr, 0, 1, 10, 0.1), 1);
  EXPECT_EQ(BlockAndersonMatrixToBlockListOfPolesVariableGrid(nullptr, nullptr, nullptr, 0), 1);
  EXPECT_EQ(BlockTriDiagonalMatrixToBlockListOfPolesVariableGrid(nullptr, nullptr, nullptr, 0), 1);
  EXPECT_EQ(BlockNaturalImpurityOrbitalMatrixToBlockListOfPolesVariableGrid(nullptr, nullptr, nullptr, 0), 1);
  // Compared in full, in the order of the calls, so the two tight-binding calls above must not
  // print anything.
  EXPECT_EQ(out.Text(),
            "Not implemented BlockAndersonMatrixToSpectra\n"
            "Not implemented BlockAndersonMatrixToBlockListOfPoles\n"
            "not yet implemented BlockTriDiagonalMatrixToBlockListOfPolesVariableGrid\n"
            "Not implemented BlockNaturalImpurityOrbitalMatrixToBlockListOfPolesVariableGrid\n");
}

}  // namespace
