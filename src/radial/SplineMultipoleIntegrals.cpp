// Closed-form multipole integrals of products of cubic splines.
#include "radial/SplineMultipoleIntegrals.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace Quad {

namespace {

// The cubic p0 + p1 u + p2 u^2 + p3 u^3 (u = x - x_i) of spline s on interval i, with width h.
void Piece(const Interpolation::CubicSpline& s, unsigned i, double h, double* p) {
  p[0] = s.y[i];
  p[1] = (s.y[i + 1] - s.y[i]) / h - h * (2 * s.y2[i] + s.y2[i + 1]) / 3;
  p[2] = s.y2[i];
  p[3] = (s.y2[i + 1] - s.y2[i]) / (3 * h);
}

bool HasInterval(const Interpolation::CubicSpline& s, unsigned i) {
  const size_t need = static_cast<size_t>(i) + 2;
  return s.x.size() >= need && s.y.size() >= need && s.y2.size() >= need;
}

}  // namespace

double GetMultipoleIntegral(const Interpolation::CubicSpline& s1, const Interpolation::CubicSpline& s2,
                            unsigned i, int a) {
  if (!HasInterval(s1, i) || !HasInterval(s2, i)) {
    std::printf("error in GetMultipoleIntegral: interval %u is not part of both splines.\n", i);
    std::fflush(stdout);
    return std::numeric_limits<double>::quiet_NaN();
  }
  const double x0 = s1.x[i], x1 = s1.x[i + 1], h = x1 - x0;
  double p[4], q[4];
  Piece(s1, i, h, p);
  Piece(s2, i, h, q);
  double e[7] = {};
  for (int j = 0; j < 4; j++)
    for (int l = 0; l < 4; l++) e[j + l] += p[j] * q[l];
  // X[m] = int_{x0}^{x1} x^(a+m) dx for m = 0 .. 6, from the powers x^(a+m+1) at both ends.
  double X[7];
  double lo = std::pow(x0, a + 1), hi = std::pow(x1, a + 1);
  for (int m = 0; m < 7; m++) {
    X[m] = (hi - lo) / (a + m + 1);
    lo *= x0;
    hi *= x1;
  }
  // int x^a u^k dx = sum_m binom(k, m) (-x0)^(k-m) X[m].
  static const int kBinom[7][7] = {
      {1}, {1, 1}, {1, 2, 1}, {1, 3, 3, 1}, {1, 4, 6, 4, 1}, {1, 5, 10, 10, 5, 1}, {1, 6, 15, 20, 15, 6, 1}};
  double sum = 0;
  for (int k = 0; k < 7; k++) {
    double integral = 0, shift = 1;  // shift = (-x0)^(k-m), m running down from k
    for (int m = k; m >= 0; m--) {
      integral += kBinom[k][m] * shift * X[m];
      shift *= -x0;
    }
    sum += e[k] * integral;
  }
  return sum;
}

double GetMultipoleIntegral(const Interpolation::CubicSpline& s1, const Interpolation::CubicSpline& s2,
                            int a) {
  if (s1.x.size() != s2.x.size()) {
    std::printf("error in GetMultipoleIntegral: grids are not the same.\n");
    std::fflush(stdout);
    return std::numeric_limits<double>::quiet_NaN();
  }
  double sum = 0;
  for (size_t i = 0; i + 1 < s1.x.size(); i++)
    sum += GetMultipoleIntegral(s1, s2, static_cast<unsigned>(i), a);
  return sum;
}

}  // namespace Quad
