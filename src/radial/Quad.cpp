// Tabulated Gauss-Legendre rules of 1 to 7 points and their forms on intervals and grids.
#include "radial/Quad.h"

#include <cstddef>
#include <cstdio>
#include <iostream>
#include <utility>

namespace {

constexpr unsigned kLargestTabulatedRule = 7;

// Row n - 1 holds the n-point rule, stored as these six-digit decimals and not as the exact roots:
// results of the tabulated rules carry their rounding (the 3-point weights sum to 2.000001).
const std::vector<double> kKnots[kLargestTabulatedRule] = {
    {0},
    {-0.57735, 0.57735},
    {-0.774597, 0, 0.774597},
    {-0.861136, -0.339981, 0.339981, 0.861136},
    {-0.90618, -0.538469, 0, 0.538469, 0.90618},
    {-0.93247, -0.661209, -0.238619, 0.238619, 0.661209, 0.93247},
    {-0.949108, -0.741531, -0.405845, 0, 0.405845, 0.741531, 0.949108},
};
const std::vector<double> kWeights[kLargestTabulatedRule] = {
    {2},
    {1, 1},
    {0.555556, 0.888889, 0.555556},
    {0.347855, 0.652145, 0.652145, 0.347855},
    {0.236927, 0.478629, 0.568889, 0.478629, 0.236927},
    {0.171324, 0.360762, 0.467914, 0.467914, 0.360762, 0.171324},
    {0.129485, 0.279705, 0.38183, 0.417959, 0.38183, 0.279705, 0.129485},
};

bool IsTabulated(unsigned n) {
  return n >= 1 && n <= kLargestTabulatedRule;
}

// Row n of the table, or the message of the function named and an empty row.
std::vector<double> TabulatedRow(const std::vector<double> (&table)[kLargestTabulatedRule],
                                 const char* function, unsigned n) {
  if (!IsTabulated(n)) {
    std::printf("error in GaussQuad::%s: max number of knots = 7; got %u\n", function, n);
    std::fflush(stdout);
    return {};
  }
  return table[n - 1];
}

// The number of intervals of a grid; an empty grid has none (not G - 1 wrapped around).
std::size_t Intervals(const std::vector<double>& grid) {
  return grid.size() < 2 ? 0 : grid.size() - 1;
}

void IntegrateFailure(const char* what) {
  std::cout << "error: in GaussQuad::Integrate: " << what << std::endl;
}

}  // namespace

namespace Quad {

std::vector<double> TrafoXpoints(std::vector<double> x, double a, double b) {
  for (double& xi : x) xi = ((xi + 1) * b + (1 - xi) * a) / 2;
  return x;
}

std::vector<double> GetKnots(unsigned n) {
  return TabulatedRow(kKnots, "GetKnots", n);
}

std::vector<double> GetKnots(unsigned n, double a, double b) {
  return TrafoXpoints(GetKnots(n), a, b);
}

std::vector<double> GetKnots(unsigned n, std::vector<double> grid) {
  std::vector<double> knots;
  const std::size_t intervals = Intervals(grid);
  if (IsTabulated(n)) knots.reserve(n * intervals);
  for (std::size_t i = 0; i < intervals; ++i) {
    const std::vector<double> mapped = GetKnots(n, grid[i], grid[i + 1]);
    knots.insert(knots.end(), mapped.begin(), mapped.end());
  }
  return knots;
}

std::vector<double> GetWeights(unsigned n) {
  return TabulatedRow(kWeights, "GetWeights", n);
}

std::vector<double> GetWeights(unsigned n, std::vector<double> grid) {
  const std::vector<double> row = GetWeights(n);
  std::vector<double> weights;
  if (row.empty()) return weights;
  const std::size_t intervals = Intervals(grid);
  weights.reserve(n * intervals);
  for (std::size_t i = 0; i < intervals; ++i)
    for (double w : row) weights.push_back(w * (grid[i + 1] - grid[i]) / 2);
  return weights;
}

double Integrate(std::vector<double> f, double a, double b) {
  if (a == b) return 0;
  if (f.size() > kLargestTabulatedRule) {
    IntegrateFailure("number of knots too big");
    return 0;
  }
  const std::vector<double> w = GetWeights(static_cast<unsigned>(f.size()));
  double sum = 0;
  for (std::size_t i = 0; i < w.size(); ++i) sum += (b - a) / 2 * w[i] * f[i];
  return sum;
}

double Integrate(unsigned n, std::vector<double> grid, std::vector<double> f) {
  if (n > kLargestTabulatedRule) {
    IntegrateFailure("number of knots too big");
    return 0;
  }
  const std::vector<double> w = GetWeights(n);
  const std::size_t intervals = Intervals(grid);
  if (f.size() < w.size() * intervals) {
    IntegrateFailure("fewer function values than knots on the grid");
    return 0;
  }
  double sum = 0;
  for (std::size_t i = 0; i < intervals; ++i)
    for (std::size_t j = 0; j < w.size(); ++j) sum += w[j] * (grid[i + 1] - grid[i]) / 2 * f[i * n + j];
  return sum;
}

}  // namespace Quad

std::vector<double> TrafoXpoints(std::vector<double> x, double a, double b) {
  return Quad::TrafoXpoints(std::move(x), a, b);
}
