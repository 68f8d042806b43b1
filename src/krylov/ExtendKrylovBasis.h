// A second orthonormal set from an operator applied to a Krylov basis: the i-th new vector is
// O|Basis[i]> made orthogonal to the new vectors before it and normalised, or dropped (left
// empty) when it lies in their span.
#pragma once

#include "operator/Operator.h"
#include "wavefunction/WaveFunction.h"

// NewBasis[0..n-1] are overwritten (their contents ignored) and owned by the caller afterwards;
// Basis[0..n-1] stay the caller's and change only when a memory failure truncates them. A
// vector is dropped when the first projection leaves at most max(eps, 1e-12) of its norm, or
// when the later sweeps show it dependent on the earlier new vectors.
//
// Results: 0 success (n = 0 does nothing); 1 memory that could not be had when every vector is
// a single block (after the lines of the memory rule; every NewBasis record is then released
// and left empty); 2 refused arguments (missing arrays, a basis vector on other modes than O or
// of another kind than the first, a negative or not-a-number Epsilon) with NewBasis untouched.
int ExtendKrylovBasis(OperatorType O, WaveFunctionType* Basis, WaveFunctionType* NewBasis, unsigned n,
                      double Epsilon);

// The same with the application of O given: apply returns 0, or 1 when memory ran out (having
// released its result). For tests of the memory rule.
using ExtendKrylovApply = int (*)(const OperatorType& O, const WaveFunctionType& psi, WaveFunctionType* out);
int ExtendKrylovBasisApplying(ExtendKrylovApply apply, const OperatorType& O, WaveFunctionType* Basis,
                              WaveFunctionType* NewBasis, unsigned n, double Epsilon);
