// One Slater integral on a grid, the parallel evaluation of integral lists and the grid forms of
// GetSlaterIntegrals.
#include "slater/SlaterIntegralEvaluation.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "core/Failure.h"
#include "core/Lapack.h"
#include "core/ParallelWork.h"
#include "core/ThreadBlock.h"
#include "core/Threads.h"
#include "core/Timing.h"
#include "radial/Quad.h"
#include "slater/RadialQuadrature.h"
#include "slater/SlaterTuple.h"

namespace {

// (A .* C)^T K (B .* D) with the 3n doubles of scratch.
double SlaterIntegralInto(int n, const double* A, const double* B, const double* C, const double* D,
                          const double* K, double* scratch) {
  // The three parts of scratch must not overlap: dsymv_ reads y while it writes z, and the dot
  // product afterwards still needs x.
  double* x = scratch;
  double* y = scratch + n;
  double* z = scratch + 2 * n;
  for (int i = 0; i < n; ++i) {
    x[i] = A[i] * C[i];
    y[i] = B[i] * D[i];
  }
  const double one = 1, zero = 0;
  const int inc = 1;
  // Since the BLAS takes K as column-major, "L" means the elements K[i + j n] with i >= j, and the
  // others are not read. With a beta of zero, z needs no initial value, so scratch may arrive
  // uninitialised. The last argument is the hidden length of the character argument.
  dsymv_("L", &n, &one, K, &n, y, &inc, &zero, z, &inc, 1);
  return ddot_(&n, x, &inc, z, &inc);
}

// One block for the three work arrays of SlaterIntegralInto, to be released with std::free. An n
// of 0 still asks for three doubles, so null means only that memory ran out.
double* NewScratch(int n) {
  auto* scratch =
      static_cast<double*>(std::malloc(sizeof(double) * 3 * static_cast<std::size_t>(n > 0 ? n : 1)));
  if (scratch == nullptr) Failure(1, "malloc fail in SlaterIntegral. size = %d", n);
  return scratch;
}

// Every (record, k) of the list: thread t of T takes the contiguous block of M / T records, one
// more for t < M mod T, starting at t (M / T) + min(t, M mod T). kernel(k), dual(i) and table(i)
// give the arrays of n values; each record is written by one thread alone.
template <class Kernel, class Dual, class Table>
int EvaluateList(int n, SSlaterIntegral* list, unsigned M, Kernel kernel, Dual dual, Table table) {
  // The sum is 64-bit because it soon leaves the 32-bit range: 1000 records of 3 orders with n =
  // 2000 give 1.2e10. It only decides whether starting threads pays off.
  int64_t work = 0;
  for (unsigned i = 0; i < M; ++i) work += int64_t{list[i].count} * n * n;
  int failed = 0;
  // The threads share out the integrals; a BLAS call that split each product over threads of its
  // own would crowd them, and its summation order would depend on that split.
  const int blasThreads = BlasThreads();
  SetBlasThreads(1);
#pragma omp parallel if (ParallelWorth(work)) reduction(| : failed)
  {
    // With M = 10 and four threads the blocks hold 3, 3, 2 and 2 records and start at 0, 3, 6 and
    // 8.
    const ThreadBlock block = StaticThreadBlock(M);
    // A thread with an empty block allocates nothing, so its null scratch is no failure. That is
    // why the next line tests the block again.
    double* scratch = block.end > block.begin ? NewScratch(n) : nullptr;
    if (block.end > block.begin && scratch == nullptr) failed = 1;
    // The region cannot be left by a return, so a thread without scratch skips its whole block
    // through this condition while the others finish theirs. The reduction then carries its
    // failure out.
    for (unsigned i = block.begin; scratch != nullptr && i < block.end; ++i) {
      SSlaterIntegral& s = list[i];
      // kernel is asked for the order s.k[m], not for the position m: orders 1 and 3 use kernels 1
      // and 3 and fill values 0 and 1. Positions 0 and 1 of index go to the duals and 2 and 3 to
      // the tables, so that the weights enter once for each electron.
      for (uint32_t m = 0; m < s.count; ++m)
        s.values[m] = SlaterIntegralInto(n, dual(s.index[0]), dual(s.index[1]), table(s.index[2]),
                                         table(s.index[3]), kernel(s.k[m]), scratch);
    }
    std::free(scratch);
  }
  // Reached after a failed allocation too, since failures are only recorded above. An early return
  // added between the two settings would leave the BLAS on one thread.
  SetBlasThreads(blasThreads);
  return failed;
}

// The raw kernels, duals and list of a grid form, released together unless the list is handed on.
struct RawParts {
  // There are kmax + 1 kernels, orders 0 to kmax, so kmax must be set before the kernels are
  // created and stay unchanged until they are released.
  double** kernels = nullptr;
  unsigned kmax = 0;
  double** duals = nullptr;
  unsigned nDuals = 0;
  SSlaterIntegral* list = nullptr;
  unsigned count = 0;
  // Runs on every early return of the grid forms, which therefore need no cleanup of their own.
  // The counts must match the arrays at that moment.
  ~RawParts() {
    FreeRawArrays(kernels, kmax + 1);
    FreeRawArrays(duals, nDuals);
    FreeSlaterIntegrals(list, count);
  }
  // Hands the list to the caller. Clearing the member makes FreeSlaterIntegrals return at its null
  // test, while the kernels and duals are still released with the object.
  SSlaterIntegral* Release(unsigned& n) {
    n = count;
    SSlaterIntegral* l = list;
    list = nullptr;
    count = 0;
    return l;
  }
};

int TooFewPoints(unsigned N) {
  if (N >= 2) return 0;
  return FailureIn(1, "GetSlaterIntegrals", "a grid of %u points; the quadrature needs at least 2", N);
}

// The kernels of the list's orders and its evaluation on raw tables of 2N values.
SSlaterIntegral* EvaluateRaw(RawParts& parts, double* const* tables, unsigned N, const double* grid,
                             unsigned& count) {
  // Zero until Release sets it, so each null return below leaves the caller with a count of 0. An
  // empty list skips the kernels and is still handed on as a non-null block.
  count = 0;
  if (parts.list == nullptr) return nullptr;
  if (parts.count > 0) {
    parts.kernels = CreateAllKernels(parts.kmax, N, grid);
    if (parts.kernels == nullptr) return nullptr;
    if (CalculateSlaterIntegrals(static_cast<int>(2 * N), parts.list, parts.count, parts.kernels, parts.duals,
                                 tables) != 0)
      return nullptr;
  }
  return parts.Release(count);
}

}  // namespace

