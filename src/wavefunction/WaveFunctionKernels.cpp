// Flush routines through which parallel producers add new determinants to a shared function.
#include "wavefunction/WaveFunctionKernels.h"

namespace {

// Entry i of the buffer is the NWord bytes at dets + i * NWord, with its value in re[i] and, for a
// complex function, im[i]. On return *count is 0 even after a failure, so the entries behind the
// failing one are gone and the caller has to act on the 1 it gets.
template <bool kComplex>
int Flush(WaveFunctionType* psi, unsigned* count, const unsigned char* dets, const double* re,
          const double* im, const char* failure) {
  return WaveFunctionFlushUnderAddToPsi(count, failure, [&](unsigned i) {
    const unsigned char* det = dets + size_t(i) * psi->NWord;
    return kComplex ? ComplexWaveFunctionAddElement(psi, det, re[i], im[i])
                    : RealWaveFunctionAddElement(psi, det, re[i]);
  });
}

}  // namespace

int RealWaveFunctionAddElementOMPMiniFlush(WaveFunctionType* psi, unsigned* count, const unsigned char* dets,
                                           const double* values) {
  // The null im is not read, because the real instantiation takes only re[i].
  return Flush<false>(psi, count, dets, values, nullptr,
                      "RealWaveFunctionAddElement failed in RealWaveFunctionAddElementOMPMiniFlush");
}

int ComplexWaveFunctionAddElementOMPMiniFlush(WaveFunctionType* psi, unsigned* count,
                                              const unsigned char* dets, const double* re, const double* im) {
  return Flush<true>(psi, count, dets, re, im,
                     "ComplexWaveFunctionAddElement failed in ComplexWaveFunctionAddElementOMPMiniFlush");
}
