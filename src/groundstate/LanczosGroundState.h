// The lowest eigenstate of a real Hermitian operator H orthogonal to a list of lower states,
// improved from a start psi by alternating basis growth (four shifted applications of H,
// truncated at *eps) and Lanczos cycles of 25 to 99 levels in the grown basis. It stops when
// the energy variance is small or the energy no longer decreases. Progress lines go to
// standard output.
//
// psi is replaced in place (on a basis it owns); *eps is doubled on every memory failure and
// the caller keeps the doubled value. zero is the convergence tolerance, c an extra offset of
// the spectral shift. Returns 0 on success and 1 after a message naming the function when
// the arguments are refused (operator and state of other modes or kinds, a state without
// elements or of norm 0, a lower state of other modes, a complex lower state, null pointers).
// A memory failure with a single value block left ends the process through AllocFailed.
#pragma once

#include "operator/Operator.h"
#include "wavefunction/WaveFunction.h"

// Real H, real psi.
int LanczosGroundStateRR(OperatorType H, WaveFunctionType* psi, double* eps, double zero, double c,
                         const WaveFunctionType* lower, unsigned nlower);
// The same without basis growth: H is applied inside psi's basis only. A memory failure,
// which truncation cannot relieve here, stops the search with a message and 1.
int LanczosGroundStateConserveBasisRR(OperatorType H, WaveFunctionType* psi, double* eps, double zero,
                                      double c, const WaveFunctionType* lower, unsigned nlower);
// Dispatcher by kinds; only a real operator with a real state is solved, other kinds are
// refused with a message and 1.
int LanczosGroundState(OperatorType H, WaveFunctionType* psi, double* eps, double zero, double c,
                       const WaveFunctionType* lower, unsigned nlower);
