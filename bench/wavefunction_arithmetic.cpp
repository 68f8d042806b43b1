// Addition and scalar products of wave functions of a million determinants (and blocks of them), on a shared
// basis and in different bases, over team sizes 1, 2, 4 and all threads. On a machine shared
// with other work run it with OMP_WAIT_POLICY=passive: spinning barriers of a team whose
// threads are preempted make every region cost a time slice.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstdint>
#include <cstring>

#include "core/CompactMatrix.h"
#include "wavefunction/BlockWaveFunction.h"
#include "wavefunction/BlockWaveFunctionAlgebra.h"
#include "wavefunction/WaveFunction.h"
#include "wavefunction/WaveFunctionArithmetic.h"
#include "wavefunction/WaveFunctionNorms.h"

namespace {

constexpr uint32_t kCount = 1u << 20;
constexpr uint32_t kNFermion = 64;  // 8-byte determinants
constexpr uint32_t kBits = 20;

void AddDet(WaveFunctionType* fn, uint64_t j, double re, double im) {
  const uint64_t key = (j + 1) * 0x9E3779B97F4A7C15ull;  // odd multiplier: distinct keys
  unsigned char det[8];
  std::memcpy(det, &key, 8);
  fn->QComplex ? ComplexWaveFunctionAddElement(fn, det, re, im) : RealWaveFunctionAddElement(fn, det, re);
}

// A function of kCount determinants from offset on (so two functions overlap partly).
WaveFunctionType Make(uint32_t complex, uint64_t offset) {
  WaveFunctionType fn{};
  fn.QComplex = complex;
  fn.NFermion = kNFermion;
  fn.NBitsKey = kBits;
  WaveFunctionInit(&fn);
  for (uint64_t j = 0; j < kCount; ++j) AddDet(&fn, j + offset, 1.0 / (1 + j % 97), 0.5);
  return fn;
}

struct Pair {
  WaveFunctionType a, b, shared;
};

const Pair& Functions(uint32_t complex) {
  static Pair pairs[2];
  static bool made[2] = {false, false};
  if (!made[complex]) {
    pairs[complex].a = Make(complex, 0);
    pairs[complex].b = Make(complex, kCount / 2);
    WaveFunctionInitCopyBasis(&pairs[complex].shared, pairs[complex].a);
    made[complex] = true;
  }
  return pairs[complex];
}

int Threads(const benchmark::State& state) {
  return state.range(1) == 0 ? omp_get_num_procs() : int(state.range(1));
}

void BM_AddSameBasis(benchmark::State& state) {
  const Pair& p = Functions(uint32_t(state.range(0)));
  omp_set_num_threads(Threads(state));
  for (auto _ : state) {
    p.a.QComplex ? ComplexWaveFunctionAddMultipliedSameBasis(p.shared, p.a, 0.5)
                 : RealWaveFunctionAddMultipliedSameBasis(p.shared, p.a, 0.5);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_AddConserveBasis(benchmark::State& state) {
  const Pair& p = Functions(uint32_t(state.range(0)));
  omp_set_num_threads(Threads(state));
  WaveFunctionType target = p.a;
  for (auto _ : state) {
    p.a.QComplex ? ComplexWaveFunctionAddMultipliedConserveBasis(&target, p.b, 1e-3)
                 : RealWaveFunctionAddMultipliedConserveBasis(&target, p.b, 1e-3);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_DotSameBasis(benchmark::State& state) {
  const Pair& p = Functions(uint32_t(state.range(0)));
  omp_set_num_threads(Threads(state));
  for (auto _ : state) {
    double re, im;
    WaveFunctionDotProductSameBasis(p.a, p.shared, &re, &im);
    benchmark::DoNotOptimize(re);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_DotDifferentBasis(benchmark::State& state) {
  const Pair& p = Functions(uint32_t(state.range(0)));
  omp_set_num_threads(Threads(state));
  for (auto _ : state) {
    double re, im;
    WaveFunctionDotProduct(p.a, p.b, &re, &im);
    benchmark::DoNotOptimize(re);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

// Union addition: the look-ups and the adds to present determinants run on the team, the
// appends of new ones on the calling thread (half of the source is new here).
void BM_AddUnionBasis(benchmark::State& state) {
  const Pair& p = Functions(uint32_t(state.range(0)));
  omp_set_num_threads(Threads(state));
  for (auto _ : state) {
    state.PauseTiming();
    WaveFunctionType target = Make(p.a.QComplex, 0);
    state.ResumeTiming();
    WaveFunctionAddUnionBasis(&target, p.b);
    state.PauseTiming();
    WaveFunctionFree(&target);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

// The block form as the block Lanczos step uses it: a block of three members less a 3 x 3
// combination of another block of three that shares half of its determinants.
constexpr unsigned kMembers = 3;

void MakeBlock(WaveFunctionType* block, uint32_t complex, uint64_t offset) {
  block[0] = Make(complex, offset);
  for (unsigned k = 1; k < kMembers; ++k) {
    WaveFunctionInitCopyBasis(&block[k], block[0]);
    for (uint32_t i = 1; i <= block[0].N; ++i) {
      WaveFunctionRe(block[k], i) = WaveFunctionRe(block[0], i) * (k + 1);
      if (complex) WaveFunctionIm(block[k], i) = -0.25 * k;
    }
  }
}

void BM_BlockSubtractUnionBasis(benchmark::State& state) {
  const uint32_t complex = uint32_t(state.range(0));
  omp_set_num_threads(Threads(state));
  WaveFunctionType source[kMembers];
  MakeBlock(source, complex, kCount / 2);
  CompactMatrixType M;
  M.Ni = kMembers;
  M.Nj = kMembers;
  M.IsComplex = complex;
  InitCompactMatrix(&M);
  auto* m = static_cast<double*>(M.Data);
  for (unsigned e = 0; e < (complex ? 2 : 1) * kMembers * kMembers; ++e) m[e] = 0.1 * (e + 1);
  for (auto _ : state) {
    state.PauseTiming();
    WaveFunctionType target[kMembers];
    MakeBlock(target, complex, 0);
    state.ResumeTiming();
    complex ? ComplexBlockWaveFunctionSubtractMultipliedUnionBasis(target, kMembers, source, kMembers, M)
            : RealBlockWaveFunctionSubtractMultipliedUnionBasis(target, kMembers, source, kMembers, M);
    state.PauseTiming();
    BlockWaveFunctionFree(target, kMembers);
    state.ResumeTiming();
  }
  FreeCompactMatrix(&M);
  BlockWaveFunctionFree(source, kMembers);
  state.SetItemsProcessed(state.iterations() * kCount);
}

// Kinds (0 real, 1 complex) by team sizes (0 = all processors).
void TeamSizes(benchmark::internal::Benchmark* b) {
  for (int kind : {0, 1}) {
    for (int threads : {1, 2, 4, 0}) b->Args({kind, threads});
  }
}

}  // namespace

BENCHMARK(BM_AddSameBasis)->Apply(TeamSizes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AddConserveBasis)->Apply(TeamSizes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DotSameBasis)->Apply(TeamSizes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DotDifferentBasis)->Apply(TeamSizes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AddUnionBasis)->Apply(TeamSizes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_BlockSubtractUnionBasis)
    ->Apply(TeamSizes)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

BENCHMARK_MAIN();
