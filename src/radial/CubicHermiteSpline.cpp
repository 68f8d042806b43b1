// The cubic Hermite spline: slope estimation with the monotonicity limiter, and evaluation.
#include "radial/CubicHermiteSpline.h"

#include <algorithm>

namespace Interpolation {

namespace {
constexpr const char* kKind = "cubic Hermite spline";
}  // namespace

CubicHermiteSpline::CubicHermiteSpline() {
  type = "CubicHermiteSpline";
}

CubicHermiteSpline::CubicHermiteSpline(const std::vector<double>& knots, const std::vector<double>& values,
                                       const std::vector<double>& slopes) {
  Create(knots, values, slopes);
  type = "CubicHermiteSpline";
}

CubicHermiteSpline::CubicHermiteSpline(const std::vector<double>& knots, const std::vector<double>& values) {
  CubicHermiteSpline::Create(knots, values);
  type = "CubicHermiteSpline";
}

void CubicHermiteSpline::Create(const std::vector<double>& knots, const std::vector<double>& values) {
  // Both checks come first because the code below sizes s with n - 1 and reads s[n - 2], which
  // needs two knots.
  RequireLength(kKind, knots.size(), values.size(), "values");
  RequireKnots(kKind, knots.size(), 2);
  const std::size_t n = knots.size();
  std::vector<double> s(n - 1), slopes(n);
  for (std::size_t k = 0; k + 1 < n; ++k) s[k] = (values[k + 1] - values[k]) / (knots[k + 1] - knots[k]);
  // The end knots take the slope of their only secant, inner knots the mean of the two
  // neighbouring secants.
  slopes[0] = s[0];
  slopes[n - 1] = s[n - 2];
  for (std::size_t k = 1; k + 1 < n; ++k) slopes[k] = (s[k - 1] + s[k]) / 2;
  // Interval by interval, each seeing the slopes the previous one left: a flat interval or a
  // slope against the secant flattens both ends; otherwise the slopes are scaled down to
  // alpha + beta = 3, which keeps the piece monotone.
  for (std::size_t k = 0; k + 1 < n; ++k) {
    // Tested before the divisions by s[k] below.
    if (s[k] == 0) {
      slopes[k] = slopes[k + 1] = 0;
      continue;
    }
    const double alpha = slopes[k] / s[k], beta = slopes[k + 1] / s[k];
    if (alpha < 0 || beta < 0) {
      slopes[k] = slopes[k + 1] = 0;
    } else if (alpha + beta > 3) {
      // Secants 1 and 9 give starting slopes 1, 5 and 9. In the first interval alpha + beta = 6,
      // so the factor 0.5 leaves 0.5 and 2.5. Later steps only shrink a shared slope or zero it,
      // so the bound of 3 reached here still holds afterwards.
      const double scale = 3 / (alpha + beta);
      slopes[k] *= scale;
      slopes[k + 1] *= scale;
    }
  }
  Create(knots, values, slopes);
}

void CubicHermiteSpline::Create(const std::vector<double>& knots, const std::vector<double>& values,
                                const std::vector<double>& slopes) {
  RequireLength(kKind, knots.size(), values.size(), "values");
  RequireLength(kKind, knots.size(), slopes.size(), "slopes");
  RequireKnots(kKind, knots.size(), 2);
  x = knots;
  y = values;
  m = slopes;
}

std::size_t CubicHermiteSpline::Knots() const {
  // The shortest vector decides, so evaluation stays inside all three even if their lengths
  // differ.
  return std::min({x.size(), y.size(), m.size()});
}

// i is the index of the right knot and must be at least 1; t runs from 0 to 1 across the interval.
double CubicHermiteSpline::Piece(std::size_t i, double p, unsigned order) const {
  const double h = x[i] - x[i - 1], t = (p - x[i - 1]) / h;
  const double p0 = y[i - 1], p1 = y[i], m0 = m[i - 1], m1 = m[i];
  // A and B are the coefficients of t^2 and t^3. For h = 1, values 0 and 1 and zero slopes they
  // are 3 and -2, giving 0.5 at t = 0.5.
  const double A = 3 * (p1 - p0) - h * (2 * m0 + m1);
  const double B = 2 * (p0 - p1) + h * (m0 + m1);
  switch (order) {
    case 0:
      return p0 + t * (h * m0 + t * (A + B * t));
    case 1:
      // Each derivative with respect to p brings a factor 1 / h, since t is scaled by the interval
      // length.
      return m0 + t * (2 * A + 3 * B * t) / h;
    case 2:
      return (2 * A + 6 * B * t) / (h * h);
    case 3:
      return 6 * B / (h * h * h);
    default:
      // A cubic has no derivatives beyond the third.
      return 0;
  }
}

double CubicHermiteSpline::operator()(double p) const {
  return CubicHermiteSpline::operator()(p, 0);
}

double CubicHermiteSpline::operator()(double p, unsigned order) const {
  const std::size_t i = IntervalOf(p, Knots());
  // Index 0 means no interval was found for p, and Piece would read before the first knot.
  if (i == 0) return NotANumber();
  return Piece(i, p, order);
}

std::vector<double> CubicHermiteSpline::operator()(const std::vector<double>& ps) const {
  return CubicHermiteSpline::operator()(ps, 0);
}

std::vector<double> CubicHermiteSpline::operator()(const std::vector<double>& ps, unsigned order) const {
  return EachPoint(ps, Knots(), [this, order](std::size_t i, double p) { return Piece(i, p, order); });
}

}  // namespace Interpolation
