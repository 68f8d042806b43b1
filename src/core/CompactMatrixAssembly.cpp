// Assembly of block grids, the Kronecker product with an identity, sub-matrices and the spin-up
// block of CompactMatrixType.
#include "core/CompactMatrixAssembly.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <iostream>

#include "core/Failure.h"

namespace {

// Builds new matrices from the elements of existing ones, plus one routine that averages moduli.
// The builders check their arguments, get zeroed storage from Fresh and copy doubles by row-major
// index arithmetic, with Width giving the doubles per element so that real and complex data share
// the same loops. Fresh reports failure through the 1 x 0 matrix, so its callers compare the
// returned sizes with the requested ones before they write. The index-based cuts differ only in
// the two index maps they hand to Extract, and both block-grid overloads run through Flatten,
// where BlockOf turns either kind of grid entry into a pointer.
size_t Width(const CompactMatrixType& m) {
  return m.IsComplex ? 2 : 1;
}

// A fresh ni x nj matrix of the given kind; the null matrix when the storage cannot be had.
CompactMatrixType Fresh(uint64_t ni, uint64_t nj, bool complex) {
  CompactMatrixType m;
  m.Ni = static_cast<uint32_t>(ni);
  m.Nj = static_cast<uint32_t>(nj);
  m.IsComplex = complex ? 1 : 0;
  // Tests the 64-bit arguments, since the casts above may already have truncated the stored sizes.
  // A product that is too large, such as 70000 x 70000, passes here and is refused by
  // InitCompactMatrix.
  if (ni > UINT32_MAX || nj > UINT32_MAX) {
    Failure(0, "Error: a matrix of %llu x %llu elements is too large\n", static_cast<unsigned long long>(ni),
            static_cast<unsigned long long>(nj));
    return CompactnullMatrix();
  }
  if (InitCompactMatrix(&m)) {
    // A failed data allocation leaves the name buffer behind, so it is released before m is
    // dropped.
    FreeCompactMatrix(&m);
    return CompactnullMatrix();
  }
  return m;
}

// Element (a, b) of the result is M[rowOf(a)][colOf(b)]; every index must lie inside M.
template <class RowOf, class ColOf>
CompactMatrixType Extract(const CompactMatrixType& M, uint32_t ni, uint32_t nj, RowOf rowOf, ColOf colOf) {
  CompactMatrixType r = Fresh(ni, nj, M.IsComplex);
  // Sizes that differ from the request mean Fresh failed. A request for 1 x 0 cannot be told apart
  // from failure, but then the loops have nothing to copy.
  if (r.Ni != ni || r.Nj != nj) return r;
  const size_t w = Width(M);
  const double* src = static_cast<const double*>(M.Data);
  double* dst = static_cast<double*>(r.Data);
  for (uint32_t a = 0; a < ni; ++a)
    for (uint32_t b = 0; b < nj; ++b) {
      // Offsets count doubles, not elements: in a complex M with 4 columns, element (2, 1) starts
      // at (2*4 + 1)*2 = 18.
      const size_t from = (static_cast<size_t>(rowOf(a)) * M.Nj + colOf(b)) * w;
      const size_t to = (static_cast<size_t>(a) * nj + b) * w;
      for (size_t p = 0; p < w; ++p) dst[to + p] = src[from + p];
    }
  return r;
}

// Returns the address of the grid's own element, so the block is not copied and the pointer is
// valid only while the grid lives.
const CompactMatrixType* BlockOf(const CompactMatrixType& block) {
  return &block;
}

const CompactMatrixType* BlockOf(const CompactMatrixType* block) {
  return block;
}

bool IsEmptyBlock(const CompactMatrixType* block) {
  return block == nullptr || block->Ni == 0 || block->Nj == 0;
}

// Copies block b into m at (row, col); a real block in a complex m leaves zero imaginary parts.
void Place(const CompactMatrixType& b, CompactMatrixType* m, size_t row, size_t col) {
  const size_t wb = Width(b), wm = Width(*m);
  const double* src = static_cast<const double*>(b.Data);
  double* dst = static_cast<double*>(m->Data);
  for (size_t i = 0; i < b.Ni; ++i)
    for (size_t j = 0; j < b.Nj; ++j) {
      // Source and target have their own widths. Element (1, 0) of a real 2 x 2 block placed at
      // (1, 3) in a complex m with 5 columns goes from double 2 to double (2*5 + 3)*2 = 26.
      const size_t from = (i * b.Nj + j) * wb, to = ((row + i) * m->Nj + col + j) * wm;
      // Copies wb doubles, so b may be real in a complex m but must not be complex in a real one;
      // Flatten makes m complex as soon as one non-empty block is.
      for (size_t p = 0; p < wb; ++p) dst[to + p] = src[from + p];
    }
}

template <class Block>
CompactMatrixType Flatten(const std::vector<std::vector<Block>>& blocks, bool warn) {
  const size_t nRows = blocks.size();
  if (nRows == 0) return Fresh(0, 0, false);
  const size_t nCols = blocks[0].size();
  // Later code indexes each block row up to nCols, so ragged grids must be refused first.
  for (size_t i = 1; i < nRows; ++i)
    if (blocks[i].size() != nCols) {
      Failure(0, "Matrix row %d has %d blocks but the first row has %d.", static_cast<int>(i + 1),
              static_cast<int>(blocks[i].size()), static_cast<int>(nCols));
      return CompactnullMatrix();
    }
  auto block = [&](size_t i, size_t j) { return BlockOf(blocks[i][j]); };

  // Sizes stay 0 for rows and columns without a non-empty block, which then add nothing to the
  // totals. With a 2 x 3 block at (0, 0), a 1 x 4 block at (1, 1) and the rest empty, the heights
  // are 2, 1 and the widths 3, 4, giving a 3 x 7 result.
  std::vector<uint32_t> height(nRows, 0), width(nCols, 0);
  for (size_t i = 0; i < nRows; ++i) {
    size_t j = 0;
    while (j < nCols && IsEmptyBlock(block(i, j))) ++j;
    if (j < nCols) {
      height[i] = block(i, j)->Ni;
    } else if (warn) {
      std::printf("\nWarning: Row %d of matrix is empty and will be ignored.\n", static_cast<int>(i + 1));
    }
  }
  for (size_t j = 0; j < nCols; ++j) {
    size_t i = 0;
    while (i < nRows && IsEmptyBlock(block(i, j))) ++i;
    if (i < nRows) {
      width[j] = block(i, j)->Nj;
    } else if (warn) {
      std::printf("\nWarning: Column %d of matrix is empty and will be ignored.\n", static_cast<int>(j + 1));
    }
  }
  std::fflush(stdout);

  bool complex = false;
  for (size_t i = 0; i < nRows; ++i)
    for (size_t j = 0; j < nCols; ++j) {
      const CompactMatrixType* b = block(i, j);
      if (IsEmptyBlock(b)) continue;
      // Columns are tested first, so a block wrong in both directions is reported for its columns.
      const char* wrong = b->Nj != width[j] ? "columns" : b->Ni != height[i] ? "rows" : nullptr;
      if (wrong != nullptr) {
        Failure(0, "Matrix at position %d,%d has a different number of %s than it should have.",
                static_cast<int>(i + 1), static_cast<int>(j + 1), wrong);
        return CompactnullMatrix();
      }
      if (b->IsComplex) complex = true;
    }

  // Summed in 64 bits so that Fresh sees the true size: two heights of 3000000000 give 6000000000
  // instead of wrapping to 1705032704.
  uint64_t ni = 0, nj = 0;
  for (uint32_t h : height) ni += h;
  for (uint32_t w : width) nj += w;
  CompactMatrixType m = Fresh(ni, nj, complex);
  if (m.Ni != ni || m.Nj != nj) return m;
  size_t row = 0;
  for (size_t i = 0; i < nRows; ++i) {
    size_t col = 0;
    for (size_t j = 0; j < nCols; ++j) {
      if (!IsEmptyBlock(block(i, j))) Place(*block(i, j), &m, row, col);
      // Advances past empty blocks too, leaving their area at the zeros from Fresh.
      col += width[j];
    }
    row += height[i];
  }
  return m;
}

}  // namespace

