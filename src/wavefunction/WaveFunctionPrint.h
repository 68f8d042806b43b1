// Human-readable printouts of wave functions, never read back: the readable listing, the
// listing of large coefficients, the storage dump, the onsite densities, the histogram of
// coefficient sizes, and the text that scripts show for a wave function. Each comes as a
// stream function, a file function (mode "w" or "a") and a function for standard output;
// all return 0, or 1 after a message.
#pragma once

#include <cstdio>

#include "wavefunction/WaveFunction.h"

int StreamPrintWaveFunctionReadable(const WaveFunctionType& fn, FILE* stream);
int FilePrintWaveFunctionReadable(const WaveFunctionType& fn, const char* path, const char* mode);
int PrintWaveFunctionReadable(const WaveFunctionType& fn);

// Only the elements of modulus above x (a real function: |c| > x, a complex one: |c|^2 > x^2).
int StreamPrintWaveFunctionReadableTruncated(const WaveFunctionType& fn, double x, FILE* stream);
int FilePrintWaveFunctionReadableTruncated(const WaveFunctionType& fn, double x, const char* path,
                                           const char* mode);
int PrintWaveFunctionReadableTruncated(const WaveFunctionType& fn, double x);

// Settings, block addresses, the non-empty key-list slots, and every element with its
// address, chain link and hash slot.
int StreamPrintWaveFunctionFullReadable(const WaveFunctionType& fn, FILE* stream);
int FilePrintWaveFunctionFullReadable(const WaveFunctionType& fn, const char* path, const char* mode);
int PrintWaveFunctionFullReadable(const WaveFunctionType& fn);

// The occupation of every mode (the diagonal of the density matrix).
int StreamPrintWaveFunctionDensity(const WaveFunctionType& fn, FILE* stream);
int FilePrintWaveFunctionDensity(const WaveFunctionType& fn, const char* path, const char* mode);
int PrintWaveFunctionDensity(const WaveFunctionType& fn);

// The coefficient histogram of nbins (at least 1) bins for base (above 1).
int StreamPrintWaveFunctionPrefactorHistogram(const WaveFunctionType& fn, double base, unsigned nbins,
                                              FILE* stream);
int FilePrintWaveFunctionPrefactorHistogram(const WaveFunctionType& fn, double base, unsigned nbins,
                                            const char* path, const char* mode);
int PrintWaveFunctionPrefactorHistogram(const WaveFunctionType& fn, double base, unsigned nbins);

// The script's text of a wave function in a new string (release with free); 0, or 1 after a
// message with *text null.
int StringPrintWaveFunctionReadable(const WaveFunctionType& fn, char** text);

// The developers' dump of one determinant: "NWord = %u", then the determinant of element k byte
// by byte as "%X", a tab and the real coefficient as "%.4e". 0, or 1 after a message when psi
// has no element k.
int PrintDeterminant(const WaveFunctionType& psi, unsigned k);
