// Basis changes of operators by a matrix, one-particle operators as dense matrices, and the
// selection of terms by the modes they touch.
#include "operator/OperatorRotation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/Failure.h"
#include "core/Owned.h"
#include "operator/OperatorAlgebra.h"

namespace {

// Squared moduli at or below this are dropped when a matrix becomes an operator, and mapped
// products whose estimated size is at or below it are left out.
constexpr double kNegligible = 2.2250738585072014e-307;
// First capacity of a plain term list. It must stay above zero, because ListGrow only doubles the
// current capacity.
constexpr size_t kListStart = 16;
// Key bits of the scratch tables that collect mapped strings (4 MB of heads per table).
constexpr unsigned kMaxScratchBits = 20;

using OwnedList = Owned<OperatorFixedLengthType, FreeOperatorFixedLength>;
using OwnedOperator = Owned<OperatorType, FreeOperator>;

// The imaginary rows are read only for a complex matrix, so a real one may leave Im null.
Complex16 MatrixElement(const MatrixType& M, unsigned i, unsigned j) {
  return Complex16{M.Re[i][j], M.IsComplex ? M.Im[i][j] : 0.0};
}

// Elements lie row by row, a complex one as two neighbouring doubles. With Nj = 3, element (1, 2)
// has k = 5: a real matrix reads d[5], a complex one d[10] and d[11].
Complex16 CompactElement(const CompactMatrixType& M, unsigned i, unsigned j) {
  const double* d = static_cast<const double*>(M.Data);
  const size_t k = static_cast<size_t>(i) * M.Nj + j;
  return M.IsComplex ? Complex16{d[2 * k], d[2 * k + 1]} : Complex16{d[k], 0.0};
}

// A table keeps its coefficients in V or in VRe, and QComplex tells which one may be read.
Complex16 TermValue(const OperatorFixedLengthType& T, uint32_t k) {
  return T.QComplex ? T.V[k] : Complex16{T.VRe[k], 0.0};
}

// A matrix without rows or columns passes with null pointers, since no loop here ever reads an
// element of it. Callers run this before MatrixElement, which dereferences Re and Im unchecked.
bool HasStorage(const MatrixType& M) {
  return M.Ni == 0 || M.Nj == 0 || (M.Re != nullptr && (!M.IsComplex || M.Im != nullptr));
}

// ---- plain term lists (no hashing, duplicates allowed) ----

int ListOpen(OperatorFixedLengthType* T, unsigned L, bool complexValues) {
  *T = OperatorFixedLengthType{};
  T->QComplex = complexValues ? 1 : 0;
  if (complexValues) {
    T->V = static_cast<Complex16*>(std::malloc(kListStart * sizeof(Complex16)));
    if (T->V == nullptr)
      return Failure(1, "Could not allocate memory for OA->V in MappedOperatorFixedLengthAtLevel\n");
  } else {
    T->VRe = static_cast<double*>(std::malloc(kListStart * sizeof(double)));
    if (T->VRe == nullptr)
      return Failure(1, "Could not allocate memory for OA->VRe in MappedOperatorFixedLengthAtLevel\n");
  }
  // At least one code per term is requested even for L = 0, because malloc of zero bytes may
  // return null and would then look like a failed allocation.
  T->o = static_cast<uint16_t*>(std::malloc(kListStart * std::max(L, 1u) * sizeof(uint16_t)));
  if (T->o == nullptr) {
    // The value array already exists here, so it has to be released with the list. The two returns
    // above own nothing yet.
    FreeOperatorFixedLength(T);
    return Failure(1, "Could not allocate memory for OA->o in MappedOperatorFixedLengthAtLevel\n");
  }
  // The capacity is recorded only once both arrays have that size; N stays 0 from the reset above.
  T->NAloc = kListStart;
  return 0;
}

// Doubles the capacity: values first, then codes. On failure the list keeps its terms.
int ListGrow(OperatorFixedLengthType* T, unsigned L) {
  // NAloc is 32 bits wide, so a capacity that would overflow when doubled is refused. Starting
  // from 16, the last one reached is 2^31.
  if (T->NAloc > UINT32_MAX / 2)
    return Failure(1, "Could not reallocate memory for OA->o in MappedOperatorFixedLengthAtLevel\n");
  const size_t capacity = 2 * static_cast<size_t>(T->NAloc);
  if (T->QComplex) {
    // realloc leaves the old block valid when it fails, so the pointer is replaced only after the
    // null test.
    void* v = std::realloc(T->V, capacity * sizeof(Complex16));
    if (v == nullptr)
      return Failure(1, "Could not reallocate memory for OA->V in MappedOperatorFixedLengthAtLevel\n");
    T->V = static_cast<Complex16*>(v);
  } else {
    void* v = std::realloc(T->VRe, capacity * sizeof(double));
    if (v == nullptr)
      return Failure(1, "Could not reallocate memory for OA->VRe in MappedOperatorFixedLengthAtLevel\n");
    T->VRe = static_cast<double*>(v);
  }
  // If this step fails, the values already have the larger size while NAloc still holds the old
  // one. Both arrays then have room for at least NAloc terms, so the list stays consistent.
  void* o = std::realloc(T->o, capacity * std::max(L, 1u) * sizeof(uint16_t));
  if (o == nullptr)
    return Failure(1, "Could not reallocate memory for OA->o in MappedOperatorFixedLengthAtLevel\n");
  T->o = static_cast<uint16_t*>(o);
  T->NAloc = static_cast<uint32_t>(capacity);
  return 0;
}

// The one term k of table T as a list that borrows T's arrays (nothing to release).
OperatorFixedLengthType BorrowTerm(const OperatorFixedLengthType& T, uint32_t k, unsigned L) {
  // The fields not set below stay zero. The view must not be freed, and it is valid only while T's
  // arrays are neither moved nor released.
  OperatorFixedLengthType view{};
  view.N = 1;
  view.NAloc = 1;
  view.QComplex = T.QComplex;
  // The constant's table may have no code array, and null must stay null instead of becoming an
  // offset pointer.
  view.o = T.o == nullptr ? nullptr : T.o + static_cast<size_t>(k) * L;
  if (T.QComplex) {
    view.V = T.V + k;
  } else {
    view.VRe = T.VRe + k;
  }
  return view;
}

// Adders of one family, plain or normal ordering, behind one call.
struct Adders {
  NormalOrderPredicate order;  // nullptr: add as stored
  const char* caller;