CompactMatrixType MatrixFlatten(const std::vector<std::vector<CompactMatrixType>>& blocks, bool warn) {
  return Flatten(blocks, warn);
}

CompactMatrixType MatrixFlatten(const std::vector<std::vector<CompactMatrixType*>>& blocks, bool warn) {
  return Flatten(blocks, warn);
}

CompactMatrixType MatrixEnlarge(CompactMatrixType M, int n) {
  // A negative n would wrap to a huge size.
  if (n <= 0) {
    Failure(0, "Error in MatrixEnlarge: the factor %d is not positive\n", n);
    return CompactnullMatrix();
  }
  // Widened before multiplying: a positive int times a 32-bit size stays below 2^63, so Fresh can
  // judge the real product.
  const uint64_t k = static_cast<uint64_t>(n);
  CompactMatrixType r = Fresh(k * M.Ni, k * M.Nj, M.IsComplex);
  if (r.Ni != k * M.Ni || r.Nj != k * M.Nj) return r;
  const size_t w = Width(M);
  const double* src = static_cast<const double*>(M.Data);
  double* dst = static_cast<double*>(r.Data);
  for (size_t i = 0; i < M.Ni; ++i)
    for (size_t j = 0; j < M.Nj; ++j)
      for (size_t d = 0; d < k; ++d) {
        // Only the diagonal of each k x k tile is written. For a real 2 x 2 M and k = 3, copy d =
        // 2 of M[1][0] lands in row 5, column 2, at 5*6 + 2 = 32.
        const size_t to = ((i * k + d) * r.Nj + j * k + d) * w;
        for (size_t p = 0; p < w; ++p) dst[to + p] = src[(i * M.Nj + j) * w + p];
      }
  return r;
}

