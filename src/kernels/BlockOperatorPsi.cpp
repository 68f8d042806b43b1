// Block application of an operator: parallel kernels carrying n coefficients per reached
// determinant, and serial forms built on the growing and fixed-basis single kernels.
#include "kernels/BlockOperatorPsi.h"

#include <omp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/Failure.h"
#include "core/ParallelWork.h"
#include "core/Verbosity.h"
#include "kernels/GrowingApplication.h"
#include "kernels/KernelArguments.h"
#include "kernels/KernelDispatch.h"
#include "kernels/OperatorPsi.h"
#include "kernels/OperatorPsiConserveBasis.h"
#include "kernels/ShardedApplication.h"
#include "kernels/TermWalk.h"
#include "wavefunction/BlockWaveFunction.h"
#include "wavefunction/WaveFunctionArithmetic.h"
#include "wavefunction/WaveFunctionBufferedAdd.h"
#include "wavefunction/WaveFunctionShardedAdd.h"

namespace {

// Applies one operator to a block of n wave functions on a shared determinant basis, so each term
// is walked once and its image carries n coefficients. BlockOperatorPsi sends restricted operators
// to the serial form and the others to the BlockApply variant for the operator's letter and the
// state's kind. BlockApply sets up the results on member 0's basis, then either merges per-chunk
// batches or lets each thread flush a private buffer into them. The serial form completes member 0
// first and fills the others inside its basis. Threads report trouble through a shared flag, since
// they cannot return from the parallel region, and the results are released after it ends.
void SetFailed(int* failed) {
  __atomic_store_n(failed, 1, __ATOMIC_SEQ_CST);
  __atomic_thread_fence(__ATOMIC_SEQ_CST);
}

// The members must share member 0's basis and kind; results must not overlap the input.
bool BlockArgumentsAgree(const OperatorType& O, const WaveFunctionType* input,
                         const WaveFunctionType* results, unsigned n, char op, char state,
                         const char* caller) {
  if (input == nullptr || results == nullptr) return FailureIn(false, caller, "no input or result block");
  // Both ranges are half open: with n = 3, results at input + 2 overlaps, while results at input +
  // 3 does not.
  if (results < input + n && input < results + n)
    return FailureIn(false, caller, "the result block overlaps the input");
  // Member 0 gets the full check against the operator; the others then only have to match member
  // 0.
  if (!KernelArgumentsAgree(O, input[0], op, state, caller)) return false;
  for (unsigned i = 1; i < n; ++i) {
    const WaveFunctionType& m = input[i];
    // The pointers are compared, not the contents, so equal copies of a basis are refused. Sharing
    // lets one element number stand for the same determinant in all members. ValueIm is required
    // only for a complex block.
    if (m.Determinant != input[0].Determinant || m.N != input[0].N || m.QComplex != input[0].QComplex ||
        m.ValueRe == nullptr || (m.QComplex != 0 && m.ValueIm == nullptr)) {
      return FailureIn(false, caller, "the members of the block do not share one basis and kind");
    }
  }
  return true;
}

// The message texts of one variant. initI is a printf format whose %i takes the member number; the
// others are printed as plain text, and only loop is printed without an added line end.
struct BlockTexts {
  const char* name;
  const char* init0;
  const char* initI;
  const char* loop;
  const char* final;
};

// The members' coefficients at one element; imaginary parts 0 for a real state.
template <bool kStateComplex>
inline void LoadCoefficients(const WaveFunctionType* input, unsigned n, uint32_t element, double* cr,
                             double* ci) {
  for (unsigned j = 0; j < n; ++j) {
    cr[j] = WaveFunctionRe(input[j], element);
    // A real state may have no ValueIm, so it is not read in that case.
    ci[j] = kStateComplex ? WaveFunctionIm(input[j], element) : 0.0;
  }
}

// Collects the images of elements first+1 .. first+count of the block into batch, n values per
// determinant, repeated determinants summed in order of first appearance.
template <char kOp, bool kStateComplex, bool kWord>
void CollectBlockChunk(const OperatorType& O, const WaveFunctionType* input, unsigned n, int64_t first,
                       int64_t count, unsigned char* scratch, WaveFunctionAddBatch* batch) {
  // The result is real only when both the operator and the state are.
  constexpr bool kResultComplex = kOp != 'R' || kStateComplex;
  const WaveFunctionType& in0 = input[0];
  const uint32_t nword = in0.NWord;
  std::vector<double> cr(n), ci(n), xr(n), xi(n);
  // Elements count from 1 while first counts from 0: first = 4 and count = 3 cover the elements 5,
  // 6 and 7.
  for (int64_t e = first + 1; e <= first + count; ++e) {
    const uint32_t element = static_cast<uint32_t>(e);
    const unsigned char* det = WaveFunctionDet(in0, element);
    // In word form the determinant is also handed to the walk as one integer; otherwise the 0 is
    // only a placeholder.
    const uint64_t word = kWord ? FermionWordLoad(det, nword) : 0;
    LoadCoefficients<kStateComplex>(input, n, element, cr.data(), ci.data());
    ForEachTable(O, [&](const OperatorFixedLengthType& table, uint32_t L) {
      const bool complexTable = TableIsComplex(kOp, table);
      // All terms write their image into the same scratch determinant, so it has to be added to
      // the batch before the walk moves on.
      WalkTable<kWord>(
          table, L, O.NFermion, nword, det, word, [scratch] { return scratch; },
          [&](uint32_t k, double f) {
            for (unsigned j = 0; j < n; ++j) {
              // complexTable is known only at run time and the template argument must be a
              // constant, hence the two calls. The test on kOp removes the complex one for a real
              // operator.
              if (kOp != 'R' && complexTable) {
                TermTimesCoefficient<true, kStateComplex>(table, k, f, cr[j], ci[j], &xr[j], &xi[j]);
              } else {
                TermTimesCoefficient<false, kStateComplex>(table, k, f, cr[j], ci[j], &xr[j], &xi[j]);
              }
            }
            batch->AddSummed(scratch, nword, xr.data(), xi.data(), kResultComplex);
            // true lets the walk go on to the next term; nothing in this form stops it early.
            return true;
          });
    });
  }
}

// The growing block application on several threads, by per-chunk batches merged into the
// members (see kernels/ShardedApplication.h); results hold the initialised empty block.
template <char kOp, bool kStateComplex>
int BlockApplySharded(const OperatorType& O, const WaveFunctionType* input, WaveFunctionType* results,
                      unsigned n, const BlockTexts& texts) {
  const uint32_t nword = input[0].NWord;
  // The word form needs an operator without bosons and a determinant of at most kFermionWordBytes
  // bytes. The choice is made once here, so the walk itself is compiled for one form.
  const bool wordForm = O.NBoson == 0 && nword <= kFermionWordBytes;
  // The first callback writes only to the batch it is given; the results are touched only by the
  // second, which merges the batches.
  return ApplyInChunkRounds(
      input[0].N, OperatorTermCount(O), nword, n, texts.name, texts.final,
      [&](int64_t first, int64_t count, unsigned char* scratch, WaveFunctionAddBatch* batch) {
        if (wordForm) {
          CollectBlockChunk<kOp, kStateComplex, true>(O, input, n, first, count, scratch, batch);
        } else {
          CollectBlockChunk<kOp, kStateComplex, false>(O, input, n, first, count, scratch, batch);
        }
      },
      [&](const std::vector<WaveFunctionAddBatch>& batches) {
        return BlockWaveFunctionAddBatches(results, n, batches);
      });
}

// Checks the arguments, sets up all n results, then chooses between the sharded and the buffered
// way. When a later step fails, the results set up so far are released here, so the caller gets 1
// and has nothing to free.
template <char kOp, bool kStateComplex>
int BlockApply(const OperatorType& O, const WaveFunctionType* input, WaveFunctionType* results, unsigned n,
               bool grow, const BlockTexts& texts) {
  constexpr bool kResultComplex = kOp != 'R' || kStateComplex;
  if (n == 0) return 0;
  // Only the real flush takes a grow flag; the complex one has no form for a kept basis.
  if (kResultComplex) grow = true;
  if (!BlockArgumentsAgree(O, input, results, n, kOp, kStateComplex ? 'C' : 'R', texts.name)) return 1;
  const WaveFunctionType& in0 = input[0];
  WaveFunctionType* r0 = &results[0];
  if (grow) {
    // The kind and the sizes must stand in member 0 before WaveFunctionInit, which gets nothing
    // else to go by.
    r0->QComplex = kResultComplex ? 1 : 0;
    r0->NFermion = in0.NFermion;
    r0->NBoson = in0.NBoson;
    r0->NBitsKey = in0.NBitsKey;
    if (WaveFunctionInit(r0) != 0) return Failure(1, "%s\n", texts.init0);
  } else if (WaveFunctionInitCopyBasis(r0, in0) != 0) {
    return 1;
  }
  // A grown member 0 has determinants of its own to free. With a kept basis they belong to the
  // input, so only the values may go.
  auto releaseMember0 = [&] {
    if (grow) {
      WaveFunctionFree(r0);
    } else {
      WaveFunctionFreeValues(r0);
    }
  };
  for (unsigned i = 1; i < n; ++i) {
    // The basis comes from member 0 of the results, not from the input, so that all members refer
    // to the one that will grow.
    if (WaveFunctionInitCopyBasis(&results[i], *r0) != 0) {
      std::printf(texts.initI, static_cast<int>(i));
      // Member i is the one that failed, so only members 1 to i - 1 have values to free; member 0
      // follows by its own rule.
      for (unsigned j = 1; j < i; ++j) WaveFunctionFreeValues(&results[j]);
      releaseMember0();
      return 1;
    }
  }

  const uint32_t nword = in0.NWord;
  const int64_t N = in0.N;
  const bool wordForm = O.NBoson == 0 && nword <= kFermionWordBytes;
  // Growth on several threads merges per-chunk batches; one thread, or a kept basis, adds the
  // images straight into the block.
  if (grow && omp_get_max_threads() > 1 && ParallelWorth(GrowingOperatorWork(N, OperatorTermCount(O)))) {
    if (BlockApplySharded<kOp, kStateComplex>(O, input, results, n, texts) == 0) return 0;
    // The other members lose only their values, as the determinants are member 0's to release.
    for (unsigned j = 1; j < n; ++j) WaveFunctionFreeValues(&results[j]);
    releaseMember0();
    return 1;
  }
  int failed = 0;
#pragma omp parallel shared(O, input, results, \
                            failed) if (ParallelWorth(LockedGrowingOperatorWork(N, OperatorTermCount(O))))
  {
    int64_t first = 0, count = 0;
    // Each thread works out its own range of elements from its number, so no element is done
    // twice.
    WaveFunctionStaticSplit(N, omp_get_num_threads(), omp_get_thread_num(), &first, &count);
    std::vector<unsigned char> dets;
    std::vector<double> re, im, cr(n), ci(n);
    unsigned fill = 0;
    try {
      // Slot fill uses nword bytes of dets from nword * fill and n values from n * fill: with n =
      // 3, slot 2 holds the values 6 to 8.
      dets.resize(size_t(kFlushBufferSize) * nword);
      re.resize(size_t(kFlushBufferSize) * n);
      if (kResultComplex) im.resize(size_t(kFlushBufferSize) * n);
    } catch (...) {
      // An exception must not leave an OpenMP parallel region, so a failed allocation becomes a
      // message and the shared flag.
      std::printf("could not allocate the flush buffer in %s\n", texts.name);
      std::fflush(stdout);
      SetFailed(&failed);
      // The thread must still reach the barrier that the others wait at, so it stays with no
      // elements to do.
      count = 0;
    }
    auto flush = [&] {
      // fill goes in by address because the next slot is computed from it after the flush.
      return kResultComplex ? ComplexBlockWaveFunctionAddElementOMPMiniFlush(results, &fill, dets.data(),
                                                                             re.data(), im.data(), n)
                            : RealBlockWaveFunctionAddElementOMPMiniFlush(results, &fill, dets.data(),
                                                                          re.data(), n, grow);
    };
    // Evaluated anew for each term, since fill moves on with each accepted image. The walk writes
    // the image straight into the buffer, which saves a copy.
    auto slot = [&] { return dets.data() + size_t(nword) * fill; };
    for (int64_t e = first + 1; e <= first + count; ++e) {
      // Once any thread has failed the result is thrown away, so the remaining elements are passed
      // over without work.
      if (__atomic_load_n(&failed, __ATOMIC_RELAXED)) continue;
      const uint32_t element = static_cast<uint32_t>(e);
      const unsigned char* det = WaveFunctionDet(in0, element);
      const uint64_t word = wordForm ? FermionWordLoad(det, nword) : 0;
      LoadCoefficients<kStateComplex>(input, n, element, cr.data(), ci.data());
      // MaxLength is itself a valid length, so the bound is inclusive.
      for (uint32_t L = 0; L <= O.MaxLength; ++L) {
        const OperatorFixedLengthType& table = O.l[L];
        if (table.N == 0) continue;
        const bool complexTable = TableIsComplex(kOp, table);
        auto accept = [&](uint32_t k, double f) {
          double* pr = re.data() + size_t(fill) * n;
          // im stays empty for a real result, so no pointer into it is formed.
          double* pi = kResultComplex ? im.data() + size_t(fill) * n : nullptr;
          for (unsigned j = 0; j < n; ++j) {
            double x, y;
            if (complexTable) {
              // Writing kOp != 'R' as the argument keeps the complex arithmetic out of the code
              // for a real operator, even though this branch is still compiled for it.
              TermTimesCoefficient<kOp != 'R', kStateComplex>(table, k, f, cr[j], ci[j], &x, &y);
            } else {
              TermTimesCoefficient<false, kStateComplex>(table, k, f, cr[j], ci[j], &x, &y);
            }
            pr[j] = x;
            if (kResultComplex) pi[j] = y;
          }
          // The buffer is emptied as soon as its last slot fills, so slot() always has room for
          // the next image. A failed flush returns false, which ends the walk of this table.
          if (++fill == kFlushBufferSize && flush() != 0) {
            std::printf("%s", texts.loop);
            std::fflush(stdout);
            SetFailed(&failed);
            return false;
          }
          return true;
        };
        const bool ok = wordForm ? WalkTable<true>(table, L, O.NFermion, nword, det, word, slot, accept)
                                 : WalkTable<false>(table, L, O.NFermion, nword, det, word, slot, accept);
        // This leaves only the loop over tables; the flag set in accept makes the remaining
        // elements pass by.
        if (!ok) break;
      }
    }
#pragma omp barrier
    // Writes out the images left in a buffer that did not fill up; without it they would be lost.
    // The barrier before it lets all threads finish their elements first. dets is empty when its
    // allocation failed.
    if (!dets.empty() && flush() != 0) {
      std::printf("%s\n", texts.final);
      std::fflush(stdout);
      SetFailed(&failed);
    }
  }
  // The region's end has joined the threads, so a plain read of the flag is enough.
  if (failed) {
    for (unsigned j = 1; j < n; ++j) WaveFunctionFreeValues(&results[j]);
    releaseMember0();
    return 1;
  }
  return 0;
}

