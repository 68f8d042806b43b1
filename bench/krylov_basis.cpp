// The Lanczos chain with its Krylov basis on the synthetic impurity model of ImpurityModel.h:
// 100 levels from a start of 10^5 determinants (10 bath modes), beside the three-vector chain
// of the same length. The two projection passes make the Krylov chain quadratic in the number
// of levels and it keeps every vector. Reported: wall time per chain, the largest vector and
// the peak resident memory of the process (getrusage). The build machine is heavily loaded:
// compare timings only within a run.
#include <benchmark/benchmark.h>
#include <omp.h>
#include <sys/resource.h>

#include <vector>

#include "ImpurityModel.h"
#include "core/Verbosity.h"
#include "krylov/LanczosTriDiagonalize.h"
#include "krylov/LanczosTriDiagonalizeKrylov.h"
#include "wavefunction/WaveFunctionConstruction.h"

namespace {

using namespace impuritymodel;

constexpr unsigned kBath = 10;

double PeakResidentMiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024.0;  // kilobytes on Linux
}

// Arguments: determinants of the start, levels, 1 for the Krylov chain (0 the three-vector one).
void BM_KrylovChain(benchmark::State& state) {
  const uint32_t size = static_cast<uint32_t>(state.range(0));
  const unsigned levels = static_cast<unsigned>(state.range(1));
  const bool krylov = state.range(2) != 0;
  const auto saved = GlobalVerbosity;
  GlobalVerbosity = 0;
  OperatorType H = ImpurityHamiltonian(kBath);
  const int threads = omp_get_max_threads();
  omp_set_num_threads(1);  // the same start in every run
  WaveFunctionType start = GrowState(H, kBath, size);
  omp_set_num_threads(threads);
  uint32_t largest = 0;
  int status = 0;
  for (auto _ : state) {
    state.PauseTiming();
    WaveFunctionType psi{};
    WaveFunctionCopy(start, &psi);
    TriDiagonalMatrixType M{};
    M.N = levels;
    InitTriDiagonalMatrix(&M);
    std::vector<WaveFunctionType> basis(levels);
    state.ResumeTiming();
    status = krylov ? LanczosTriDiagonalizeKrylov(H, psi, 1.4901161193847657e-10, &M, basis.data())
                    : LanczosTriDiagonalize(H, psi, 1.4901161193847657e-10, &M, 1.4901161193847657e-10);
    state.PauseTiming();
    for (WaveFunctionType& v : basis) {
      if (v.N > largest) largest = v.N;
      WaveFunctionFree(&v);
    }
    FreeTriDiagonalMatrix(&M);
    state.ResumeTiming();
  }
  if (status != 0) state.SkipWithError("chain failed");
  state.counters["dets"] = start.N;
  state.counters["largest"] = largest;
  state.counters["peakMiB"] = PeakResidentMiB();
  state.counters["threads"] = threads;
  state.SetLabel("machine heavily loaded");
  WaveFunctionFree(&start);
  FreeOperator(&H);
  GlobalVerbosity = saved;
}

BENCHMARK(BM_KrylovChain)
    ->Args({100000, 100, 0})
    ->Args({100000, 100, 1})
    ->ArgNames({"dets", "levels", "krylov"})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
