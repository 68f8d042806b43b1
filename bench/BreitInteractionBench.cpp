// The Breit interaction of the nine relativistic shells 1s to 3d5/2 (1s, 2s, 2p1/2, 2p3/2, 3s,
// 3p1/2, 3p3/2, 3d3/2, 3d5/2) given as cubic splines on 101 knots (100 intervals, 4 Gauss points
// each), on one thread and on all threads.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "RelativisticShellSet.h"
#include "operator/Operator.h"
#include "slater/BreitInteraction.h"

namespace {

const std::vector<int> kKappas = {-1, -1, 1, -2, -1, 1, -2, 2, -3};
const int kN[] = {1, 2, 2, 2, 3, 3, 3, 3, 3};
constexpr double kZ = 20;

RelativisticShellSet& Set() {
  static RelativisticShellSet s = MakeRelativisticShellSet(kKappas, kN, kZ, 101);
  return s;
}

void Run(benchmark::State& state, bool oneThread) {
  RelativisticShellSet& s = Set();
  RunOperatorBenchmark(state, oneThread, [&s](OperatorType* op) {
    if (CalcBreitInteraction(s.L, s.S, 4, s.modes, s.NF, kKappas, op) != 0) std::abort();
  });
}

void OneThread(benchmark::State& state) {
  Run(state, true);
}
void AllThreads(benchmark::State& state) {
  Run(state, false);
}

}  // namespace

BENCHMARK(OneThread)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(AllThreads)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
