// The B-spline machinery: knot rules, Cox-de Boor and de Boor evaluation, collocation matrices,
// overlaps and the fit onto the interior B-splines.
#include "radial/BSpline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>

#include "core/Failure.h"
#include "core/Lapack.h"
#include "radial/GaussLegendre.h"

namespace BSpline {

namespace {

double NotANumber() {
  return std::numeric_limits<double>::quiet_NaN();
}

// B-spline i of degree n reads the knots t_i ... t_{i+n+1}.
bool HasKnots(std::size_t i, unsigned degree, const std::vector<double>& knots) {
  return i + degree + 1 < knots.size();
}

// The number of B-splines of the knot vector, M = m - n - 1 (0 for too short a vector).
std::size_t Functions(unsigned degree, const std::vector<double>& knots) {
  return knots.size() > degree + std::size_t{1} ? knots.size() - degree - 1 : 0;
}

// Room for a few doubles: on the stack for the usual degrees, since the evaluations run for every
// point inside parallel regions.
class Scratch {
 public:
  explicit Scratch(std::size_t size) : data_(stack_) {
    if (size > kStack) {
      heap_.resize(size);
      data_ = heap_.data();
    }
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  double& operator[](std::size_t k) { return data_[k]; }

 private:
  static constexpr std::size_t kStack = 16;
  double stack_[kStack];
  std::vector<double> heap_;
  double* data_;
};

// The degree-0 piece B_{i,0}(x). The last interval is closed on the right, so the basis sums to
// 1 at the last knot too.
double Piece(std::size_t i, const std::vector<double>& t, double x) {
  if (t[i] <= x && x < t[i + 1]) return 1;
  return x == t[i + 1] && x == t.back() ? 1 : 0;
}

// B_{i,n}(x), for an i whose knots exist, by the Cox-de Boor recursion
//   B_{j,d} = (x - t_j) / (t_{j+d} - t_j) B_{j,d-1} + (t_{j+d+1} - x) / (t_{j+d+1} - t_{j+1}) B_{j+1,d-1},
// a term with a zero denominator dropped. Kept as a table of the n + 1 - d values B_{i+k,d} of
// each degree d: the same arithmetic as the plain recursion, in n^2 instead of 2^n steps.
double CoxDeBoor(std::size_t i, unsigned n, const std::vector<double>& t, double x) {
  Scratch b(n + std::size_t{1});
  for (std::size_t k = 0; k <= n; ++k) b[k] = Piece(i + k, t, x);
  for (std::size_t d = 1; d <= n; ++d)
    for (std::size_t k = 0; k + d <= n; ++k) {
      const std::size_t j = i + k;
      double left = 0, right = 0;
      if (t[j + d] != t[j]) left = (x - t[j]) / (t[j + d] - t[j]) * b[k];
      if (t[j + d + 1] != t[j + 1]) right = (t[j + d + 1] - x) / (t[j + d + 1] - t[j + 1]) * b[k + 1];
      b[k] = left + right;
    }
  return b[0];
}

// The derivative of order k <= n of B_{i,n}(x), for an i whose knots exist, by
//   D^k B_{j,d} = d / (t_{j+d} - t_j) D^{k-1} B_{j,d-1} - d / (t_{j+d+1} - t_{j+1}) D^{k-1} B_{j+1,d-1},
// a term with a zero denominator dropped; again as a table, starting from the values B_{i+l,n-k}.
double CoxDeBoorDerivative(std::size_t i, unsigned n, unsigned k, const std::vector<double>& t, double x) {
  Scratch D(k + std::size_t{1});
  for (std::size_t l = 0; l <= k; ++l) D[l] = CoxDeBoor(i + l, n - k, t, x);
  for (std::size_t level = 1; level <= k; ++level) {
    const std::size_t d = n - k + level;
    for (std::size_t l = 0; l + level <= k; ++l) {
      const std::size_t j = i + l;
      double result = 0;
      if (t[j + d] != t[j]) result += d / (t[j + d] - t[j]) * D[l];
      if (t[j + d + 1] != t[j + 1]) result -= d / (t[j + d + 1] - t[j + 1]) * D[l + 1];
      D[l] = result;
    }
  }
  return D[0];
}

// Calls emit(x) for every point of the unscaled radial grid in order; returns false as soon as
// emit does. The parameters are those GenerateFisherGrid has accepted.
template <class Emit>
bool WalkFisherGrid(int m, double hMax, double R, unsigned degree, Emit&& emit) {
  const double e = std::pow(2.0, -m);
  for (std::size_t k = 0; k <= degree; ++k)
    if (!emit(0.0)) return false;
  double x = 0;
  for (long long k = 0; k <= static_cast<long long>(m); ++k) {
    x += e;
    if (!emit(x)) return false;
  }
  // Geometric part: the step from x to the next point is x e.
  while (x * e < hMax) {
    x *= 1 + e;
    if (!emit(x)) return false;
  }
  while (x < R) {
    x += hMax;
    if (!emit(x)) return false;
  }
  for (std::size_t k = 0; k < degree; ++k)
    if (!emit(x)) return false;
  return true;
}

[[noreturn]] void RefuseFisherGrid(const std::string& why) {
  throw std::invalid_argument("GenerateFisherGrid: " + why);
}

// The Gauss-Legendre sum of w f(x) B_i(x) over the knot intervals k = first ... last.
template <class F>
double IntegrateAgainst(std::size_t i, unsigned degree, const std::vector<double>& knots, std::size_t first,
                        std::size_t last, F&& f) {
  std::vector<double> nodes, weights;
  double sum = 0;
  for (std::size_t k = first; k <= last; ++k) {
    Quad::GaussianQuadratureWeights(degree + 1, nodes, weights, knots[k], knots[k + 1]);
    for (unsigned l = 0; l <= degree; ++l)
      sum += weights[l] * f(nodes[l]) * CoxDeBoor(i, degree, knots, nodes[l]);
  }
  return sum;
}

}  // namespace

void GenerateGrid(const std::vector<double>& points, std::vector<double>& knots, unsigned degree) {
  const std::size_t n = degree, N = points.size();
  if (n == 0) {
    Failure(1, "Error BSpline: Interpolation with n = 0 not implemented\n");
    return;
  }
  if (N < n + 1) {
    Failure(1, "Error BSpline::GenerateGrid: number of points = %u < %u = n+1\n", static_cast<unsigned>(N),
            static_cast<unsigned>(n + 1));
    return;
  }
  knots.assign(N + n + 1, 0.0);
  for (std::size_t k = 0; k <= n; ++k) {
    knots[k] = points.front();
    knots[N + k] = points.back();
  }
  // Interior knots: the means of n consecutive inner points.
  for (std::size_t i = 0; i + n + 1 < N; ++i) {
    double sum = 0;
    for (std::size_t k = i + 1; k <= i + n; ++k) sum += points[k];
    knots[n + 1 + i] = sum / n;
  }
}

std::size_t FisherGridSize(int m, double hMax, double R, double scale, unsigned degree) {
  if (m < 0) RefuseFisherGrid("m must not be negative, got " + std::to_string(m));
  if (!(hMax > 0) || !std::isfinite(hMax))
    RefuseFisherGrid("hMax must be a positive finite number, got " + std::to_string(hMax));
  if (!std::isfinite(R)) RefuseFisherGrid("R must be finite, got " + std::to_string(R));
  if (!(scale > 0) || !std::isfinite(scale))
    RefuseFisherGrid("scale must be a positive finite number, got " + std::to_string(scale));
  // A tiny step (large m, or 1 + 2^-m rounding to 1), a tiny hMax or a huge R or degree ask for
  // an endless grid: count the points first and refuse before anything is stored.
  std::size_t count = 0;
  if (!WalkFisherGrid(m, hMax, R, degree, [&count](double) { return ++count <= kMaxFisherGridPoints; }))
    RefuseFisherGrid("the grid would have more than " + std::to_string(kMaxFisherGridPoints) + " points");
  return count;
}

void GenerateFisherGrid(int m, double hMax, double R, double scale, unsigned degree,
                        std::vector<double>& grid) {
  const std::size_t count = FisherGridSize(m, hMax, R, scale, degree);
  grid.reserve(grid.size() + count);
  WalkFisherGrid(m, hMax, R, degree, [&grid, scale](double x) {
    grid.push_back(x / scale);
    return true;
  });
}

void GetKnotMatrix(const std::vector<double>& knots, unsigned degree, const std::vector<double>& points,
                   std::vector<double>& matrix) {
  const std::size_t N = points.size();
  if (N + degree + 1 != knots.size()) {
    Failure(1, "Error GetKnotMatrix\n");
    return;
  }
  matrix.assign(N * N, 0.0);
  for (std::size_t j = 0; j < N; ++j)
    for (std::size_t i = 0; i < N; ++i) matrix[i + j * N] = CoxDeBoor(j, degree, knots, points[i]);
}

double Evaluate(unsigned i, unsigned degree, const std::vector<double>& knots, double x) {
  if (!HasKnots(i, degree, knots)) return 0;
  return CoxDeBoor(i, degree, knots, x);
}

double EvalDerivative(unsigned i, unsigned degree, const std::vector<double>& knots, double x,
                      unsigned order) {
  if (!HasKnots(i, degree, knots) || order > degree) return 0;
  return CoxDeBoorDerivative(i, degree, order, knots, x);
}

double deBoor(unsigned interval, double x, const std::vector<double>& knots, unsigned degree,
              const std::vector<double>& coefficients) {
  const std::size_t mu = interval, n = degree;
  if (mu < n) {
    Failure(1, "Error deBoor: idx < n\n");
    return NotANumber();
  }
  // The n + 1 B-splines of interval mu read the knots up to t_{mu+n} and the coefficients up to c_mu.
  if (mu + n >= knots.size() || mu >= coefficients.size()) {
    Failure(1, "Error deBoor: no B-splines on interval %u\n", interval);
    return NotANumber();
  }
  Scratch d(n + 1);
  for (std::size_t j = 0; j <= n; ++j) d[j] = coefficients[mu - n + j];
  for (std::size_t r = 1; r <= n; ++r)
    for (std::size_t j = n; j >= r; --j) {
      const double left = knots[mu - n + j];
      const double alpha = (x - left) / (knots[mu + 1 + j - r] - left);
      d[j] = alpha * d[j] + (1 - alpha) * d[j - 1];
    }
  return d[n];
}

double Derivative(unsigned, double x, const std::vector<double>& knots, unsigned degree,
                  const std::vector<double>& coefficients, unsigned order) {
  const std::size_t count = std::min(coefficients.size(), Functions(degree, knots));
  double sum = 0;
  for (std::size_t i = 0; i < count; ++i)
    sum += coefficients[i] * EvalDerivative(static_cast<unsigned>(i), degree, knots, x, order);
  return sum;
}

double Overlap(unsigned i, unsigned j, unsigned degree, const std::vector<double>& knots) {
  const std::size_t n = degree, M = Functions(degree, knots);
  if (M == 0) return 0;
  // The knot intervals where both B-splines live, inside the span [t_n, t_{m-n-1}].
  const std::size_t lower = std::max({std::size_t{i}, std::size_t{j}, n});
  const std::size_t upper = std::min(n + std::min(i, j) + 1, M);
  if (lower >= upper) return 0;
  std::vector<double> nodes, weights;
  double sum = 0;
  for (std::size_t k = lower; k < upper; ++k) {
    Quad::GaussianQuadratureWeights(degree + 1, nodes, weights, knots[k], knots[k + 1]);
    for (std::size_t l = 0; l <= n; ++l)
      sum += weights[l] * CoxDeBoor(i, degree, knots, nodes[l]) * CoxDeBoor(j, degree, knots, nodes[l]);
  }
  return sum;
}

void OverlapMatrix(unsigned degree, std::vector<double> knots, std::vector<double>& band) {
  const std::size_t n = degree, M = Functions(degree, knots);
  const std::size_t interior = M >= 2 ? M - 2 : 0;
  band.assign((n + 1) * interior, 0.0);
  for (std::size_t c = 0; c < interior; ++c)
    for (std::size_t j = c + 1; j <= std::min(c + 1 + n, interior); ++j)
      band[c * (n + 1) + (j - c - 1)] =
          Overlap(static_cast<unsigned>(j), static_cast<unsigned>(c + 1), degree, knots);
}

void Components(const std::vector<Interpolation::InterpolatingFunction*>& functions, unsigned degree,
                const std::vector<double>& knots, std::vector<double>& band,
                std::vector<double>& coefficients) {
  const std::size_t n = degree, M = Functions(degree, knots);
  const std::size_t interior = M >= 2 ? M - 2 : 0, f = functions.size();
  coefficients.clear();
  if (band.size() != (n + 1) * interior) {
    Failure(1, "error in BSpline::Components: band of %zu entries, the knots need %zu\n", band.size(),
            (n + 1) * interior);
    return;
  }
  if (std::find(functions.begin(), functions.end(), nullptr) != functions.end()) {
    Failure(1, "error in BSpline::Components: no function\n");
    return;
  }
  coefficients.assign(f * interior, 0.0);
  // Row a stands for B_{a+1}: its support is the knot intervals a + 1 ... a + 1 + n, of which
  // those inside the span n ... M - 1 carry the integral.
  for (std::size_t a = 0; a < interior; ++a) {
    const std::size_t first = std::max(a + 1, n), last = std::min(a + 1 + n, M - 1);
    for (std::size_t q = 0; q < f; ++q) {
      const Interpolation::InterpolatingFunction& F = *functions[q];
      coefficients[a + q * interior] =
          IntegrateAgainst(a + 1, degree, knots, first, last, [&F](double x) { return F(x); });
    }
  }
  std::printf("c = {");
  for (double c : coefficients) std::printf("%.16f, ", c);
  std::printf("}\n");
  std::fflush(stdout);
  if (interior == 0 || f == 0) return;
  const int order = static_cast<int>(interior), kd = degree, rhs = static_cast<int>(f), ldab = degree + 1;
  int info = 0;
  dpbsv_("L", &order, &kd, &rhs, band.data(), &ldab, coefficients.data(), &order, &info, 1);
  if (info != 0)
    Failure(
        1,
        "error in BSpline::Components: \n\tLAPACK dpbsv (positive banded symmetric linear equation) info = "
        "%d\n",
        info);
}

void CalculateCellIntegrals(const std::vector<double>& knots, unsigned degree, unsigned,
                            std::vector<double>& first, std::vector<double>& second,
                            std::vector<double>& third) {
  const std::size_t n = degree, m = knots.size();
  const std::size_t cells = m > 2 * n + 1 ? m - 2 * n - 1 : 0;
  first.assign(cells * (n + 1) * (n + 2) / 2, 0.0);
  second.assign(cells * (n + 1) * (n + 2) / 2, 0.0);
  third.assign(cells * (n + 1) * (n + 1) * (n + 1) * (n + 1), 0.0);
}

}  // namespace BSpline
