// Sums, differences, products, quotients, powers, compositions, negation, comparison and
// integrals of interpolating functions.
#include "radial/InterpolatingArithmetic.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "radial/GaussLegendre.h"
#include "radial/QuadIntegrate.h"

namespace Interpolation {

namespace {

// Ascending, NaN last: a strict weak order even with NaN, so the sort stays inside the vector.
bool Before(double a, double b) {
  return a < b || (!std::isnan(a) && std::isnan(b));
}

enum class Operation { kAdd, kSub, kMul, kDiv };

double Apply(Operation operation, double a, double b) {
  switch (operation) {
    case Operation::kAdd:
      return a + b;
    case Operation::kSub:
      return a - b;
    case Operation::kMul:
      return a * b;
    case Operation::kDiv:
      return a / b;
  }
  return a;
}

// f op g at every merged knot (scalar operators), fitted by out's own Create.
void Combine(const InterpolatingFunction& f, const InterpolatingFunction& g, Operation operation,
             InterpolatingFunction& out) {
  std::vector<double> grid;
  MergeGrids(f.x, g.x, grid);
  std::vector<double> values(grid.size());
  for (std::size_t i = 0; i < grid.size(); ++i) values[i] = Apply(operation, f(grid[i]), g(grid[i]));
  out.Create(grid, values);
}

// Values and halves of second derivatives of f op g (op: + or -) stored at the merged knots.
void CombineExactly(const InterpolatingFunction& f, const InterpolatingFunction& g, Operation operation,
                    CubicSpline& out) {
  std::vector<double> grid;
  MergeGrids(f.x, g.x, grid);
  std::vector<double> values(grid.size()), halves(grid.size());
  for (std::size_t i = 0; i < grid.size(); ++i) {
    values[i] = Apply(operation, f(grid[i]), g(grid[i]));
    halves[i] = Apply(operation, f(grid[i], 2), g(grid[i], 2)) / 2;
  }
  out.x = std::move(grid);
  out.y = std::move(values);
  out.y2 = std::move(halves);
}

std::vector<double> Negated(std::vector<double> values) {
  for (double& v : values) v = -v;
  return values;
}

// Entries of a within a relative 1e-14 of b's: the bound scales with a alone, and a NaN gives no
// difference that exceeds it.
bool Near(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::fabs(a[i] - b[i]) > std::fabs(a[i]) * 1e-14) return false;
  return true;
}

bool SameKnotsAndValues(const InterpolatingFunction& f, const InterpolatingFunction& g) {
  return f.x.size() == g.x.size() && f.type == g.type && Near(f.x, g.x) && Near(f.y, g.y);
}

// Adds w_0 f(node_0) and then w_1 f(node_1) of the two-point rule on interval i to sum; false when
// the vector operator gives no values (the bare base).
bool AddInterval(const InterpolatingFunction& f, std::size_t i, double& sum) {
  std::vector<double> nodes, weights;
  Quad::GaussianQuadratureWeights(2, nodes, weights, f.x[i], f.x[i + 1]);
  const std::vector<double> values = f(nodes);
  if (values.size() < 2) return false;
  sum += weights[0] * values[0];
  sum += weights[1] * values[1];
  return true;
}

double TwoPoint(const InterpolatingFunction& f, double a, double b) {
  return Quad::Integrate<InterpolatingFunction>(f, a, b, 2);
}

}  // namespace

int qsortcomparedoubles(const void* p, const void* q) {
  return *static_cast<const double*>(q) > *static_cast<const double*>(p) ? -1 : 1;
}

void MergeGrids(const std::vector<double>& a, const std::vector<double>& b, std::vector<double>& out) {
  std::vector<double> all;
  all.reserve(a.size() + b.size());
  all.insert(all.end(), a.begin(), a.end());
  all.insert(all.end(), b.begin(), b.end());
  std::sort(all.begin(), all.end(), Before);
  // Removing x_k leaves its predecessor's own predecessor as it was, so every element is tested
  // against its neighbour in the sorted list.
  std::vector<double> merged;
  merged.reserve(all.size());
  for (std::size_t k = 0; k < all.size(); ++k)
    if (k == 0 || !((std::fabs(all[k]) + 1e-14) * 1e-14 >= std::fabs(all[k] - all[k - 1])))
      merged.push_back(all[k]);
  out = std::move(merged);
}