// Neighbouring string literals are joined by the compiler, so variant and kind must be literals,
// not variables.
#define BLOCK_TEXTS(variant, kind)                                                                         \
  BlockTexts {                                                                                             \
    variant, "Could not initialize Opsi[0] in " variant, "Could not initialize Opsi[%i] in " variant "\n", \
        kind "BlockWaveFunctionAddElementOMPMiniFlush failed in " variant "\n 01",                         \
        kind "BlockWaveFunctionAddElementOMPMiniFlush failed in " variant " 02"                            \
  }

// Written out because its loop text differs from what BLOCK_TEXTS would build.
const BlockTexts kTextsRR{"BlockOperatorPsiRR", "Could not initialize Opsi[0] in BlockOperatorPsiRR",
                          "Could not initialize Opsi[%i] in BlockOperatorPsiRR\n",
                          "RealWaveFunctionAddElementOMPMiniFlush failed in BlockOperatorPsiRR\n 01",
                          "RealBlockWaveFunctionAddElementOMPMiniFlush failed in BlockOperatorPsiRR 02"};
const BlockTexts kTextsRC = BLOCK_TEXTS("BlockOperatorPsiRC", "Complex");
const BlockTexts kTextsCR = BLOCK_TEXTS("BlockOperatorPsiCR", "Complex");
const BlockTexts kTextsCC = BLOCK_TEXTS("BlockOperatorPsiCC", "Complex");
const BlockTexts kTextsMR{"BlockOperatorPsiMR", kTextsRR.init0, kTextsRR.initI,
                          "ComplexBlockWaveFunctionAddElementOMPMiniFlush failed in BlockOperatorPsiMR\n 01",
                          "ComplexBlockWaveFunctionAddElementOMPMiniFlush failed in BlockOperatorPsiMR 02"};
