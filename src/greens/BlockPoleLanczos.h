// Block chains from block pole lists by a block Lanczos of a diagonal matrix (also projected onto
// fewer states), the dense matrices of pole lists and block response functions, and the block
// Lanczos of a dense Hermitian matrix without re-orthogonalisation.
#pragma once

#include "core/CompactMatrix.h"
#include "greens/BlockAnderson.h"
#include "greens/BlockListOfPoles.h"
#include "greens/BlockTriDiagonal.h"
#include "greens/ResponseFunction.h"

// Block Lanczos of diag(D) (n energies) from the b rows of V (b x n): at most levels (its integer
// part) levels of b rows each, every new row orthogonalised against all rows before it. Each row
// is judged against a size of its own, so that neither a channel's weight nor the unit of energy
// nor the energy zero decides what is kept: a row of V is dropped when the rows before it span it
// to within threshold in squared norm relative to its own (its norm goes into B0, so a weak
// channel is kept however weak), a later row when what is left of it is within threshold, in the
// same sense, of the part of the row it came from times D outside that row's level (its coupling
// back and what is left after the earlier levels), or of rounding size against the chain so far.
// The threshold is never taken below the square of some rounding units. A dropped row becomes a
// zero row (V's dropped rows go to the end of level 0); a level whose rows are all dropped ends
// the chain there. chain (fresh) gets V's kind, B0 with V = conj(B0) Q0, and A and B blocks with
// the chain's V (z - D)^-1 V^H = conj(B0) [(z - M)^-1]_{level 1} B0^T. Q (fresh) gets the
// orthonormal basis rows, b per level, of V's kind. 1 after a message (nothing left allocated).
int DiagonalMatrixBlockTridiagonalize(const double* D, const CompactMatrixType* V, CompactMatrixType* Q,
                                      BlockTriDiagonalMatrixType* chain, double levels, double threshold);
// The chain (fresh) of at most levels levels with the same G(z) as the poles: factors S_k of the
// weights (S_k^H S_k = W_k, made from the channels' correlations so that a weak channel keeps its
// part) start the Lanczos, A0 = the constant block, mu the poles' mu. 1 after a message.
int BlockListOfPolesToBlockTridiagonalMatrix(BlockListOfPoles poles, BlockTriDiagonalMatrixType* chain,
                                             unsigned levels, double threshold);
// The chain of R G R^H without its constant part (R is m x BlockSize; the chain has block size m).
int BlockListOfPolesToBlockTridiagonalMatrixReduceDimension(BlockListOfPoles poles,
                                                            BlockTriDiagonalMatrixType* chain,
                                                            const CompactMatrixType* R, unsigned levels,
                                                            double threshold);
// The natural-impurity-orbital form of R G R^H: A0 = R a0 R^H, the Fermi-weighted pole lists at
// the poles' mu and temperature kT reduced to chains of ncon + 1 and nval + 1 levels.
int BlockListOfPolesToBlockNaturalImpurityOrbitalMatrixReduceDimension(
    const BlockListOfPoles* poles, BlockNaturalImpurityOrbitalMatrixType* form, const CompactMatrixType* R,
    double kT, unsigned nval, unsigned ncon);
// The block star of R G R^H (without its constant part) through the reduced chain of levels
// levels.
int BlockListOfPolesToBlockAndersonMatrixReduceDimension(BlockListOfPoles poles,
                                                         BlockAndersonMatrixType* star,
                                                         const CompactMatrixType* R, unsigned levels);

// M (fresh) = the dense matrix of the chain of the poles with as many levels as poles (the
// WithDeflation form honours the chain's per-level sizes). 1 after a message.
int BlockListOfPolesToCompactMatrix(const BlockListOfPoles* poles, CompactMatrixType* M, double threshold);
int BlockListOfPolesToCompactMatrixWithDeflation(const BlockListOfPoles* poles, CompactMatrixType* M,
                                                 double threshold);
// The dense matrix of a block response function by its letter (either case): t its chain
// (deflated when asked), a its star, l its poles' chain, n its natural-impurity-orbital form.
// 1 for a scalar record (with a message only when its letter is none of t, a, l, n), after a
// message for an unknown letter, and when the matrix cannot be made.
int ResponseFunctionToCompactMatrix(const ResponsefunctionType* R, CompactMatrixType* M, bool deflation,
                                    double threshold);
// M (fresh, (N+1) b square, the poles' kind): block (0,0) = a0, block (i,0) = S_i, the factor of
// W_i above (S_i^H S_i = W_i), block (0,i) = S_i^H, block (i,i) = E_i times the identity, so that
// [(z - M)^-1]_00 = (z - a0 - sum over i of W_i/(z - E_i))^-1. 1 after a message.
int BlockListOfPolesInversedToCompactMatrix(const BlockListOfPoles* poles, CompactMatrixType* M);

// Block Lanczos of the Hermitian H (order n) from the first BlockSize unit vectors, N levels,
// without re-orthogonalisation against earlier levels: chain (fresh) of H's kind with
// B0 = identity, so that its G(z) is the top-left block of (z - H)^-1 while the Krylov blocks
// stay independent. A residual column is singular when it is within threshold, in squared norm,
// of the part of H q it came from outside q's level (its coupling back and itself), or of
// rounding size against the chain so far; singular couplings are reported and the run goes on.
// N < 2, a BlockSize of 0 or above n, or a non-square H are refused with a message and 1.
int CompactMatrixBlockBandTridiagonalizeHermitianNoReorthogonalization(const CompactMatrixType* H,
                                                                       BlockTriDiagonalMatrixType* chain,
                                                                       double threshold, unsigned N,
                                                                       unsigned BlockSize);