// Allocates and frees scratch on each call. EvaluateList calls SlaterIntegralInto directly
// instead, to reuse one scratch for a thread's whole block.
double SlaterIntegral(int n, const double* A, const double* B, const double* C, const double* D,
                      const double* K) {
  double* scratch = NewScratch(n);
  if (scratch == nullptr) return std::numeric_limits<double>::quiet_NaN();
  const double value = SlaterIntegralInto(n, A, B, C, D, K, scratch);
  std::free(scratch);
  return value;
}

// The raw form takes duals before tables, the two vector forms below take tables before duals.
// Both arguments have the same type, so the compiler does not notice a swap.
int CalculateSlaterIntegrals(int n, SSlaterIntegral* list, unsigned count, double* const* kernels,
                             double* const* duals, double* const* tables) {
  return EvaluateList(
      n, list, count, [kernels](uint32_t k) { return kernels[k]; }, [duals](uint32_t i) { return duals[i]; },
      [tables](uint32_t i) { return tables[i]; });
}

int CalculateSlaterIntegrals(int n, SSlaterIntegral* list, unsigned count, double* const* kernels,
                             const std::vector<std::vector<double>>& tables,
                             const std::vector<std::vector<double>>& duals) {
  // The vectors are captured by reference to avoid copying the tables; the references stay valid
  // because EvaluateList finishes before this function returns.
  return EvaluateList(
      n, list, count, [kernels](uint32_t k) { return kernels[k]; },
      [&duals](uint32_t i) { return duals[i].data(); }, [&tables](uint32_t i) { return tables[i].data(); });
}

