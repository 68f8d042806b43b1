// Eigendifferential wave packets at a radius, on grids and as splines, and their energies.
#include "continuum/Eigendifferential.h"

#include <cmath>
#include <cstdio>

#include "core/SpecialFunctions.h"
#include "radial/Quadrature.h"

namespace {

constexpr int kGridOrder = 4;

// Lower bound of window i. K1(i) equals K0(i + 1), so neighbouring windows meet without a gap. E0
// = 0.5 and dE = 1.5 make window 0 run from k = 1 to k = 2; a negative energy gives NaN.
double K0(double E0, double dE, unsigned i) {
  return std::sqrt(2 * (E0 + i * dE));
}
double K1(double E0, double dE, unsigned i) {
  return std::sqrt(2 * (E0 + (i + 1) * dE));
}

}  // namespace

// f is sampled at the knots for [k0, k1], and Integrate must get the values in knot order with the
// same bounds. The divisor is the square root of the width, not the width: a constant f = 1 over
// [1, 1.25] gives 0.25 / 0.5 = 0.5.
double EvaluateEigendifferential(FreeParticleFunction f, double r, int q, double k0, double k1, int order) {
  Quadrature rule;
  const std::vector<double> knots = rule.GetKnots(order, k0, k1);
  std::vector<double> values(knots.size());
  for (size_t i = 0; i < knots.size(); ++i) values[i] = f(r, q, knots[i]);
  return rule.Integrate(values, k0, k1) / std::sqrt(k1 - k0);
}

std::vector<double> GetEigenDiffOnGrid(std::vector<double> grid, int kappa, double k0, double k1) {
  const size_t n = grid.size();
  std::vector<double> table(2 * n, 0.0);
  for (size_t j = 0; j < n; ++j) {
    const double r = grid[j];
    table[j] = r * EvaluateEigendifferential(WaveFunFreeParticleG, r, kappa, k0, k1, kGridOrder);
    table[n + j] = r * EvaluateEigendifferential(WaveFunFreeParticleF, r, kappa, k0, k1, kGridOrder);
  }
  return table;
}

void GetEigenDiffOnGrid(const std::vector<double>& grid, int q, double k0, double k1, FreeParticleFunction f,
                        std::vector<double>& out) {
  if (out.size() != grid.size()) {
    std::printf("eigendiff not properly initialized");
    std::fflush(stdout);
    return;
  }
  for (size_t j = 0; j < grid.size(); ++j)
    out[j] = grid[j] * EvaluateEigendifferential(f, grid[j], q, k0, k1, kGridOrder);
}

std::vector<std::vector<double>> CreateEigenDiffsOnGrid(const std::vector<double>& grid, int kappa, double E0,
                                                        double dE, unsigned count) {
  std::vector<std::vector<double>> tables;
  tables.reserve(count);
  for (unsigned i = 0; i < count; ++i)
    tables.push_back(GetEigenDiffOnGrid(grid, kappa, K0(E0, dE, i), K1(E0, dE, i)));
  return tables;
}

void CreateEigenDiffs(const std::vector<double>& grid, int l, double E0, double dE, unsigned count,
                      std::vector<Interpolation::CubicSpline*>& splines) {
  // One buffer serves every window; its length must match the grid, or GetEigenDiffOnGrid returns
  // without filling it.
  std::vector<double> values(grid.size());
  for (unsigned i = 0; i < count; ++i) {
    GetEigenDiffOnGrid(grid, l, K0(E0, dE, i), K1(E0, dE, i), WaveFunFreeParticleNonRelativistic, values);
    splines[i]->Create(grid, values);
  }
}

void CreateEigenDiffs(const std::vector<double>& grid, int kappa, double E0, double dE, unsigned count,
                      std::vector<Interpolation::CubicSpline*>& splinesG,
                      std::vector<Interpolation::CubicSpline*>& splinesF) {
  std::vector<double> values(grid.size());
  for (unsigned i = 0; i < count; ++i) {
    GetEigenDiffOnGrid(grid, kappa, K0(E0, dE, i), K1(E0, dE, i), WaveFunFreeParticleG, values);
    // The G spline is built before the same buffer is refilled with the F packet; filling both
    // first would give the two splines the same component.
    splinesG[i]->Create(grid, values);
    GetEigenDiffOnGrid(grid, kappa, K0(E0, dE, i), K1(E0, dE, i), WaveFunFreeParticleF, values);
    splinesF[i]->Create(grid, values);
  }
}

std::vector<std::vector<double>> CreateEigenDifferentialEnergies(unsigned count, double E0, double dE) {
  std::vector<std::vector<double>> E(count, std::vector<double>(count, 0.0));
  for (unsigned i = 0; i < count; ++i) {
    const double k0 = K0(E0, dE, i), k1 = K1(E0, dE, i);
    // The integral of k^2 / 2 is (k1^3 - k0^3) / 6; dividing by k1 - k0 cancels that factor, so a
    // window of zero width causes no division by zero. k0 = 1 and k1 = 2 give 7 / 6.
    E[i][i] = (k0 * k0 + k1 * k1 + k0 * k1) / 6;
  }
  return E;
}
