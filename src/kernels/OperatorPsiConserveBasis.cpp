// Fixed-basis application of an operator: one templated kernel for the shared-basis,
// pre-allocated and one-determinant forms.
#include "kernels/OperatorPsiConserveBasis.h"

#include <omp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/Failure.h"
#include "core/ParallelWork.h"
#include "core/Verbosity.h"
#include "kernels/KernelArguments.h"
#include "kernels/KernelDispatch.h"
#include "kernels/TermWalk.h"
#include "wavefunction/Determinant.h"

namespace {

// Applies an operator to a wave function, or to a single determinant, and adds the products into a
// basis that stays fixed. Thin public wrappers turn the kind letters into template arguments, and
// the templates here do the work: check the arguments, get zeroed value blocks of the right kind,
// then walk the term tables. Zeroing must come before the walk, because the kernels only ever add.
// Each term puts the determinant it reaches into a scratch buffer that the add call then looks up,
// so threads must not share that buffer.
void Line(const char* text) {
  std::printf("%s\n", text);
  std::fflush(stdout);
}

// Adds O applied to every element of psi in [first+1, first+count] into result's basis.
template <char kOp, bool kStateComplex, bool kResultComplex, bool kWord>
void ApplyRange(const OperatorType& O, const WaveFunctionType& psi, const WaveFunctionType& result,
                int64_t first, int64_t count, unsigned char* scratch) {
  const uint32_t nword = psi.NWord;
  // The element's determinant comes in two forms, det as bytes and word as an integer; kWord tells
  // the walk which of them to work on.
  ForEachElement<kStateComplex, kWord>(
      psi, first, count, [&](const unsigned char* det, uint64_t word, double cr, double ci) {
        ForEachTable(O, [&](const OperatorFixedLengthType& table, unsigned L) {
          // The same buffer is handed out for each term. That works because the callback below
          // uses its content up before it returns.
          auto slot = [scratch] { return scratch; };
          // Builds the callback for one table. Whether the table is complex is settled once per
          // table, not once per term, which also covers a mixed operator whose tables differ in
          // kind.
          auto add = [&](bool complexTable) {
            // complexTable is captured by value: it is a parameter of add and is gone once add
            // returns, while the callback lives on through the whole walk.
            return [&, complexTable](uint32_t k, double f) {
              double re, im;
              // For kOp 'R' both branches become the same real instantiation, so the complex
              // product is not even compiled in for a real operator.
              if (complexTable) {
                TermTimesCoefficient<kOp != 'R', kStateComplex>(table, k, f, cr, ci, &re, &im);
              } else {
                TermTimesCoefficient<false, kStateComplex>(table, k, f, cr, ci, &re, &im);
              }
              // A real result occurs only for a real operator on a real state, where neither
              // factor has an imaginary part, so im can be ignored there.
              if (kResultComplex) {
                ComplexWaveFunctionAddElementConserveBasis(result, scratch, re, im);
              } else {
                RealWaveFunctionAddElementConserveBasis(result, scratch, re);
              }
              // There is no failure to report: a determinant outside the basis is dropped and does
              // not count as an error.
              return true;
            };
          };
          WalkTable<kWord>(table, L, O.NFermion, nword, det, word, slot, add(TableIsComplex(kOp, table)));
        });
      });
}

// One parallel region over psi's elements, adding into result's (fixed) basis.
template <char kOp, bool kStateComplex, bool kResultComplex>
void ApplyIntoBasis(const OperatorType& O, const WaveFunctionType& psi, const WaveFunctionType& result) {
  const int64_t N = psi.N;
  const uint32_t nword = psi.NWord;
  // The integer form needs a determinant without bosons that fits into kFermionWordBytes. The
  // choice is made once per call, so the inner loops carry no test for it.
  const bool wordForm = O.NBoson == 0 && nword <= kFermionWordBytes;
#pragma omp parallel shared(O, psi, result) if (ParallelWorth(OperatorWork(N, OperatorTermCount(O))))
  {
    // Holds one determinant, but never less than a full 64-bit word: NWord 3 gives 8 bytes, NWord
    // 12 gives 12. It is allocated inside the parallel region, so each thread has its own.
    unsigned char* scratch = static_cast<unsigned char*>(std::malloc(nword < 8 ? 8 : nword));
    // scratch is used below without another test, so this relies on AllocFailed not returning.
    if (scratch == nullptr) AllocFailed();
    int64_t first = 0, count = 0;
    // Elements count from 1 while first is an offset: a lone thread with N = 10 gets first 0 and
    // count 10, which is elements 1 to 10.
    WaveFunctionStaticSplit(N, omp_get_num_threads(), omp_get_thread_num(), &first, &count);
    if (wordForm) {
      ApplyRange<kOp, kStateComplex, kResultComplex, true>(O, psi, result, first, count, scratch);
    } else {
      ApplyRange<kOp, kStateComplex, kResultComplex, false>(O, psi, result, first, count, scratch);
    }
#pragma omp barrier
    std::free(scratch);
  }
}

// Checks of the operator against psi and of psi against the result record.
bool ArgumentsAgree(const OperatorType& O, const WaveFunctionType& psi, const WaveFunctionType* result,
                    char op, char state, const char* caller) {
  if (result == nullptr) return FailureIn(false, caller, "no result record");
  // Compared by address. Writing into psi's own record would zero or replace the coefficients
  // before the kernel has read them.
  if (result == &psi) return FailureIn(false, caller, "the result record is the wave function itself");
  return KernelArgumentsAgree(O, psi, op, state, caller);
}

// Whether an existing result can receive contributions for O: same modes, storage present.
bool ResultUsable(const OperatorType& O, const WaveFunctionType& result, const char* caller) {
  // NWord is compared with the size computed from the operator's modes, so a record whose NWord
  // does not fit its own modes is refused too. The kernels size scratch by that number.
  if (result.NFermion != O.NFermion || result.NBoson != O.NBoson ||
      result.NWord != DeterminantNWord(O.NFermion, O.NBoson)) {
    return FailureIn(false, caller, "the result wave function describes other modes than the operator");
  }
  // Element N lies in block N >> kWaveFunctionBlockBits, and that block must exist. If the bits
  // were 4, N = 15 would need one block and N = 16 two; even an empty result needs one.
  if (result.Determinant == nullptr || result.ValueRe == nullptr || result.Next == nullptr ||
      result.KeyList == nullptr || (result.QComplex != 0 && result.ValueIm == nullptr) ||
      result.NBlok <= (result.N >> kWaveFunctionBlockBits)) {
    return FailureIn(false, caller, "the result wave function holds no storage (not initialised or freed)");
  }
  return true;
}

// Allocates a table of nblok pointers and a zero-filled block of kWaveFunctionBlockSize doubles
// for each. It is all or nothing: the caller gets the complete set or null, with a message printed
// and nothing left allocated. The caller owns the set and releases it with FreeBlocks or through
// the wave function that takes it over.
double** ZeroedBlocks(uint32_t nblok, const char* arrayText, bool* blockFailed) {
  auto** blocks = static_cast<double**>(std::calloc(nblok, sizeof(double*)));
  if (blocks == nullptr) {
    Line(arrayText);
    return nullptr;
  }
  for (uint32_t b = 0; b < nblok; ++b) {
    blocks[b] = static_cast<double*>(std::calloc(kWaveFunctionBlockSize, sizeof(double)));
    if (blocks[b] == nullptr) {
      Line("alloc failed OperatorPsiConserveBasis 02");
      // Only blocks below b exist at this point: a failure at b = 2 frees blocks 0 and 1, then the
      // pointer table.
      for (uint32_t c = 0; c < b; ++c) std::free(blocks[c]);
      std::free(blocks);
      *blockFailed = true;
      return nullptr;
    }
  }
  return blocks;
}

// Counterpart of ZeroedBlocks; nblok must be the count used there. Null is accepted and does
// nothing.
void FreeBlocks(double** blocks, uint32_t nblok) {
  if (blocks == nullptr) return;
  for (uint32_t b = 0; b < nblok; ++b) std::free(blocks[b]);
  std::free(blocks);
}

// Gives *result new values on top of psi's basis. Whatever the record held before is overwritten
// without being released, so it must not own anything on entry. Both value arrays are allocated
// before the basis pointers are copied, so that a memory failure never leaves a record half tied
// to psi.
template <char kOp, bool kStateComplex>
int ConserveBasis(const OperatorType& O, const WaveFunctionType& psi, WaveFunctionType* result,
                  const char* name) {
  // Real only for 'R' with a real state. A mixed operator counts as complex here even if the
  // tables it uses happen to be real.
  constexpr bool kResultComplex = kOp != 'R' || kStateComplex;
  if (!ArgumentsAgree(O, psi, result, kOp, kStateComplex ? 'C' : 'R', name)) {
    // Leave a record that owns nothing, so a caller's release of it stays harmless.
    if (result != nullptr && result != &psi) *result = WaveFunctionType{};
    return kConserveBasisRefused;
  }
  auto fail = [result] {
    result->N = 0;
    result->NBlok = 0;
    result->ValueRe = nullptr;
    result->ValueIm = nullptr;
    return kConserveBasisNoMemory;
  };
  bool blockFailed = false;
  double** re = ZeroedBlocks(psi.NBlok,
                             kResultComplex ? "alloc failed OperatorPsiConserveBasis 01Re"
                                            : "alloc failed OperatorPsiConserveBasis 01",
                             &blockFailed);
  if (re == nullptr) return fail();
  double** im = nullptr;
  if (kResultComplex) {
    im = ZeroedBlocks(psi.NBlok, "alloc failed OperatorPsiConserveBasis 01Im", &blockFailed);
    if (im == nullptr) {
      // The real blocks are not yet stored in the record, so nobody else could release them after
      // this return.
      FreeBlocks(re, psi.NBlok);
      return fail();
    }
  }
  // The pointers are shared and not duplicated, so element i stands for the same determinant in
  // both functions, and lookups for the result run through psi's own lists.
  result->N = psi.N;
  result->NBlok = psi.NBlok;
  result->NFermion = psi.NFermion;
  result->NBoson = psi.NBoson;
  result->NWord = psi.NWord;
  result->Next = psi.Next;
  result->Determinant = psi.Determinant;
  result->NBitsKey = psi.NBitsKey;
  result->KeyList = psi.KeyList;
  result->QComplex = kResultComplex ? 1 : 0;
  result->ValueRe = re;
  result->ValueIm = im;
  // The record has to be complete by now: the threads find their targets through its basis
  // pointers and add into the value blocks, which calloc has already zeroed.
  ApplyIntoBasis<kOp, kStateComplex, kResultComplex>(O, psi, *result);
  return kConserveBasisOk;
}

// Clears whole blocks, including entries past element N. The reference is const, but the values it
// points to are changed.
void ZeroValues(const WaveFunctionType& fn) {
  const int64_t nblok = fn.NBlok;
  const bool complex = fn.QComplex != 0;
#pragma omp parallel shared(fn) if (ParallelWorth(StreamWork(int64_t(nblok) * kWaveFunctionBlockSize)))
  {
    int64_t first = 0, count = 0;
    // The split is over blocks here, and blocks count from 0, so the range is used without the
    // shift by one that elements need.
    WaveFunctionStaticSplit(nblok, omp_get_num_threads(), omp_get_thread_num(), &first, &count);
    for (int64_t b = first; b < first + count; ++b) {
      std::memset(fn.ValueRe[b], 0, sizeof(double) * kWaveFunctionBlockSize);
      if (complex) std::memset(fn.ValueIm[b], 0, sizeof(double) * kWaveFunctionBlockSize);
    }
  }
}

// Checks first, then changes the result's kind, zeroes it and adds. Nothing is written before both
// checks have passed, which is what leaves a refused result untouched.
template <char kOp, bool kStateComplex>
int PreAllocated(const OperatorType& O, const WaveFunctionType& psi, WaveFunctionType* result,
                 const char* name, const char* promotionText) {
  constexpr bool kResultComplex = kOp != 'R' || kStateComplex;
  if (!ArgumentsAgree(O, psi, result, kOp, kStateComplex ? 'C' : 'R', name)) return kConserveBasisRefused;
  if (!ResultUsable(O, *result, name)) return kConserveBasisRefused;
  // The result is brought to the kind the product needs, whatever it was before. Its old values do
  // not matter, as they are zeroed below; only the presence of the imaginary blocks does.
  if (!kResultComplex && result->QComplex != 0) {
    MakeRealWaveFunctionFromComplex(*result, result);
  } else if (kResultComplex && result->QComplex == 0 &&
             MakeComplexWaveFunctionFromReal(result, *result) != 0) {
    Line(promotionText);
    // A caller that reads the result anyway must not take the old vector for O|psi>.
    ZeroValues(*result);
    return kConserveBasisNoMemory;
  }
  // Done after the conversion, because QComplex must already say whether imaginary blocks have to
  // be cleared as well.
  ZeroValues(*result);
  ApplyIntoBasis<kOp, kStateComplex, kResultComplex>(O, psi, *result);
  return kConserveBasisOk;
}

// Printed for RC, CC and MC. The RR wrapper passes it too but cannot reach the message, since its
// result is never promoted.
constexpr const char* kPromotionCC =
    "OperatorPsiConserveBasisPreAllocatedCC called with allocation of Opsi being real.\nAllocation faild "
    "when "
    "tried to expand real to complex";
// Printed for CR and MR, the variants with a real state and a complex product.
constexpr const char* kPromotionCR =
    "OperatorPsiConserveBasisPreAllocatedCR called with allocation of Opsi being real.\nAllocation faild "
    "when "
    "tried to expand real to complex";

// O on one determinant, on the calling thread; kOp the operator's letter, the result's kind
// kResultComplex.
template <char kOp, bool kResultComplex>
int OnDeterminant(const OperatorType& O, const unsigned char* det, WaveFunctionType* result,
                  const char* name) {
  if (result == nullptr) return FailureIn(kConserveBasisRefused, name, "no result record");
  if (det == nullptr) return FailureIn(kConserveBasisRefused, name, "no determinant");
  if (O.l == nullptr)
    return FailureIn(kConserveBasisRefused, name,
                     "the operator has no term tables (not initialised or freed)");
  if (OperatorKindLetter(O) != kOp) {
    return FailureIn(kConserveBasisRefused, name,
                     "the kind of the operator (real, complex or mixed) does not match this kernel");
  }
  // Unlike the pre-allocated kernels for a state, this one never converts the result; it must
  // already have the kind asked for.
  if ((result->QComplex != 0) != kResultComplex) {
    return FailureIn(kConserveBasisRefused, name,
                     "the kind of the result (real or complex) does not match this kernel");
  }
  // Read early but used only after ResultUsable has confirmed it against the operator's modes.
  const uint32_t nword = result->NWord;
  if (!ResultUsable(O, *result, name)) return kConserveBasisRefused;
  // A plain loop rather than ZeroValues, which may open a parallel region; this function stays on
  // the calling thread.
  for (uint32_t b = 0; b < result->NBlok; ++b) {
    std::memset(result->ValueRe[b], 0, sizeof(double) * kWaveFunctionBlockSize);
    if (kResultComplex) std::memset(result->ValueIm[b], 0, sizeof(double) * kWaveFunctionBlockSize);
  }
  unsigned char* scratch = static_cast<unsigned char*>(std::malloc(nword < 8 ? 8 : nword));
  if (scratch == nullptr) AllocFailed();
  auto slot = [scratch] { return scratch; };
  // MaxLength is included: with MaxLength 4 the tables 0 to 4 are visited.
  for (uint32_t L = 0; L <= O.MaxLength; ++L) {
    const OperatorFixedLengthType& table = O.l[L];
    if (table.N == 0) continue;
    const bool complexTable = TableIsComplex(kOp, table);
    // Always the byte form, so det carries the determinant and the integer argument is just 0.
    // This one path serves bosonic and long determinants as well.
    WalkTable<false>(table, L, O.NFermion, nword, det, 0, slot, [&](uint32_t k, double f) {
      if (!kResultComplex) {
        const double x = f * table.VRe[k];
        // Only the real path drops tiny products; one exactly at kTermFactorZero is still added.
        if (std::fabs(x) >= kTermFactorZero) RealWaveFunctionAddElementConserveBasis(*result, scratch, x);
      } else if (complexTable) {
        // The factor f scales both parts: f = -1 with a value of 2 + 3i adds -2 and -3. A real
        // table with value 2 takes the branch below and adds -2 and 0.
        ComplexWaveFunctionAddElementConserveBasis(*result, scratch, f * table.V[k].re, f * table.V[k].im);
      } else {
        ComplexWaveFunctionAddElementConserveBasis(*result, scratch, f * table.VRe[k], 0.0);
      }
      return true;
    });
  }
  std::free(scratch);
  return kConserveBasisOk;
}

}  // namespace

