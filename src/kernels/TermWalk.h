// The inner walk shared by the fixed-basis and block operator kernels: every term of one
// table applied to one determinant, and the product of a term's coefficient with a state's
// coefficient. The walk writes the reached determinant into a caller-given slot, so a kernel
// that buffers results lets the slot be its buffer entry and pays no second copy.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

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

// A term in the word form as two masks: the modes it annihilates and the modes it creates, for a
// term that annihilates all its modes before it creates any and names no mode twice on one side
// (the normal-ordered terms of the builders). Such a term leaves a determinant d alone unless
// d holds every annihilated mode and none of the created ones outside those, and that test costs
// two masks instead of a walk through the codes. Other terms get empty masks, which pass the
// test: they are walked code by code.
struct TermMask {
  uint64_t annihilate = 0, create = 0;
};

// The masks of every term of one table of codes of length L, for determinants of at most 64
// modes (the word form).
inline std::vector<TermMask> TableMasks(const OperatorFixedLengthType& table, unsigned L) {
  std::vector<TermMask> masks(table.N);
  for (uint32_t k = 0; k < table.N; ++k) {
    const uint16_t* codes = table.o + size_t(k) * L;
    uint64_t annihilate = 0, create = 0;
    bool simple = true;
    for (unsigned i = 0; i < L && simple; ++i) {
      const unsigned mode = codes[i] & 0x7fff;
      if (mode >= 64) {
        simple = false;
        break;
      }
      const uint64_t bit = uint64_t(0x8000000000000000ull) >> mode;
      if (codes[i] & 0x8000) {
        simple = (create & bit) == 0;
        create |= bit;
      } else {
        simple = create == 0 && (annihilate & bit) == 0;
        annihilate |= bit;
      }
    }
    if (simple) masks[k] = {annihilate, create};
  }
  return masks;
}

// The masks of every table of O, by length.
inline std::vector<std::vector<TermMask>> OperatorMasks(const OperatorType& O) {
  std::vector<std::vector<TermMask>> masks(size_t(O.MaxLength) + 1);
  for (uint32_t L = 0; L <= O.MaxLength; ++L) {
    if (O.l[L].N != 0) masks[L] = TableMasks(O.l[L], L);
  }
  return masks;
}

// WalkTable in the word form with the table's masks: a term the masks rule out costs no walk
// through its codes. The same terms survive, with the same factors, as in WalkTable<true>.
template <class Slot, class Accept>
inline bool WalkTableMasked(const OperatorFixedLengthType& table, const TermMask* masks, unsigned L,
                            uint32_t nword, uint64_t word, Slot&& slot, Accept&& accept) {
  const uint16_t* codes = table.o;
  for (uint32_t k = 0; k < table.N; ++k, codes += L) {
    const TermMask m = masks[k];
    if ((word & m.annihilate) != m.annihilate || (word & ~m.annihilate & m.create) != 0) continue;
    uint64_t w = word;
    const double f = FermionWordLader(&w, codes, L);
    if (f == 0.0) continue;
    unsigned char* out = slot();
    FermionWordStore(w, out, nword);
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
