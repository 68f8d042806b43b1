// Block Green's functions at complex energies: every form against its definition evaluated with
// dense inverses, the scalar continued fraction of block size 1, and the dispatch by letter.
#include <gtest/gtest.h>

#include <complex>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "greens/BlockConversions.h"
#include "greens/BlockEvaluation.h"
#include "greens/BlockFormsTestHelpers.h"

namespace {

// The value of an evaluator as a block, the result released.
template <class Evaluate>
Block ValueOf(Evaluate&& evaluate, cplx z) {
  CompactMatrixType G;
  // The evaluators take the full width, twice the imaginary part: z = 0.5 + 0.05i is passed as 0.5
  // and 0.1.
  EXPECT_EQ(evaluate(&G, z.real(), 2 * z.imag()), 0);
  // The result must be complex even when the form is real, since z is complex.
  EXPECT_EQ(G.IsComplex, 1);
  EXPECT_EQ(G.mu, 0);
  EXPECT_EQ(G.ConstantPart, 0);
  // The values are copied into a block of their own, so G can be freed before returning.
  const Block b = DenseOf(G).v;
  FreeCompactMatrix(&G);
  return b;
}

// A star of N levels with random Hermitian levels, random couplings and a random A0.
BlockAndersonMatrixType RandomBlockStar(uint32_t N, uint32_t n, bool complex, unsigned seed) {
  std::mt19937 gen(seed);
  BlockAndersonMatrixType S;
  S.N = N;
  S.BlockSize = n;
  S.QComplex = complex ? 1 : 0;
  EXPECT_EQ(InitBlockAndersonMatrix(&S), 0);
  // Doubles per block, the distance between neighbouring blocks in A and B: 9 for a real block of
  // size 3, 18 for a complex one.
  const size_t step = static_cast<size_t>(n) * n * (complex ? 2 : 1);
  auto put = [&](double* at, const Dense& d) {
    for (size_t i = 0; i < d.v.size(); ++i) {
      if (complex) {
        at[2 * i] = d.v[i].real();
        at[2 * i + 1] = d.v[i].imag();
      } else {
        at[i] = d.v[i].real();
      }
    }
  };
  // A0 need not be Hermitian, as it is merely added to the function. The blocks share one
  // generator, so changing the order of these draws changes the star a seed gives.
  put(S.A, RandomDense(n, n, complex, gen));
  for (uint32_t k = 1; k <= N; ++k) put(S.A + k * step, RandomHermitian(n, complex, gen));
  // B0 couples the star to the outside, and Bk for k of 1 or more couples level 1 to level k + 1,
  // as StarG reads them.
  for (uint32_t k = 0; k < N; ++k) put(S.B + k * step, RandomDense(n, n, complex, gen));
  return S;
}

TEST(BlockEvaluation, BlockSizeOneChainIsTheContinuedFraction) {
  BlockTriDiagonalMatrixType M;
  M.N = 2;
  M.BlockSize = 1;
  ASSERT_EQ(InitBlockTridiagonalMatrix(&M), 0);
  const double a0 = 0.3, b0 = 1.7, a1 = -0.4, b1 = 0.8, a2 = 1.1;
  M.A[0] = a0;
  M.A[1] = a1;
  M.A[2] = a2;
  M.B[0] = b0;
  M.B[1] = b1;
  for (cplx z : RandomUpperHalfPlane(5, 3)) {
    // The fraction is nested from the far end: level 2 has no tail, b1 joins it to level 1, and b0
    // enters squared because it stands on both sides of the inverse. The energies have an
    // imaginary part of at least 0.05, so no denominator vanishes.
    const cplx want = a0 + b0 * b0 / (z - a1 - b1 * b1 / (z - a2));
    const Block got = ValueOf(
        [&](CompactMatrixType* G, double w, double g) { return EvaluateBlockTriDiagonalMatrix(&M, G, w, g); },
        z);
    ExpectBlockNear(got, {want}, 1e-13, "continued fraction");
  }
  FreeBlockTridiagonalMatrix(&M);
}

// A level far from the others (1e15 above them, as a deep core level in a small unit) makes
// z - A1 badly scaled but well posed: its inverse is taken, and every element of the Green's
// function, the small ones included, is that of the analytic 2 x 2 inverse.
TEST(BlockEvaluation, AFarLevelIsNoSingularBlock) {
  for (double far : {1e15, -1e15}) {
    SCOPED_TRACE(far);
    BlockTriDiagonalMatrixType M;
    M.N = 1;
    M.BlockSize = 2;
    ASSERT_EQ(InitBlockTridiagonalMatrix(&M), 0);
    const double e = 0.2, v = 0.7;
    // With A0 zero and B0 the identity, the Green's function is exactly the inverse of z - A1, and
    // no constant can mask its small elements.
    SetChainBlock(&M, true, 0, Dense{2, 2, {0, 0, 0, 0}});
    SetChainBlock(&M, false, 0, Dense{2, 2, {1, 0, 0, 1}});
    SetChainBlock(&M, true, 1, Dense{2, 2, {far, v, v, e}});
    const cplx z(0.5, 0.05);
    // z - A1 has -v off the diagonal, so its inverse has +v / det there. Three of the elements are
    // of order 1e-15, while the last is close to 1 / (z - e), about 3.3 in size.
    const cplx det = (z - far) * (z - e) - v * v;
    const Block want = {(z - e) / det, v / det, v / det, (z - far) / det};
    const Block got = ValueOf(
        [&](CompactMatrixType* G, double w, double g) { return EvaluateBlockTriDiagonalMatrix(&M, G, w, g); },
        z);
    ASSERT_EQ(got.size(), want.size());
    // The tolerance is relative to each element. An absolute 1e-14 would accept zeros in place of
    // the three tiny ones.
    for (size_t k = 0; k < want.size(); ++k) EXPECT_LT(std::abs(got[k] - want[k]), 1e-14 * std::abs(want[k]));
    FreeBlockTridiagonalMatrix(&M);
  }
}

TEST(BlockEvaluation, EveryFormMatchesItsDenseDefinition) {
  for (bool complex : {false, true}) {
    SCOPED_TRACE(complex ? "complex" : "real");
    BlockTriDiagonalMatrixType chain = RandomBlockChain(4, 3, complex, 11);
    BlockAndersonMatrixType star = RandomBlockStar(4, 3, complex, 12);
    BlockListOfPoles poles = RandomBlockList(5, 3, complex, 13);
    for (cplx z : RandomUpperHalfPlane(6, 14)) {
      // The reference inverts the full 12 x 12 matrix and keeps the 3 x 3 corner of level 1, so it
      // does not depend on any recursion along the chain.
      ExpectBlockNear(ValueOf([&](CompactMatrixType* G, double w,
                                  double g) { return EvaluateBlockTriDiagonalMatrix(&chain, G, w, g); },
                              z),
                      ChainG(chain, z), 1e-11, "chain");
      // The reference folds levels 2 to 4 into level 1 through their own resolvents, then inverts
      // once.
      ExpectBlockNear(ValueOf([&](CompactMatrixType* G, double w,
                                  double g) { return EvaluateBlockAndersonMatrix(&star, G, w, g); },
                              z),
                      StarG(star, z), 1e-11, "star");
      // The reference is a plain sum over the poles with no matrix inverse, and its tolerance is
      // ten times tighter.
      ExpectBlockNear(ValueOf([&](CompactMatrixType* G, double w,
                                  double g) { return EvaluateBlockListOfPoles(&poles, G, w, g); },
                              z),
                      EvaluateBlockList(poles, z), 1e-12, "poles");
    }
    FreeBlockTridiagonalMatrix(&chain);
    FreeBlockAndersonMatrix(&star);
    FreeBlockListOfPoles(&poles);
  }
}

TEST(BlockEvaluation, NaturalImpurityOrbitalFormOfPolesKeepsTheirFunction) {
  for (bool complex : {false, true}) {
    BlockListOfPoles poles = RandomBlockList(4, 2, complex, 21);
    BlockNaturalImpurityOrbitalMatrixType F;
    // Text printed by the conversion is not part of this test; its return value is.
    ASSERT_EQ(
        Quietly([&] { return BlockListOfPolesToBlockNaturalImpurityOrbitalMatrix(&poles, &F, 1e-9, 5, 5); }),
        0);
    ResponsefunctionType R;
    R.Type = 'n';
    R.IsBlock = true;
    // R points at F, which keeps its own release call below, so F must outlive the evaluations
    // through R.
    R.Representation = &F;
    for (cplx z : RandomUpperHalfPlane(5, 22)) {
      // This goes through the dispatch by letter and compares with the original poles, so it
      // covers the conversion, the dispatch and the evaluation together.
      ExpectBlockNear(ValueOf([&](CompactMatrixType* G, double w,
                                  double g) { return EvaluateBlockResponsefunctionType(&R, G, w, g); },
                              z),
                      EvaluateBlockList(poles, z), 1e-10, "natural impurity orbitals");
      // The direct evaluator is compared with the converted form itself: A0 plus its two chains.
      // If this passes while the check above fails, the conversion or the dispatch is at fault
      // rather than this evaluator.
      ExpectBlockNear(ValueOf([&](CompactMatrixType* G, double w,
                                  double g) { return EvaluateBlockNaturalImpurityOrbital(&F, G, w, g); },
                              z),
                      FormG(F, z), 1e-11, "form against its chains");
    }
    FreeBlockNaturalImpurityOrbitalMatrix(&F);
    FreeBlockListOfPoles(&poles);
  }
}

TEST(BlockEvaluation, EmptyFormsGiveTheirConstantBlock) {
  // With no levels there is no matrix to invert and no B0 to apply, so A0 is the whole function.
  BlockTriDiagonalMatrixType chain = RandomBlockChain(0, 2, true, 31);
  BlockListOfPoles poles = MakeBlockList(2, false, {}, {}, {1, 2, 3, 4});
  const cplx z(0.4, 0.2);
  // A tolerance of zero demands the constant block exactly, without rounding.
  ExpectBlockNear(ValueOf([&](CompactMatrixType* G, double w,
                              double g) { return EvaluateBlockTriDiagonalMatrix(&chain, G, w, g); },
                          z),
                  ChainBlock(chain, true, 0).v, 0, "chain of no levels");
  // The list is real, yet ValueOf still expects a complex result, here with zero imaginary parts.
  ExpectBlockNear(ValueOf([&](CompactMatrixType* G, double w,
                              double g) { return EvaluateBlockListOfPoles(&poles, G, w, g); },
                          z),
                  {1, 2, 3, 4}, 0, "no poles");
  FreeBlockTridiagonalMatrix(&chain);
  FreeBlockListOfPoles(&poles);
}

TEST(BlockEvaluation, RecordsWithoutABlockFormGiveNoValue) {
  BlockListOfPoles poles = RandomBlockList(2, 2, false, 41);
  const struct {
    char type;
    bool block;
    void* form;
    std::string message;
  } cases[] = {
      {'x', true, &poles,
       "Error in LuaPush_ResponseFunction: Type of Response function should be either T/t,A/a,L/l, or N/n "
       "and "
       "not x\n"},
      {'L', false, &poles, "Error in EvaluateBlockResponsefunctionType: the record holds no block form\n"},
      {'L', true, nullptr, "Error in EvaluateBlockResponsefunctionType: the record holds no block form\n"},
  };
  // Each case breaks one condition and keeps the others valid: an unknown letter, a record not
  // marked as block, and a null form.
  for (const auto& c : cases) {
    ResponsefunctionType R;
    R.Type = c.type;
    R.IsBlock = c.block;
    R.Representation = c.form;
    CompactMatrixType G;
    // The return value is checked inside the capture, and the whole output must equal the message,
    // so a second message would fail the test.
    EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(EvaluateBlockResponsefunctionType(&R, &G, 0.1, 0.2), 1); }),
              c.message);
    EXPECT_EQ(G.Data, nullptr);  // untouched: there is nothing to free
    EXPECT_EQ(G.Name, nullptr);
  }
  // The cases share this one list, so it is released once, after the last of them.
  FreeBlockListOfPoles(&poles);
}

}  // namespace
