// Products of a vector with a Toeplitz matrix, the discrete convolution on a finite grid with a
// kernel that depends on the offset of two points only: out[i] = sum_j k(i - j) in[j]. Short
// grids are summed directly; longer ones through the fast Fourier transform of the zero-padded
// arrays, whose result differs from the direct sum by rounding only, in O(n log n) time.
#pragma once

#include <cstddef>

// kernel holds the 2n - 1 offsets -(n - 1) .. n - 1 (kernel[d + n - 1] is k(d)); a and b are
// two arrays of n values convolved with the same kernel (b may be null), written to outA and
// outB (which may be a and b themselves). Throws std::bad_alloc when the work arrays cannot be
// had.
void ToeplitzProduct(const double* kernel, size_t n, const double* a, const double* b, double* outA,
                     double* outB);

// Bytes of the work arrays a product on n points takes beside its input and output (an upper
// bound, in floating point).
double ToeplitzProductWorkBytes(double n);

// The same, always by the direct sum (the slow reference of the tests and of short grids).
void ToeplitzProductDirect(const double* kernel, size_t n, const double* a, const double* b, double* outA,
                           double* outB);

// The discrete Hilbert transform on a grid of n points, out[k] = sum over i != k of
// f[i] / (pi (k - i)), of one or two arrays (b may be null), by the Toeplitz product.
void DiscreteHilbertTransform(size_t n, const double* a, const double* b, double* outA, double* outB);
