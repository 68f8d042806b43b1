// O|psi>: an operator applied to a wave function, the result growing its basis with every
// determinant some term reaches. One parallel region per call; each thread walks a contiguous
// run of psi's elements and hands its results to the shared result in buffered batches inside
// the critical section AddToPsi.
//
// Kind letters: the operator's first (R: QComplex 0, C: 1, M: mixed, each table by its own
// kind), the state's second (R: real, C: complex). The result is real only for RR. Nothing is
// pruned: a term that reaches a determinant keeps it in the result even with coefficient 0.
//
// Every function returns 0 on success and 1 on failure. On success the caller owns *result
// (release it with WaveFunctionFree); whatever *result held before is overwritten, not
// released. On failure *result owns nothing. Failures: the result cannot grow (memory), or
// the arguments are refused with a message: operator and state of different fermion or boson
// modes, kinds that do not match a typed variant's letters, an uninitialised operator or
// state, a null result or a result that is psi itself (which is then left untouched).
#pragma once

#include "operator/Operator.h"
#include "wavefunction/DeterminantRestriction.h"
#include "wavefunction/WaveFunction.h"

// Applies O in its restricted form when it carries restrictions, else picks the variant of
// O's and psi's kinds.
int OperatorPsi(const OperatorType& O, const WaveFunctionType& psi, WaveFunctionType* result);
// Keeps only result determinants that R accepts; O's own restrictions are not read.
int OperatorPsiRestricted(const OperatorType& O, const WaveFunctionType& psi, WaveFunctionType* result,
                          DeterminantRestrictionType R);

// Typed variants, for callers that know the kinds; the letters must match O and psi.
int OperatorPsiRR(const OperatorType& O, const WaveFunctionType& psi, WaveFunctionType* result);
int OperatorPsiRC(const OperatorType& O, const WaveFunctionType& psi, WaveFunctionType* result);
int OperatorPsiCR(const OperatorType& O, const WaveFunctionType& psi, WaveFunctionType* result);
int OperatorPsiCC(const OperatorType& O, const WaveFunctionType& psi, WaveFunctionType* result);
int OperatorPsiMR(const OperatorType& O, const WaveFunctionType& psi, WaveFunctionType* result);
int OperatorPsiMC(const OperatorType& O, const WaveFunctionType& psi, WaveFunctionType* result);

int OperatorPsiRestrictedRR(const OperatorType& O, const WaveFunctionType& psi, WaveFunctionType* result,
                            DeterminantRestrictionType R);
int OperatorPsiRestrictedRC(const OperatorType& O, const WaveFunctionType& psi, WaveFunctionType* result,
                            DeterminantRestrictionType R);
int OperatorPsiRestrictedCR(const OperatorType& O, const WaveFunctionType& psi, WaveFunctionType* result,
                            DeterminantRestrictionType R);
int OperatorPsiRestrictedCC(const OperatorType& O, const WaveFunctionType& psi, WaveFunctionType* result,
                            DeterminantRestrictionType R);
int OperatorPsiRestrictedMR(const OperatorType& O, const WaveFunctionType& psi, WaveFunctionType* result,
                            DeterminantRestrictionType R);
int OperatorPsiRestrictedMC(const OperatorType& O, const WaveFunctionType& psi, WaveFunctionType* result,
                            DeterminantRestrictionType R);
