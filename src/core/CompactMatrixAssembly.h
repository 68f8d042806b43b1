// By-value assembly and cutting of CompactMatrixType: one matrix from a grid of blocks, the
// Kronecker product with an identity, the mean absolute element, sub-matrices by index range or
// index lists, and the spin-up block of a spin-orbital matrix.
//
// Every result is a fresh matrix from InitCompactMatrix (named "Matrix", ConstantPart 0,
// Weight 1.0, mu 0, owning its storage) of its source's kind; the sources are only read. A
// refused request prints its reason on standard output and gives the null matrix (test with
// isNullMatrix); only the sub-matrix by row and column lists throws.
#pragma once

#include <vector>

#include "core/CompactMatrix.h"

// One matrix from a grid of blocks: blocks[i][j] is block column j of block row i, and every
// block row holds as many blocks as the first. A block with no rows or no columns is empty and
// stands for a real zero block of its row's height and its column's width; the height of a
// block row is the Ni of its first non-empty block, the width of a block column the Nj of its
// first non-empty block. A block row or column that is empty throughout takes no space (with a
// warning when warn is set). A non-empty block of another shape, or a block row with another
// number of blocks, prints its position (1-based) and gives the null matrix. The result is
// complex when a non-empty block is; an empty grid gives a 0 x 0 matrix.
CompactMatrixType MatrixFlatten(const std::vector<std::vector<CompactMatrixType>>& blocks, bool warn);
// The same for a grid of pointers; a null pointer is an empty block.
CompactMatrixType MatrixFlatten(const std::vector<std::vector<CompactMatrixType*>>& blocks, bool warn);

// M (x) I_n: element (i n + k, j n + k) = M[i][j] for k < n, all others 0. An n <= 0 (or a
// result too large to count) prints a line and gives the null matrix.
CompactMatrixType MatrixEnlarge(CompactMatrixType M, int n);

// *out = mean over the Ni Nj elements of |re| + |im| (|x| for a real matrix), summed in row
// order; 0 for an empty matrix.
void MatrixAbsAverage(CompactMatrixType M, double* out);

// The rows x cols block at (rowStart, colStart). Valid when rowStart >= 0, rows > 0,
// colStart >= 0, cols > 0 and the block lies inside M; otherwise two lines on standard output
// and the null matrix.
CompactMatrixType Submatrix(const CompactMatrixType& M, int rowStart, int rows, int colStart, int cols);
// Submatrix(M, 0, rows, 0, cols).
CompactMatrixType Submatrix(const CompactMatrixType& M, int rows, int cols);
// Submatrix(M, 0, n, 0, n). Beware: a braced single index, Submatrix(M, {2}), picks this form;
// pass a std::vector<unsigned> for the principal form.
CompactMatrixType Submatrix(const CompactMatrixType& M, int n);
// The principal sub-matrix: element (a, b) = M[idx[a]][idx[b]]. Indices may repeat and need not
// be sorted; each must lie below both Ni and Nj, else the first that does not is printed and
// the null matrix returned. An empty list gives a 0 x 0 matrix.
CompactMatrixType Submatrix(const CompactMatrixType& M, const std::vector<unsigned>& idx);
// Element (a, b) = M[rows[a]][cols[b]]. A row index >= Ni or a column index >= Nj (rows checked
// first) prints its line and throws a plain std::exception.
CompactMatrixType Submatrix(const CompactMatrixType& M, const std::vector<unsigned>& rows,
                            const std::vector<unsigned>& cols);

// The elements with both indices even, M[2i][2j]: (Ni/2) x (Nj/2), an odd last row or column
// dropped. The spin-up block of a matrix whose spin-orbitals alternate up and down.
CompactMatrixType removeSpin(const CompactMatrixType& M);
