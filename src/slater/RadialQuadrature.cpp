// Radial tables, midpoint-cell weights, dual functions and Coulomb kernels of Slater integrals.
#include "slater/RadialQuadrature.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/Failure.h"

// Only the first min(used, size) entries are looked at, so a list longer than used may hold
// functions that do not cover the grid. The first offender ends the search, and its number in the
// text counts from 1.
std::string FunctionsOffGrid(const std::vector<Interpolation::InterpolatingFunction*>& functions,
                             std::size_t used, double lo, double hi, const char* which) {
  char text[256];
  for (std::size_t j = 0; j < std::min(used, functions.size()); ++j) {
    const Interpolation::InterpolatingFunction* f = functions[j];
    if (f == nullptr) continue;
    // This test has to come before front() and back() are read, which are undefined on an empty
    // knot vector.
    if (f->x.size() < 2) {
      std::snprintf(text, sizeof text, "%s function %zu has %zu knots and covers no grid", which, j + 1,
                    f->x.size());
      return text;
    }
    // Written so that NaN knots or bounds fail too.
    if (!(f->x.front() <= lo && f->x.back() >= hi)) {
      std::snprintf(text, sizeof text,
                    "%s function %zu is given on r = %.10g to %.10g, which does not cover the grid r = %.10g "
                    "to %.10g",
                    which, j + 1, f->x.front(), f->x.back(), lo, hi);
      return text;
    }
  }
  return "";
}

std::vector<std::vector<double>> PutRelativisticSplineOnGrid(
    const std::vector<Interpolation::InterpolatingFunction*>& large,
    const std::vector<Interpolation::InterpolatingFunction*>& small, const std::vector<double>& grid,
    unsigned order) {
  const char* caller = "PutRelativisticSplineOnGrid";
  std::vector<std::vector<double>> tables;
  // The lengths are compared before the loop below indexes small with positions of large. Surplus
  // small functions are accepted and ignored.
  if (small.size() < large.size()) {
    FailureIn(1, caller, "%zu small components for %zu large ones", small.size(), large.size());
    return tables;
  }
  for (std::size_t j = 0; j < large.size(); ++j)
    if (large[j] == nullptr || small[j] == nullptr) {
      FailureIn(1, caller, "function %zu is missing", j + 1);
      return tables;
    }
  // An empty grid has no front() or back(), so the coverage test is skipped; the result is then
  // one table of length 0 per function.
  if (!grid.empty()) {
    std::string problem = FunctionsOffGrid(large, large.size(), grid.front(), grid.back(), "large-component");
    if (problem.empty())
      problem = FunctionsOffGrid(small, large.size(), grid.front(), grid.back(), "small-component");
    if (!problem.empty()) {
      FailureIn(1, caller, "%s", problem.c_str());
      return tables;
    }
  }
  const std::size_t N = grid.size();
  tables.assign(large.size(), std::vector<double>(2 * N));
  for (std::size_t j = 0; j < large.size(); ++j)
    for (std::size_t i = 0; i < N; ++i) {
      // Both components of function j share one row, the small one shifted by N, which is the
      // layout the doubled weights and kernels expect.
      tables[j][i] = (*large[j])(grid[i], order);
      tables[j][N + i] = (*small[j])(grid[i], order);
    }
  return tables;
}

namespace {

// The N midpoint-cell weights of the grid into w.
void MidpointWeights(unsigned N, const double* r, double* w) {
  // For r = 1, 3, 5 the loop gives w_0 = 2 (boundary 2) and w_1 = 2 (boundary 4); the remaining
  // stretch 5 - 4 = 1 is then added to w_1. The weights are 2, 3, 0 and sum to r_2 = 5.
  double boundary = 0;
  for (unsigned i = 0; i + 1 < N; ++i) {
    w[i] = 2 * (r[i] - boundary);
    boundary += w[i];
  }
  // N - 2 is unsigned and would wrap for N < 2, so callers must have passed GridTooShort first.
  w[N - 1] = 0;
  // The stretch is negative when the last cell reaches past the end of the grid: for r = 1, 4, 5
  // the boundary ends at 6, and w_1 drops from 4 to 3, which keeps the sum at 5.
  w[N - 2] += r[N - 1] - boundary;
}

// True means refused, with the message already sent, so callers only return their own empty
// result.
bool GridTooShort(unsigned N, const char* caller) {
  if (N >= 2) return false;
  FailureIn(1, caller, "a grid of %u points; the weights need at least 2", N);
  return true;
}

// The N x N kernel entry of grid points i <= j.
double KernelEntry(const double* r, unsigned i, unsigned j, unsigned k) {
  // The smaller radius belongs in the numerator, hence i <= j on an ascending grid. With k = 1,
  // r_i = 2 and r_j = 4 the entry is 2 / 16 = 0.125. The kernel loops start at 1, so a grid point
  // r_0 = 0 does not reach the division.
  return std::pow(r[i], static_cast<double>(k)) / std::pow(r[j], static_cast<double>(k) + 1);
}

}  // namespace

