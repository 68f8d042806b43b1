// The B-spline interpolating function: the fit through points and the evaluation operators.
#include "radial/TBSpline.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "core/Failure.h"
#include "core/Lapack.h"
#include "radial/BSpline.h"

namespace BSpline {

namespace {
// Fits a B-spline through data points and evaluates it, or its derivatives, at one point or at a
// list of points. Create builds the knots and solves a linear system for the coefficients; knots,
// degree and the coefficients in y are the state that the evaluation works from. Functions decides
// from their sizes whether the object can be evaluated at all. The scalar operators test the range
// before they look for an interval, while the list operators go without that test.
constexpr const char* kKind = "B-spline";
}  // namespace

TBSpline::TBSpline() {
  type = "BSpline";
}

TBSpline::TBSpline(const std::vector<double>& grid, const std::vector<double>& knotVector,
                   const std::vector<double>& coefficients, unsigned splineDegree)
    : knots(knotVector), degree(splineDegree) {
  x = grid;
  y = coefficients;
  type = "BSpline";
}

void TBSpline::Create(const std::vector<double>& points, const std::vector<double>& values,
                      unsigned splineDegree) {
  RequireLength(kKind, points.size(), values.size(), "values");
  if (splineDegree == 0)
    throw std::invalid_argument("B-spline: interpolation with degree 0 is not implemented");
  RequireKnots(kKind, points.size(), std::size_t{splineDegree} + 1);
  // From here on everything is built in local variables, and the members change only after the
  // solve.
  const std::size_t N = points.size(), n = splineDegree;
  std::vector<double> t, matrix;
  GenerateGrid(points, t, splineDegree);
  GetKnotMatrix(t, splineDegree, points, matrix);
  // dgesv overwrites its right-hand side with the solution, so it works on a copy of the values.
  std::vector<double> coefficients = values;
  std::vector<int> pivots(N);
  const int order = static_cast<int>(N), rhs = 1;
  int info = 0;
  dgesv_(&order, &rhs, matrix.data(), &order, pivots.data(), coefficients.data(), &order, &info);
  if (info != 0) Failure(1, "Error TBSpline.Create: dgesv info = %i\n", info);
  // Drops the n outer knots at each end: with degree 3 and 9 knots, x keeps t_3 to t_5.
  x.assign(t.begin() + n, t.end() - n);
  y = std::move(coefficients);
  knots = std::move(t);
  degree = splineDegree;
  type = "BSpline";
}

std::size_t TBSpline::Functions() const {
  const std::size_t m = knots.size(), n = degree;
  // The first test also keeps m - n - 1 from wrapping below zero. Degree 2 with 7 knots needs 4
  // coefficients.
  if (m < 2 * (n + 1) || y.size() < m - n - 1) return 0;
  return m - n - 1;
}

// mu + 1 is the first knot index above degree with p <= t_{mu+1}, so a point on an interior knot
// uses the interval on its left; never beyond the last interval that has coefficients.
std::size_t TBSpline::SpanInterval(double p, std::size_t functions) const {
  // Stays at degree for a NaN point, which compares false with every knot and with both ends of
  // the range.
  std::size_t mu = degree;
  for (std::size_t i = std::size_t{degree} + 1; i < knots.size(); ++i)
    if (p <= knots[i]) {
      mu = i - 1;
      break;
    }
  // Needs functions >= 1, which OutOfRange has settled. With degree 2 and knots 0 0 0 1 2 2 2, p =
  // 1 gives interval 2 and p = 1.5 gives 3, the last one.
  return std::min(mu, functions - 1);
}

bool TBSpline::OutOfRange(double p, std::size_t functions) const {
  if (functions > 0 && !(p < knots.front() || p > knots.back())) return false;
  Failure(1, "Error in TBSpline(): %E is out of range\n", p);
  return true;
}

double TBSpline::operator()(double p) const {
  const std::size_t M = Functions();
  if (OutOfRange(p, M)) return NotANumber();
  return deBoor(static_cast<unsigned>(SpanInterval(p, M)), p, knots, degree, y);
}

double TBSpline::operator()(double p, unsigned order) const {
  // Tested before the range, so such an order gives 0 even for a point outside the knots.
  if (order > degree) {
    Failure(
        1,
        "Warning: you just took a derivative that is higher than the degree of the interpolating function.\n"
        " This clearly is zero and I will return zero, but I'm wondering if this result ismeaningfull...\n");
    return 0;
  }
  const std::size_t M = Functions();
  if (OutOfRange(p, M)) return NotANumber();
  return Derivative(0, p, knots, degree, y, order);
}

std::vector<double> TBSpline::operator()(const std::vector<double>& ps) const {
  const std::size_t M = Functions();
  if (M == 0) return std::vector<double>(ps.size(), NotANumber());
  std::vector<double> result(ps.size(), 0.0);
  // The interval is carried from point to point, so an ascending list walks the knots once; a
  // smaller next point sends the search back to the first interval.
  std::size_t mu = degree;
  for (std::size_t k = 0; k < ps.size(); ++k) {
    const double p = ps[k];
    while (mu + 1 < M && p > knots[mu + 1]) ++mu;
    result[k] = deBoor(static_cast<unsigned>(mu), p, knots, degree, y);
    // Written so that a NaN point also restarts the search: the next point may lie anywhere.
    if (k + 1 < ps.size() && !(ps[k + 1] >= p)) mu = degree;
  }
  return result;
}

std::vector<double> TBSpline::operator()(const std::vector<double>& ps, unsigned order) const {
  if (order > degree) {
    Failure(
        1,
        "Warning: you just took a derivative that is higher than the degree of the interpolating function.\n"
        "This clearly is zero and I will return zero, but I'm wondering if this result is meaningfull...\n");
    return std::vector<double>(ps.size(), 0.0);
  }
  if (Functions() == 0) return std::vector<double>(ps.size(), NotANumber());
  std::vector<double> result(ps.size(), 0.0);
  for (std::size_t k = 0; k < ps.size(); ++k) result[k] = Derivative(0, ps[k], knots, degree, y, order);
  return result;
}

}  // namespace BSpline
