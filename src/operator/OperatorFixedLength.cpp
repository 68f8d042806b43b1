// Term tables: creation, the hashed add and look-up of ladder strings, promotion and copy.
#include "operator/OperatorFixedLength.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/Failure.h"
#include "core/Hash.h"
#include "core/Owned.h"
#include "core/Verbosity.h"
#include "operator/Operator.h"

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "term hashes are defined over the codes as little-endian bytes"
#endif

namespace {

// Hash head of a code string; the codes are hashed as stored (low byte first).
inline uint32_t TermHead(const uint16_t* codes, unsigned L, uint32_t bits) {
  // The result is used as an index into KeyList, so it must be below 2^bits, the number of heads
  // allocated for the table.
  return hash(codes, 2 * static_cast<uint64_t>(L), bits);
}

// Appends s at index N and links it at the end of its chain, without looking for it: used
// while compacting a table, where every string is known to be unique. s may lie inside o.
void AppendUnique(OperatorFixedLengthType* T, const uint16_t* s, unsigned L) {
  // Heads and links hold index+1, and 0 ends a chain. With terms 0 and 3 in one chain,
  // KeyList[head] is 1, Next[0] is 4 and Next[3] is 0.
  const uint32_t head = TermHead(s, L, T->NBitsKey);
  uint32_t last = 0;
  for (uint32_t k = T->KeyList[head]; k != 0; k = T->Next[k - 1]) last = k;
  const uint32_t n = T->N;
  uint16_t* destination = T->o + static_cast<size_t>(n) * L;
  // While compacting, the target lies at or before the source in the same array, so strings not
  // yet visited are not overwritten; a string already in its place is not moved.
  if (destination != s) std::memmove(destination, s, 2 * static_cast<size_t>(L));
  // Next[n] may still hold a link from before the rebuild and has to be cleared before the term
  // joins a chain.
  T->Next[n] = 0;
  T->N = n + 1;
  if (last == 0) {
    T->KeyList[head] = n + 1;
  } else {
    T->Next[last - 1] = n + 1;
  }
}

// realloc that frees at size 0 and leaves the block alone on failure.
int ResizeTableArray(void** array, size_t bytes) {
  // Size 0 is handled apart because realloc with size 0 behaves differently between libraries.
  if (bytes == 0) {
    std::free(*array);
    *array = nullptr;
    return 0;
  }
  void* resized = std::realloc(*array, bytes);
  if (resized == nullptr) return 1;
  *array = resized;
  return 0;
}

// Releases codes, links and values, keeping the key list.
void FreeTableStorage(OperatorFixedLengthType* T) {
  // The heads in KeyList still name the freed terms afterwards, so a caller must clear, overwrite,
  // replace or free that list before the table is searched again.
  std::free(T->o);
  std::free(T->Next);
  std::free(T->VRe);
  std::free(T->V);
  T->o = nullptr;
  T->Next = nullptr;
  T->VRe = nullptr;
  T->V = nullptr;
  T->N = 0;
  T->NAloc = 0;
}

// Looks s up in T. Returns index+1 of the term, or 0 when absent; *tail receives index+1 of
// the last term of the chain walked (0 for an empty head).
uint32_t FindTerm(const OperatorFixedLengthType& T, const uint16_t* s, unsigned L, uint32_t head,
                  uint32_t* tail) {
  // *tail is written only when the string is absent; it lets FindOrAppend link the new term
  // without walking the chain again.
  uint32_t last = 0;
  uint32_t k = T.KeyList[head];
  const size_t bytes = 2 * static_cast<size_t>(L);
  while (k != 0) {
    // Different strings can share a head, so the codes themselves are compared. The match is
    // literal: c+(1) c(0) and c(0) c+(1) are two terms.
    if (std::memcmp(T.o + static_cast<size_t>(k - 1) * L, s, bytes) == 0) return k;
    last = k;
    k = T.Next[k - 1];
  }
  *tail = last;
  return 0;
}

}  // namespace