double* CreateWeights(unsigned N, const double* grid) {
  if (GridTooShort(N, "CreateWeights")) return nullptr;
  auto* w = static_cast<double*>(std::malloc(sizeof(double) * 2 * N));
  if (w == nullptr) {
    Failure(1, "malloc fail at weights in CreateWeights. size = %u\n", 2 * N);
    return nullptr;
  }
  MidpointWeights(N, grid, w);
  // The second half serves the small component, which lies on the same grid points as the large
  // one.
  std::memcpy(w + N, w, sizeof(double) * N);
  return w;
}

std::vector<double> CreateWeights(unsigned N, const std::vector<double>& grid) {
  // A grid longer than N is allowed; the weights then cover its first N points and sum to r_{N-1},
  // not to the last radius.
  if (grid.size() < N) {
    FailureIn(1, "CreateWeights", "a grid of %zu points, %u wanted", grid.size(), N);
    return {};
  }
  if (GridTooShort(N, "CreateWeights")) return {};
  std::vector<double> w(2 * std::size_t{N});
  MidpointWeights(N, grid.data(), w.data());
  std::copy(w.begin(), w.begin() + N, w.begin() + N);
  return w;
}

std::vector<double> CreateWeights(const std::vector<double>& grid) {
  const unsigned N = static_cast<unsigned>(grid.size());
  if (GridTooShort(N, "CreateWeights")) return {};
  std::vector<double> w(N);
  MidpointWeights(N, grid.data(), w.data());
  return w;
}

std::vector<double> Dual(const std::vector<double>& f, const std::vector<double>& w) {
  if (f.size() != w.size())
    Failure(0, "error in Dual: %lu = size(f) != size(w) = %lu", static_cast<unsigned long>(f.size()),
            static_cast<unsigned long>(w.size()));
  std::vector<double> out(f.size(), 0.0);
  // The shorter length bounds the loop, so neither vector is read past its end after the message;
  // the remaining entries keep the 0 they were created with.
  const std::size_t n = std::min(f.size(), w.size());
  for (std::size_t i = 0; i < n; ++i) out[i] = f[i] * w[i];
  return out;
}

// Each element is read before its place is written, so out may be the same array as a or b.
void Dual(int n, const double* a, const double* b, double* out) {
  for (int i = 0; i < n; ++i) out[i] = a[i] * b[i];
}

void vecMul(int n, const double* a, const double* b, double* out) {
  Dual(n, a, b, out);
}

std::vector<double> operator*(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) Failure(0, "error in operator*(vector,vector) : vectors of unequal length\n");
  std::vector<double> out(a.size(), 0.0);
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) out[i] = a[i] * b[i];
  return out;
}

int CreateDualFunctions(const std::vector<std::vector<double>>& tables, const std::vector<double>& grid,
                        std::vector<std::vector<double>>& duals, bool doubled) {
  duals.clear();
  const unsigned N = static_cast<unsigned>(grid.size());
  // The flag has to match the table length: tables of 2N values need the doubled weights, tables
  // of N values the single ones. Otherwise Dual reports unequal lengths for each table.
  const std::vector<double> w = doubled ? CreateWeights(N, grid) : CreateWeights(grid);
  // Accepted grids give at least two weights, so an empty vector can only mean that the grid was
  // refused.
  if (w.empty()) return 1;
  duals.reserve(tables.size());
  for (const std::vector<double>& table : tables) duals.push_back(Dual(table, w));
  return 0;
}

// n counts the rows to release. Rows that are still null do no harm, because free ignores null.
void FreeRawArrays(double** arrays, unsigned n) {
  if (arrays == nullptr) return;
  for (unsigned i = 0; i < n; ++i) std::free(arrays[i]);
  std::free(arrays);
}

