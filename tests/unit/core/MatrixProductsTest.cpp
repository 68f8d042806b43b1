// MatrixType with vectors and in assembly: products and quadratic forms against the dense
// reference, row orthonormalisation, flattening of block grids, the mean absolute element and
// blocks by value.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "MatrixFixtures.h"
#include "TestSupport.h"
#include "core/MatrixProducts.h"

using fixtures::Dense;
using fixtures::IrregularMatrix;
using fixtures::MakeMatrix;
using fixtures::Mul;
using fixtures::Op;
using fixtures::ToDense;

namespace {

// Absolute bound for results that pass through rounding; cases worked with small whole numbers
// compare exactly instead.
constexpr double kTol = 1e-13;

// Builds an n x 1 Dense so that vectors go through the same Mul and Op as matrices. An empty im
// means a real vector; otherwise im must be at least as long as re, because im[i] is read
// unchecked.
Dense Column(const std::vector<double>& re, const std::vector<double>& im) {
  Dense d = fixtures::Zero(re.size(), 1);
  for (size_t i = 0; i < re.size(); ++i) d(i, 0) = Complex16{re[i], im.empty() ? 0.0 : im[i]};
  return d;
}

// Deterministic entries, so a failure repeats. Different seeds supply unrelated real and imaginary
// parts.
std::vector<double> Wave(size_t n, double seed) {
  std::vector<double> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = std::sin(2.3 * i + seed);
  return v;
}

}  // namespace

// Computes each product twice, once by the function under test on separate real and imaginary
// arrays and once by the dense reference. M is 3 x 4, so x has 4 components and z has 3, and a
// mix-up of rows and columns cannot cancel out.
TEST(MatrixProducts, VectorProductsAndFormsMatchTheReference) {
  for (bool complex : {false, true}) {
    SCOPED_TRACE(complex);
    MatrixType M = IrregularMatrix(3, 4, complex, 0.3), Q = IrregularMatrix(4, 4, complex, 0.6);
    const Dense m = ToDense(M), q = ToDense(Q);
    const std::vector<double> xRe = Wave(4, 0.1), xIm = Wave(4, 0.9), zRe = Wave(3, 0.2), zIm = Wave(3, 0.4);

    std::vector<double> yRe(3, NAN), yIm(3, NAN);
    ASSERT_EQ(ComplexMatrixVector(M, xRe.data(), xIm.data(), yRe.data(), yIm.data()), 0);
    EXPECT_LT(fixtures::MaxDiff(Column(yRe, yIm), Mul(m, Column(xRe, xIm))), kTol);

    std::vector<double> wRe(4, NAN), wIm(4, NAN);
    // The conjugate transpose maps the other way: 3 components in, one per row of M, and 4 out,
    // one per column.
    ASSERT_EQ(ComplexConjugateTransposeMatrixVector(M, zRe.data(), zIm.data(), wRe.data(), wIm.data()), 0);
    EXPECT_LT(fixtures::MaxDiff(Column(wRe, wIm), Mul(Op('C', m), Column(zRe, zIm))), kTol);

    // EXPECT_NEAR fails on NaN, so both results must be overwritten, not left alone or added to.
    double outRe = NAN, outIm = NAN;
    ASSERT_EQ(ComplexVectorMatrixVector(Q, xRe.data(), xIm.data(), &outRe, &outIm), 0);
    // The form x^dagger Q x as a 1 x 1 product. Q is not built Hermitian, so the imaginary part
    // matters: for real Q and x = a + ib it is a^T Q b - b^T Q a, in general not zero.
    const Dense form = Mul(Mul(Op('C', Column(xRe, xIm)), q), Column(xRe, xIm));
    EXPECT_NEAR(outRe, form(0, 0).re, kTol);
    EXPECT_NEAR(outIm, form(0, 0).im, kTol);

    // The real variants accept only real matrices, which the refusals in the next test confirm, so
    // they run in the first pass alone. Only the real parts of x and z are used here.
    if (!complex) {
      std::vector<double> y(3, NAN), w(4, NAN);
      ASSERT_EQ(RealMatrixVector(M, xRe.data(), y.data()), 0);
      EXPECT_LT(fixtures::MaxDiff(Column(y, {}), Mul(m, Column(xRe, {}))), kTol);
      ASSERT_EQ(RealTransposeMatrixVector(M, zRe.data(), w.data()), 0);
      EXPECT_LT(fixtures::MaxDiff(Column(w, {}), Mul(Op('T', m), Column(zRe, {}))), kTol);
      double out = NAN;
      ASSERT_EQ(RealVectorMatrixVector(Q, xRe.data(), &out), 0);
      EXPECT_NEAR(out, Mul(Mul(Op('T', Column(xRe, {})), q), Column(xRe, {}))(0, 0).re, kTol);
    }
    FreeMatrix(&M);
    FreeMatrix(&Q);
  }
}

