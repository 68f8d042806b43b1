// One evaluation of a pole list at one energy, on one thread and on the default team, over
// list lengths around the length at which the evaluation starts a team.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>

#include "greens/GreensEvaluation.h"

namespace {

void Evaluate(benchmark::State& state, bool oneThread) {
  ListOfPoles P;
  P.N = static_cast<uint32_t>(state.range(0));
  InitListOfPoles(&P);
  for (uint32_t j = 0; j < P.N; ++j) {
    P.a[j] = std::sin(0.37 * j) * 5;
    P.b[j] = 1.0 / P.N;
  }
  const int saved = omp_get_max_threads();
  if (oneThread) omp_set_num_threads(1);
  double omega = 0.1;
  for (auto _ : state) {
    Complex16 g = EvaluateListOfPoles(&P, omega, 0.1);
    benchmark::DoNotOptimize(g);
    omega += 1e-9;
  }
  omp_set_num_threads(saved);
  FreeListOfPoles(&P);
}

void OneThread(benchmark::State& state) {
  Evaluate(state, true);
}

void Team(benchmark::State& state) {
  Evaluate(state, false);
}

}  // namespace

BENCHMARK(OneThread)->RangeMultiplier(4)->Range(256, 65536);
BENCHMARK(Team)->RangeMultiplier(4)->Range(256, 65536);
BENCHMARK_MAIN();
