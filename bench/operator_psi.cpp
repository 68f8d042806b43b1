// O|psi> and <psi|O|psi> for the synthetic impurity model of ImpurityModel.h, on states grown
// by repeated application from one determinant, as a Lanczos run grows them, and cut to about
// 10^5 and 10^6 determinants.
// Reported: determinants of psi processed per second, on one thread and on all threads.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>

#include "ConserveBasisLoop.h"
#include "ImpurityModel.h"
#include "kernels/OperatorPsi.h"
#include "kernels/OperatorPsiConserveBasis.h"
#include "kernels/PsiOperatorPsi.h"
#include "operator/Operator.h"
#include "wavefunction/WaveFunction.h"

namespace {

using namespace impuritymodel;

struct Problem {
  OperatorType H;
  WaveFunctionType psi;
  uint64_t terms;
};

Problem& GetProblem(unsigned nbath, uint32_t size) {
  return CachedProblem<Problem>(nbath, size, [](unsigned b, uint32_t n) {
    Problem p;
    p.H = ImpurityHamiltonian(b);
    p.psi = GrowStateOnOneThread(p.H, b, n);
    p.terms = 0;
    for (unsigned L = 0; L <= p.H.MaxLength; ++L) p.terms += p.H.l[L].N;
    return p;
  });
}

int ThreadsOf(const benchmark::State& state) {
  return state.range(2) == 0 ? omp_get_num_procs() : static_cast<int>(state.range(2));
}

void Counters(benchmark::State& state, const Problem& p, int threads) {
  state.SetItemsProcessed(state.iterations() * int64_t(p.psi.N));
  state.counters["dets"] = p.psi.N;
  state.counters["terms"] = double(p.terms);
  state.counters["threads"] = threads;
}

void BM_OperatorPsi(benchmark::State& state) {
  Problem& p = GetProblem(static_cast<unsigned>(state.range(0)), static_cast<uint32_t>(state.range(1)));
  const int threads = ThreadsOf(state);
  const int saved = omp_get_max_threads();
  omp_set_num_threads(threads);
  uint32_t resultSize = 0;
  for (auto _ : state) {
    WaveFunctionType result;
    if (OperatorPsi(p.H, p.psi, &result) != 0) {
      state.SkipWithError("OperatorPsi failed");
      break;
    }
    resultSize = result.N;
    WaveFunctionFree(&result);
  }
  omp_set_num_threads(saved);
  Counters(state, p, threads);
  state.counters["result"] = resultSize;
}

void BM_PsiOperatorPsi(benchmark::State& state) {
  Problem& p = GetProblem(static_cast<unsigned>(state.range(0)), static_cast<uint32_t>(state.range(1)));
  const int threads = ThreadsOf(state);
  const int saved = omp_get_max_threads();
  omp_set_num_threads(threads);
  for (auto _ : state) {
    double e = 0.0;
    PsiOperatorPsiRR(p.H, p.psi, &e);
    benchmark::DoNotOptimize(e);
  }
  omp_set_num_threads(saved);
  Counters(state, p, threads);
}

// H|psi> into psi's own basis, as the solvers apply H once the basis is fixed: one
// pre-allocated result, zeroed and refilled every iteration.
void BM_OperatorPsiConserveBasis(benchmark::State& state) {
  Problem& p = GetProblem(static_cast<unsigned>(state.range(0)), static_cast<uint32_t>(state.range(1)));
  const int threads = ThreadsOf(state);
  const int saved = omp_get_max_threads();
  omp_set_num_threads(threads);
  if (!TimeConserveBasisRR(state, p.H, p.psi)) return;
  omp_set_num_threads(saved);
  Counters(state, p, threads);
}

// Arguments: bath modes, determinants in psi, threads (0: all).
void Cases(benchmark::internal::Benchmark* b) {
  // 10 bath modes hold fewer than 10^6 determinants at this filling.
  const int64_t cases[][2] = {{10, 100000}, {30, 100000}, {20, 1000000}, {30, 1000000}};
  for (const auto& c : cases) {
    for (int64_t threads : {1, 0}) b->Args({c[0], c[1], threads});
  }
  b->ArgNames({"bath", "dets", "threads"})->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_OperatorPsi)->Apply(Cases);
BENCHMARK(BM_PsiOperatorPsi)->Apply(Cases);
BENCHMARK(BM_OperatorPsiConserveBasis)->Apply(Cases);

}  // namespace

BENCHMARK_MAIN();