  // The predicate selects both the routine and the name printed on failure, so the message names
  // the adder that really ran.
  int Real(OperatorType* O, const uint16_t* s, unsigned L, double x) const {
    if ((order ? RealOperatorAddLaderNormalOrder(O, s, L, x, order) : RealOperatorAddLader(O, s, L, x)) == 0)
      return 0;
    return Failure(1, "%s failed in %s\n", order ? "RealOperatorAddLaderNormalOrder" : "RealOperatorAddLader",
                   caller);
  }
  int Complex(OperatorType* O, const uint16_t* s, unsigned L, Complex16 z) const {
    if ((order ? ComplexOperatorAddLaderNormalOrder(O, s, L, z.re, z.im, order)
               : ComplexOperatorAddLader(O, s, L, z.re, z.im)) == 0)
      return 0;
    return Failure(1, "%s failed in %s\n",
                   order ? "ComplexOperatorAddLaderNormalOrder" : "ComplexOperatorAddLader", caller);
  }
};

// Adds every entry of a list of length L to A's table L, by the rules of the mapped adders.
int AddList(OperatorType* A, const OperatorFixedLengthType& list, unsigned L, const Adders& add) {
  // Leaving before the conversion below keeps A's table real when a complex list turns out to be
  // empty.
  if (list.N == 0) return 0;
  // The table is converted once, before the first add, so that the imaginary parts have somewhere
  // to go. A real list, in contrast, never changes the kind of the table.
  if (list.QComplex && A->l[L].QComplex == 0 && MakeRealOperatorFixedLengthComplex(A, L) != 0)
    return Failure(1, "MakeRealOperatorFixedLengthComplex failed in %s\n", add.caller);
  for (uint32_t e = 0; e < list.N; ++e) {
    const uint16_t* s = L > 0 ? list.o + static_cast<size_t>(e) * L : nullptr;
    // One complex side is enough to need the complex adder: a real value going into a complex
    // table gets the imaginary part 0 from TermValue.
    const int status = list.QComplex || A->l[L].QComplex ? add.Complex(A, s, L, TermValue(list, e))
                                                         : add.Real(A, s, L, list.VRe[e]);
    if (status != 0) return 1;
  }
  return 0;
}

// What the mapped adders refuse before they add anything: a term on a boson mode (bosons
// are not single-particle orbitals of the matrix) or on a mode that is not a column of M.
int CheckMappable(const OperatorType& B, const MatrixType& M, const char* caller) {
  // The whole operator is scanned before any caller changes its target, which is what lets a
  // refused B leave the target as it was. Length 0 is skipped because the constant has no codes to
  // check.
  if (B.l == nullptr)
    return FailureIn(1, caller, "the operator has no term tables (not initialised or freed)");
  if (!HasStorage(M)) return FailureIn(1, caller, "the basis matrix holds no elements");
  for (uint32_t L = 1; L <= B.MaxLength; ++L) {
    const OperatorFixedLengthType& T = B.l[L];
    for (uint32_t k = 0; k < T.N; ++k) {
      for (uint32_t t = 0; t < L; ++t) {
        const unsigned mode = T.o[static_cast<size_t>(k) * L + t] & kLadderModeMask;
        // Fermion modes are numbered first and boson modes follow. With NFermion = 4, the code
        // 0x8005 is a creator on mode 5 and therefore on a boson mode.
        if (mode >= B.NFermion) {
          return FailureIn(1, caller,
                           "term %u of length %u acts on mode %u, which is a boson mode (the operator has "
                           "%u fermion modes); only fermion modes can be mapped",
                           k, L, mode, B.NFermion);
        }
        // The mode is later used as a column index into M, so a larger one would read past the end
        // of a row.
        if (mode >= M.Nj) {
          return FailureIn(1, caller,
                           "term %u of length %u acts on mode %u, which is not a column of the %u x %u "
                           "basis matrix",
                           k, L, mode, M.Ni, M.Nj);
        }
      }
    }
  }
  return 0;
}

// A += B mapped by M after the checks; the tables of A for B's lengths exist. No pruning.
int MapAll(OperatorType* A, const OperatorType& B, const MatrixType& M, const Adders& add) {
  // Each term is expanded one position at a time, every pass replacing one code by a sum over the
  // rows of M. A term of length 2 with Ni = 3 grows from 1 string to at most 3 and then at most 9.
  // Only the finished list is added to A, so the intermediate lists are limited to the images of
  // one term.
  for (uint32_t L = 0; L <= B.MaxLength; ++L) {
    const OperatorFixedLengthType& T = B.l[L];
    for (uint32_t k = 0; k < T.N; ++k) {
      OperatorFixedLengthType term = BorrowTerm(T, k, L);
      OwnedList mapped;
      // For length 0 the loop below does not run and the borrowed constant itself is added,
      // unmapped.
      const OperatorFixedLengthType* list = &term;
      for (unsigned p = 0; p < L; ++p) {
        OwnedList next;
        // The next list is built completely before mapped is replaced, because list may still
        // point at the old contents of mapped.
        if (MappedOperatorFixedLengthAtLevel(next.get(), *list, M, p, L) != 0)
          return Failure(1, "MappedOperatorFixedLengthAtLevel failed in %s\n", add.caller);
        mapped = std::move(next);
        list = mapped.get();
      }
      if (AddList(A, *list, L, add) != 0) return 1;
    }
  }
  return 0;
}

// Key bits for a table of length L that collects images on ni modes: room for every distinct
// string (at most ni^L), within kMaxScratchBits, never fewer than least.
unsigned ScratchBits(unsigned ni, unsigned L, unsigned least) {
  // The count is taken in floating point because ni^L soon exceeds an integer. For ni = 10 and L =
  // 2 there are 100 strings, which gives 7 bits (128 heads) if least is not larger; ni = 100 and L
  // = 4 stops at the limit of 20.
  const double strings = std::pow(static_cast<double>(ni), static_cast<double>(L));
  unsigned bits = least;
  while (bits < kMaxScratchBits && std::ldexp(1.0, static_cast<int>(bits)) < strings) ++bits;
  return bits;
}

// A += B mapped by M for an A without terms. The images are collected in a scratch operator
// of A's settings whose key lists have room for every distinct string, then moved into A in
// the order they first appeared: A ends with the strings, order and values that adding them
// to A directly gives, without walking the long chains of A's small key lists for every image.
int MapIntoEmpty(OperatorType* A, const OperatorType& B, const MatrixType& M, const Adders& add) {
  // S is held by an owner, so each early return below also releases the scratch tables.
  OwnedOperator S;
  if (InitOperator(S.get()) != 0) return 1;
  S->NFermion = A->NFermion;
  S->NBoson = A->NBoson;
  S->NWord = A->NWord;
  for (unsigned L = 0; L <= A->MaxLength; ++L) {
    // Table 0 is not created here, since InitOperator already provides the constant's table. For
    // the other lengths A's own key bits are the lower limit.
    if (L > 0 && InitOperatorFixedLength(S.get(), L, ScratchBits(M.Ni, L, A->l[L].NBitsKey)) != 0)
      return Failure(1, "InitOperatorFixedLength failed in %s\n", add.caller);
    // The adds choose their routine by the kind of the target table.
    if (A->l[L].QComplex && MakeRealOperatorFixedLengthComplex(S.get(), L) != 0) return 1;
  }
  if (MapAll(S.get(), B, M, add) != 0) return 1;
  for (unsigned L = 0; L <= S->MaxLength; ++L) {
    const OperatorFixedLengthType& T = S->l[L];
    for (uint32_t k = 0; k < T.N; ++k) {
      const uint16_t* s = L > 0 ? T.o + static_cast<size_t>(k) * L : nullptr;
      // The plain adders are right here even for a normal-ordered mapping: the strings were
      // ordered on their way into S, and ordering them again would only cost time.
      const int status = T.QComplex ? ComplexOperatorAddLader(A, s, L, T.V[k].re, T.V[k].im)
                                    : RealOperatorAddLader(A, s, L, T.VRe[k]);
      if (status != 0) return Failure(1, "moving the mapped terms failed in %s\n", add.caller);
    }
  }
  // Pruning waits until the sums are complete, because images of different terms can cancel or add
  // up to something that counts.
  return OperatorRemoveSmallValues(A, kNegligible);
}

// The scratch route needs an A without terms. Otherwise the images are added straight to the
// strings A already holds, and the final pruning covers those older terms too.
int MapInto(OperatorType* A, const OperatorType& B, const MatrixType& M, const Adders& add) {
  if (OperatorTermCount(*A) == 0) return MapIntoEmpty(A, B, M, add);
  if (MapAll(A, B, M, add) != 0) return 1;
  return OperatorRemoveSmallValues(A, kNegligible);
}

// Every check on B and M comes before the first change to A. The order matters: the mode checks
// make the column lookups valid, and the row check makes the new mode numbers valid in A.
int MappedAdd(OperatorType* A, const OperatorType& B, const MatrixType& M, NormalOrderPredicate order) {
  const Adders add{order, order ? "MappedOperatorAddNormalOrder" : "MappedOperatorAdd"};
  if (A == nullptr || A->l == nullptr)
    return FailureIn(1, add.caller, "the target operator has no term tables (not initialised or freed)");
  if (CheckMappable(B, M, add.caller) != 0) return 1;
  // Row numbers of M become mode numbers in A. A row at or beyond A's fermion count would turn a
  // mapped fermion into a code on a boson mode.
  if (M.Ni > A->NFermion) {
    return FailureIn(1, add.caller, "the basis matrix has %u rows, the target operator only %u fermion modes",
                     M.Ni, A->NFermion);
  }
  if (A->l == B.l) {
    // The adds would grow the tables they read.
    OwnedOperator copy;
    if (OperatorCopy(copy.get(), B) != 0) return Failure(1, "OperatorCopy failed in %s\n", add.caller);
    // The copy has tables of its own, so the second call does not enter this branch again.
    return MappedAdd(A, *copy, M, order);
  }
  // Only lengths that really hold terms matter: an empty longer table of B needs no counterpart,
  // as MapAll adds nothing for it. The plain form refuses a missing table, while the
  // normal-ordered form creates it with B's key bits.
  for (uint32_t L = A->MaxLength + 1; L <= B.MaxLength; ++L) {
    if (B.l[L].N == 0) continue;
    if (order == nullptr)
      return FailureIn(1, add.caller, "no term table of length %u (MaxLength is %u)", L, A->MaxLength);
    if (InitOperatorFixedLength(A, L, B.l[L].NBitsKey) != 0)
      return Failure(1, "InitOperatorFixedLength failed in %s\n", add.caller);
  }
  return MapInto(A, B, M, add);
}

// A is first written by InitOperatorCopySettings, after B and M have been accepted. From the mode
// change onward a failure has to release A, because it then owns tables.
int Rotate(OperatorType* A, const OperatorType& B, const MatrixType& M, NormalOrderPredicate order) {
  const Adders add{order, order ? "MappedOperatorAddNormalOrder" : "MappedOperatorAdd"};
  const char* caller = order ? "RotateOperatorNormalOrder" : "RotateOperator";
  if (A == nullptr) return FailureIn(1, caller, "no target operator given");
  if (CheckMappable(B, M, caller) != 0) return 1;
  if (InitOperatorCopySettings(A, B) != 0)
    return Failure(1, "InitOperatorCopySettings failed in RotateOperator\n");
  // The rows of M define the new fermion modes, so a 6 x 4 matrix turns 4 fermion modes into 6.
  // The boson count is kept.
  if (OperatorChangeNFandNB(A, M.Ni, A->NBoson) != 0) {
    FreeOperator(A);
    return Failure(1, "OperatorChangeNFandNB failed in %s\n", caller);
  }
  if (MapInto(A, B, M, add) != 0) {
    FreeOperator(A);
    return 1;
  }
  return 0;
}

// Compares the value exactly as given: most callers strip the creation bit first, while
// PrepareOperatorForEmptyOrbitals passes full codes on purpose.
bool InSet(uint16_t mode, const std::vector<uint16_t>& set) {
  return std::find(set.begin(), set.end(), mode) != set.end();
}

// Copies the accepted terms of A's table L into B's table L (created or emptied first).
int CopyAccepted(const OperatorType& A, OperatorType* B, const ModeSets& sets, TermPredicate predicate,
                 unsigned L) {
  const OperatorFixedLengthType& T = A.l[L];
  if (L == 0) {
    // B's constant is replaced.
    OperatorFixedLengthType* C = &B->l[0];
    // The arrays are freed before the record is cleared, since clearing it would lose the only
    // pointers to them.
    std::free(C->VRe);
    std::free(C->V);
    *C = OperatorFixedLengthType{};
    SetQComplexOperator(B);
    // The constant has no codes, so the predicate is called with null and length 0 and must not
    // read through the pointer.
    if (T.N == 0 || !predicate(nullptr, 0, sets)) return 0;
    const int status = T.QComplex ? ComplexOperatorAddLader(B, nullptr, 0, T.V[0].re, T.V[0].im)
                                  : RealOperatorAddLader(B, nullptr, 0, T.VRe[0]);
    return status != 0 ? Failure(1, "adding the constant failed in extractPartialOperator\n") : 0;
  }
  if (InitOperatorFixedLength(B, L, T.NBitsKey) != 0)
    return Failure(1, "InitOperatorFixedLength failed in extractPartialOperator\n");
  for (uint32_t k = 0; k < T.N; ++k) {
    const uint16_t* s = T.o + static_cast<size_t>(k) * L;
    // Accepted terms are added in A's stored order, so B keeps their relative order.
    if (!predicate(s, L, sets)) continue;
    const int status = T.QComplex ? ComplexOperatorAddLader(B, s, L, T.V[k].re, T.V[k].im)
                                  : RealOperatorAddLader(B, s, L, T.VRe[k]);
    if (status != 0) return Failure(1, "adding a term of length %u failed in extractPartialOperator\n", L);
  }
  return 0;
}

// Asks the predicate a second time instead of remembering the accepted terms, so it must give the
// same answer as during the copy. Strings and their positions are untouched, only the coefficients
// change.
void ZeroAccepted(OperatorType* A, const ModeSets& sets, TermPredicate predicate, unsigned L) {
  OperatorFixedLengthType* T = &A->l[L];
  for (uint32_t k = 0; k < T->N; ++k) {
    if (!predicate(L > 0 ? T->o + static_cast<size_t>(k) * L : nullptr, L, sets)) continue;
    if (T->QComplex) {
      T->V[k] = Complex16{0.0, 0.0};
    } else {
      T->VRe[k] = 0.0;
    }
  }
}

}  // namespace

