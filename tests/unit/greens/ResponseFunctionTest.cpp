// Response-function records: every conversion of the scalar forms keeps G(z), refused
// conversions come back without a form and evaluate to NaN, and the frees follow the letter case.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "greens/GreensConversions.h"
#include "greens/GreensEvaluation.h"
#include "greens/GreensTestHelpers.h"
#include "greens/ResponseFunction.h"

namespace {

constexpr double kWindow = 1.4916681462400413e-154;  // 2^-511, the script's window

// A record that borrows the form (the test keeps it).
ResponsefunctionType Borrowing(char type, void* form) {
  ResponsefunctionType R;
  R.Type = type;
  R.Representation = form;
  return R;
}

// Frees a converted record whatever its case: a lower-case result leaves its form to whoever
// takes it over, here the test.
void Release(ResponsefunctionType* R) {
  R->Type = static_cast<char>(std::toupper(static_cast<unsigned char>(R->Type)));
  EXPECT_EQ(FreeResponsefunctionIncludingOriginalPointer(R), 0);
}

bool IsNaN(Complex16 z) {
  return std::isnan(z.re) && std::isnan(z.im);
}

// Sources with constant parts, named, with poles on both sides of mu and none at it.
struct Sources {
  TriDiagonalMatrixType chain = RandomChain(5, 21);
  AndersonMatrixType star = RandomStar(5, 22, -0.35, 0.9);
  ListOfPoles poles = MakePoles({-1.2, -0.3, 0.4, 0.8, 1.9}, {0.3, 0.2, 0.25, 0.15, 0.1}, 0.45);

  Sources() {
    chain.mu = 0.05;
    star.mu = -0.1;
    poles.mu = 0.1;
    std::snprintf(chain.name, sizeof chain.name, "chain");
    std::snprintf(star.name, sizeof star.name, "star");
    std::snprintf(poles.name, sizeof poles.name, "poles");
  }
  ~Sources() {
    FreeTriDiagonalMatrix(&chain);
    FreeAndersonMatrix(&star);
    FreeListOfPoles(&poles);
  }
  void* Form(char letter) {
    switch (std::tolower(static_cast<unsigned char>(letter))) {
      case 't':
        return &chain;
      case 'a':
        return &star;
      default:
        return &poles;
    }
  }
};

}  // namespace

TEST(ResponseFunction, EveryScalarConversionKeepsG) {
  Sources s;
  for (char from : {'T', 'a', 'L', 't', 'A', 'l'}) {
    ResponsefunctionType M = Borrowing(from, s.Form(from));
    auto source = [&](double w, double g) { return EvaluateResponsefunctionType(&M, w, g); };
    for (char to : {'T', 't', 'A', 'a', 'L', 'l', 'N', 'n'}) {
      SCOPED_TRACE(std::string("from ") + from + " to " + to);
      ResponsefunctionType* R = nullptr;
      const std::string text = CapturedStdout([&] { R = ConvertResponsefunction(&M, to, kWindow, 0); });
      ASSERT_TRUE(QResponsefunctionHasForm(R)) << text;
      EXPECT_EQ(R->Type, to);
      EXPECT_FALSE(R->IsBlock);
      EXPECT_EQ(R->SuggestedGrid, nullptr);
      ExpectSameG([&](double w, double g) { return EvaluateResponsefunctionType(R, w, g); }, source, 1e-10);
      if (std::tolower(static_cast<unsigned char>(to)) == 'n') {
        const BADoubleTriDiagonalMatrixType* B = ResponsefunctionBADoubleTriDiagonalMatrix(R);
        ASSERT_NE(B, nullptr);
        // The constant part lives in a0 alone; the window is kept.
        EXPECT_EQ(B->val.a[0], 0);
        EXPECT_EQ(B->con.a[0], 0);
        EXPECT_EQ(B->Epsilon, kWindow);
        const char* name = std::tolower(static_cast<unsigned char>(from)) == 't'   ? "chain"
                           : std::tolower(static_cast<unsigned char>(from)) == 'a' ? "star"
                                                                                   : "poles";
        EXPECT_STREQ(B->name, name);

        // N to N: the copy keeps G and the name.
        for (char copy : {'N', 'n'}) {
          ResponsefunctionType* C = ConvertResponsefunction(R, copy, 0, 0);
          ASSERT_TRUE(QResponsefunctionHasForm(C));
          EXPECT_STREQ(ResponsefunctionBADoubleTriDiagonalMatrix(C)->name, name);
          ExpectSameG([&](double w, double g) { return EvaluateResponsefunctionType(C, w, g); }, source,
                      1e-10);
          Release(C);
        }
      }
      Release(R);
    }
  }
}

