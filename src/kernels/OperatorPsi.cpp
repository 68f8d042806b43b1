// The growing application of an operator to a wave function, in twelve kind variants made
// from one templated kernel: on one thread through a flush buffer, on several by sharded merges.
#include "kernels/OperatorPsi.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "core/Failure.h"
#include "core/ParallelWork.h"
#include "kernels/FermionWord.h"
#include "kernels/KernelArguments.h"
#include "kernels/KernelDispatch.h"
#include "kernels/ShardedApplication.h"
#include "kernels/TermWalk.h"
#include "wavefunction/Ladder.h"
#include "wavefunction/WaveFunctionBufferedAdd.h"
#include "wavefunction/WaveFunctionShardedAdd.h"

namespace {

// Determinants up to this size are buffered on the thread's stack, larger ones on the heap.
constexpr uint32_t kStackWordBytes = 64;

// The texts a variant prints when it fails; the restricted mixed variants name the variant
// of the table kind in their in-loop message.
struct VariantTexts {
  const char* name;         // the variant, for refused arguments
  const char* init;         // the result could not be initialised
  const char* loopReal;     // a full buffer could not be flushed, while applying a real table
  const char* loopComplex;  // the same while applying a complex table
  const char* final;        // the last flush after the barrier failed
};

// Adjacent string literals are joined by the compiler, so the texts are complete constants and
// nothing has to be formatted when a failure is reported.
#define LOOP_TEXT(kind, variant) kind "WaveFunctionAddElementOMPMiniFlush failed in " variant "\n 01"
#define FINAL_TEXT(kind, variant) kind "WaveFunctionAddElementOMPMiniFlush failed in " variant " 02"

constexpr VariantTexts kTextsRR{"OperatorPsiRR", "Could not initialize Opsi in OperatorPsiRR",
                                LOOP_TEXT("Real", "OperatorPsiRR"), LOOP_TEXT("Real", "OperatorPsiRR"),
                                FINAL_TEXT("Real", "OperatorPsiRR")};
constexpr VariantTexts kTextsRC{"OperatorPsiRC", "Could not initialize Opsi in OperatorPsiRC",
                                LOOP_TEXT("Complex", "OperatorPsiRC"), LOOP_TEXT("Complex", "OperatorPsiRC"),
                                FINAL_TEXT("Complex", "OperatorPsiRC")};
constexpr VariantTexts kTextsCR{"OperatorPsiCR", "Could not initialize Opsi in OperatorPsiCR",
                                LOOP_TEXT("Complex", "OperatorPsiCR"), LOOP_TEXT("Complex", "OperatorPsiCR"),
                                FINAL_TEXT("Complex", "OperatorPsiCR")};
constexpr VariantTexts kTextsCC{"OperatorPsiCC", "Could not initialize Opsi in OperatorPsiCC",
                                LOOP_TEXT("Complex", "OperatorPsiCC"), LOOP_TEXT("Complex", "OperatorPsiCC"),
                                FINAL_TEXT("Complex", "OperatorPsiCC")};
constexpr VariantTexts kTextsMR{"OperatorPsiMR", "Could not initialize Opsi in OperatorPsiCR",
                                LOOP_TEXT("Complex", "OperatorPsiMR"), LOOP_TEXT("Complex", "OperatorPsiMR"),
                                FINAL_TEXT("Complex", "OperatorPsiMR")};
constexpr VariantTexts kTextsMC{"OperatorPsiMC", "Could not initialize Opsi in OperatorPsiCC",
                                LOOP_TEXT("Complex", "OperatorPsiMC"), LOOP_TEXT("Complex", "OperatorPsiMC"),
                                FINAL_TEXT("Complex", "OperatorPsiMC")};
// Shares the unrestricted variant's texts except the name. A refused argument therefore names the
// restricted variant, while a failed initialisation or flush prints the unrestricted one.
constexpr VariantTexts kTextsRestrictedRR{"OperatorPsiRestrictedRR", kTextsRR.init, kTextsRR.loopReal,
                                          kTextsRR.loopComplex, kTextsRR.final};
constexpr VariantTexts kTextsRestrictedRC{"OperatorPsiRestrictedRC",
                                          "Could not initialize Opsi in OperatorPsiRestrictedRC",
                                          kTextsRC.loopReal, kTextsRC.loopComplex, kTextsRC.final};
constexpr VariantTexts kTextsRestrictedCR{"OperatorPsiRestrictedCR", kTextsCR.init, kTextsCR.loopReal,
                                          kTextsCR.loopComplex, kTextsCR.final};
constexpr VariantTexts kTextsRestrictedCC{"OperatorPsiRestrictedCC", kTextsCC.init, kTextsCC.loopReal,
                                          kTextsCC.loopComplex, kTextsCC.final};
constexpr VariantTexts kTextsRestrictedMR{"OperatorPsiRestrictedMR", kTextsCR.init,
                                          LOOP_TEXT("Complex", "OperatorPsiRR"),
                                          LOOP_TEXT("Complex", "OperatorPsiCR"), kTextsCR.final};
constexpr VariantTexts kTextsRestrictedMC{"OperatorPsiRestrictedMC", kTextsCC.init,
                                          LOOP_TEXT("Complex", "OperatorPsiRC"),
                                          LOOP_TEXT("Complex", "OperatorPsiCC"), kTextsCC.final};

#undef LOOP_TEXT
#undef FINAL_TEXT

// One thread's private batch of accepted (determinant, coefficient) pairs.
struct FlushBuffer {
  // Room for kFlushBufferSize determinants of nword bytes, packed without gaps. The memory belongs
  // to Apply, which points this at its stack array or at a heap block.
  unsigned char* dets;
  double re[kFlushBufferSize];
  // Written only when the result is complex; a real flush does not receive it.
  double im[kFlushBufferSize];
  // Pairs accepted so far and also the index of the next slot. It stays below kFlushBufferSize
  // between terms, so the slot it names is free to write.
  uint32_t fill;
};

template <bool kResultComplex>
int Flush(WaveFunctionType* result, FlushBuffer* buffer) {
  // The fill count goes in by address so that the flush can empty the buffer; ApplyTable carries
  // on at whatever count it finds afterwards.
  return kResultComplex
             ? ComplexWaveFunctionAddElementOMPMiniFlush(result, &buffer->fill, buffer->dets, buffer->re,
                                                         buffer->im)
             : RealWaveFunctionAddElementOMPMiniFlush(result, &buffer->fill, buffer->dets, buffer->re);
}

// The flag only ever goes from 0 to 1. It is a plain int, so it is stored with the atomic builtin
// that matches the atomic load in ApplyRange.
void SetFailed(int* failed) {
  __atomic_store_n(failed, 1, __ATOMIC_SEQ_CST);
  __atomic_thread_fence(__ATOMIC_SEQ_CST);
}

// Applies every term of one table to the determinant det (word: the same in word form) with
// coefficient (cr, ci). The slot at the fill count receives the copy and the term acts on it
// there, so an accepted term costs no second copy and a dropped one leaves the slot for the
// next; the word form acts on a register copy and writes the slot only for a surviving term.
// False when a full buffer could not be flushed (the failure is then reported and flagged).
template <bool kTableComplex, bool kStateComplex, bool kResultComplex, bool kRestricted, bool kWord>
bool ApplyTable(const OperatorFixedLengthType& table, unsigned L, uint32_t NFermion, uint32_t NBoson,
                uint32_t nword, const DeterminantRestrictionType* R, const unsigned char* det, uint64_t word,
                double cr, double ci, FlushBuffer* buffer, WaveFunctionType* result, const char* loopText,
                int* failed) {
  // Set by the first callback when the walk asks for a target and read by the second when a term
  // has survived. The fill count does not change in between, so slot and index s name the same
  // entry. With nword 8 and fill 3 the slot starts at byte 24.
  unsigned char* slot = nullptr;
  return WalkTable<kWord>(
      table, L, NFermion, nword, det, word,
      [&] { return slot = buffer->dets + size_t(nword) * buffer->fill; },
      [&](uint32_t k, double f) {
        // kRestricted has to be tested first, because R is null in the unrestricted variants. A
        // rejected image returns before the fill count rises, so the next term overwrites it.
        if (kRestricted && !QDetNotRestricted(slot, NFermion, NBoson, nword, *R)) return true;
        const uint32_t s = buffer->fill;
        double re, im;
        // The coefficient is worked out only for images that passed the restrictions, and lands at
        // the same index as the determinant already in the slot.
        TermTimesCoefficient<kTableComplex, kStateComplex>(table, k, f, cr, ci, &re, &im);
        buffer->re[s] = re;
        if (kResultComplex) buffer->im[s] = im;
        // The count rises first, so the flush happens with the term that fills the last slot and
        // the next term finds room again. After a failed flush there may be no free slot, so
        // returning false must end the walk.
        if (++buffer->fill == kFlushBufferSize && Flush<kResultComplex>(result, buffer) != 0) {
          std::printf("%s", loopText);
          std::fflush(stdout);
          SetFailed(failed);
          return false;
        }
        return true;
      });
}

// The element loop of one thread over elements first+1 .. first+count.
template <char kOp, bool kStateComplex, bool kRestricted, bool kWord>
void ApplyRange(const OperatorType& O, const WaveFunctionType& psi, WaveFunctionType* result,
                const DeterminantRestrictionType* R, const VariantTexts& texts, int64_t first, int64_t count,
                FlushBuffer* buffer, int* failed) {
  // The result is real only for a real operator on a real state. The mixed letter 'M' counts as
  // complex, whatever tables the operator holds.
  constexpr bool kResultComplex = kOp != 'R' || kStateComplex;
  const uint32_t nword = psi.NWord;
  const uint32_t NFermion = O.NFermion, NBoson = O.NBoson;
  ForEachElement<kStateComplex, kWord>(
      psi, first, count, [&](const unsigned char* det, uint64_t word, double cr, double ci) {
        // This callback returns nothing and so cannot end ForEachElement. After a failure the
        // remaining elements still arrive here and leave without touching the full buffer.
        if (__atomic_load_n(failed, __ATOMIC_RELAXED)) return;
        // Not ForEachTable: a failed flush must stop the walk at once, as the buffer is full.
        for (uint32_t L = 0; L <= O.MaxLength; ++L) {
          const OperatorFixedLengthType& table = O.l[L];
          if (table.N == 0) continue;
          // The table kind is a template argument, so it is decided once per table and not per
          // term. For kOp 'R' both branches name the same instantiation, and the complex values
          // are never read.
          const bool ok = TableIsComplex(kOp, table)
                              ? ApplyTable<kOp != 'R', kStateComplex, kResultComplex, kRestricted, kWord>(
                                    table, L, NFermion, NBoson, nword, R, det, word, cr, ci, buffer, result,
                                    texts.loopComplex, failed)
                              : ApplyTable<false, kStateComplex, kResultComplex, kRestricted, kWord>(
                                    table, L, NFermion, NBoson, nword, R, det, word, cr, ci, buffer, result,
                                    texts.loopReal, failed);
          // Leaves only the table loop of the current element; the flag test at the top of the
          // callback turns away the elements after it.
          if (!ok) break;
        }
      });
}

// Collects the images of elements first+1 .. first+count into batch, repeated determinants
// summed in order of first appearance.
template <char kOp, bool kStateComplex, bool kRestricted, bool kWord>
void CollectChunk(const OperatorType& O, const WaveFunctionType& psi, const DeterminantRestrictionType* R,
                  int64_t first, int64_t count, unsigned char* scratch, WaveFunctionAddBatch* batch) {
  // The counterpart of ApplyRange for several threads: the images go into a batch of the chunk's
  // own and not into the result, so there is no flush that could fail in mid-walk and no flag to
  // watch.
  constexpr bool kResultComplex = kOp != 'R' || kStateComplex;
  const uint32_t nword = psi.NWord, NFermion = O.NFermion, NBoson = O.NBoson;
  ForEachElement<kStateComplex, kWord>(
      psi, first, count, [&](const unsigned char* det, uint64_t word, double cr, double ci) {
        ForEachTable(O, [&](const OperatorFixedLengthType& table, uint32_t L) {
          const bool tableComplex = TableIsComplex(kOp, table);
          WalkTable<kWord>(
              table, L, NFermion, nword, det, word, [scratch] { return scratch; },
              [&](uint32_t k, double f) {
                // The image is tested while still in scratch, which the next term overwrites. A
                // rejected one needs no clean-up.
                if (kRestricted && !QDetNotRestricted(scratch, NFermion, NBoson, nword, *R)) return true;
                double re, im;
                // The test on kOp comes first so that a real operator always takes the branch that
                // reads real values; for 'M' the table decides.
                if (kOp != 'R' && tableComplex) {
                  TermTimesCoefficient<true, kStateComplex>(table, k, f, cr, ci, &re, &im);
                } else {
                  TermTimesCoefficient<false, kStateComplex>(table, k, f, cr, ci, &re, &im);
                }
                // Summing here keeps a determinant reached by many terms of the chunk as one
                // entry, which leaves less to merge. The last argument tells the batch whether im
                // counts.
                batch->AddSummed(scratch, nword, re, im, kResultComplex);
                return true;
              });
        });
      });
}

// The application shared by all threads (see kernels/ShardedApplication.h).
template <char kOp, bool kStateComplex, bool kRestricted>
int ApplySharded(const OperatorType& O, const WaveFunctionType& psi, WaveFunctionType* result,
                 const DeterminantRestrictionType* R, const VariantTexts& texts) {
  const uint32_t nword = psi.NWord;
  // The word form holds a determinant in one 64-bit integer, so it needs an operator without
  // bosonic modes and a determinant of at most kFermionWordBytes bytes. Everything else is walked
  // as bytes.
  const bool wordForm = O.NBoson == 0 && nword <= kFermionWordBytes;
  // Two callbacks split the work. The first only reads O, psi and R and writes to the scratch and
  // batch it is given, so chunks can be collected side by side; the second merges finished batches
  // and is the only one that changes the result.
  return ApplyInChunkRounds(
      psi.N, OperatorTermCount(O), nword, 1, texts.name, texts.final,
      [&](int64_t first, int64_t count, unsigned char* scratch, WaveFunctionAddBatch* batch) {
        if (wordForm) {
          CollectChunk<kOp, kStateComplex, kRestricted, true>(O, psi, R, first, count, scratch, batch);
        } else {
          CollectChunk<kOp, kStateComplex, kRestricted, false>(O, psi, R, first, count, scratch, batch);
        }
      },
      [&](const std::vector<WaveFunctionAddBatch>& batches) {
        return WaveFunctionAddBatches(result, batches);
      });
}

// The kernel of one variant: kOp is the operator's letter, kStateComplex the state's kind.
template <char kOp, bool kStateComplex, bool kRestricted>
int Apply(const OperatorType& O, const WaveFunctionType& psi, WaveFunctionType* result,
          const DeterminantRestrictionType* R, const VariantTexts& texts) {
  // Apply refuses bad arguments, initialises the result, then takes the sharded route or the
  // buffered one. Whichever it takes, a failure on the way releases the partly filled result, so 1
  // never comes with usable contents.
  constexpr bool kResultComplex = kOp != 'R' || kStateComplex;
  if (result == nullptr) return FailureIn(1, texts.name, "no result record");
  // Setting up the result would overwrite the input. This refusal returns before any write, so psi
  // keeps its contents, unlike the refusals below that reset the record.
  if (result == &psi) return FailureIn(1, texts.name, "the result record is the wave function itself");
  const char opLetter = kOp;
  const char stateLetter = kStateComplex ? 'C' : 'R';
  // The letters come from the template arguments and not from O and psi, so calling a variant
  // directly with an operator or state of another kind can be noticed.
  bool refused = !KernelArgumentsAgree(O, psi, opLetter, stateLetter, texts.name);
  // The order matters: kRestricted guards the null R of the unrestricted variants, and a count of
  // 0 makes the sizes and arrays irrelevant. An earlier refusal skips this test, so only one
  // reason is printed.
  if (!refused && kRestricted && R->count != 0 &&
      (R->NWord != psi.NWord || R->NBoson != psi.NBoson || R->masks == nullptr || R->minocc == nullptr ||
       R->maxocc == nullptr)) {
    std::printf("Error in %s: the restrictions do not describe the modes of the wave function\n", texts.name);
    std::fflush(stdout);
    refused = true;
  }
  if (refused) {
    // Leave a record that owns nothing, so a caller's release of it stays harmless.
    *result = WaveFunctionType{};
    return 1;
  }

  // Kind and mode counts must be in place before WaveFunctionInit, which receives only the record.
  // The modes are psi's own, as KernelArgumentsAgree has already matched them with the operator.
  result->QComplex = kResultComplex ? 1 : 0;
  result->NFermion = psi.NFermion;
  result->NBoson = psi.NBoson;
  result->NBitsKey = psi.NBitsKey;
  if (WaveFunctionInit(result) != 0) return Failure(1, "%s\n", texts.init);

  const uint32_t nword = psi.NWord;
  const int64_t N = psi.N;
  // Sharding needs more than one thread and enough work, estimated from the number of elements
  // times terms, to repay collecting and merging the batches.
  if (omp_get_max_threads() > 1 && ParallelWorth(GrowingOperatorWork(N, OperatorTermCount(O)))) {
    // A failed merge may have added some batches already, so the result is released and not handed
    // back half complete.
    if (ApplySharded<kOp, kStateComplex, kRestricted>(O, psi, result, R, texts) == 0) return 0;
    WaveFunctionFree(result);
    return 1;
  }
  // Small work, or one thread: the images go straight into the result through a flush buffer.
  // Small fermion-only determinants take the word form.
  const bool wordForm = O.NBoson == 0 && nword <= kFermionWordBytes;
  int failed = 0;
  {
    // The whole state is one range here: with N = 3 the loop visits elements 1, 2 and 3.
    int64_t first = 0, count = N;
    FlushBuffer buffer;
    buffer.fill = 0;
    // Sized for the largest determinant kept on the stack. Smaller ones are packed by their own
    // nword and use only the front of the array.
    unsigned char stackDets[kFlushBufferSize * kStackWordBytes];
    unsigned char* heapDets = nullptr;
    buffer.dets = stackDets;
    // A determinant of exactly 64 bytes still fits the stack array; from 65 bytes on the heap is
    // used.
    if (nword > kStackWordBytes) {
      heapDets = static_cast<unsigned char*>(std::malloc(size_t(kFlushBufferSize) * nword));
      if (heapDets == nullptr) {
        std::printf("could not allocate the flush buffer in %s\n", texts.name);
        std::fflush(stdout);
        SetFailed(&failed);
        // An empty range lets control run on to the common clean-up without a separate exit, and
        // no element then writes through the null buffer pointer.
        count = 0;
      }
      buffer.dets = heapDets;
    }

    if (wordForm) {
      ApplyRange<kOp, kStateComplex, kRestricted, true>(O, psi, result, R, texts, first, count, &buffer,
                                                        &failed);
    } else {
      ApplyRange<kOp, kStateComplex, kRestricted, false>(O, psi, result, R, texts, first, count, &buffer,
                                                         &failed);
    }

    // Writes out the pairs left since the last full buffer; without it a state giving fewer than
    // kFlushBufferSize images would yield an empty result. The null test covers the failed
    // allocation above.
    if (buffer.dets != nullptr && Flush<kResultComplex>(result, &buffer) != 0) {
      std::printf("%s\n", texts.final);
      std::fflush(stdout);
      SetFailed(&failed);
    }
    // Still null when the stack array was used, and free accepts null, so one call serves both
    // cases.
    std::free(heapDets);
  }

  // The result may hold part of the images by now, so it is released with the function for its
  // kind before 1 is returned.
  if (failed) {
    if (kResultComplex) {
      ComplexWaveFunctionFree(result);
    } else {
      RealWaveFunctionFree(result);
    }
    return 1;
  }
  return 0;
}

}  // namespace

