// Assembly of compact block grids, the Kronecker product with an identity, sub-matrices by
// range and index lists, the spin-up block and the mean absolute element, with their messages.
#include <gtest/gtest.h>

#include <cstdio>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/CompactFixtures.h"
#include "core/CompactMatrixAssembly.h"

using namespace fixtures;

namespace {

using Grid = std::vector<std::vector<CompactMatrixType>>;

// A fresh result keeps nothing of its source but the kind and the elements.
void ExpectFreshResult(const CompactMatrixType& m) {
  // Numbered gives its matrices the name "Source", constant part 2, weight 0.5 and mu 1. Each of
  // these differs from the value expected here, so a header field copied over from such a source
  // fails the check.
  EXPECT_STREQ(m.Name, "Matrix");
  EXPECT_EQ(m.ConstantPart, 0);
  EXPECT_EQ(m.Weight, 1.0);
  EXPECT_EQ(m.mu, 0);
  EXPECT_FALSE(m.NotOwned);
}

// The element (i, j) of a reference matrix of the given kind: distinct in every position.
Complex16 Value(size_t i, size_t j, bool complex) {
  // With fewer than ten columns the real parts alone tell all positions apart, and neither part is
  // zero when complex is set, so a misplaced, skipped or zeroed element shows. Value(1, 2, true)
  // is 13 - 5.5i. The numbers are exact in binary, which lets the tests compare with a tolerance
  // of 0.0.
  return Complex16{10.0 * i + j + 1, complex ? -(i + 2.0 * j) - 0.5 : 0};
}

// Builds the elements row by row, with the real and imaginary parts side by side when complex is
// set: Numbered(2, 2, false) holds 1, 2, 11, 12. The caller has to release the result with
// FreeCompactMatrix.
CompactMatrixType Numbered(unsigned ni, unsigned nj, bool complex) {
  std::vector<double> v;
  for (size_t i = 0; i < ni; ++i)
    for (size_t j = 0; j < nj; ++j) {
      v.push_back(Value(i, j, complex).re);
      if (complex) v.push_back(Value(i, j, complex).im);
    }
  CompactMatrixType m = Make(ni, nj, complex, v);
  // These header values are set only to be lost: ExpectFreshResult looks for others in whatever is
  // built from this matrix.
  std::snprintf(m.Name, 256, "Source");
  m.ConstantPart = 2;
  m.Weight = 0.5;
  m.mu = 1;
  return m;
}

// Walks the blocks by reference, so the matrices stored in the grid are released and not copies of
// them. The grid keeps its shape, and pointers into it must not be used for their elements
// afterwards.
void FreeGrid(Grid* grid) {
  for (auto& row : *grid)
    for (CompactMatrixType& block : row) FreeCompactMatrix(&block);
}

}  // namespace

