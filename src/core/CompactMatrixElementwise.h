// In-place operations on a CompactMatrixType that need no matrix product: transposes, the
// inverse through LAPACK, scaling, sums and the weighted sum into a shifted window. A real
// matrix becomes complex when a complex operand or factor meets it; no operation renames.
// Results are 0 for success and 1 for failure unless stated; messages go to standard output.
#pragma once

#include "core/CompactMatrix.h"
#include "core/Complex.h"

// M := M^T without conjugation (Ni and Nj swapped). A failed allocation for a non-square
// matrix leaves M unchanged.
int CompactMatrixTranspose(CompactMatrixType* M);
// M := M^dagger: conjugated when complex, then transposed; the transpose's result.
int CompactMatrixConjugateTranspose(CompactMatrixType* M);
// M := M^-1 in place through getrf/getri on M with its rows and columns scaled by powers of
// two to a largest element (by the larger of its parts) in [0.5, 1) each. 0.0 on success (an
// empty matrix is its own inverse), -1.0 when M is not square, 1.0 when LAPACK reports a
// failure, when a pivot of the scaled factorisation is within 16 n eps of the scaled matrix's
// largest element (a singular matrix, whatever the rounding of the BLAS kernel; a badly scaled
// one, a diagonal one above all, is inverted), when an element of M or of its inverse is not
// a finite double, or when scratch cannot be had. After such a failure M holds the scaled
// factors, or M itself for an element that is not finite: the caller must not use it as an
// inverse.
double CompactMatrixInverse(CompactMatrixType* M);
// Every element (both parts) multiplied by x.
void CompactMatrixScale(CompactMatrixType* M, double x);
// M *= z; a z with an imaginary part of exactly 0 keeps a real M real. If M cannot be made
// complex it is left unchanged.
void CompactMatrixScaleComplex(CompactMatrixType* M, Complex16 z);
// M += B and M -= B for B of exactly M's shape.
int CompactMatrixAdd(CompactMatrixType* M, const CompactMatrixType* B);
int CompactMatrixSub(CompactMatrixType* M, const CompactMatrixType* B);
// M[ishift + i][jshift + j] += (re + i im) B[i][j]; the window must lie inside M (negative
// shifts are refused). M stays real when B is real and im is 0.
int CompactMatrixAddShifted(CompactMatrixType* M, CompactMatrixType B, double re, double im, int ishift,
                            int jshift);
