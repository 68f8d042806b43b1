// Eigenvalues and eigenvectors of the matrices behind chains and stars, and the trivial
// eigensystem of a pole list. Eigenvalues come in ascending order into a caller array of at
// least N doubles; eigenvectors are the rows of a matrix the operation initialises (row k
// belongs to eigenvalue k, column c is chain or star site c), which the caller frees.
#pragma once

#include "core/CompactMatrix.h"
#include "core/Matrix.h"
#include "greens/AndersonMatrix.h"
#include "greens/ListOfPoles.h"
#include "greens/TriDiagonalMatrix.h"

// The chain's tridiagonal matrix (a[1..N], b[1..N-1]); 0, or 1 after a message (N = 0
// included).
int TriDiagonalMatrixToEigenvalues(TriDiagonalMatrixType T, double* e);
int TriDiagonalMatrixToEigensystem(TriDiagonalMatrixType T, MatrixType* Z, double* e);
int TriDiagonalMatrixToEigensystemCompact(const TriDiagonalMatrixType* T, double* e, CompactMatrixType* Z);

// The star's arrow matrix through its Lanczos chain from the impurity: V has N' <= A.N rows
// (fewer when the Krylov space of the impurity is smaller than the star) and A.N columns.
int AndersonMatrixToEigensystem(AndersonMatrixType A, MatrixType* V, double* e);
// The same for the star whose impurity level is raised by shift (A is not changed).
int AndersonMatrixToEigensystemOnsiteShift(AndersonMatrixType A, double shift, MatrixType* V, double* e);
// Not available: does nothing and returns 0.
int AndersonMatrixToEigenSystemCompact(const AndersonMatrixType* A, double* e, CompactMatrixType* V);

// e = the pole energies in their stored order, V = the N x N identity.
int ListOfPolesToEigensystemCompact(const ListOfPoles* P, double* e, CompactMatrixType* V);