TEST(CompactMatrixAssembly, SubmatricesByRangeAndIndexLists) {
  for (bool complex : {false, true}) {
    SCOPED_TRACE(complex ? "complex" : "real");
    CompactMatrixType M = Numbered(3, 4, complex);
    // The reference copy is taken before any sub-matrix is built, and every expected element below
    // is read from it.
    const Dense m = ToDense(M);
    struct Case {
      const char* what;
      CompactMatrixType got;
      // Entry a of rows and entry b of cols name the source of element (a, b), so the order and
      // the repetition of indices are checked too: the lists {2, 0} must give M[2][2] at (0, 0).
      std::vector<unsigned> rows, cols;  // the expected source positions
    };
    // The range form takes first row, row count, first column, column count, so 1, 2, 2, 2 means
    // rows 1 to 2 and columns 2 to 3. For the 3 x 4 source the spin-up block keeps row 0 and
    // columns 0 and 2, because row 2 has no partner.
    std::vector<Case> cases = {
        {"range", Submatrix(M, 1, 2, 2, 2), {1, 2}, {2, 3}},
        {"leading block", Submatrix(M, 2, 3), {0, 1}, {0, 1, 2}},
        {"leading square", Submatrix(M, 3), {0, 1, 2}, {0, 1, 2}},
        {"principal, unsorted", Submatrix(M, std::vector<unsigned>{2, 0}), {2, 0}, {2, 0}},
        {"principal, repeated", Submatrix(M, std::vector<unsigned>{1, 1}), {1, 1}, {1, 1}},
        {"rows and columns", Submatrix(M, {0}, {1, 3}), {0}, {1, 3}},
        {"spin-up block", removeSpin(M), {0}, {0, 2}},
        {"empty principal list", Submatrix(M, std::vector<unsigned>{}), {}, {}},
    };
    for (Case& c : cases) {
      SCOPED_TRACE(c.what);
      Dense expect = Zero(c.rows.size(), c.cols.size());
      for (size_t a = 0; a < c.rows.size(); ++a)
        for (size_t b = 0; b < c.cols.size(); ++b) expect(a, b) = m(c.rows[a], c.cols[b]);
      EXPECT_EQ(MaxDiff(c.got, expect), 0.0);
      EXPECT_EQ(c.got.IsComplex, complex ? 1 : 0);
      ExpectFreshResult(c.got);
      FreeCompactMatrix(&c.got);
    }
    FreeCompactMatrix(&M);
  }

  // An odd last row or column is dropped.
  CompactMatrixType M = Numbered(5, 4, false);
  CompactMatrixType up = removeSpin(M);
  // Of five rows, 0 and 2 remain and row 4 is dropped; of four columns, 0 and 2 remain. The last
  // element is therefore Value(2, 2, false) = 23.
  Dense expect = Zero(2, 2);
  for (size_t a = 0; a < 2; ++a)
    for (size_t b = 0; b < 2; ++b) expect(a, b) = Value(2 * a, 2 * b, false);
  EXPECT_EQ(MaxDiff(up, expect), 0.0);
  FreeCompactMatrix(&up);
  FreeCompactMatrix(&M);
}

TEST(CompactMatrixAssembly, RefusedSubmatrices) {
  // The 3 x 1 matrix separates the two bounds: index 1 is a valid row but not a valid column.
  CompactMatrixType M3 = Numbered(3, 3, false), M31 = Numbered(3, 1, false);
  const std::string invalid = "Error in Submatrix: Invalid parameters:\n";
  struct Case {
    const char* what;
    // The call is stored and runs later inside CapturedStdout; called while the table is built, it
    // would print outside the capture.
    std::function<CompactMatrixType()> call;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"leading block past the columns", [&] { return Submatrix(M31, 2, 2); },
       invalid +
           "rowStart = 0, rows = 2, colStart = 0 and cols = 2 is incompatible with a matrix of size 3x1.\n"},
      {"no rows", [&] { return Submatrix(M3, 0, 0, 0, 1); },
       invalid +
           "rowStart = 0, rows = 0, colStart = 0 and cols = 1 is incompatible with a matrix of size 3x3.\n"},
      {"negative start", [&] { return Submatrix(M3, -1, 1, 0, 1); },
       invalid +
           "rowStart = -1, rows = 1, colStart = 0 and cols = 1 is incompatible with a matrix of size 3x3.\n"},
      {"range past the end without wrapping", [&] { return Submatrix(M3, 1, 2147483647, 0, 1); },
       invalid +
           "rowStart = 1, rows = 2147483647, colStart = 0 and cols = 1 is incompatible with a matrix of "
           "size 3x3.\n"},
      {"principal index",
       [&] {
         // Both 3 and 7 are out of range, and the message names only the first of them.
         return Submatrix(M3, std::vector<unsigned>{0, 3, 7});
       },
       "Error in Submatrix: index 3 out of range."},
      {"principal index below Ni but not Nj", [&] { return Submatrix(M31, std::vector<unsigned>{1}); },
       "Error in Submatrix: index 1 out of range."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CompactMatrixType got;
    EXPECT_EQ(CapturedStdout([&] { got = c.call(); }), c.message);
    // A refused sub-matrix comes back with the shape 1 x 0.
    EXPECT_EQ(got.Ni, 1u);
    EXPECT_EQ(got.Nj, 0u);
    FreeCompactMatrix(&got);
  }

  // The row and column form throws after its line; rows are checked first.
  CompactMatrixType M23 = Numbered(2, 3, false);
  struct Throwing {
    std::vector<unsigned> rows, cols;
    std::string message;
  };
  // In the second entry row 2 and column 5 are both outside the 2 x 3 matrix, and only the row is
  // reported, which pins the order of the checks.
  for (const Throwing& t : std::vector<Throwing>{
           {{0}, {1, 3}, "Error in Submatrix: Column entry 3 lies outside range [0,2].\n"},
           {{2}, {5}, "Error in Submatrix: Row entry 2 lies outside range [0,1].\n"},
       }) {
    bool threw = false;
    EXPECT_EQ(CapturedStdout([&] {
                // The exception is caught inside the captured call, so the printed line can still
                // be compared after the throw.
                try {
                  Submatrix(M23, t.rows, t.cols);
                } catch (const std::exception&) {
                  threw = true;
                }
              }),
              t.message);
    EXPECT_TRUE(threw);
  }
  FreeCompactMatrix(&M23);
  FreeCompactMatrix(&M3);
  FreeCompactMatrix(&M31);
}

