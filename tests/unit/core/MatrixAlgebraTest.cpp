// MatrixType algebra: the inverse against known inverses and A A^-1 = 1, sums, products and
// transforms against the sums written out on the dense reference, transposes, chopping,
// parts, and the refusals with their messages.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "MatrixFixtures.h"
#include "TestSupport.h"
#include "core/MatrixAlgebra.h"

using fixtures::Dense;
using fixtures::HermitianMatrix;
using fixtures::IrregularMatrix;
using fixtures::MakeMatrix;
using fixtures::MaxDiff;
using fixtures::Mul;
using fixtures::Op;
using fixtures::ToDense;

namespace {

// Most operations here overwrite their first argument, so the tests take a Dense copy of the
// inputs first, run the operation, and compare the result with the same formula evaluated on the
// copies. Real and complex operands are mixed to check when a result gains an imaginary block.
// Refusals are checked through the return code, the exact printed text and the unchanged target.
// Matrices are released by hand with FreeMatrix, and compact ones with FreeCompactMatrix, at the
// end of their use. The tolerance below covers rounding in sums of a few terms; pure moves and
// sign changes are compared exactly instead.
constexpr double kTol = 1e-13;

// Works on a copy, so the caller can still use the unscaled reference afterwards.
Dense Scaled(const Dense& a, Complex16 c) {
  Dense r = a;
  for (Complex16& z : r.v) z = c * z;
  return r;
}

// Adds the flat storage position by position, so both operands must have the same shape; the loop
// runs over the size of a and does not check b.
Dense Sum(const Dense& a, const Dense& b) {
  Dense r = a;
  for (size_t k = 0; k < r.v.size(); ++k) r.v[k] += b.v[k];
  return r;
}

}  // namespace

TEST(MatrixInverse, HilbertMatrixGivesItsIntegerInverse) {
  MatrixType H = MakeMatrix(4, 4, {});
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) H.Re[i][j] = 1.0 / (i + j + 1);
  const double inverse[4][4] = {
      {16, -120, 240, -140}, {-120, 1200, -2700, 1680}, {240, -2700, 6480, -4200}, {-140, 1680, -4200, 2800}};
  const double smallest = MatrixInverse(&H);
  EXPECT_GT(smallest, 0);
  EXPECT_LT(smallest, 1);  // the pivots of an ill-conditioned matrix come out small
  EXPECT_STREQ(H.Name, "Matrix^-1");
  // The tolerance is relative because the entries differ widely in size: 16 may be off by 1.6e-8,
  // while 6480 may be off by 6.48e-6.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(H.Re[i][j], inverse[i][j], 1e-9 * std::fabs(inverse[i][j]));
  FreeMatrix(&H);
}

TEST(MatrixInverse, ComplexMatrixTimesItsInverseIsTheIdentity) {
  MatrixType A = IrregularMatrix(5, 5, true, 0.4);
  // The inverse replaces A in place, so the original has to be kept here for the two products
  // below.
  const Dense a = ToDense(A);
  const double smallest = MatrixInverse(&A);
  EXPECT_GT(smallest, 0);
  EXPECT_LE(smallest, 1);
  EXPECT_LT(MaxDiff(Mul(a, ToDense(A)), fixtures::Identity(5)), 1e-12);
  // The product is checked from both sides, so an error that shows in one order of multiplication
  // cannot hide behind the other.
  EXPECT_LT(MaxDiff(Mul(ToDense(A), a), fixtures::Identity(5)), 1e-12);
  FreeMatrix(&A);
}