// Each test guards the next: the tables must exist before MaxLength means anything, and codes are
// read only once they are known to be given. Length 0 needs no codes, so constants may be added
// with a null pointer.
int OperatorCheckTerm(const OperatorType* O, const uint16_t* codes, unsigned L, const char* caller) {
  if (O == nullptr || O->l == nullptr)
    return FailureIn(1, caller, "the operator has no term tables (not initialised or freed)");
  if (L > O->MaxLength)
    return FailureIn(1, caller, "no term table of length %u (MaxLength is %u)", L, O->MaxLength);
  if (L > 0 && codes == nullptr)
    return FailureIn(1, caller, "no ladder codes given for a term of length %u", L);
  // The sum is taken in 64 bits so that it cannot wrap. With 2 fermion modes and 1 boson mode,
  // modes 0 to 2 pass, with or without the creation bit.
  const uint64_t modes = static_cast<uint64_t>(O->NFermion) + O->NBoson;
  for (unsigned i = 0; i < L; ++i) {
    const unsigned mode = codes[i] & kLadderModeMask;
    if (mode >= modes) {
      return FailureIn(1, caller,
                       "ladder code 0x%04x addresses mode %u, but the operator has %u fermion "
                       "and %u boson modes",
                       static_cast<unsigned>(codes[i]), mode, O->NFermion, O->NBoson);
    }
  }
  return 0;
}