// Walks the matrix row by row, so the terms are stored in that order, and makes table 2 complex
// before the first add if M is complex.
int CompactMatrixToOneParticleOperator(CompactMatrixType M, OperatorType* O) {
  if (M.Ni != M.Nj) {
    return Failure(
        1, "Error in CompactMatrixToOneParticleOperator, expected a square matrix got dimensions %i %i\n",
        static_cast<int>(M.Ni), static_cast<int>(M.Nj));
  }
  // A larger mode number would run into the creation bit of the 16-bit code.
  if (M.Ni > kLadderModeMask + 1u)
    return FailureIn(1, "CompactMatrixToOneParticleOperator", "%u modes, ladder codes address at most 32768",
                     M.Ni);
  if (M.Ni > 0 && M.Data == nullptr)
    return FailureIn(1, "CompactMatrixToOneParticleOperator", "the matrix holds no elements");
  if (InitOperator(O) != 0) return 1;
  O->NFermion = M.Ni;
  O->NBoson = 0;
  // One word per eight modes, rounded up: 8 modes need 1, 9 modes need 2.
  O->NWord = (M.Ni + 7) / 8;
  if (InitOperatorFixedLength(O, 2, 8) != 0 ||
      (M.IsComplex && MakeRealOperatorFixedLengthComplex(O, 2) != 0)) {
    FreeOperator(O);
    return Failure(1, "preparing the table of length 2 failed in CompactMatrixToOneParticleOperator\n");
  }
  for (unsigned i = 0; i < M.Ni; ++i) {
    for (unsigned j = 0; j < M.Nj; ++j) {
      const Complex16 v = CompactElement(M, i, j);
      if (v.re * v.re + v.im * v.im <= kNegligible) continue;
      // Codes are stored from the rightmost operator to the left, so c+(i) c(j) has the
      // annihilator j first and the creator i second. Element (2, 1) becomes the codes 1 and
      // 0x8002.
      const uint16_t codes[2] = {static_cast<uint16_t>(j), static_cast<uint16_t>(kLadderCreation | i)};
      const int status = M.IsComplex ? ComplexOperatorAddLader(O, codes, 2, v.re, v.im)
                                     : RealOperatorAddLader(O, codes, 2, v.re);
      if (status != 0) {
        FreeOperator(O);
        return Failure(1, "adding the element (%u, %u) failed in CompactMatrixToOneParticleOperator\n", i, j);
      }
    }
  }
  return 0;
}

