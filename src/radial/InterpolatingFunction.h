// Interpolation::InterpolatingFunction: the polymorphic base of the one-dimensional interpolating
// functions (cubic splines, cubic Hermite splines, B-splines) and the interval search they share.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace Interpolation {

// A function given by knots x and values y, evaluated through the virtual operators. The bare
// base interpolates nothing: its operations print a message and give NaN or an empty vector.
//
// Evaluation only reads the object, prints its complaints (a point above the range, too high a
// derivative) on standard output and returns NaN; it never throws, so one object may be evaluated
// from several threads at once. Create must not run meanwhile.
class InterpolatingFunction {
 public:
  std::string type;       // "CubicSpline", "CubicHermiteSpline", "BSpline"; empty in a bare base
  std::vector<double> x;  // the knots, strictly increasing (not checked)
  std::vector<double> y;  // the values at the knots (the coefficients in the B-spline kind)

  InterpolatingFunction() = default;
  virtual ~InterpolatingFunction() = default;

  // Builds the function from points; replaces everything it held.
  virtual void Create(const std::vector<double>& knots, const std::vector<double>& values);
  // The value at p.
  virtual double operator()(double p) const;
  // The derivative of the given order at p (order 0 is the value).
  virtual double operator()(double p, unsigned order) const;
  // The values at every point of ps, in the order of ps.
  virtual std::vector<double> operator()(const std::vector<double>& ps) const;
  // The derivatives of the given order at every point of ps.
  virtual std::vector<double> operator()(const std::vector<double>& ps, unsigned order) const;

  std::vector<double> GetX() const { return x; }
  std::vector<double> GetY() const { return y; }
  // One knot or value; i must lie below the number of knots.
  double GetX(unsigned i) const { return x[i]; }
  double GetY(unsigned i) const { return y[i]; }

 protected:
  // The interval [x_{i-1}, x_i] of p among the first n knots: the smallest i >= 1 with p <= x_i,
  // so a point on a knot uses the interval on its left and a point below x_0 the first interval.
  // 0, after the range message, when there is none (p above the last knot or NaN) or n < 2.
  std::size_t IntervalOf(double p, std::size_t n) const;

  // The result of piece(i, p) for every point p of ps, i its interval among the first n knots,
  // found in one forward pass over an ascending list; the search starts again from the first
  // interval after a descending step. Points outside the range get the first or the last
  // interval. With n < 2 every point gives NaN, without a message.
  template <class Piece>
  std::vector<double> EachPoint(const std::vector<double>& ps, std::size_t n, Piece piece) const;

  // A quiet NaN, the result of every evaluation that fails.
  static double NotANumber();

  // The refusals of Create: std::invalid_argument naming the kind ("natural cubic spline", ...)
  // when there are fewer than `needs` knots, or when a vector of what (values, slopes) has another
  // length than the knots.
  static void RequireKnots(const char* kind, std::size_t knots, std::size_t needs);
  static void RequireLength(const char* kind, std::size_t knots, std::size_t length, const char* what);
};

template <class Piece>
std::vector<double> InterpolatingFunction::EachPoint(const std::vector<double>& ps, std::size_t n,
                                                     Piece piece) const {
  std::vector<double> result(ps.size(), 0.0);
  if (n < 2) {
    result.assign(ps.size(), NotANumber());
    return result;
  }
  std::size_t i = 1;
  for (std::size_t k = 0; k < ps.size(); ++k) {
    const double p = ps[k];
    while (p > x[i] && i < n - 1) ++i;
    result[k] = piece(i, p);
    // Written so that a NaN point also restarts the search: the next point may lie anywhere.
    if (k + 1 < ps.size() && !(ps[k + 1] >= p)) i = 1;
  }
  return result;
}

}  // namespace Interpolation