namespace {

// Enlarges o, Next and the value array by `step` terms, in this order. On failure every
// array keeps (or gets back) its old capacity and the numbered message is printed.
int GrowTable(OperatorFixedLengthType* T, unsigned L, uint32_t step, bool chained) {
  // The prefix tells whether the new term was joining a filled chain: a failed Next array then
  // prints 12, and 02 for an empty head.
  const char* prefix = chained ? "1" : "0";
  const uint32_t oldCap = T->NAloc;
  // Indices and capacity are 32-bit, so a growth that would wrap them is refused before any array
  // is touched.
  if (step == 0 || oldCap > UINT32_MAX - step)
    return Failure(1, "alloc failed OperatorAddLader %s1\n", prefix);
  const size_t newCap = static_cast<size_t>(oldCap) + step;
  const bool complexValues = T->QComplex != 0;
  const size_t valueSize = complexValues ? sizeof(Complex16) : sizeof(double);
  // Only the value array of the table's present kind is enlarged, so the kind must be settled
  // before a term is appended.
  void** values = complexValues ? reinterpret_cast<void**>(&T->V) : reinterpret_cast<void**>(&T->VRe);

  int failed = 0;
  if (ResizeTableArray(reinterpret_cast<void**>(&T->o), newCap * L * sizeof(uint16_t)) != 0) {
    failed = 1;
  } else if (ResizeTableArray(reinterpret_cast<void**>(&T->Next), newCap * sizeof(uint32_t)) != 0) {
    failed = 2;
  } else if (ResizeTableArray(values, newCap * valueSize) != 0) {
    failed = 3;
  }
  // NAloc rises only when all three arrays have grown, so it never promises more room than the
  // smallest of them has.
  if (failed == 0) {
    T->NAloc = static_cast<uint32_t>(newCap);
    return 0;
  }
  std::printf("alloc failed OperatorAddLader %s%d\n", prefix, failed);
  std::fflush(stdout);
  // Shrinking back cannot lose terms; if the shrink itself fails the larger block stays,
  // which is harmless because NAloc keeps the old capacity.
  if (failed > 1) ResizeTableArray(reinterpret_cast<void**>(&T->o), oldCap * L * sizeof(uint16_t));
  // For a table that had no storage the size is 0, and the block is freed and its pointer nulled.
  if (failed > 2) ResizeTableArray(reinterpret_cast<void**>(&T->Next), oldCap * sizeof(uint32_t));
  return 1;
}

// Finds or appends the term s in table L; *index receives its position. The table's kind
// decides nothing here: the caller writes the value.
int FindOrAppend(OperatorType* O, const uint16_t* s, unsigned L, bool* appended, uint32_t* index) {
  // A newly appended term has no value yet: its slot comes straight from realloc. The callers must
  // therefore assign when *appended is true and add only when it is false.
  OperatorFixedLengthType* T = &O->l[L];
  const uint32_t head = TermHead(s, L, T->NBitsKey);
  uint32_t tail = 0;
  const uint32_t found = FindTerm(*T, s, L, head, &tail);
  if (found != 0) {
    *appended = false;
    *index = found - 1;
    return 0;
  }
  // The table grows by the number of modes each time: with 3 fermion modes and 1 boson mode the
  // capacity goes 4, 8, 12. tail is an index and not a pointer, so it stays valid when the arrays
  // move.
  if (T->N == T->NAloc && GrowTable(T, L, O->NFermion + O->NBoson, tail != 0) != 0) return 1;
  const uint32_t n = T->N;
  std::memcpy(T->o + static_cast<size_t>(n) * L, s, 2 * static_cast<size_t>(L));
  T->Next[n] = 0;
  T->N = n + 1;
  // The term is linked last, when its codes and end mark are in place; an empty head takes it
  // directly, otherwise the former last term points to it.
  if (tail == 0) {
    T->KeyList[head] = n + 1;
  } else {
    T->Next[tail - 1] = n + 1;
  }
  *appended = true;
  *index = n;
  return 0;
}

// The real add after the term was checked.
int AddReal(OperatorType* O, const uint16_t* s, unsigned L, double x) {
  OperatorFixedLengthType* T = &O->l[L];
  // The kind has to be set before FindOrAppend, which allocates V or VRe by it. A table marked
  // complex that has no storage turns real again here.
  if (T->NAloc == 0) {
    // A table without storage takes the kind of its first term.
    std::free(T->V);
    T->V = nullptr;
    T->QComplex = 0;
  }
  // The constant has no codes and no hash chain; its table is a single slot, and N is 0 or 1.
  if (L == 0) {
    if (T->N == 1) {
      if (T->QComplex) {
        T->V[0].re += x;
      } else {
        T->VRe[0] += x;
      }
      return 0;
    }
    // The new slot is obtained before the old arrays are freed, so a failed allocation leaves
    // their contents alone.
    double* value = static_cast<double*>(std::malloc(sizeof(double)));
    if (value == nullptr)
      return Failure(1, "could not allocate memory for O->l[0].VRe in RealOperatorAddLader\n");
    std::free(T->VRe);
    std::free(T->V);
    T->V = nullptr;
    T->VRe = value;
    T->VRe[0] = x;
    T->NAloc = 1;
    T->N = 1;
    T->QComplex = 0;
    SetQComplexOperator(O);
    return 0;
  }
  bool appended = false;
  uint32_t k = 0;
  if (FindOrAppend(O, s, L, &appended, &k) != 0) return 1;
  if (T->QComplex) {
    // Values that cancel leave the term in place: 1.5 followed by -1.5 keeps a term with
    // coefficient 0 until small values are removed.
    if (appended) {
      T->V[k] = Complex16{x, 0.0};
    } else {
      T->V[k].re += x;
    }
  } else {
    if (appended) {
      T->VRe[k] = x;
    } else {
      T->VRe[k] += x;
    }
  }
  // The first term may have settled the table's kind above, so the operator's own flag is brought
  // up to date.
  if (appended && T->N == 1) SetQComplexOperator(O);
  return 0;
}

// The complex add after the term was checked.
int AddComplex(OperatorType* O, const uint16_t* s, unsigned L, double re, double im) {
  OperatorFixedLengthType* T = &O->l[L];
  // Unlike the real add, this one changes the kind of a table that already has storage. The
  // promotion must come before the search, so that growth and the write below both work on V.
  if (T->NAloc == 0) {
    std::free(T->VRe);
    T->VRe = nullptr;
    T->QComplex = 1;
  } else if (T->QComplex == 0 && MakeRealOperatorFixedLengthComplex(O, L) != 0) {
    return Failure(1, "MakeRealOperatorFixedLengthComplex at length=%u failed in ComplexOperatorAddLader\n",
                   L);
  }
  if (L == 0) {
    if (T->N == 1) {
      // V exists at this point even if the constant was real, because the promotion above has
      // converted it.
      T->V[0] += Complex16{re, im};
      return 0;
    }
    Complex16* value = static_cast<Complex16*>(std::malloc(sizeof(Complex16)));
    if (value == nullptr) return 1;
    std::free(T->V);
    T->V = value;
    T->V[0] = Complex16{re, im};
    T->NAloc = 1;
    T->N = 1;
    SetQComplexOperator(O);
    return 0;
  }
  bool appended = false;
  uint32_t k = 0;
  if (FindOrAppend(O, s, L, &appended, &k) != 0) return 1;
  if (appended) {
    T->V[k] = Complex16{re, im};
  } else {
    T->V[k] += Complex16{re, im};
  }
  if (appended && T->N == 1) SetQComplexOperator(O);
  return 0;
}

}  // namespace

