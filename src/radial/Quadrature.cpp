// The class Quadrature: tables of the tabulated Gauss-Legendre rules and integration with them.
#include "radial/Quadrature.h"

#include <cstddef>
#include <iostream>
#include <utility>

#include "radial/Quad.h"

namespace {
constexpr int kRules = 7;
}  // namespace

Quadrature::Quadrature() {
  for (int n = 1; n <= kRules; ++n) {
    knots.push_back(Quad::GetKnots(n));
    weights.push_back(Quad::GetWeights(n));
  }
}

std::vector<double> Quadrature::GetKnots(int n) {
  if (n < 1 || n > kRules) {
    std::cout << "error: in Quadrature::GetKnots: numberOfKnots too big or smaller than 1" << std::endl;
    return {};
  }
  return knots[n - 1];
}

std::vector<double> Quadrature::GetKnots(int n, double a, double b) {
  return Quad::TrafoXpoints(GetKnots(n), a, b);
}

// On [-1, 1] every term is scaled by exactly 1, so this is the plain weighted sum.
double Quadrature::Integrate(std::vector<double> f) {
  return Integrate(std::move(f), -1, 1);
}

double Quadrature::Integrate(std::vector<double> f, double a, double b) {
  if (a == b) return 0;
  if (f.size() > static_cast<std::size_t>(kRules)) {
    std::cout << "error: in Quadrature::Integrate: numberOfKnots too big" << std::endl;
    return 0;
  }
  if (f.empty()) return 0;
  const std::vector<double>& w = weights[f.size() - 1];
  double sum = 0;
  for (std::size_t i = 0; i < f.size(); ++i) sum += w[i] * (b - a) / 2 * f[i];
  return sum;
}