TEST(CompactMatrixAssembly, EnlargeIsTheKroneckerProductWithAnIdentity) {
  CompactMatrixType M = Make(2, 2, false, {1, 2, 3, 4});
  CompactMatrixType E = MatrixEnlarge(M, 2);
  // Each element becomes a 2 x 2 multiple of the identity, so the first row 1, 2 turns into 1, 0,
  // 2, 0 and then 0, 1, 0, 2.
  EXPECT_EQ(Snapshot(E), (std::vector<double>{1, 0, 2, 0, 0, 1, 0, 2, 3, 0, 4, 0, 0, 3, 0, 4}));
  ExpectFreshResult(E);
  FreeCompactMatrix(&E);
  FreeCompactMatrix(&M);

  // (M (x) I_n)[i n + k][j n + l] = M[i][j] delta_kl for a complex rectangular M.
  CompactMatrixType C = Numbered(2, 3, true);
  const unsigned n = 3;
  CompactMatrixType K = MatrixEnlarge(C, n);
  Dense expect = Zero(2 * n, 3 * n);
  // Only the places with k = l are filled; the rest stay zero from Zero. For i = 1, j = 2, k = 1
  // the element 13 - 5.5i lands at (4, 7) of the 6 x 9 result.
  for (size_t i = 0; i < 2; ++i)
    for (size_t j = 0; j < 3; ++j)
      for (size_t k = 0; k < n; ++k) expect(i * n + k, j * n + k) = Value(i, j, true);
  EXPECT_EQ(MaxDiff(K, expect), 0.0);
  FreeCompactMatrix(&K);

  for (int bad : {0, -1}) {
    CompactMatrixType R;
    EXPECT_EQ(CapturedStdout([&] { R = MatrixEnlarge(C, bad); }),
              "Error in MatrixEnlarge: the factor " + std::to_string(bad) + " is not positive\n");
    EXPECT_TRUE(isNullMatrix(R));
    FreeCompactMatrix(&R);
  }
  FreeCompactMatrix(&C);
}

TEST(CompactMatrixAssembly, MeanAbsoluteElement) {
  struct Case {
    CompactMatrixType m;
    double expect;
  };
  // The modulus of a complex element is taken as |re| + |im|, not the Euclidean length: (1 + 1 + 2
  // + 0) / 2 = 2. The real case gives 10 / 4 = 2.5, and a matrix without elements gives 0 instead
  // of a division by zero.
  std::vector<Case> cases = {
      {Make(1, 2, true, {1, -1, -2, 0}), 2.0},
      {Make(2, 2, false, {-1, 2, -3, 4}), 2.5},
      {Make(0, 3, false, {}), 0.0},
  };
  for (Case& c : cases) {
    // No mean of absolute values is negative, so -1 exposes a call that leaves the output
    // unwritten.
    double out = -1;
    MatrixAbsAverage(c.m, &out);
    EXPECT_EQ(out, c.expect);
    FreeCompactMatrix(&c.m);
  }
}