// Does one of two things: for L above MaxLength it extends the table array, and for an existing
// length it empties that table and gives it a new key list. Length 0 has no key list, so nothing
// is done.
int InitOperatorFixedLength(OperatorType* O, unsigned L, unsigned bits) {
  if (L == 0) return 0;
  if (O == nullptr || O->l == nullptr) {
    return FailureIn(1, "InitOperatorFixedLength",
                     "the operator has no term tables (not initialised or freed)");
  }
  if (bits > 31)
    return FailureIn(1, "InitOperatorFixedLength", "%u key bits asked for, at most 31 are possible", bits);
  if (L > kLadderModeMask + 1u && L > O->MaxLength) {
    // Longer strings would need a mode twice; no physical term needs them and the table
    // array would only waste memory.
    return FailureIn(1, "InitOperatorFixedLength", "term length %u is larger than 32768", L);
  }
  // With 0 bits there is one head and all terms of the table share one chain, which works but
  // makes each search linear.
  const size_t heads = static_cast<size_t>(1) << bits;
  // The heads are allocated before O is touched, so a failure here changes nothing; calloc gives
  // the zeros that mark empty chains.
  uint32_t* keys = static_cast<uint32_t*>(std::calloc(heads, sizeof(uint32_t)));
  if (keys == nullptr)
    return Failure(1, "could not allocate memory for O->[length=%u].Keylist in InitOperatorFixedLength\n", L);
  if (L > O->MaxLength) {
    const unsigned oldMax = O->MaxLength;
    // The array of tables may move, so a pointer to an entry of O->l taken before this call must
    // not be used after it.
    OperatorFixedLengthType* tables = static_cast<OperatorFixedLengthType*>(
        std::realloc(O->l, (static_cast<size_t>(L) + 1) * sizeof(OperatorFixedLengthType)));
    if (tables == nullptr) {
      std::free(keys);
      return Failure(
          1,
          "could not allocate memory for OperatorFixedLengthType of length %u in InitOperatorFixedLength\n",
          L);
    }
    // The old block is gone once realloc succeeds, so the pointer is stored at once. MaxLength is
    // raised only at the end; if a filler fails, the operator keeps its old lengths in a larger
    // array.
    O->l = tables;
    std::memset(tables + oldMax + 1, 0, (L - oldMax) * sizeof(OperatorFixedLengthType));
    // The lengths skipped over get a table with a single head, matching the NBitsKey of 0 left by
    // memset. Going from MaxLength 2 to 5 creates fillers for 3 and 4.
    for (unsigned k = oldMax + 1; k < L; ++k) {
      tables[k].KeyList = static_cast<uint32_t*>(std::calloc(1, sizeof(uint32_t)));
      if (tables[k].KeyList == nullptr) {
        for (unsigned j = oldMax + 1; j < k; ++j) std::free(tables[j].KeyList);
        std::free(keys);
        return 1;
      }
    }
    tables[L].KeyList = keys;
    tables[L].NBitsKey = bits;
    O->MaxLength = L;
  } else {
    OperatorFixedLengthType* T = &O->l[L];
    // The terms of this length are lost, and the old heads must go with them because they would
    // name freed entries.
    FreeTableStorage(T);
    std::free(T->KeyList);
    T->KeyList = keys;
    T->NBitsKey = bits;
    T->QComplex = 0;
  }
  SetQComplexOperator(O);
  return 0;
}

