// Normal ordering: the four ordering predicates and the sorting adders with fermion signs and
// contraction terms.
#include "operator/NormalOrder.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/Failure.h"
#include "operator/CodeScratch.h"

namespace {

// Modes below NFermion are fermions, the rest bosons. With NFermion = 4 the code 0x8005 is the
// creator of mode 5, a boson.
inline bool IsBoson(uint16_t code, unsigned NFermion) {
  return static_cast<unsigned>(code & kLadderModeMask) >= NFermion;
}
// Ignores the creation bit, so c(3) and c+(3) count as the same mode.
inline bool SameMode(uint16_t x, uint16_t y) {
  return ((x ^ y) & kLadderModeMask) == 0;
}
// One creator and one annihilator.
inline bool Mixed(uint16_t x, uint16_t y) {
  return ((x ^ y) & kLadderCreation) != 0;
}
// Signed comparison counts creators (bit 15 set) as negative: they sort first in stored order,
// so annihilators stand to the left when written.
template <bool Signed>
inline bool Before(uint16_t x, uint16_t y) {
  // For the codes 0x8001 and 1, the signed comparison sees -32767 < 1 and puts the creator first,
  // while the unsigned one puts the annihilator first.
  if (Signed) return static_cast<int16_t>(x) < static_cast<int16_t>(y);
  return x < y;
}

// The one rule behind all four predicates: bosons go right of fermions, each species sorts by
// its code; the boson comparison also decides which boson commutator applies.
template <bool SignedBosons, bool SignedFermions>
unsigned OrderRule(uint16_t x, uint16_t y, unsigned NFermion) {
  // x is stored after y, so it stands to the left of y when written. 0 means the pair is in order;
  // 1 to 5 ask for a swap: 1 plain, 2 and 3 with a fermion sign, 4 and 5 between boson creator and
  // annihilator. On one mode 2, 4 and 5 also leave a contraction. 6 means the product is zero.
  const bool xBoson = IsBoson(x, NFermion);
  const bool yBoson = IsBoson(y, NFermion);
  // Bosons and fermions commute, so this swap needs neither a sign nor a contraction.
  if (xBoson != yBoson) return xBoson ? 1 : 0;
  if (xBoson) {
    // Equal boson codes are in order as well and stay, since powers of a boson operator are valid.
    if (!Before<SignedBosons>(x, y)) return 0;
    if (!Mixed(x, y)) return 1;
    // The two directions differ in sign: a a+ = a+ a + 1 answers 4, and a+ a = a a+ - 1 answers 5.
    return SignedBosons ? 5 : 4;
  }
  // A repeated fermion operator makes the product vanish. This must be tested before the
  // comparison, which would report equal codes as ordered.
  if (x == y) return 6;
  if (!Before<SignedFermions>(x, y)) return 0;
  // One answer serves both directions for fermions, because c c+ = 1 - c+ c and c+ c = 1 - c c+
  // have the same contraction sign.
  return Mixed(x, y) ? 2 : 3;
}

const char* RoutineName(bool complexRoutine) {
  return complexRoutine ? "ComplexOperatorAddLaderNormalOrder" : "RealOperatorAddLaderNormalOrder";
}

// Declared ahead because it and AddContraction call each other. Each round shortens the string by
// two codes, so the recursion ends below length 2.
int SortAndAdd(OperatorType* O, const uint16_t* codes, unsigned L, Complex16 value, bool complexRoutine,
               NormalOrderPredicate order);

// Adds a contraction string (already without its pair) of length L2, choosing the routine by
// the kind of table L2 as the calling routine's rules say.
int AddContraction(OperatorType* O, const uint16_t* s, unsigned L2, Complex16 c, bool fromComplex,
                   unsigned action, NormalOrderPredicate order) {
  const OperatorFixedLengthType& T = O->l[L2];
  // The kind of the shorter table decides, not that of the caller's table. A real table becomes
  // complex when a complex caller brings an imaginary part that reaches kOperatorImaginaryZero; a
  // smaller one is dropped below.
  bool useComplex = T.QComplex != 0;
  if (fromComplex && !useComplex && std::fabs(c.im) >= kOperatorImaginaryZero) {
    if (MakeRealOperatorFixedLengthComplex(O, L2) != 0) {
      return Failure(1, "Failed to make Real operator Complex In ComplexOperatorAddLaderNormalOrder %s\n",
                     action == 2 ? "case 2" : "01");
    }
    useComplex = true;
  }
  if (!useComplex) c.im = 0.0;
  // Removing a pair does not finish the sorting: the codes not yet inserted are still in their
  // input order, so the shorter string runs through the whole procedure again.
  if (SortAndAdd(O, s, L2, c, useComplex, order) != 0) {
    return Failure(1, "%s with operator of length %u failed in %s case %u\n", RoutineName(useComplex), L2,
                   RoutineName(fromComplex), action);
  }
  return 0;
}

// Insertion sort of the string by the predicate; every swap of a pair on one mode that the
// predicate marks adds the string without that pair (Wick's contraction) at once.
int SortAndAdd(OperatorType* O, const uint16_t* codes, unsigned L, Complex16 value, bool complexRoutine,
               NormalOrderPredicate order) {
  // Nothing to compare, so the term goes straight into its table; the contraction recursion ends
  // here.
  if (L < 2) {
    return complexRoutine ? ComplexOperatorAddLader(O, codes, L, value.re, value.im)
                          : RealOperatorAddLader(O, codes, L, value.re);
  }
  // One block holds both strings: L working codes and L - 2 for the contraction. For L = 4 that is
  // 6 codes, and up to L = 33 with its 64 codes the block stays on the stack.
  CodeScratch scratch(2 * static_cast<size_t>(L) - 2);
  uint16_t* r = scratch.get();
  if (r == nullptr) {
    return Failure(1, "could not allocate the working strings of length %u in %s\n", L,
                   RoutineName(complexRoutine));
  }
  uint16_t* contraction = r + L;
  double sign = 1.0;
  r[0] = codes[0];
  // Before each round r[0] to r[i - 1] are in order. The new code moves down until the predicate
  // finds it in place, so the inner loop can stop at the first 0.
  for (unsigned i = 1; i < L; ++i) {
    r[i] = codes[i];
    for (unsigned j = i; j > 0; --j) {
      const unsigned action = order(r[j], r[j - 1], O->NFermion);
      if (action == 0) break;
      // The remaining string is zero and is not added. Contractions already added stay, because
      // they are separate terms of the same expansion.
      if (action == 6) return 0;
      if (action > 6) {
        return FailureIn(1, RoutineName(complexRoutine),
                         "the ordering predicate answered %u, known actions are 0..6", action);
      }
      // The contraction must be taken before the swap, while sign still counts only the earlier
      // swaps. A stored (c+1, c1) with value 3, written 3 c(1) c+(1), adds 3 to the constant;
      // after the swap (c1, c+1) is added with -3.
      if ((action == 2 || action == 4 || action == 5) && SameMode(r[j], r[j - 1])) {
        unsigned n = 0;
        // Joins the codes before the pair, those the new code has already passed, and the input
        // not yet reached: (j - 1) + (i - j) + (L - i - 1) = L - 2 codes.
        for (unsigned k = 0; k + 1 < j; ++k) contraction[n++] = r[k];
        for (unsigned k = j + 1; k <= i; ++k) contraction[n++] = r[k];
        for (unsigned k = i + 1; k < L; ++k) contraction[n++] = codes[k];
        const double f = action == 5 ? -sign : sign;
        if (AddContraction(O, contraction, L - 2, Complex16{f * value.re, f * value.im}, complexRoutine,
                           action, order) != 0) {
          return 1;
        }
      }
      const uint16_t t = r[j - 1];
      r[j - 1] = r[j];
      r[j] = t;
      // Only exchanging two fermions changes the sign.
      if (action == 2 || action == 3) sign = -sign;
    }
  }
  return complexRoutine ? ComplexOperatorAddLader(O, r, L, sign * value.re, sign * value.im)
                        : RealOperatorAddLader(O, r, L, sign * value.re);
}

// Checks once at the entry what the recursion relies on: the tables 0..L and the modes.
int CheckEntry(const OperatorType* O, const uint16_t* codes, unsigned L, NormalOrderPredicate order,
               const char* caller) {
  // Runs in the public adders but not in the recursion, whose strings consist of codes already
  // checked and go to shorter tables.
  if (order == nullptr) return FailureIn(1, caller, "no ordering predicate given");
  return OperatorCheckTerm(O, codes, L, caller);
}

}  // namespace

