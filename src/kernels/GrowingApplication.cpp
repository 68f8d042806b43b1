// The growing application in two steps: in place on the state's own basis by all threads, then
// the insertion of the new determinants, sharded by key-list slot over the threads.
#include "kernels/GrowingApplication.h"

#include <omp.h>

#include <atomic>
#include <new>
#include <vector>

#include "core/AtomicAdd.h"
#include "core/Failure.h"
#include "core/ParallelWork.h"
#include "kernels/FermionWord.h"
#include "kernels/KernelArguments.h"
#include "kernels/KernelDispatch.h"
#include "kernels/TermWalk.h"
#include "wavefunction/WaveFunctionConstruction.h"
#include "wavefunction/WaveFunctionShardedAdd.h"

namespace {

// Applies an operator to a state starting from a zeroed copy of that state, so the known basis is
// in place from the outset. Threads walk separate shares of the elements: an image found in the
// copy is added there atomically, any other goes into a batch owned by the thread. Determinants
// are looked up without a lock, so the copy's basis must stay fixed until the parallel region
// ends; the batches are inserted after that. Failures inside the region travel out through shared
// flags, and the entry function then frees the result.
constexpr char kName[] = "OperatorPsiOnOwnBasis";

// The images of one thread that lie outside the basis.
using Outside = WaveFunctionAddBatch;

// Handles elements first+1 to first+count. The term callback finds the image determinant in
// scratch; it returns true to go on to the next term and false to give up after a failed
// allocation.
template <bool kStateComplex, bool kResultComplex, bool kWord>
void ApplyShare(char op, const OperatorType& O, const WaveFunctionType& psi,
                const DeterminantRestrictionType* R, WaveFunctionType* result, int64_t first, int64_t count,
                unsigned char* scratch, Outside* outside, std::atomic<bool>* failed) {
  const uint32_t nword = psi.NWord, NFermion = O.NFermion, NBoson = O.NBoson;
  const bool restricted = R != nullptr && R->count != 0;
  ForEachElement<kStateComplex, kWord>(
      psi, first, count, [&](const unsigned char* det, uint64_t word, double cr, double ci) {
        // Relaxed order is enough, since the flag here just saves work; the decisive read comes
        // after the parallel region has joined the threads.
        if (failed->load(std::memory_order_relaxed)) return;
        for (uint32_t L = 0; L <= O.MaxLength; ++L) {
          const OperatorFixedLengthType& table = O.l[L];
          if (table.N == 0) continue;
          const bool tableComplex = TableIsComplex(op, table);
          WalkTable<kWord>(
              table, L, NFermion, nword, det, word, [scratch] { return scratch; },
              [&](uint32_t k, double f) {
                // The test precedes the lookup, so a forbidden image is dropped even when its
                // determinant is in the basis; that determinant stays in result and gains nothing.
                if (restricted && !QDetNotRestricted(scratch, NFermion, NBoson, nword, *R)) return true;
                double re, im;
                if (tableComplex) {
                  TermTimesCoefficient<true, kStateComplex>(table, k, f, cr, ci, &re, &im);
                } else {
                  TermTimesCoefficient<false, kStateComplex>(table, k, f, cr, ci, &re, &im);
                }
                // Elements count from 1, so index 0 means the determinant is absent.
                const uint32_t j = WaveFunctionIndexDet(*result, scratch);
                if (j != 0) {
                  // Threads with different source elements can reach the same j, hence the atomic
                  // add.
                  AtomicAddDouble(&WaveFunctionRe(*result, j), re);
                  if (kResultComplex) AtomicAddDouble(&WaveFunctionIm(*result, j), im);
                  return true;
                }
                try {
                  // Images are appended unmerged: nword bytes in dets go with one entry in re and,
                  // for a complex result, one in im. An allocation failing between these steps
                  // leaves the arrays uneven, but failed then keeps the batch from being inserted.
                  outside->dets.insert(outside->dets.end(), scratch, scratch + nword);
                  outside->re.push_back(re);
                  if (kResultComplex) outside->im.push_back(im);
                } catch (const std::bad_alloc&) {
                  // An exception may not leave an OpenMP region, so it becomes a flag.
                  failed->store(true);
                  return false;
                }
                return true;
              });
        }
      });
}

template <bool kStateComplex, bool kResultComplex>
int Apply(char op, const OperatorType& O, const WaveFunctionType& psi, const DeterminantRestrictionType* R,
          WaveFunctionType* result) {
  const int64_t N = psi.N;
  const uint32_t nword = psi.NWord;
  const bool word = O.NBoson == 0 && nword <= kFermionWordBytes;
  // One batch of outside images per thread of the team that runs.
  std::vector<Outside> outside;
  std::atomic<bool> failed{false}, noBatches{false};
#pragma omp parallel if (ParallelWorth(OperatorWork(N, OperatorTermCount(O))))
  {
    const int t = omp_get_thread_num(), threads = omp_get_num_threads();
#pragma omp single
    {
      try {
        // The team size is known only inside the region. The barrier that ends the single block
        // makes the other threads wait until the batches exist or noBatches is set.
        outside.resize(static_cast<size_t>(threads));
      } catch (const std::bad_alloc&) {
        noBatches = true;
      }
    }
    if (!noBatches) {
      int64_t first = 0, count = 0;
      WaveFunctionStaticSplit(N, threads, t, &first, &count);
      std::vector<unsigned char> scratch(size_t(nword) + 8);
      if (word) {
        ApplyShare<kStateComplex, kResultComplex, true>(op, O, psi, R, result, first, count, scratch.data(),
                                                        &outside[t], &failed);
      } else {
        ApplyShare<kStateComplex, kResultComplex, false>(op, O, psi, R, result, first, count, scratch.data(),
                                                         &outside[t], &failed);
      }
    }
  }
  if (noBatches) return Failure(1, "Error in %s: out of memory\n", kName);
  if (failed) return Failure(1, "Error in %s: out of memory for the determinants outside the basis\n", kName);
  // Batches sit in thread order, not in order of completion, which keeps thread timing out of the
  // result.
  if (WaveFunctionAddBatches(result, outside) != 0)
    return Failure(1, "Error in %s: the basis could not grow\n", kName);
  return 0;
}

}  // namespace