TEST(ResponseFunction, RefusedConversionsComeBackWithoutFormOrGrid) {
  Sources s;
  double grid[3] = {-1, 0, 1};
  BADoubleTriDiagonalMatrixType ba;
  TriDiagonalMatrixType noSites;
  noSites.N = 0;
  Quietly([&] { InitTriDiagonalMatrix(&noSites); });
  BADoubleTriDiagonalMatrixType noChains;
  {
    ResponsefunctionType L = Borrowing('L', &s.poles);
    ResponsefunctionType* R = ConvertResponsefunction(&L, 'N', 0.01, 0);
    ASSERT_TRUE(QResponsefunctionHasForm(R));
    ba = *ResponsefunctionBADoubleTriDiagonalMatrix(R);
    delete static_cast<BADoubleTriDiagonalMatrixType*>(R->Representation);
    delete R;
  }
  struct Case {
    ResponsefunctionType M;
    char to;
    std::string message;
  };
  auto withGrid = [&](ResponsefunctionType R) {
    R.SuggestedGrid = grid;
    R.NSuggestedGrid = 3;
    return R;
  };
  const std::vector<Case> cases = {
      {Borrowing('N', &ba), 'T', "\n\n\nTODO\n\n"},
      {Borrowing('n', &ba), 'a', "\n\n\nTODO\n\n"},
      {Borrowing('N', &ba), 'L', "\n\n\nTODO\n\n"},
      {withGrid(Borrowing('T', &s.chain)), 'L',
       "Not implemented TriDiagonalMatrixToListOfPolesVariableGrid\n"},
      {withGrid(Borrowing('A', &s.star)), 'l', "Not implemented AndersonMatrixToListOfPolesVariableGrid\n"},
      {Borrowing('T', &s.chain), 'x', "Error in ConvertResponsefunction unrecognized type to convert to: x"},
      {Borrowing('q', &s.chain), 'T', "Error in ConvertResponsefunction unrecognized type of M: q"},
      {withGrid(Borrowing('L', nullptr)), 'T',
       "Error in ConvertResponsefunction: the record of type L holds no form\n"},
      {Borrowing('T', &noSites), 'A',
       "TriDiagonalMatrixToAndersonMatrix called with a chain of no sites: a star needs an impurity level\n"},
      {Borrowing('N', &noChains), 'N',
       "Error in ConvertResponsefunction: the bonding/antibonding form holds no chains to copy\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.M.Type) + " to " + c.to);
    ResponsefunctionType* R = nullptr;
    EXPECT_EQ(CapturedStdout([&] { R = ConvertResponsefunction(&c.M, c.to, 0.01, 0); }), c.message);
    ASSERT_NE(R, nullptr);
    EXPECT_FALSE(QResponsefunctionHasForm(R));
    EXPECT_EQ(R->Type, c.to);
    EXPECT_EQ(R->IsBlock, c.M.IsBlock);
    EXPECT_EQ(R->SuggestedGrid, nullptr);
    EXPECT_EQ(R->NSuggestedGrid, 0u);
    Complex16 g{0, 0};
    EXPECT_NE(CapturedStdout([&] { g = EvaluateResponsefunctionType(R, 0.3, 0.1); }), "");
    EXPECT_TRUE(IsNaN(g));
    // A record without a form borrows nothing and goes whatever its letter.
    EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(FreeResponsefunctionIncludingOriginalPointer(R), 0); }), "");
  }
  FreeBADoubleTriDiagonalMatrix(&ba);
  Quietly([&] { FreeTriDiagonalMatrix(&noSites); });
}

