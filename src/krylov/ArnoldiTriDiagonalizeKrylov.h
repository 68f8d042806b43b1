// Arnoldi reduction of an operator that need not be Hermitian: an orthonormal basis q(0), ..,
// q(n-1) of the Krylov space of H and psi and the upper Hessenberg matrix h(j,k) = <q(j)|H|q(k)>.
//
// The caller sets up M with n = Ni = Nj >= 1 and zero elements, and provides PsiBasis with room
// for n records (contents ignored). The routine writes M's ConstantPart (0) and Weight (the norm
// of the starting state), h(j,k) for j <= k + 1 and k < n - 1 from one projection pass per level,
// and the last column from the matrix-element kernel; entries below the first subdiagonal keep
// the caller's zeros. The complex kinds write real and imaginary parts (the subdiagonal is real)
// and turn a real M complex first, with a notice. PsiBasis[0] is the starting state itself
// (normalised and truncated in place), PsiBasis[1..n-1] are new, all owned by the caller; a
// record may be empty (the Krylov space closed, or the start was zero).
//
// Results: 0 success; 1 memory that could not be had (a complex view of a real state, an
// imaginary part for a real M, the scratch column of the last column, an allocation failure
// when no vector can shrink) or a failed last column; 2 refused arguments (operator and state of
// different modes or kinds, an M that is not square or has no storage, no basis array, a
// negative or not-a-number Epsilon). The starting state is released on every failure. On 2, and
// on 1 before the run starts, M and PsiBasis are untouched; after it started, M's elements,
// weight and constant part are zeroed and every PsiBasis record is released and left empty.
#pragma once

#include "core/Matrix.h"
#include "krylov/LanczosTriDiagonalize.h"
#include "operator/Operator.h"
#include "wavefunction/WaveFunction.h"

// By the kinds of H and psi; a real psi with a complex or mixed H runs on a complex view of psi.
int ArnoldiTriDiagonalizeKrylov(OperatorType H, WaveFunctionType psi, double Epsilon, MatrixType* M,
                                WaveFunctionType* PsiBasis);

// Kind functions: operator letter first (R real, C complex, M mixed), state letter second.
int ArnoldiTriDiagonalizeKrylovRR(OperatorType H, WaveFunctionType psi, double Epsilon, MatrixType* M,
                                  WaveFunctionType* PsiBasis);
int ArnoldiTriDiagonalizeKrylovRC(OperatorType H, WaveFunctionType psi, double Epsilon, MatrixType* M,
                                  WaveFunctionType* PsiBasis);
int ArnoldiTriDiagonalizeKrylovCC(OperatorType H, WaveFunctionType psi, double Epsilon, MatrixType* M,
                                  WaveFunctionType* PsiBasis);
int ArnoldiTriDiagonalizeKrylovMC(OperatorType H, WaveFunctionType psi, double Epsilon, MatrixType* M,
                                  WaveFunctionType* PsiBasis);

// The operations of the Arnoldi kind of the given letters, and the reduction itself; psi must be
// of the kind's state letter (else 2).
LanczosKind ArnoldiKindOf(char operatorLetter, char stateLetter);
int ArnoldiRecursion(const LanczosKind& kind, const OperatorType& H, WaveFunctionType psi, double Epsilon,
                     MatrixType* M, WaveFunctionType* PsiBasis);
