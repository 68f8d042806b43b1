// O|psi> without growing a basis: contributions to determinants outside the target basis are
// dropped. Each contribution is added at once, lock-free, into a determinant already present,
// so the parallel kernels need neither a buffer nor a lock. Kind letters as in OperatorPsi.h
// (operator first, state second); in the one-determinant forms the second letter is the
// kind of the result. None of these reads the operator's restrictions.
//
// Return codes, shared by every function here:
//   0  success;
//   1  the result could not be allocated or, in the pre-allocated forms, a real result could
//      not be made complex. A pre-allocated result is then left real with every value 0, so
//      a caller that ignored the code would read a zero vector, never the values it held;
//   2  the arguments were refused with a message (operator and state of different modes,
//      kinds that do not match a typed variant's letters, a result of another determinant
//      size, storage missing, the result being psi itself). A pre-allocated result is left
//      untouched; a shared-basis result owns nothing.
#pragma once

#include "operator/Operator.h"
#include "wavefunction/WaveFunction.h"

constexpr int kConserveBasisOk = 0;
constexpr int kConserveBasisNoMemory = 1;
constexpr int kConserveBasisRefused = 2;

// The result shares psi's basis arrays and owns fresh zeroed values; complex unless both O
// and psi are real. Release it with WaveFunctionFreeValues while psi still exists. On
// failure the result owns nothing (N and NBlok 0, value arrays null).
int OperatorPsiConserveBasis(const OperatorType& O, const WaveFunctionType& psi, WaveFunctionType* result);
int OperatorPsiConserveBasisRR(const OperatorType& O, const WaveFunctionType& psi, WaveFunctionType* result);
int OperatorPsiConserveBasisRC(const OperatorType& O, const WaveFunctionType& psi, WaveFunctionType* result);
int OperatorPsiConserveBasisCR(const OperatorType& O, const WaveFunctionType& psi, WaveFunctionType* result);
int OperatorPsiConserveBasisCC(const OperatorType& O, const WaveFunctionType& psi, WaveFunctionType* result);
int OperatorPsiConserveBasisMR(const OperatorType& O, const WaveFunctionType& psi, WaveFunctionType* result);
int OperatorPsiConserveBasisMC(const OperatorType& O, const WaveFunctionType& psi, WaveFunctionType* result);

// The result is an existing wave function whose basis stays as it is: its values are set to
// 0, then O|psi> projected on that basis is added. It is made real for RR (imaginary parts
// dropped) and complex for the other five.
int OperatorPsiConserveBasisPreAllocated(const OperatorType& O, const WaveFunctionType& psi,
                                         WaveFunctionType* result);
int OperatorPsiConserveBasisPreAllocatedRR(const OperatorType& O, const WaveFunctionType& psi,
                                           WaveFunctionType* result);
int OperatorPsiConserveBasisPreAllocatedRC(const OperatorType& O, const WaveFunctionType& psi,
                                           WaveFunctionType* result);
int OperatorPsiConserveBasisPreAllocatedCR(const OperatorType& O, const WaveFunctionType& psi,
                                           WaveFunctionType* result);
int OperatorPsiConserveBasisPreAllocatedCC(const OperatorType& O, const WaveFunctionType& psi,
                                           WaveFunctionType* result);
int OperatorPsiConserveBasisPreAllocatedMR(const OperatorType& O, const WaveFunctionType& psi,
                                           WaveFunctionType* result);
int OperatorPsiConserveBasisPreAllocatedMC(const OperatorType& O, const WaveFunctionType& psi,
                                           WaveFunctionType* result);

// O applied to one determinant (NWord bytes) into an existing result, on the calling thread:
// the result's values are set to 0 first. The dispatcher refuses (1, with a message, result
// unchanged) a complex or mixed operator with a real result.
int OperatorDeterminantPreAllocated(const OperatorType& O, const unsigned char* det,
                                    WaveFunctionType* result);
int OperatorDeterminantPreAllocatedRR(const OperatorType& O, const unsigned char* det,
                                      WaveFunctionType* result);
int OperatorDeterminantPreAllocatedRC(const OperatorType& O, const unsigned char* det,
                                      WaveFunctionType* result);
int OperatorDeterminantPreAllocatedCC(const OperatorType& O, const unsigned char* det,
                                      WaveFunctionType* result);
int OperatorDeterminantPreAllocatedMC(const OperatorType& O, const unsigned char* det,
                                      WaveFunctionType* result);
