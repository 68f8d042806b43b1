// Utilities on CompactMatrixType (and a few on MatrixType) for the orbital-basis code and the
// script functions: zero tests, release of block grids, cutting trailing zero rows and
// columns, the conversion from MatrixType that keeps the scalars, traces, Gram-Schmidt in a
// non-orthonormal basis and the Gauss-elimination transformation to diagonal form.
#pragma once

#include <vector>

#include "core/CompactMatrix.h"
#include "core/Complex.h"
#include "core/Matrix.h"

// True when no element of the row (column, matrix) has a real or imaginary part greater than
// tol in modulus; a NaN part counts as zero, and a row or column that M does not have is zero.
// The default tolerance is 2.220446049250313e-15, ten times the double-precision epsilon.
bool isRowZero(const CompactMatrixType& M, unsigned row, double tol);
bool isRowZero(const CompactMatrixType& M, unsigned row);
bool isColZero(const CompactMatrixType& M, unsigned col, double tol);
bool isColZero(const CompactMatrixType& M, unsigned col);
bool isZeroMatrix(const CompactMatrixType& M, double tol);

// FreeCompactMatrix on every block with rows and columns whose NotOwned is clear. Empty blocks
// are left alone (a null matrix among them keeps its name buffer), and so are the vectors.
void FreeCompactMatrixMatrix(std::vector<std::vector<CompactMatrixType>>& grid);
// FreeMatrix on every block with rows and columns.
void FreeMatrixMatrix(std::vector<std::vector<MatrixType>>& grid);

// Removes the trailing rows and columns of a square matrix that are zero together (default
// tolerance of isRowZero) and replaces M by the leading block through Submatrix: M is then
// named "Matrix" with the default scalars even when nothing was cut, and an all-zero (or empty)
// M becomes the 1 x 0 null matrix after Submatrix's error lines. M's old name and data are
// released unless NotOwned is set. A matrix that is not square is reported and left as it is.
void CompactMatrixCutDimensions(CompactMatrixType& M);

// A fresh copy of M with its name, sizes, kind, elements and its ConstantPart, Weight and mu;
// an empty matrix when the storage cannot be had.
CompactMatrixType MatrixTypeToCompactMatrixType(const MatrixType& M);

// Sums of the diagonal elements (k, k), k < min(Ni, Nj); 0 for an empty matrix. The real trace
// of a complex matrix is the real part of its trace; the complex trace of a real matrix has
// imaginary part 0.
double RealMatrixTrace(const CompactMatrixType* M);
Complex16 ComplexMatrixTrace(const CompactMatrixType* M);

// A copy of V (name and scalars included) whose rows are orthonormalised in order, by modified
// Gram-Schmidt, in the metric S: <x|y> = sum over k, l of x[k] S[k][l] y[l]. S must be real and
// V.Nj x V.Nj; complex input or an S of another shape is reported and gives the null matrix. A
// row whose norm in S is zero or negative (S not positive definite) becomes a zero row.
CompactMatrixType GSOrthogonalizeWithNonOrthoBasis(const CompactMatrixType& V, const CompactMatrixType& S);

// The n x n matrix T (named "Matrix") for which T A is the diagonal matrix of the Euclidean row
// norms of A, in A's row order, found by Gauss elimination on the rows (one exchange when
// A[0][0] is 0, none later). A must be real and square with linearly independent rows;
// otherwise the reason is printed and a plain std::exception thrown, also for an empty A.
CompactMatrixType GaussEliminationTransformation(const CompactMatrixType& A);
