// The B-spline Slater-integral tables (value table, L_k, U_k, W_k for k = 0 ... 3) and the cell
// contractions of every record of an argon-size basis (Z = 18, the default knot grid of the atomic
// Hartree-Fock function, degree 7, the orbitals 1s 2s 2p 3s 3p), on one thread and on all threads.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <vector>

#include "radial/BSpline.h"
#include "radial/BSplineSlaterIntegrals.h"
#include "radial/TBSpline.h"

namespace {

constexpr unsigned kDegree = 7, kPoints = kDegree + 4;
constexpr int kMaxK = 3;

struct Basis {
  std::vector<double> knots;
  std::vector<BSpline::TBSpline> orbitals;
  std::vector<int> kappas = {-1, -1, -2, -1, -2};
};

// Smooth coefficient vectors vanishing at both ends; their values do not change the work.
Basis& Argon() {
  static Basis basis = [] {
    Basis b;
    const double Z = 18;
    BSpline::GenerateFisherGrid(3, 0.375, 15 * Z, Z, kDegree, b.knots);
    const std::size_t nB = b.knots.size() - kDegree - 1;
    for (std::size_t f = 0; f < b.kappas.size(); ++f) {
      std::vector<double> y(nB, 0.0);
      for (std::size_t j = 1; j + 1 < nB; ++j) y[j] = std::sin(0.05 * (f + 1) * j) * std::exp(-0.01 * j);
      b.orbitals.emplace_back(std::vector<double>{}, b.knots, y, kDegree);
    }
    return b;
  }();
  return basis;
}

struct Tables {
  std::vector<double> L, U, W;
};

std::vector<Tables> BuildTables(const std::vector<double>& t) {
  std::vector<double> values;
  HartreeFock::PutBSplinesOnQuadGrid(t, kDegree, kPoints, values);
  std::vector<Tables> tables(kMaxK + 1);
  for (int k = 0; k <= kMaxK; ++k) {
    HartreeFock::CalcOffDiagSlaterInts(t, values, kPoints, tables[k].L, tables[k].U, k, kDegree);
    HartreeFock::CalcDiagSlaterInts(t, values, kPoints, tables[k].W, k, kDegree);
  }
  return tables;
}

void TableKernels(benchmark::State& state, bool oneThread) {
  const Basis& b = Argon();
  const int saved = omp_get_max_threads();
  if (oneThread) omp_set_num_threads(1);
  for (auto _ : state) {
    std::vector<Tables> tables = BuildTables(b.knots);
    benchmark::DoNotOptimize(tables.data());
  }
  omp_set_num_threads(saved);
  state.counters["cells"] = static_cast<double>(b.knots.size() - 1);
}

// The records as GetSlaterIntegrals lists them, each R^k assembled by one thread.
void Contractions(benchmark::State& state, bool oneThread) {
  Basis& b = Argon();
  std::vector<BSpline::TBSpline*> splines;
  for (BSpline::TBSpline& f : b.orbitals) splines.push_back(&f);
  std::vector<SSlaterIntegral> records;
  GetSlaterIntegrals(splines, b.kappas, kPoints, records);
  const std::vector<Tables> tables = BuildTables(b.knots);
  const int saved = omp_get_max_threads();
  if (oneThread) omp_set_num_threads(1);
  const int n = static_cast<int>(records.size());
  for (auto _ : state) {
#pragma omp parallel for schedule(dynamic, 1)
    for (int i = 0; i < n; ++i) {
      const SSlaterIntegral& r = records[i];
      for (uint32_t m = 0; m < r.count; ++m) {
        const Tables& T = tables[r.k[m]];
        r.values[m] = HartreeFock::AssembleSlaterInts2(splines[r.index[0]]->y, splines[r.index[1]]->y,
                                                       splines[r.index[2]]->y, splines[r.index[3]]->y, T.L,
                                                       T.U, T.W, kDegree);
      }
    }
    benchmark::ClobberMemory();
  }
  omp_set_num_threads(saved);
  state.counters["records"] = n;
  for (SSlaterIntegral& r : records) FreeSlaterIntegral(&r);
}

void TablesOneThread(benchmark::State& state) {
  TableKernels(state, true);
}
void TablesAllThreads(benchmark::State& state) {
  TableKernels(state, false);
}
void ContractionsOneThread(benchmark::State& state) {
  Contractions(state, true);
}
void ContractionsAllThreads(benchmark::State& state) {
  Contractions(state, false);
}

}  // namespace

BENCHMARK(TablesOneThread)->Unit(benchmark::kMillisecond);
BENCHMARK(TablesAllThreads)->Unit(benchmark::kMillisecond);
BENCHMARK(ContractionsOneThread)->Unit(benchmark::kMillisecond);
BENCHMARK(ContractionsAllThreads)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
