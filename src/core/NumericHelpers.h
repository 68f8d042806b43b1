// Small numerical helpers: integer and real powers, 3-vector geometry and reciprocal lattice
// vectors, rounding and chopping, sample statistics and least-squares fits, root estimates from
// sampled values, decimal exponents, range tests of integer arrays and shell letters.
#pragma once

#include <cstddef>
#include <cstdint>

// a^n by n multiplications, modulo 2^32; a^0 = 1.
unsigned PowerInt(unsigned a, unsigned n);
// x^n by n multiplications (so rounded as such a loop rounds); x^0 = 1.
double PowerDoubleInt(double x, unsigned n);

void Cross(const double a[3], const double b[3], double out[3]);  // out = a x b
// Signed volume (a x b) . c.
double ParallelalPipedVolume(const double a[3], const double b[3], const double c[3]);
// 0 when |x| < eps (strictly), else x.
double Chop(double x, double eps);
void Swap(double* a, double* b);
// The Euclidean norm of the n doubles at x, also where their squares would overflow or underflow;
// not a number or infinite when one of them is.
double EuclideanNorm(const double* x, size_t n);

// Statistics of the n + 1 values at indices 0 .. n.
// Mean; for n < 0 the value 0 / (n + 1) (NaN for n = -1).
double Avverage(const double* p, int n);
// Sum of squared deviations from the mean, not divided by the count; 0 for n < 0.
double Variance(const double* p, int n);
// Sum of the products of the deviations of x and y, not divided; 0 for n < 0.
double CoVariance(const double* x, const double* y, int n);

// Least-squares line through the n + 1 points. The x values count as degenerate when their
// Variance is not greater than 1e-9 |mean x| (no points at all included): then the slope is 0,
// the intercept the mean of y, and a message is printed. Otherwise the slope is finite.
void LinearInterpolate(const double* x, const double* y, int n, double* slope, double* intercept);
// Least-squares parabola y = a x^2 + b x + c through the n + 1 points by Cramer's rule on the
// normal equations; when their determinant is not above 1e-9 in magnitude a message is printed,
// a is 0 and b, c are the line of LinearInterpolate.
void QuadraticInterpolate(const double* x, const double* y, int n, double* a, double* b, double* c);

// Estimate of the x where y crosses 0 from n samples (x[i], y[i]), the last one the most recent:
// x[0] + y[0] for one sample; the line through the two samples nearest to zero from the side
// all values lie on; else the zero of the line across the bracket between the largest negative
// and the smallest non-negative y, replaced by the bracket's midpoint when it falls outside the
// bracket (with a relative margin of 0.9999999999999778) or repeats the most recent x.
// n = 0 gives NaN with a message.
double InterpolateRoot(const double* x, const double* y, unsigned n);
// The x where y reaches target.
double InterpolateRootOfset(const double* x, const double* y, unsigned n, double target);
// The fixed point f(x) = x from samples f[i] = f(x[i]): the root of x - f.
double FindSelfconsistentnumber(const double* x, const double* f, unsigned n);
// Two-variable search in blocks of ten samples: x1 varies within a block (its root searched
// over the block's samples so far), x2 between blocks (searched over the last sample of every
// completed block, with a printed trace on standard output). n = 0 gives NaN with a message.
void InterpolateRoot2D(const double* x1, const double* x2, const double* y1, const double* y2, unsigned n,
                       double* x1new, double* x2new);
void InterpolateRoot2DOfset(const double* x1, const double* x2, const double* y1, const double* y2,
                            unsigned n, double target1, double target2, double* x1new, double* x2new);

// True when a cell vector has an infinite component: a direction without periodicity.
bool CellVectorIsInfinite(const double v[3]);

// Rows b[i] with a[i] . b[j] = delta_ij (the transposed inverse of a), times 2 pi when bit 0 of
// flags is set. An infinite row a[i] (a direction without periodicity) gets b[i] = 0 and the
// finite rows their limits for its length going to infinity (b[j] orthogonal to it), so a
// slab has two reciprocal vectors, a chain one and a finite cluster none. a and b may be the
// same array.
void ReciprocalLatticeVector(const double a[3][3], double b[3][3], unsigned flags);

// Decimal exponent of x counted from start (0 in the first form): the count of divisions by 10
// that bring |x| below 10 or, negative, of multiplications that bring it to 1 or above. The
// signed count is returned in an unsigned 32-bit number. 0 for x = 0, NaN and +-infinity.
unsigned findPower(double x);
unsigned findPower(double x, int start);

// round(x / step) step with halves away from zero.
double round(double x, double step);

// True when every element lies in [min, max] (both ends included); true for length 0.
bool Test_uint8_t_array_in_range(uint8_t min, uint8_t max, const uint8_t* array, unsigned length);
bool Test_uint16_t_array_in_range(uint16_t min, uint16_t max, const uint16_t* array, unsigned length);
bool Test_uint32_t_array_in_range(uint32_t min, uint32_t max, const uint32_t* array, unsigned length);

// Orbital quantum number of a shell letter s, p, d or f in either case; -1 for any other.
int ShellNameToL(char letter);
// x rounded to the given number of decimals through single precision: about seven significant
// digits survive.
double RoundToDigit(double x, int digits);
// out[i] = RoundToDigit(sum over j of m[i][j] v[j], 5); out may be v.
void TransVecNorm(const double v[3], const double m[3][3], double out[3]);
