// The record interface to cubic splines: a spline record over its own arrays (abscissae, values
// and the full second derivatives) and a tagged interpolating-function record whose one kind is
// the cubic spline ('C'). Records are created by Init, filled by the caller and CreateCubicSpline,
// evaluated, and released by Free; freeing twice is harmless.
#pragma once

#include <cstdint>

struct CubicSplineType {
  double* x;   // n abscissae, strictly increasing
  double* y;   // n values
  double* y2;  // n second derivatives at the knots (the full second derivative)
  uint32_t n;  // number of points
};

struct InterpolatingFunctionType {
  char type;                // 'C' for a cubic spline; 0 once freed
  CubicSplineType* spline;  // owned by this record
};

// Allocates x, y and y2 with s->n doubles each (contents undefined); 0, or 1 with the arrays
// null when memory cannot be had.
int InitCubicSpline(CubicSplineType* s);
// f becomes a cubic-spline record of n points (a new spline record with allocated arrays); 0, or
// 1 with nothing allocated.
int InitInterpolatingFunctionAsCubicSpline(InterpolatingFunctionType* f, unsigned n);
// Releases the three arrays; n becomes 0.
void FreeCubicSpline(CubicSplineType* s);
// Releases the spline and its arrays and sets the kind to 0. Another kind prints "ERROR in Free
// Interpolating Function. Unrecognized interpolation type \"%c\"" and leaves the record alone.
void FreeInterpolatingFunction(InterpolatingFunctionType* f);

// y2 becomes the second derivatives of the cubic spline through the n >= 2 points with the end
// slopes slope0 and slopeN; a NaN slope gives the natural end (second derivative 0) there.
void CreateCubicSpline(const double* x, const double* y, unsigned n, double slope0, double slopeN,
                       double* y2);
void CreateCubicSpline(CubicSplineType* s, double slope0, double slopeN);

// The spline at p, the interval found by bisection; points outside the knots extend the end
// cubics, equal end abscissae (one point) give the mean of the two values. Prints nothing.
double EvaluateCubicSpline(const double* x, const double* y, const double* y2, unsigned n, double p);
double EvaluateCubicSpline(const CubicSplineType* s, double p);
// The record's spline at p; another kind prints "ERROR in Evaluate Interpolating Function.
// Unrecognized interpolation type \"%c\"" and gives NaN.
double EvaluateInterpolatingFunction(const InterpolatingFunctionType* f, double p);
