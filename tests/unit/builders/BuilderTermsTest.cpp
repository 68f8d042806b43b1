// The normal-ordering adder as the builders use it, and the builders' operator square: every string, however
// written, must act on all determinants as before, land in canonical order and keep a real table real.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "BuilderTestUtil.h"
#include "builders/BuilderTerms.h"
#include "operator/NormalOrder.h"

using namespace builder_test;

namespace {

OperatorType Empty(unsigned nf, unsigned maxLength) {
  OperatorType O;
  BuilderInitOperator(&O, "test", nf, maxLength, false);
  return O;
}

}  // namespace

TEST(BuilderTerms, NormalOrderKeepsTheActionOfEveryString) {
  const unsigned n = 5;
  std::mt19937 rng(7);
  for (unsigned L : {2u, 4u, 6u}) {
    for (int trial = 0; trial < 60; ++trial) {
      // As many creators as annihilators, in random order and on random modes.
      std::vector<uint16_t> codes(L);
      for (unsigned k = 0; k < L; ++k) codes[k] = static_cast<uint16_t>((rng() % n) | (k % 2 ? 0x8000 : 0));
      std::shuffle(codes.begin(), codes.end(), rng);
      const double value = 0.25 + trial;
      OperatorType raw = Empty(n, L), ordered = Empty(n, L);
      ASSERT_EQ(OperatorAddLader(&raw, codes.data(), L, value, 0.0), 0);
      ASSERT_EQ(RealOperatorAddLaderNormalOrder(&ordered, codes.data(), L, value, QDetNotOrderedFcFaBcBa), 0);
      for (unsigned N = 0; N <= n; ++N)
        EXPECT_LT(MaxDiff(ManyBody(raw, n, N), ManyBody(ordered, n, N)), 1e-12);
      // Stored codes ascend: annihilators, then creators, each by mode.
      for (unsigned len = 1; len <= L; ++len) {
        const OperatorFixedLengthType& T = ordered.l[len];
        EXPECT_EQ(T.QComplex, 0u);
        for (uint32_t t = 0; t < T.N; ++t)
          for (unsigned k = 1; k < len; ++k) EXPECT_LT(T.o[t * len + k - 1], T.o[t * len + k]);
      }
      FreeOperator(&raw);
      FreeOperator(&ordered);
    }
  }
}

TEST(BuilderTerms, ContractionAndVanishingStrings) {
  OperatorType O = Empty(2, 2);
  const uint16_t anCr[2] = {0x8001, 1};  // written c(1) c+(1)
  RealOperatorAddLaderNormalOrder(&O, anCr, 2, 1.0, QDetNotOrderedFcFaBcBa);
  const uint16_t n1[2] = {1, 0x8001};
  EXPECT_DOUBLE_EQ(RealOperatorPrefactorLader(O, n1, 2), -1.0);
  EXPECT_DOUBLE_EQ(RealOperatorPrefactorLader(O, nullptr, 0), 1.0);
  const uint16_t twice[2] = {0x8001, 0x8001};
  RealOperatorAddLaderNormalOrder(&O, twice, 2, 5.0, QDetNotOrderedFcFaBcBa);
  EXPECT_EQ(O.l[2].N, 1u);
  FreeOperator(&O);
}

TEST(BuilderTerms, SquareOfAComplexOperator) {
  // X = i (c+_0 c_1 - c+_1 c_0): X X is real but lands in complex tables.
  OperatorType X, R = Empty(2, 4);
  BuilderInitOperator(&X, "X", 2, 2, true);
  BuilderAddHop(&X, 0, 1, 0.0, 1.0);
  BuilderAddHop(&X, 1, 0, 0.0, -1.0);
  ASSERT_EQ(BuilderAddSquare(&R, X), 0);
  EXPECT_EQ(R.QComplex, 1u);
  for (unsigned N = 0; N <= 2; ++N) {
    const Dense x = ManyBody(X, 2, N);
    EXPECT_LT(MaxDiff(ManyBody(R, 2, N), Mul(x, x)), 1e-15);
  }
  OperatorType small = Empty(2, 2);
  EXPECT_EQ(BuilderAddSquare(&small, X), 1);
  FreeOperator(&X);
  FreeOperator(&R);
  FreeOperator(&small);
}
