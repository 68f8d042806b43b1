// Buffered element adds for parallel kernels: a thread collects (determinant, coefficient)
// pairs privately and hands them to the shared function in one locked batch.
#pragma once

#include <cstdint>

#include "wavefunction/WaveFunction.h"

// Pairs a kernel thread collects before it enters the shared section.
constexpr uint32_t kFlushBufferSize = 128;

// Inside the process-wide critical section AddToPsi, adds the *count buffered pairs in order
// (determinant s at dets + s*NWord, its value at values[s]) with the growing element add,
// then sets *count to 0. 0 on success; 1 after a message when an add failed (the rest of the
// buffer is dropped, *count is 0 as well).
int RealWaveFunctionAddElementOMPMiniFlush(WaveFunctionType* fn, uint32_t* count, const unsigned char* dets,
                                           const double* values);
int ComplexWaveFunctionAddElementOMPMiniFlush(WaveFunctionType* fn, uint32_t* count,
                                              const unsigned char* dets, const double* re, const double* im);
