// The value of a block Green's function, a BlockSize x BlockSize complex matrix, at one complex
// energy z = omega + i Gamma/2 (Gamma a Lorentzian full width), for each block form and for a
// block response-function record by its letter.
#pragma once

#include "core/CompactMatrix.h"
#include "greens/BlockAnderson.h"
#include "greens/BlockListOfPoles.h"
#include "greens/BlockTriDiagonal.h"
#include "greens/ResponseFunction.h"

// Each initialises result (owning nothing on entry) as a complex BlockSize square matrix with
// constant part 0, weight 1 and mu 0, fills it and returns 0; the caller frees it. 1 after a
// message when the result cannot be made (result then owns nothing). The forms are only read;
// their blocks are handed to the matrix routines as views, never copied.

// a0 + sum over poles l of W_l / (z - E_l).
int EvaluateBlockListOfPoles(const BlockListOfPoles* P, CompactMatrixType* result, double omega,
                             double Gamma);
// A0 + conj(B0) (z - A1 - sum over k = 2..N of B(k-1) (z - Ak)^-1 B(k-1)^H)^-1 B0^T.
int EvaluateBlockAndersonMatrix(const BlockAndersonMatrixType* S, CompactMatrixType* result, double omega,
                                double Gamma);
// A0 + conj(B0) X1 B0^T, Xk = (z - Ak - Bk X(k+1) Bk^H)^-1, XN = (z - AN)^-1; A0 for N = 0. The
// whole BlockSize of every level is used, whatever BlockSizes says.
int EvaluateBlockTriDiagonalMatrix(const BlockTriDiagonalMatrixType* M, CompactMatrixType* result,
                                   double omega, double Gamma);
// A0 + Gcon(z) + Gval(z); 1 after "CompactMatrixCopy failed in EvaluateBlockNaturalImpurityOrbital"
// when A0 cannot be copied.
int EvaluateBlockNaturalImpurityOrbital(const BlockNaturalImpurityOrbitalMatrixType* F,
                                        CompactMatrixType* result, double omega, double Gamma);
// The same with the form as an untyped pointer.
int EvaluateBlockListOfPoles(const void* P, CompactMatrixType* result, double omega, double Gamma);
int EvaluateBlockAndersonMatrix(const void* S, CompactMatrixType* result, double omega, double Gamma);
int EvaluateBlockTriDiagonalMatrix(const void* M, CompactMatrixType* result, double omega, double Gamma);
int EvaluateBlockNaturalImpurityOrbital(const void* F, CompactMatrixType* result, double omega, double Gamma);

// By the record's letter in either case: 'A' star, 'L' poles, 'N' natural impurity orbitals,
// 'T' chain. A record that is not a block record or holds no form, and another letter (after
// "Error in LuaPush_ResponseFunction: Type of Response function should be either T/t,A/a,L/l, or
// N/n and not %c\n"), give 1 with result untouched: there is no value to give.
int EvaluateBlockResponsefunctionType(const ResponsefunctionType* R, CompactMatrixType* result, double omega,
                                      double Gamma);

// The chain's value into X, an initialised complex BlockSize square matrix (its old content does
// not matter), at z = re + i im: the loop that the evaluation and the spectra of a chain share.
// 0, or 1 after a message when a matrix operation fails.
int BlockTriDiagonalMatrixValueInto(const BlockTriDiagonalMatrixType* M, CompactMatrixType* X, double re,
                                    double im);
