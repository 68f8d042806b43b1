// Interpolation::CubicHermiteSpline: the piecewise cubic Hermite interpolant with given or
// estimated, monotonicity-limited slopes.
#pragma once

#include <cstddef>
#include <vector>

#include "radial/InterpolatingFunction.h"

namespace Interpolation {

// On [x_{i-1}, x_i] the cubic with values y and first derivatives m at both ends. Scalar
// evaluation extends the first cubic below x_0 and gives NaN, with a message, above the last
// knot; the vector forms extend the first and the last cubic without a message. Derivatives of
// order 4 and higher are 0.
class CubicHermiteSpline : public InterpolatingFunction {
 public:
  std::vector<double> m;  // the slope at each knot

  CubicHermiteSpline();
  CubicHermiteSpline(const std::vector<double>& knots, const std::vector<double>& values,
                     const std::vector<double>& slopes);
  // Slopes estimated from the points (see Create).
  CubicHermiteSpline(const std::vector<double>& knots, const std::vector<double>& values);
  ~CubicHermiteSpline() override = default;

  // Slopes from the averaged secants, limited so that monotone data give a monotone interpolant.
  // Throws std::invalid_argument for fewer than 2 points or knots and values of unequal length,
  // leaving the object unchanged.
  void Create(const std::vector<double>& knots, const std::vector<double>& values) override;
  // The given slopes. Throws std::invalid_argument for fewer than 2 points or vectors of unequal
  // length, leaving the object unchanged.
  void Create(const std::vector<double>& knots, const std::vector<double>& values,
              const std::vector<double>& slopes);

  double operator()(double p) const override;
  double operator()(double p, unsigned order) const override;
  std::vector<double> operator()(const std::vector<double>& ps) const override;
  std::vector<double> operator()(const std::vector<double>& ps, unsigned order) const override;

 private:
  // The knots that have a value and a slope.
  std::size_t Knots() const;
  // The derivative of the given order of the cubic on [x_{i-1}, x_i] at p.
  double Piece(std::size_t i, double p, unsigned order) const;
};

}  // namespace Interpolation
