// Placeholder grids, warning-less flattening, the Kronecker enlargement and the expansion of
// square matrices.
#include "core/MatrixExpansion.h"

#include <cstdint>

#include "core/CompactMatrixAssembly.h"
#include "core/Failure.h"
#include "core/MatrixProducts.h"

namespace {

// True, after printing the reason, when MatrixExpand refuses an M of rows x cols for the size N.
// The two forms of the matrix have their own wording for a matrix that is not square.
bool RefuseExpansion(uint32_t rows, uint32_t cols, int N, const char* nonSquare) {
  // N is tested for a negative value first, because the cast would turn -1 into 4294967295, which
  // passes both size comparisons. Once this test is passed, rows and cols are at most N, so the
  // callers can cast M.Ni to int and subtract it without overflow.
  if (N < 0 || static_cast<uint32_t>(N) < rows || static_cast<uint32_t>(N) < cols) {
    Failure(0,
            "Error in MatrixExpand: New size %dx%d of expanded matrix must be larger than or equal to old "
            "size %ux%u.\n",
            N, N, rows, cols);
    return true;
  }
  // The size test comes first, so a 2 x 3 matrix with N = 2 is reported as too large for N, and
  // with N = 3 as not square.
  if (rows != cols) {
    Failure(0, "Error in MatrixExpand: Input of %s Matrix (size %ux%u.\n", nonSquare, rows, cols);
    return true;
  }
  return false;
}

}  // namespace

MatrixType MatrixFlatten(const std::vector<std::vector<MatrixType>>& blocks) {
  return MatrixFlatten(blocks, false);
}

CompactMatrixType MatrixFlatten(const std::vector<std::vector<CompactMatrixType>>& blocks) {
  return MatrixFlatten(blocks, false);
}

CompactMatrixType MatrixFlatten(const std::vector<std::vector<CompactMatrixType*>>& blocks) {
  return MatrixFlatten(blocks, false);
}

std::vector<std::vector<MatrixType>> nullMatrixMatrix(unsigned a, unsigned b) {
  return std::vector<std::vector<MatrixType>>(a, std::vector<MatrixType>(b, nullMatrix()));
}

std::vector<std::vector<CompactMatrixType>> CompactnullMatrixMatrix(unsigned a, unsigned b) {
  // Each block gets its own CompactnullMatrix() because it owns a name buffer; one value copied
  // into all cells would leave them sharing a single buffer, to be released several times.
  std::vector<std::vector<CompactMatrixType>> grid(a, std::vector<CompactMatrixType>(b));
  for (std::vector<CompactMatrixType>& row : grid)
    for (CompactMatrixType& block : row) block = CompactnullMatrix();
  return grid;
}

MatrixType MatrixEnlarge(MatrixType M, int n) {
  if (n <= 0) {
    Failure(0, "Error in MatrixEnlarge: the factor %d is not positive\n", n);
    return nullMatrix();
  }
  // The products are formed in 64 bits: n below 2^31 times a 32-bit size cannot wrap, so the limit
  // test sees the true sizes.
  const uint64_t k = static_cast<uint64_t>(n), ni = k * M.Ni, nj = k * M.Nj;
  if (ni > UINT32_MAX || nj > UINT32_MAX) {
    Failure(0, "Error in MatrixEnlarge: a matrix of %llu x %llu elements is too large\n",
            static_cast<unsigned long long>(ni), static_cast<unsigned long long>(nj));
    return nullMatrix();
  }
  bool complex = false;
  for (uint32_t i = 0; M.IsComplex && i < M.Ni; ++i)
    for (uint32_t j = 0; j < M.Nj; ++j) complex = complex || M.Im[i][j] != 0;  // NaN counts
  MatrixType R;
  R.Ni = static_cast<uint32_t>(ni);
  R.Nj = static_cast<uint32_t>(nj);
  R.IsComplex = complex ? 1 : 0;
  if (InitMatrix(&R) != 0) return nullMatrix();
  // Only the diagonal of each k x k block is written, so the zeros elsewhere must come from
  // InitMatrix. With n = 2, M[1][0] lands in R[2][0] and R[3][1].
  for (uint32_t i = 0; i < M.Ni; ++i)
    for (uint32_t j = 0; j < M.Nj; ++j)
      for (uint64_t d = 0; d < k; ++d) {
        R.Re[i * k + d][j * k + d] = M.Re[i][j];
        if (complex) R.Im[i * k + d][j * k + d] = M.Im[i][j];
      }
  return R;
}

MatrixType MatrixExpand(MatrixType M, int N) {
  return MatrixExpand(M, N, Complex16{1.0, 0.0});
}

MatrixType MatrixExpand(MatrixType M, int N, Complex16 v) {
  if (RefuseExpansion(M.Ni, M.Nj, N, "non-quadratic")) return nullMatrix();
  const int added = N - static_cast<int>(M.Ni);
  std::vector<std::vector<MatrixType>> grid = nullMatrixMatrix(2, 2);
  // The grid borrows M's storage, which stays the caller's; only the block built for the new
  // diagonal is released below.
  grid[0][0] = M;
  // Without new states the grid keeps its placeholder there, whose kind does not count.
  if (added > 0) {
    grid[1][1] = ExpandNumberToMatrix(added, v.re, v.im);
    if (isNullMatrix(grid[1][1])) return nullMatrix();
  }
  MatrixType R = MatrixFlatten(grid);
  FreeMatrix(&grid[1][1]);
  return R;
}

CompactMatrixType MatrixExpand(CompactMatrixType M, int N) {
  return MatrixExpand(M, N, Complex16{1.0, 0.0});
}

CompactMatrixType MatrixExpand(CompactMatrixType M, int N, Complex16 v) {
  if (RefuseExpansion(M.Ni, M.Nj, N, "nono-quadratic")) return CompactnullMatrix();
  const int added = N - static_cast<int>(M.Ni);
  // This runs for added = 0 too, so a null result counts as a failure only when new states were
  // asked for. The diagonal is released on both paths, since even an empty compact matrix can own
  // a name buffer.
  CompactMatrixType diagonal = ExpandNumberToCompactMatrix(added, v.re, v.im);
  if (added > 0 && isNullMatrix(diagonal)) {
    FreeCompactMatrix(&diagonal);
    return CompactnullMatrix();
  }
  // The grid holds pointers, with nullptr for the two off-diagonal blocks, so no placeholder has
  // to be created or released. For a 3 x 3 M and N = 5 the diagonal block is 2 x 2.
  const std::vector<std::vector<CompactMatrixType*>> grid = {{&M, nullptr}, {nullptr, &diagonal}};
  CompactMatrixType R = MatrixFlatten(grid);
  FreeCompactMatrix(&diagonal);
  return R;
}
