// The n-point Gauss-Legendre rule on [-1, 1] computed to full precision (Newton's method on the
// Legendre polynomial P_n), an independent reference for integrals in the tests.
#pragma once

#include <cmath>
#include <vector>

namespace test_support {

inline void GaussLegendreRule(int n, std::vector<double>* x, std::vector<double>* w) {
  x->assign(n, 0);
  w->assign(n, 0);
  const double pi = std::acos(-1.0);
  for (int i = 0; i < n; i++) {
    double z = std::cos(pi * (i + 0.75) / (n + 0.5)), dp = 0;
    for (int it = 0; it < 100; it++) {
      double p0 = 1, p1 = z;
      for (int k = 2; k <= n; k++) {
        const double p2 = ((2 * k - 1) * z * p1 - (k - 1) * p0) / k;
        p0 = p1;
        p1 = p2;
      }
      dp = n * (z * p1 - p0) / (z * z - 1);
      const double step = p1 / dp;
      z -= step;
      if (std::fabs(step) < 1e-16) break;
    }
    (*x)[i] = z;
    (*w)[i] = 2 / ((1 - z * z) * dp * dp);
  }
}

}  // namespace test_support
