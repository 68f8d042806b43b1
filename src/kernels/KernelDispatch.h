// Code shared by the kernels that read one wave function: choosing the typed launcher from the
// operator's kind letter and the state's kind, the argument checks of the launchers that sum,
// and the element loop around the term walk. The launchers stay separate functions so that
// every error names the variant that ran; the loops are inline templates so the compiler sees
// the same code as a hand-written loop.
#pragma once

#include <cstdint>
#include <cstdio>
#include <limits>

#include "core/Failure.h"
#include "kernels/FermionWord.h"
#include "kernels/KernelArguments.h"
#include "operator/Operator.h"
#include "wavefunction/WaveFunction.h"

// The checks of a launcher with a sum for result: a place for re (and for im when pair) and
// arguments that agree with the launcher's kinds. On a refusal the message names the launcher,
// every place there is holds NaN, and the result is false.
inline bool ResultCanBeComputed(const OperatorType& O, const WaveFunctionType& psi, char op, char state,
                                bool pair, double* re, double* im, const char* name) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  if (re == nullptr || (pair && im == nullptr)) {
    if (re != nullptr) *re = nan;
    if (im != nullptr) *im = nan;
    return FailureIn(false, name, "no place for the result");
  }
  if (!KernelArgumentsAgree(O, psi, op, state, name)) {
    *re = nan;
    if (pair) *im = nan;
    return false;
  }
  return true;
}

// Calls the launcher of O's letter ('R', 'C', 'M') and psi's kind on (O, psi, re, extra...);
// every launcher has a single real result.
template <class RealFn, class... Extra>
inline int DispatchRealResult(const OperatorType& O, const WaveFunctionType& psi, double* re, RealFn rr,
                              RealFn rc, RealFn cr, RealFn cc, RealFn mr, RealFn mc, Extra... extra) {
  const bool c = psi.QComplex != 0;
  switch (OperatorKindLetter(O)) {
    case 'R':
      return c ? rc(O, psi, re, extra...) : rr(O, psi, re, extra...);
    case 'C':
      return c ? cc(O, psi, re, extra...) : cr(O, psi, re, extra...);
    default:
      return c ? mc(O, psi, re, extra...) : mr(O, psi, re, extra...);
  }
}

// Calls the launcher of O's letter and psi's kind on (O, psi, re, im, extra...). A real operator
// on a real state has only a real launcher (rr, without im): its imaginary part is zero, and a
// missing im is refused under name as for every other pair.
template <class PairFn, class RealFn, class... Extra>
inline int DispatchPairResult(const char* name, const OperatorType& O, const WaveFunctionType& psi,
                              double* re, double* im, RealFn rr, PairFn rc, PairFn cr, PairFn cc, PairFn mr,
                              PairFn mc, Extra... extra) {
  const bool c = psi.QComplex != 0;
  switch (OperatorKindLetter(O)) {
    case 'R':
      if (c) return rc(O, psi, re, im, extra...);
      if (im == nullptr) {
        if (re != nullptr) *re = std::numeric_limits<double>::quiet_NaN();
        return FailureIn(1, name, "no place for the result");
      }
      *im = 0.0;
      if (rr(O, psi, re, extra...) == 0) return 0;
      *im = std::numeric_limits<double>::quiet_NaN();
      return 1;
    case 'C':
      return c ? cc(O, psi, re, im, extra...) : cr(O, psi, re, im, extra...);
    default:
      return c ? mc(O, psi, re, im, extra...) : mr(O, psi, re, im, extra...);
  }
}

// Calls body(det, word, cr, ci) for elements first+1 .. first+count of psi: word is det in word
// form when kWord (else 0), ci the coefficient's imaginary part when kStateComplex (else 0).
template <bool kStateComplex, bool kWord, class Body>
inline void ForEachElement(const WaveFunctionType& psi, int64_t first, int64_t count, Body&& body) {
  const uint32_t nword = psi.NWord;
  for (int64_t e = first + 1; e <= first + count; ++e) {
    const uint32_t element = static_cast<uint32_t>(e);
    const unsigned char* det = WaveFunctionDet(psi, element);
    const uint64_t word = kWord ? FermionWordLoad(det, nword) : 0;
    const double cr = WaveFunctionRe(psi, element);
    const double ci = kStateComplex ? WaveFunctionIm(psi, element) : 0.0;
    body(det, word, cr, ci);
  }
}

// Calls body(table, L) for every table of O that holds terms.
template <class Body>
inline void ForEachTable(const OperatorType& O, Body&& body) {
  for (uint32_t L = 0; L <= O.MaxLength; ++L) {
    const OperatorFixedLengthType& table = O.l[L];
    if (table.N != 0) body(table, L);
  }
}
