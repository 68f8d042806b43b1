// Flat storage shared by the block Green's-function forms: arrays of values that are doubles in a
// real record and interleaved (real, imaginary) pairs in a complex one, with their sizes,
// allocation, kind changes and cuts.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>

#include "core/CompactMatrix.h"

// An n x n block of the kind as a matrix that the compact-matrix routines read in place: marked
// not owned, so that freeing it releases nothing.
inline CompactMatrixType BlockMatrixView(const double* block, uint32_t n, int complex) {
  CompactMatrixType X;
  X.Ni = X.Nj = n;
  X.IsComplex = complex;
  X.Data = const_cast<double*>(block);
  X.NotOwned = true;
  return X;
}

// Doubles that count values of the given kind take.
inline size_t BlockDoubles(size_t count, int complex) {
  return complex ? 2 * count : count;
}

// count = blocks n x n blocks plus extra single values; false when that does not fit in memory
// at all (the size would overflow).
bool BlockValueCount(size_t blocks, uint32_t n, size_t extra, size_t* count);

// A zero-filled array of count values of the kind, from calloc (room for one value when count
// is 0, so that only a failed allocation gives null).
double* AllocateBlockValues(size_t count, int complex);

// A new complex array whose real parts are the count real values v, or a new real array of the
// real parts of the count complex values v; null when it cannot be had.
double* ComplexCopyOfBlockValues(const double* v, size_t count);
double* RealPartsOfBlockValues(const double* v, size_t count);

// Every double of the count values whose modulus is below eps (strictly) becomes 0, real and
// imaginary parts tested apart. Returns whether a complex array keeps an imaginary part of
// modulus at least eps (always false for a real one).
bool ChopBlockValues(double* v, size_t count, int complex, double eps);

// to += x from over count values; a real from adds to the real parts of a complex to, and only
// the real parts of a complex from reach a real to.
void AddBlockValues(double* to, int toComplex, const double* from, int fromComplex, size_t count, double x);

// Value i of an array of the kind (imaginary part 0 when real), and its assignment (a real array
// keeps the real part).
inline std::complex<double> BlockValue(const double* v, int complex, size_t i) {
  return complex ? std::complex<double>(v[2 * i], v[2 * i + 1]) : std::complex<double>(v[i], 0);
}
inline void SetBlockValue(double* v, int complex, size_t i, std::complex<double> x) {
  if (complex) {
    v[2 * i] = x.real();
    v[2 * i + 1] = x.imag();
  } else {
    v[i] = x.real();
  }
}