int OperatorPsiRR(const OperatorType& O, const WaveFunctionType& psi, WaveFunctionType* result) {
  // The null restrictions are never read, because kRestricted is false in this instantiation.
  return Apply<'R', false, false>(O, psi, result, nullptr, kTextsRR);
}
int OperatorPsiRC(const OperatorType& O, const WaveFunctionType& psi, WaveFunctionType* result) {
  // The tables are real but the coefficients are not, so the result is complex.
  return Apply<'R', true, false>(O, psi, result, nullptr, kTextsRC);
}
int OperatorPsiCR(const OperatorType& O, const WaveFunctionType& psi, WaveFunctionType* result) {
  return Apply<'C', false, false>(O, psi, result, nullptr, kTextsCR);
}
int OperatorPsiCC(const OperatorType& O, const WaveFunctionType& psi, WaveFunctionType* result) {
  return Apply<'C', true, false>(O, psi, result, nullptr, kTextsCC);
}
int OperatorPsiMR(const OperatorType& O, const WaveFunctionType& psi, WaveFunctionType* result) {
  // Even with a real state the result is complex, since some of the operator's tables may be.
  return Apply<'M', false, false>(O, psi, result, nullptr, kTextsMR);
}
int OperatorPsiMC(const OperatorType& O, const WaveFunctionType& psi, WaveFunctionType* result) {
  return Apply<'M', true, false>(O, psi, result, nullptr, kTextsMC);
}

