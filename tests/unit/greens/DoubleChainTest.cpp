// Double and bonding/antibonding chains: life cycle, products and inverses against written-out
// dense matrices, the bonding/antibonding rotation, and the evaluation of the pair of chains.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "TestSupport.h"
#include "greens/DoubleChain.h"
#include "greens/GreensEvaluation.h"
#include "greens/GreensTestHelpers.h"

namespace {

// The chain must already be allocated: the lists are written from index 0, and N sites take N + 1
// values in a and N in b. Entries beyond a shorter list keep what they had.
void Fill(TriDiagonalMatrixType* T, const std::vector<double>& a, const std::vector<double>& b) {
  for (size_t i = 0; i < a.size(); ++i) T->a[i] = a[i];
  for (size_t i = 0; i < b.size(); ++i) T->b[i] = b[i];
}

}  // namespace

TEST(DoubleChain, LifeCycle) {
  DoubleTriDiagonalMatrixType D;
  // con.N is still 0, and a double chain needs sites on both sides, so initialisation fails with 2
  // and must not leave the valence half allocated.
  D.val.N = 2;
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(InitDoubleTriDiagonalMatrix(&D), 2); }),
            "Error in InitDoubleTriDiagonalMatrix M->val.N=2 M->con.N=0\n");
  EXPECT_EQ(D.val.a, nullptr);

  std::vector<double> dense;
  DoubleTriDiagonalMatrixType A = MakeDoubleChain(&dense);
  A.mu = 0.3;
  A.Epsilon = 1e-3;
  A.a0 = 0.1;
  A.b0 = 0.9;
  DoubleTriDiagonalMatrixType B;
  ASSERT_EQ(DoubleTriDiagonalMatrixCopy(&B, A), 0);
  EXPECT_EQ(B.mu, 0.3);
  EXPECT_EQ(B.b0, 0.9);
  // Adding a copy with x = 1 doubles every chain entry, index 0 and the last site included.
  ASSERT_EQ(DoubleTriDiagonalMatrixAdd(&B, A, 1.0), 0);
  EXPECT_EQ(B.val.a[0], 0.4);
  EXPECT_EQ(B.con.a[3], 5.0);
  EXPECT_EQ(B.con.b[0], 1.4);
  // The addition covers chain entries alone; a0 stays 0.1 instead of becoming 0.2.
  EXPECT_EQ(B.a0, 0.1);
  DoubleTriDiagonalMatrixType P;
  // Takes the first site of the valence chain and the first two of the conduction chain.
  ASSERT_EQ(DoubleTriDiagonalMatrixPart(&P, A, 1, 2), 0);
  EXPECT_EQ(P.val.N, 1u);
  EXPECT_EQ(P.con.a[2], 1.5);
  DoubleTriDiagonalMatrixType Q;
  Quietly([&] {
    // A has two valence sites, so three are too many, and zero would leave a side empty. Both
    // requests are refused.
    EXPECT_EQ(DoubleTriDiagonalMatrixPart(&Q, A, 3, 1), 1);
    EXPECT_EQ(DoubleTriDiagonalMatrixPart(&Q, A, 0, 1), 1);
  });
  FreeDoubleTriDiagonalMatrix(&P);
  FreeDoubleTriDiagonalMatrix(&B);
  // Freeing also resets the name and the scalars, so no old values remain if the record is used
  // again.
  EXPECT_STREQ(B.name, "free");
  EXPECT_EQ(B.mu, 0);
  EXPECT_EQ(B.Epsilon, 0);
  EXPECT_EQ(B.a0, 0);
  EXPECT_EQ(B.b0, 0);
  FreeDoubleTriDiagonalMatrix(&A);
}

