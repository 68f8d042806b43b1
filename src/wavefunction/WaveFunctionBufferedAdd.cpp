// Buffered element adds under the one named section shared by every buffered flush.
#include "wavefunction/WaveFunctionBufferedAdd.h"

#include <cstddef>
#include <cstdio>

int RealWaveFunctionAddElementOMPMiniFlush(WaveFunctionType* fn, uint32_t* count, const unsigned char* dets,
                                           const double* values) {
  int failed = 0;
#pragma omp critical(AddToPsi)
  {
    const size_t nword = fn->NWord;
    for (uint32_t s = 0; s < *count; ++s) {
      if (RealWaveFunctionAddElement(fn, dets + nword * s, values[s]) != 0) {
        std::printf("RealWaveFunctionAddElement failed in RealWaveFunctionAddElementOMPMiniFlush\n");
        std::fflush(stdout);
        failed = 1;
        break;
      }
    }
    *count = 0;
  }
  return failed;
}

int ComplexWaveFunctionAddElementOMPMiniFlush(WaveFunctionType* fn, uint32_t* count, const unsigned char* dets,
                                              const double* re, const double* im) {
  int failed = 0;
#pragma omp critical(AddToPsi)
  {
    const size_t nword = fn->NWord;
    for (uint32_t s = 0; s < *count; ++s) {
      if (ComplexWaveFunctionAddElement(fn, dets + nword * s, re[s], im[s]) != 0) {
        std::printf("ComplexWaveFunctionAddElement failed in ComplexWaveFunctionAddElementOMPMiniFlush\n");
        std::fflush(stdout);
        failed = 1;
        break;
      }
    }
    *count = 0;
  }
  return failed;
}
