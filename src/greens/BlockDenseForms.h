// The block forms of a Green's function written out as the dense one-particle matrix whose
// impurity block they describe (block star, block chain whole, deflated or in part, natural-
// impurity-orbital form), and the constant and weight blocks of a block response function.
#pragma once

#include "core/CompactMatrix.h"
#include "greens/BlockAnderson.h"
#include "greens/BlockTriDiagonal.h"
#include "greens/ResponseFunction.h"

// Each fills M (owning nothing on entry; sizes and kind set here, zero-filled) and returns 0, or
// 1 when M cannot be made (after "InitCompactMatrix failed in <name>" but for the star, which
// prints nothing). Block (p, q) of M is rows p n.., columns q n.., n the block size.

// N n square: block (0,0) = A1, block (k,k) = A(k+1), (0,k) = Bk and (k,0) = Bk^H; the star's
// name and mu.
int BlockAndersonMatrixToCompactMatrix(const BlockAndersonMatrixType* S, CompactMatrixType* M);
// N n square block tridiagonal matrix of levels 1..N: A blocks on the diagonal, Bk at (k-1, k)
// and Bk^H at (k, k-1); name "Matrix", mu 0.
int BlockTriDiagonalMatrixToCompactMatrix(const BlockTriDiagonalMatrixType* T, CompactMatrixType* M);
// The same with level k cut to its leading BlockSizes[k] rows and columns.
int BlockTriDiagonalMatrixToCompactMatrixWithDeflation(const BlockTriDiagonalMatrixType* T,
                                                       CompactMatrixType* M);
// Levels start+1..end+1 only (start <= end <= N-1); the failure line names
// BlockTriDiagonalMatrixToCompactMatrix.
int BlockTriDiagonalMatrixPartToCompactMatrix(const BlockTriDiagonalMatrixType* T, CompactMatrixType* M,
                                              unsigned start, unsigned end);
// The natural orbitals (blocks 0 and 1), val's levels 2..Nv and con's levels 2..Nc, from TMT
// and the tails of the chains. A chain with fewer than two levels adds no block of its own, so
// M is square of 2 + max(Nv - 1, 0) + max(Nc - 1, 0) blocks.
int BlockNaturalImpurityOrbitalMatrixToCompactMatrix(const BlockNaturalImpurityOrbitalMatrixType* G,
                                                     CompactMatrixType* M);
// Builds the same matrix (the levels are not cut) and returns 1.
int BlockNaturalImpurityOrbitalMatrixToCompactMatrixWithDeflation(
    const BlockNaturalImpurityOrbitalMatrixType* G, CompactMatrixType* M);

// The constant block (GetA0) and the weight block (GetB0) of a block response function, as a
// fresh n x n matrix of the form's kind with the form's mu. A0 of a natural-impurity-orbital form
// is its A0 plus the constant blocks of both chains; B0 of a pole list or a natural-impurity-
// orbital form is zero. 1 and M untouched for a record that is not a block form; 0 and M untouched
// for an unknown letter; 1 after a message when M cannot be made.
int BlockResponseFunctionGetA0(const ResponsefunctionType* R, CompactMatrixType* M);
int BlockResponseFunctionGetB0(const ResponsefunctionType* R, CompactMatrixType* M);