TEST(MatrixProducts, SmallCasesAndRefusalsOfComplexMatrices) {
  MatrixType M = MakeMatrix(2, 3, {1, 2, 3, 4, 5, 6});
  // With a vector of ones the transposed product gives the column sums 1+4, 2+5 and 3+6. Summing
  // along the rows would give 6 and 15 instead.
  const double ones[2] = {1, 1};
  double y[3];
  ASSERT_EQ(RealTransposeMatrixVector(M, ones, y), 0);
  EXPECT_EQ(std::vector<double>(y, y + 3), (std::vector<double>{5, 7, 9}));
  FreeMatrix(&M);

  MatrixType I = MakeMatrix(1, 1, {0}, {1});  // (i)
  const double one = 1, zero = 0;
  double re = NAN, im = NAN;
  // conj(i) times 1 is -i. Without the conjugation the imaginary part would be +1.
  ComplexConjugateTransposeMatrixVector(I, &one, &zero, &re, &im);
  EXPECT_EQ(re, 0);
  EXPECT_EQ(im, -1);
  // A real matrix is accepted by the complex form. With x = i the result is (-i)(2)(i) = 2;
  // leaving out the conjugation would give -2.
  MatrixType Two = MakeMatrix(1, 1, {2});
  ComplexVectorMatrixVector(Two, &zero, &one, &re, &im);  // conj(i) 2 i
  EXPECT_EQ(re, 2);
  EXPECT_EQ(im, 0);

  // The refusal messages print the matrix name, so it needs a known value.
  std::strcpy(I.Name, "eye");
  // A marker value: each refused call must return 1 and leave its output alone, which the check
  // for 42 confirms after all three.
  double untouched[1] = {42};
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(RealMatrixVector(I, &one, untouched), 1); }),
            "tried to use the function RealMatrixVector on a complex Matrix\nName of the matrix eye\n");
  EXPECT_EQ(
      CapturedStdout([&] { EXPECT_EQ(RealTransposeMatrixVector(I, &one, untouched), 1); }),
      "tried to use the function RealTransposeMatrixVector on a complex Matrix\nName of the matrix eye\n");
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(RealVectorMatrixVector(I, &one, untouched), 1); }),
            "tried to use the function RealVectorMatrixVector on a complex Matrix\nName of the matrix eye\n");
  EXPECT_EQ(untouched[0], 42);
  MatrixType B;
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(MatrixBasisOrthonormalize(Two, &B), 1); }), "To DO\n");
  FreeMatrix(&I);
  FreeMatrix(&Two);
}

TEST(MatrixOrthonormalize, RowsBecomeOrthonormalWithTheSameSpan) {
  MatrixType M = MakeMatrix(2, 2, {1, 1, 1, 0});
  MatrixOrthonormalize(&M);
  // Row 0 becomes (1, 1)/sqrt(2) = (h, h). Row 1 = (1, 0) loses its projection (0.5, 0.5), which
  // leaves (0.5, -0.5), normalised to (h, -h). The order of the rows therefore fixes the result,
  // signs included.
  const double h = 1 / std::sqrt(2.0);
  const std::vector<double> expect = {h, h, h, -h};
  for (size_t k = 0; k < 4; ++k) EXPECT_NEAR(fixtures::Snapshot(M)[k], expect[k], kTol);
  FreeMatrix(&M);

  for (bool complex : {false, true}) {
    SCOPED_TRACE(complex);
    MatrixType A = IrregularMatrix(4, 6, complex, 1.7);
    // Taken before the call, because the rows are replaced in place and the span check needs the
    // old ones.
    const Dense a = ToDense(A);
    MatrixOrthonormalize(&A);
    const Dense q = ToDense(A);
    // Q Q^dagger = 1, and every old row is its own projection onto the new rows: a Q^dagger Q = a.
    EXPECT_LT(fixtures::MaxDiff(Mul(q, Op('C', q)), fixtures::Identity(4)), kTol);
    // With 4 rows in 6 dimensions Q^dagger Q is a projector and not the identity, so this does
    // test the span. Rounding runs through two products and scales with a, hence the wider bound.
    EXPECT_LT(fixtures::MaxDiff(Mul(Mul(a, Op('C', q)), q), a), 1e-12);
    FreeMatrix(&A);
  }
}