const BlockTexts kTextsMC = BLOCK_TEXTS("BlockOperatorPsiMC", "Complex");
#undef BLOCK_TEXTS

// Serial form: member 0 by the growing kernel (restricted when R is given), joined with its
// own determinants, the others inside that basis.
int Serial(const OperatorType& O, const WaveFunctionType* input, WaveFunctionType* results, unsigned n,
           const DeterminantRestrictionType* R, const char* name) {
  // An empty block succeeds before the pointers are looked at, so they may be null then.
  if (n == 0) return 0;
  if (input == nullptr || results == nullptr) return FailureIn(1, name, "no input or result block");
  if (results < input + n && input < results + n)
    return FailureIn(1, name, "the result block overlaps the input");
  for (unsigned i = 1; i < n; ++i) {
    // The result basis is built from member 0 alone, and the other members are added inside it, so
    // they must start from the same determinants.
    if (input[i].Determinant != input[0].Determinant || input[i].N != input[0].N)
      return FailureIn(1, name, "the members of the block do not share one basis");
  }
  // Member 0 gives the basis: the input's own, grown by the images outside it. The images inside
  // it, most of them once the basis has grown, are added by all threads at once.
  if (OperatorPsiOnOwnBasis(O, input[0], R, &results[0]) != 0)
    return Failure(1, "OperatorPsi failed in %s\n", name);
  for (unsigned i = 1; i < n; ++i) {
    if (WaveFunctionInitCopyBasis(&results[i], results[0]) != 0) {
      // Only the members before i have values yet. Member 0 goes last and whole, because it holds
      // the basis the others were set up on.
      for (unsigned j = 1; j < i; ++j) WaveFunctionFreeValues(&results[j]);
      WaveFunctionFree(&results[0]);
      return Failure(1, "WaveFunctionInitCopyBasis failed in BlockOperatorPsiSerial\n");
    }
  }
  for (unsigned i = 1; i < n; ++i) {
    // A member that could not be filled would hold a wrong vector: give up the whole block.
    if (OperatorPsiConserveBasisPreAllocated(O, input[i], &results[i]) != 0) {
      // All n members are set up by now, so the loop runs to n and not just to i, unlike the one
      // above.
      for (unsigned j = 1; j < n; ++j) WaveFunctionFreeValues(&results[j]);
      WaveFunctionFree(&results[0]);
      return Failure(1, "OperatorPsiConserveBasisPreAllocated failed in %s\n", name);
    }
  }
  return 0;
}

}  // namespace

