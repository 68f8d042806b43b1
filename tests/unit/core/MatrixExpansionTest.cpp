// Placeholder grids, the flattening without warnings, the Kronecker enlargement of MatrixType and
// the expansion of square matrices: against element-wise references, the mixed-product identity
// of the Kronecker product and the exact refusal messages.
#include <gtest/gtest.h>

#include "MatrixFixtures.h"
#include "TestSupport.h"
#include "core/CompactMatrixAssembly.h"
#include "core/MatrixAlgebra.h"
#include "core/MatrixExpansion.h"
#include "core/MatrixProducts.h"
#include "core/MatrixUtilities.h"

using namespace fixtures;

namespace {

// The block-diagonal matrix diag(a, b).
Dense BlockDiagonal(const Dense& a, const Dense& b) {
  // The result starts as zeros and only the two diagonal blocks are copied in, so the rest stays
  // zero even for blocks that are not square: a 2 x 3 a and a 3 x 2 b give a 5 x 5 result with
  // b(0, 0) at (2, 3). A 0 x 0 b leaves just a.
  Dense r = Zero(a.ni + b.ni, a.nj + b.nj);
  for (size_t i = 0; i < a.ni; ++i)
    for (size_t j = 0; j < a.nj; ++j) r(i, j) = a(i, j);
  for (size_t i = 0; i < b.ni; ++i)
    for (size_t j = 0; j < b.nj; ++j) r(a.ni + i, a.nj + j) = b(i, j);
  return r;
}

// The matrix comes in by value, so the scaling never reaches the caller's copy.
Dense Times(Complex16 v, Dense d) {
  for (Complex16& z : d.v) z = v * z;
  return d;
}

}  // namespace

// Block rows of height 2 and 3 and block columns of width 3 and 2 remain once the empty ones drop
// out, so the result is 5 x 5. The same layout goes through the MatrixType, compact and pointer
// forms of MatrixFlatten, all held to one reference.
TEST(MatrixExpansion, FlatteningWithoutWarningsDropsEmptyBlockRowsAndColumns) {
  // A grid whose middle block row and first block column are empty: the result is diag(A, B).
  MatrixType A = IrregularMatrix(2, 3, false, 0.3), B = IrregularMatrix(3, 2, true, 1.1);
  const Dense expect = BlockDiagonal(ToDense(A), ToDense(B));
  std::vector<std::vector<MatrixType>> grid = nullMatrixMatrix(3, 3);
  // The cells share their storage with A and B, so the clean-up frees A and B and leaves these two
  // cells alone.
  grid[0][1] = A;
  grid[2][2] = B;
  MatrixType silent;
  EXPECT_EQ(CapturedStdout([&] { silent = MatrixFlatten(grid); }), "");
  // One complex block makes the whole result complex, although A is real.
  EXPECT_EQ(silent.IsComplex, 1);
  EXPECT_EQ(MaxDiff(silent, expect), 0.0);
  MatrixType loud;
  // The second argument turns the warnings on. They count rows and columns from 1, and the
  // Snapshot comparison after them shows that the matrix itself is the same either way.
  EXPECT_EQ(CapturedStdout([&] { loud = MatrixFlatten(grid, true); }),
            "\nWarning: Row 2 of matrix is empty and will be ignored.\n"
            "\nWarning: Column 1 of matrix is empty and will be ignored.\n");
  EXPECT_EQ(Snapshot(loud), Snapshot(silent));

  CompactMatrixType a = MatrixTypeToCompactMatrixType(A), b = MatrixTypeToCompactMatrixType(B);
  std::vector<std::vector<CompactMatrixType>> compact = CompactnullMatrixMatrix(3, 3);
  // The two placeholders are released before a and b are assigned over them; afterwards nothing
  // would refer to what they held.
  FreeCompactMatrix(&compact[0][1]);
  FreeCompactMatrix(&compact[2][2]);
  compact[0][1] = a;
  compact[2][2] = b;
  CompactMatrixType fromCompact, fromPointers;
  // A null pointer stands for an empty cell. The other entries point at the local a and b, so the
  // flattening has to run before the clean-up.
  const std::vector<std::vector<CompactMatrixType*>> pointers = {
      {nullptr, &a, nullptr}, {nullptr, nullptr, nullptr}, {nullptr, nullptr, &b}};
  EXPECT_EQ(CapturedStdout([&] {
              fromCompact = MatrixFlatten(compact);
              fromPointers = MatrixFlatten(pointers);
            }),
            "");
  EXPECT_EQ(MaxDiff(fromCompact, expect), 0.0);
  EXPECT_EQ(MaxDiff(fromPointers, expect), 0.0);

  // A block row takes its height from its first block: B no longer fits, and that is still refused.
  grid[2][1] = IrregularMatrix(1, 3, false, 2.0);
  MatrixType wrong;
  // The added block has 3 columns like A above it, so only the height clashes: it sets the third
  // block row to 1 row, while B has 3. The position in the message counts from 1.
  EXPECT_EQ(CapturedStdout([&] { wrong = MatrixFlatten(grid); }),
            "Matrix at position 3,3 has a different number of rows than it should have.");
  EXPECT_TRUE(isNullMatrix(wrong));

  // This is the one grid cell that shares its storage with no local matrix, so it needs its own
  // release.
  FreeMatrix(&grid[2][1]);
  for (auto& row : compact)
    for (CompactMatrixType& block : row) FreeCompactMatrix(&block);
  for (MatrixType* m : {&A, &B, &silent, &loud}) FreeMatrix(m);
  FreeCompactMatrix(&fromCompact);
  FreeCompactMatrix(&fromPointers);
}

