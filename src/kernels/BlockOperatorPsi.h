// One operator applied to a block of n wave functions that share one basis (see
// wavefunction/BlockWaveFunction.h), giving n results that again share one basis.
//
// The parallel kernels (BlockOperatorPsiRR and its kind twins) walk the shared basis once and
// carry n coefficients per reached determinant. Growing on several threads, they sum the images
// per chunk of elements and merge the chunks in order, so the new determinants come in the order
// of the one-thread run and the values do not depend on the thread count; otherwise the images go
// into the block through one per-thread buffer. The serial
// forms apply O to member 0 with the growing kernel, join member 0's own determinants to that
// basis and fill the other members inside it with the pre-allocated fixed-basis kernel.
//
// results is an array of n records provided by the caller; their previous contents are not
// released. On success the caller owns the result block (BlockWaveFunctionFree). Returns 0 on
// success; 1 when memory ran out or an argument was refused with a message (operator and
// members of different modes, members not sharing one basis and kind, kinds not matching a
// typed variant, a result array overlapping the input). On failure the results own nothing.
// n = 0 returns 0 and touches nothing.
#pragma once

#include "operator/Operator.h"
#include "wavefunction/DeterminantRestriction.h"
#include "wavefunction/WaveFunction.h"

int BlockOperatorPsi(const OperatorType& O, const WaveFunctionType* input, WaveFunctionType* results,
                     unsigned n);
// grow false: the results take the input's basis and contributions outside it are dropped.
int BlockOperatorPsiRR(const OperatorType& O, const WaveFunctionType* input, WaveFunctionType* results,
                       unsigned n, bool grow);
int BlockOperatorPsiRC(const OperatorType& O, const WaveFunctionType* input, WaveFunctionType* results,
                       unsigned n);
int BlockOperatorPsiCR(const OperatorType& O, const WaveFunctionType* input, WaveFunctionType* results,
                       unsigned n);
int BlockOperatorPsiCC(const OperatorType& O, const WaveFunctionType* input, WaveFunctionType* results,
                       unsigned n);
int BlockOperatorPsiMR(const OperatorType& O, const WaveFunctionType* input, WaveFunctionType* results,
                       unsigned n);
int BlockOperatorPsiMC(const OperatorType& O, const WaveFunctionType* input, WaveFunctionType* results,
                       unsigned n);

int BlockOperatorPsiSerial(const OperatorType& O, const WaveFunctionType* input, WaveFunctionType* results,
                           unsigned n);
// The basis is the input's plus the images of member 0 that R allows; the other members are
// filled inside that basis.
int BlockOperatorPsiSerialRestricted(const OperatorType& O, const WaveFunctionType* input,
                                     WaveFunctionType* results, unsigned n, DeterminantRestrictionType R);
// All kinds go to the restricted serial form.
int BlockOperatorPsiRestricted(const OperatorType& O, const WaveFunctionType* input,
                               WaveFunctionType* results, DeterminantRestrictionType R, unsigned n);
// The kind-named forms of the restricted application; every kind takes the serial form.
#define MERVIX_BLOCK_RESTRICTED(kinds)                                                                  \
  inline int BlockOperatorPsiRestricted##kinds(const OperatorType& O, const WaveFunctionType* input,    \
                                               WaveFunctionType* results, DeterminantRestrictionType R, \
                                               unsigned n) {                                            \
    return BlockOperatorPsiSerialRestricted(O, input, results, n, R);                                   \
  }
MERVIX_BLOCK_RESTRICTED(RR)
MERVIX_BLOCK_RESTRICTED(RC)
MERVIX_BLOCK_RESTRICTED(CR)
MERVIX_BLOCK_RESTRICTED(CC)
MERVIX_BLOCK_RESTRICTED(MR)
MERVIX_BLOCK_RESTRICTED(MC)
#undef MERVIX_BLOCK_RESTRICTED

// Member i of the results (existing, with their own basis) receives O applied to input member
// i projected on that basis. Every member is processed; returns 0, or the first nonzero code
// of OperatorPsiConserveBasisPreAllocated (see OperatorPsiConserveBasis.h).
int BlockOperatorPsiSerialConserveBasisPreAllocated(const OperatorType& O, const WaveFunctionType* input,
                                                    WaveFunctionType* results, unsigned n);