// A deep copy built in owned buffers first: the destination loses its old storage only after every
// allocation has succeeded.
int OperatorFixedLengthCopy(OperatorFixedLengthType* destination, OperatorFixedLengthType source,
                            unsigned L) {
  // Two tables without storage also share their null pointers, so NAloc is asked first; such a
  // pair still goes through the copy of flags and key list.
  if (source.NAloc > 0 && destination->o == source.o && destination->VRe == source.VRe &&
      destination->V == source.V) {
    return 0;  // copying a table onto itself
  }
  // The heads are copied as they stand, which is right only when both lists have the same number
  // of them.
  if (L > 0 && (destination->KeyList == nullptr || destination->NBitsKey != source.NBitsKey)) {
    return FailureIn(1, "OperatorFixedLengthCopy", "the destination of length %u has no key list of %u bits",
                     L, source.NBitsKey);
  }
  MallocOwned<uint16_t[]> o;
  MallocOwned<uint32_t[]> next;
  MallocOwned<double[]> vre;
  MallocOwned<Complex16[]> v;
  if (source.NAloc > 0) {
    // The arrays are copied to their full capacity, so that NAloc can be taken over along with N.
    const size_t n = source.NAloc;
    if (source.QComplex) {
      v = MallocArray<Complex16>(n);
      if (!v) return Failure(1, "malloc failed for V in OperatorFixedLengthCopy\n");
      std::memcpy(v.get(), source.V, n * sizeof(Complex16));
    } else {
      vre = MallocArray<double>(n);
      if (!vre) return Failure(1, "malloc failed for VRe in OperatorFixedLengthCopy\n");
      std::memcpy(vre.get(), source.VRe, n * sizeof(double));
    }
    if (L > 0) {
      o = MallocArray<uint16_t>(n * L);
      if (!o) return Failure(1, "malloc failed for o in OperatorFixedLengthCopy\n");
      next = MallocArray<uint32_t>(n);
      if (!next) return Failure(1, "malloc failed for Next in OperatorFixedLengthCopy\n");
      std::memcpy(o.get(), source.o, n * L * sizeof(uint16_t));
      std::memcpy(next.get(), source.Next, n * sizeof(uint32_t));
    }
  }
  FreeTableStorage(destination);
  destination->N = source.N;
  destination->NBitsKey = source.NBitsKey;
  destination->NAloc = source.NAloc;
  destination->QComplex = source.QComplex;
  destination->o = o.release();
  destination->Next = next.release();
  destination->VRe = vre.release();
  destination->V = v.release();
  if (L > 0) {
    // Heads and links are indices, so they hold in the new table without any rehashing.
    std::memcpy(destination->KeyList, source.KeyList,
                (static_cast<size_t>(1) << source.NBitsKey) * sizeof(uint32_t));
  }
  return 0;
}

int MakeRealOperatorFixedLengthComplex(OperatorType* O, unsigned L) {
  if (O == nullptr || O->l == nullptr)
    return FailureIn(1, "MakeRealOperatorFixedLengthComplex", "the operator has no term tables");
  // A missing table returns 2 here, apart from the 1 of the other failures.
  if (L > O->MaxLength) {
    return Failure(
        2,
        "Warning in MakeRealOperatorFixedLengthComplex:\nTried to make a real operator of length %u "
        "complex, but Maxlength is %u\n",
        L, O->MaxLength);
  }
  OperatorFixedLengthType* T = &O->l[L];
  if (T->QComplex) return 0;
  // Without storage only the mark changes, and the next real add sets it back to real.
  if (T->NAloc == 0) {
    T->QComplex = 1;
    SetQComplexOperator(O);
    return 0;
  }
  // Room is made for NAloc values so that the capacity stays true, but only the first N are
  // converted, as the rest were never set.
  Complex16* v = static_cast<Complex16*>(std::malloc(static_cast<size_t>(T->NAloc) * sizeof(Complex16)));
  if (v == nullptr)
    return Failure(1, "Cloud not allocate memory for O-l[%u].V in MakeRealOperatorFixedLengthComplex\n", L);
  for (uint32_t i = 0; i < T->N; ++i) v[i] = Complex16{T->VRe[i], 0.0};
  // The real values are released only after the copy is complete; a failed allocation leaves the
  // real table usable.
  std::free(T->VRe);
  T->VRe = nullptr;
  T->V = v;
  T->QComplex = 1;
  SetQComplexOperator(O);
  return 0;
}