// The letters become template arguments here, and the name is passed along only for use in refusal
// messages.
int OperatorPsiConserveBasisRR(const OperatorType& O, const WaveFunctionType& psi, WaveFunctionType* result) {
  return ConserveBasis<'R', false>(O, psi, result, "OperatorPsiConserveBasisRR");
}
int OperatorPsiConserveBasisRC(const OperatorType& O, const WaveFunctionType& psi, WaveFunctionType* result) {
  return ConserveBasis<'R', true>(O, psi, result, "OperatorPsiConserveBasisRC");
}
int OperatorPsiConserveBasisCR(const OperatorType& O, const WaveFunctionType& psi, WaveFunctionType* result) {
  return ConserveBasis<'C', false>(O, psi, result, "OperatorPsiConserveBasisCR");
}
int OperatorPsiConserveBasisCC(const OperatorType& O, const WaveFunctionType& psi, WaveFunctionType* result) {
  return ConserveBasis<'C', true>(O, psi, result, "OperatorPsiConserveBasisCC");
}
int OperatorPsiConserveBasisMR(const OperatorType& O, const WaveFunctionType& psi, WaveFunctionType* result) {
  return ConserveBasis<'M', false>(O, psi, result, "OperatorPsiConserveBasisMR");
}
int OperatorPsiConserveBasisMC(const OperatorType& O, const WaveFunctionType& psi, WaveFunctionType* result) {
  return ConserveBasis<'M', true>(O, psi, result, "OperatorPsiConserveBasisMC");
}

