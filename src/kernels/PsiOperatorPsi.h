// <psi|O|psi>: expectation values without storing O|psi>. Each thread applies every term to
// a contiguous run of psi's elements in a private scratch determinant, looks the result up in
// psi and keeps private partial sums, which it adds to the shared result once at the end.
//
// Launcher names: the operation, the operator's kind letter (R real, C complex, M mixed), H
// for the Hermitian form, and the state's letter (R real, C complex). The Hermitian forms sum
// only the real part of every contribution, so for any operator they give Re<psi|O|psi>.
// Nothing is normalised, and the operator's restrictions are not read.
//
// Every function returns 0. Refused arguments (operator and state of different fermion or
// boson modes, kinds that do not match a launcher's letters, an uninitialised operator or
// state, a null out-pointer) give 1 after a message naming the function, with NaN written to
// the outputs that are given. A scratch determinant that cannot be allocated ends the process
// through AllocFailed.
#pragma once

#include <memory>

#include "operator/Operator.h"
#include "wavefunction/WaveFunction.h"

class WordIndex;

// Dispatchers: pick the launcher of O's and psi's kinds. For a real operator on a real state
// the imaginary part is written as exactly 0.
int PsiOperatorPsi(const OperatorType& O, const WaveFunctionType& psi, double* re, double* im);
int PsiHermitianOperatorPsi(const OperatorType& O, const WaveFunctionType& psi, double* re);
// The real part as a value (NaN when the arguments are refused).
double PsiHermitianOperatorPsi(const OperatorType& O, const WaveFunctionType& psi);

// Complex results.
int PsiOperatorPsiCC(const OperatorType& O, const WaveFunctionType& psi, double* re, double* im);
int PsiOperatorPsiCR(const OperatorType& O, const WaveFunctionType& psi, double* re, double* im);
int PsiOperatorPsiRC(const OperatorType& O, const WaveFunctionType& psi, double* re, double* im);
int PsiOperatorPsiMC(const OperatorType& O, const WaveFunctionType& psi, double* re, double* im);
int PsiOperatorPsiMR(const OperatorType& O, const WaveFunctionType& psi, double* re, double* im);
// Real operator on a real state; each thread sums with compensation.
int PsiOperatorPsiRR(const OperatorType& O, const WaveFunctionType& psi, double* re);

// Each call above first builds an index of psi's determinant words (kernels/WordIndex.h), in
// which it looks up the images: for an operator of a few terms that costs as much as the sums.
// Callers that take many expectation values of one state (the density and correlation matrices)
// build it once: null when psi is not in the word form (more than 64 fermion modes, or bosons) or
// the index does not fit in memory. The Indexed launchers of a real operator take it; with null they look
// the images up in psi itself. The index must be of this psi, unchanged since.
std::unique_ptr<WordIndex> PsiOperatorPsiIndex(const WaveFunctionType& psi);
int PsiOperatorPsiRRIndexed(const OperatorType& O, const WaveFunctionType& psi, double* re,
                            const WordIndex* index);
int PsiOperatorPsiRCIndexed(const OperatorType& O, const WaveFunctionType& psi, double* re, double* im,
                            const WordIndex* index);

// Hermitian forms: the real part only.
int PsiOperatorPsiCHC(const OperatorType& O, const WaveFunctionType& psi, double* re);
int PsiOperatorPsiCHR(const OperatorType& O, const WaveFunctionType& psi, double* re);
int PsiOperatorPsiRHC(const OperatorType& O, const WaveFunctionType& psi, double* re);
int PsiOperatorPsiRHR(const OperatorType& O, const WaveFunctionType& psi, double* re);
int PsiOperatorPsiMHC(const OperatorType& O, const WaveFunctionType& psi, double* re);
int PsiOperatorPsiMHR(const OperatorType& O, const WaveFunctionType& psi, double* re);