int CalculateSlaterIntegrals(int n, SSlaterIntegral* list, unsigned count,
                             const std::vector<std::vector<double>>& kernels,
                             const std::vector<std::vector<double>>& tables,
                             const std::vector<std::vector<double>>& duals) {
  return EvaluateList(
      n, list, count, [&kernels](uint32_t k) { return kernels[k].data(); },
      [&duals](uint32_t i) { return duals[i].data(); }, [&tables](uint32_t i) { return tables[i].data(); });
}

namespace {

// The tuples' integrals on relativistic tables; every position that a tuple names below positions.
SSlaterIntegral* RelativisticTables(const std::vector<std::vector<double>>& tables,
                                    const std::vector<double>& grid, const std::map<myarray, myarray>& tuples,
                                    std::size_t positions, unsigned& count) {
  const char* caller = "GetSlaterIntegrals";
  const unsigned N = static_cast<unsigned>(grid.size());
  if (TooFewPoints(N) != 0) return nullptr;
  if (tables.size() < positions) {
    FailureIn(1, caller, "%zu tables for %zu kappas", tables.size(), positions);
    return nullptr;
  }
  // Only the tables that a tuple can name are checked. Further tables may follow, but they too are
  // passed to CreateDualFunctions.
  for (std::size_t i = 0; i < positions; ++i)
    if (tables[i].size() != 2 * std::size_t{N}) {
      FailureIn(1, caller, "table %zu holds %zu values, the grid needs %u", i + 1, tables[i].size(), 2 * N);
      return nullptr;
    }
  std::vector<std::vector<double>> duals;
  if (CreateDualFunctions(tables, grid, duals, true) != 0) return nullptr;
  RawParts parts;
  parts.list = InitializeIntegrals(tuples, parts.count, parts.kmax);
  if (parts.list == nullptr) return nullptr;
  if (parts.count > 0) {
    parts.kernels = CreateAllKernels(parts.kmax, N, grid.data());
    if (parts.kernels == nullptr) return nullptr;
    // Each table holds 2N values, so the product runs over 2N: a grid of 100 points means n = 200
    // and kernels of 200 x 200.
    if (CalculateSlaterIntegrals(static_cast<int>(2 * N), parts.list, parts.count, parts.kernels, tables,
                                 duals) != 0)
      return nullptr;
  }
  return parts.Release(count);
}

}  // namespace

SSlaterIntegral* GetSlaterIntegrals(const std::vector<std::vector<double>>& tables,
                                    const std::vector<double>& grid, const std::vector<int>& kappas,
                                    unsigned& count, bool continuum) {
  // The tuples hold positions in kappas, so kappas.size() bounds every index they contain.
  return GetSlaterIntegrals(tables, grid,
                            continuum ? CreateContinuumTuple(kappas) : CreateSlaterTuple(kappas),
                            kappas.size(), count);
}

SSlaterIntegral* GetSlaterIntegrals(const std::vector<std::vector<double>>& tables,
                                    const std::vector<double>& grid, const std::map<myarray, myarray>& tuples,
                                    std::size_t positions, unsigned& count) {
  count = 0;
  // The flag is read once so that begin and end stay paired. All early returns lie inside
  // RelativisticTables, so none of them can skip EndTiming.
  const bool timed = (GlobalTimeOn & 0x100) != 0;
  if (timed) BeginTiming("Slater Integrals", &GlobalTime);
  SSlaterIntegral* list = RelativisticTables(tables, grid, tuples, positions, count);
  if (timed) EndTiming("Slater Integrals", &GlobalTime);
  return list;
}

SSlaterIntegral* GetSlaterIntegrals(double* const* tables, unsigned nFunctions, const double* grid,
                                    unsigned N, std::vector<int> kappas, unsigned& count) {
  count = 0;
  if (TooFewPoints(N) != 0) return nullptr;
  if (nFunctions < kappas.size()) {
    FailureIn(1, "GetSlaterIntegrals", "%u tables for %zu kappas", nFunctions, kappas.size());
    return nullptr;
  }
  RawParts parts;
  parts.duals = CreateDualFunctions(nFunctions, N, tables, grid);
  if (parts.duals == nullptr) return nullptr;
  // Set as soon as the duals exist, because the destructor of parts uses it on every later exit.
  parts.nDuals = nFunctions;
  // A null list is not tested here; EvaluateRaw turns it into a null result with count 0.
  parts.list = InitializeIntegrals(kappas, parts.count, parts.kmax, false);
  return EvaluateRaw(parts, tables, N, grid, count);
}

