// The electron density of a d shell on the default 200^3 grid, for one atom and for two, on one
// thread and on all threads. Reports the samples and the peak memory of the process, which the
// result (one coordinate vector per sample) dominates.
#include <benchmark/benchmark.h>
#include <omp.h>
#include <sys/resource.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/CompactMatrix.h"
#include "radial/CubicSpline.h"
#include "radial/RealspaceDensity.h"

namespace {

// r times a 3d-like radial part, r^3 e^-r, on a grid to r = 15.
Interpolation::CubicSpline DRadial() {
  std::vector<double> r, f;
  for (int k = 0; k <= 1500; ++k) {
    const double x = 15.0 * k / 1500;
    r.push_back(x);
    f.push_back(x * x * x * std::exp(-x) / std::sqrt(720.0));
  }
  return Interpolation::CubicSpline(r, f);
}

// A dense Hermitian density matrix over n spin-orbitals: every pair coupled, so no entry is skipped.
CompactMatrixType DenseDensity(unsigned n) {
  CompactMatrixType rho{};
  rho.Ni = rho.Nj = n;
  rho.IsComplex = 1;
  InitCompactMatrix(&rho);
  double* d = static_cast<double*>(rho.Data);
  for (unsigned i = 0; i < n; ++i)
    for (unsigned j = 0; j < n; ++j) {
      d[2 * (i * n + j)] = i == j ? 0.6 : 0.05 / (1 + i + j);
      d[2 * (i * n + j) + 1] = i == j ? 0.0 : 0.01 * (static_cast<double>(i) - j) / (1 + i + j);
    }
  return rho;
}

void Density(benchmark::State& state, unsigned atoms) {
  const int threads = state.range(0) == 0 ? omp_get_num_procs() : static_cast<int>(state.range(0));
  omp_set_num_threads(threads);
  Interpolation::CubicSpline f = DRadial();
  CompactMatrixType rho = DenseDensity(10 * atoms);
  RadialFunctions functions(atoms, &f);
  std::vector<std::string> names(atoms, "3d");
  std::vector<std::vector<double>> positions = {{0, 0, 0}, {2.5, 0, 0}};
  positions.resize(atoms);
  size_t samples = 0;
  for (auto _ : state) {
    const std::vector<doubleVecValPair> grid =
        realspaceElectronDensity(rho, functions, names, positions, 200);
    samples = grid.size();
    benchmark::DoNotOptimize(grid.data());
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["threads"] = threads;
  state.counters["samples"] = static_cast<double>(samples);
  state.counters["peak_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  FreeCompactMatrix(&rho);
}

void BM_DensityOneAtom(benchmark::State& state) {
  Density(state, 1);
}
void BM_DensityTwoAtoms(benchmark::State& state) {
  Density(state, 2);
}

// Argument: threads, 0 for all processors.
BENCHMARK(BM_DensityOneAtom)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_DensityTwoAtoms)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