// The first letter is the operator's, the second the state's. Only this variant lets the caller
// keep the basis, by grow = false; the results then use the input's determinants.
int BlockOperatorPsiRR(const OperatorType& O, const WaveFunctionType* input, WaveFunctionType* results,
                       unsigned n, bool grow) {
  return BlockApply<'R', false>(O, input, results, n, grow, kTextsRR);
}
// The state makes the result complex here, although the operator is real.
int BlockOperatorPsiRC(const OperatorType& O, const WaveFunctionType* input, WaveFunctionType* results,
                       unsigned n) {
  return BlockApply<'R', true>(O, input, results, n, true, kTextsRC);
}
// Here the operator makes the result complex, so results receive imaginary parts although the
// input has none.
int BlockOperatorPsiCR(const OperatorType& O, const WaveFunctionType* input, WaveFunctionType* results,
                       unsigned n) {
  return BlockApply<'C', false>(O, input, results, n, true, kTextsCR);
}
int BlockOperatorPsiCC(const OperatorType& O, const WaveFunctionType* input, WaveFunctionType* results,
                       unsigned n) {
  return BlockApply<'C', true>(O, input, results, n, true, kTextsCC);
}
// For the letter M too, TableIsComplex decides table by table between real and complex factors;
// the result is complex in either case.
int BlockOperatorPsiMR(const OperatorType& O, const WaveFunctionType* input, WaveFunctionType* results,
                       unsigned n) {
  return BlockApply<'M', false>(O, input, results, n, true, kTextsMR);
}
int BlockOperatorPsiMC(const OperatorType& O, const WaveFunctionType* input, WaveFunctionType* results,
                       unsigned n) {
  return BlockApply<'M', true>(O, input, results, n, true, kTextsMC);
}