// There is no status to return, so a caller detects failure by testing whether the result has term
// tables.
OperatorType CompactMatrixToOperator(CompactMatrixType M) {
  OperatorType O{};
  if (M.Ni > 0 && M.Nj > 0 && M.Data == nullptr) {
    FailureIn(1, "CompactMatrixToOperator", "the matrix holds no elements");
    return O;
  }
  if (InitOperator(&O) != 0) return O;
  int status = InitOperatorFixedLength(&O, 2, 8);
  if (status == 0) status = OperatorChangeNFandNB(&O, M.Ni, 0);
  // Both loop conditions test the status, so the first failed add ends the whole walk and reaches
  // the common cleanup below.
  for (unsigned i = 0; i < M.Ni && status == 0; ++i) {
    for (unsigned j = 0; j < M.Nj && status == 0; ++j) {
      const Complex16 v = CompactElement(M, i, j);
      if (v.re == 0.0 && v.im == 0.0) continue;
      const uint16_t codes[2] = {static_cast<uint16_t>(j), static_cast<uint16_t>(kLadderCreation | i)};
      status = OperatorAddLader(&O, codes, 2, v.re, v.im);
    }
  }
  if (status != 0) {
    FreeOperator(&O);
    Failure(1, "CompactMatrixToOperator failed\n");
  }
  return O;
}

