// Interpolation::CubicSpline: the natural or clamped cubic spline through points.
#pragma once

#include <cstddef>
#include <vector>

#include "radial/InterpolatingFunction.h"

namespace Interpolation {

// On [x_{i-1}, x_i] the spline is the cubic y_{i-1} + b t + c_{i-1} t^2 + e t^3 (t = p - x_{i-1})
// whose quadratic coefficient c_i = y''(x_i) / 2 is stored per knot in y2: the stored halves are
// what the arithmetic on splines and the printouts use as well.
//
// Scalar evaluation extends the first cubic below x_0 and gives NaN, with a message, above the
// last knot. The vector forms walk the points in one pass and print nothing about the range:
// operator()(ps) extends the last cubic above the range, operator()(ps, order) leaves 0 there.
// Derivatives of order above 2 give NaN with a message.
class CubicSpline : public InterpolatingFunction {
 public:
  std::vector<double> y2;  // half the second derivative at each knot

  CubicSpline();
  // The natural spline through the points.
  CubicSpline(const std::vector<double>& knots, const std::vector<double>& values);
  ~CubicSpline() override = default;

  // The natural spline (zero second derivative at both ends). Throws std::invalid_argument for
  // fewer than 3 points or knots and values of unequal length, leaving the object unchanged.
  void Create(const std::vector<double>& knots, const std::vector<double>& values) override;
  // The clamped spline with first derivative slope0 at x_0 and slopeN at the last knot. Throws
  // std::invalid_argument for fewer than 2 points or unequal lengths, leaving the object unchanged.
  void Create(const std::vector<double>& knots, const std::vector<double>& values, double slope0,
              double slopeN);

  double operator()(double p) const override;
  double operator()(double p, unsigned order) const override;
  std::vector<double> operator()(const std::vector<double>& ps) const override;
  std::vector<double> operator()(const std::vector<double>& ps, unsigned order) const override;

  std::vector<double> GetY2() const { return y2; }
  // One stored half second derivative; i must lie below the number of knots.
  double GetY2(unsigned i) const { return y2[i]; }

 private:
  // The knots that have a value and a coefficient.
  std::size_t Knots() const;
  // The derivative of order 0, 1 or 2 of the cubic on [x_{i-1}, x_i] at p.
  double Piece(std::size_t i, double p, unsigned order) const;
  // The derivative at p as the scalar operators give it, messages included.
  double At(double p, unsigned order) const;
};

}  // namespace Interpolation