int RealOperatorAddLader(OperatorType* O, const uint16_t* codes, unsigned L, double x) {
  if (OperatorCheckTerm(O, codes, L, "RealOperatorAddLader") != 0) return 1;
  return AddReal(O, codes, L, x);
}

// The table becomes complex even when im is 0; OperatorAddLader is the one that keeps a real table
// real.
int ComplexOperatorAddLader(OperatorType* O, const uint16_t* codes, unsigned L, double re, double im) {
  if (OperatorCheckTerm(O, codes, L, "ComplexOperatorAddLader") != 0) return 1;
  return AddComplex(O, codes, L, re, im);
}

int OperatorAddLader(OperatorType* O, const uint16_t* codes, unsigned L, double re, double im) {
  if (OperatorCheckTerm(O, codes, L, "OperatorAddLader") != 0) return 1;
  OperatorFixedLengthType* T = &O->l[L];
  // A tiny im is dropped only for a real table. One term with im = 0.001 turns the whole table of
  // that length complex, and afterwards every add to it keeps its im.
  if (T->QComplex == 0 && std::fabs(im) < kOperatorImaginaryZero) return AddReal(O, codes, L, re);
  if (T->QComplex == 0 && MakeRealOperatorFixedLengthComplex(O, L) != 0)
    return Failure(1, "MakeRealOperatorFixedLengthComplex at length=%u failed in OperatorAddLader\n", L);
  return AddComplex(O, codes, L, re, im);
}

namespace {

// Index+1 of the term in O's table of length L >= 1, or 0.
uint32_t LookUp(const OperatorType& O, const uint16_t* codes, unsigned L) {
  // Modes are not checked here: a code the operator does not have is simply not found. The answer
  // is index+1, so 0 can mean absent.
  if (O.l == nullptr || L > O.MaxLength || codes == nullptr) return 0;
  const OperatorFixedLengthType& T = O.l[L];
  if (T.N == 0) return 0;
  uint32_t tail = 0;
  return FindTerm(T, codes, L, TermHead(codes, L, T.NBitsKey), &tail);
}

}  // namespace

// An absent term and a stored zero both give 0, and for a complex table the imaginary part is left
// out.
double RealOperatorPrefactorLader(const OperatorType& O, const uint16_t* codes, unsigned L) {
  if (L == 0) {
    if (O.l == nullptr || O.l[0].N == 0) return 0.0;
    return O.l[0].QComplex ? O.l[0].V[0].re : O.l[0].VRe[0];
  }
  const uint32_t k = LookUp(O, codes, L);
  if (k == 0) return 0.0;
  const OperatorFixedLengthType& T = O.l[L];
  return T.QComplex ? T.V[k - 1].re : T.VRe[k - 1];
}

Complex16 ComplexOperatorPrefactorLader(const OperatorType& O, const uint16_t* codes, unsigned L) {
  const OperatorFixedLengthType* T = nullptr;
  uint32_t k = 0;
  if (L == 0) {
    if (O.l != nullptr && O.l[0].N != 0) {
      T = &O.l[0];
      // The constant sits at index 0, so index+1 is 1 and the read at the end serves both cases.
      k = 1;
    }
  } else {
    k = LookUp(O, codes, L);
    if (k != 0) T = &O.l[L];
  }
  if (T == nullptr) return Complex16{0.0, 0.0};
  return T->QComplex ? T->V[k - 1] : Complex16{T->VRe[k - 1], 0.0};
}

// The record itself stays, as it is an element of the operator's table array. All pointers are
// null afterwards, so a second call does no harm.
void FreeOperatorFixedLength(OperatorFixedLengthType* T) {
  FreeTableStorage(T);
  std::free(T->KeyList);
  T->KeyList = nullptr;
  T->NBitsKey = 0;
  T->QComplex = 0;
}

