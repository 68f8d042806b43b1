// The cubic-spline records: allocation, the tridiagonal fit of the second derivatives and the
// evaluation by bisection.
#include "radial/CubicSplineRecords.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

// The caller sets s->n beforehand. Pointers already in the record are overwritten without being
// freed, so a filled record has to pass through FreeCubicSpline first.
int InitCubicSpline(CubicSplineType* s) {
  s->x = s->y = s->y2 = nullptr;
  if (s->n == 0) return 0;
  const std::size_t bytes = sizeof(double) * s->n;
  s->x = static_cast<double*>(std::malloc(bytes));
  s->y = static_cast<double*>(std::malloc(bytes));
  s->y2 = static_cast<double*>(std::malloc(bytes));
  // Some of the three requests may have succeeded. FreeCubicSpline releases those, since free
  // ignores null, and also sets n to 0.
  if (s->x == nullptr || s->y == nullptr || s->y2 == nullptr) {
    FreeCubicSpline(s);
    return 1;
  }
  return 0;
}

int InitInterpolatingFunctionAsCubicSpline(InterpolatingFunctionType* f, unsigned n) {
  // The kind stays 0 until every allocation has succeeded, so a record whose set-up failed is
  // refused by the evaluation and by the release.
  f->type = 0;
  f->spline = static_cast<CubicSplineType*>(std::malloc(sizeof(CubicSplineType)));
  if (f->spline == nullptr) return 1;
  f->spline->n = n;
  if (InitCubicSpline(f->spline) != 0) {
    std::free(f->spline);
    f->spline = nullptr;
    return 1;
  }
  f->type = 'C';
  return 0;
}

void FreeCubicSpline(CubicSplineType* s) {
  std::free(s->x);
  std::free(s->y);
  std::free(s->y2);
  s->x = s->y = s->y2 = nullptr;
  s->n = 0;
}

void FreeInterpolatingFunction(InterpolatingFunctionType* f) {
  if (f->type != 'C') {
    std::printf("ERROR in Free Interpolating Function. Unrecognized interpolation type \"%c\"", f->type);
    std::fflush(stdout);
    return;
  }
  if (f->spline != nullptr) {
    FreeCubicSpline(f->spline);
    std::free(f->spline);
  }
  f->spline = nullptr;
  f->type = 0;
}

// Eliminates forward, then substitutes back. Until the last loop y2[i] and u[i] hold the factors
// of M_i = y2[i] M_{i+1} + u[i], where M is the second derivative. For x = 0, 1, 2 and y = 0, 1, 0
// with natural ends, sigma = 0.5 and p = 2 give y2[1] = -0.25 and u[1] = -3; y2[2] = 0 then leaves
// y2[1] = -3.
void CreateCubicSpline(const double* x, const double* y, unsigned n, double slope0, double slopeN,
                       double* y2) {
  if (n < 2) return;
  std::vector<double> u(n);
  if (std::isnan(slope0)) {
    y2[0] = u[0] = 0;
  } else {
    // The end condition 2 M_0 + M_1 = 6 (secant - slope0) / h, divided by 2.
    y2[0] = -0.5;
    u[0] = (3 / (x[1] - x[0])) * ((y[1] - y[0]) / (x[1] - x[0]) - slope0);
  }
  for (unsigned i = 1; i + 1 < n; ++i) {
    const double sigma = (x[i] - x[i - 1]) / (x[i + 1] - x[i - 1]);
    const double p = sigma * y2[i - 1] + 2;
    y2[i] = (sigma - 1) / p;
    u[i] = (6 * ((y[i + 1] - y[i]) / (x[i + 1] - x[i]) - (y[i] - y[i - 1]) / (x[i] - x[i - 1])) /
                (x[i + 1] - x[i - 1]) -
            sigma * u[i - 1]) /
           p;
  }
  // With q and w left at 0 the next formula gives y2[n - 1] = 0, the natural end.
  double q = 0, w = 0;
  if (!std::isnan(slopeN)) {
    const double h = x[n - 1] - x[n - 2];
    q = 0.5;
    w = (3 / h) * (slopeN - (y[n - 1] - y[n - 2]) / h);
  }
  y2[n - 1] = (w - q * u[n - 2]) / (q * y2[n - 2] + 1);
  // Runs from n - 2 down to 0, because each step needs the finished value above it.
  for (unsigned k = n - 1; k-- > 0;) y2[k] = y2[k] * y2[k + 1] + u[k];
}

void CreateCubicSpline(CubicSplineType* s, double slope0, double slopeN) {
  CreateCubicSpline(s->x, s->y, s->n, slope0, slopeN, s->y2);
}

double EvaluateCubicSpline(const double* x, const double* y, const double* y2, unsigned n, double p) {
  if (n == 0) return std::numeric_limits<double>::quiet_NaN();
  unsigned lo = 0, hi = n - 1;
  // A p equal to an inner knot takes the interval starting there. No comparison with the end knots
  // is made, so an outside p lands in the first or last interval.
  while (hi - lo > 1) {
    const unsigned mid = (hi + lo) / 2;
    if (x[mid] > p)
      hi = mid;
    else
      lo = mid;
  }
  const double h = x[hi] - x[lo];
  if (h == 0) return (y[lo] + y[hi]) * 0.5;
  const double a = (x[hi] - p) / h, b = (p - x[lo]) / h;
  // In the three-point example p = 0.5 gives a = b = 0.5 and 0.5 + (-0.375)(-3) / 6 = 0.6875.
  return a * y[lo] + b * y[hi] + ((b * b * b - b) * y2[hi] + (a * a * a - a) * y2[lo]) * h * h / 6;
}

double EvaluateCubicSpline(const CubicSplineType* s, double p) {
  return EvaluateCubicSpline(s->x, s->y, s->y2, s->n, p);
}

double EvaluateInterpolatingFunction(const InterpolatingFunctionType* f, double p) {
  if (f->type != 'C' || f->spline == nullptr) {
    std::printf("ERROR in Evaluate Interpolating Function. Unrecognized interpolation type \"%c\"", f->type);
    std::fflush(stdout);
    return std::numeric_limits<double>::quiet_NaN();
  }
  return EvaluateCubicSpline(f->spline, p);
}