// The dense matrix has 2 + 3 + 1 = 6 rows, and the helper filled it together with the chain, so it
// serves as a reference that does not depend on the product routines.
TEST(DoubleChain, ProductsAndInverseMatchTheDenseMatrix) {
  std::vector<double> M;
  DoubleTriDiagonalMatrixType D = MakeDoubleChain(&M);
  ExpectProductsMatchDense(
      M, 6,
      [&](const double* xr, const double* xi, double* yr, double* yi) {
        ComplexBADoubleTriDiagonalMatrixVector(D, xr, xi, yr, yi);
      },
      [&](const double* x, double* s) { RealVectorDoubleTriDiagonalMatrixVector(D, x, s); },
      [&](const double* xr, const double* xi, double* sr, double* si) {
        ComplexVectorDoubleTriDiagonalMatrixVector(D, xr, xi, sr, si);
      });
  MatrixType MI;
  // Success is a positive return value here, unlike the 0 returned by initialisation and copying.
  EXPECT_GT(DoubleTriDiagonalMatrixInverse(D, &MI), 0);
  ExpectInverse(M, 6, MI);
  FreeMatrix(&MI);
  FreeDoubleTriDiagonalMatrix(&D);
}

TEST(DoubleChain, BondingAntibondingRotation) {
  BADoubleTriDiagonalMatrixType M;
  M.val.N = 3;
  M.con.N = 2;
  ASSERT_EQ(InitBADoubleTriDiagonalMatrix(&M), 0);
  Fill(&M.val, {0, 1.0, -0.5, -1.5}, {3, 0.6, 0.2});
  Fill(&M.con, {0, 2.0, 3.0}, {4, 0.8});
  ASSERT_EQ(SetBADoubleTriDiagonalMatrixConVal(&M), 0);
  // Couplings 3 and 4 give b0 = 5 and are rescaled to v = 0.6 and c = 0.8. With first levels 1 and
  // 2, acvB = 0.36 * 1 + 0.64 * 2 = 1.64, acvA = 0.64 * 1 + 0.36 * 2 = 1.36 and acvBA = 0.48 * (1
  // - 2) = -0.48. The two levels still add up to 3, as a rotation requires.
  EXPECT_NEAR(M.b0, 5, 1e-15);
  EXPECT_NEAR(M.val.b[0], 0.6, 1e-15);
  EXPECT_NEAR(M.con.b[0], 0.8, 1e-15);
  EXPECT_NEAR(M.acvB, 1.64, 1e-14);
  EXPECT_NEAR(M.acvA, 1.36, 1e-14);
  EXPECT_NEAR(M.acvBA, -0.48, 1e-14);

  // The inverse is that of the two chains side by side (val sites 1..3, con sites 1..2) seen
  // in the basis (B, A, val 2, val 3, con 2) with B = v val1 + c con1, A = c val1 - v con1.
  std::vector<double> H(25, 0.0);  // order: val1, con1, val2, val3, con2
  auto set = [&](int i, int j, double x) { H[i * 5 + j] = H[j * 5 + i] = x; };
  set(0, 0, 1.0);
  set(1, 1, 2.0);
  set(2, 2, -0.5);
  set(3, 3, -1.5);
  set(4, 4, 3.0);
  set(0, 2, 0.6);
  set(2, 3, 0.2);
  set(1, 4, 0.8);
  std::vector<double> O(25, 0.0);
  // The first two rows are B and A written in val1 and con1; the outer sites are left unchanged.
  O[0 * 5 + 0] = 0.6, O[0 * 5 + 1] = 0.8, O[1 * 5 + 0] = 0.8, O[1 * 5 + 1] = -0.6;
  O[2 * 5 + 2] = O[3 * 5 + 3] = O[4 * 5 + 4] = 1;
  std::vector<double> R(25, 0.0);
  // R = O H O^T, the two separate chains seen in the rotated basis, whose inverse the function
  // must return.
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j)
      for (int k = 0; k < 5; ++k)
        for (int l = 0; l < 5; ++l) R[i * 5 + j] += O[i * 5 + k] * H[k * 5 + l] * O[j * 5 + l];
  MatrixType MI;
  EXPECT_GT(BADoubleTriDiagonalMatrixInverse(M, &MI), 0);
  EXPECT_NEAR(MI.Weight, 0.2, 1e-15);
  ExpectInverse(R, 5, MI);
  FreeMatrix(&MI);

  // G = a0 + b0^2 (Gval + Gcon), each chain with its own a[0] and b[0].
  M.a0 = 0.3;
  const cplx gv = ToStd(EvaluateTriDiagonalMatrix(&M.val, 0.4, 0.2));
  const cplx gc = ToStd(EvaluateTriDiagonalMatrix(&M.con, 0.4, 0.2));
  const cplx g = ToStd(EvaluateBADoubleTriDiagonalMatrix(&M, 0.4, 0.2));
  // The factor 25 is b0 squared. The chains bring their normalised weights 0.36 and 0.64 through
  // their own b[0], and with a[0] = 0 in both, the constant 0.3 enters once.
  EXPECT_NEAR(std::abs(g - (0.3 + 25.0 * (gv + gc))), 0, 1e-13);

  BADoubleTriDiagonalMatrixType C;
  ASSERT_EQ(BADoubleTriDiagonalMatrixCopy(&C, M), 0);
  EXPECT_EQ(C.acvBA, M.acvBA);
  EXPECT_EQ(C.val.a[3], -1.5);
  EXPECT_EQ(C.val.b[0], M.val.b[0]);
  FreeBADoubleTriDiagonalMatrix(&C);
  EXPECT_STREQ(C.name, "free");
  EXPECT_EQ(C.acvB, 0);
  FreeBADoubleTriDiagonalMatrix(&M);

  BADoubleTriDiagonalMatrixType Z;
  Z.val.N = Z.con.N = 1;
  ASSERT_EQ(InitBADoubleTriDiagonalMatrix(&Z), 0);
  // With both couplings zero there is no length to divide by, so B and A are undefined and the
  // call must report 1.
  Z.val.b[0] = Z.con.b[0] = 0;
  Quietly([&] { EXPECT_EQ(SetBADoubleTriDiagonalMatrixConVal(&Z), 1); });
  FreeBADoubleTriDiagonalMatrix(&Z);
}

