// Flush routines through which parallel producers add new determinants to a shared function.
#include "wavefunction/WaveFunctionKernels.h"

#include <atomic>
#include <cstdio>

namespace {

template <bool kComplex>
int Flush(WaveFunctionType* psi, unsigned* count, const unsigned char* dets, const double* re,
          const double* im, const char* failure) {
  int result = 0;
#pragma omp critical(AddToPsi)
  {
    // The count is read again at every step: the buffer is the caller's.
    for (unsigned i = 0; i < *count; ++i) {
      const unsigned char* det = dets + size_t(i) * psi->NWord;
      const int failed = kComplex ? ComplexWaveFunctionAddElement(psi, det, re[i], im[i])
                                  : RealWaveFunctionAddElement(psi, det, re[i]);
      if (failed) {
        std::printf("%s\n", failure);
        std::fflush(stdout);
        result = 1;
        break;
      }
    }
    *count = 0;
    // The next thread to enter must see the new elements, chains and counts.
    std::atomic_thread_fence(std::memory_order_seq_cst);
  }
  *count = 0;
  return result;
}

}  // namespace

int RealWaveFunctionAddElementOMPMiniFlush(WaveFunctionType* psi, unsigned* count, const unsigned char* dets,
                                           const double* values) {
  return Flush<false>(psi, count, dets, values, nullptr,
                      "RealWaveFunctionAddElement failed in RealWaveFunctionAddElementOMPMiniFlush");
}

int ComplexWaveFunctionAddElementOMPMiniFlush(WaveFunctionType* psi, unsigned* count,
                                              const unsigned char* dets, const double* re, const double* im) {
  return Flush<true>(psi, count, dets, re, im,
                     "ComplexWaveFunctionAddElement failed in ComplexWaveFunctionAddElementOMPMiniFlush");
}
