// Test fixture: the hydrogen radial functions 1s, 2s and 2p fitted by degree-7 B-splines on one
// knot vector, for the Slater-integral tests and the Coulomb operator built from them.
#pragma once

#include <cmath>
#include <vector>

#include "radial/TBSpline.h"

namespace hydrogen_test {

struct HydrogenSplines {
  BSpline::TBSpline s1, s2, p2;
};

// P1s = 2 r e^-r, P2s = r (2 - r) e^(-r/2) / (2 sqrt 2), P2p = r^2 e^(-r/2) / (2 sqrt 6), fitted
// through 100 points crowding towards r = 0 up to r = 40 (the same points, hence the same knots).
inline const HydrogenSplines& Hydrogen() {
  static const HydrogenSplines fits = [] {
    const int n = 100;
    std::vector<double> r(n), v1(n), v2(n), v3(n);
    for (int i = 0; i < n; ++i) {
      const double x = 40.0 * (i / (n - 1.0)) * (i / (n - 1.0));
      r[i] = x;
      v1[i] = 2 * x * std::exp(-x);
      v2[i] = x * (2 - x) * std::exp(-x / 2) / (2 * std::sqrt(2.0));
      v3[i] = x * x * std::exp(-x / 2) / (2 * std::sqrt(6.0));
    }
    HydrogenSplines h;
    h.s1.Create(r, v1, 7);
    h.s2.Create(r, v2, 7);
    h.p2.Create(r, v3, 7);
    return h;
  }();
  return fits;
}

}  // namespace hydrogen_test