// Removes the terms whose modulus does not exceed x and rebuilds the chains. The constant is left
// alone whatever its size. The table's kind may change, and as only T is known here, the
// operator's own flag is not updated.
void OperatorFixedLengthRemoveSmallValues(OperatorFixedLengthType* T, unsigned L, double x) {
  const uint32_t oldN = T->N;
  if (L == 0 || oldN == 0) return;
  // Old heads would lead into terms that have moved, so all chains are built anew by AppendUnique.
  std::memset(T->KeyList, 0, (static_cast<size_t>(1) << T->NBitsKey) * sizeof(uint32_t));
  T->N = 0;
  // Every survivor lands at index N <= its old index, so the table compacts in place and the
  // chains come back in the old order.
  bool imaginarySmall = true;
  if (T->QComplex) {
    for (uint32_t k = 0; k < oldN; ++k) {
      const Complex16 c = T->V[k];
      if (std::fabs(c.im) > x) imaginarySmall = false;
      // The modulus decides, not the parts. With x = 0.1 the value 0.08 + 0.08i stays, since
      // 0.0128 > 0.01; if no other imaginary part exceeds 0.1, the table then turns real and keeps
      // 0.08.
      if (c.re * c.re + c.im * c.im > x * x) {
        // The value must be written before AppendUnique, which raises N and so moves the write
        // position.
        T->V[T->N] = c;
        AppendUnique(T, T->o + static_cast<size_t>(k) * L, L);
      }
    }
  } else {
    for (uint32_t k = 0; k < oldN; ++k) {
      const double v = T->VRe[k];
      if (std::fabs(v) > x) {
        T->VRe[T->N] = v;
        AppendUnique(T, T->o + static_cast<size_t>(k) * L, L);
      }
    }
  }
  const uint32_t n = T->N;
  // When nothing survived, no array is needed: re stays null and the table is simply marked real.
  if (T->QComplex && imaginarySmall) {
    double* re = n > 0 ? static_cast<double*>(std::malloc(static_cast<size_t>(n) * sizeof(double))) : nullptr;
    if (n > 0 && re == nullptr) {
      std::printf(
          "allocating memory for real part of operator failed. Continue with complex operator with Im "
          "entries that are zero.\n");
      std::fflush(stdout);
    } else {
      for (uint32_t i = 0; i < n; ++i) re[i] = T->V[i].re;
      std::free(T->V);
      T->V = nullptr;
      T->VRe = re;
      T->QComplex = 0;
    }
  }
  // The key list was zeroed above, so the emptied table is ready to take terms again.
  if (n == 0) {
    FreeTableStorage(T);
    return;
  }
  const char* failed = nullptr;
  if (T->QComplex) {
    if (ResizeTableArray(reinterpret_cast<void**>(&T->V), n * sizeof(Complex16)) != 0) failed = "V";
  } else if (ResizeTableArray(reinterpret_cast<void**>(&T->VRe), n * sizeof(double)) != 0) {
    failed = "VRe";
  }
  if (failed == nullptr && ResizeTableArray(reinterpret_cast<void**>(&T->Next), n * sizeof(uint32_t)) != 0) {
    failed = "Next";
  }
  if (failed == nullptr &&
      ResizeTableArray(reinterpret_cast<void**>(&T->o), static_cast<size_t>(n) * L * sizeof(uint16_t)) != 0) {
    failed = "o";
  }
  // At this point some arrays may already be shorter than NAloc says, so the table cannot be
  // handed back as it is.
  if (failed != nullptr) {
    std::printf(
        "realloc failed for O->l[j=%u].%s in OperatorRemoveSmallValues\n This should not happen\n No clue "
        "how to recover\n",
        L, failed);
    std::fflush(stdout);
    AllocFailed();
  }
  // The capacity is now exactly N, so the next new term makes the table grow.
  T->NAloc = n;
}

// Rebuilds the chains for codes that were changed in place. The strings must still differ from one
// another, because AppendUnique does not look for duplicates.
void OperatorFixedLengthRelink(OperatorFixedLengthType* T, unsigned L) {
  if (L == 0 || T->KeyList == nullptr) return;
  std::memset(T->KeyList, 0, (static_cast<size_t>(1) << T->NBitsKey) * sizeof(uint32_t));
  const uint32_t n = T->N;
  // N counts up again from 0 to its old value; each string is already in its place, so codes and
  // values keep their indices and only heads and links change.
  T->N = 0;
  for (uint32_t k = 0; k < n; ++k) AppendUnique(T, T->o + static_cast<size_t>(k) * L, L);
}
