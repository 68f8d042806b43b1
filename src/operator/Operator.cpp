// Life cycle of operators: creation, naming, kind, copies, release and pruning.
#include "operator/Operator.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/Failure.h"

namespace {

// Releases the restriction arrays: each mask is its own block, as are minocc and maxocc.
void FreeRestrictionArrays(DeterminantRestrictionType* R) {
  // The masks pointer can be null while count is not 0: CopyRestriction sets count before it
  // checks its allocations and then cleans up through here.
  if (R->masks != nullptr) {
    for (uint32_t i = 0; i < R->count; ++i) std::free(R->masks[i]);
  }
  std::free(R->masks);
  std::free(R->minocc);
  std::free(R->maxocc);
  *R = DeterminantRestrictionType{};
}

// Deep copy of a restriction record, masks of the record's own NWord bytes (the operator's
// when the record leaves its NWord at 0). 1 on failure with nothing allocated.
int CopyRestriction(DeterminantRestrictionType* target, const DeterminantRestrictionType& source,
                    uint32_t operatorNWord) {
  DeterminantRestrictionType copy{};
  copy.NFermion = source.NFermion;
  copy.NBoson = source.NBoson;
  copy.NWord = source.NWord;
  // Without restrictions the three arrays stay null, so only the mode counts carry over.
  if (source.count == 0) {
    *target = copy;
    return 0;
  }
  // A record that claims restrictions but lacks an array is refused before anything is allocated.
  if (source.minocc == nullptr || source.maxocc == nullptr || source.masks == nullptr) return 1;
  const size_t n = source.count;
  const size_t bytes = source.NWord > 0 ? source.NWord : operatorNWord;
  copy.minocc = static_cast<uint32_t*>(std::malloc(n * sizeof(uint32_t)));
  copy.maxocc = static_cast<uint32_t*>(std::malloc(n * sizeof(uint32_t)));
  // Zeroed entries let the cleanup free all count masks even when the loop below stops early,
  // since free accepts null.
  copy.masks = static_cast<unsigned char**>(std::calloc(n, sizeof(unsigned char*)));
  copy.count = source.count;
  bool failed = copy.minocc == nullptr || copy.maxocc == nullptr || copy.masks == nullptr;
  for (size_t i = 0; !failed && i < n; ++i) {
    // malloc(0) may return null, which would look like a failure, so an empty mask still takes one
    // byte.
    copy.masks[i] = static_cast<unsigned char*>(std::malloc(bytes > 0 ? bytes : 1));
    if (copy.masks[i] == nullptr || (bytes > 0 && source.masks[i] == nullptr)) {
      failed = true;
    } else if (bytes > 0) {
      std::memcpy(copy.masks[i], source.masks[i], bytes);
    }
  }
  // The target is written only on success, so a failed copy leaves it as it was.
  if (failed) {
    FreeRestrictionArrays(&copy);
    return 1;
  }
  std::memcpy(copy.minocc, source.minocc, n * sizeof(uint32_t));
  std::memcpy(copy.maxocc, source.maxocc, n * sizeof(uint32_t));
  *target = copy;
  return 0;
}

// The name and the counts of an operator without tables.
void ResetOperatorFields(OperatorType* O, const char* name) {
  // The tables and restrictions are not touched here; InitOperator and FreeOperator deal with them
  // themselves.
  OperatorSetName(O, name);
  O->QComplex = 0;
  O->NFermion = 0;
  O->NBoson = 0;
  O->NWord = 0;
  O->MaxLength = 0;
}

}  // namespace

// Old pointers are overwritten, not freed, so the record may be uninitialised, but an operator
// that still owns tables must go through FreeOperator first. The zeroed table 0 is a real constant
// with no term.
int InitOperator(OperatorType* O) {
  ResetOperatorFields(O, "Operator");
  O->Restrictions = DeterminantRestrictionType{};
  O->l = static_cast<OperatorFixedLengthType*>(std::calloc(1, sizeof(OperatorFixedLengthType)));
  if (O->l == nullptr) return Failure(1, "Could not allocate OperatorFixedLengthType in InitOperator\n");
  return 0;
}

