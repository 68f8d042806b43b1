// Products of two to five operators, plain or normal ordered, with Hermitian-conjugate flags.
//
// The term loops are templates over the flags and the kinds of the factor and target tables,
// chosen once per pair (or triple) of term lengths, so the inner loop tests nothing.
#include "operator/OperatorProduct.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "core/Failure.h"
#include "operator/CodeScratch.h"
#include "operator/OperatorAlgebra.h"

namespace {

// Flags are compared exactly, so lower case letters are refused. The loop pickers test for 'D'
// alone and take everything else as 'N', which makes this check necessary before them.
bool IsFlag(char c) {
  return c == 'N' || c == 'D';
}

// The string of a term, or of its conjugate: reversed, creators and annihilators exchanged.
template <bool Conj>
inline void PutString(uint16_t* s, const uint16_t* term, unsigned L) {
  // For the conjugate, the stored pair {C 3, A 1} becomes {C 1, A 3}: the order is turned round
  // and the XOR flips the creation bit while the mode stays. L = 0 writes nothing.
  for (unsigned t = 0; t < L; ++t) {
    s[t] = Conj ? static_cast<uint16_t>(term[L - 1 - t] ^ kLadderCreation) : term[t];
  }
}

// Reads only the array that belongs to the table's kind, as the other one may be absent. A real
// value gets a zero imaginary part, and conjugation then changes nothing; a complex one has the
// sign of its imaginary part turned.
template <bool IsComplex, bool Conj>
inline Complex16 Coefficient(const OperatorFixedLengthType& T, uint32_t k) {
  if (!IsComplex) return Complex16{T.VRe[k], 0.0};
  return Conj ? Complex16{T.V[k].re, -T.V[k].im} : T.V[k];
}

// Plain complex multiplication: (1, 2) times (3, 4) gives (3 - 8, 4 + 6) = (-5, 10).
inline Complex16 Mul(Complex16 a, Complex16 b) {
  return Complex16{a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}

// The predicate is used only in the normal ordered case, so plain products may hand in null. A
// status other than 0 stops the term loops.
template <bool NormalOrder>
inline int AddReal(OperatorType* R, const uint16_t* s, unsigned L, double x, NormalOrderPredicate order) {
  return NormalOrder ? RealOperatorAddLaderNormalOrder(R, s, L, x, order) : RealOperatorAddLader(R, s, L, x);
}

template <bool NormalOrder>
inline int AddComplex(OperatorType* R, const uint16_t* s, unsigned L, Complex16 z,
                      NormalOrderPredicate order) {
  return NormalOrder ? ComplexOperatorAddLaderNormalOrder(R, s, L, z.re, z.im, order)
                     : ComplexOperatorAddLader(R, s, L, z.re, z.im);
}

// Keeps the first problem found. The loop leaves before it reads R->l when R is null. Factors are
// compared by their table pointer and not by the address of the record, because the public
// functions take factors by value: a copy of R has another address but the same tables, which
// would be changed while the loops read them.
int ReportUnusable(const OperatorType* R, std::initializer_list<const OperatorType*> factors,
                   const char* name) {
  const char* problem = nullptr;
  if (R == nullptr || R->l == nullptr) problem = "the result has no term tables (not initialised or freed)";
  for (const OperatorType* F : factors) {
    if (problem != nullptr) break;
    if (F->l == nullptr) {
      problem = "a factor has no term tables (not initialised or freed)";
    } else if (F->l == R->l) {
      problem = "the result shares its term tables with a factor";
    }
  }
  return problem == nullptr ? 0 : FailureIn(1, name, "%s", problem);
}

int ReportNoScratch(uint64_t length, const char* name) {
  return Failure(1, "could not allocate a string of length %llu in %s\n",
                 static_cast<unsigned long long>(length), name);
}

// ---- two factors: R += op(A) op(B); B's string first (it acts first), then A's.

using Loop2 = int (*)(OperatorType*, const OperatorFixedLengthType&, unsigned, const OperatorFixedLengthType&,
                      unsigned, uint16_t*, NormalOrderPredicate);

// Adds every pair of terms of one pair of lengths to R. It stops at the first failed addition, and
// the terms added before that stay in R.
template <bool NormalOrder, bool AD, bool BD, bool AC, bool BC, bool RC>
int TermLoop2(OperatorType* R, const OperatorFixedLengthType& TA, unsigned lA,
              const OperatorFixedLengthType& TB, unsigned lB, uint16_t* s, NormalOrderPredicate order) {
  const unsigned L = lA + lB;
  for (uint32_t kb = 0; kb < TB.N; ++kb) {
    // B's codes fill s[0] to s[lB - 1] once per kb and serve every ka. This relies on the adders
    // leaving s as it is, which they promise by taking it as const.
    PutString<BD>(s, TB.o + static_cast<size_t>(kb) * lB, lB);
    const Complex16 b = Coefficient<BC, BD>(TB, kb);
    for (uint32_t ka = 0; ka < TA.N; ++ka) {
      // A's codes follow directly behind B's: with lB = 2 and lA = 1 they go to s[2]. The highest
      // index is the leftmost operator, so A stands to the left of B.
      PutString<AD>(s + lB, TA.o + static_cast<size_t>(ka) * lA, lA);
      const Complex16 a = Coefficient<AC, AD>(TA, ka);
      // For a real target the imaginary parts may be dropped, since both factor tables are then
      // real and the product of the real parts is the whole coefficient.
      const int status = RC ? AddComplex<NormalOrder>(R, s, L, Mul(a, b), order)
                            : AddReal<NormalOrder>(R, s, L, a.re * b.re, order);
      if (status != 0) return 1;
    }
  }
  return 0;
}

// A real target is only met with two real factor tables: complex factors promote it first.
template <bool NormalOrder, bool AD, bool BD>
Loop2 PickKinds2(bool ac, bool bc, bool rc) {
  if (!rc) return TermLoop2<NormalOrder, AD, BD, false, false, false>;
  // Here the target is complex. Both factors may still be real, when the table of R was already
  // complex before the product or became so through an earlier pair of lengths.
  if (ac) {
    return bc ? TermLoop2<NormalOrder, AD, BD, true, true, true>
              : TermLoop2<NormalOrder, AD, BD, true, false, true>;
  }
  return bc ? TermLoop2<NormalOrder, AD, BD, false, true, true>
            : TermLoop2<NormalOrder, AD, BD, false, false, true>;
}

// Turns the run-time flags into template arguments. It has no refusal of its own, so Multiply2
// must have checked both flags before.
template <bool NormalOrder>
Loop2 PickLoop2(char aset, char bset, bool ac, bool bc, bool rc) {
  if (aset == 'D') {
    return bset == 'D' ? PickKinds2<NormalOrder, true, true>(ac, bc, rc)
                       : PickKinds2<NormalOrder, true, false>(ac, bc, rc);
  }
  return bset == 'D' ? PickKinds2<NormalOrder, false, true>(ac, bc, rc)
                     : PickKinds2<NormalOrder, false, false>(ac, bc, rc);
}

// Only chooses the message. The wording depends on the kinds and flags of the failed loop, while
// the returned status is the same in all cases.
const char* AdderFailure2(bool normalOrder, bool rc, char aset, char bset, bool ac, bool bc) {
  if (!rc) {
    return normalOrder ? "RealOperatorAddLaderNormalOrder failed in OperatorMultiply2NormalOrder"
                       : "RealOperatorAddLader failed in OperatorMultiply2";
  }
  if (bset == 'N' && ac && bc) {
    return normalOrder ? "ComplexOperatorAddLaderNormalOrder failed in OperatorMultiplyNormalOrder"
                       : "ComplexOperatorAddLader failed in OperatorMultiply";
  }
  if (!normalOrder) return "ComplexOperatorAddLader failed in OperatorMultiply2";
  if (aset == 'N' && bset == 'D' && ac && !bc) {
    return "ComplexOperatorAddLader failedNormalOrder in OperatorMultiply2NormalOrder";
  }
  return "ComplexOperatorAddLaderNormalOrder failed in OperatorMultiply2NormalOrder";
}

// Adds the product to what R already holds; nothing here clears R. A failure halfway leaves the
// terms added so far, so callers that need all or nothing multiply into a temporary, as
// MultiplyInline does.
template <bool NormalOrder>
int Multiply2(OperatorType* R, const OperatorType& A, const OperatorType& B, char aset, char bset,
              NormalOrderPredicate order) {
  const char* name = NormalOrder ? "OperatorMultiply2NormalOrder" : "OperatorMultiply2";
  if (ReportUnusable(R, {&A, &B}, name)) return 1;
  if (NormalOrder && order == nullptr) return FailureIn(1, name, "no ordering predicate given");
  // Summed in 64 bits, so that two large lengths cannot wrap round and pass the length test below.
  const uint64_t sum = static_cast<uint64_t>(A.MaxLength) + B.MaxLength;
  // This bound keeps every R->l[lA + lB] below inside the tables of R. A plain product may go into
  // a longer R: lengths 2 and 2 fit into 4 or 6. The normal ordered one asks for exactly 4.
  if (NormalOrder ? sum != R->MaxLength : sum > R->MaxLength)
    return Failure(1, "Length of output operator does not match in %s\n", name);
  if (!IsFlag(aset) || !IsFlag(bset))
    return Failure(1, "in OperatorMultiply2 unrecognized input for Aset and or Bset\n");
  // Sized once for the longest string and reused by all pairs of lengths, each of which fills only
  // its first lA + lB codes.
  CodeScratch scratch(sum);
  uint16_t* s = scratch.get();
  if (s == nullptr) return ReportNoScratch(sum, name);
  for (unsigned lB = 0; lB <= B.MaxLength; ++lB) {
    for (unsigned lA = 0; lA <= A.MaxLength; ++lA) {
      if (NormalOrder) SetQComplexOperator(R);
      const unsigned L = lA + lB;
      const OperatorFixedLengthType& TA = A.l[lA];
      const OperatorFixedLengthType& TB = B.l[lB];
      // The target must be complex before the loop is picked, because the real loop would drop
      // imaginary parts. A complex table promotes the target even when it is empty, as the test
      // for empty tables comes later. The promotion itself is only tried when the first two
      // conditions hold.
      if (!R->l[L].QComplex && (TA.QComplex || TB.QComplex) &&
          MakeRealOperatorFixedLengthComplex(R, L) != 0) {
        return Failure(1, "MakeRealOperatorFixedLengthComplex at length=%u failed in %s\n", L, name);
      }
      if (TA.N == 0 || TB.N == 0) continue;
      // rc is read from R again, after the possible promotion; a value taken earlier would select
      // the real loop for complex factors.
      const bool ac = TA.QComplex != 0, bc = TB.QComplex != 0, rc = R->l[L].QComplex != 0;
      // The picker returns the loop made for these flags and kinds, and it is called at once with
      // the tables of this pair of lengths.
      if (PickLoop2<NormalOrder>(aset, bset, ac, bc, rc)(R, TA, lA, TB, lB, s, order) != 0)
        return Failure(1, "%s\n", AdderFailure2(NormalOrder, rc, aset, bset, ac, bc));
    }
  }
  SetQComplexOperator(R);
  return 0;
}

// ---- three factors: R += op(A) B op(C); C's string first, then B's, then A's.

using Loop3 = int (*)(OperatorType*, const OperatorFixedLengthType&, unsigned, const OperatorFixedLengthType&,
                      unsigned, const OperatorFixedLengthType&, unsigned, uint16_t*, NormalOrderPredicate);

// The three-factor form of TermLoop2. B has no conjugation parameter, because Multiply3 refuses a
// conjugated middle factor.
template <bool NormalOrder, bool AD, bool CD, bool AC, bool BC, bool CC, bool RC>
int TermLoop3(OperatorType* R, const OperatorFixedLengthType& TA, unsigned lA,
              const OperatorFixedLengthType& TB, unsigned lB, const OperatorFixedLengthType& TC, unsigned lC,
              uint16_t* s, NormalOrderPredicate order) {
  const unsigned L = lA + lB + lC;
  for (uint32_t kc = 0; kc < TC.N; ++kc) {
    PutString<CD>(s, TC.o + static_cast<size_t>(kc) * lC, lC);
    const Complex16 c = Coefficient<CC, CD>(TC, kc);
    for (uint32_t kb = 0; kb < TB.N; ++kb) {
      PutString<false>(s + lC, TB.o + static_cast<size_t>(kb) * lB, lB);
      // The product of the two outer coefficients is formed once per kb, outside the innermost
      // loop, which leaves one multiplication per term of A.
      const Complex16 bc = Mul(Coefficient<BC, false>(TB, kb), c);
      for (uint32_t ka = 0; ka < TA.N; ++ka) {
        // A's codes come last, behind those of C and B: with lC = 2 and lB = 1 they start at s[3].
        PutString<AD>(s + lC + lB, TA.o + static_cast<size_t>(ka) * lA, lA);
        const Complex16 a = Coefficient<AC, AD>(TA, ka);
        const int status = RC ? AddComplex<NormalOrder>(R, s, L, Mul(a, bc), order)
                              : AddReal<NormalOrder>(R, s, L, a.re * bc.re, order);
        if (status != 0) return 1;
      }
    }
  }
  return 0;
}

template <bool NormalOrder, bool AD, bool CD>
Loop3 PickKinds3(bool ac, bool bc, bool cc, bool rc) {
  // Without a complex target all three factor tables are real, so ac, bc and cc need no look.
  if (!rc) return TermLoop3<NormalOrder, AD, CD, false, false, false, false>;
  // The three kinds form a number from 0 to 7, with A as 4, B as 2 and C as 1. A and C complex
  // with B real gives 5, which selects the loop with kinds true, false, true.
  switch ((ac ? 4 : 0) | (bc ? 2 : 0) | (cc ? 1 : 0)) {
    case 0:
      return TermLoop3<NormalOrder, AD, CD, false, false, false, true>;
    case 1:
      return TermLoop3<NormalOrder, AD, CD, false, false, true, true>;
    case 2:
      return TermLoop3<NormalOrder, AD, CD, false, true, false, true>;
    case 3:
      return TermLoop3<NormalOrder, AD, CD, false, true, true, true>;
    case 4:
      return TermLoop3<NormalOrder, AD, CD, true, false, false, true>;
    case 5:
      return TermLoop3<NormalOrder, AD, CD, true, false, true, true>;
    case 6:
      return TermLoop3<NormalOrder, AD, CD, true, true, false, true>;
    default:
      return TermLoop3<NormalOrder, AD, CD, true, true, true, true>;
  }
}

// Works like Multiply2 and likewise adds to R, but supports fewer flag combinations and, in the
// plain form too, wants the length of R to match exactly.
template <bool NormalOrder>
int Multiply3(OperatorType* R, const OperatorType& A, const OperatorType& B, const OperatorType& C, char aset,
              char bset, char cset, NormalOrderPredicate order) {
  const char* name = NormalOrder ? "OperatorMultiply3NormalOrder" : "OperatorMultiply3";
  if (ReportUnusable(R, {&A, &B, &C}, name)) return 1;
  if (NormalOrder && order == nullptr) return FailureIn(1, name, "no ordering predicate given");
  const uint64_t sum = static_cast<uint64_t>(A.MaxLength) + B.MaxLength + C.MaxLength;
  const char* refusal = nullptr;
  if (sum != R->MaxLength) {
    refusal = NormalOrder ? "Length of output operator does not match in OperatorMultiply3NormalOrder"
                          : "Length of output operator does not match in OperatorMultiply3";
  } else if (!IsFlag(aset) || !IsFlag(bset) || !IsFlag(cset)) {
    refusal = NormalOrder ? "in OperatorMultiply3 unrecognized input for Aset and or Bset"
                          : "in OperatorMultiply3 unrecognized input for Aset Bset and or Cset";
  } else if (bset == 'D' || (aset == 'D' && cset == 'D')) {
    // At most one outer factor may be conjugated and the middle one never. D N N and N N D pass; N
    // D N and D N D are refused before R is changed.
    refusal = "in OperatorMultiply3 Still to do";
  }
  if (refusal != nullptr) return Failure(1, "%s\n", refusal);
  CodeScratch scratch(sum);
  uint16_t* s = scratch.get();
  if (s == nullptr) return ReportNoScratch(sum, name);
  for (unsigned lC = 0; lC <= C.MaxLength; ++lC) {
    for (unsigned lB = 0; lB <= B.MaxLength; ++lB) {
      for (unsigned lA = 0; lA <= A.MaxLength; ++lA) {
        const unsigned L = lA + lB + lC;
        const OperatorFixedLengthType& TA = A.l[lA];
        const OperatorFixedLengthType& TB = B.l[lB];
        const OperatorFixedLengthType& TC = C.l[lC];
        const bool ac = TA.QComplex != 0, bc = TB.QComplex != 0, cc = TC.QComplex != 0;
        // Same promotion as in Multiply2: one complex factor table is enough, and it must happen
        // before rc is read below.
        if (!R->l[L].QComplex && (ac || bc || cc) && MakeRealOperatorFixedLengthComplex(R, L) != 0) {
          return Failure(1, "MakeRealOperatorFixedLengthComplex at length=%u failed in OperatorMultiply3\n",
                         L);
        }
        if (TA.N == 0 || TB.N == 0 || TC.N == 0) continue;
        const bool rc = R->l[L].QComplex != 0;
        // Three cases are enough, since the refusals above have ruled out 'D' for both A and C
        // together.
        const Loop3 loop = aset == 'D'   ? PickKinds3<NormalOrder, true, false>(ac, bc, cc, rc)
                           : cset == 'D' ? PickKinds3<NormalOrder, false, true>(ac, bc, cc, rc)
                                         : PickKinds3<NormalOrder, false, false>(ac, bc, cc, rc);
        if (loop(R, TA, lA, TB, lB, TC, lC, s, order) != 0) {
          return Failure(1, rc ? "ComplexOperatorAddLader failed in OperatorMultiply3\n"
                               : "RealOperatorAddLader failed in OperatorMultiply3\n");
        }
      }
    }
  }
  SetQComplexOperator(R);
  return 0;
}

// ---- four and five factors through intermediate pair products.

template <bool NormalOrder>
int Multiply4(OperatorType* R, const OperatorType& A, const OperatorType& B, const OperatorType& C,
              const OperatorType& D, char aset, char bset, char cset, char dset, NormalOrderPredicate order) {
  // Computed as R += (op(A) op(B)) (op(C) op(D)). The order of the factors is kept, which matters
  // because operators do not commute in general.
  OperatorType T1, T2;
  InitOperatorForMult(&T2, 2, &C, &D);
  InitOperatorForMult(&T1, 2, &A, &B);
  // The flags are used up in the two pair products, so the last one takes both temporaries as 'N'.
  // The chain stops at the first failure, so R is not touched when a pair product fails.
  const bool failed = Multiply2<NormalOrder>(&T2, C, D, cset, dset, order) != 0 ||
                      Multiply2<NormalOrder>(&T1, A, B, aset, bset, order) != 0 ||
                      Multiply2<NormalOrder>(R, T1, T2, 'N', 'N', order) != 0;
  // Both temporaries are set up before the first product, so both are released here whether the
  // products succeeded or not.
  FreeOperator(&T1);
  FreeOperator(&T2);
  if (!failed) return 0;
  return Failure(1, "OperatorMultiply2 failed in OperatorMultiply4\n");
}

// Forms op(A) op(B) and op(D) op(E) first and joins them round C with one three-factor product.
template <bool NormalOrder>
int Multiply5(OperatorType* R, const OperatorType& A, const OperatorType& B, const OperatorType& C,
              const OperatorType& D, const OperatorType& E, char aset, char bset, char cset, char dset,
              char eset, NormalOrderPredicate order) {
  OperatorType T1, T2;
  InitOperatorForMult(&T2, 2, &D, &E);
  InitOperatorForMult(&T1, 2, &A, &B);
  const char* failed = nullptr;
  if (Multiply2<NormalOrder>(&T2, D, E, dset, eset, order) != 0 ||
      Multiply2<NormalOrder>(&T1, A, B, aset, bset, order) != 0) {
    // cset goes to Multiply3 as the flag of its middle factor, so only 'N' gets through for C. A
    // 'D' there is noticed after the pair products have been made, but before R is changed.
    failed = "OperatorMultiply2 failed in OperatorMultiply5";
  } else if (Multiply3<NormalOrder>(R, T1, C, T2, 'N', cset, 'N', order) != 0) {
    failed = "OperatorMultiply3 failed in OperatorMultiply5";
  }
  FreeOperator(&T1);
  FreeOperator(&T2);
  if (failed == nullptr) return 0;
  return Failure(1, "%s\n", failed);
}

// A becomes A B. On failure A is left as it was: a partial product would silently replace the
// caller's operator.
template <bool NormalOrder>
int MultiplyInline(OperatorType* A, const OperatorType& B, NormalOrderPredicate order) {
  const char* name = NormalOrder ? "OperatorMultiplyNormalOrderInline" : "OperatorMultiplyInline";
  // Checked before InitOperatorForMult, which is handed A and would otherwise see an operator
  // without tables.
  if (A == nullptr || A->l == nullptr)
    return Failure(1, "Error in %s: the operator has no term tables (not initialised or freed)\n", name);
  // The product needs tables of its own: A is read throughout the loops, and Multiply2 refuses a
  // result that shares its tables with a factor.
  OperatorType T;
  InitOperatorForMult(&T, 2, A, &B);
  if (Multiply2<NormalOrder>(&T, *A, B, 'N', 'N', order) != 0) {
    FreeOperator(&T);
    return 1;
  }
  // The name has to be saved before A is freed and overwritten. The assignment that follows hands
  // T's tables to A, so T must not be freed after it. A record that shared A's old tables, B
  // included, must not be used for its terms any more.
  std::memcpy(T.Name, A->Name, sizeof(T.Name));
  FreeOperator(A);
  *A = T;
  return 0;
}

}  // namespace

// The factors are passed as copies of the records, while their term tables remain the caller's and
// are only read. The null predicate is allowed because the plain form never uses it.
int OperatorMultiply2(OperatorType* R, OperatorType A, OperatorType B, char Aset, char Bset) {
  return Multiply2<false>(R, A, B, Aset, Bset, nullptr);
}

int OperatorMultiply(OperatorType* R, OperatorType A, OperatorType B) {
  return Multiply2<false>(R, A, B, 'N', 'N', nullptr);
}

// order must not be null here; Multiply2 refuses it before it adds anything.
int OperatorMultiply2NormalOrder(OperatorType* R, OperatorType A, OperatorType B, char Aset, char Bset,
                                 NormalOrderPredicate order) {
  return Multiply2<true>(R, A, B, Aset, Bset, order);
}

int OperatorMultiplyNormalOrder(OperatorType* R, OperatorType A, OperatorType B, NormalOrderPredicate order) {
  return Multiply2<true>(R, A, B, 'N', 'N', order);
}

// The scale is applied to R as a whole after the product has been added, so terms that R held
// before the call are scaled as well. If the product fails, no scaling takes place.
int OperatorMultiplyScaledNormalOrder(OperatorType* R, OperatorType A, OperatorType B, double re, double im,
                                      NormalOrderPredicate order) {
  if (Multiply2<true>(R, A, B, 'N', 'N', order) != 0)
    return Failure(1, "OperatorMultiply2NormalOrder failed in OperatorMultiplyScaledNormalOrder\n");
  return OperatorScale(R, re, im) != 0 ? 1 : 0;
}

// B may share its tables with A while the product is formed, since both are only read and the
// result goes to a temporary.
int OperatorMultiplyInline(OperatorType* A, OperatorType B) {
  return MultiplyInline<false>(A, B, nullptr);
}

int OperatorMultiplyNormalOrderInline(OperatorType* A, OperatorType B, NormalOrderPredicate order) {
  return MultiplyInline<true>(A, B, order);
}

// Bset must be 'N', and Aset and Cset must not both be 'D'.
int OperatorMultiply3(OperatorType* R, OperatorType A, OperatorType B, OperatorType C, char Aset, char Bset,
                      char Cset) {
  return Multiply3<false>(R, A, B, C, Aset, Bset, Cset, nullptr);
}

int OperatorMultiply3NormalOrder(OperatorType* R, OperatorType A, OperatorType B, OperatorType C, char Aset,
                                 char Bset, char Cset, NormalOrderPredicate order) {
  return Multiply3<true>(R, A, B, C, Aset, Bset, Cset, order);
}

// All sixteen flag combinations work, because each pair is multiplied by Multiply2, which takes
// either flag on both factors.
int OperatorMultiply4(OperatorType* R, OperatorType A, OperatorType B, OperatorType C, OperatorType D,
                      char Aset, char Bset, char Cset, char Dset) {
  return Multiply4<false>(R, A, B, C, D, Aset, Bset, Cset, Dset, nullptr);
}

// The intermediate pair products are normal ordered with the same predicate as the final one.
int OperatorMultiply4NormalOrder(OperatorType* R, OperatorType A, OperatorType B, OperatorType C,
                                 OperatorType D, char Aset, char Bset, char Cset, char Dset,
                                 NormalOrderPredicate order) {
  return Multiply4<true>(R, A, B, C, D, Aset, Bset, Cset, Dset, order);
}

// Aset, Bset, Dset and Eset may each be 'N' or 'D', but Cset must be 'N'. The length of R must
// equal the sum of the lengths of the two pair products and C.
int OperatorMultiply5(OperatorType* R, OperatorType A, OperatorType B, OperatorType C, OperatorType D,
                      OperatorType E, char Aset, char Bset, char Cset, char Dset, char Eset) {
  return Multiply5<false>(R, A, B, C, D, E, Aset, Bset, Cset, Dset, Eset, nullptr);
}

int OperatorMultiply5NormalOrder(OperatorType* R, OperatorType A, OperatorType B, OperatorType C,
                                 OperatorType D, OperatorType E, char Aset, char Bset, char Cset, char Dset,
                                 char Eset, NormalOrderPredicate order) {
  return Multiply5<true>(R, A, B, C, D, E, Aset, Bset, Cset, Dset, Eset, order);
}
