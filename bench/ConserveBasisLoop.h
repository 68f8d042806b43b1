// The timed loop of H|psi> into psi's own basis, as the solvers apply H once the basis is
// fixed: one pre-allocated result, zeroed and refilled every iteration. Shared by the kernel
// benchmarks so that they time the same call the same way.
#pragma once

#include <benchmark/benchmark.h>

#include "kernels/OperatorPsiConserveBasis.h"
#include "operator/Operator.h"
#include "wavefunction/WaveFunction.h"

// Runs the benchmark's iterations of OperatorPsiConserveBasisPreAllocatedRR(H, psi). False when
// the result could not be set up (the benchmark is then skipped with an error); a failing kernel
// stops the iterations and skips the benchmark too.
inline bool TimeConserveBasisRR(benchmark::State& state, const OperatorType& H, const WaveFunctionType& psi) {
  WaveFunctionType result{};
  if (WaveFunctionInitCopyBasis(&result, psi) != 0) {
    state.SkipWithError("WaveFunctionInitCopyBasis failed");
    return false;
  }
  for (auto _ : state) {
    if (OperatorPsiConserveBasisPreAllocatedRR(H, psi, &result) != 0) {
      state.SkipWithError("OperatorPsiConserveBasisPreAllocatedRR failed");
      break;
    }
  }
  WaveFunctionFreeValues(&result);
  return true;
}
