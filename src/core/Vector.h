// Plain routines on arrays of doubles: real vectors, and complex vectors held as two arrays
// (real parts, imaginary parts). No routine checks its arguments: lengths and non-overlap are
// the caller's duty.
#pragma once

void RealVectorCopy(double* dst, double* src, unsigned n);
void ComplexVectorCopy(double* dstRe, double* dstIm, double* srcRe, double* srcIm, unsigned n);

// v[i] *= x.
void RealVectorMultiply(double* v, unsigned n, double x);
// v[i] *= (a + ib), both parts computed from the old values.
void ComplexVectorMultiply(double* re, double* im, unsigned n, double a, double b);

// v[i] += x * w[i].
void RealVectorAdd(double* v, double* w, unsigned n, double x);
// v[i] += (a + ib) * w[i].
void ComplexVectorAdd(double* vRe, double* vIm, double* wRe, double* wIm, unsigned n, double a, double b);

// *out = sum of x[i] * y[i] through BLAS ddot.
void RealVectorDotVector(const double* x, const double* y, unsigned n, double* out);
// *out = sum of x[i] * y[i] with compensated (Kahan) summation, in index order; *out holds the
// running sum at every step.
void RealVectorDotVectorMahan(const double* x, const double* y, unsigned n, double* out);
// out = sum of conj(x[i]) * y[i], accumulated in place in index order after zeroing out.
void ComplexVectorDotVector(const double* xRe, const double* xIm, const double* yRe, const double* yIm,
                            unsigned n, double* outRe, double* outIm);
