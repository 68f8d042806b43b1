// Arithmetic, comparison and integration of interpolating functions: every result is again an
// interpolating function on knots taken from the operands.
//
// The operands are read only through their virtual operators, so any kind (B-splines included)
// can be one. Each operand is evaluated at every knot of the result, also outside its own range:
// below its first knot its first piece is extended, above its last knot its scalar operator
// prints its range message and the NaN it gives stands in the result. The result may be one of
// the operands: it is written only after every value has been computed.
#pragma once

#include <vector>

#include "radial/CubicHermiteSpline.h"
#include "radial/CubicSpline.h"
#include "radial/InterpolatingFunction.h"

namespace Interpolation {

// Orders doubles ascending for qsort: -1 when the value at q is greater than the one at p, else 1
// (never 0, so equal values end in an unspecified order).
int qsortcomparedoubles(const void* p, const void* q);

// out becomes the union of a and b, ascending, with near-duplicates removed: walking down from the
// last element, x_k goes when (|x_k| + 1e-14) 1e-14 >= |x_k - x_{k-1}|, so of a run of near-equal
// values the first survives (relative 1e-14, absolute floor 1e-28). NaN values stand last.
void MergeGrids(const std::vector<double>& a, const std::vector<double>& b, std::vector<double>& out);

// Exact sum and difference of cubic splines on the merged knots: out's x, y and y2 are replaced by
// the knots, the summed values and the summed halves of the second derivatives (the left-hand ones
// at the operands' own knots), without a new fit.
void Add(const InterpolatingFunction& f, const InterpolatingFunction& g, CubicSpline& out);
void Sub(const InterpolatingFunction& f, const InterpolatingFunction& g, CubicSpline& out);

// out.Create(merged knots, f(x_i) op g(x_i)): the kind of out decides the fit (a natural spline
// for a CubicSpline, estimated slopes for a CubicHermiteSpline; a B-spline prints the base
// message). Create's refusals (too few knots for the kind) propagate as exceptions.
void Add(const InterpolatingFunction& f, const InterpolatingFunction& g, InterpolatingFunction& out);
void Sub(const InterpolatingFunction& f, const InterpolatingFunction& g, InterpolatingFunction& out);
void Mul(const InterpolatingFunction& f, const InterpolatingFunction& g, InterpolatingFunction& out);
void Div(const InterpolatingFunction& f, const InterpolatingFunction& g, InterpolatingFunction& out);
// out.Create(f's knots, pow(f(x_i), p)).
void Pow(const InterpolatingFunction& f, double p, InterpolatingFunction& out);
// out.Create(f's knots, f(g(x_i))): f after g.
void Concat(const InterpolatingFunction& f, const InterpolatingFunction& g, InterpolatingFunction& out);

// dst becomes src with the values and the third vector negated (an exact sign flip); dst keeps its
// type.
void UnaryMinus(const CubicSpline& src, CubicSpline& dst);
void UnaryMinus(const CubicHermiteSpline& src, CubicHermiteSpline& dst);

// Equal when the knot counts and the types agree and every entry of the first operand's x, y (and
// y2 or m) lies within a relative 1e-14 of the second's, without an absolute floor (an exact 0
// must meet an exact 0; a NaN never makes entries differ). Vectors of unequal length differ.
bool operator==(const CubicSpline& f, const CubicSpline& g);
bool operator==(const CubicHermiteSpline& f, const CubicHermiteSpline& g);
// Compares type, x and y only.
bool operator==(const InterpolatingFunction& f, const InterpolatingFunction& g);

// The integral over the whole grid x: the two-point Gauss-Legendre rule on every interval, exact
// for every cubic piece. 0 for fewer than two knots.
double Integrate(const InterpolatingFunction& f);
// The integral from a to b (negated for a > b, 0 for a = b), split at the knots between the limits
// into two-point rules that each lie inside one interval. Limits outside the grid evaluate the
// function outside its range.
double Integrate(const InterpolatingFunction& f, double a, double b);
// The two-point rule over [x_i, x_{i+1}]; 0 when there is no such interval.
double IntegrateInterval(const InterpolatingFunction& f, unsigned i);

}  // namespace Interpolation
