// The lowest eigenstate of a Hermitian operator H orthogonal to a list of lower states,
// improved from a start psi by alternating basis growth (four shifted applications of H,
// truncated at *eps) and Lanczos cycles of 25 to 99 levels in the grown basis. It stops when
// the energy variance is small or the energy no longer decreases. Progress lines go to
// standard output.
//
// Names end in the kind letters of H (R real, C complex, M mixed) and psi (R, C). psi is
// replaced in place (on a basis it owns); *eps is doubled on every memory failure and the
// caller keeps the doubled value. zero is the convergence tolerance, c an extra offset of the
// spectral shift. The complex solvers turn real lower states complex in place; a real solver
// given a complex lower state makes psi complex and hands over to the complex solver.
//
// Returns 0 on success and 1 after a message naming the function when the arguments are
// refused (operator and state of other modes or kinds, a state without elements or of norm
// 0, a lower state of other modes, null pointers) or psi cannot be made complex. A memory
// failure with a single value block left ends the process through AllocFailed.
#pragma once

#include "operator/Operator.h"
#include "wavefunction/DeterminantRestriction.h"
#include "wavefunction/WaveFunction.h"

// Dispatchers by kinds; a real psi with a complex or mixed H is made complex first.
int LanczosGroundState(OperatorType H, WaveFunctionType* psi, double* eps, double zero, double c,
                       WaveFunctionType* lower, unsigned nlower);
// The growth keeps only determinants that R allows.
int LanczosGroundStateRestricted(OperatorType H, WaveFunctionType* psi, DeterminantRestrictionType R,
                                 double* eps, double zero, double c, WaveFunctionType* lower,
                                 unsigned nlower);

int LanczosGroundStateRR(OperatorType H, WaveFunctionType* psi, double* eps, double zero, double c,
                         WaveFunctionType* lower, unsigned nlower);
int LanczosGroundStateRC(OperatorType H, WaveFunctionType* psi, double* eps, double zero, double c,
                         WaveFunctionType* lower, unsigned nlower);
int LanczosGroundStateCC(OperatorType H, WaveFunctionType* psi, double* eps, double zero, double c,
                         WaveFunctionType* lower, unsigned nlower);
int LanczosGroundStateMC(OperatorType H, WaveFunctionType* psi, double* eps, double zero, double c,
                         WaveFunctionType* lower, unsigned nlower);
// Real psi with a complex or mixed H: psi is made complex, then CC or MC runs.
int LanczosGroundStateCR(OperatorType H, WaveFunctionType* psi, double* eps, double zero, double c,
                         WaveFunctionType* lower, unsigned nlower);
int LanczosGroundStateMR(OperatorType H, WaveFunctionType* psi, double* eps, double zero, double c,
                         WaveFunctionType* lower, unsigned nlower);

int LanczosGroundStateRestrictedRR(OperatorType H, WaveFunctionType* psi, DeterminantRestrictionType R,
                                   double* eps, double zero, double c, WaveFunctionType* lower,
                                   unsigned nlower);
int LanczosGroundStateRestrictedRC(OperatorType H, WaveFunctionType* psi, DeterminantRestrictionType R,
                                   double* eps, double zero, double c, WaveFunctionType* lower,
                                   unsigned nlower);
int LanczosGroundStateRestrictedCC(OperatorType H, WaveFunctionType* psi, DeterminantRestrictionType R,
                                   double* eps, double zero, double c, WaveFunctionType* lower,
                                   unsigned nlower);
int LanczosGroundStateRestrictedMC(OperatorType H, WaveFunctionType* psi, DeterminantRestrictionType R,
                                   double* eps, double zero, double c, WaveFunctionType* lower,
                                   unsigned nlower);
int LanczosGroundStateRestrictedCR(OperatorType H, WaveFunctionType* psi, DeterminantRestrictionType R,
                                   double* eps, double zero, double c, WaveFunctionType* lower,
                                   unsigned nlower);
int LanczosGroundStateRestrictedMR(OperatorType H, WaveFunctionType* psi, DeterminantRestrictionType R,
                                   double* eps, double zero, double c, WaveFunctionType* lower,
                                   unsigned nlower);

// Real H and psi without basis growth: H is applied inside psi's basis only. A memory failure,
// which truncation cannot relieve here, stops the search with a message and 1.
int LanczosGroundStateConserveBasisRR(OperatorType H, WaveFunctionType* psi, double* eps, double zero,
                                      double c, WaveFunctionType* lower, unsigned nlower);

// The n lowest states reached from start: out[i] is a copy of start orthogonalised against
// out[0..i-1], then improved by LanczosGroundState with those as the lower states. out holds
// n records owned by the caller afterwards. 0, or 1 after a message when a copy could not be
// made (the states made so far stay in out).
int LanczosEigenSystem(OperatorType H, const WaveFunctionType& start, WaveFunctionType* out, double* eps,
                       double zero, unsigned n);
int LanczosEigenSystemRestricted(OperatorType H, const WaveFunctionType& start, WaveFunctionType* out,
                                 DeterminantRestrictionType R, double* eps, double zero, unsigned n);
