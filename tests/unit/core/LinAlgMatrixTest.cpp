// LinAlg::Matrix: column removal in both storage orders, a reservation that cannot be had, moves
// and the printout.
#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "core/LinAlgMatrix.h"

namespace {

// Small matrices are filled through the raw data pointer and read back the same way, so the tests
// pin the memory layout as well as the dimensions. Storage is reserved before the first value is
// written, and values go in by storage order, so one list means different matrices depending on
// RowMajor: for 2 x 2, {1, 2, 3, 4} has first row 1, 3 when column-major and 1, 2 when row-major.
// Reading back takes rows * cols values and so follows the current size after a removal.
LinAlg::Matrix<double> Filled(uint32_t rows, uint32_t cols, bool rowMajor,
                              const std::vector<double>& values) {
  LinAlg::Matrix<double> M;
  EXPECT_EQ(M.reserve(rows, cols), 0);
  M.RowMajor = rowMajor;
  for (size_t k = 0; k < values.size(); ++k) M.data[k] = values[k];
  return M;
}

// The size_t operand keeps the element count from being multiplied in 32 bits.
std::vector<double> Values(const LinAlg::Matrix<double>& M) {
  return std::vector<double>(M.data, M.data + size_t{M.rows} * M.cols);
}

TEST(LinAlgMatrix, RemoveColKeepsTheOtherColumnsInOrder) {
  // Column-major 2 x 3: columns (1, 2), (3, 4), (5, 6).
  LinAlg::Matrix<double> M = Filled(2, 3, false, {1, 2, 3, 4, 5, 6});
  M.RemoveCol(0);
  EXPECT_EQ(M.cols, 2u);
  EXPECT_EQ(Values(M), (std::vector<double>{3, 4, 5, 6}));
  M.RemoveCol(1);
  EXPECT_EQ(Values(M), (std::vector<double>{3, 4}));
  M.RemoveCol(0);
  EXPECT_EQ(M.cols, 0u);
  EXPECT_EQ(M.data, nullptr);
  // With no columns left, even index 0 is out of range.
  EXPECT_THROW(M.RemoveCol(0), std::out_of_range);

  // Row-major 2 x 3: rows (1, 2, 3), (4, 5, 6).
  LinAlg::Matrix<double> R = Filled(2, 3, true, {1, 2, 3, 4, 5, 6});
  R.RemoveCol(1);
  EXPECT_EQ(R.cols, 2u);
  // Values 2 and 5, at storage positions 1 and 4, are dropped and the rest closes up, so the rows
  // stay contiguous.
  EXPECT_EQ(Values(R), (std::vector<double>{1, 3, 4, 6}));
  R.RemoveCol(1);
  EXPECT_EQ(Values(R), (std::vector<double>{1, 4}));
  EXPECT_THROW(R.RemoveCol(1), std::out_of_range);
}

TEST(LinAlgMatrix, ReserveThatCannotBeHadLeavesAnEmptyMatrix) {
  LinAlg::Matrix<double> M = Filled(2, 2, false, {1, 2, 3, 4});
  // UINT_MAX^2 doubles exceed any address space: refused before an allocation is tried.
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(M.reserve(UINT_MAX, UINT_MAX), 1); }),
            "Failed to reserve memory for 4294967295 by 4294967295 Matrix\n");
  EXPECT_EQ(M.rows, 0u);
  EXPECT_EQ(M.cols, 0u);
  EXPECT_EQ(M.data, nullptr);
  // A failed reservation must leave the matrix usable for a later one that fits.
  EXPECT_EQ(M.reserve(3, 1), 0);
  EXPECT_NE(M.data, nullptr);
}

TEST(LinAlgMatrix, MovesHandTheStorageOver) {
  LinAlg::Matrix<double> M = Filled(2, 1, false, {1, 2});
  LinAlg::Matrix<double> N = std::move(M);
  EXPECT_EQ(M.data, nullptr);
  EXPECT_EQ(Values(N), (std::vector<double>{1, 2}));
  M = std::move(N);
  EXPECT_EQ(N.data, nullptr);
  EXPECT_EQ(M.rows, 2u);
}

TEST(LinAlgMatrix, PrintsOneLinePerRow) {
  const LinAlg::Matrix<double> C = Filled(2, 2, false, {1, 2, 3, 4});
  EXPECT_EQ(
      CapturedStdout([&] { C.print(); }),
      "1.0000000000000000E+00\t3.0000000000000000E+00\t\n2.0000000000000000E+00\t4.0000000000000000E+00\t\n");
  const LinAlg::Matrix<double> R = Filled(2, 2, true, {1, 2, 3, 4});
  EXPECT_EQ(CapturedStdout([&] { R.print(); }), "1.0000\t2.0000\t\n3.0000\t4.0000\t\n");
}

}  // namespace
