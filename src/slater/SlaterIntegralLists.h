// Selections, flattenings and copies of integral lists, and the conversions of raw arrays into
// vectors that travel with them.
#pragma once

#include <cstdint>
#include <vector>

#include "radial/SlaterIntegral.h"

// The position of the first integral whose first value (lowest k) is largest in magnitude; 0 for an
// empty list or when every first value is 0. NaN never counts as larger.
unsigned GetIndexMaxSlaterIntegral(const SSlaterIntegral* list, unsigned n);
// The positions, ascending, of the integrals whose first value is at least threshold in magnitude.
std::vector<int> GetMaxSlaterIntegrals(const SSlaterIntegral* list, unsigned n, double threshold);
// The values of integral 0, then 1, ... written from values[0] on; the caller sizes values to the
// total of the counts (what does not fit is left out).
void FlattenSlaterIntegrals(const SSlaterIntegral* list, unsigned n, std::vector<double>& values);
// values becomes n vectors, vector i a copy of the values of integral i.
void SlaterIntegralsToList(const SSlaterIntegral* list, unsigned n, std::vector<std::vector<double>>& values);
// The values of all integrals in order, appended to values.
void SlaterIntegralsToList(const SSlaterIntegral* list, unsigned n, std::vector<double>& values);

// Copies of raw arrays; 16-bit values are read as signed (65535 gives -1).
std::vector<double> ConvertArray(const double* values, unsigned n);
std::vector<int> ConvertArray(const uint16_t* values, unsigned n);
