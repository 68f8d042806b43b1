// Exact Gauss-Legendre rules of any order (Golub-Welsch) and the Legendre polynomials.
//
// Called from inside parallel regions: only local storage, no message, no exception, and the
// LAPACK call starts no threads of its own.
#pragma once

#include <vector>

namespace Quad {

// The Legendre polynomial P_n(x), by the three-term recurrence.
double LegendreP(double x, unsigned n);

// x and w become the n nodes (ascending) and weights of the exact n-point rule on [a, b]; the
// weights carry the factor (b - a) / 2, so a > b gives the negated integral. n = 0 gives empty
// vectors.
void GaussianQuadratureWeights(unsigned n, std::vector<double>& x, std::vector<double>& w, double a,
                               double b);
// The same on every interval of the grid: n (G - 1) nodes and weights, point j of interval i at
// i n + j; empty for a grid of fewer than two points.
void GaussianQuadratureWeights(unsigned n, const std::vector<double>& grid, std::vector<double>& x,
                               std::vector<double>& w);

}  // namespace Quad