// Read from left to right, a string in this order has fermion creators, fermion annihilators,
// boson creators, boson annihilators. In storage that is ascending codes within each species,
// bosons first.
unsigned int QDetNotOrderedFcFaBcBa(unsigned short x, unsigned short y, unsigned int NFermion) {
  return OrderRule<false, false>(x, y, NFermion);
}

// As above for the fermions, but boson annihilators stand to the left of boson creators.
unsigned int QDetNotOrderedFcFaBaBc(unsigned short x, unsigned short y, unsigned int NFermion) {
  return OrderRule<true, false>(x, y, NFermion);
}

// Annihilators stand to the left of creators in both species.
unsigned int QDetNotOrderedFaFcBaBc(unsigned short x, unsigned short y, unsigned int NFermion) {
  return OrderRule<true, true>(x, y, NFermion);
}

// Fermion annihilators stand to the left of fermion creators, while boson creators stand to the
// left of boson annihilators.
unsigned int QDetNotOrderedFaFcBcBa(unsigned short x, unsigned short y, unsigned int NFermion) {
  return OrderRule<false, true>(x, y, NFermion);
}

int RealOperatorAddLaderNormalOrder(OperatorType* O, const uint16_t* codes, unsigned L, double x,
                                    NormalOrderPredicate order) {
  if (CheckEntry(O, codes, L, order, "RealOperatorAddLaderNormalOrder") != 0) return 1;
  return SortAndAdd(O, codes, L, Complex16{x, 0.0}, false, order);
}