void Add(const InterpolatingFunction& f, const InterpolatingFunction& g, CubicSpline& out) {
  CombineExactly(f, g, Operation::kAdd, out);
}

void Sub(const InterpolatingFunction& f, const InterpolatingFunction& g, CubicSpline& out) {
  CombineExactly(f, g, Operation::kSub, out);
}

void Add(const InterpolatingFunction& f, const InterpolatingFunction& g, InterpolatingFunction& out) {
  Combine(f, g, Operation::kAdd, out);
}

void Sub(const InterpolatingFunction& f, const InterpolatingFunction& g, InterpolatingFunction& out) {
  Combine(f, g, Operation::kSub, out);
}

void Mul(const InterpolatingFunction& f, const InterpolatingFunction& g, InterpolatingFunction& out) {
  Combine(f, g, Operation::kMul, out);
}

void Div(const InterpolatingFunction& f, const InterpolatingFunction& g, InterpolatingFunction& out) {
  Combine(f, g, Operation::kDiv, out);
}

void Pow(const InterpolatingFunction& f, double p, InterpolatingFunction& out) {
  const std::vector<double> grid = f.x;
  std::vector<double> values = f(grid);
  for (double& v : values) v = std::pow(v, p);
  out.Create(grid, values);
}

void Concat(const InterpolatingFunction& f, const InterpolatingFunction& g, InterpolatingFunction& out) {
  const std::vector<double> grid = f.x;
  std::vector<double> values = g(grid);
  for (double& v : values) v = f(v);
  out.Create(grid, values);
}

void UnaryMinus(const CubicSpline& src, CubicSpline& dst) {
  std::vector<double> y = Negated(src.y), y2 = Negated(src.y2);
  dst.x = src.x;
  dst.y = std::move(y);
  dst.y2 = std::move(y2);
}

void UnaryMinus(const CubicHermiteSpline& src, CubicHermiteSpline& dst) {
  std::vector<double> y = Negated(src.y), m = Negated(src.m);
  dst.x = src.x;
  dst.y = std::move(y);
  dst.m = std::move(m);
}

bool operator==(const CubicSpline& f, const CubicSpline& g) {
  return SameKnotsAndValues(f, g) && Near(f.y2, g.y2);
}

bool operator==(const CubicHermiteSpline& f, const CubicHermiteSpline& g) {
  return SameKnotsAndValues(f, g) && Near(f.m, g.m);
}

bool operator==(const InterpolatingFunction& f, const InterpolatingFunction& g) {
  return SameKnotsAndValues(f, g);
}

double Integrate(const InterpolatingFunction& f) {
  double sum = 0;
  for (std::size_t i = 0; i + 1 < f.x.size(); ++i)
    if (!AddInterval(f, i, sum)) return std::nan("");
  return sum;
}

double IntegrateInterval(const InterpolatingFunction& f, unsigned i) {
  double sum = 0;
  if (std::size_t{i} + 1 >= f.x.size()) return 0;
  if (!AddInterval(f, i, sum)) return std::nan("");
  return sum;
}

double Integrate(const InterpolatingFunction& f, double a, double b) {
  const double sign = a > b ? -1 : 1, lower = std::min(a, b), upper = std::max(a, b);
  const std::vector<double>& x = f.x;
  const std::size_t n = x.size();
  if (n == 0) return sign * TwoPoint(f, lower, upper);
  std::size_t i = 0;
  while (i + 1 < n && x[i] < lower) ++i;
  if (x[i] >= upper) return sign * TwoPoint(f, lower, upper);
  double sum = TwoPoint(f, lower, x[i]);
  std::size_t j = i;
  for (std::size_t k = i + 1; k < n && x[k] < upper; ++k) {
    sum += TwoPoint(f, x[k - 1], x[k]);
    j = k;
  }
  sum += TwoPoint(f, x[j], upper);
  return sign * sum;
}

}  // namespace Interpolation