SSlaterIntegral* GetSlaterIntegrals(double* const* tables, unsigned nFunctions, const double* grid,
                                    unsigned N, int** tuples, unsigned nTuples) {
  if (TooFewPoints(N) != 0) return nullptr;
  // Of the eight ints, slots 0, 2, 4 and 6 are function positions and must lie in 0 ... nFunctions
  // - 1, since they index tables and duals unchecked later. The odd slots are kappas, which may be
  // negative.
  for (unsigned i = 0; i < nTuples; ++i)
    for (int m = 0; m < 4; ++m)
      if (tuples[i][2 * m] < 0 || static_cast<unsigned>(tuples[i][2 * m]) >= nFunctions) {
        FailureIn(1, "GetSlaterIntegrals", "tuple %u names function %d of %u", i + 1, tuples[i][2 * m],
                  nFunctions);
        return nullptr;
      }
  RawParts parts;
  parts.duals = CreateDualFunctions(nFunctions, N, tables, grid);
  if (parts.duals == nullptr) return nullptr;
  parts.nDuals = nFunctions;
  parts.list = InitializeIntegrals(tuples, nTuples, parts.kmax);
  // A tuple with an empty k range keeps its record with count 0, so record i belongs to tuple i
  // throughout.
  parts.count = parts.list != nullptr ? nTuples : 0;
  unsigned count = 0;
  return EvaluateRaw(parts, tables, N, grid, count);
}

SSlaterIntegral* GetSlaterIntegrals(const std::vector<Interpolation::InterpolatingFunction*>& functions,
                                    const std::vector<int>& kappas, unsigned& count, bool continuum) {
  const char* caller = "GetSlaterIntegrals";
  count = 0;
  if (functions.empty()) {
    FailureIn(1, caller, "no functions");
    return nullptr;
  }
  if (functions.size() < kappas.size()) {
    FailureIn(1, caller, "%zu functions for %zu kappas", functions.size(), kappas.size());
    return nullptr;
  }
  // Functions beyond the kappas are tested as well, because the loop that fills the tables
  // evaluates every one of them.
  for (std::size_t i = 0; i < functions.size(); ++i)
    if (functions[i] == nullptr) {
      FailureIn(1, caller, "function %zu is missing", i + 1);
      return nullptr;
    }
  // Three Gauss-Legendre points in every interval of the first function's abscissae.
  const std::vector<double> x = functions[0]->GetX();
  // Points and weights must come from the same abscissae and the same order 3 to match one by one:
  // 11 abscissae make 10 intervals and 30 points.
  const std::vector<double> grid = Quad::GetKnots(3, x);
  const std::vector<double> w = Quad::GetWeights(3, x);
  // Must stay ahead of x.front() and x.back() below, which are undefined for an empty vector.
  if (TooFewPoints(static_cast<unsigned>(grid.size())) != 0) return nullptr;
  const std::string problem = FunctionsOffGrid(functions, kappas.size(), x.front(), x.back(), "radial");
  if (!problem.empty()) {
    FailureIn(1, caller, "%s", problem.c_str());
    return nullptr;
  }
  std::vector<std::vector<double>> tables(functions.size()), duals(functions.size());
  for (std::size_t i = 0; i < functions.size(); ++i) {
    tables[i] = (*functions[i])(grid);
    // The weights go into the duals alone. Weighting the tables as well would count them twice for
    // each electron.
    duals[i] = tables[i] * w;
  }
  RawParts parts;
  parts.list = InitializeIntegrals(kappas, parts.count, parts.kmax, continuum);
  if (parts.list == nullptr) return nullptr;
  if (parts.count > 0) {
    std::vector<std::vector<double>> kernels;
    if (CreateAllKernels(parts.kmax, grid, kernels) != 0) return nullptr;
    // These functions have a single component, so n is the number of grid points and not twice
    // that number as in the relativistic forms.
    if (CalculateSlaterIntegrals(static_cast<int>(grid.size()), parts.list, parts.count, kernels, tables,
                                 duals) != 0)
      return nullptr;
  }
  return parts.Release(count);
}