TEST(MatrixInverse, PivotsSingularAndNonSquareCases) {
  struct Case {
    unsigned ni, nj;
    std::vector<double> values, inverse;
    double result;
    const char* name;
    const char* printed;
  };
  // The expected results fit a smallest squared pivot that starts at 1: {2} gives 1 because 4 is
  // larger, while {0.5} gives 0.25. The singular case returns 0 and already carries the ^-1
  // suffix, also in its message, whereas the non-square case returns -1 with name and values
  // unchanged.
  const std::vector<Case> cases = {
      {2, 2, {0, 1, 1, 0}, {0, 1, 1, 0}, 1.0, "Matrix^-1", ""},  // rows swapped at the first column
      {1, 1, {2}, {0.5}, 1.0, "Matrix^-1", ""},
      {1, 1, {0.5}, {2}, 0.25, "Matrix^-1", ""},
      {1, 1, {0}, {0}, 0.0, "Matrix^-1", "Singular matrix inversion of matrix Matrix^-1\n"},
      {2,
       3,
       {1, 2, 3, 4, 5, 6},
       {1, 2, 3, 4, 5, 6},
       -1.0,
       "Matrix",
       "Tried to invert a non square matrix Ni=2 Nj=3\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.values.size());
    MatrixType m = MakeMatrix(c.ni, c.nj, c.values);
    double result = 0;
    EXPECT_EQ(CapturedStdout([&] { result = MatrixInverse(&m); }), c.printed);
    EXPECT_EQ(result, c.result);
    EXPECT_STREQ(m.Name, c.name);
    // Exact equality is possible because the values and their inverses, such as 2 and 0.5, are
    // representable in binary without rounding.
    EXPECT_EQ(fixtures::Snapshot(m), c.inverse);
    FreeMatrix(&m);
  }
}

TEST(MatrixAlgebra, ProductsAndTransformsMatchTheWrittenOutSums) {
  for (int kinds = 0; kinds < 4; ++kinds) {
    // The two low bits of kinds choose which operand is complex: 0 none, 1 the first, 2 the
    // second, 3 both.
    const bool c1 = kinds & 1, c2 = kinds & 2;
    SCOPED_TRACE(kinds);
    MatrixType A = IrregularMatrix(3, 4, c1, 0.1), B = IrregularMatrix(4, 2, c2, 0.2);
    MatrixType P;
    ASSERT_EQ(MatrixMultiply(&P, A, B), 0);
    EXPECT_EQ(P.IsComplex, c1 || c2 ? 1 : 0);
    EXPECT_LT(MaxDiff(P, Mul(ToDense(A), ToDense(B))), kTol);
    EXPECT_STREQ(P.Name, "Matrix * Matrix");

    // R[i][j] = sum over l, k of conj(T[i][l]) A[l][k] T[j][k], and the left-right form.
    MatrixType S = IrregularMatrix(4, 4, c1, 0.3), T = IrregularMatrix(2, 4, c2, 0.5);
    // Op with '*' conjugates and with 'T' transposes, so this is conj(T) S T^T. T is 2 x 4 and S
    // is 4 x 4, which makes the result 2 x 2.
    const Dense expect = Mul(Mul(Op('*', ToDense(T)), ToDense(S)), Op('T', ToDense(T)));
    MatrixType R;
    ASSERT_EQ(MatrixTransform(&R, S, T), 0);
    EXPECT_LT(MaxDiff(R, expect), kTol);
    EXPECT_STREQ(R.Name, "U^* A U^T U=(Matrix) A=(Matrix)");

    CompactMatrixType Tc;
    ASSERT_EQ(MatrixCopyToCompact(&Tc, T), 0);
    MatrixType Rc;
    // The compact form of T must give the same matrix as the full form, so the same reference
    // serves for both.
    ASSERT_EQ(MatrixTransformByCompactMatrix(&Rc, S, &Tc), 0);
    EXPECT_LT(MaxDiff(Rc, expect), kTol);

    MatrixType Rp;
    // The bounds are inclusive: rows 1 to 1 and columns 0 to 1 of the full transform give a 1 x 2
    // result, whose element (0, 0) is element (1, 0) of the reference.
    ASSERT_EQ(MatrixTransformPart(&Rp, S, T, 1, 1, 0, 1), 0);
    ASSERT_EQ(Rp.Ni, 1u);
    ASSERT_EQ(Rp.Nj, 2u);
    EXPECT_LT(Cabs(fixtures::At(Rp, 0, 0) - expect(1, 0)), kTol);
    EXPECT_LT(Cabs(fixtures::At(Rp, 0, 1) - expect(1, 1)), kTol);

    // The right factor has its own row count, so the result is 2 x 5 and a mix-up of the two sides
    // would show in the shape. It is complex only when both bits of kinds are set.
    MatrixType L = IrregularMatrix(2, 3, c2, 0.6), Rt = IrregularMatrix(5, 4, c1 && c2, 0.7), LR;
    ASSERT_EQ(MatrixTransformLeftRight(&LR, A, L, Rt), 0);
    EXPECT_LT(MaxDiff(LR, Mul(Mul(Op('*', ToDense(L)), ToDense(A)), Op('T', ToDense(Rt)))), kTol);
    EXPECT_STREQ(LR.Name, "L^* A R^T A=(Matrix)");

    for (MatrixType* m : {&A, &B, &P, &S, &T, &R, &Rc, &Rp, &L, &Rt, &LR}) FreeMatrix(m);
    FreeCompactMatrix(&Tc);
  }
}

TEST(MatrixAlgebra, WeightedShiftedAndScaledSums) {
  struct Factor {
    double re, im;
  };
  for (const Factor f : {Factor{0.7, 0}, Factor{0.7, -1.3}}) {
    for (int kinds = 0; kinds < 4; ++kinds) {
      const bool cm = kinds & 1, cb = kinds & 2;
      SCOPED_TRACE(std::to_string(kinds) + " im " + std::to_string(f.im));
      const Complex16 c{f.re, f.im};
      const bool complexResult = cm || cb || f.im != 0;  // a real matrix made complex by the factor

      MatrixType M = IrregularMatrix(3, 4, cm, 1.1), B = IrregularMatrix(3, 4, cb, 1.2);
      // Both references are taken before the addition, because M receives the sum in place.
      const Dense m = ToDense(M), b = ToDense(B);
      ASSERT_EQ(MatrixAdd(&M, B, f.re, f.im), 0);
      EXPECT_EQ(M.IsComplex, complexResult ? 1 : 0);
      EXPECT_LT(MaxDiff(M, Sum(m, Scaled(b, c))), kTol);
      FreeMatrix(&M);

      // A 2 x 3 block into the window at (1, 1), and its conjugate transpose (3 x 2) at (0, 2).
      MatrixType W = IrregularMatrix(3, 4, cm, 1.3), Bs = IrregularMatrix(2, 3, cb, 1.4);
      Dense w = ToDense(W);
      const Dense bs = ToDense(Bs), bd = Op('C', bs);
      ASSERT_EQ(MatrixAddShifted(&W, Bs, f.re, f.im, 1, 1), 0);
      // This window covers rows 0 to 2 and columns 2 to 3, and overlaps the first one in rows 1 to
      // 2, so the second call must add to what the first left there. The factor itself is not
      // conjugated, only the block.
      ASSERT_EQ(MatrixAddShiftedConjugateTranspose(&W, Bs, f.re, f.im, 0, 2), 0);
      for (size_t i = 0; i < 2; ++i)
        for (size_t j = 0; j < 3; ++j) w(1 + i, 1 + j) += c * bs(i, j);
      for (size_t i = 0; i < 3; ++i)
        for (size_t j = 0; j < 2; ++j) w(i, 2 + j) += c * bd(i, j);
      EXPECT_EQ(W.IsComplex, complexResult ? 1 : 0);
      EXPECT_LT(MaxDiff(W, w), kTol);
      FreeMatrix(&W);
      FreeMatrix(&Bs);

      MatrixType S = IrregularMatrix(2, 3, cm, 1.5);
      const Dense s = ToDense(S);
      ASSERT_EQ(MatrixScalarMultiply(&S, f.re, f.im), 0);
      // B takes no part here, so the result is complex only through the matrix itself or the
      // imaginary part of the factor.
      EXPECT_EQ(S.IsComplex, cm || f.im != 0 ? 1 : 0);
      EXPECT_LT(MaxDiff(S, Scaled(s, c)), kTol);
      FreeMatrix(&S);
      FreeMatrix(&B);
    }
  }
  // Multiplying by i moves the old values into the imaginary block.
  MatrixType R = MakeMatrix(1, 2, {3, -4});
  ASSERT_EQ(MatrixScalarMultiply(&R, 0, 1), 0);
  // The snapshot lists the real block first and then the imaginary one: 3 and -4 become 3i and
  // -4i, leaving two zeros in front.
  EXPECT_EQ(fixtures::Snapshot(R), (std::vector<double>{0, 0, 3, -4}));
  FreeMatrix(&R);
}

TEST(MatrixAlgebra, ShiftedWindowsThatDoNotFitAreRefused) {
  MatrixType M = MakeMatrix(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  MatrixType B = MakeMatrix(2, 2, {1, 1, 1, 1});
  MatrixType Bt = MakeMatrix(1, 2, {1, 1});
  const std::vector<double> before = fixtures::Snapshot(M);
  struct Case {
    bool dagger;
    int ishift, jshift;
    const char* printed;
  };
  // The 2 x 2 block at shift (2, 2) would need rows and columns up to index 3, but M ends at index
  // 2. Negative shifts are tried on the row and on the column side.
  const std::vector<Case> cases = {
      {false, 2, 2,
       "Matrix B shifted does not fit in matrix M\nM.Ni= 3 M.Nj= 3 B.Ni= 2 B.Nj= 2 ishift= 2 jshift= 2\n"},
      {false, -1, 0,
       "Matrix B shifted does not fit in matrix M\nM.Ni= 3 M.Nj= 3 B.Ni= 2 B.Nj= 2 ishift= -1 jshift= 0\n"},
      // The window of the conjugate transpose is B.Nj x B.Ni = 2 x 1; negative shifts are refused too.
      {true, 2, 0,
       "Matrix B^{\\dag} shifted does not fit in matrix M\nM.Ni= 3 M.Nj= 3 B.Ni= 1 B.Nj= 2 ishift= 2 jshift= "
       "0\n"},
      {true, 0, -1,
       "Matrix B^{\\dag} shifted does not fit in matrix M\nM.Ni= 3 M.Nj= 3 B.Ni= 1 B.Nj= 2 ishift= 0 jshift= "
       "-1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printed);
    int result = 0;
    const std::string out = CapturedStdout([&] {
      result = c.dagger ? MatrixAddShiftedConjugateTranspose(&M, Bt, 1, 1, c.ishift, c.jshift)
                        : MatrixAddShifted(&M, B, 1, 1, c.ishift, c.jshift);
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(out, c.printed);
    // The refused calls carry a factor with imaginary part 1, which would make M complex. M
    // staying real shows that the fit is checked before any conversion.
    EXPECT_EQ(M.IsComplex, 0);
    EXPECT_EQ(fixtures::Snapshot(M), before);
  }
  // These two windows end exactly at the last row and column (1 + 2 = 3), the largest shift that
  // still fits. The first adds 1 to 5, 6, 8 and 9, and the second adds 1 more to the last column
  // of rows 1 and 2, so 9 ends as 11.
  EXPECT_EQ(Quietly([&] { return MatrixAddShifted(&M, B, 1, 0, 1, 1); }), 0);
  EXPECT_EQ(Quietly([&] { return MatrixAddShiftedConjugateTranspose(&M, Bt, 1, 0, 1, 2); }), 0);
  EXPECT_EQ(fixtures::Snapshot(M), (std::vector<double>{1, 2, 3, 4, 6, 8, 7, 9, 11}));

  MatrixType Small = MakeMatrix(2, 2, {});
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(MatrixAdd(&Small, M, 1, 0), 1); }),
            "Can only add matrices of the same dimension M+B failed\nM.Ni= 2 M.Nj= 2 B.Ni= 3 B.Nj= 3\n");
  for (MatrixType* m : {&M, &B, &Bt, &Small}) FreeMatrix(m);
}

TEST(MatrixAlgebra, ShapeErrorsPrintAndLeaveTheResultUntouched) {
  MatrixType A = MakeMatrix(2, 3, {}), B = MakeMatrix(2, 3, {}), Sq = MakeMatrix(2, 2, {});
  MatrixType T = MakeMatrix(3, 2, {});
  MatrixType R;
  R.Ni = 7;  // a record the refusals must not touch
  EXPECT_EQ(
      CapturedStdout([&] { EXPECT_EQ(MatrixMultiply(&R, A, B), 1); }),
      "Invallid dimensions for matrix multiplication A.Nj should be B.Ni\nA.Ni=2 A.Nj=3 B.Ni=2 B.Nj=3 \n");
  // T.Nj and A.Ni are both 2 here, so the refusal comes from A not being square.
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(MatrixTransform(&R, A, T), 1); }),
            "Invallid dimensions for matrix transformation A.Ni should be T.Nj and A should be square\n"
            "A.Ni=2 A.Nj=3 T.Ni=3 T.Nj=2 \n");
  // L.Nj = 3 does not match A.Ni = 2, while the right-hand side does fit (A.Nj and R.Nj are both
  // 3).
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(MatrixTransformLeftRight(&R, A, B, B), 1); }),
            "Invallid dimensions for matrix transformation L^* * A * R^T\n"
            "A.Ni=2 A.Nj=3 L.Ni=2 L.Nj=3 R.Ni=2 R.Nj=3 \n");
  CompactMatrixType Tc;
  ASSERT_EQ(MatrixCopyToCompact(&Tc, A), 0);
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(MatrixTransformByCompactMatrix(&R, Sq, &Tc), 1); }),
            "Invallid dimensions for matrix transformation A.Ni should be T->Nj and A should be square\n"
            "A.Ni=2 A.Nj=2 T->Ni=2 T->Nj=3 \n");
  // The part checks run in their order, each with its own text.
  struct Case {
    unsigned iMin, iMax, jMin, jMax;
    const char* printed;
  };
  // The third case exceeds both upper bounds, yet its message names the column bound, which fixes
  // that check ahead of the row bound. The last case therefore needs a valid column range to reach
  // the row message, and that text has no trailing newline.
  for (const Case& c : {Case{1, 0, 0, 0, "MNiMin should be smaller then MNiMax\n"},
                        Case{0, 0, 1, 0, "MNjMin should be smaller then MNjMax\n"},
                        Case{0, 3, 0, 3, "MNjMax=3 should be smaller then T.Ni=3\n"},
                        Case{0, 3, 0, 1, "MNiMax=3 should be smaller then T.Ni=3"}}) {
    MatrixType T3 = MakeMatrix(3, 2, {});
    EXPECT_EQ(CapturedStdout(
                  [&] { EXPECT_EQ(MatrixTransformPart(&R, Sq, T3, c.iMin, c.iMax, c.jMin, c.jMax), 1); }),
              c.printed);
    FreeMatrix(&T3);
  }
  // Neither the preset size nor the null storage pointer may have changed after all the refusals
  // above.
  EXPECT_EQ(R.Ni, 7u);
  EXPECT_EQ(R.Re, nullptr);
  for (MatrixType* m : {&A, &B, &Sq, &T}) FreeMatrix(m);
  FreeCompactMatrix(&Tc);
}