// Takes the letters from O and psi themselves, so the typed variant it calls cannot refuse for a
// mismatch of kinds, only for the other reasons. The default case is the mixed operator.
int OperatorPsiConserveBasis(const OperatorType& O, const WaveFunctionType& psi, WaveFunctionType* result) {
  const bool stateComplex = psi.QComplex != 0;
  switch (OperatorKindLetter(O)) {
    case 'R':
      return stateComplex ? OperatorPsiConserveBasisRC(O, psi, result)
                          : OperatorPsiConserveBasisRR(O, psi, result);
    case 'C':
      return stateComplex ? OperatorPsiConserveBasisCC(O, psi, result)
                          : OperatorPsiConserveBasisCR(O, psi, result);
    default:
      return stateComplex ? OperatorPsiConserveBasisMC(O, psi, result)
                          : OperatorPsiConserveBasisMR(O, psi, result);
  }
}

int OperatorPsiConserveBasisPreAllocatedRR(const OperatorType& O, const WaveFunctionType& psi,
                                           WaveFunctionType* result) {
  return PreAllocated<'R', false>(O, psi, result, "OperatorPsiConserveBasisPreAllocatedRR", kPromotionCC);
}
int OperatorPsiConserveBasisPreAllocatedRC(const OperatorType& O, const WaveFunctionType& psi,
                                           WaveFunctionType* result) {
  return PreAllocated<'R', true>(O, psi, result, "OperatorPsiConserveBasisPreAllocatedRC", kPromotionCC);
}
int OperatorPsiConserveBasisPreAllocatedCR(const OperatorType& O, const WaveFunctionType& psi,
                                           WaveFunctionType* result) {
  return PreAllocated<'C', false>(O, psi, result, "OperatorPsiConserveBasisPreAllocatedCR", kPromotionCR);
}
int OperatorPsiConserveBasisPreAllocatedCC(const OperatorType& O, const WaveFunctionType& psi,
                                           WaveFunctionType* result) {
  return PreAllocated<'C', true>(O, psi, result, "OperatorPsiConserveBasisPreAllocatedCC", kPromotionCC);
}
int OperatorPsiConserveBasisPreAllocatedMR(const OperatorType& O, const WaveFunctionType& psi,
                                           WaveFunctionType* result) {
  return PreAllocated<'M', false>(O, psi, result, "OperatorPsiConserveBasisPreAllocatedMR", kPromotionCR);
}
int OperatorPsiConserveBasisPreAllocatedMC(const OperatorType& O, const WaveFunctionType& psi,
                                           WaveFunctionType* result) {
  return PreAllocated<'M', true>(O, psi, result, "OperatorPsiConserveBasisPreAllocatedMC", kPromotionCC);
}