// Reads table 2 alone: the constant and terms of other lengths are ignored without a message.
int OperatorCrAnLength2ToOneElectronCompactMatrix(OperatorType O, CompactMatrixType* M) {
  const char* caller = "OperatorCrAnLength2ToOneElectronCompactMatrix";
  if (O.l == nullptr)
    return FailureIn(1, caller, "the operator has no term tables (not initialised or freed)");
  const bool hasTable = O.MaxLength >= 2;
  // The dimensions and the kind must be set before InitCompactMatrix, which takes them from the
  // record.
  M->Ni = O.NFermion;
  M->Nj = O.NFermion;
  M->IsComplex = hasTable && O.l[2].QComplex ? 1 : 0;
  if (InitCompactMatrix(M) != 0) {
    FreeCompactMatrix(M);
    return Failure(1, "InitCompactMatrix failed in OperatorCrAnLength2ToOneElectronCompactMatrix\n");
  }
  // Without a table of length 2 there is nothing to add to the freshly prepared matrix, and O.l[2]
  // must not be touched.
  if (!hasTable) return 0;
  const OperatorFixedLengthType& T = O.l[2];
  double* d = static_cast<double*>(M->Data);
  for (uint32_t k = 0; k < T.N; ++k) {
    const uint16_t* s = T.o + 2 * static_cast<size_t>(k);
    const unsigned column = s[0] & kLadderModeMask;
    const unsigned row = s[1] & kLadderModeMask;
    // The first stored code is the right-hand operator, so it must be the annihilator and the
    // second one the creator. Checking the modes here also keeps the index below inside the
    // matrix.
    if ((s[0] & kLadderCreation) || !(s[1] & kLadderCreation) || row >= O.NFermion || column >= O.NFermion) {
      FreeCompactMatrix(M);
      return FailureIn(1, caller, "term %u of length 2 is not c+(i) c(j) on fermion modes", k);
    }
    // With 4 fermion modes, the codes 1 and 0x8002 give row 2, column 1 and e = 9, which is d[9]
    // in a real matrix and d[18], d[19] in a complex one.
    const size_t e = static_cast<size_t>(row) * M->Nj + column;
    if (M->IsComplex) {
      d[2 * e] += T.V[k].re;
      d[2 * e + 1] += T.V[k].im;
    } else {
      d[e] += T.VRe[k];
    }
  }
  return 0;
}

