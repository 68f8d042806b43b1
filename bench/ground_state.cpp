// Ground states of the synthetic impurity model of ImpurityModel.h: the fixed-basis solver on a
// grown basis of 10^5 determinants (10 bath modes), and the whole block search from a few
// determinants (8 bath modes). Reported: wall time per
// solve, the ground-state energy, the final basis size and the peak resident memory of the
// process (getrusage). The build machine is heavily loaded: compare timings only within a run.
#include <benchmark/benchmark.h>
#include <omp.h>
#include <sys/resource.h>

#include <vector>

#include "ImpurityModel.h"
#include "core/Verbosity.h"
#include "groundstate/BlockGroundState.h"
#include "kernels/PsiOperatorPsi.h"
#include "wavefunction/BlockWaveFunction.h"
#include "wavefunction/WaveFunctionNorms.h"

namespace {

using namespace impuritymodel;

constexpr unsigned kBath = 10;

// Grown on one thread, so that the cut (the first elements) is the same in every run.
WaveFunctionType GrowStateSerially(const OperatorType& H, unsigned bath, uint32_t size) {
  const int saved = omp_get_max_threads();
  omp_set_num_threads(1);
  WaveFunctionType psi = GrowState(H, bath, size);
  omp_set_num_threads(saved);
  return psi;
}

double PeakResidentMiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024.0;  // kilobytes on Linux
}

void Report(benchmark::State& state, const OperatorType& H, const WaveFunctionType& psi0, int result) {
  state.counters["dets"] = psi0.N;
  state.counters["E0"] = PsiHermitianOperatorPsi(H, psi0);
  state.counters["result"] = result;
  state.counters["peakMiB"] = PeakResidentMiB();
  state.counters["threads"] = omp_get_max_threads();
  state.SetLabel("machine heavily loaded");
}

// Arguments: determinants of the fixed basis, states.
void BM_FixedBasisGroundState(benchmark::State& state) {
  const uint32_t saved = GlobalVerbosity;
  GlobalVerbosity = 0;
  OperatorType H = ImpurityHamiltonian(kBath);
  const unsigned npsi = static_cast<unsigned>(state.range(1));
  std::vector<WaveFunctionType> psi(npsi);
  int result = -1;
  for (auto _ : state) {
    state.PauseTiming();
    psi[0] = GrowStateSerially(H, kBath, static_cast<uint32_t>(state.range(0)));
    for (unsigned i = 1; i < npsi; ++i) WaveFunctionInitCopyBasis(&psi[i], psi[0]);
    for (unsigned i = 0; i < npsi; ++i) WaveFunctionRandomize(&psi[i]);
    state.ResumeTiming();
    result = BlockLanczosGroundStateConserveBasis(H, psi.data(), npsi, InitConvergenceSettings());
    state.PauseTiming();
    Report(state, H, psi[0], result);
    BlockWaveFunctionFree(psi.data(), npsi);
    state.ResumeTiming();
  }
  if (result != kGroundStateConverged && result != kGroundStateNotConverged)
    state.SkipWithError("solve failed");
  FreeOperator(&H);
  GlobalVerbosity = saved;
}

// Arguments: bath modes, states. The search grows the basis from a few determinants until the
// variances pass.
void BM_BlockGroundState(benchmark::State& state) {
  const uint32_t saved = GlobalVerbosity;
  GlobalVerbosity = 0;
  const unsigned bath = static_cast<unsigned>(state.range(0));
  OperatorType H = ImpurityHamiltonian(bath);
  const unsigned npsi = static_cast<unsigned>(state.range(1));
  DeterminantRestrictionType none;
  InitDeterminantRestriction(&none, 0, 0, 0);
  std::vector<WaveFunctionType> psi(npsi);
  int result = -1;
  for (auto _ : state) {
    state.PauseTiming();
    // npsi starting states on the first determinants reached from the start determinant.
    psi[0] = GrowStateSerially(H, bath, 4 * npsi);
    for (unsigned i = 1; i < npsi; ++i) WaveFunctionInitCopyBasis(&psi[i], psi[0]);
    for (unsigned i = 0; i < npsi; ++i) WaveFunctionRandomize(&psi[i]);
    ConvergenceSettingsType s = InitConvergenceSettings();
    state.ResumeTiming();
    result = BlockGroundState(H, npsi, &s, none, none, psi.data(), 0);
    state.PauseTiming();
    Report(state, H, psi[0], result);
    BlockWaveFunctionFree(psi.data(), npsi);
    state.ResumeTiming();
  }
  if (result != kGroundStateConverged && result != kGroundStateNotConverged)
    state.SkipWithError("search failed");
  FreeOperator(&H);
  GlobalVerbosity = saved;
}

BENCHMARK(BM_FixedBasisGroundState)
    ->Args({100000, 1})
    ->Args({100000, 4})
    ->ArgNames({"dets", "npsi"})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
// 8 bath modes: a sector of 48620 determinants, which the search grows into.
BENCHMARK(BM_BlockGroundState)
    ->Args({8, 1})
    ->Args({8, 4})
    ->ArgNames({"bath", "npsi"})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
