// Buffered element adds under the one named section shared by every buffered flush.
//
// The adds inside the section are bound by memory latency: each walks a hash chain in a
// large, randomly addressed table. The chain heads are hashed before the section is entered
// (in parallel with the other threads) and fetched a few adds ahead, so that the misses of
// several adds overlap while the lock is held.
#include "wavefunction/WaveFunctionBufferedAdd.h"

#include <cstddef>
#include <cstdio>

namespace {

// How many adds ahead the chain heads and their first elements are fetched.
constexpr uint32_t kHeadDistance = 8;
constexpr uint32_t kElementDistance = 4;

// Chain heads of the buffered determinants, or nothing (0) for a count above the buffer size.
uint32_t HashHeads(const WaveFunctionType& fn, uint32_t count, const unsigned char* dets, uint32_t* heads) {
  if (count > kFlushBufferSize) return 0;
  for (uint32_t s = 0; s < count; ++s) heads[s] = hash(dets + size_t(fn.NWord) * s, fn.NWord, fn.NBitsKey);
  return count;
}

// Inside the section: prefetch for the add at position s.
inline void Prefetch(const WaveFunctionType& fn, const uint32_t* heads, uint32_t hashed, uint32_t s) {
  if (s + kHeadDistance < hashed) __builtin_prefetch(&fn.KeyList[heads[s + kHeadDistance]]);
  if (s + kElementDistance < hashed) {
    const uint32_t e = fn.KeyList[heads[s + kElementDistance]];
    if (e != 0) {
      __builtin_prefetch(WaveFunctionDet(fn, e));
      __builtin_prefetch(&WaveFunctionNext(fn, e));
    }
  }
}

// The flush of both kinds; im is read only for a complex function.
template <bool kComplex>
int Flush(WaveFunctionType* fn, uint32_t* count, const unsigned char* dets, const double* re,
          const double* im) {
  uint32_t heads[kFlushBufferSize];
  const uint32_t hashed = HashHeads(*fn, *count, dets, heads);
  int failed = 0;
#pragma omp critical(AddToPsi)
  {
    const size_t nword = fn->NWord;
    for (uint32_t s = 0; s < *count; ++s) {
      Prefetch(*fn, heads, hashed, s);
      const unsigned char* det = dets + nword * s;
      if ((kComplex ? ComplexWaveFunctionAddElement(fn, det, re[s], im[s])
                    : RealWaveFunctionAddElement(fn, det, re[s])) != 0) {
        std::printf(
            kComplex ? "ComplexWaveFunctionAddElement failed in ComplexWaveFunctionAddElementOMPMiniFlush\n"
                     : "RealWaveFunctionAddElement failed in RealWaveFunctionAddElementOMPMiniFlush\n");
        std::fflush(stdout);
        failed = 1;
        break;
      }
    }
    *count = 0;
  }
  return failed;
}

}  // namespace

int RealWaveFunctionAddElementOMPMiniFlush(WaveFunctionType* fn, uint32_t* count, const unsigned char* dets,
                                           const double* values) {
  return Flush<false>(fn, count, dets, values, nullptr);
}

int ComplexWaveFunctionAddElementOMPMiniFlush(WaveFunctionType* fn, uint32_t* count,
                                              const unsigned char* dets, const double* re, const double* im) {
  return Flush<true>(fn, count, dets, re, im);
}
