// Spectra as fixed-width text tables: the table of a group of spectra (to a stream, a file,
// standard output or a new heap string) and the tables of resonant spectra, one spectrum per
// incident energy. File writers accept the modes "w" and "a" only.
#pragma once

#include <cstdio>

#include "spectra/Spectra.h"

// All writers return 0, or 1 after their message (bad mode, file that does not open, failed
// write). The stream writers report a failed write only through their result.
int StreamPrintSpectra(SpectraType* S, unsigned n, FILE* f);
int FilePrintSpectra(SpectraType* S, unsigned n, const char* path, const char* mode);
int PrintSpectra(SpectraType* S, unsigned n);
// *out becomes a new heap string (release with free) holding the same table.
int StringPrintSpectra(SpectraType* S, unsigned n, char** out);

// S holds nB blocks of nE spectra, one per incident energy Ein[0..nE-1].
int StreamPrintRIXSSpectra(unsigned nE, SpectraType** S, double* Ein, unsigned nB, FILE* f);
int FilePrintRIXSSpectra(unsigned nE, SpectraType** S, double* Ein, unsigned nB, const char* path,
                         const char* mode);
int PrintRIXSSpectra(unsigned nE, SpectraType** S, double* Ein, unsigned nB);

// Block `row` of S alone: real parts when part is 1, minus the imaginary parts otherwise.
int StreamPrintRIXSSpectrum(unsigned nE, SpectraType** S, double* Ein, int part, unsigned row, FILE* f);
int FilePrintRIXSSpectrum(unsigned nE, SpectraType** S, double* Ein, int part, unsigned row, const char* path,
                          const char* mode);
int PrintRIXSSpectrum(unsigned nE, SpectraType** S, double* Ein, int part, unsigned row);