int OperatorPsiOnOwnBasis(const OperatorType& O, const WaveFunctionType& psi,
                          const DeterminantRestrictionType* R, WaveFunctionType* result) {
  if (result == nullptr) return FailureIn(1, kName, "no result record");
  // This must come before the reset below, which would otherwise wipe the input state.
  if (result == &psi) return FailureIn(1, kName, "the result record is the wave function itself");
  *result = WaveFunctionType{};
  const char op = OperatorKindLetter(O);
  const bool stateComplex = psi.QComplex != 0;
  // The letters are taken from O and psi themselves, so the kind comparisons pass and the check
  // serves for modes, storage and term tables.
  if (!KernelArgumentsAgree(O, psi, op, stateComplex ? 'C' : 'R', kName)) return 1;
  if (R != nullptr && R->count != 0 &&
      (R->NWord != psi.NWord || R->NBoson != psi.NBoson || R->masks == nullptr || R->minocc == nullptr ||
       R->maxocc == nullptr))
    return FailureIn(1, kName, "the restrictions do not describe the modes of the wave function");
  const bool resultComplex = op != 'R' || stateComplex;
  if (WaveFunctionCopy(psi, result) != 0) {
    WaveFunctionFree(result);
    return FailureIn(1, kName, "the state could not be copied");
  }
  // A complex operator on a real state needs imaginary storage in the copy, because ApplyShare
  // writes to it.
  if (resultComplex && result->QComplex == 0 && MakeComplexWaveFunctionFromReal(result, *result) != 0) {
    WaveFunctionFree(result);
    return FailureIn(1, kName, "the copy could not be made complex");
  }
  // Only the copied basis is wanted; the coefficients are read from psi, so the copy's can be
  // cleared for summing.
  for (uint32_t i = 1; i <= result->N; ++i) {
    WaveFunctionRe(*result, i) = 0;
    if (resultComplex) WaveFunctionIm(*result, i) = 0;
  }
  int status;
  if (stateComplex) {
    status = Apply<true, true>(op, O, psi, R, result);
  } else if (resultComplex) {
    status = Apply<false, true>(op, O, psi, R, result);
  } else {
    status = Apply<false, false>(op, O, psi, R, result);
  }
  if (status != 0) WaveFunctionFree(result);
  return status;
}