TEST(MatrixExpansion, PlaceholderGrids) {
  const std::vector<std::vector<MatrixType>> grid = nullMatrixMatrix(2, 3);
  std::vector<std::vector<CompactMatrixType>> compact = CompactnullMatrixMatrix(2, 3);
  // The sizes are asserted, not just expected, because the loop indexes both grids by them.
  ASSERT_EQ(grid.size(), 2u);
  ASSERT_EQ(compact.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    ASSERT_EQ(grid[i].size(), 3u);
    ASSERT_EQ(compact[i].size(), 3u);
    for (size_t j = 0; j < 3; ++j) {
      // A placeholder has the shape 1 x 0, not 0 x 0, and holds no values.
      EXPECT_EQ(grid[i][j].Ni, 1u);
      EXPECT_EQ(grid[i][j].Nj, 0u);
      EXPECT_EQ(grid[i][j].Re, nullptr);
      EXPECT_EQ(compact[i][j].Ni, 1u);
      EXPECT_EQ(compact[i][j].Nj, 0u);
      EXPECT_EQ(compact[i][j].IsComplex, 0);
      EXPECT_STREQ(compact[i][j].Name, "Matrix");
    }
  }
  MatrixType m = MatrixFlatten(grid);
  CompactMatrixType c = MatrixFlatten(compact);
  // One sum covers all four counts. Flattening only placeholders must give 0 x 0; two results that
  // kept the 1 x 0 placeholder shape would sum to 2.
  EXPECT_EQ(m.Ni + m.Nj + c.Ni + c.Nj, 0u);
  EXPECT_TRUE(nullMatrixMatrix(0, 4).empty());
  FreeMatrix(&m);
  FreeCompactMatrix(&c);
  for (auto& row : compact)
    for (CompactMatrixType& block : row) FreeCompactMatrix(&block);
}

TEST(MatrixExpansion, EnlargeIsTheKroneckerProductWithTheIdentity) {
  MatrixType M = IrregularMatrix(5, 5, false, 0.7);
  MatrixType R = MatrixEnlarge(M, 2);
  ASSERT_EQ(R.Ni, 10u);
  ASSERT_EQ(R.Nj, 10u);
  EXPECT_EQ(R.IsComplex, 0);
  // Each element becomes a 2 x 2 cell with the value on its diagonal. M[1][3], for example, goes
  // to R[2][6] and R[3][7], while R[2][7] and R[3][6] are zero.
  for (unsigned i = 0; i < 5; ++i)
    for (unsigned j = 0; j < 5; ++j) {
      EXPECT_EQ(R.Re[2 * i][2 * j], M.Re[i][j]);
      EXPECT_EQ(R.Re[2 * i + 1][2 * j + 1], M.Re[i][j]);
      EXPECT_EQ(R.Re[2 * i][2 * j + 1], 0.0);
      EXPECT_EQ(R.Re[2 * i + 1][2 * j], 0.0);
    }
  FreeMatrix(&R);

  // (A (x) 1)(B (x) 1) = (A B) (x) 1, and the compact form agrees element by element.
  MatrixType A = IrregularMatrix(3, 4, true, 0.2), B = IrregularMatrix(4, 2, false, 1.9);
  MatrixType AB, EnlargedProduct;
  ASSERT_EQ(MatrixMultiply(&AB, A, B), 0);
  // The shapes must still chain after the enlargement: 9 x 12 times 12 x 6 gives 9 x 6, the size
  // of the 3 x 2 product AB enlarged by 3.
  MatrixType EA = MatrixEnlarge(A, 3), EB = MatrixEnlarge(B, 3), EAB = MatrixEnlarge(AB, 3);
  ASSERT_EQ(MatrixMultiply(&EnlargedProduct, EA, EB), 0);
  // The two sides come from separate multiplications, so rounding is allowed for. Enlarging only
  // places values, which is why the compact form is compared with a tolerance of zero.
  EXPECT_LT(MaxDiff(EnlargedProduct, ToDense(EAB)), 1e-14);
  CompactMatrixType a = MatrixTypeToCompactMatrixType(A);
  CompactMatrixType reference = MatrixEnlarge(a, 3);
  EXPECT_EQ(MaxDiff(reference, ToDense(EA)), 0.0);

  // A complex matrix without imaginary parts enlarges to a real one.
  MatrixType noImaginary = IrregularMatrix(2, 2, false, 0.1);
  ASSERT_EQ(MakeRealMatrixComplex(&noImaginary), 0);
  MatrixType real = MatrixEnlarge(noImaginary, 2);
  EXPECT_EQ(real.IsComplex, 0);
  EXPECT_EQ(EA.IsComplex, 1);

  MatrixType refused;
  EXPECT_EQ(CapturedStdout([&] { refused = MatrixEnlarge(M, 0); }),
            "Error in MatrixEnlarge: the factor 0 is not positive\n");
  EXPECT_TRUE(isNullMatrix(refused));

  for (MatrixType* m : {&M, &A, &B, &AB, &EnlargedProduct, &EA, &EB, &EAB, &noImaginary, &real})
    FreeMatrix(m);
  FreeCompactMatrix(&a);
  FreeCompactMatrix(&reference);
}