void OperatorToOneElectronMatrix(OperatorType, MatrixType*) {
  std::printf("OperatorToOneElectronMatrix is not implemented\n");
  // _Exit does not flush the stdio buffers, so the message and other pending output would be lost
  // without this call.
  std::fflush(nullptr);
  std::_Exit(9);
}

// Replaces one code by each new mode and multiplies the coefficient by the matching element. Take
// the codes 0 and 0x8001 with value 2, p = 1, and a real M with M[0][1] = 0.6 and M[1][1] = 0.8:
// the result holds (0, 0x8000) with 1.2 and (0, 0x8001) with 1.6. Equal strings from different
// input terms are not merged; the adders do that later.
int MappedOperatorFixedLengthAtLevel(OperatorFixedLengthType* Lout, OperatorFixedLengthType Lin, MatrixType M,
                                     unsigned p, unsigned L) {
  const char* caller = "MappedOperatorFixedLengthAtLevel";
  *Lout = OperatorFixedLengthType{};
  if (p >= L) return FailureIn(1, caller, "position %u lies outside a term of length %u", p, L);
  if (!HasStorage(M)) return FailureIn(1, caller, "the basis matrix holds no elements");
  const bool complexValues = Lin.QComplex || M.IsComplex;
  // The list is built in an owner and handed over at the very end, so an error return releases the
  // partial list and leaves Lout empty.
  OwnedList out;
  if (ListOpen(out.get(), L, complexValues) != 0) return 1;
  OperatorFixedLengthType* T = out.get();
  for (uint32_t k = 0; k < Lin.N; ++k) {
    const uint16_t* s = Lin.o + static_cast<size_t>(k) * L;
    const uint16_t creation = s[p] & kLadderCreation;
    const unsigned m = s[p] & kLadderModeMask;
    // Tested here as well as in CheckMappable, because this function can be called directly.
    if (m >= M.Nj)
      return FailureIn(1, caller, "mode %u is not a column of the %u x %u basis matrix", m, M.Ni, M.Nj);
    const Complex16 v = TermValue(Lin, k);
    for (unsigned j = 0; j < M.Ni; ++j) {
      Complex16 f = MatrixElement(M, j, m);
      // The product of the two sums |re| + |im| is never below the modulus of v * f, apart from
      // rounding, so a product left out here is really that small. Exact zeros in M are skipped by
      // the same test.
      const double size = (std::fabs(v.re) + std::fabs(v.im)) * (std::fabs(f.re) + std::fabs(f.im));
      if (size <= kNegligible) continue;
      if (creation) f = Conjugate(f);
      if (T->N == T->NAloc && ListGrow(T, L) != 0) return 1;
      // The address is taken after the possible growth, since ListGrow may move the code array.
      uint16_t* target = T->o + static_cast<size_t>(T->N) * L;
      std::memcpy(target, s, L * sizeof(uint16_t));
      target[p] = static_cast<uint16_t>(creation | j);
      if (complexValues) {
        T->V[T->N] = v * f;
      } else {
        // The list is real only when both the term and M are real, so the imaginary parts dropped
        // here are zero.
        T->VRe[T->N] = v.re * f.re;
      }
      ++T->N;
    }
  }
  *Lout = out.release();
  return 0;
}