TEST(MatrixAlgebra, TransposesAndConjugates) {
  MatrixType M = MakeMatrix(2, 3, {1, 2, 3, 4, 5, 6});
  ASSERT_EQ(MatrixTranspose(&M), 0);
  ASSERT_EQ(M.Ni, 3u);
  ASSERT_EQ(M.Nj, 2u);
  EXPECT_EQ(fixtures::Snapshot(M), (std::vector<double>{1, 4, 2, 5, 3, 6}));
  EXPECT_STREQ(M.Name, "Matrix^T");
  ASSERT_EQ(MatrixTranspose(&M), 0);
  EXPECT_EQ(fixtures::Snapshot(M), (std::vector<double>{1, 2, 3, 4, 5, 6}));
  // Suffixes are appended and not cancelled, even though the values are back to the original.
  EXPECT_STREQ(M.Name, "Matrix^T^T");
  FreeMatrix(&M);

  for (unsigned cols : {3u, 4u}) {  // square in place, and through new storage
    MatrixType C = IrregularMatrix(3, cols, true, 2.1);
    // A non-default weight shows whether the record's other fields survive when the non-square
    // case changes storage.
    C.Weight = 0.25;
    const Dense c = ToDense(C);
    ASSERT_EQ(MatrixConjugateTranspose(&C), 0);
    // Transposing and conjugating only move values and flip signs, so the difference must be
    // exactly 0.
    EXPECT_EQ(MaxDiff(C, Op('C', c)), 0);
    EXPECT_STREQ(C.Name, "Matrix^+");
    EXPECT_EQ(C.Weight, 0.25);
    ASSERT_EQ(MatrixTranspose(&C), 0);
    // The transpose of the conjugate transpose leaves the plain conjugate, and the conjugation
    // after it restores the original.
    EXPECT_EQ(MaxDiff(C, Op('*', c)), 0);
    MatrixComplexConjugate(&C);
    EXPECT_EQ(MaxDiff(C, c), 0);
    EXPECT_STREQ(C.Name, "Matrix^+^T^*");
    FreeMatrix(&C);
  }

  // Suffixes never overrun the name.
  MatrixType L = MakeMatrix(1, 1, {2});
  std::memset(L.Name, 'x', 254);
  L.Name[254] = '\0';
  MatrixComplexConjugate(&L);
  // Of the two-character suffix ^* only the first character fits after 254, since the name stops
  // at 255 characters.
  EXPECT_EQ(std::string(L.Name), std::string(254, 'x') + "^");
  MatrixType P;
  ASSERT_EQ(MatrixMultiply(&P, L, L), 0);
  // The joined name would be 255 + 3 + 255 characters long and is cut at the same limit.
  EXPECT_EQ(std::strlen(P.Name), 255u);
  for (MatrixType* m : {&L, &P}) FreeMatrix(m);
}

