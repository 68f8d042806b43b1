// Tabulated Gauss-Legendre rules of 1 to 7 points (six digits), on one interval or on every
// interval of a grid, and the affine map of reference points from [-1, 1] onto [a, b].
//
// A grid is an ascending list g_0 ... g_{G-1} with G - 1 intervals. Per-grid results list the n
// points of interval 0, then those of interval 1, and so on: point j of interval i at i * n + j.
// Bad input prints a message on standard output and gives an empty result or 0; nothing throws,
// so these run inside parallel regions.
#pragma once

#include <vector>

namespace Quad {

// Every element xi of x mapped to ((xi + 1) b + (1 - xi) a) / 2.
std::vector<double> TrafoXpoints(std::vector<double> x, double a, double b);

// The nodes of the n-point rule on [-1, 1], ascending, as tabulated (n = 1 ... 7; otherwise a
// message and an empty vector).
std::vector<double> GetKnots(unsigned n);
// The same nodes mapped onto [a, b].
std::vector<double> GetKnots(unsigned n, double a, double b);
// The nodes of every interval of the grid, n (G - 1) of them; empty for a bad n (with the
// message once per interval) or a grid of fewer than two points.
std::vector<double> GetKnots(unsigned n, std::vector<double> grid);

// The weights of the n-point rule on [-1, 1] as tabulated (n = 1 ... 7; otherwise a message and
// an empty vector). The six-digit weights of 3 points, for instance, sum to 2.000001.
std::vector<double> GetWeights(unsigned n);
// The weights of every interval of the grid: entry i n + j is w_j (g_{i+1} - g_i) / 2. Empty for
// a bad n (after the message) or a grid of fewer than two points.
std::vector<double> GetWeights(unsigned n, std::vector<double> grid);

// The integral over [a, b] of the function whose values at the nodes of the rule of size f.size()
// are f: sum of (b - a) / 2 w_i f_i. 0 at once for a = b; 0 with a message for more than 7 values
// or none.
double Integrate(std::vector<double> f, double a, double b);
// The integral over the grid of the function whose values at the per-grid nodes of the n-point
// rule are f (laid out as GetKnots(n, grid)). 0 with a message for n = 0, n > 7 or fewer values
// than nodes.
double Integrate(unsigned n, std::vector<double> grid, std::vector<double> f);

}  // namespace Quad

// Quad::TrafoXpoints for callers outside the namespace.
std::vector<double> TrafoXpoints(std::vector<double> x, double a, double b);
