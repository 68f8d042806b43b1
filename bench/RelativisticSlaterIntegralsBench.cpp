// All Slater integrals of a relativistic set of ten shells (1s, 2s, 2p1/2, 2p3/2, 3s, 3p1/2,
// 3p3/2, 3d3/2, 3d5/2, 4s) from tables on a 1000-point grid (2N x 2N kernels of 32 MB, one per k)
// and from B-spline expansions, on one thread and on all threads.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <vector>

#include "radial/TBSpline.h"
#include "slater/SlaterIntegralEvaluation.h"
#include "slater/SlaterTuple.h"

namespace {

const std::vector<int> kKappas = {-1, -1, 1, -2, -1, 1, -2, 2, -3, -1};
const int kN[] = {1, 2, 2, 2, 3, 3, 3, 3, 3, 4};
constexpr double kZ = 20;

// A smooth hydrogen-like large component r^(l+1) e^(-Z r / n) and a small one of about a
// hundredth of it; their values do not change the work.
double Large(int f, double r) {
  const int l = LOfKappa(kKappas[f]);
  return std::pow(kZ * r, l + 1) * std::exp(-kZ * r / kN[f]);
}
double Small(int f, double r) {
  return 0.01 * Large(f, r) * (1 - kZ * r / kN[f]);
}

struct TableSet {
  std::vector<double> grid;
  std::vector<std::vector<double>> tables;
};

const TableSet& Tables() {
  static const TableSet set = [] {
    TableSet s;
    const unsigned N = 1000;
    const double R = 40 / kZ;
    for (unsigned i = 0; i < N; ++i) s.grid.push_back(R * (double(i) / (N - 1)) * (double(i) / (N - 1)));
    for (int f = 0; f < int(kKappas.size()); ++f) {
      std::vector<double> t(2 * N);
      for (unsigned i = 0; i < N; ++i) {
        t[i] = Large(f, s.grid[i]);
        t[N + i] = Small(f, s.grid[i]);
      }
      s.tables.push_back(t);
    }
    return s;
  }();
  return set;
}

struct SplineSet {
  std::vector<BSpline::TBSpline> large, small;
  std::vector<BSpline::TBSpline*> L, S;
};

SplineSet& Splines() {
  static SplineSet set = [] {
    SplineSet s;
    std::vector<double> r;
    for (int i = 0; i < 120; ++i) r.push_back(40 / kZ * (i / 119.0) * (i / 119.0));
    for (int f = 0; f < int(kKappas.size()); ++f) {
      std::vector<double> yl, ys;
      for (double x : r) {
        yl.push_back(Large(f, x));
        ys.push_back(Small(f, x));
      }
      s.large.emplace_back();
      s.large.back().Create(r, yl, 7);
      s.small.emplace_back();
      s.small.back().Create(r, ys, 7);
    }
    for (std::size_t f = 0; f < s.large.size(); ++f) {
      s.L.push_back(&s.large[f]);
      s.S.push_back(&s.small[f]);
    }
    return s;
  }();
  return set;
}

void Run(benchmark::State& state, bool oneThread, bool bsplines) {
  const int saved = omp_get_max_threads();
  if (oneThread) omp_set_num_threads(1);
  std::size_t integrals = 0;
  for (auto _ : state) {
    if (bsplines) {
      SplineSet& s = Splines();
      std::vector<SSlaterIntegral> list;
      GetSlaterIntegrals(s.L, s.S, kKappas, 8, list);
      integrals = list.size();
      for (SSlaterIntegral& i : list) FreeSlaterIntegral(&i);
    } else {
      unsigned count = 0;
      SSlaterIntegral* list = GetSlaterIntegrals(Tables().tables, Tables().grid, kKappas, count, false);
      integrals = count;
      FreeSlaterIntegrals(list, count);
    }
  }
  state.counters["integrals"] = double(integrals);
  state.counters["threads"] = oneThread ? 1 : saved;
  omp_set_num_threads(saved);
}

void TablesOneThread(benchmark::State& state) {
  Run(state, true, false);
}
void TablesAllThreads(benchmark::State& state) {
  Run(state, false, false);
}
void BSplinesOneThread(benchmark::State& state) {
  Run(state, true, true);
}
void BSplinesAllThreads(benchmark::State& state) {
  Run(state, false, true);
}

}  // namespace

BENCHMARK(TablesOneThread)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(TablesAllThreads)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BSplinesOneThread)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BSplinesAllThreads)->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK_MAIN();
