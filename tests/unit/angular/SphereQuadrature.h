// A product quadrature on the unit sphere: Gauss-Legendre in cos(theta) times equally spaced
// azimuths. With n nodes in cos(theta) and p azimuths it integrates exactly every polynomial in
// (x, y, z) of degree below min(2n, p), so products of harmonics up to degree 12 need n = 13, p = 25.
#pragma once

#include <cmath>
#include <vector>

struct SpherePoint {
  double theta;
  double phi;
  double weight;
};

inline std::vector<SpherePoint> SphereQuadrature(int n, int p) {
  std::vector<SpherePoint> points;
  const double pi = 3.14159265358979323846;
  for (int i = 0; i < n; ++i) {
    // Newton iteration on P_n from the usual first guess.
    double x = std::cos(pi * (i + 0.75) / (n + 0.5));
    double dp = 0.0;
    for (int iter = 0; iter < 100; ++iter) {
      double p0 = 1.0, p1 = x;
      for (int j = 2; j <= n; ++j) {
        const double p2 = ((2.0 * j - 1.0) * x * p1 - (j - 1.0) * p0) / j;
        p0 = p1;
        p1 = p2;
      }
      dp = n * (x * p1 - p0) / (x * x - 1.0);
      const double dx = p1 / dp;
      x -= dx;
      if (std::fabs(dx) < 1e-16) break;
    }
    const double w = 2.0 / ((1.0 - x * x) * dp * dp);
    for (int j = 0; j < p; ++j) points.push_back({std::acos(x), 2.0 * pi * j / p, w * 2.0 * pi / p});
  }
  return points;
}

// Unit vector of the angles.
inline void Direction(double theta, double phi, double r[3]) {
  r[0] = std::sin(theta) * std::cos(phi);
  r[1] = std::sin(theta) * std::sin(phi);
  r[2] = std::cos(theta);
}