// Chooses by the kinds of O and psi and not by the result's, because the chosen variant converts
// the result to the kind it needs.
int OperatorPsiConserveBasisPreAllocated(const OperatorType& O, const WaveFunctionType& psi,
                                         WaveFunctionType* result) {
  const bool sc = psi.QComplex != 0;
  switch (OperatorKindLetter(O)) {
    case 'R':
      return sc ? OperatorPsiConserveBasisPreAllocatedRC(O, psi, result)
                : OperatorPsiConserveBasisPreAllocatedRR(O, psi, result);
    case 'C':
      return sc ? OperatorPsiConserveBasisPreAllocatedCC(O, psi, result)
                : OperatorPsiConserveBasisPreAllocatedCR(O, psi, result);
    default:
      return sc ? OperatorPsiConserveBasisPreAllocatedMC(O, psi, result)
                : OperatorPsiConserveBasisPreAllocatedMR(O, psi, result);
  }
}

int OperatorDeterminantPreAllocatedRR(const OperatorType& O, const unsigned char* det,
                                      WaveFunctionType* result) {
  return OnDeterminant<'R', false>(O, det, result, "OperatorDeterminantPreAllocatedRR");
}
// The second letter is the result's kind: a real operator may fill a complex result, whose
// imaginary parts then stay 0.
int OperatorDeterminantPreAllocatedRC(const OperatorType& O, const unsigned char* det,
                                      WaveFunctionType* result) {
  return OnDeterminant<'R', true>(O, det, result, "OperatorDeterminantPreAllocatedRC");
}
int OperatorDeterminantPreAllocatedCC(const OperatorType& O, const unsigned char* det,
                                      WaveFunctionType* result) {
  return OnDeterminant<'C', true>(O, det, result, "OperatorDeterminantPreAllocatedCC");
}
int OperatorDeterminantPreAllocatedMC(const OperatorType& O, const unsigned char* det,
                                      WaveFunctionType* result) {
  return OnDeterminant<'M', true>(O, det, result, "OperatorDeterminantPreAllocatedMC");
}

// Here the result's kind takes part in the choice, since it is not converted. That is why null is
// tested before the typed variant would do it: QComplex is read first.
int OperatorDeterminantPreAllocated(const OperatorType& O, const unsigned char* det,
                                    WaveFunctionType* result) {
  if (result == nullptr)
    return FailureIn(kConserveBasisRefused, "OperatorDeterminantPreAllocated", "no result record");
  const bool resultComplex = result->QComplex != 0;
  switch (OperatorKindLetter(O)) {
    case 'R':
      return resultComplex ? OperatorDeterminantPreAllocatedRC(O, det, result)
                           : OperatorDeterminantPreAllocatedRR(O, det, result);
    case 'C':
      if (resultComplex) return OperatorDeterminantPreAllocatedCC(O, det, result);
      // Refused before anything is written. The code is 1 here, while a mismatch found inside a
      // typed variant gives kConserveBasisRefused, which is 2.
      return Failure(1, "Can't store result of complex operator times determinant in real function\n");
    default:
      if (resultComplex) return OperatorDeterminantPreAllocatedMC(O, det, result);
      return Failure(
          1, "Can't store result of mixed complex/real operator times determinant in real function\n");
  }
}