TEST(CompactMatrixAssembly, FlattenPlacesEveryBlock) {
  // [[A (2x2), empty], [empty, B (1x3)]]: A at (0, 0), B at (2, 2), a complex B makes the
  // result complex with zero imaginary parts under A.
  Grid grid = {{Numbered(2, 2, false), CompactMatrixType()}, {CompactnullMatrix(), Numbered(1, 3, true)}};
  // Heights 2 + 1 and widths 2 + 3 give 3 x 5, with the areas of the two empty blocks left at
  // zero.
  Dense expect = Zero(3, 5);
  for (size_t i = 0; i < 2; ++i)
    for (size_t j = 0; j < 2; ++j) expect(i, j) = Value(i, j, false);
  for (size_t j = 0; j < 3; ++j) expect(2, 2 + j) = Value(0, j, true);
  CompactMatrixType F = MatrixFlatten(grid, true);
  EXPECT_EQ(F.IsComplex, 1);
  EXPECT_EQ(MaxDiff(F, expect), 0.0);
  ExpectFreshResult(F);
  FreeCompactMatrix(&F);

  // The grid of pointers gives the same; a null pointer is an empty block.
  std::vector<std::vector<CompactMatrixType*>> pointers = {{&grid[0][0], nullptr},
                                                           {&grid[1][0], &grid[1][1]}};
  F = MatrixFlatten(pointers, true);
  EXPECT_EQ(MaxDiff(F, expect), 0.0);
  FreeCompactMatrix(&F);
  // The pointer grid refers to these blocks, so they are released only after the second assembly.
  FreeGrid(&grid);

  // Stacking, and a block row that is empty throughout: left out, with its warning.
  grid = {{Numbered(2, 2, false)}, {CompactMatrixType()}, {Numbered(2, 2, false)}};
  // The warning counts block rows from 1, so the middle one is row 2.
  EXPECT_EQ(CapturedStdout([&] { F = MatrixFlatten(grid, true); }),
            "\nWarning: Row 2 of matrix is empty and will be ignored.\n");
  expect = Zero(4, 2);
  // The empty block row takes no space, so rows 2 and 3 repeat rows 0 and 1 of the same block.
  for (size_t i = 0; i < 4; ++i)
    for (size_t j = 0; j < 2; ++j) expect(i, j) = Value(i % 2, j, false);
  EXPECT_EQ(MaxDiff(F, expect), 0.0);
  EXPECT_EQ(F.IsComplex, 0);
  FreeCompactMatrix(&F);
  // With false as the second argument the same grid is assembled without the warning.
  EXPECT_EQ(CapturedStdout([&] { F = MatrixFlatten(grid, false); }), "");
  FreeCompactMatrix(&F);
  FreeGrid(&grid);

  // An empty column and the empty grid.
  grid = {{CompactMatrixType(), Numbered(1, 1, false)}};
  EXPECT_EQ(CapturedStdout([&] { F = MatrixFlatten(grid, true); }),
            "\nWarning: Column 1 of matrix is empty and will be ignored.\n");
  EXPECT_EQ(F.Ni, 1u);
  EXPECT_EQ(F.Nj, 1u);
  FreeCompactMatrix(&F);
  FreeGrid(&grid);
  F = MatrixFlatten(Grid(), true);
  // An empty grid gives 0 x 0, unlike the 1 x 0 of a refused one.
  EXPECT_EQ(F.Ni, 0u);
  EXPECT_EQ(F.Nj, 0u);
  FreeCompactMatrix(&F);
}

TEST(CompactMatrixAssembly, FlattenRefusesBlocksOfTheWrongShape) {
  struct Case {
    const char* what;
    Grid grid;
    std::string message;
  };
  std::vector<Case> cases;
  // Positions in the messages are block row and block column, counted from 1.
  cases.push_back({"wider block below",
                   {{Numbered(2, 2, false)}, {Numbered(2, 3, false)}},
                   "Matrix at position 2,1 has a different number of columns than it should have."});
  cases.push_back({"shorter block beside",
                   {{Numbered(2, 2, false), Numbered(1, 2, false)}},
                   "Matrix at position 1,2 has a different number of rows than it should have."});
  cases.push_back({"columns before rows",
                   {{Numbered(2, 2, false)}, {Numbered(3, 3, false)}},
                   "Matrix at position 2,1 has a different number of columns than it should have."});
  cases.push_back({"ragged grid",
                   {{Numbered(1, 1, false), Numbered(1, 1, false)}, {Numbered(1, 1, false)}},
                   "Matrix row 2 has 1 blocks but the first row has 2."});
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    CompactMatrixType F;
    // Warnings are switched off, so the captured text is the error alone.
    EXPECT_EQ(CapturedStdout([&] { F = MatrixFlatten(c.grid, false); }), c.message);
    EXPECT_EQ(F.Ni, 1u);
    EXPECT_EQ(F.Nj, 0u);
    FreeCompactMatrix(&F);
    // A refusal leaves the blocks with the caller, who still has to free them.
    FreeGrid(&c.grid);
  }
}