int OperatorSetName(OperatorType* O, const char* name) {
  // Clearing the whole buffer supplies the terminator that strncpy omits for names of 255
  // characters or more. For the same reason name must not point into O->Name.
  std::memset(O->Name, 0, sizeof(O->Name));
  if (name != nullptr) std::strncpy(O->Name, name, sizeof(O->Name) - 1);
  return 0;
}

int InitNamedOperator(OperatorType* O, const char* name) {
  if (InitOperator(O) != 0) return 1;
  return OperatorSetName(O, name);
}

int SetQComplexOperator(OperatorType* O) {
  bool anyReal = false;
  bool anyComplex = false;
  if (O->l != nullptr) {
    for (uint32_t L = 0; L <= O->MaxLength; ++L) {
      if (O->l[L].N == 0) continue;
      if (O->l[L].QComplex) {
        anyComplex = true;
      } else {
        anyReal = true;
      }
    }
  }
  // Empty tables have no say: a real constant with complex terms of length 2 gives 2, and without
  // the constant the same operator gives 1.
  O->QComplex = !anyComplex ? 0 : (anyReal ? 2 : 1);
  return 0;
}

// Nothing is returned, so after a failed allocation the caller can only notice null or too few
// tables. Null factors are skipped; a null first one leaves the mode counts at 0.
void InitOperatorForMult(OperatorType* result, int n, ...) {
  if (InitOperator(result) != 0 || n < 1) return;
  va_list factors;
  va_start(factors, n);
  const OperatorType* first = va_arg(factors, const OperatorType*);
  // Summed in 64 bits so that adding the 32-bit lengths cannot wrap. Factors of MaxLength 2 and 4
  // give tables 1 to 6.
  uint64_t maxLength = 0;
  if (first != nullptr) {
    result->QComplex = first->QComplex;
    result->NFermion = first->NFermion;
    result->NBoson = first->NBoson;
    result->NWord = first->NWord;
    maxLength = first->MaxLength;
  }
  for (int i = 1; i < n; ++i) {
    const OperatorType* factor = va_arg(factors, const OperatorType*);
    if (factor != nullptr) maxLength += factor->MaxLength;
  }
  va_end(factors);
  // Each length gets its own 8-bit key list, so none of them is a one-head intermediate table.
  for (uint64_t L = 1; L <= maxLength; ++L) {
    if (InitOperatorFixedLength(result, static_cast<unsigned>(L), 8) != 0) break;
  }
}

int InitOperatorCopySettings(OperatorType* result, OperatorType source) {
  if (InitOperator(result) != 0)
    return Failure(1, "could not Initiallize Operator in InitOperatorCopySettings\n");
  std::memcpy(result->Name, source.Name, sizeof(result->Name));
  // The raw copy would carry over a source name that lacks a terminator.
  result->Name[sizeof(result->Name) - 1] = '\0';
  result->NFermion = source.NFermion;
  result->NBoson = source.NBoson;
  result->NWord = source.NWord;
  if (CopyRestriction(&result->Restrictions, source.Restrictions, source.NWord) != 0) {
    FreeOperator(result);
    return Failure(1, "could not copy the restrictions in InitOperatorCopySettings\n");
  }
  if (source.l == nullptr) return 0;
  for (uint32_t L = 1; L < source.MaxLength; ++L) {
    // Lengths without key bits are left out here, but the top one is created below regardless,
    // because OperatorCopy indexes the result up to the source's MaxLength.
    if (source.l[L].NBitsKey == 0) continue;
    if (InitOperatorFixedLength(result, L, source.l[L].NBitsKey) != 0) {
      FreeOperator(result);
      return Failure(
          1, "could not Initiallize InitOperatorFixedLength of length=%u in InitOperatorCopySettings\n", L);
    }
  }
  if (source.MaxLength > 0 &&
      InitOperatorFixedLength(result, source.MaxLength, source.l[source.MaxLength].NBitsKey) != 0) {
    FreeOperator(result);
    return Failure(1,
                   "could not Initiallize InitOperatorFixedLength of length=O.MaxLength=%u in "
                   "InitOperatorCopySettings\n",
                   source.MaxLength);
  }
  return 0;
}