TEST(MatrixAlgebra, ChopDropsAVanishingImaginaryBlock) {
  MatrixType M = MakeMatrix(2, 2, {1, 1e-12, -3e-11, NAN}, {5e-11, -1e-11, 0, 2e-12});
  // All four imaginary parts are below 1e-10 in size, so the whole imaginary block goes. In the
  // real block 1e-12 and -3e-11 become 0.
  MatrixChop(&M, 1e-10);
  EXPECT_EQ(M.IsComplex, 0);
  EXPECT_EQ(M.Im, nullptr);
  EXPECT_EQ(M.Re[0][0], 1);
  EXPECT_EQ(M.Re[0][1], 0);
  EXPECT_EQ(M.Re[1][0], 0);
  EXPECT_TRUE(std::isnan(M.Re[1][1]));  // a NaN is not small
  FreeMatrix(&M);

  MatrixType K = MakeMatrix(1, 2, {1, 2}, {1e-12, 0.5});
  MatrixChop(&K, 1e-10);
  EXPECT_EQ(K.IsComplex, 1);
  // The imaginary part 1e-12 is set to 0, but 0.5 keeps the block alive, so the matrix stays
  // complex.
  EXPECT_EQ(fixtures::Snapshot(K), (std::vector<double>{1, 2, 0, 0.5}));
  FreeMatrix(&K);
}

