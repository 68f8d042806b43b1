// The chain matrix of a tridiagonal form placed as a block of a sparse matrix.
#pragma once

#include "core/SparseMatrix.h"
#include "greens/TriDiagonalMatrix.h"

// Adds the chain matrix of T (a[1..N] on the diagonal, b[1..N-1] beside it on both sides) as an
// N x N block at (i0, j0) of S, through the element add of core/SparseMatrix.h, so values placed
// at one position accumulate; a[0] and b[0] are not placed. The values are real, so a complex S
// receives them with zero imaginary parts. 0, or 1 after a message when the block does not lie
// inside S or an element add fails.
int SparseMatrixAddTridiagonalMatrix(SparseMatrixType* S, unsigned i0, unsigned j0, TriDiagonalMatrixType T);