int MappedOperatorAdd(OperatorType* A, OperatorType B, MatrixType M) {
  return MappedAdd(A, B, M, nullptr);
}

// A null predicate means plain adding to MappedAdd, so it is refused here; otherwise the terms
// would silently be added without ordering.
int MappedOperatorAddNormalOrder(OperatorType* A, OperatorType B, MatrixType M, NormalOrderPredicate order) {
  if (order == nullptr) return FailureIn(1, "MappedOperatorAddNormalOrder", "no ordering predicate given");
  return MappedAdd(A, B, M, order);
}

bool OperatorHasBosonTerms(const OperatorType& O) {
  if (O.l == nullptr) return false;
  for (unsigned L = 1; L <= O.MaxLength; ++L) {
    const OperatorFixedLengthType& T = O.l[L];
    // Walks the table as one flat run of N * L codes, counted in size_t so that the product does
    // not overflow 32 bits.
    for (size_t k = 0; k < static_cast<size_t>(T.N) * L; ++k)
      if ((T.o[k] & kLadderModeMask) >= O.NFermion) return true;
  }
  return false;
}

int RotateOperator(OperatorType* A, OperatorType B, MatrixType M) {
  return Rotate(A, B, M, nullptr);
}

int RotateOperatorNormalOrder(OperatorType* A, OperatorType B, MatrixType M, NormalOrderPredicate order) {
  if (order == nullptr) return FailureIn(1, "RotateOperatorNormalOrder", "no ordering predicate given");
  return Rotate(A, B, M, order);
}

// Stops at the first match. With no sets, or only empty ones, nothing is included and
// isCrAnExcluded accepts every term.
bool isCrAnIncluded(const uint16_t* codes, unsigned L, const ModeSets& sets) {
  for (unsigned t = 0; t < L; ++t) {
    const uint16_t mode = codes[t] & kLadderModeMask;
    for (const std::vector<uint16_t>& set : sets) {
      if (InSet(mode, set)) return true;
    }
  }
  return false;
}

bool isCrAnExcluded(const uint16_t* codes, unsigned L, const ModeSets& sets) {
  return !isCrAnIncluded(codes, L, sets);
}

// Counts the balance of each set as a whole, so moving a particle inside a set is allowed. The
// codes 0 and 0x8001 give -1 + 1 = 0 for the set {0, 1} and pass, but give -1 for the set {0} and
// fail. A mode listed twice in a set still counts once.
bool isCrAnConservesSubspaceOccupation(const uint16_t* codes, unsigned L, const ModeSets& sets) {
  for (const std::vector<uint16_t>& set : sets) {
    int balance = 0;
    for (unsigned t = 0; t < L; ++t) {
      if (InSet(codes[t] & kLadderModeMask, set)) balance += (codes[t] & kLadderCreation) ? 1 : -1;
    }
    if (balance != 0) return false;
  }
  return true;
}

int extractPartialOperatorFixedLength(OperatorType* A, OperatorType* B, const ModeSets& sets,
                                      TermPredicate predicate, unsigned L, bool remove) {
  const char* caller = "extractPartialOperatorFixedLength";
  if (A == nullptr || B == nullptr || A->l == nullptr || B->l == nullptr)
    return FailureIn(1, caller, "an operator has no term tables (not initialised or freed)");
  if (predicate == nullptr) return FailureIn(1, caller, "no term predicate given");
  // CopyAccepted discards B's table before filling it, so shared tables would destroy the terms
  // being read.
  if (A->l == B->l) return FailureIn(1, caller, "source and target share their term tables");
  if (L > A->MaxLength)
    return FailureIn(1, caller, "the source has no table of length %u (MaxLength is %u)", L, A->MaxLength);
  if (CopyAccepted(*A, B, sets, predicate, L) != 0) return 1;
  SetQComplexOperator(B);
  // Zeroing comes last, so a failed copy returns with A's coefficients intact.
  if (remove) ZeroAccepted(A, sets, predicate, L);
  return 0;
}