TEST(MatrixOrthonormalize, DependentRowsAndRowsBeyondTheDimensionComeOutZero) {
  // Row 2 is 3 row 0 - 2 row 1: nothing is left after the projections. Rows 3 and 4 lie beyond
  // the dimension.
  MatrixType M = MakeMatrix(5, 3, {1, 0, 0, 0, 1, 0, 3, -2, 0, 0.5, 0.25, 2, 7, 1, 1});
  MatrixOrthonormalize(&M);
  const std::vector<double> rows = fixtures::Snapshot(M);
  // Dividing a vanished remainder by its zero norm would give 0/0, which is NaN.
  for (double x : rows) EXPECT_FALSE(std::isnan(x));
  EXPECT_EQ(std::vector<double>(rows.begin() + 6, rows.begin() + 9), (std::vector<double>{0, 0, 0}));
  // Row 3 = (0.5, 0.25, 2) still has a part along the third axis that rows 0 to 2 do not span, yet
  // it must come out zero. Rows from index Nj on are cleared by position, not by dependence.
  EXPECT_EQ(std::vector<double>(rows.begin() + 9, rows.end()), std::vector<double>(6, 0.0));
  EXPECT_EQ(std::vector<double>(rows.begin(), rows.begin() + 6), (std::vector<double>{1, 0, 0, 0, 1, 0}));
  FreeMatrix(&M);

  MatrixType C = MakeMatrix(2, 2, {1, 0, 0, 0}, {0, 0, 2, 0});  // rows (1, 0) and (2i, 0)
  MatrixOrthonormalize(&C);
  // The projection coefficient of (2i, 0) on (1, 0) is 2i, so nothing remains. A coefficient
  // without its imaginary part would leave the row in place, to be normalised to (i, 0).
  EXPECT_EQ(fixtures::Snapshot(C), (std::vector<double>{1, 0, 0, 0, 0, 0, 0, 0}));
  FreeMatrix(&C);
}

TEST(MatrixFlatten, AssemblesBlocksAtTheirOffsets) {
  MatrixType A = MakeMatrix(2, 2, {1, 2, 3, 4}), B = MakeMatrix(1, 3, {5, 6, 7}, {0.5, 0, -1});
  // A default MatrixType marks a hole that is filled with zeros. Block heights 2 and 1 and widths
  // 2 and 3 come from the blocks that are present, which gives 3 x 5 with B starting at element
  // (2, 2).
  MatrixType m = MatrixFlatten({{A, MatrixType()}, {MatrixType(), B}}, true);
  ASSERT_EQ(m.Ni, 3u);
  ASSERT_EQ(m.Nj, 5u);
  EXPECT_EQ(m.IsComplex, 1);  // one complex block makes the whole complex
  EXPECT_STREQ(m.Name, "Matrix");
  Dense expect = fixtures::Zero(3, 5);
  expect(0, 0) = Complex16{1, 0};
  expect(0, 1) = Complex16{2, 0};
  expect(1, 0) = Complex16{3, 0};
  expect(1, 1) = Complex16{4, 0};
  expect(2, 2) = Complex16{5, 0.5};
  expect(2, 3) = Complex16{6, 0};
  expect(2, 4) = Complex16{7, -1};
  EXPECT_EQ(fixtures::MaxDiff(m, expect), 0);
  // A goes into further grids after this release, so the flattened matrix must own its storage and
  // not share that of its blocks.
  FreeMatrix(&m);

  // An all-empty middle block row and an all-empty last block column take no space.
  MatrixType C = MakeMatrix(1, 2, {8, 9});
  MatrixType f;
  const std::string out = CapturedStdout([&] {
    f = MatrixFlatten({{A, MatrixType()}, {MatrixType(), MatrixType()}, {C, MatrixType()}}, true);
  });
  // The warnings count block rows and columns from 1 and name the rows first.
  EXPECT_EQ(out,
            "\nWarning: Row 2 of matrix is empty and will be ignored.\n"
            "\nWarning: Column 2 of matrix is empty and will be ignored.\n");
  EXPECT_EQ(f.IsComplex, 0);
  // The result is 3 x 2: C's row follows directly on A's two rows.
  EXPECT_EQ(fixtures::Snapshot(f), (std::vector<double>{1, 2, 3, 4, 8, 9}));
  FreeMatrix(&f);
  // This grid also has an empty block row and an empty block column, but false as second argument
  // silences the warnings.
  EXPECT_EQ(CapturedStdout([&] {
              MatrixType quiet = MatrixFlatten({{A, MatrixType()}, {MatrixType(), MatrixType()}}, false);
              FreeMatrix(&quiet);
            }),
            "");

  // A grid without blocks is not an error: it gives 0 x 0, unlike the 1 x 0 null matrix of a
  // misfit.
  MatrixType none = MatrixFlatten({}, true);
  EXPECT_EQ(none.Ni, 0u);
  EXPECT_EQ(none.Nj, 0u);
  for (MatrixType* x : {&A, &B, &C}) FreeMatrix(x);
}

