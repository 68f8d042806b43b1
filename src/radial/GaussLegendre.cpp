// Exact Gauss-Legendre nodes and weights from the eigenvalues of the Jacobi matrix.
#include "radial/GaussLegendre.h"

#include <cmath>
#include <cstddef>

#include "core/Lapack.h"

namespace Quad {

double LegendreP(double x, unsigned n) {
  if (n == 0) return 1;
  double previous = 1, current = x;
  for (unsigned i = 2; i <= n; ++i) {
    const double next = ((2.0 * i - 1) * x * current - (i - 1.0) * previous) / i;
    previous = current;
    current = next;
  }
  return current;
}

void GaussianQuadratureWeights(unsigned n, std::vector<double>& x, std::vector<double>& w, double a,
                               double b) {
  // The nodes on [-1, 1] are the eigenvalues of the symmetric tridiagonal Jacobi matrix of the
  // Legendre polynomials: zero diagonal, off-diagonal i / sqrt(4 i^2 - 1).
  x.assign(n, 0.0);
  w.assign(n, 0.0);
  if (n == 0) return;
  std::vector<double> e(n - 1);
  for (unsigned i = 1; i < n; ++i) e[i - 1] = i / std::sqrt(4.0 * i * i - 1);
  // Eigenvalues only: dsteqr then iterates on the two diagonals alone and calls no BLAS routine
  // (those only update Z), so it starts no threads inside a parallel region; with COMPZ = 'N'
  // neither Z nor WORK is referenced.
  const int order = static_cast<int>(n), ldz = 1;
  double z = 0, work = 0;
  int info = 0;
  dsteqr_("N", &order, x.data(), e.data(), &z, &ldz, &work, &info, 1);
  for (unsigned k = 0; k < n; ++k) {
    const double xi = x[k];
    const double p = LegendreP(xi, n + 1);
    w[k] = 2 * (1 - xi * xi) / ((n + 1.0) * (n + 1.0) * p * p) * (b - a) / 2;
    x[k] = ((xi + 1) * b + (1 - xi) * a) / 2;
  }
}

void GaussianQuadratureWeights(unsigned n, const std::vector<double>& grid, std::vector<double>& x,
                               std::vector<double>& w) {
  const std::size_t intervals = grid.size() < 2 ? 0 : grid.size() - 1;
  x.assign(n * intervals, 0.0);
  w.assign(n * intervals, 0.0);
  std::vector<double> nodes, weights;
  for (std::size_t i = 0; i < intervals; ++i) {
    GaussianQuadratureWeights(n, nodes, weights, grid[i], grid[i + 1]);
    for (unsigned j = 0; j < n; ++j) {
      x[i * n + j] = nodes[j];
      w[i * n + j] = weights[j];
    }
  }
}

}  // namespace Quad