TEST(ResponseFunction, GridIsCopiedAndCopiesAreIndependent) {
  Sources s;
  double grid[4] = {-2, -1, 1, 2};
  ResponsefunctionType M = Borrowing('t', &s.chain);
  M.SuggestedGrid = grid;
  M.NSuggestedGrid = 4;
  // With a grid, conversions other than into a pole list behave as without it.
  for (char to : {'T', 'A', 'N'}) {
    ResponsefunctionType* R = Quietly([&] { return ConvertResponsefunction(&M, to, kWindow, 0); });
    ASSERT_TRUE(QResponsefunctionHasForm(R));
    ASSERT_EQ(R->NSuggestedGrid, 4u);
    ASSERT_NE(R->SuggestedGrid, grid);
    EXPECT_EQ(std::vector<double>(R->SuggestedGrid, R->SuggestedGrid + 4),
              std::vector<double>(grid, grid + 4));
    EXPECT_EQ(FreeResponsefunctionIncludingOriginalPointer(R), 0);
  }

  // An owning copy outlives its source; the chain copy is named "Matrix" with mu 0.
  ResponsefunctionType* owned = ConvertResponsefunction(&M, 'T', 0, 0);
  ResponsefunctionType* copy = ResponsefunctionCopy(owned);
  ASSERT_TRUE(QResponsefunctionHasForm(copy));
  EXPECT_EQ(copy->Type, 'T');
  EXPECT_NE(copy->Representation, owned->Representation);
  EXPECT_NE(copy->SuggestedGrid, owned->SuggestedGrid);
  EXPECT_EQ(FreeResponsefunctionIncludingOriginalPointer(owned), 0);
  const TriDiagonalMatrixType* T = ResponsefunctionTriDiagonalMatrix(copy);
  ASSERT_NE(T, nullptr);
  EXPECT_STREQ(T->name, "Matrix");
  EXPECT_EQ(T->mu, 0);
  EXPECT_EQ(ResponsefunctionAndersonMatrix(copy), nullptr);
  ExpectSameG([&](double w, double g) { return EvaluateResponsefunctionType(copy, w, g); },
              [&](double w, double g) { return EvaluateTriDiagonalMatrix(&s.chain, w, g); }, 1e-14);
  EXPECT_EQ(FreeResponsefunction(copy), 0);
  EXPECT_EQ(copy->Representation, nullptr);
  EXPECT_EQ(copy->SuggestedGrid, nullptr);
  EXPECT_EQ(copy->NSuggestedGrid, 0u);
  EXPECT_EQ(FreeResponsefunction(copy), 0);  // a second free is harmless
  EXPECT_EQ(FreeResponsefunctionIncludingOriginalPointer(copy), 0);
}

TEST(ResponseFunction, FreesAndEvaluationFollowTheLetterAndTheBlockFlag) {
  Sources s;
  // Lower case borrows: nothing is freed, the form stays usable.
  ResponsefunctionType lower = Borrowing('l', &s.poles);
  EXPECT_EQ(FreeResponsefunction(&lower), 0);
  EXPECT_EQ(lower.Representation, &s.poles);
  EXPECT_EQ(FreeResponsefunctionIncludingOriginalPointer(&lower), 0);
  EXPECT_EQ(s.poles.N, 5u);

  // An unknown letter is refused and left alone, also in a block record (whose frees are the
  // block frees).
  ResponsefunctionType unknown = Borrowing('X', &s.poles);
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(FreeResponsefunctionIncludingOriginalPointer(&unknown), 1); }),
            "Error in FreeResponsefunction unrecognized type X");
  ResponsefunctionType unknownBlock = Borrowing('X', &s.poles);
  unknownBlock.IsBlock = true;
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(FreeResponsefunction(&unknownBlock), 1); }),
            "Error in FreeBlockMatrixFromLua unrecognized type X");
  EXPECT_EQ(unknownBlock.Representation, &s.poles);
  ResponsefunctionType block = Borrowing('l', &s.poles);
  block.IsBlock = true;

  // The scalar dispatch never reads a block form as a scalar one; an unknown letter gives 0.
  Complex16 g{0, 0};
  EXPECT_EQ(CapturedStdout([&] { g = EvaluateResponsefunctionType(&block, 0.2, 0.1); }),
            "Error in EvaluateResponsefunctionType: a block record is evaluated by the block forms\n");
  EXPECT_TRUE(IsNaN(g));
  EXPECT_EQ(
      CapturedStdout([&] { g = EvaluateResponsefunctionType(&unknown, 0.2, 0.1); }),
      "Error in LuaEvaluate_ResponseFunction: Type of Response function should be either T/t,A/a,L/l, or N/n "
      "and not X\n");
  EXPECT_EQ(g.re, 0);
  EXPECT_EQ(g.im, 0);
  EXPECT_EQ(ResponsefunctionListOfPoles(&block), nullptr);
  EXPECT_EQ(ResponsefunctionListOfPoles(&lower), &s.poles);
  EXPECT_FALSE(QResponsefunctionHasForm(nullptr));
}
