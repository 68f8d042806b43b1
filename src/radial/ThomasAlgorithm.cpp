// The tridiagonal solve without pivoting (forward sweep and back substitution).
#include "radial/ThomasAlgorithm.h"

#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

// Solves a tridiagonal system in time linear in the number of rows. After the length checks, the
// forward sweep removes the sub-diagonal and leaves row i as x_i + gamma_i x_{i+1} = delta_i; back
// substitution then runs from the last row up.
void RequireEntries(std::size_t rows, const char* name, std::size_t has, std::size_t needs) {
  if (has < needs)
    throw std::invalid_argument("tridiagonal system of " + std::to_string(rows) + " rows: the " + name +
                                " needs " + std::to_string(needs) + " entries, got " + std::to_string(has));
}

}  // namespace

void ThomasAlgorithm(const std::vector<double>& a, const std::vector<double>& b, const std::vector<double>& c,
                     const std::vector<double>& r, std::vector<double>& out) {
  const std::size_t n = b.size();
  if (n < 2)
    throw std::invalid_argument("tridiagonal system: needs at least 2 rows, got " + std::to_string(n));
  RequireEntries(n, "sub-diagonal", a.size(), n - 1);
  RequireEntries(n, "super-diagonal", c.size(), n - 1);
  RequireEntries(n, "right-hand side", r.size(), n);

  std::vector<double> gamma(n - 1), delta(n), solution(n, 0.0);
  // For a = {1}, b = {2, 2}, c = {1}, r = {3, 3}: gamma_0 = 0.5, delta_0 = 1.5, then x_1 = 1.5 /
  // 1.5 = 1 and x_0 = 1.
  gamma[0] = c[0] / b[0];
  delta[0] = r[0] / b[0];
  for (std::size_t i = 1; i + 1 < n; ++i) {
    const double f = b[i] - gamma[i - 1] * a[i - 1];
    gamma[i] = c[i] / f;
    delta[i] = (r[i] - delta[i - 1] * a[i - 1]) / f;
  }
  solution[n - 1] = (r[n - 1] - delta[n - 2] * a[n - 2]) / (b[n - 1] - a[n - 2] * gamma[n - 2]);
  for (std::size_t i = n - 1; i-- > 0;) solution[i] = delta[i] - gamma[i] * solution[i + 1];
  // Written last, so out may be the same vector as an input.
  out = std::move(solution);
}