int BlockOperatorPsiRestricted(const OperatorType& O, const WaveFunctionType* input,
                               WaveFunctionType* results, DeterminantRestrictionType R, unsigned n) {
  if (n == 0) return 0;
  // The order of the last two arguments changes: R comes before n in this function, and after it
  // in the serial one.
  return BlockOperatorPsiSerialRestricted(O, input, results, n, R);
}

int BlockOperatorPsi(const OperatorType& O, const WaveFunctionType* input, WaveFunctionType* results,
                     unsigned n) {
  if (n == 0) return 0;
  // Tested before the letter, because the parallel variants are not handed any restriction.
  if (O.Restrictions.count != 0) return BlockOperatorPsiRestricted(O, input, results, O.Restrictions, n);
  // Needed here and not left to the variants, since the next line already reads input[0].
  if (input == nullptr) return FailureIn(1, "BlockOperatorPsi", "no input block");
  const bool sc = input[0].QComplex != 0;
  switch (OperatorKindLetter(O)) {
    case 'R':
      return sc ? BlockOperatorPsiRC(O, input, results, n) : BlockOperatorPsiRR(O, input, results, n, true);
    case 'C':
      return sc ? BlockOperatorPsiCC(O, input, results, n) : BlockOperatorPsiCR(O, input, results, n);
    // Any letter other than R and C ends up in the M variants.
    default:
      return sc ? BlockOperatorPsiMC(O, input, results, n) : BlockOperatorPsiMR(O, input, results, n);
  }
}

