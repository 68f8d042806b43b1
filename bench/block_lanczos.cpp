// Block Lanczos chains of the synthetic impurity model of ImpurityModel.h from three start states
// (random combinations on the first thousand determinants reached from the start determinant).
// With 10 bath modes the chain fills the sector of C(20, 10) = 184756 determinants within a few
// levels. Reported: wall time per chain, the determinants of the start block, the levels, the
// result code and the peak resident memory of the process (getrusage). The three-block form
// keeps three blocks alive, the Krylov form all of them. The build machine is heavily loaded:
// compare timings only within a run.
#include <benchmark/benchmark.h>
#include <omp.h>
#include <sys/resource.h>

#include <algorithm>
#include <vector>

#include "ImpurityModel.h"
#include "core/Verbosity.h"
#include "krylov/LanczosBlockTriDiagonalize.h"
#include "wavefunction/BlockWaveFunction.h"
#include "wavefunction/WaveFunctionNorms.h"

namespace {

using namespace impuritymodel;

constexpr unsigned kStates = 3;
constexpr uint32_t kStartDeterminants = 1000;

double PeakMiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024.0;  // kilobytes on Linux
}

// The start block: kStates random members on one basis.
std::vector<WaveFunctionType> StartBlock(const OperatorType& H, unsigned bath) {
  std::vector<WaveFunctionType> psi(kStates);
  psi[0] = GrowState(H, bath, kStartDeterminants);
  for (unsigned i = 1; i < kStates; ++i) WaveFunctionInitCopyBasis(&psi[i], psi[0]);
  for (unsigned i = 0; i < kStates; ++i) WaveFunctionRandomize(&psi[i]);
  return psi;
}

// Arguments: bath modes, levels of the chain, Krylov form (0 or 1).
void BM_BlockLanczosChain(benchmark::State& state) {
  const uint32_t saved = GlobalVerbosity;
  GlobalVerbosity = 0;
  const unsigned bath = static_cast<unsigned>(state.range(0));
  const unsigned levels = static_cast<unsigned>(state.range(1));
  const bool krylov = state.range(2) != 0;
  OperatorType H = ImpurityHamiltonian(bath);
  int result = -1;
  uint32_t largest = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<WaveFunctionType> psi = StartBlock(H, bath);
    state.counters["startDets"] = psi[0].N;
    BlockTriDiagonalMatrixType M;
    M.N = levels;
    M.BlockSize = kStates;
    M.QComplex = 0;
    InitBlockTridiagonalMatrix(&M);
    std::vector<WaveFunctionType*> basis(levels, nullptr);
    std::vector<unsigned> sizes(levels, 0);
    state.ResumeTiming();
    result = krylov ? LanczosBlockTriDiagonalizeKrylov(H, psi.data(), 1e-10, &M, basis.data(), sizes.data())
                    : LanczosBlockTriDiagonalize(H, psi.data(), 1e-10, &M, 0, true);
    state.PauseTiming();
    state.counters["peakMiB"] = PeakMiB();
    for (unsigned f = 0; f < levels && basis[f] != nullptr; ++f) largest = std::max(largest, basis[f][0].N);
    FreeLanczosBlockKrylovBasis(basis.data(), sizes.data(), levels);
    if (krylov) BlockWaveFunctionFree(psi.data(), kStates);
    FreeBlockTridiagonalMatrix(&M);
    state.ResumeTiming();
  }
  state.counters["result"] = result;
  state.counters["threads"] = omp_get_max_threads();
  if (krylov) state.counters["largestBlockDets"] = largest;
  state.SetLabel("machine heavily loaded");
  if (result != 0) state.SkipWithError("block Lanczos failed");
  FreeOperator(&H);
  GlobalVerbosity = saved;
}

BENCHMARK(BM_BlockLanczosChain)
    ->Args({10, 20, 0})
    ->Args({10, 8, 1})
    ->ArgNames({"bath", "levels", "krylov"})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