TEST(MatrixExpansion, ExpandPutsTheValueOnTheNewDiagonal) {
  struct Case {
    bool complexM;
    int N;
    bool withValue;
    Complex16 v;
  };
  // The entries without a value list 1, the default that the call without a third argument must
  // use. With N = 2 nothing is added, so the value 3 + i must leave no trace.
  const Case cases[] = {
      {false, 4, false, {1, 0}}, {false, 5, true, {-0.5, 0}}, {false, 4, true, {0.5, -2}},
      {true, 3, true, {0, 0}},   {true, 2, true, {3, 1}},     {false, 2, false, {1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.N);
    MatrixType M = IrregularMatrix(2, 2, c.complexM, 0.4);
    const std::vector<double> before = Snapshot(M);
    // For N = 5 and v = -0.5 this is M in the upper left corner and -0.5 at (2, 2), (3, 3) and (4,
    // 4).
    const Dense expect = BlockDiagonal(ToDense(M), Times(c.v, Identity(c.N - 2)));
    MatrixType R = c.withValue ? MatrixExpand(M, c.N, c.v) : MatrixExpand(M, c.N);
    EXPECT_EQ(MaxDiff(R, expect), 0.0);
    // A complex value makes a real matrix complex only if at least one new diagonal element takes
    // it, hence the condition N > 2.
    EXPECT_EQ(R.IsComplex, c.complexM || (c.N > 2 && c.v.im != 0) ? 1 : 0);
    EXPECT_EQ(Snapshot(M), before);

    CompactMatrixType m = MatrixTypeToCompactMatrixType(M);
    CompactMatrixType r = c.withValue ? MatrixExpand(m, c.N, c.v) : MatrixExpand(m, c.N);
    EXPECT_EQ(MaxDiff(r, expect), 0.0);
    EXPECT_EQ(r.IsComplex, R.IsComplex);
    FreeMatrix(&M);
    FreeMatrix(&R);
    FreeCompactMatrix(&m);
    FreeCompactMatrix(&r);
  }

  // An empty matrix expands to v times the identity.
  CompactMatrixType empty = CompactzeroMatrix(0, 0);
  CompactMatrixType r = MatrixExpand(empty, 3, Complex16{2, 0});
  EXPECT_EQ(MaxDiff(r, Times(Complex16{2, 0}, Identity(3))), 0.0);
  FreeCompactMatrix(&empty);
  FreeCompactMatrix(&r);
}

TEST(MatrixExpansion, ExpandRefusesSmallSizesAndNonSquareMatrices) {
  struct Refusal {
    unsigned ni, nj;
    int N;
    const char* message;  // %s: the form's word for not square
  };
  // The size is checked before the shape: a 2 x 3 matrix with N = 2 is refused as too large
  // because of its 3 columns, and only N = 4 gets as far as the complaint about the shape.
  const Refusal refusals[] = {
      {2, 2, 1,
       "Error in MatrixExpand: New size 1x1 of expanded matrix must be larger than or equal to old size "
       "2x2.\n"},
      {2, 2, -1,
       "Error in MatrixExpand: New size -1x-1 of expanded matrix must be larger than or equal to old size "
       "2x2.\n"},
      {2, 3, 2,
       "Error in MatrixExpand: New size 2x2 of expanded matrix must be larger than or equal to old size "
       "2x3.\n"},
      {2, 3, 4, "Error in MatrixExpand: Input of %s Matrix (size 2x3.\n"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.N);
    MatrixType M = IrregularMatrix(r.ni, r.nj, false, 0.9);
    CompactMatrixType m = MatrixTypeToCompactMatrixType(M);
    MatrixType R;
    CompactMatrixType C;
    char expect[256];
    // Only the last message contains %s; for the others snprintf ignores the extra argument.
    std::snprintf(expect, sizeof expect, r.message, "non-quadratic");
    EXPECT_EQ(CapturedStdout([&] { R = MatrixExpand(M, r.N); }), expect);
    std::snprintf(expect, sizeof expect, r.message, "nono-quadratic");
    EXPECT_EQ(CapturedStdout([&] { C = MatrixExpand(m, r.N, Complex16{0, 1}); }), expect);
    // A refused expansion returns the 1 x 0 placeholder in both forms.
    EXPECT_EQ(R.Ni, 1u);
    EXPECT_EQ(R.Nj, 0u);
    EXPECT_EQ(C.Ni, 1u);
    EXPECT_EQ(C.Nj, 0u);
    FreeMatrix(&M);
    FreeCompactMatrix(&m);
    FreeCompactMatrix(&C);
  }
}
