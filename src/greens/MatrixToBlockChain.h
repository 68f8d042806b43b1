// A dense Hermitian matrix brought into block chain (block tridiagonal) or block star (block
// arrow) form with blocks of t x t, the first t basis vectors being the impurity orbitals,
// together with the unitary U that does it.
#pragma once

#include "core/Matrix.h"
#include "greens/BlockChains.h"

// Rows of U are the new basis vectors in the basis of H; every block of a result is the
// corresponding block of conj(U) H U^T (MatrixTransformPart). The nb = ceil(N / t) levels cover
// the indices V t .. min(V t + t, N) - 1, so the last one is smaller when t does not divide N.
// H is only read; U and the result record must own nothing on entry and are initialised here.
// A block size t = 0 or t > N is refused with a message and 1.

// Block chain: a[V] the diagonal blocks, b[V] the couplings of levels V and V+1. A sweep from
// the impurity block rotates the rest of the space by the singular vectors of its couplings to
// the current block (dropping directions that couple below 100 * 2.220446049250313e-16 times the
// block's diagonal) and into the eigenbases of the new block and of the rest; it stops early when
// the rest no longer couples. With t >= N - t, U is the identity. U is named
// "BlokTridiagonalizer of " followed by H's name. 0 success; 1 on failure (after a message,
// unless the storage of U or of BT's frame cannot be had), and then U and BT own nothing.
int BlokTriDiagonalize(MatrixType H, MatrixType* U, BlokTriDiagonalMatrixType* BT, unsigned t);
// The same operation under a second name.
int MatrixToBlokTriDiagonalMatrix(MatrixType H, MatrixType* U, BlokTriDiagonalMatrixType* BT, unsigned t);

// Block star: the first t rows of U are the first t unit vectors, the others the eigenvectors
// of the bath block (H without its first t rows and columns) in ascending order of their
// eigenvalues, each with its phase fixed so that the sum of its couplings to the impurity
// orbitals is real and not negative. a[0] is the impurity block, a[V] (V >= 1) the diagonal bath
// blocks, b[l] the couplings of the impurity orbitals to the bath states of level l+1. U is
// named "Eigenvectors of Minor of " followed by H's name. 0 success, 1 after a message on
// failure. When the eigen-solver, the transform or the assembly fails, the records initialised
// so far stay so (release them with FreeMatrix and FreeBlokAndersonMatrix; a second release is
// harmless); when the result would hold non-finite numbers both are released.
int MatrixToBlokAndersonMatrix(MatrixType H, MatrixType* U, BlokAndersonMatrixType* BA, unsigned t);

// The split of the block star at the Fermi level into two block chains is not provided: returns
// 1 and touches nothing.
int MatrixToBlokDoubleTriDiagonalMatrixNoOverlap(MatrixType H, MatrixType* U, MatrixType* second,
                                                 BlokDoubleTriDiagonalMatrixType* D, unsigned t, double Ef);
