// The Coulomb operator of ten relativistic shells (1s, 2s, 2p1/2, 2p3/2, 3s, 3p1/2, 3p3/2, 3d3/2,
// 3d5/2, 4s) given as cubic splines on a 2000-point grid: a trapezoidal double sum per integral and
// the operator sum, on one thread and on all threads.
#include <benchmark/benchmark.h>

#include <vector>

#include "RelativisticShellSet.h"
#include "operator/Operator.h"
#include "slater/RelativisticCoulombOperator.h"

namespace {

const std::vector<int> kKappas = {-1, -1, 1, -2, -1, 1, -2, 2, -3, -1};
const int kN[] = {1, 2, 2, 2, 3, 3, 3, 3, 3, 4};
constexpr double kZ = 20;

RelativisticShellSet& Set() {
  static RelativisticShellSet s = MakeRelativisticShellSet(kKappas, kN, kZ, 2000);
  return s;
}

void Run(benchmark::State& state, bool oneThread) {
  RelativisticShellSet& s = Set();
  RunOperatorBenchmark(state, oneThread, [&s](OperatorType* op) {
    Create_Relativistic_Coulomb_Operator(s.L, s.S, s.modes, kKappas, s.NF, op);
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
