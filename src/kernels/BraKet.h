// Overlaps and matrix elements between states: <a|b> by the cheapest product the two storages
// allow, <a|O|b>, and the overlap matrix of two lists of states.
#pragma once

#include <vector>

#include "core/CompactMatrix.h"
#include "core/Complex.h"
#include "operator/Operator.h"
#include "wavefunction/WaveFunction.h"

// <a|b>. One and the same state gives its squared norm with imaginary part exactly 0; states
// that share one key list are multiplied over the shared basis without look-ups.
Complex16 StateOverlap(const WaveFunctionType& a, const WaveFunctionType& b);

// *z = <a|O|b>; one and the same state gives its expectation value. 0, or 1 when that
// expectation value cannot be computed (*z is then 0).
int StateMatrixElement(const OperatorType& O, const WaveFunctionType& a, const WaveFunctionType& b,
                       Complex16* z);

// M(i, j) = <bra_i|ket_j> as a complex bra.size() x ket.size() matrix, which M (owning nothing)
// receives. With gram the two lists are one and the same: the diagonal then holds the squared
// norms and the lower triangle the conjugates of the upper one, which halves the work. 0, or 1
// when memory ran out or gram is set for lists of different lengths (M then owns nothing).
int OverlapMatrix(const std::vector<WaveFunctionType>& bra, const std::vector<WaveFunctionType>& ket,
                  bool gram, CompactMatrixType* M);
