// Block grids of empty placeholders, their flattening without warnings, the Kronecker enlargement
// of a MatrixType (M (x) 1_n) and the extension of a square matrix to a larger size.
//
// The results are fresh matrices (named "Matrix") and the inputs are only read. A refused request
// prints its reason on standard output and gives the null matrix (1 row, 0 columns; test with
// isNullMatrix).
#pragma once

#include <vector>

#include "core/CompactMatrix.h"
#include "core/Complex.h"
#include "core/Matrix.h"

// MatrixFlatten(blocks, false): empty block rows and columns are dropped without a warning.
MatrixType MatrixFlatten(const std::vector<std::vector<MatrixType>>& blocks);
CompactMatrixType MatrixFlatten(const std::vector<std::vector<CompactMatrixType>>& blocks);
CompactMatrixType MatrixFlatten(const std::vector<std::vector<CompactMatrixType*>>& blocks);

// An a x b grid of placeholders, the real 1 x 0 null matrix, which the flattening takes as empty
// blocks. The MatrixType placeholders own nothing; each CompactMatrixType placeholder owns a name
// buffer: release every block with FreeCompactMatrix (FreeCompactMatrixMatrix leaves empty blocks
// alone).
std::vector<std::vector<MatrixType>> nullMatrixMatrix(unsigned a, unsigned b);
std::vector<std::vector<CompactMatrixType>> CompactnullMatrixMatrix(unsigned a, unsigned b);

// M (x) 1_n: element (i n + k, j n + k) = M[i][j] for k < n, all others 0, so orbital i becomes the
// n states i n .. i n + n - 1. Complex only when M is complex with an imaginary part that is not 0.
// An n <= 0 (or a result too large to count) prints a line and gives the null matrix.
MatrixType MatrixEnlarge(MatrixType M, int n);

// The N x N matrix with the square M in its leading block and v (default 1) on the rest of the
// diagonal; complex when M is or v has an imaginary part. N = size of M gives a copy of M. An N
// below M's row or column count (a negative N included), or an M that is not square, prints the
// reason and gives the null matrix.
MatrixType MatrixExpand(MatrixType M, int N);
MatrixType MatrixExpand(MatrixType M, int N, Complex16 v);
CompactMatrixType MatrixExpand(CompactMatrixType M, int N);
CompactMatrixType MatrixExpand(CompactMatrixType M, int N, Complex16 v);