int BlockOperatorPsiSerial(const OperatorType& O, const WaveFunctionType* input, WaveFunctionType* results,
                           unsigned n) {
  // Uses the operator's own restriction; a null R in Serial means none.
  if (O.Restrictions.count != 0)
    return BlockOperatorPsiSerialRestricted(O, input, results, n, O.Restrictions);
  VerbosityPrintf(0x2, "Start of BlockOperatorPsiSerial\n");
  return Serial(O, input, results, n, nullptr, "BlockOperatorPsiSerial");
}

int BlockOperatorPsiSerialRestricted(const OperatorType& O, const WaveFunctionType* input,
                                     WaveFunctionType* results, unsigned n, DeterminantRestrictionType R) {
  VerbosityPrintf(0x2, "Start of BlockOperatorPsiSerialRestricted\n");
  // Only the R passed in is applied; O.Restrictions is not read here. R is a copy that lives until
  // Serial returns, so its address may be passed on.
  return Serial(O, input, results, n, &R, "BlockOperatorPsiSerialRestricted");
}

int BlockOperatorPsiSerialConserveBasisPreAllocated(const OperatorType& O, const WaveFunctionType* input,
                                                    WaveFunctionType* results, unsigned n) {
  // With n = 0 null blocks are accepted and the result is 0.
  if (n != 0 && (input == nullptr || results == nullptr)) {
    return FailureIn(kConserveBasisRefused, "BlockOperatorPsiSerialConserveBasisPreAllocated",
                     "no input or result block");
  }
  int code = 0;
  for (unsigned i = 0; i < n; ++i) {
    // A failure does not end the loop: the later members are still computed, and nothing is freed
    // because the caller allocated the results.
    const int c = OperatorPsiConserveBasisPreAllocated(O, input[i], &results[i]);
    // Keeps the first code that is not 0: the codes 0, 2, 1 return 2.
    if (code == 0) code = c;
  }
  return code;
}