TEST(MatrixAlgebra, PartCopiesABlockOrRefusesSilently) {
  MatrixType A = IrregularMatrix(3, 4, true, 3.3);
  MatrixType R;
  // Bounds are inclusive, so rows 1 to 2 and columns 1 to 3 give a 2 x 3 block.
  ASSERT_EQ(MatrixPart(&R, A, 1, 2, 1, 3), 0);
  ASSERT_EQ(R.Ni, 2u);
  ASSERT_EQ(R.Nj, 3u);
  EXPECT_EQ(R.IsComplex, 1);
  for (unsigned i = 0; i < 2; ++i)
    for (unsigned j = 0; j < 3; ++j)
      EXPECT_EQ(Cabs(fixtures::At(R, i, j) - fixtures::At(A, 1 + i, 1 + j)), 0);
  EXPECT_STREQ(R.Name, "Part of Matrix");
  FreeMatrix(&R);

  MatrixType S;
  // A is 3 x 4, and the ranges are in turn reversed rows, reversed columns, a row bound of 3 and a
  // column bound of 4. The last two are one past the final index, the smallest bounds that must be
  // refused.
  for (const std::vector<unsigned>& range :
       {std::vector<unsigned>{1, 0, 0, 0}, {0, 0, 2, 1}, {0, 3, 0, 0}, {0, 0, 0, 4}})
    EXPECT_EQ(
        CapturedStdout([&] { EXPECT_EQ(MatrixPart(&S, A, range[0], range[1], range[2], range[3]), 1); }), "");
  EXPECT_EQ(S.Re, nullptr);
  FreeMatrix(&A);
}

TEST(MatrixAlgebra, TransformOfARowIsTheQuadraticForm) {
  // Both matrices are real, so the conjugation in the transform has no effect and the 1 x 1 result
  // is the plain double sum of t[l] A[l][k] t[k].
  MatrixType A = HermitianMatrix(2, false, 0.9), T = MakeMatrix(1, 2, {0.3, -1.7});
  MatrixType R;
  ASSERT_EQ(MatrixTransform(&R, A, T), 0);
  ASSERT_EQ(R.Ni, 1u);
  ASSERT_EQ(R.Nj, 1u);
  const double t[2] = {0.3, -1.7};
  double expect = 0;
  for (int l = 0; l < 2; ++l)
    for (int k = 0; k < 2; ++k) expect += t[l] * A.Re[l][k] * t[k];
  EXPECT_NEAR(R.Re[0][0], expect, kTol);
  for (MatrixType* m : {&A, &T, &R}) FreeMatrix(m);
}
