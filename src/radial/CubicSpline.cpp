// The natural and clamped cubic splines: their coefficients and their evaluation.
#include "radial/CubicSpline.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "radial/ThomasAlgorithm.h"

namespace Interpolation {

namespace {

// The interval widths h_i = x_{i+1} - x_i and secants s_i = (y_{i+1} - y_i) / h_i.
void WidthsAndSecants(const std::vector<double>& knots, const std::vector<double>& values,
                      std::vector<double>& h, std::vector<double>& s) {
  h.resize(knots.size() - 1);
  s.resize(knots.size() - 1);
  for (std::size_t i = 0; i + 1 < knots.size(); ++i) {
    h[i] = knots[i + 1] - knots[i];
    s[i] = (values[i + 1] - values[i]) / h[i];
  }
}

void PrintOrderTooHigh() {
  std::printf("error: order of derivative of interpolated function at most 2\n");
  std::fflush(stdout);
}

}  // namespace

CubicSpline::CubicSpline() {
  type = "CubicSpline";
}

CubicSpline::CubicSpline(const std::vector<double>& knots, const std::vector<double>& values) {
  CubicSpline::Create(knots, values);
  type = "CubicSpline";
}

// The coefficients c_i = y''(x_i) / 2 of the inner knots solve, for i = 1 ... n-2,
//   (h_{i-1} / 3) c_{i-1} + (2 (h_{i-1} + h_i) / 3) c_i + (h_i / 3) c_{i+1} = s_i - s_{i-1}
// with c_0 = c_{n-1} = 0 (the usual second-derivative equations times two), h_i the interval
// widths and s_i the secants. Solved by the forward sweep and back substitution of
// ThomasAlgorithm on the inner rows (gamma_0 = delta_0 = 0 leave the first row as it is).
void CubicSpline::Create(const std::vector<double>& knots, const std::vector<double>& values) {
  RequireLength("natural cubic spline", knots.size(), values.size(), "values");
  RequireKnots("natural cubic spline", knots.size(), 3);
  const std::size_t n = knots.size();
  std::vector<double> h, s, c(n, 0.0), gamma(n, 0.0), delta(n, 0.0);
  WidthsAndSecants(knots, values, h, s);
  for (std::size_t i = 1; i + 1 < n; ++i) {
    const double beta = 2 * (h[i - 1] + h[i]) / 3 - h[i - 1] / 3 * gamma[i - 1];
    gamma[i] = h[i] / 3 / beta;
    delta[i] = (s[i] - s[i - 1] - h[i - 1] / 3 * delta[i - 1]) / beta;
  }
  c[n - 2] = delta[n - 2];
  for (std::size_t i = n - 2; i-- > 1;) c[i] = delta[i] - gamma[i] * c[i + 1];
  x = knots;
  y = values;
  y2 = std::move(c);
}

// The same equations on every inner knot, and end rows that fix the first derivatives:
//   (2 h_0 / 3) c_0 + (h_0 / 3) c_1 = s_0 - slope0,
//   (h_{n-2} / 3) c_{n-2} + (2 h_{n-2} / 3) c_{n-1} = slopeN - s_{n-2}.
void CubicSpline::Create(const std::vector<double>& knots, const std::vector<double>& values, double slope0,
                         double slopeN) {
  RequireLength("clamped cubic spline", knots.size(), values.size(), "values");
  RequireKnots("clamped cubic spline", knots.size(), 2);
  const std::size_t n = knots.size();
  std::vector<double> h, s, sub(n - 1), diagonal(n), super(n - 1), rhs(n), c;
  WidthsAndSecants(knots, values, h, s);
  diagonal[0] = 2 * h[0] / 3;
  super[0] = h[0] / 3;
  rhs[0] = s[0] - slope0;
  for (std::size_t i = 1; i + 1 < n; ++i) {
    sub[i - 1] = h[i - 1] / 3;
    diagonal[i] = 2 * (h[i - 1] + h[i]) / 3;
    super[i] = h[i] / 3;
    rhs[i] = s[i] - s[i - 1];
  }
  sub[n - 2] = h[n - 2] / 3;
  diagonal[n - 1] = 2 * h[n - 2] / 3;
  rhs[n - 1] = slopeN - s[n - 2];
  ThomasAlgorithm(sub, diagonal, super, rhs, c);
  x = knots;
  y = values;
  y2 = std::move(c);
}

std::size_t CubicSpline::Knots() const {
  return std::min({x.size(), y.size(), y2.size()});
}

double CubicSpline::Piece(std::size_t i, double p, unsigned order) const {
  const double h = x[i] - x[i - 1], t = p - x[i - 1];
  const double c0 = y2[i - 1], c1 = y2[i];
  const double b = (y[i] - y[i - 1]) / h - h / 3 * (2 * c0 + c1);
  const double e = (c1 - c0) / (3 * h);
  if (order == 0) return y[i - 1] + t * (b + t * (c0 + e * t));
  if (order == 1) return b + t * (2 * c0 + 3 * e * t);
  return 2 * c0 + 6 * e * t;
}

double CubicSpline::At(double p, unsigned order) const {
  const std::size_t i = IntervalOf(p, Knots());
  if (i == 0) return NotANumber();
  if (order > 2) {
    PrintOrderTooHigh();
    return NotANumber();
  }
  return Piece(i, p, order);
}

double CubicSpline::operator()(double p) const {
  return At(p, 0);
}

double CubicSpline::operator()(double p, unsigned order) const {
  return At(p, order);
}

std::vector<double> CubicSpline::operator()(const std::vector<double>& ps) const {
  return EachPoint(ps, Knots(), [this](std::size_t i, double p) { return Piece(i, p, 0); });
}

std::vector<double> CubicSpline::operator()(const std::vector<double>& ps, unsigned order) const {
  const std::size_t n = Knots();
  return EachPoint(ps, n, [this, n, order](std::size_t i, double p) {
    if (!(p <= x[n - 1])) return 0.0;  // above the range, or NaN: left at 0
    if (order > 2) {
      PrintOrderTooHigh();
      return NotANumber();
    }
    return Piece(i, p, order);
  });
}

}  // namespace Interpolation
