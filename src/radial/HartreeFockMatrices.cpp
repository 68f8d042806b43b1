// Overlap, Laplace and potential matrices of the interior B-splines, the banded generalised
// eigen-solver and the power-law knot generator of the radial Hartree-Fock problem.
#include "radial/HartreeFockMatrices.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "core/Failure.h"
#include "core/Lapack.h"
#include "radial/BSpline.h"
#include "radial/GaussLegendre.h"

namespace HartreeFock {

namespace {

// The n-point rule of one knot interval, made afresh at each request.
struct FreshRules {
  unsigned n;
  void operator()(std::size_t c, const std::vector<double>& t, std::vector<double>& x,
                  std::vector<double>& w) const {
    Quad::GaussianQuadratureWeights(n, x, w, t[c], t[c + 1]);
  }
};

// The n-point rules of every knot interval, made once for a whole matrix; the same values as
// FreshRules.
class CachedRules {
 public:
  CachedRules(unsigned n, const std::vector<double>& t) {
    const std::size_t cells = t.size() < 2 ? 0 : t.size() - 1;
    x_.resize(cells);
    w_.resize(cells);
    for (std::size_t c = 0; c < cells; ++c)
      if (t[c] != t[c + 1]) Quad::GaussianQuadratureWeights(n, x_[c], w_[c], t[c], t[c + 1]);
  }
  void operator()(std::size_t c, const std::vector<double>&, std::vector<double>& x,
                  std::vector<double>& w) const {
    x = x_[c];
    w = w_[c];
  }

