// Lanczos tridiagonalisation of small operators (stars, real sparse matrices, double chains,
// diagonal matrices of eigenvalues) into chains, from one start vector. All Lanczos vectors are
// kept as rows of a dense matrix and every new vector is re-orthogonalised against all earlier
// ones in two passes; one star variant keeps three vectors and does not re-orthogonalise.
#pragma once

#include "core/Matrix.h"
#include "core/SparseMatrix.h"
#include "greens/AndersonMatrix.h"
#include "greens/DoubleChain.h"
#include "greens/TriDiagonalMatrix.h"

// Every routine fills the caller's empty chain M with at most n sites (n >= 1; a breakdown of
// the recursion lowers M.N) and returns 0, or 1 after a message. L, where returned, is the
// n x d transformation: row i is Lanczos vector i in the operator's basis.

// From the impurity of A with A.N columns in L; M carries A's a[0], b[0] and mu. When the
// Krylov space closes at step i, M.N = i + 1 with a trailing level a = 0 decoupled by b = 0.
int AndersonMatrixToTriDiagonalMatrixPlusT(AndersonMatrixType A, MatrixType* L, TriDiagonalMatrixType* M,
                                           unsigned n);
int AndersonMatrixToTriDiagonalMatrix(AndersonMatrixType A, TriDiagonalMatrixType* M, unsigned n);
// Three-vector recursion without re-orthogonalisation; a closed Krylov space at step i gives
// M.N = i. M is named "Matrix" with mu 0.
int AndersonMatrixToTriDiagonalMatrixNonOrthogonal(AndersonMatrixType A, TriDiagonalMatrixType* M,
                                                   unsigned n);
// From the first basis vector of the real square S; M carries S's constant part and weight.
int SparseMatrixToTriDiagonalMatrix(SparseMatrixType S, MatrixType* L, TriDiagonalMatrixType* M, unsigned n);
// Not available: returns 1.
int SparseMatrixToTriDiagonalMatrixNonOrthogonal(SparseMatrixType S, TriDiagonalMatrixType* M, unsigned n);
// From the central site of D (dimension val.N + con.N + 1); M carries D's a0 and b0. After a
// breakdown M.N stays n and every later level has a = 0 and b = 0.
int DoubleTriDiagonalMatrixToTriDiagonalMatrix(DoubleTriDiagonalMatrixType D, TriDiagonalMatrixType* M,
                                               unsigned n);
// diag(e) from the vector v (count entries, used as given: the caller normalises it); M.N is
// count, less when the Krylov space closes. a[0] = 0, b[0] = 1.
int EigenstateToTridiagonalMatrix(const double* v, const double* e, unsigned count, TriDiagonalMatrixType* M);
