// Test fixtures of the Slater-integral tests: radial grids whose points are the centres of their
// cells, and the hydrogen radial functions P = r R (Z = 1 unless given, normalised).
#pragma once

#include <cmath>
#include <vector>

namespace slater_test {

// r_i = R (i / (N - 1))^2.
inline std::vector<double> QuadraticGrid(unsigned N, double R) {
  std::vector<double> grid(N);
  for (unsigned i = 0; i < N; ++i) grid[i] = R * (double(i) / (N - 1)) * (double(i) / (N - 1));
  return grid;
}

// 0: 1s, 1: 2s, 2: 2p, 3: 3d, for nuclear charge Z.
inline double Hydrogen(int which, double r, double Z = 1) {
  const double x = Z * r, s = std::sqrt(Z);
  switch (which) {
    case 0:
      return s * 2 * x * std::exp(-x);
    case 1:
      return s * x * (2 - x) * std::exp(-x / 2) / (2 * std::sqrt(2.0));
    case 2:
      return s * x * x * std::exp(-x / 2) / (2 * std::sqrt(6.0));
    default:
      return s * 4 * x * x * x * std::exp(-x / 3) / (81 * std::sqrt(30.0));
  }
}
inline double P1s(double r) {
  return Hydrogen(0, r);
}
inline double P2s(double r) {
  return Hydrogen(1, r);
}
inline double P2p(double r) {
  return Hydrogen(2, r);
}

}  // namespace slater_test