int extractPartialOperator(OperatorType* A, OperatorType* B, const ModeSets& sets, TermPredicate predicate,
                           bool remove) {
  const char* caller = "extractPartialOperator";
  if (A == nullptr || B == nullptr || A->l == nullptr)
    return FailureIn(1, caller, "the operator has no term tables (not initialised or freed)");
  if (predicate == nullptr) return FailureIn(1, caller, "no term predicate given");
  if (InitOperator(B) != 0) return 1;
  // Only the mode counts and the word count are taken over, which is why B has no restrictions of
  // A.
  B->NFermion = A->NFermion;
  B->NBoson = A->NBoson;
  B->NWord = A->NWord;
  for (unsigned L = 0; L <= A->MaxLength; ++L) {
    if (CopyAccepted(*A, B, sets, predicate, L) != 0) {
      FreeOperator(B);
      return 1;
    }
  }
  SetQComplexOperator(B);
  if (remove) {
    // Runs in a separate pass after all lengths are copied. Zeroing inside the copy loop would
    // leave A half emptied if a longer table failed.
    for (unsigned L = 0; L <= A->MaxLength; ++L) ZeroAccepted(A, sets, predicate, L);
  }
  return 0;
}

// Each listed mode must balance by itself, which is stricter than
// isCrAnConservesSubspaceOccupation. With modes {0, 1}, the codes 0 and 0x8001 are rejected
// because mode 0 alone has the balance -1. A mode that occurs several times is recounted with the
// same result.
bool OppFixedLengthContributes(const uint16_t* codes, unsigned L, const std::vector<uint16_t>& modes) {
  for (unsigned t = 0; t < L; ++t) {
    const uint16_t mode = codes[t] & kLadderModeMask;
    if (!InSet(mode, modes)) continue;
    int balance = 0;
    for (unsigned u = 0; u < L; ++u) {
      if ((codes[u] & kLadderModeMask) == mode) balance += (codes[u] & kLadderCreation) ? 1 : -1;
    }
    if (balance != 0) return false;
  }
  return true;
}

int ReduceOperator(const OperatorType& A, OperatorType* B, const std::vector<uint16_t>& modes) {
  const char* caller = "ReduceOperator";
  if (B == nullptr || A.l == nullptr)
    return FailureIn(1, caller, "the operator has no term tables (not initialised or freed)");
  if (InitOperator(B) != 0) return 1;
  B->NFermion = A.NFermion;
  B->NBoson = A.NBoson;
  B->NWord = A.NWord;
  // Lengths are handled in ascending order because normal ordering can produce shorter strings
  // from a commutator, and their tables must already exist when a longer term is added.
  for (unsigned L = 0; L <= A.MaxLength; ++L) {
    const OperatorFixedLengthType& T = A.l[L];
    if (L > 0 && InitOperatorFixedLength(B, L, T.NBitsKey) != 0) {
      FreeOperator(B);
      return Failure(1, "InitOperatorFixedLength failed in ReduceOperator\n");
    }
    for (uint32_t k = 0; k < T.N; ++k) {
      const uint16_t* s = L > 0 ? T.o + static_cast<size_t>(k) * L : nullptr;
      if (!OppFixedLengthContributes(s, L, modes)) continue;
      const int status =
          T.QComplex
              ? ComplexOperatorAddLaderNormalOrder(B, s, L, T.V[k].re, T.V[k].im, QDetNotOrderedFcFaBcBa)
              : RealOperatorAddLaderNormalOrder(B, s, L, T.VRe[k], QDetNotOrderedFcFaBcBa);
      if (status != 0) {
        FreeOperator(B);
        return Failure(1, "adding a term of length %u failed in ReduceOperator\n", L);
      }
    }
  }
  return 0;
}

int PrepareOperatorForEmptyOrbitals(OperatorType* O, const std::vector<uint16_t>& codes, unsigned b) {
  if (O == nullptr || O->l == nullptr)
    return FailureIn(1, "PrepareOperatorForEmptyOrbitals",
                     "the operator has no term tables (not initialised or freed)");
  // Starting at 1 at the lowest keeps the constant out of the loop even for b = 0.
  for (unsigned L = std::max(b, 1u); L <= O->MaxLength; ++L) {
    OperatorFixedLengthType* T = &O->l[L];
    for (uint32_t k = 0; k < T->N; ++k) {
      const uint16_t* s = T->o + static_cast<size_t>(k) * L;
      // The full code is compared, creation bit included. Listing 3 removes the terms that
      // annihilate mode 3, while a term that holds only 0x8003 stays.
      const bool listed = std::any_of(s, s + L, [&](uint16_t c) { return InSet(c, codes); });
      if (!listed) continue;
      if (T->QComplex) {
        T->V[k] = Complex16{0.0, 0.0};
      } else {
        T->VRe[k] = 0.0;
      }
    }
  }
  // The loop only marks terms by a zero coefficient, and this call takes them out. The threshold 0
  // spares every nonzero term but also removes terms that were exactly zero before.
  return OperatorRemoveSmallValues(O, 0.0);
}