int ComplexOperatorAddLaderNormalOrder(OperatorType* O, const uint16_t* codes, unsigned L, double re,
                                       double im, NormalOrderPredicate order) {
  if (CheckEntry(O, codes, L, order, "ComplexOperatorAddLaderNormalOrder") != 0) return 1;
  return SortAndAdd(O, codes, L, Complex16{re, im}, true, order);
}

// Picks the routine from the kind of table L and the size of im. A real table is kept for a
// negligible imaginary part, which is dropped, and is turned complex first for a larger one.
int OperatorAddLaderNormalOrder(OperatorType* O, const uint16_t* codes, unsigned L, double re, double im,
                                NormalOrderPredicate order) {
  if (CheckEntry(O, codes, L, order, "OperatorAddLaderNormalOrder") != 0) return 1;
  if (O->l[L].QComplex == 0 && std::fabs(im) < kOperatorImaginaryZero) {
    return SortAndAdd(O, codes, L, Complex16{re, 0.0}, false, order);
  }
  if (O->l[L].QComplex == 0 && MakeRealOperatorFixedLengthComplex(O, L) != 0) {
    return Failure(
        1, "MakeRealOperatorFixedLengthComplex at length=%u failed in OperatorAddLaderNormalOrder\n", L);
  }
  return SortAndAdd(O, codes, L, Complex16{re, im}, true, order);
}

// Adds A's terms to whatever B already holds; B is not emptied. Ordering only shortens strings, so
// tables up to A's greatest length suffice.
int NormalOrderOperator(OperatorType A, OperatorType* B, NormalOrderPredicate order) {
  if (B == nullptr || B->l == nullptr || A.l == nullptr)
    return FailureIn(1, "NormalOrderOperator", "an operator has no term tables (not initialised or freed)");
  // Adding to a table while its terms are being read would change the loop's own input.
  if (A.l == B->l) return FailureIn(1, "NormalOrderOperator", "source and result share their term tables");
  if (B->MaxLength < A.MaxLength) {
    return FailureIn(1, "NormalOrderOperator", "the result has tables up to length %u, the source up to %u",
                     B->MaxLength, A.MaxLength);
  }
  if (order == nullptr) return FailureIn(1, "NormalOrderOperator", "no ordering predicate given");
  const OperatorFixedLengthType& constant = A.l[0];
  if (constant.N == 1) {
    const Complex16 c = constant.QComplex ? constant.V[0] : Complex16{constant.VRe[0], 0.0};
    if (OperatorAddLader(B, nullptr, 0, c.re, c.im) != 0)
      return Failure(1, "OperatorAddLader failed in NormalOrderOperator\n");
  }
  for (unsigned L = 1; L <= A.MaxLength; ++L) {
    const OperatorFixedLengthType& T = A.l[L];
    if (T.N == 0) continue;
    // Done before the loop, so that the complex coefficients of this length meet a complex table.
    if (T.QComplex && B->l[L].QComplex == 0 && MakeRealOperatorFixedLengthComplex(B, L) != 0)
      return Failure(1, "MakeRealOperatorFixedLengthComplex at length=%u failed in NormalOrderOperator\n", L);
    for (uint32_t k = 0; k < T.N; ++k) {
      const uint16_t* s = T.o + static_cast<size_t>(k) * L;
      int status;
      bool complexRoutine = true;
      if (T.QComplex) {
        status = ComplexOperatorAddLaderNormalOrder(B, s, L, T.V[k].re, T.V[k].im, order);
      } else if (B->l[L].QComplex) {
        // B's table can be complex although A's is real, for instance from its earlier contents;
        // the real coefficient then goes in with a zero imaginary part.
        status = ComplexOperatorAddLaderNormalOrder(B, s, L, T.VRe[k], 0.0, order);
      } else {
        complexRoutine = false;
        status = RealOperatorAddLaderNormalOrder(B, s, L, T.VRe[k], order);
      }
      if (status != 0) return Failure(1, "%s failed in NormalOrderOperator\n", RoutineName(complexRoutine));
    }
  }
  // Comes last, because contractions may have turned shorter tables complex during the loop.
  SetQComplexOperator(B);
  return 0;
}
