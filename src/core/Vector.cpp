// Real and complex vector routines. This file is compiled with -ffp-contract=off and
// -fno-fast-math (see CMakeLists.txt): the compensated sum below is only correct when every
// product and sum is rounded on its own and nothing is reassociated.
#include "core/Vector.h"

#include <climits>

#include "core/Lapack.h"

#if defined(__FAST_MATH__)
#error "Vector.cpp must not be compiled with fast-math: the compensated dot product depends on it"
#endif

void RealVectorCopy(double* dst, double* src, unsigned n) {
  for (unsigned i = 0; i < n; ++i) dst[i] = src[i];
}

void ComplexVectorCopy(double* dstRe, double* dstIm, double* srcRe, double* srcIm, unsigned n) {
  for (unsigned i = 0; i < n; ++i) {
    dstRe[i] = srcRe[i];
    dstIm[i] = srcIm[i];
  }
}

void RealVectorMultiply(double* v, unsigned n, double x) {
  for (unsigned i = 0; i < n; ++i) v[i] *= x;
}

void ComplexVectorMultiply(double* re, double* im, unsigned n, double a, double b) {
  for (unsigned i = 0; i < n; ++i) {
    const double r = re[i], s = im[i];
    re[i] = r * a - s * b;
    im[i] = r * b + s * a;
  }
}

void RealVectorAdd(double* v, double* w, unsigned n, double x) {
  for (unsigned i = 0; i < n; ++i) v[i] += x * w[i];
}

void ComplexVectorAdd(double* vRe, double* vIm, double* wRe, double* wIm, unsigned n, double a, double b) {
  for (unsigned i = 0; i < n; ++i) {
    const double r = wRe[i], s = wIm[i];
    vRe[i] += a * r - b * s;
    vIm[i] += a * s + b * r;
  }
}

void RealVectorDotVector(const double* x, const double* y, unsigned n, double* out) {
  // ddot counts in int: longer vectors go in pieces.
  const int one = 1;
  double sum = 0.0;
  while (n > 0) {
    const int piece = n > static_cast<unsigned>(INT_MAX) ? INT_MAX : static_cast<int>(n);
    sum += ddot_(&piece, x, &one, y, &one);
    x += piece;
    y += piece;
    n -= static_cast<unsigned>(piece);
  }
  *out = sum;
}

void RealVectorDotVectorMahan(const double* x, const double* y, unsigned n, double* out) {
  double s = 0.0, c = 0.0;
  *out = 0.0;
  for (unsigned i = 0; i < n; ++i) {
    // The order p, t, c is essential: c recovers the low-order bits that t lost.
    const double p = x[i] * y[i] - c;
    const double t = s + p;
    c = (t - s) - p;
    s = t;
    *out = s;
  }
}

void ComplexVectorDotVector(const double* xRe, const double* xIm, const double* yRe, const double* yIm,
                            unsigned n, double* outRe, double* outIm) {
  *outRe = 0.0;
  *outIm = 0.0;
  for (unsigned i = 0; i < n; ++i) {
    *outRe += xRe[i] * yRe[i] + xIm[i] * yIm[i];
    *outIm += xRe[i] * yIm[i] - xIm[i] * yRe[i];
  }
}