int OperatorPsiRestrictedRR(const OperatorType& O, const WaveFunctionType& psi, WaveFunctionType* result,
                            DeterminantRestrictionType R) {
  // R is a parameter taken by value, so its address stays valid until Apply returns, and Apply
  // keeps no pointer to it afterwards.
  return Apply<'R', false, true>(O, psi, result, &R, kTextsRestrictedRR);
}
int OperatorPsiRestrictedRC(const OperatorType& O, const WaveFunctionType& psi, WaveFunctionType* result,
                            DeterminantRestrictionType R) {
  return Apply<'R', true, true>(O, psi, result, &R, kTextsRestrictedRC);
}
int OperatorPsiRestrictedCR(const OperatorType& O, const WaveFunctionType& psi, WaveFunctionType* result,
                            DeterminantRestrictionType R) {
  return Apply<'C', false, true>(O, psi, result, &R, kTextsRestrictedCR);
}
int OperatorPsiRestrictedCC(const OperatorType& O, const WaveFunctionType& psi, WaveFunctionType* result,
                            DeterminantRestrictionType R) {
  return Apply<'C', true, true>(O, psi, result, &R, kTextsRestrictedCC);
}
int OperatorPsiRestrictedMR(const OperatorType& O, const WaveFunctionType& psi, WaveFunctionType* result,
                            DeterminantRestrictionType R) {
  return Apply<'M', false, true>(O, psi, result, &R, kTextsRestrictedMR);
}
int OperatorPsiRestrictedMC(const OperatorType& O, const WaveFunctionType& psi, WaveFunctionType* result,
                            DeterminantRestrictionType R) {
  return Apply<'M', true, true>(O, psi, result, &R, kTextsRestrictedMC);
}