 private:
  std::vector<std::vector<double>> x_, w_;
};

// The sum over the knot intervals c = max(i, j) ... min(i, j) + p (of non-zero length) of the
// quadrature of B_i B_j f with the B-splines of degree p.
template <class Rules, class F>
double ProductIntegral(unsigned i, unsigned j, unsigned p, const std::vector<double>& t, const Rules& rules,
                       F f) {
  if (t.size() < 2) return 0;
  const std::size_t first = std::max(i, j);
  const std::size_t last = std::min<std::size_t>(std::size_t{std::min(i, j)} + p, t.size() - 2);
  std::vector<double> x, w;
  double sum = 0;
  for (std::size_t c = first; c <= last; ++c) {
    if (t[c] == t[c + 1]) continue;
    rules(c, t, x, w);
    for (std::size_t q = 0; q < x.size(); ++q)
      sum += w[q] * BSpline::Evaluate(i, p, t, x[q]) * BSpline::Evaluate(j, p, t, x[q]) * f(x[q]);
  }
  return sum;
}

template <class Rules>
double Overlap(unsigned i, unsigned j, unsigned p, const std::vector<double>& t, const Rules& rules) {
  return ProductIntegral(i, j, p, t, rules, [](double) { return 1.0; });
}

template <class Rules>
double Potential(unsigned i, unsigned j, unsigned p, const std::vector<double>& t, double Z, int l,
                 const Rules& rules) {
  const int centrifugal = l * (l + 1);
  return ProductIntegral(i, j, p, t, rules,
                         [centrifugal, Z](double x) { return centrifugal / (x * x) * 0.5 - Z / x; });
}

// rules: p points per interval (the overlaps of degree p - 1).
template <class Rules>
double Laplace(unsigned i, unsigned j, unsigned p, const std::vector<double>& t, const Rules& rules) {
  if (p == 0) return 0;
  // D_k = t_{k+p} - t_k; 0 past the knots, which drops the terms of a B-spline that does not exist.
  auto D = [&](unsigned k) { return std::size_t{k} + p < t.size() ? t[k + p] - t[k] : 0.0; };
  auto S = [&](unsigned a, unsigned b) { return Overlap(a, b, p - 1, t, rules); };
  const double Di = D(i), Dj = D(j), Di1 = D(i + 1), Dj1 = D(j + 1);
  double sum = 0;
  if (Di != 0 && Dj != 0) sum += S(i, j) / (Di * Dj);
  if (Di != 0 && Dj1 != 0) sum -= S(i, j + 1) / (Di * Dj1);
  if (Di1 != 0 && Dj1 != 0) sum += S(i + 1, j + 1) / (Di1 * Dj1);
  if (Di1 != 0 && Dj != 0) sum -= S(i + 1, j) / (Di1 * Dj);
  const unsigned p2 = p * p;
  return p2 * sum;
}

// matrix becomes the banded N x N matrix of element(B_{r+1}, B_{c+1}) over the lower band.
template <class Element>
void FillBand(const std::vector<double>& t, unsigned p, std::vector<double>& matrix, Element element) {
  const std::size_t N = t.size() > std::size_t{p} + 3 ? t.size() - p - 3 : 0;
  matrix.assign(N * N, 0.0);
  for (std::size_t c = 0; c < N; ++c)
    for (std::size_t r = c; r <= std::min(N - 1, c + p); ++r)
      matrix[c * N + (r - c)] = element(static_cast<unsigned>(r + 1), static_cast<unsigned>(c + 1));
}

}  // namespace

double OverlapMatrix(unsigned i, unsigned j, unsigned p, const std::vector<double>& t) {
  return Overlap(i, j, p, t, FreshRules{p + 1});
}

double LaplaceMatrix(unsigned i, unsigned j, unsigned p, const std::vector<double>& t) {
  return Laplace(i, j, p, t, FreshRules{p});
}

double PotentialMatrix(unsigned i, unsigned j, unsigned p, const std::vector<double>& t, double Z, int l) {
  return Potential(i, j, p, t, Z, l, FreshRules{p + 3});
}

void CreateOverlapMatrix(const std::vector<double>& t, unsigned p, std::vector<double>& S) {
  const CachedRules rules(p + 1, t);
  FillBand(t, p, S, [&](unsigned r, unsigned c) { return Overlap(r, c, p, t, rules); });
}

void CreateLaplacian(const std::vector<double>& t, unsigned p, std::vector<double>& L) {
  const CachedRules rules(p, t);
  FillBand(t, p, L, [&](unsigned r, unsigned c) { return Laplace(r, c, p, t, rules); });
}

void CreatePotentialMatrix(const std::vector<double>& t, unsigned p, std::vector<double>& V, double Z,
                           int l) {
  const CachedRules rules(p + 3, t);
  FillBand(t, p, V, [&](unsigned r, unsigned c) { return Potential(r, c, p, t, Z, l, rules); });
}

int SolveCatOwnerEquation(std::vector<double>& H, std::vector<double>& S, unsigned dim, unsigned kd,
                          std::vector<double>& eigenvalues, std::vector<double>& eigenvectors) {
  const std::size_t n = dim;
  if (H.size() != S.size() || n * n != H.size())
    return Failure(kSolveSizeMismatch,
                   "error in SolveCatOwnerEquation: dimensions do not match: #H = %lu, #S = %lu, dim = %du",
                   static_cast<unsigned long>(H.size()), static_cast<unsigned long>(S.size()),
                   static_cast<int>(dim));
  // The band storage has dim rows per column: a band of kd sub-diagonals needs kd + 1 of them.
  if (dim > 0 && kd >= dim)
    return Failure(kSolveSizeMismatch,
                   "error in SolveCatOwnerEquation: band width %u needs more than dim = %u\n", kd, dim);
  eigenvalues.assign(n, 0.0);
  eigenvectors.assign(n * n, 0.0);
  if (n == 0) return 0;
  std::vector<double> offDiagonal(n - 1 > 0 ? n - 1 : 1, 0.0), X(n * n, 0.0), work(2 * n, 0.0);
  const int order = static_cast<int>(dim), band = static_cast<int>(kd), lead = order;
  int status = 0, info = 0;
  auto report = [&status](const char* step, int code) {
    if (code != 0) status = Failure(kSolveLapackFailed, "info @ %s = %d\n", step, code);
  };
  dpbstf_("L", &order, &band, S.data(), &lead, &info, 1);
  report("dpbstf", info);
  dsbgst_("V", "L", &order, &band, &band, H.data(), &lead, S.data(), &lead, X.data(), &lead, work.data(),
          &info, 1, 1);
  report("dsbgst", info);
  dsbtrd_("V", "L", &order, &band, H.data(), &lead, eigenvalues.data(), offDiagonal.data(),
          eigenvectors.data(), &lead, work.data(), &info, 1, 1);
  report("dsbtrd", info);
  dsteqr_("V", &order, eigenvalues.data(), offDiagonal.data(), eigenvectors.data(), &lead, work.data(), &info,
          1);
  report("dsteqr", info);
  return status;
}

void CreateGrid(unsigned count, int p, double R, int power, std::vector<double>& t) {
  t.clear();
  // Inner knots: i = p+1 ... count-p-1 over count - 2p - 1 steps, at least one.
  const long long steps = static_cast<long long>(count) - 2LL * p - 1;
  if (steps < 1) {
    Failure(1, "error in CreateGrid: %u knots of degree %d make no interval\n", count, p);
    return;
  }
  t.assign(count, 0.0);
  const double denominator = std::pow(static_cast<double>(steps), static_cast<double>(power));
  for (long long i = 0; i < static_cast<long long>(count); ++i) {
    if (i <= p) continue;
    if (i <= static_cast<long long>(count) - p - 1)
      t[i] = R * std::pow(static_cast<double>(i - p), static_cast<double>(power)) / denominator;
    else
      t[i] = R;
  }
}

}  // namespace HartreeFock