int OperatorCopy(OperatorType* result, OperatorType source) {
  if (InitOperatorCopySettings(result, source) != 0)
    return Failure(1, "InitOperatorCopySettings failed in OperatorCopy\n");
  if (source.l != nullptr) {
    for (uint32_t L = 0; L <= source.MaxLength; ++L) {
      if (OperatorFixedLengthCopy(&result->l[L], source.l[L], L) != 0) {
        FreeOperator(result);
        return Failure(1, "OperatorFixedLengthCopy for length=%u failed in OperatorCopy\n", L);
      }
    }
  }
  // The settings copy leaves the kind at 0, so it is worked out from the copied tables.
  SetQComplexOperator(result);
  return 0;
}

int FreeOperator(OperatorType* O) {
  FreeRestrictionArrays(&O->Restrictions);
  if (O->l != nullptr) {
    // The constant has no key list, so its coefficient arrays are released directly. The loop
    // needs MaxLength, hence the reset comes last.
    std::free(O->l[0].VRe);
    std::free(O->l[0].V);
    for (uint32_t L = 1; L <= O->MaxLength; ++L) FreeOperatorFixedLength(&O->l[L]);
    std::free(O->l);
    O->l = nullptr;
  }
  ResetOperatorFields(O, "Free Operator");
  return 0;
}

int OperatorRemoveSmallValues(OperatorType* O, double x) {
  if (O->l == nullptr) return 0;
  OperatorFixedLengthType* C = &O->l[0];
  // The comparisons are strict, so x = 0 keeps even a zero constant. With x = 0.001, 2 + 0.00001i
  // becomes the real 2, while 0.00001 + 2i stays complex with its small real part.
  if (C->N == 1) {
    if (C->QComplex == 0) {
      if (std::fabs(C->VRe[0]) < x) {
        std::free(C->VRe);
        C->VRe = nullptr;
        C->N = 0;
        C->NAloc = 0;
      }
    } else if (std::fabs(C->V[0].im) < x) {
      if (std::fabs(C->V[0].re) < x) {
        std::free(C->V);
        C->V = nullptr;
        C->N = 0;
        C->NAloc = 0;
      } else {
        // Allocated before the complex value is released, so a failure leaves the constant intact.
        double* re = static_cast<double*>(std::malloc(sizeof(double)));
        if (re == nullptr)
          return Failure(1, "could not allocate memory for O->l[0].VRe in OperatorRemoveSmallValues\n");
        re[0] = C->V[0].re;
        std::free(C->V);
        C->V = nullptr;
        C->VRe = re;
        C->QComplex = 0;
      }
    }
  }
  for (uint32_t L = 1; L <= O->MaxLength; ++L) OperatorFixedLengthRemoveSmallValues(&O->l[L], L, x);
  // Pruning can empty tables or turn them real, which changes the overall kind.
  SetQComplexOperator(O);
  return 0;
}

int OperatorChop(OperatorType* O, double x) {
  return OperatorRemoveSmallValues(O, x);
}

int64_t OperatorTermCount(const OperatorType& O) {
  if (O.l == nullptr) return 0;
  int64_t terms = 0;
  for (uint32_t L = 0; L <= O.MaxLength; ++L) terms += O.l[L].N;
  return terms;
}

int OperatorSetMaxLength(OperatorType* O) {
  if (O->l == nullptr) return 0;
  // Each table is freed before MaxLength drops below it, since FreeOperator would no longer reach
  // it. With terms only in tables 0 and 2, a MaxLength of 4 falls to 2 and the empty table 1
  // stays. Table 0 is never dropped.
  while (O->MaxLength > 0 && O->l[O->MaxLength].N == 0) {
    FreeOperatorFixedLength(&O->l[O->MaxLength]);
    --O->MaxLength;
  }
  return 0;
}
