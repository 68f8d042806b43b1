// MatrixType with vectors and in assembly: products with real and split complex vectors, the
// quadratic forms, Gram-Schmidt orthonormalisation of the rows, the assembly of one matrix from a
// grid of blocks, the mean absolute element and rectangular blocks by value.
//
// Vectors are plain arrays of doubles; a complex vector is a pair of arrays (real parts,
// imaginary parts). The matrix is passed by value and only read, unless stated. The products
// and forms zero their outputs and accumulate every sum in index order; no length is checked.
#pragma once

#include <vector>

#include "core/Matrix.h"

// y = M x (y has Ni entries, x has Nj). 1 for a complex M (y untouched).
int RealMatrixVector(MatrixType M, const double* x, double* y);
// y = M^T x (y has Nj entries, x has Ni). 1 for a complex M (y untouched).
int RealTransposeMatrixVector(MatrixType M, const double* x, double* y);
// y = M x for a real or complex M.
int ComplexMatrixVector(MatrixType M, const double* xRe, const double* xIm, double* yRe, double* yIm);
// y = M^dagger x for a real or complex M: y[j] = sum over i of conj(M[i][j]) x[i].
int ComplexConjugateTransposeMatrixVector(MatrixType M, const double* xRe, const double* xIm, double* yRe,
                                          double* yIm);
// *out = x^T M x. 1 for a complex M (*out untouched).
int RealVectorMatrixVector(MatrixType M, const double* x, double* out);
// out = x^dagger M x = sum over i, j of conj(x[i]) M[i][j] x[j], for a real or complex M.
int ComplexVectorMatrixVector(MatrixType M, const double* xRe, const double* xIm, double* outRe,
                              double* outIm);

// Orthonormalises the rows of M in place by classical Gram-Schmidt in row order, repeating a
// row's projections once more while it kept less than half its squared norm. Rows beyond the
// dimension (i >= Nj), and rows of which the projections leave exactly nothing (squared norm 0),
// come out zero, never as NaN. Returns 0.
int MatrixOrthonormalize(MatrixType* M);
// Not provided: prints "To DO" and returns 1 without touching anything.
int MatrixBasisOrthonormalize(MatrixType M, MatrixType* B);

// One matrix from a grid of blocks (block rows of equally many blocks). A block row's height is
// the Ni of its first non-empty block, a block column's width the Nj of its first non-empty
// block; an empty block stands for a zero block of that size, and an all-empty block row or
// column takes no space (with a warning when warn is set). Complex when any block is. A block
// that does not fit its row and column, or a ragged grid, gives the null matrix after a message.
// An empty grid gives a 0 x 0 matrix.
MatrixType MatrixFlatten(const std::vector<std::vector<MatrixType>>& blocks, bool warn);

// *out = mean over all elements of |re| + |im| (|x| for a real matrix); 0 for an empty matrix.
int MatrixAbsAverage(MatrixType M, double* out);

// The rows x cols block of M at (rowStart, colStart) as a new matrix named "Matrix" with M's
// complex flag and all three scalars 0. A block that does not lie inside M (or is empty) prints
// two lines and gives the null matrix.
MatrixType Submatrix(MatrixType M, int rowStart, int rows, int colStart, int cols);
// Submatrix(M, 0, rows, 0, cols).
MatrixType Submatrix(MatrixType M, int rows, int cols);
// Submatrix(M, 0, n, 0, n).
MatrixType Submatrix(MatrixType M, int n);