TEST(MatrixFlatten, BlocksThatDoNotFitGiveTheNullMatrix) {
  // Only the shapes matter here, so no values are given.
  MatrixType A = MakeMatrix(2, 2, {}), R = MakeMatrix(1, 2, {}), W = MakeMatrix(2, 3, {});
  struct Case {
    std::vector<std::vector<MatrixType>> grid;
    const char* printed;
  };
  // R has 1 row beside A's 2, W has 3 columns below A's 2, and the last grid is ragged. Positions
  // in the messages are block row, then block column, counted from 1.
  const std::vector<Case> cases = {
      {{{A, R}}, "Matrix at position 1,2 has a different number of rows than it should have."},
      {{{A}, {W}}, "Matrix at position 2,1 has a different number of columns than it should have."},
      {{{A, A}, {A}}, "Block row 2 of matrix holds 1 blocks instead of 2.\n"},
  };
  for (const Case& c : cases) {
    MatrixType m;
    EXPECT_EQ(CapturedStdout([&] { m = MatrixFlatten(c.grid, true); }), c.printed);
    EXPECT_EQ(m.Ni, 1u);
    EXPECT_EQ(m.Nj, 0u);
  }
  for (MatrixType* x : {&A, &R, &W}) FreeMatrix(x);
}

TEST(MatrixProducts, AbsAverage) {
  MatrixType C = MakeMatrix(1, 2, {1, -2}, {-1, 0});
  double out = NAN;
  ASSERT_EQ(MatrixAbsAverage(C, &out), 0);
  // The absolute value of an element is |re| + |im|, not the modulus: (1+1 + 2+0)/2 = 2, whereas
  // moduli would give about 1.71.
  EXPECT_EQ(out, 2);
  MatrixType R = MakeMatrix(2, 2, {-1, 2, -3, 0});
  ASSERT_EQ(MatrixAbsAverage(R, &out), 0);
  EXPECT_EQ(out, 1.5);
  MatrixType E = MakeMatrix(0, 3, {});
  ASSERT_EQ(MatrixAbsAverage(E, &out), 0);
  // No elements means 0 and not 0/0; out still held 1.5, so the zero must really be written.
  EXPECT_EQ(out, 0);
  FreeMatrix(&C);
  FreeMatrix(&R);
}

TEST(Submatrix, CopiesABlockOrGivesTheNullMatrix) {
  MatrixType M = IrregularMatrix(3, 4, true, 2.2);
  M.Weight = 3;
  // The arguments are first row, row count, first column and column count. This block reaches the
  // last row and the last column of M, the largest extent allowed from (1, 1).
  MatrixType B = Submatrix(M, 1, 2, 1, 3);
  ASSERT_EQ(B.Ni, 2u);
  ASSERT_EQ(B.Nj, 3u);
  EXPECT_EQ(B.IsComplex, 1);
  EXPECT_STREQ(B.Name, "Matrix");
  EXPECT_EQ(B.ConstantPart, 0);
  EXPECT_EQ(B.Weight, 0);
  EXPECT_EQ(B.mu, 0);
  for (unsigned i = 0; i < 2; ++i)
    for (unsigned j = 0; j < 3; ++j)
      EXPECT_EQ(Cabs(fixtures::At(B, i, j) - fixtures::At(M, 1 + i, 1 + j)), 0);
  // The shorter forms start at (0, 0): two numbers are the row and column counts, and a single one
  // gives a square block.
  MatrixType L = Submatrix(M, 2, 3), S = Submatrix(M, 2), L4 = Submatrix(M, 0, 2, 0, 3);
  EXPECT_EQ(fixtures::Snapshot(L), fixtures::Snapshot(L4));
  EXPECT_EQ(S.Ni, 2u);
  EXPECT_EQ(S.Nj, 2u);
  EXPECT_EQ(Cabs(fixtures::At(S, 1, 1) - fixtures::At(M, 1, 1)), 0);

  MatrixType bad;
  EXPECT_EQ(CapturedStdout([&] { bad = Submatrix(M, 0, 0, 0, 1); }),
            "Error in Submatrix: Invalid parameters:\nrowStart = 0, rows = 0, colStart = 0 and cols = 1 is "
            "incompatible with a matrix of size 3x4.\n");
  EXPECT_EQ(bad.Ni, 1u);
  EXPECT_EQ(bad.Nj, 0u);
  // In turn a negative start, rows 2+2 > 3, columns 3+2 > 4 and columns 0+5 > 4. Starts inside the
  // matrix do not help when the block runs past its end.
  for (const std::vector<int>& p : {std::vector<int>{-1, 1, 0, 1}, {2, 2, 0, 1}, {0, 1, 3, 2}, {0, 1, 0, 5}})
    EXPECT_TRUE(isNullMatrix(Quietly([&] { return Submatrix(M, p[0], p[1], p[2], p[3]); })));
  for (MatrixType* x : {&M, &B, &L, &S, &L4}) FreeMatrix(x);
}
