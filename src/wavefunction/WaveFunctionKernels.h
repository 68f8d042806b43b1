// The parallel patterns shared by the vector operations on wave functions: static splits of
// slot and element ranges, per-thread partial sums merged without locks, and the buffered
// insertion of new determinants under the critical section "AddToPsi".
#pragma once

#include <omp.h>

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "core/AtomicAdd.h"
#include "core/ParallelWork.h"
#include "wavefunction/WaveFunction.h"
#include "wavefunction/WaveFunctionBufferedAdd.h"

// Compensated (Kahan) running sum of one thread.
struct WaveFunctionKahanSum {
  double S = 0, R = 0;
  void Add(double x) {
    const double y = x - R;
    const double t = S + y;
    R = (t - S) - y;
    S = t;
  }
};

// A thread's partial (real, imaginary) pair.
struct WaveFunctionPairSum {
  double Re = 0, Im = 0;
};

// One parallel region over c items split statically: body(first, count) on every thread. Work
// that does not pay for a region runs on the calling thread alone.
template <typename Body>
void WaveFunctionParallelSplit(int64_t c, int64_t work, Body&& body) {
#pragma omp parallel if (ParallelWorth(work))
  {
    int64_t first, count;
    WaveFunctionStaticSplit(c, omp_get_num_threads(), omp_get_thread_num(), &first, &count);
    body(first, count);
  }
}

// The same over c elements that each cost about a term application (a look-up of a determinant).
template <typename Body>
void WaveFunctionParallelSplit(int64_t c, Body&& body) {
  WaveFunctionParallelSplit(c, c, body);
}

// The two-region layout over the slots 0..N of fn: first the slots 0 .. N - 16384*b of the
// last block b, then the full blocks 0 .. b-1 as whole units. The segments stream through the
// blocks' arrays, so each region's work is that of its slots. In each region every thread
// makes an Acc, calls segment(acc, block, fromSlot, toSlot) for its pieces (toSlot exclusive)
// and then merge(acc, region) with region 0 for the last block and 1 for the full blocks.
template <typename Acc, typename Segment, typename Merge>
void WaveFunctionTwoRegionReduce(const WaveFunctionType& fn, Segment&& segment, Merge&& merge) {
  if (fn.NBlok == 0) return;  // a record whose Init failed owns no blocks
  const uint32_t last = fn.NBlok - 1;
  const int64_t lastCount = int64_t(fn.N) - (int64_t(last) << kWaveFunctionBlockBits) + 1;
  WaveFunctionParallelSplit(lastCount, StreamWork(lastCount), [&](int64_t first, int64_t count) {
    Acc acc{};
    if (count > 0) segment(acc, last, uint32_t(first), uint32_t(first + count));
    merge(acc, 0);
  });
  const int64_t fullWork = StreamWork(int64_t(last) << kWaveFunctionBlockBits);
  WaveFunctionParallelSplit(int64_t(last), fullWork, [&](int64_t first, int64_t count) {
    Acc acc{};
    for (int64_t b = first; b < first + count; ++b) segment(acc, uint32_t(b), 0u, kWaveFunctionBlockSize);
    merge(acc, 1);
  });
}

// The two-region layout without a result: segment(block, fromSlot, toSlot).
template <typename Segment>
void WaveFunctionElementwise(const WaveFunctionType& fn, Segment&& segment) {
  struct None {};
  WaveFunctionTwoRegionReduce<None>(
      fn, [&](None&, uint32_t b, uint32_t from, uint32_t to) { segment(b, from, to); }, [](None&, int) {});
}

// Compensated per-thread sums over the two regions, merged by compare-and-swap; the result
// is the last-block total plus the full-block total. segment(WaveFunctionKahanSum&, b, from, to).
template <typename Segment>
double WaveFunctionCompensatedSum(const WaveFunctionType& fn, Segment&& segment) {
  double total[2] = {0, 0};
  WaveFunctionTwoRegionReduce<WaveFunctionKahanSum>(
      fn, segment, [&](WaveFunctionKahanSum& acc, int region) { AtomicAddDouble(&total[region], acc.S); });
  return total[0] + total[1];
}

// Plain per-thread sums over the two regions, merged by compare-and-swap.
// segment(double&, b, from, to).
template <typename Segment>
double WaveFunctionPlainSum(const WaveFunctionType& fn, Segment&& segment) {
  double total[2] = {0, 0};
  WaveFunctionTwoRegionReduce<double>(fn, segment,
                                      [&](double& acc, int region) { AtomicAddDouble(&total[region], acc); });
  return total[0] + total[1];
}

// Plain per-thread pairs over the two regions, merged as units in the pair section.
// segment(WaveFunctionPairSum&, b, from, to).
template <typename Segment>
void WaveFunctionPairSumTwoRegions(const WaveFunctionType& fn, Segment&& segment, double* re, double* im) {
  double totalRe[2] = {0, 0}, totalIm[2] = {0, 0};
  WaveFunctionTwoRegionReduce<WaveFunctionPairSum>(fn, segment, [&](WaveFunctionPairSum& acc, int region) {
    AtomicAddPair(&totalRe[region], &totalIm[region], acc.Re, acc.Im);
  });
  *re = totalRe[0] + totalRe[1];
  *im = totalIm[0] + totalIm[1];
}

// The element-loop layout: one region over the elements 1..n, split statically; every thread
// makes an Acc, calls segment(acc, firstElement, lastElement) (inclusive, skipped when it has
// none) and then merge(acc).
template <typename Acc, typename Segment, typename Merge>
void WaveFunctionElementLoopReduce(uint32_t n, Segment&& segment, Merge&& merge) {
  WaveFunctionParallelSplit(int64_t(n), [&](int64_t first, int64_t count) {
    Acc acc{};
    if (count > 0) segment(acc, uint32_t(first + 1), uint32_t(first + count));
    merge(acc);
  });
}

// The flush of a producing thread's buffer: add(i) for its *count entries inside the critical
// section "AddToPsi", stopping at the first that fails (add returns non-zero) after printing
// failure. *count is 0 afterwards; 0, or 1 after a failure.
template <typename Add>
int WaveFunctionFlushUnderAddToPsi(unsigned* count, const char* failure, Add&& add) {
  int result = 0;
#pragma omp critical(AddToPsi)
  {
    // The count is read again at every step: the buffer is the caller's.
    for (unsigned i = 0; i < *count; ++i) {
      if (add(i)) {
        std::printf("%s\n", failure);
        std::fflush(stdout);
        result = 1;
        break;
      }
    }
    // The next thread to enter must see the new elements, chains and counts.
    std::atomic_thread_fence(std::memory_order_seq_cst);
  }
  *count = 0;
  return result;
}

// The buffered flushes of producing kernels (RealWaveFunctionAddElementOMPMiniFlush,
// ComplexWaveFunctionAddElementOMPMiniFlush) and their buffer room live in
// WaveFunctionBufferedAdd.h.
constexpr unsigned kWaveFunctionFlushBuffer = kFlushBufferSize;
