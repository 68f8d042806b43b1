// Block response-function records: every conversion between the block forms keeps G(z), copies
// are independent, the frees follow the letter case, and refused conversions give no form.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "greens/BlockConversions.h"
#include "greens/BlockEvaluation.h"
#include "greens/BlockFormsTestHelpers.h"
#include "greens/BlockResponseFunction.h"

namespace {

constexpr double kTemperature = 1e-9;
// Far below the 1e-9 and 1e-8 allowed for the deviation of G, so cutting values of this size does
// not decide the comparisons.
constexpr double kThreshold = 1e-13;

Block ValueOf(const ResponsefunctionType* R, cplx z) {
  CompactMatrixType G;
  // The evaluation takes the frequency and twice the distance from the real axis, hence the factor
  // 2: z = 0.3 + 0.2i is passed as 0.3 and 0.4. The matrix it makes is freed here after its values
  // are copied out.
  EXPECT_EQ(EvaluateBlockResponsefunctionType(R, &G, z.real(), 2 * z.imag()), 0);
  const Block b = DenseOf(G).v;
  FreeCompactMatrix(&G);
  return b;
}

// An owning heap record of a copy of the list.
ResponsefunctionType* Owning(const BlockListOfPoles& P, char type = 'L') {
  // Record and form both come from new because an upper-case type marks the form as owned, and the
  // tests give up both with one call to FreeResponsefunctionIncludingOriginalPointer. The list is
  // copied, so P stays with the caller.
  auto* R = new ResponsefunctionType;
  R->Type = type;
  R->IsBlock = true;
  auto* copy = new BlockListOfPoles;
  EXPECT_EQ(CopyBlockListOfPoles(P, copy), 0);
  R->Representation = copy;
  return R;
}

TEST(BlockResponseFunction, EveryConversionKeepsG) {
  for (bool complex : {false, true}) {
    SCOPED_TRACE(complex ? "complex" : "real");
    BlockListOfPoles P = RandomBlockList(3, 2, complex, 5);
    ResponsefunctionType* source = Owning(P);
    // Both conversion steps are compared with the original pole list and not with each other, so
    // an error in the first step cannot cancel out of the second.
    const auto exact = [&](cplx z) { return EvaluateBlockList(P, z); };
    for (char first : {'A', 'L', 'N', 'T'}) {
      ResponsefunctionType* R =
          Quietly([&] { return ConvertBlockMatrix(source, first, kTemperature, kThreshold); });
      ASSERT_NE(R, nullptr);
      ASSERT_TRUE(QResponsefunctionHasForm(R)) << first;
      EXPECT_TRUE(R->IsBlock);
      EXPECT_EQ(R->Type, first);
      // One conversion may deviate by 1e-9, two in a row by 1e-8, as the second starts from a form
      // that already carries rounding.
      EXPECT_LT(GreensDeviation([&](cplx z) { return ValueOf(R, z); }, exact, 7), 1e-9) << "L to " << first;
      // With the outer loop this covers all 16 pairs of forms, including a form converted to its
      // own kind.
      for (char second : {'a', 'l', 'n', 't'}) {
        // Through ConvertResponsefunction, which hands block records on.
        ResponsefunctionType* S =
            Quietly([&] { return ConvertResponsefunction(R, second, kTemperature, kThreshold); });
        ASSERT_TRUE(QResponsefunctionHasForm(S)) << first << " to " << second;
        EXPECT_EQ(S->Type, second);
        EXPECT_LT(GreensDeviation([&](cplx z) { return ValueOf(S, z); }, exact, 8), 1e-8)
            << first << " to " << second;
        // A lower-case record borrows nothing of its own for the frees; FreeBlockMatrix releases
        // what the engine made all the same.
        EXPECT_EQ(FreeBlockMatrixFromLua(S), 0);
        EXPECT_NE(S->Representation, nullptr);
        EXPECT_EQ(FreeBlockMatrix(S), 0);
        EXPECT_EQ(S->Representation, nullptr);
        // FreeBlockMatrix releases the form but not the record, which still has to be deleted.
        delete S;
      }
      EXPECT_EQ(FreeResponsefunctionIncludingOriginalPointer(R), 0);
    }
    EXPECT_EQ(FreeResponsefunctionIncludingOriginalPointer(source), 0);
    FreeBlockListOfPoles(&P);
  }
}

TEST(BlockResponseFunction, CopiesOutliveTheirSourceAndKeepTheGrid) {
  BlockTriDiagonalMatrixType chain = RandomBlockChain(3, 2, true, 9);
  auto* source = new ResponsefunctionType;
  source->Type = 'T';
  source->IsBlock = true;
  // This copies the struct and not its arrays, so the blocks now belong to the source and chain
  // must not be freed separately.
  source->Representation = new BlockTriDiagonalMatrixType(chain);
  source->NSuggestedGrid = 3;
  source->SuggestedGrid = new double[3]{-1, 0, 1};
  ResponsefunctionType* copy = ResponsefunctionCopy(source);
  ASSERT_TRUE(QResponsefunctionHasForm(copy));
  EXPECT_EQ(copy->Type, 'T');
  ASSERT_EQ(copy->NSuggestedGrid, 3u);
  EXPECT_NE(copy->SuggestedGrid, source->SuggestedGrid);
  EXPECT_EQ(copy->SuggestedGrid[2], 1);
  const BlockTriDiagonalMatrixType reference = chain;  // the blocks die with the source
  std::vector<Block> before;
  // The reference values are computed while the blocks are alive. After the free below, reference
  // and chain hold dangling pointers and must not be evaluated.
  for (cplx z : RandomUpperHalfPlane(4, 2)) before.push_back(ChainG(reference, z));
  EXPECT_EQ(FreeResponsefunctionIncludingOriginalPointer(source), 0);
  // The same count and seed give the same points as above, so before[i] belongs to zs[i].
  const std::vector<cplx> zs = RandomUpperHalfPlane(4, 2);
  for (size_t i = 0; i < zs.size(); ++i) ExpectBlockNear(ValueOf(copy, zs[i]), before[i], 1e-12, "copy");

  // A block pole list with a grid converts into a chain and keeps the grid; a chain with a grid
  // has no pole list on it.
  ResponsefunctionType* poles = Quietly([&] { return ConvertBlockMatrix(copy, 'L', 0, 0); });
  EXPECT_FALSE(QResponsefunctionHasForm(poles));
  EXPECT_EQ(poles->SuggestedGrid, nullptr);
  EXPECT_EQ(FreeResponsefunctionIncludingOriginalPointer(poles), 0);
  // The conversion goes by the count: with 0 it treats the record as having no grid and takes the
  // path that is implemented. The count is put back right after, so the grid is again part of the
  // record.
  copy->NSuggestedGrid = 0;  // the grid stays the record's to free below
  ResponsefunctionType* list = ConvertBlockMatrix(copy, 'L', 0, 0);
  copy->NSuggestedGrid = 3;
  list->NSuggestedGrid = 3;
  list->SuggestedGrid = new double[3]{2, 3, 4};
  ResponsefunctionType* back = Quietly([&] { return ConvertBlockMatrix(list, 't', 0, kThreshold); });
  ASSERT_TRUE(QResponsefunctionHasForm(back));
  ASSERT_EQ(back->NSuggestedGrid, 3u);
  EXPECT_EQ(back->SuggestedGrid[0], 2);
  for (cplx z : zs) ExpectBlockNear(ValueOf(back, z), ValueOf(copy, z), 1e-9, "back to a chain");
  // A lower-case record is left alone by the script's frees, and released by FreeBlockMatrix.
  EXPECT_EQ(FreeResponsefunctionIncludingOriginalPointer(back), 0);
  EXPECT_NE(back->Representation, nullptr);
  EXPECT_EQ(FreeBlockMatrix(back), 0);
  // The form is not the only thing released: the grid pointer and its count are cleared too, which
  // leaves nothing but the record for delete.
  EXPECT_EQ(back->SuggestedGrid, nullptr);
  EXPECT_EQ(back->NSuggestedGrid, 0u);
  delete back;
  EXPECT_EQ(FreeResponsefunctionIncludingOriginalPointer(list), 0);
  EXPECT_EQ(FreeResponsefunctionIncludingOriginalPointer(copy), 0);
}

TEST(BlockResponseFunction, RefusedConversionsGiveNoForm) {
  BlockListOfPoles P = RandomBlockList(2, 2, false, 3);
  BlockAndersonMatrixType star;
  ASSERT_EQ(Quietly([&] { return BlockListOfPolesToBlockAndersonMatrix(P, &star, 3); }), 0);
  BlockNaturalImpurityOrbitalMatrixType form;
  ASSERT_EQ(
      Quietly([&] { return BlockListOfPolesToBlockNaturalImpurityOrbitalMatrix(&P, &form, 1e-9, 3, 3); }), 0);
  double grid[2] = {0, 1};
  // The records made here only borrow: the forms and the grid are locals of the test. They must
  // never reach a free that would release them, and the forms are freed by their own functions at
  // the end.
  auto record = [&](char type, bool block, void* f, bool withGrid) {
    ResponsefunctionType R;
    R.Type = type;
    R.IsBlock = block;
    R.Representation = f;
    if (withGrid) {
      R.SuggestedGrid = grid;
      R.NSuggestedGrid = 2;
    }
    return R;
  };
  const struct {
    ResponsefunctionType M;
    char to;
    std::string message;
  } cases[] = {
      {record('l', false, &P, false), 'T',
       "ERROR: called ConvertBlockMatrix on a ResponsefunctionType that is not in Block Form.\n"},
      {record('l', true, &P, false), 'x', "Error in ConvertBlockMatrix unrecognized type to convert to: x"},
      {record('q', true, &P, false), 'T', "Error in ConvertBlockMatrix unrecognized type of M: q"},
      {record('l', true, nullptr, false), 'T',
       "Error in ConvertBlockMatrix: the record of type l holds no form\n"},
      {record('a', true, &star, true), 'L', "Not implemented BlockAndersonMatrixToBlockListOfPoles\n"},
      {record('n', true, &form, true), 'l',
       "Not implemented BlockNaturalImpurityOrbitalMatrixToBlockListOfPolesVariableGrid\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    ResponsefunctionType* R = nullptr;
    EXPECT_EQ(CapturedStdout([&] { R = ConvertBlockMatrix(&c.M, c.to, 0, 0); }), c.message);
    // A refusal is not reported by a null pointer. The caller gets a record with the requested
    // letter and no form, so QResponsefunctionHasForm is what has to be asked before use.
    ASSERT_NE(R, nullptr);
    EXPECT_FALSE(QResponsefunctionHasForm(R));
    EXPECT_TRUE(R->IsBlock);
    EXPECT_EQ(R->Type, c.to);
    EXPECT_EQ(R->SuggestedGrid, nullptr);
    CompactMatrixType G;
    // Evaluating a record without a form returns 1 instead of following the null pointer.
    EXPECT_EQ(Quietly([&] { return EvaluateBlockResponsefunctionType(R, &G, 0, 1); }), 1);
    // Freeing an empty record succeeds silently even when its letter is the unknown x. The letter
    // is an error below, where the record holds a form.
    EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(FreeResponsefunctionIncludingOriginalPointer(R), 0); }), "");
  }
  // Unknown letters in the frees.
  ResponsefunctionType unknown = record('z', true, &P, false);
  // Both frees return 1 and leave the form alone; P is still whole and is freed at the end.
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(FreeBlockMatrix(&unknown), 1); }),
            "Error in FreeBlockMatrix unrecognized type z");
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(FreeBlockMatrixFromLua(&unknown), 1); }),
            "Error in FreeBlockMatrixFromLua unrecognized type z");
  FreeBlockNaturalImpurityOrbitalMatrix(&form);
  FreeBlockAndersonMatrix(&star);
  FreeBlockListOfPoles(&P);
}

}  // namespace
