// Block stars: the layout after Init, deep copies, and the cut that turns a star real.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "TestSupport.h"
#include "greens/BlockAnderson.h"

TEST(BlockAnderson, InitHoldsZeroBlocksAndTheIdentityWeight) {
  for (int complex : {0, 1}) {
    BlockAndersonMatrixType S;
    S.N = 1;
    S.BlockSize = 2;
    S.QComplex = complex;
    S.mu = 3;
    ASSERT_EQ(InitBlockAndersonMatrix(&S), 0);
    EXPECT_STREQ(S.name, "Block Anderson Matrix");
    EXPECT_EQ(S.mu, 0);
    const int w = complex ? 2 : 1;
    for (int i = 0; i < 8 * w; ++i) EXPECT_EQ(S.A[i], 0) << "A value " << i;
    const double identity[] = {1, 0, 0, 1};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(S.B[w * i], identity[i]) << "B value " << i;
      EXPECT_EQ(S.B[w * i + w - 1], complex ? 0 : identity[i]);
    }
    FreeBlockAndersonMatrix(&S);
    FreeBlockAndersonMatrix(&S);  // harmless
    EXPECT_EQ(S.A, nullptr);
  }
  BlockAndersonMatrixType E;
  E.BlockSize = 2;
  const std::string out = CapturedStdout([&] { EXPECT_EQ(InitBlockAndersonMatrix(&E), 2); });
  EXPECT_NE(out.find("Error in InitBlockAndersonMatrix"), std::string::npos);
  EXPECT_EQ(E.A, nullptr);
}

TEST(BlockAnderson, CopyIsDeepAndChopTurnsAStarReal) {
  BlockAndersonMatrixType S;
  S.N = 2;
  S.BlockSize = 1;
  S.QComplex = 1;
  ASSERT_EQ(InitBlockAndersonMatrix(&S), 0);
  // A: constant, impurity, bath level; B: weight, coupling. Complex pairs.
  const double a[] = {0.5, 1e-9, -1.0, 0, 2.0, -1e-9};
  const double b[] = {1.0, 0, 0.3, 1e-12};
  std::copy(a, a + 6, S.A);
  std::copy(b, b + 4, S.B);
  S.mu = 0.25;
  std::snprintf(S.name, sizeof S.name, "%s", "bath");

  BlockAndersonMatrixType C;
  ASSERT_EQ(CopyBlockAndersonMatrix(S, &C), 0);
  EXPECT_STREQ(C.name, "bath");
  EXPECT_EQ(C.mu, 0.25);
  EXPECT_EQ(C.N, 2u);
  EXPECT_EQ(C.QComplex, 1);
  S.A[0] = 7;  // the copy owns its arrays
  EXPECT_EQ(C.A[0], 0.5);

  // Imaginary parts of 1e-9 survive a cut at 1e-10, not one at 1e-8.
  ASSERT_EQ(BlockAndersonMatrixChop(&C, 1e-10), 0);
  EXPECT_EQ(C.QComplex, 1);
  EXPECT_EQ(C.B[3], 0);
  ASSERT_EQ(BlockAndersonMatrixChop(&C, 1e-8), 0);
  ASSERT_EQ(C.QComplex, 0);
  const double realA[] = {0.5, -1.0, 2.0}, realB[] = {1.0, 0.3};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(C.A[i], realA[i]);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(C.B[i], realB[i]);
  ASSERT_EQ(ComplexBlockAndersonMatrixToReal(&C), 0);  // a real star is left alone
  EXPECT_EQ(C.A[1], -1.0);
  FreeBlockAndersonMatrix(&C);
  FreeBlockAndersonMatrix(&S);
}