TEST(DoubleChain, MapFromSecondDoubleChain) {
  SecondDoubleTriDiagonalMatrixType S;
  S.Dt.val.N = 2;
  S.Dt.con.N = 1;
  ASSERT_EQ(InitDoubleTriDiagonalMatrix(&S.Dt), 0);
  Fill(&S.Dt.val, {-0.5, -1, -2}, {0.3, 0.4});
  Fill(&S.Dt.con, {0.7, 1.5}, {0.6});
  S.Dt.a0 = 0.05;
  S.Dt.b0 = 0.2;
  S.Ef = 0.1;
  S.a0 = 0.4;
  S.b0 = 1.3;
  BADoubleTriDiagonalMatrixType BA;
  ASSERT_EQ(MapSecondoubleTridiagonalMatrixToBA(S, &BA), 0);
  // The outer mu, a0 and b0 come from S itself, while the inner a0 and b0 of Dt become the bonding
  // level and the bonding-antibonding coupling. The chains of Dt attach to A, through bvA0 and
  // bcA0.
  EXPECT_EQ(BA.mu, 0.1);
  EXPECT_EQ(BA.a0, 0.4);
  EXPECT_EQ(BA.b0, 1.3);
  EXPECT_EQ(BA.acvB, 0.05);
  EXPECT_NEAR(BA.acvA, 0.1, 1e-15);
  EXPECT_EQ(BA.acvBA, 0.2);
  EXPECT_EQ(BA.bvA0, 0.3);
  EXPECT_EQ(BA.bcA0, 0.6);
  ASSERT_EQ(BA.val.N, 3u);
  ASSERT_EQ(BA.con.N, 2u);
  // The chains move one site outwards.
  EXPECT_EQ(BA.val.a[1], -0.5);
  EXPECT_EQ(BA.val.b[2], 0.4);
  EXPECT_EQ(BA.val.a[3], -2);
  EXPECT_EQ(BA.con.a[2], 1.5);
  EXPECT_EQ(BA.con.b[1], 0.6);
  FreeBADoubleTriDiagonalMatrix(&BA);
  FreeDoubleTriDiagonalMatrix(&S.Dt);
}
