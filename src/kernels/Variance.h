// <psi|O O|psi> and its restricted form <psi|O P O|psi>, P the projector on the determinants
// a restriction allows: the second moments behind variances. Neither O|psi> nor O O|psi> is
// stored: every ordered pair of terms is applied to each determinant of psi in turn and the
// final determinant is looked up in psi.
//
// Launcher names as in PsiOperatorPsi.h: operator letter (R, C, M), H for the Hermitian form
// (real part only), state letter (R, C); the restricted family puts Restricted after Psi.
// In the restricted forms only the intermediate determinant is tested, so a restriction of
// count 0 gives the plain values. The operator's own restrictions are never read here.
//
// Every function returns 0. Refused arguments (operator and state of different modes, kinds
// that do not match a launcher's letters, missing storage, a null out-pointer) give 1 after
// a message naming the function, with NaN written to the outputs that are given. A scratch
// determinant that cannot be allocated ends the process through AllocFailed.
#pragma once

#include "operator/Operator.h"
#include "wavefunction/DeterminantRestriction.h"
#include "wavefunction/WaveFunction.h"

// Dispatchers by the kinds of O and psi; a real operator on a real state writes an
// imaginary part of exactly 0.
int PsiOperatorSqrPsi(const OperatorType& O, const WaveFunctionType& psi, double* re, double* im);
int PsiHermitianOperatorSqrPsi(const OperatorType& O, const WaveFunctionType& psi, double* re);
// The real part as a value (NaN when refused).
double PsiHermitianOperatorSqrPsi(const OperatorType& O, const WaveFunctionType& psi);
int PsiOperatorSqrPsiRestricted(const OperatorType& O, const WaveFunctionType& psi, double* re, double* im,
                                DeterminantRestrictionType R);
int PsiHermitianOperatorSqrPsiRestricted(const OperatorType& O, const WaveFunctionType& psi, double* re,
                                         DeterminantRestrictionType R);
double PsiHermitianOperatorSqrPsiRestricted(const OperatorType& O, const WaveFunctionType& psi,
                                            DeterminantRestrictionType R);

int PsiOperatorSqrPsiCC(const OperatorType& O, const WaveFunctionType& psi, double* re, double* im);
int PsiOperatorSqrPsiCR(const OperatorType& O, const WaveFunctionType& psi, double* re, double* im);
int PsiOperatorSqrPsiRC(const OperatorType& O, const WaveFunctionType& psi, double* re, double* im);
int PsiOperatorSqrPsiMC(const OperatorType& O, const WaveFunctionType& psi, double* re, double* im);
int PsiOperatorSqrPsiMR(const OperatorType& O, const WaveFunctionType& psi, double* re, double* im);
int PsiOperatorSqrPsiRR(const OperatorType& O, const WaveFunctionType& psi, double* re);
int PsiOperatorSqrPsiCHC(const OperatorType& O, const WaveFunctionType& psi, double* re);
int PsiOperatorSqrPsiCHR(const OperatorType& O, const WaveFunctionType& psi, double* re);
int PsiOperatorSqrPsiRHC(const OperatorType& O, const WaveFunctionType& psi, double* re);
int PsiOperatorSqrPsiRHR(const OperatorType& O, const WaveFunctionType& psi, double* re);
int PsiOperatorSqrPsiMHC(const OperatorType& O, const WaveFunctionType& psi, double* re);
int PsiOperatorSqrPsiMHR(const OperatorType& O, const WaveFunctionType& psi, double* re);

int PsiOperatorSqrPsiRestrictedCC(const OperatorType& O, const WaveFunctionType& psi, double* re, double* im,
                                  DeterminantRestrictionType R);
int PsiOperatorSqrPsiRestrictedCR(const OperatorType& O, const WaveFunctionType& psi, double* re, double* im,
                                  DeterminantRestrictionType R);
int PsiOperatorSqrPsiRestrictedRC(const OperatorType& O, const WaveFunctionType& psi, double* re, double* im,
                                  DeterminantRestrictionType R);
int PsiOperatorSqrPsiRestrictedMC(const OperatorType& O, const WaveFunctionType& psi, double* re, double* im,
                                  DeterminantRestrictionType R);
int PsiOperatorSqrPsiRestrictedMR(const OperatorType& O, const WaveFunctionType& psi, double* re, double* im,
                                  DeterminantRestrictionType R);
int PsiOperatorSqrPsiRestrictedRR(const OperatorType& O, const WaveFunctionType& psi, double* re,
                                  DeterminantRestrictionType R);
int PsiOperatorSqrPsiRestrictedCHC(const OperatorType& O, const WaveFunctionType& psi, double* re,
                                   DeterminantRestrictionType R);
int PsiOperatorSqrPsiRestrictedCHR(const OperatorType& O, const WaveFunctionType& psi, double* re,
                                   DeterminantRestrictionType R);
int PsiOperatorSqrPsiRestrictedRHC(const OperatorType& O, const WaveFunctionType& psi, double* re,
                                   DeterminantRestrictionType R);
int PsiOperatorSqrPsiRestrictedRHR(const OperatorType& O, const WaveFunctionType& psi, double* re,
                                   DeterminantRestrictionType R);
int PsiOperatorSqrPsiRestrictedMHC(const OperatorType& O, const WaveFunctionType& psi, double* re,
                                   DeterminantRestrictionType R);
int PsiOperatorSqrPsiRestrictedMHR(const OperatorType& O, const WaveFunctionType& psi, double* re,
                                   DeterminantRestrictionType R);