void MatrixAbsAverage(CompactMatrixType M, double* out) {
  const size_t count = static_cast<size_t>(M.Ni) * M.Nj;
  const double* d = static_cast<const double*>(M.Data);
  *out = 0;
  // A complex element adds the sum of its parts, not its modulus: 3 + 4i counts as 7.
  for (size_t k = 0; k < count; ++k)
    *out += M.IsComplex ? std::fabs(d[2 * k]) + std::fabs(d[2 * k + 1]) : std::fabs(d[k]);
  // Divides by elements, not doubles; the guard keeps an empty matrix at 0 instead of 0/0.
  if (count > 0) *out /= static_cast<double>(count);
}

CompactMatrixType Submatrix(const CompactMatrixType& M, int rowStart, int rows, int colStart, int cols) {
  // Added in 64 bits, because a start near the largest int plus a count would overflow int and
  // could defeat the range test.
  const int64_t rowEnd = static_cast<int64_t>(rowStart) + rows,
                colEnd = static_cast<int64_t>(colStart) + cols;
  if (rowStart < 0 || rows <= 0 || colStart < 0 || cols <= 0 || rowEnd > M.Ni || colEnd > M.Nj) {
    std::cout << "Error in Submatrix: Invalid parameters:" << std::endl;
    std::cout << "rowStart = " << rowStart << ", rows = " << rows << ", colStart = " << colStart
              << " and cols = " << cols << " is incompatible with a matrix of size " << M.Ni << "x" << M.Nj
              << "." << std::endl;
    return CompactnullMatrix();
  }
  return Extract(
      M, rows, cols, [&](uint32_t a) { return rowStart + a; }, [&](uint32_t b) { return colStart + b; });
}

CompactMatrixType Submatrix(const CompactMatrixType& M, int rows, int cols) {
  return Submatrix(M, 0, rows, 0, cols);
}

CompactMatrixType Submatrix(const CompactMatrixType& M, int n) {
  return Submatrix(M, 0, n, 0, n);
}

CompactMatrixType Submatrix(const CompactMatrixType& M, const std::vector<unsigned>& idx) {
  // Each index serves as both row and column, so a 3 x 5 matrix accepts only 0 to 2.
  for (unsigned k : idx)
    if (k >= M.Ni || k >= M.Nj) {
      std::cout << "Error in Submatrix: index " << k << " out of range." << std::flush;
      return CompactnullMatrix();
    }
  const uint32_t n = static_cast<uint32_t>(idx.size());
  return Extract(
      M, n, n, [&](uint32_t a) { return idx[a]; }, [&](uint32_t b) { return idx[b]; });
}

CompactMatrixType Submatrix(const CompactMatrixType& M, const std::vector<unsigned>& rows,
                            const std::vector<unsigned>& cols) {
  // Signed, so that a matrix without rows or columns prints the upper bound as -1 rather than a
  // wrapped value.
  const int64_t lastRow = static_cast<int64_t>(M.Ni) - 1, lastCol = static_cast<int64_t>(M.Nj) - 1;
  for (unsigned r : rows)
    if (r >= M.Ni) {
      std::cout << "Error in Submatrix: Row entry " << r << " lies outside range [0," << lastRow << "]."
                << std::endl;
      // Thrown before Extract allocates, so no storage is lost.
      throw std::exception();
    }
  for (unsigned c : cols)
    if (c >= M.Nj) {
      std::cout << "Error in Submatrix: Column entry " << c << " lies outside range [0," << lastCol << "]."
                << std::endl;
      throw std::exception();
    }
  return Extract(
      M, static_cast<uint32_t>(rows.size()), static_cast<uint32_t>(cols.size()),
      [&](uint32_t a) { return rows[a]; }, [&](uint32_t b) { return cols[b]; });
}

CompactMatrixType removeSpin(const CompactMatrixType& M) {
  // Halving rounds down, which keeps 2*a and 2*b inside M: 5 rows give a = 0, 1 and read rows 0
  // and 2.
  return Extract(
      M, M.Ni / 2, M.Nj / 2, [](uint32_t a) { return 2 * a; }, [](uint32_t b) { return 2 * b; });
}
