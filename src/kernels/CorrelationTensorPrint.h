// The printout of the two-particle correlation tensor of a wave function, in the three forms of
// the wave-function printouts (wavefunction/WaveFunctionPrint.h): stream, file (mode "w" or
// "a") and standard output; all return 0, or 1 after a message.
#pragma once

#include <cstdio>

#include "wavefunction/WaveFunction.h"

// <c+_d c+_c c_b c_a> over the n listed modes (positions a, b, c, d in the list), one line per
// entry with a running fastest; 1 after a message when a listed mode lies outside the state.
int StreamPrintWaveFunctionPartialCorrelationTensor(const WaveFunctionType& fn, FILE* stream, unsigned n,
                                                    const unsigned short* modes);
int FilePrintWaveFunctionPartialCorrelationTensor(const WaveFunctionType& fn, const char* path,
                                                  const char* mode, unsigned n, const unsigned short* modes);
int PrintWaveFunctionPartialCorrelationTensor(const WaveFunctionType& fn, unsigned n,
                                              const unsigned short* modes);
