// The inner walk shared by the fixed-basis and block operator kernels: every term of one
// table applied to one determinant, and the product of a term's coefficient with a state's
// coefficient. The walk writes the reached determinant into a caller-given slot, so a kernel
// that buffers results lets the slot be its buffer entry and pays no second copy.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "kernels/FermionWord.h"
#include "operator/Operator.h"
#include "wavefunction/Ladder.h"

// A ladder factor at or below this magnitude (or NaN) drops the term.
constexpr double kTermFactorZero = 2.2250738585072014e-307;

// Applies every term of table (codes of length L) to det (word: the same in word form when
// kWord). For a term that survives, the reached determinant stands in *slot and
// accept(k, f) is called with the term's index and ladder factor; slot() is asked again
// before every term, so accept may move it on. Stops early when accept returns false and
// then returns false.
template <bool kWord, class Slot, class Accept>
inline bool WalkTable(const OperatorFixedLengthType& table, unsigned L, uint32_t NFermion, uint32_t nword,
                      const unsigned char* det, uint64_t word, Slot&& slot, Accept&& accept) {
  const uint16_t* codes = table.o;
  for (uint32_t k = 0; k < table.N; ++k, codes += L) {
    unsigned char* out = slot();
    double f;
    if (kWord) {
      uint64_t w = word;
      f = FermionWordLader(&w, codes, L);
      if (f == 0.0) continue;
      FermionWordStore(w, out, nword);
    } else {
      std::memcpy(out, det, nword);
      f = OperatorLader(out, codes, L, NFermion);
      if (!(std::fabs(f) > kTermFactorZero)) continue;
    }
    if (!accept(k, f)) return false;
  }
  return true;
}

// Coefficient f * v_k * c of term k (value v_k of a complex or real table) on a state
// coefficient c = (cr, ci); ci is read only for a complex state.
template <bool kTableComplex, bool kStateComplex>
inline void TermTimesCoefficient(const OperatorFixedLengthType& table, uint32_t k, double f, double cr,
                                 double ci, double* re, double* im) {
  if (kTableComplex) {
    const double ar = f * table.V[k].re, ai = f * table.V[k].im;
    if (kStateComplex) {
      *re = ar * cr - ai * ci;
      *im = ai * cr + ar * ci;
    } else {
      *re = ar * cr;
      *im = ai * cr;
    }
  } else {
    const double a = f * table.VRe[k];
    *re = a * cr;
    *im = kStateComplex ? a * ci : 0.0;
  }
}

// Whether table L of an operator of letter op ('R', 'C', 'M') is applied with complex values.
inline bool TableIsComplex(char op, const OperatorFixedLengthType& table) {
  return op == 'C' || (op == 'M' && table.QComplex != 0);
}
