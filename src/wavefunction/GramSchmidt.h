// Gram-Schmidt: projecting one wave function out of an orthonormal list (same, conserved or
// united basis), and orthonormalising a whole list in place.
#pragma once

#include "wavefunction/WaveFunction.h"

// psi -= sum over i of <phi_i|psi> phi_i, updating psi before each next coefficient; the
// phi_i are taken as orthonormal and of psi's kind. psi is not normalised.
void RealWaveFunctionOrthogonalizeSameBasis(WaveFunctionType* psi, const WaveFunctionType* phi, unsigned n);
void ComplexWaveFunctionOrthogonalizeSameBasis(WaveFunctionType* psi, const WaveFunctionType* phi,
                                               unsigned n);
void RealWaveFunctionOrthogonalizeConserveBasis(WaveFunctionType* psi, const WaveFunctionType* phi,
                                                unsigned n);
void ComplexWaveFunctionOrthogonalizeConserveBasis(WaveFunctionType* psi, const WaveFunctionType* phi,
                                                   unsigned n);
// psi's basis grows as needed: 0, or 1 when it could not (the projections before stay done).
int RealWaveFunctionOrthogonalize(WaveFunctionType* psi, const WaveFunctionType* phi, unsigned n);
int ComplexWaveFunctionOrthogonalize(WaveFunctionType* psi, const WaveFunctionType* phi, unsigned n);
// Dispatchers on psi's kind: 1 after a message, with psi unchanged, when a phi_i is of
// another kind, has determinants of another length, or (same basis) another size.
int WaveFunctionOrthogonalizeSameBasis(WaveFunctionType* psi, const WaveFunctionType* phi, unsigned n);
int WaveFunctionOrthogonalizeConserveBasis(WaveFunctionType* psi, const WaveFunctionType* phi, unsigned n);
int WaveFunctionOrthogonalize(WaveFunctionType* psi, const WaveFunctionType* phi, unsigned n);

// Orthonormalise list[0..*n-1] in place. A member whose norm is too small (a real one at most
// x, a complex one below x) is removed (reduce; *n is lowered) or left as a zero function.
// Same-basis lists share one basis; removal then frees only the member's values.
// 0 on success; 1 after a message when a member could not take a projection because its
// basis could not grow: the list is then not orthonormal.
int RealWaveFunctionListOrthogonalizeSameBasis(WaveFunctionType* list, unsigned* n, double x, bool reduce);
int ComplexWaveFunctionListOrthogonalizeSameBasis(WaveFunctionType* list, unsigned* n, double x, bool reduce);
int RealWaveFunctionListOrthogonalize(WaveFunctionType* list, unsigned* n, double x, bool reduce);
int ComplexWaveFunctionListOrthogonalize(WaveFunctionType* list, unsigned* n, double x, bool reduce);
// Lists of mixed kinds: every member is made complex when any is. The different-basis forms
// then make each member real again whose imaginary part has a norm below DBL_EPSILON.
// 1 after a message when a promotion failed, the members do not fit together, or a
// projection failed.
int WaveFunctionListOrthogonalizeSameBasis(WaveFunctionType* list, unsigned* n, double x, bool reduce);
int WaveFunctionListOrthogonalizeDifferentBasis(WaveFunctionType* list, unsigned* n, double x, bool reduce);
int WaveFunctionListOrthogonalize(WaveFunctionType* list, unsigned* n, double x, bool reduce);
