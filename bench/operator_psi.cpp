// O|psi> and <psi|O|psi> for an impurity-model Hamiltonian: every one-particle term of a
// 10-mode shell, random two-particle terms within it, bath levels and a hybridisation of each
// bath mode with one shell mode. The states are grown by repeated application from one
// determinant, as a Lanczos run grows them, and cut to about 10^5 and 10^6 determinants.
// Reported: determinants of psi processed per second, on one thread and on all threads.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <utility>

#include "kernels/OperatorPsi.h"
#include "kernels/OperatorPsiConserveBasis.h"
#include "kernels/PsiOperatorPsi.h"
#include "operator/Operator.h"
#include "wavefunction/WaveFunction.h"

namespace {

constexpr unsigned kShell = 10;
constexpr unsigned kShellElectrons = 5;
constexpr unsigned kTwoParticlePairs = 200;

uint16_t Cr(unsigned mode) {
  return static_cast<uint16_t>(0x8000 | mode);
}
uint16_t An(unsigned mode) {
  return static_cast<uint16_t>(mode);
}

// A real Hermitian impurity Hamiltonian on kShell + nbath fermion modes.
OperatorType ImpurityHamiltonian(unsigned nbath) {
  OperatorType H;
  InitOperator(&H);
  H.NFermion = kShell + nbath;
  H.NWord = (H.NFermion + 7) / 8;
  InitOperatorFixedLength(&H, 2, 10);
  InitOperatorFixedLength(&H, 4, 12);
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (unsigned i = 0; i < kShell; ++i) {
    for (unsigned j = i; j < kShell; ++j) {
      const double h = u(rng);
      const uint16_t ij[2] = {An(j), Cr(i)}, ji[2] = {An(i), Cr(j)};
      RealOperatorAddLader(&H, ij, 2, h);
      if (i != j) RealOperatorAddLader(&H, ji, 2, h);
    }
  }
  for (unsigned k = 0; k < kTwoParticlePairs; ++k) {
    unsigned i = rng() % kShell, j = rng() % kShell, a = rng() % kShell, b = rng() % kShell;
    if (i == j) j = (j + 1) % kShell;
    if (a == b) b = (b + 1) % kShell;
    const double v = 0.1 * u(rng);
    const uint16_t t[4] = {An(b), An(a), Cr(j), Cr(i)}, adj[4] = {An(i), An(j), Cr(a), Cr(b)};
    RealOperatorAddLader(&H, t, 4, v);
    RealOperatorAddLader(&H, adj, 4, v);
  }
  for (unsigned b = 0; b < nbath; ++b) {
    const unsigned m = kShell + b, d = b % kShell;
    const uint16_t n[2] = {An(m), Cr(m)}, in[2] = {An(m), Cr(d)}, out[2] = {An(d), Cr(m)};
    const double v = 0.3 + 0.1 * u(rng);
    RealOperatorAddLader(&H, n, 2, u(rng));
    RealOperatorAddLader(&H, in, 2, v);
    RealOperatorAddLader(&H, out, 2, v);
  }
  SetQComplexOperator(&H);
  return H;
}

unsigned KeyBits(uint32_t n) {
  unsigned bits = 10;
  while ((1u << bits) < 4 * n && bits < 26) ++bits;
  return bits;
}

// The first `size` determinants reached by repeated application of H from the determinant
// with kShellElectrons shell electrons and the lower half of the bath filled.
WaveFunctionType GrowState(const OperatorType& H, unsigned nbath, uint32_t size) {
  WaveFunctionType psi{};
  psi.NFermion = H.NFermion;
  psi.NBitsKey = KeyBits(size);
  WaveFunctionInit(&psi);
  unsigned char det[8] = {};
  for (unsigned k = 0; k < kShellElectrons; ++k) det[k / 8] |= static_cast<unsigned char>(0x80u >> (k % 8));
  for (unsigned k = kShell; k < kShell + nbath / 2; ++k)
    det[k / 8] |= static_cast<unsigned char>(0x80u >> (k % 8));
  RealWaveFunctionAddElement(&psi, det, 1.0);
  uint32_t before = 0;
  while (psi.N < size && psi.N > before) {
    before = psi.N;
    WaveFunctionType next;
    if (OperatorPsiRR(H, psi, &next) != 0) std::abort();
    WaveFunctionFree(&psi);
    psi = next;
  }
  WaveFunctionType cut{};
  cut.NFermion = H.NFermion;
  cut.NBitsKey = KeyBits(size);
  WaveFunctionInit(&cut);
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (uint32_t e = 1; e <= psi.N && e <= size; ++e)
    RealWaveFunctionAddElement(&cut, WaveFunctionDet(psi, e), u(rng));
  WaveFunctionFree(&psi);
  return cut;
}

struct Problem {
  OperatorType H;
  WaveFunctionType psi;
  uint64_t terms;
};

// Built once per (bath size, state size) and kept for the whole run.
Problem& GetProblem(unsigned nbath, uint32_t size) {
  static std::map<std::pair<unsigned, uint32_t>, std::unique_ptr<Problem>> cache;
  auto& slot = cache[{nbath, size}];
  if (!slot) {
    slot = std::make_unique<Problem>();
    slot->H = ImpurityHamiltonian(nbath);
    // Grown on one thread, so that the cut (the first elements) is the same in every run.
    const int saved = omp_get_max_threads();
    omp_set_num_threads(1);
    slot->psi = GrowState(slot->H, nbath, size);
    omp_set_num_threads(saved);
    slot->terms = 0;
    for (unsigned L = 0; L <= slot->H.MaxLength; ++L) slot->terms += slot->H.l[L].N;
  }
  return *slot;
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
  WaveFunctionType result{};
  if (WaveFunctionInitCopyBasis(&result, p.psi) != 0) {
    state.SkipWithError("WaveFunctionInitCopyBasis failed");
    return;
  }
  for (auto _ : state) {
    if (OperatorPsiConserveBasisPreAllocatedRR(p.H, p.psi, &result) != 0) {
      state.SkipWithError("OperatorPsiConserveBasisPreAllocatedRR failed");
      break;
    }
  }
  WaveFunctionFreeValues(&result);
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
