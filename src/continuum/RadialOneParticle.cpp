// One-particle matrix elements of the non-relativistic hydrogen-like Hamiltonian on radial tables.
#include "continuum/RadialOneParticle.h"

#include <algorithm>
#include <cstdint>

#include "core/Lapack.h"
#include "core/ParallelWork.h"
#include "core/ThreadBlock.h"

// The kinetic part pairs the two derivative tables, so no second derivative is needed. The
// quadrature weights already sit in A and B, which makes each integral a plain dot product.
double H0nonRelativistic(std::vector<double> A, const std::vector<double>& B, const std::vector<double>& G,
                         const std::vector<double>& D, std::vector<double> r, unsigned l, int Z) {
  const std::size_t n = std::min({A.size(), B.size(), G.size(), D.size(), r.size()});
  std::vector<double> U(n, 0.0), K(n, 0.0);
  const double ll = static_cast<double>(l * (l + 1));
  const double z = static_cast<double>(Z);
  // U and K start at zero, so skipping index 0 drops that point from both sums and avoids dividing
  // by zero. Only the first point is tested.
  for (std::size_t k = (n > 0 && r[0] == 0) ? 1 : 0; k < n; ++k) {
    // With l = 1, Z = 1 and r = 2 the factor is (2 / 4 - 1) / 2 = -0.25.
    U[k] = ((ll / (2 * r[k]) - z) / r[k]) * G[k];
    K[k] = 0.5 * D[k];
  }
  const int m = static_cast<int>(n), one = 1;
  if (m == 0) return 0;
  return ddot_(&m, B.data(), &one, K.data(), &one) + ddot_(&m, A.data(), &one, U.data(), &one);
}

void CalculateH0MatrixElements(const std::vector<std::vector<double>>& A,
                               const std::vector<std::vector<double>>& B,
                               const std::vector<std::vector<double>>& G,
                               const std::vector<std::vector<double>>& D, std::vector<double> r, unsigned l,
                               int Z, std::vector<std::vector<double>>& M) {
  const std::size_t rows = std::min(A.size(), B.size()), columns = std::min(G.size(), D.size());
  // Rows of A without a partner in B stay empty.
  M.assign(A.size(), {});
  const int64_t work = static_cast<int64_t>(rows * columns * r.size());
#pragma omp parallel if (ParallelWorth(work))
  {
    // M has its full length before the threads start, and each row is written by the thread whose
    // block holds it, so no lock is needed.
    const ThreadBlock block = StaticThreadBlock(static_cast<unsigned>(rows));
    for (std::size_t i = block.begin; i < block.end; ++i) {
      // Columns beyond the shorter of G and D keep this zero.
      M[i].assign(G.size(), 0.0);
      for (std::size_t j = 0; j < columns; ++j) M[i][j] = H0nonRelativistic(A[i], B[i], G[j], D[j], r, l, Z);
    }
  }
}
