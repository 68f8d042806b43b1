// BSpline::TBSpline: a function held as an expansion in B-splines, the interpolating-function kind
// that the atomic solver and the radial basis files use.
#pragma once

#include <cstddef>
#include <vector>

#include "radial/InterpolatingFunction.h"

namespace BSpline {

// The expansion sum_i y_i B_i(p) on the knot vector `knots` of degree `degree`; x is the grid of
// the function (after Create the span knots t_n ... t_{m-n-1}). Well formed when there are at
// least 2 (degree + 1) knots and M = m - degree - 1 coefficients; a function that is not (an
// empty one, say) has no point in its range.
//
// The scalar operators give NaN, with a message, outside [t_0, t_{m-1}]; a point on an interior
// knot uses the interval on its left. The vector value operator prints nothing and extends the
// polynomial of the first interval below the knots and that of the last interval with
// coefficients above them; the vector derivative operator gives 0 outside the knots. Derivatives
// of order above the degree give 0 with a warning. Nothing here throws but Create.
class TBSpline : public Interpolation::InterpolatingFunction {
 public:
  std::vector<double> knots;  // the knot vector t
  unsigned degree = 0;        // the polynomial degree n

  TBSpline();
  // Takes the grid, knot vector, coefficients and degree as they are, without any test.
  TBSpline(const std::vector<double>& grid, const std::vector<double>& knotVector,
           const std::vector<double>& coefficients, unsigned splineDegree);
  ~TBSpline() override = default;

  // The base's Create(x, y), which fits nothing: a B-spline fit needs its degree.
  using InterpolatingFunction::Create;
  // The spline of the given degree through the points (ascending): knots by GenerateGrid, the
  // coefficients solving the collocation system with LAPACK dgesv (a singular system prints its
  // info and keeps what LAPACK left). Throws std::invalid_argument, leaving the object unchanged,
  // for degree 0, fewer than degree + 1 points, or values and points of unequal length.
  void Create(const std::vector<double>& points, const std::vector<double>& values, unsigned splineDegree);

  double operator()(double p) const override;
  double operator()(double p, unsigned order) const override;
  std::vector<double> operator()(const std::vector<double>& ps) const override;
  std::vector<double> operator()(const std::vector<double>& ps, unsigned order) const override;

 private:
  // M, the number of B-splines, when the object is well formed; else 0.
  std::size_t Functions() const;
  // The knot interval mu (degree <= mu < M) on which the scalar operators evaluate p.
  std::size_t SpanInterval(double p, std::size_t functions) const;
  // True, after the range message, when p lies outside the knots (always, for an ill-formed object).
  bool OutOfRange(double p, std::size_t functions) const;
};

}  // namespace BSpline
