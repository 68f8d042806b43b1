// Block band (block tridiagonal) reduction of a dense Hermitian matrix by the block Lanczos
// recursion from a block of start vectors, with explicit re-orthogonalisation and deflation.
#pragma once

#include "core/CompactMatrix.h"
#include "greens/BlockTriDiagonal.h"

// H: n x n Hermitian; V: b x n, one start vector per row. M (overwritten without being released)
// gets BlockSize b, N = min(count, n) and the chain of G(z) = <V_j|(z - H)^-1|V_k> as every
// block chain reads it: B0(j, i) = <Q_1,i|V_j>, A_f(j, i) = <Q_f,j|H|Q_f,i> and
// B_f(j, i) = <Q_f,j|H|Q_(f+1),i>, Q_f the r_f orthonormal rows of level f; BlockSizes[f] = r_f
// (0 past the last level made). A0 is not computed.
//
// When the run makes all count levels, the last level's onsite block A_count and its coupling
// B_(count-1) are computed only with lastLevel: without it the chain ends one level short, which
// the builders that keep a fixed number of levels rely on; with it a run of count = n/b levels
// holds H whole, so that the chain's eigenvalues are H's. A run that ends on an empty block is
// whole either way.
//
// Each row is judged against a size of its own, so that a weak one is never dropped for being
// weak: a start vector against its norm (which goes into B0), a new row against the part of
// H Q_f,k outside level f that it came from. A direction whose singular value among the rows so
// divided is at or below threshold (never below some rounding units) counts as zero (the row is
// dropped), and so does one of rounding size against the chain so far, where a Krylov space
// closes; a level made of the rounding of the coupling before it (a start that H maps onto
// itself at the energy zero) ends the chain before it. The levels kept depend neither on the
// unit of H nor on its energy zero. Every new block is
// projected, twice, out of the depth newest blocks (4294967295 reaches all of them);
// gramSchmidt adds a Gram-Schmidt pass over each new block; returnBasis replaces V by the rows
// of every level in order. A complex H with a real V makes V complex in place; a real H with a
// complex V runs on a complex copy of H.
//
// 0 success; 1 after a message when storage cannot be had or an orthonormalisation or a
// conversion fails (M keeps what was written, V is left as it was); 2 refused arguments (H not
// square, V not of H's width or without rows, count not within 1..n, depth below 2, a negative
// or not-a-number threshold), M and V untouched.
int CompactMatrixBlockBandDiagonalize(const CompactMatrixType* H, CompactMatrixType* V,
                                      BlockTriDiagonalMatrixType* M, double threshold, unsigned count,
                                      unsigned depth, bool gramSchmidt, bool returnBasis,
                                      bool lastLevel = false);
// The variants on H and V of one kind (real: both real; complex: both complex).
int CompactMatrixBlockBandDiagonalizeReal(const CompactMatrixType* H, CompactMatrixType* V,
                                          BlockTriDiagonalMatrixType* M, double threshold, unsigned count,
                                          unsigned depth, bool gramSchmidt, bool returnBasis,
                                          bool lastLevel = false);
int CompactMatrixBlockBandDiagonalizeComplex(const CompactMatrixType* H, CompactMatrixType* V,
                                             BlockTriDiagonalMatrixType* M, double threshold, unsigned count,
                                             unsigned depth, bool gramSchmidt, bool returnBasis,
                                             bool lastLevel = false);