double** CreateDualFunctions(unsigned n, unsigned N, double* const* tables, const double* grid) {
  double* w = CreateWeights(N, grid);
  if (w == nullptr) return nullptr;
  // At least one pointer is requested, since calloc may return null for size zero and that would
  // look like a lack of memory.
  auto** duals = static_cast<double**>(std::calloc(n > 0 ? n : 1, sizeof(double*)));
  if (duals == nullptr) {
    Failure(1, "malloc fail at dualfuns in CreateDualFunctions. size = %u\n", n);
    std::free(w);
    return nullptr;
  }
  for (unsigned j = 0; j < n; ++j) {
    duals[j] = static_cast<double*>(std::malloc(sizeof(double) * 2 * N));
    if (duals[j] == nullptr) {
      Failure(1, "malloc fail at dualfuns[%d] in CreateDualFunctions. size = %u\n", static_cast<int>(j),
              2 * N);
      // Rows 0 to j - 1 exist at this point, so j is the count to free; the weights are separate
      // and need their own release.
      FreeRawArrays(duals, j);
      std::free(w);
      return nullptr;
    }
    Dual(static_cast<int>(2 * N), tables[j], w, duals[j]);
  }
  std::free(w);
  return duals;
}

void CreateKernel(unsigned N, const double* grid, double* out, unsigned k) {
  const std::size_t n2 = 2 * std::size_t{N};
  // Clearing everything first leaves the rows and columns of grid point 0, that is 0 and N, at
  // zero, because the loops below skip them.
  std::memset(out, 0, sizeof(double) * n2 * n2);
  for (unsigned i = 1; i < N; ++i)
    for (unsigned j = i; j < N; ++j) {
      const double v = KernelEntry(grid, i, j, k);
      const std::size_t I = i, J = j, n = N;
      // With N = 3 a row has 6 entries, and the pair i = 1, j = 2 goes to offsets 8 and 13, 11 and
      // 31, 26 and 16, 29 and 34: one symmetric pair per line. For i = j some of the places
      // coincide and receive the same value twice.
      out[I * n2 + J] = out[J * n2 + I] = v;
      out[I * n2 + n + J] = out[(n + J) * n2 + I] = v;
      out[(n + I) * n2 + J] = out[J * n2 + n + I] = v;
      out[(n + I) * n2 + n + J] = out[(n + J) * n2 + n + I] = v;
    }
}

double** CreateAllKernels(unsigned kmax, unsigned N, const double* grid) {
  if (GridTooShort(N, "CreateAllKernels")) return nullptr;
  auto** kernels = static_cast<double**>(std::calloc(std::size_t{kmax} + 1, sizeof(double*)));
  if (kernels == nullptr) {
    Failure(1, "malloc fail at kernels in CreateAllKernels. size = %u\n", kmax + 1);
    return nullptr;
  }
  const std::size_t entries = 4 * std::size_t{N} * N;
  for (unsigned k = 0; k <= kmax; ++k) {
    kernels[k] = static_cast<double*>(std::malloc(sizeof(double) * entries));
    if (kernels[k] == nullptr) {
      Failure(1, "malloc fail at kernels[%u] in CreateAllKernels. size = %u\n", k,
              static_cast<unsigned>(entries));
      // Kernel k failed, so exactly the k kernels before it are released along with the pointer
      // array.
      FreeRawArrays(kernels, k);
      return nullptr;
    }
    CreateKernel(N, grid, kernels[k], k);
  }
  return kernels;
}

void CreateNonRelKernel(const std::vector<double>& grid, unsigned k, std::vector<double>& out) {
  const unsigned N = static_cast<unsigned>(grid.size());
  const std::size_t n = N;
  out.assign(n * n, 0.0);
  for (unsigned i = 1; i < N; ++i)
    for (unsigned j = i; j < N; ++j) out[i * n + j] = out[j * n + i] = KernelEntry(grid.data(), i, j, k);
}

int CreateAllKernels(unsigned kmax, const std::vector<double>& grid, std::vector<std::vector<double>>& out) {
  out.clear();
  if (GridTooShort(static_cast<unsigned>(grid.size()), "CreateAllKernels")) return 1;
  out.resize(std::size_t{kmax} + 1);
  // CreateNonRelKernel sizes and zeroes its target itself, so the empty vectors made by resize are
  // enough.
  for (unsigned k = 0; k <= kmax; ++k) CreateNonRelKernel(grid, k, out[k]);
  return 0;
}

std::vector<std::vector<double>> ConvertMatrix(double* const* matrix, unsigned rows, unsigned columns) {
  std::vector<std::vector<double>> result(rows);
  for (unsigned i = 0; i < rows; ++i) result[i].assign(matrix[i], matrix[i] + columns);
  return result;
}
