// Eigenvalues and eigenvectors of the matrix of a block chain by band reduction (also with
// per-level sizes), and the eigen-operations of the other block forms, which are not provided.
#pragma once

#include <cstdint>

#include "core/CompactMatrix.h"
#include "greens/BlockAnderson.h"
#include "greens/BlockListOfPoles.h"
#include "greens/BlockTriDiagonal.h"

// The n = N BlockSize eigenvalues (ascending, into the caller's array) of the chain's matrix:
// A1..AN on the diagonal, Bk and Bk^H beside it. The band of width 2 BlockSize - 1 is reduced
// to a real tridiagonal matrix (dsbtrd or zhbtrd), whose eigenproblem is solved. 0, or 1 after
// a message.
int BlockTriDiagonalMatrixEigenValues(const BlockTriDiagonalMatrixType* M, double* e);
// The same with level k using the leading sizes[k] rows and columns of its blocks (sizes has N+1
// entries; a level of size 0 is left out): the sizes[1] + ... + sizes[N] eigenvalues of a chain
// whose dropped directions are zero rows and columns, without a zero for each of them.
int BlockTriDiagonalMatrixEigenValuesWithDeflation(const BlockTriDiagonalMatrixType* M, double* e,
                                                   const uint32_t* sizes);
// The same with the eigenvectors as the rows of V (fresh, n x n, of the chain's kind): row k
// belongs to e[k], sum over j of M[i][j] V[k][j] = e[k] V[k][i].
int BlockTriDiagonalMatrixEigenSystem(const BlockTriDiagonalMatrixType* M, double* e, CompactMatrixType* V);
// The same with level k using the leading sizes[k] rows and columns of its blocks (sizes has
// N+1 entries; a level of size 0 is left out): n = sizes[1] + ... + sizes[N].
int BlockTriDiagonalMatrixEigenSystemWithDeflation(const BlockTriDiagonalMatrixType* M, double* e,
                                                   CompactMatrixType* V, const uint32_t* sizes);

// Not provided for these forms: the first four return 0 and touch nothing, the star's print
// "Not implemented <name>" and return 1.
int BlockListOfPolesEigenValues(const BlockListOfPoles* P, double* e);
int BlockListOfPolesEigenSystem(const BlockListOfPoles* P, double* e, CompactMatrixType* V);
int BlockNaturalImpurityOrbitalMatrixEigenValues(const BlockNaturalImpurityOrbitalMatrixType* F, double* e);
int BlockNaturalImpurityOrbitalMatrixEigenSystem(const BlockNaturalImpurityOrbitalMatrixType* F, double* e,
                                                 CompactMatrixType* V);
int BlockAndersonMatrixEigenValues(const BlockAndersonMatrixType* S, double* e);
int BlockAndersonMatrixEigenSystem(const BlockAndersonMatrixType* S, double* e, CompactMatrixType* V);
