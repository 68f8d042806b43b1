// Quad::Integrate<F>: the exact n-point Gauss-Legendre integral of any function object over [a, b].
#pragma once

#include <cstddef>
#include <vector>

#include "radial/GaussLegendre.h"

namespace Quad {

// The sum of w_k f(x_k) over the nodes of the n-point rule on [a, b], in node order, with f called
// as f(double) (the scalar operator of an interpolating function). The weights carry (b - a) / 2:
// a > b gives the negated integral, a = b gives 0 for finite values, n = 0 gives 0. Exact for
// polynomials of degree 2n - 1.
template <class F>
double Integrate(const F& f, double a, double b, unsigned n) {
  std::vector<double> nodes, weights;
  GaussianQuadratureWeights(n, nodes, weights, a, b);
  double sum = 0;
  for (std::size_t k = 0; k < nodes.size(); ++k) sum += f(nodes[k]) * weights[k];
  return sum;
}

}  // namespace Quad
