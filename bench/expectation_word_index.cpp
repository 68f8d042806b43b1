// <psi|O|psi> on states of 10^5 and 10^6 determinants of the synthetic impurity model of
// ImpurityModel.h, against the index of psi's words that such a call looks its images up in: the
// call for the whole Hamiltonian, for one hopping term c+_i c_j (a density-matrix element), the
// index alone, and the density matrix of the ten shell modes (100 such elements of one state).
// Reported: time per call, on one thread, four threads and all threads.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstdint>
#include <cstdlib>

#include "ImpurityModel.h"
#include "core/Matrix.h"
#include "kernels/DensityMatrix.h"
#include "kernels/PsiOperatorPsi.h"
#include "kernels/WordIndex.h"
#include "operator/Operator.h"
#include "wavefunction/WaveFunction.h"

namespace {

using namespace impuritymodel;

struct Problem {
  OperatorType H;
  OperatorType hop;  // c+_0 c_1
  WaveFunctionType psi;
};

Problem& GetProblem(unsigned nbath, uint32_t size) {
  return CachedProblem<Problem>(nbath, size, [](unsigned b, uint32_t n) {
    Problem p;
    p.H = ImpurityHamiltonian(b);
    p.psi = GrowStateOnOneThread(p.H, b, n);
    OperatorType& O = p.hop;
    InitOperator(&O);
    O.NFermion = p.H.NFermion;
    O.NWord = p.H.NWord;
    InitOperatorFixedLength(&O, 2, 10);
    const uint16_t term[2] = {An(1), Cr(0)};
    RealOperatorAddLader(&O, term, 2, 1.0);
    SetQComplexOperator(&O);
    return p;
  });
}

int Threads(const benchmark::State& state) {
  return state.range(2) == 0 ? omp_get_num_procs() : static_cast<int>(state.range(2));
}

template <class Body>
void Time(benchmark::State& state, Body&& body) {
  Problem& p = GetProblem(static_cast<unsigned>(state.range(0)), static_cast<uint32_t>(state.range(1)));
  const int threads = Threads(state);
  const int saved = omp_get_max_threads();
  omp_set_num_threads(threads);
  for (auto _ : state) body(p);
  omp_set_num_threads(saved);
  state.counters["dets"] = p.psi.N;
  state.counters["threads"] = threads;
}

void BM_ExpectationHamiltonian(benchmark::State& state) {
  Time(state, [](const Problem& p) {
    double e = 0.0;
    PsiOperatorPsiRR(p.H, p.psi, &e);
    benchmark::DoNotOptimize(e);
  });
}

void BM_ExpectationOneHopping(benchmark::State& state) {
  Time(state, [](const Problem& p) {
    double e = 0.0;
    PsiOperatorPsiRR(p.hop, p.psi, &e);
    benchmark::DoNotOptimize(e);
  });
}

void BM_WordIndexOfPsi(benchmark::State& state) {
  Time(state, [](const Problem& p) {
    WordIndex index(p.psi);
    benchmark::DoNotOptimize(index.Find(0));
  });
}

void BM_DensityMatrixOfTheShell(benchmark::State& state) {
  Time(state, [](const Problem& p) {
    unsigned short modes[kShell];
    for (unsigned k = 0; k < kShell; ++k) modes[k] = static_cast<unsigned short>(k);
    MatrixType rho;
    if (CalculatePartialDensityMatrix(&rho, p.psi, kShell, modes) != 0) std::abort();
    benchmark::DoNotOptimize(rho.Re[0][0]);
    FreeMatrix(&rho);
  });
}

// Arguments: bath modes, determinants in psi, threads (0: all).
void Cases(benchmark::internal::Benchmark* b) {
  const int64_t cases[][2] = {{30, 100000}, {30, 1000000}};
  for (const auto& c : cases) {
    for (int64_t threads : {1, 4, 0}) b->Args({c[0], c[1], threads});
  }
  b->ArgNames({"bath", "dets", "threads"})->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_ExpectationHamiltonian)->Apply(Cases);
BENCHMARK(BM_ExpectationOneHopping)->Apply(Cases);
BENCHMARK(BM_WordIndexOfPsi)->Apply(Cases);
BENCHMARK(BM_DensityMatrixOfTheShell)->Apply(Cases);

}  // namespace

BENCHMARK_MAIN();
