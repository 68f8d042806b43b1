// What sets of spectra (and the work kept beside them) take in memory, held against the
// machine's memory before anything is allocated from counts that came from input.
#pragma once

#include <string>

// Bytes of count spectra of NE + 1 points each: the records and their real and imaginary
// values. In floating point, so that no product of counts wraps.
double SpectraBytes(double count, double NE);

// Empty when count spectra of NE + 1 points and extraBytes of further work fit in the machine's
// memory; otherwise the sentence that says why not, for instance "2147483649 spectra of 1001
// points would take 3.5e+04 GB, more than the 24 GB of memory of this machine".
std::string SpectraMemoryProblem(double count, double NE, double extraBytes = 0);
