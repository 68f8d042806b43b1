// The operator of a perturbation expansion on expansions: member-wise application into the
// members' own bases, the on-site-energy start expansion, and the products not available yet.
#pragma once

#include "core/CompactMatrix.h"
#include "operator/OperatorPerturbation.h"
#include "wavefunction/WaveFunctionPerturbation.h"

// out gets psi's counts and member arrays of its own; member (k, j) of out becomes
// OperatorPsiConserveBasis of O's operator on member (k, j) of psi, sharing that member's
// basis: release out with WaveFunctionPerturbationFreeValues and then
// WaveFunctionPerturbationFreeFramework while psi still exists. 0, or 1 after a message; on
// a failed member the members made so far stay.
int OperatorPsiPerturbationConserveBasis(const OperatorPerturbationType& O,
                                         const WaveFunctionPerturbationType& psi,
                                         WaveFunctionPerturbationType* out);
// psi gets O's NPerturbation and `orders` orders of empty real members on O's modes; member
// (0, 0) is then CreateStartWaveFunctionOnsiteEnergy of O's operator. 0, or 1 after a
// message (an expansion without member (0, 0) is refused); release psi with
// WaveFunctionPerturbationFree in either case.
int CreateStartWaveFunctionPerturbationOnsiteEnergy(const OperatorPerturbationType& O,
                                                    WaveFunctionPerturbationType* psi, unsigned orders,
                                                    unsigned nFermions, unsigned nBosons, uint32_t NBitsKey);

// Not available yet: each prints "to do" and returns 1 with its results untouched.
int OperatorPsiPerturbation(const OperatorPerturbationType& O, const WaveFunctionPerturbationType& psi,
                            WaveFunctionPerturbationType* out);
int OperatorPsiPerturbationConserveBasisPreAllocated(const OperatorPerturbationType& O,
                                                     const WaveFunctionPerturbationType& psi,
                                                     WaveFunctionPerturbationType* out);
int PsiOperatorPsiPerturbation(const OperatorPerturbationType& O, const WaveFunctionPerturbationType& psi,
                               double* re, double* im);
int PsiOperatorSqrPsiPerturbation(const OperatorPerturbationType& O, const WaveFunctionPerturbationType& psi,
                                  double* re, double* im);
int PsiHermitianOperatorPsiPerturbation(const OperatorPerturbationType& O,
                                        const WaveFunctionPerturbationType& psi, double* result);
int PsiHermitianOperatorSqrPsiPerturbation(const OperatorPerturbationType& O,
                                           const WaveFunctionPerturbationType& psi, double* result);
int PsiPrimeOperatorPsiPerturbation(const OperatorPerturbationType& O,
                                    const WaveFunctionPerturbationType& bra,
                                    const WaveFunctionPerturbationType& ket, double* re, double* im);
int PsiOperatorPsiPerturbationMatrix(const OperatorPerturbationType& O,
                                     const WaveFunctionPerturbationType* list, unsigned n,
                                     CompactMatrixType* M);
int PsiPrimeOperatorPsiPerturbationMatrix(const OperatorPerturbationType& O,
                                          const WaveFunctionPerturbationType* bras, unsigned nBras,
                                          const WaveFunctionPerturbationType* kets, unsigned nKets,
                                          CompactMatrixType* M);