int OperatorPsiRestricted(const OperatorType& O, const WaveFunctionType& psi, WaveFunctionType* result,
                          DeterminantRestrictionType R) {
  // R alone is handed to the filter; restrictions that O carries itself are not combined with it.
  const bool stateComplex = psi.QComplex != 0;
  switch (OperatorKindLetter(O)) {
    case 'R':
      return stateComplex ? OperatorPsiRestrictedRC(O, psi, result, R)
                          : OperatorPsiRestrictedRR(O, psi, result, R);
    case 'C':
      return stateComplex ? OperatorPsiRestrictedCC(O, psi, result, R)
                          : OperatorPsiRestrictedCR(O, psi, result, R);
    // Takes the mixed operators, the kind left after 'R' and 'C'.
    default:
      return stateComplex ? OperatorPsiRestrictedMC(O, psi, result, R)
                          : OperatorPsiRestrictedMR(O, psi, result, R);
  }
}

int OperatorPsi(const OperatorType& O, const WaveFunctionType& psi, WaveFunctionType* result) {
  // Restrictions stored in the operator take effect here, before the variant is chosen. Calling an
  // unrestricted variant such as OperatorPsiRR directly bypasses them, as it passes no
  // restrictions to the filter.
  if (O.Restrictions.count != 0) return OperatorPsiRestricted(O, psi, result, O.Restrictions);
  const bool stateComplex = psi.QComplex != 0;
  switch (OperatorKindLetter(O)) {
    case 'R':
      return stateComplex ? OperatorPsiRC(O, psi, result) : OperatorPsiRR(O, psi, result);
    case 'C':
      return stateComplex ? OperatorPsiCC(O, psi, result) : OperatorPsiCR(O, psi, result);
    default:
      return stateComplex ? OperatorPsiMC(O, psi, result) : OperatorPsiMR(O, psi, result);
  }
}
