// Algebra of block wave functions: linear combinations of the members of one block added to
// another block (whose basis grows to hold both), overlap matrices of two blocks, and
// Gram-Schmidt orthonormalisation of a block and of lists of blocks on one basis.
//
// Matrices are CompactMatrixType: a combination reads M(k, l) at Data[k*Nj + l], an overlap
// writes <A_k|B_l> at Data[k*Ni + l] of a square M. Scalar products conjugate the first operand.
#pragma once

#include "core/CompactMatrix.h"
#include "wavefunction/WaveFunction.h"

// A_k += B_k for k < n. 0, or 1 after a message when A could not grow (what was added is
// taken back; A keeps the determinants it gained, with coefficient 0) or when A and B do not
// fit together (other determinant length, other kind; nothing changed).
int RealBlockWaveFunctionAddUnionBasis(WaveFunctionType* A, const WaveFunctionType* B, unsigned n);
int ComplexBlockWaveFunctionAddUnionBasis(WaveFunctionType* A, const WaveFunctionType* B, unsigned n);
// A_k +-= sum over l < nB of M(k, l) B_l for k < nA; the complex forms use conj(M(k, l)) and
// want a complex M, the real forms a real one, of at least nA rows and nB columns. With
// nB = 0 the adding forms still append B's determinants to A (coefficient 0); the
// subtracting ones return at once. Failures as above.
int RealBlockWaveFunctionAddMultipliedUnionBasis(WaveFunctionType* A, unsigned nA, const WaveFunctionType* B,
                                                 unsigned nB, CompactMatrixType M);
int RealBlockWaveFunctionSubtractMultipliedUnionBasis(WaveFunctionType* A, unsigned nA,
                                                      const WaveFunctionType* B, unsigned nB,
                                                      CompactMatrixType M);
int ComplexBlockWaveFunctionAddMultipliedUnionBasis(WaveFunctionType* A, unsigned nA,
                                                    const WaveFunctionType* B, unsigned nB,
                                                    CompactMatrixType M);
int ComplexBlockWaveFunctionSubtractMultipliedUnionBasis(WaveFunctionType* A, unsigned nA,
                                                         const WaveFunctionType* B, unsigned nB,
                                                         CompactMatrixType M);

// M(k, l) = <A_k|B_l> in the nA x nB corner of the square, initialised M (order at least nA
// and nB), the rest of M set to 0. The kernels want blocks and M of one kind; the dispatcher
// also fills a complex M from real blocks and the real parts of a real M from complex ones.
// The block with fewer elements is walked. 0, or 1 after a message (M then incomplete).
// nA = 0 or nB = 0 leaves M untouched.
int RealBlockWaveFunctionDotProduct(const WaveFunctionType* A, unsigned nA, const WaveFunctionType* B,
                                    unsigned nB, CompactMatrixType* M);
int ComplexBlockWaveFunctionDotProduct(const WaveFunctionType* A, unsigned nA, const WaveFunctionType* B,
                                       unsigned nB, CompactMatrixType* M);
int BlockWaveFunctionDotProduct(const WaveFunctionType* A, unsigned nA, const WaveFunctionType* B,
                                unsigned nB, CompactMatrixType* M);
// Initialises M (owning nothing on entry) as the n x n overlap of the members with each
// other, complex when the block is; n = 0 gives an empty real matrix. 0, or 1 when M could
// not be made.
int BlockWaveFunctionCalculatOverlapMatrixSerial(const WaveFunctionType* block, unsigned n,
                                                 CompactMatrixType* M);

// Modified Gram-Schmidt of the members in order; a member left with a norm below 2^-26
// becomes the zero vector. The list forms take b blocks of n members each, all on one basis:
// each member is reduced against every member of the earlier blocks, then against the earlier
// members of its own block. The last-block form changes block b-1 only. 0, or 1 after a
// message when the blocks are not on one basis (or b = 0 for the last-block form).
int BlockWaveFunctionOrthonormalizeSameBasis(WaveFunctionType* block, unsigned n);
int ListOfBlockWaveFunctionsOrthonormalizeSameBasis(WaveFunctionType** blocks, unsigned n, unsigned b);
int ListOfBlockWaveFunctionsOrthonormalizeLastBlockSameBasis(WaveFunctionType** blocks, unsigned n,
                                                             unsigned b);
