// Growth of a wave function's basis by hops inside restriction groups.
#pragma once

#include "wavefunction/DeterminantRestriction.h"
#include "wavefunction/WaveFunction.h"

// Replaces psi by (1 + sum over every group g and every pair j < k of fermion modes marked in
// g of c+_j c_k + c+_k c_j) psi, kept within the restrictions R: one restricted application
// that adds every determinant one hop away inside a group. 0 on success; 1 after a warning,
// with psi unchanged, when the application fails or R does not fit psi's modes.
int ExtendBasisUsingRestrictions(const DeterminantRestrictionType& R, WaveFunctionType* psi);
