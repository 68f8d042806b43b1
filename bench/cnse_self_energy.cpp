// The self-energy step of Tovrin.CNSE at a realistic size (100 decaying states, 1000 final
// states, 10 channels, 1000 energies) from given amplitudes, on one thread and on the team.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <complex>
#include <vector>

#include "spectra/CorrelatedSelfEnergy.h"

namespace {

void SelfEnergy(benchmark::State& state, bool oneThread) {
  const size_t nJ = 100, nI = 1000, K = 10;
  const unsigned NE = 1000;
  CNSEInput in;
  in.Emin = -5;
  in.dw = 0.01;
  in.gamma = 0.2;
  in.W.assign(K, std::vector<double>(1, 1.0));
  for (size_t k = 0; k < K; ++k) in.c.push_back(0.3 * k);
  for (size_t l = 0; l < nI; ++l) in.E.push_back(std::sin(0.7 * l) * 3);
  std::vector<std::complex<double>> N(nJ * K * nI);
  for (size_t i = 0; i < N.size(); ++i) N[i] = {std::cos(0.11 * i), std::sin(0.23 * i)};
  const int saved = omp_get_max_threads();
  if (oneThread) omp_set_num_threads(1);
  std::vector<CompactMatrixType> SE;
  for (auto _ : state) {
    CNSEMatricesFromAmplitudes(in, nJ, nI, NE, N, &SE);
    benchmark::DoNotOptimize(SE.data());
  }
  omp_set_num_threads(saved);
  CNSEFreeMatrices(&SE);
}

void OneThread(benchmark::State& state) {
  SelfEnergy(state, true);
}

void Team(benchmark::State& state) {
  SelfEnergy(state, false);
}

}  // namespace

BENCHMARK(OneThread)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(Team)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
