// A dense Hermitian matrix brought into chain (continued-fraction) or star (Anderson) form with
// respect to its first basis vector, together with the unitary U that does it.
#pragma once

#include "core/Matrix.h"
#include "greens/AndersonMatrix.h"
#include "greens/DoubleChain.h"
#include "greens/TriDiagonalMatrix.h"

// Rows of U are the new basis vectors in the basis of H (row k the k-th chain or star state), so
// that conj(U) H U^T (MatrixTransform) is the chain's tridiagonal or the star's arrow matrix. H is
// only read. U and the result record must own nothing on entry and are initialised here.

// Lanczos from the first basis vector with full re-orthogonalisation: T.N = N, a[k] the level of
// chain state k-1, b[k] (1 <= k < N) the coupling of states k-1 and k, a[0] = 0, b[0] = 1. T is
// named "TriDiagonal form of " and U "TriDiagonalizer of " followed by H's name.
// When the first vector's Krylov space closes at dimension j < N (a coupling at or below 1e-12
// times the Frobenius norm of H), b[j] is 0 and the chain goes on from the basis vector with the
// largest remainder after the states so far, orthonormalised against them: U stays unitary,
// the tridiagonal form stays exact and G(z) of the first vector is unchanged.
// 0 success; 2 for a non-square H (nothing touched, no message); 1 after a message for order 0
// or when the chain would hold non-finite numbers (both records then own nothing), 1 when an
// initialisation fails (U is released when T cannot be had).
int TriDiagonalize(MatrixType H, MatrixType* U, TriDiagonalMatrixType* T);
// The same operation under a second name.
int MatrixToTriDiagonalMatrix(MatrixType H, MatrixType* U, TriDiagonalMatrixType* T);
// Not provided: returns 1 and touches nothing.
int MatrixToTriDiagonalMatrixNonOrthogonal(MatrixType H, TriDiagonalMatrixType* T);

// Star form: A.N = N, a[1] = Re H[0][0], a[2..N] the eigenvalues of the bath block (H without
// its first row and column) in ascending order, b[k] >= 0 the coupling of the impurity to the
// bath state of level a[k+1], a[0] = 0, b[0] = 1. Row 0 of U is the first unit vector, row k the
// bath eigenvector of level a[k+1] with its phase fixed so that its coupling is real and not
// negative. U is named "Eigenvectors of Minor of " followed by H's name.
// 0 success, 1 after a message on failure. When the eigen-solver or a storage request fails, the
// records initialised so far stay so (release them with FreeMatrix and FreeAndersonMatrix; a
// second release is harmless); when the star would hold non-finite numbers both are released.
int MatrixToAndersonMatrix(MatrixType H, MatrixType* U, AndersonMatrixType* A);

// The transformation shared by the star and the block star with t (1 <= t <= N) impurity
// orbitals: U (owning nothing on entry) gets the first t unit vectors as rows 0 .. t-1 and the
// eigenvectors of the bath block (rows and columns t .. N-1) as rows t .. N-1, their levels going
// to levels[0 .. N-t-1] in ascending order; the phase of bath row i makes the sum over p < t of
// element (p, i) of conj(U) H U^T real and not negative, and couplings[i-t] (when not null)
// receives that sum. 0; 1 after the messages of the eigen-solver (or when scratch or the
// transform cannot be had), U then initialised; 2 when U cannot be initialised.
int StarTransformation(MatrixType H, unsigned t, MatrixType* U, double* levels, double* couplings,
                       const char* caller);

// The split of the star at the Fermi level Ef into two chains is not provided: the star of H is
// built in scratch (its messages appear when that fails) and 1 is returned; U, second and D are
// never written.
int MatrixToDoubleTriDiagonalMatrixNoOverlap(MatrixType H, MatrixType* U, MatrixType* second,
                                             DoubleTriDiagonalMatrixType* D, double Ef);
