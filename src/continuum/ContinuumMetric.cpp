// The metric of a continuum joint basis, overlaps of two sets of relativistic tables, and the
// block copy of a row-major matrix.
#include "continuum/ContinuumMetric.h"

#include <cstdlib>

#include "core/Failure.h"
#include "core/Lapack.h"
#include "slater/RadialQuadrature.h"

namespace {

// Builds the overlap matrix of bound plus continuum functions, overlaps between two table sets,
// and copies of matrix blocks. Both MetricCB forms settle the size and table length, then hand a
// raw buffer to FillMetric, which reads pointer tables and vector tables alike through the Data
// overloads. Overlaps are plain dot products because the grid weights already sit in the dual
// tables: CalcMetric makes its own duals, while MetricCB expects them ready.
double DotOver(int length, const double* x, const double* y) {
  const int one = 1;
  return length > 0 ? ddot_(&length, x, &one, y, &one) : 0.0;
}

const double* Data(const double* table) {
  return table;
}
const double* Data(const std::vector<double>& table) {
  return table.data();
}

// The identity on both diagonal blocks and the continuum-bound overlaps in both mirror places.
template <class Table>
void FillMetric(double* S, const Table* bound, const uint32_t* pos, unsigned m, const Table* cdual, int nc,
                int length) {
  const std::size_t N = m + static_cast<std::size_t>(nc);
  for (std::size_t k = 0; k < N * N; ++k) S[k] = 0.0;
  for (std::size_t k = 0; k < N; ++k) S[k * N + k] = 1.0;
  for (int i = 0; i < nc; ++i)
    for (unsigned j = 0; j < m; ++j) {
      const double s = DotOver(length, Data(cdual[i]), Data(bound[pos[j]]));
      // With m = 2 and nc = 1, N is 3, so the overlap for j = 0 lands in S[6] and its mirror in
      // S[2].
      S[(m + i) * N + j] = s;
      S[j * N + m + i] = s;
    }
}

}  // namespace

double* MetricCB(double* const* bound, const uint32_t* pos, unsigned m, double* const* cdual, int nc,
                 unsigned n, bool rel) {
  const std::size_t N = m + static_cast<std::size_t>(nc < 0 ? 0 : nc);
  // Asking for at least one double keeps an empty basis from looking like a failure, since
  // malloc(0) may return null.
  auto* S = static_cast<double*>(std::malloc(sizeof(double) * (N * N > 0 ? N * N : 1)));
  if (S == nullptr) {
    Failure(1, "malloc fail at g in MetricCB. size = %d\n", static_cast<int>(N * N));
    return nullptr;
  }
  FillMetric(S, bound, pos, m, cdual, nc < 0 ? 0 : nc, static_cast<int>(rel ? 2 * n : n));
  return S;
}

std::vector<double> MetricCB(std::vector<std::vector<double>> bound, const uint32_t* pos, unsigned m,
                             std::vector<std::vector<double>> cdual, int nc, unsigned n, bool rel) {
  const std::size_t N = m + static_cast<std::size_t>(nc < 0 ? 0 : nc);
  std::vector<double> S(N * N);
  FillMetric(S.data(), bound.data(), pos, m, cdual.data(), nc < 0 ? 0 : nc,
             static_cast<int>(rel ? 2 * n : n));
  return S;
}

std::vector<double> CalcMetric(std::vector<std::vector<double>> A, std::vector<std::vector<double>> B,
                               std::vector<double> r) {
  std::vector<std::vector<double>> duals;
  std::vector<double> result;
  // The weights go on B only; weighting both sets would count them twice. If the duals can't be
  // made, the caller gets an empty vector.
  if (CreateDualFunctions(B, r, duals, true) != 0) return result;
  const int length = static_cast<int>(2 * r.size());
  result.reserve(A.size() * B.size());
  for (const std::vector<double>& a : A)
    for (const std::vector<double>& d : duals) result.push_back(DotOver(length, d.data(), a.data()));
  return result;
}

double* SubMatrix(const double* M, int w, int r1, int r2, int c1, int c2) {
  const std::size_t rows = r2 >= r1 ? static_cast<std::size_t>(r2 - r1 + 1) : 0;
  const std::size_t columns = c2 >= c1 ? static_cast<std::size_t>(c2 - c1 + 1) : 0;
  const std::size_t size = rows * columns;
  auto* block = static_cast<double*>(std::malloc(sizeof(double) * (size > 0 ? size : 1)));
  if (block == nullptr) {
    Failure(1, "malloc fail at Msub in SubMatrix. size = %d\n", static_cast<int>(size));
    return nullptr;
  }
  // With w = 5, rows 1 to 2 and columns 2 to 3 copy entries 7, 8, 12 and 13 of M.
  std::size_t k = 0;
  for (std::size_t i = 0; i < rows; ++i)
    for (std::size_t j = 0; j < columns; ++j)
      block[k++] = M[(static_cast<std::size_t>(r1) + i) * static_cast<std::size_t>(w) + c1 + j];
  return block;
}

std::vector<double> SubMatrix(std::vector<double> M, int w, int r1, int r2, int c1, int c2) {
  std::vector<double> block;
  // A reversed range must leave before reserve, where a negative difference cast to size_t could
  // ask for an enormous block.
  if (r2 < r1 || c2 < c1) return block;
  block.reserve(static_cast<std::size_t>(r2 - r1 + 1) * static_cast<std::size_t>(c2 - c1 + 1));
  for (int r = r1; r <= r2; ++r)
    for (int c = c1; c <= c2; ++c)
      block.push_back(M[static_cast<std::size_t>(r) * static_cast<std::size_t>(w) + c]);
  return block;
}
