// The Krylov-basis Lanczos chain carried over to perturbation expansions. Only its level 0 is
// built (normalisation, truncation, progress line): applying the operator to an expansion and
// subtracting expansions are not available yet, so the chain stops there.
#pragma once

#include "greens/TriDiagonalMatrix.h"
#include "operator/OperatorPerturbation.h"
#include "wavefunction/WaveFunctionPerturbation.h"

// The caller sets M->N (at least 1), initialises M and provides PsiBasis with room for M->N
// expansion records. The starting expansion is taken over: PsiBasis[0] receives it, normalised
// by its norm (the sum of its members' norms, which is b[0]) and every member truncated at
// Epsilon. Then the routine prints a line that the chain beyond level 0 is not implemented and
// returns 1, with the chain zeroed and every PsiBasis record released and left empty.
// Refused arguments (an unset chain, no basis array, a negative or not-a-number Epsilon, an
// expansion without an order-0 member) give 2, with the expansion released and M and PsiBasis
// untouched.
int LanczosTriDiagonalizeKrylovPerturbation(OperatorPerturbationType H, WaveFunctionPerturbationType psi,
                                            double Epsilon, TriDiagonalMatrixType* M,
                                            WaveFunctionPerturbationType* PsiBasis);
