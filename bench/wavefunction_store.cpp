// Insertion and look-up of a million determinants in the wave-function store, on one thread
// and on all threads (insertion batched through the shared critical section, as the
// operator kernels do it).
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "wavefunction/WaveFunction.h"

namespace {

// All benchmarks read one static key table, and every pass handles each determinant once. The
// insertion runs build and free a new store inside the timed loop, so set-up and release count
// towards their time. The other runs share a second static store, filled on first use before their
// timing starts, so they depend on its set of determinants staying unchanged.
constexpr uint32_t kCount = 1u << 20;
constexpr uint32_t kNFermion = 64;  // 8-byte determinants
constexpr uint32_t kNWord = 8;
constexpr uint32_t kBits = 20;
constexpr uint32_t kBuffer = 128;

// A million distinct determinants in no particular order.
const std::vector<unsigned char>& Determinants() {
  static const std::vector<unsigned char> dets = [] {
    std::vector<unsigned char> d(size_t(kCount) * kNWord);
    for (uint64_t j = 0; j < kCount; ++j) {
      // With j + 1 the first key is the multiplier itself and no key is zero.
      const uint64_t key = (j + 1) * 0x9E3779B97F4A7C15ull;  // odd multiplier: distinct keys
      std::memcpy(&d[j * kNWord], &key, kNWord);
    }
    return d;
  }();
  return dets;
}

WaveFunctionType NewFunction() {
  WaveFunctionType fn{};
  fn.NFermion = kNFermion;
  fn.NBitsKey = kBits;
  WaveFunctionInit(&fn);
  return fn;
}

// Built by the first benchmark that asks and kept for the whole run, so callers must not free it.
WaveFunctionType& Filled() {
  static WaveFunctionType fn = [] {
    WaveFunctionType f = NewFunction();
    const auto& dets = Determinants();
    for (uint32_t j = 0; j < kCount; ++j) RealWaveFunctionAddElement(&f, &dets[size_t(j) * kNWord], 1.0);
    return f;
  }();
  return fn;
}

void BM_InsertSerial(benchmark::State& state) {
  const auto& dets = Determinants();
  for (auto _ : state) {
    WaveFunctionType fn = NewFunction();
    for (uint32_t j = 0; j < kCount; ++j) RealWaveFunctionAddElement(&fn, &dets[size_t(j) * kNWord], 1.0);
    benchmark::DoNotOptimize(fn.N);
    WaveFunctionFree(&fn);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_InsertThreads(benchmark::State& state) {
  const auto& dets = Determinants();
  for (auto _ : state) {
    WaveFunctionType fn = NewFunction();
#pragma omp parallel
    {
      // Declared inside the parallel region, so each thread fills its own batch without locking.
      unsigned char buffer[kBuffer * kNWord];
      double values[kBuffer];
      uint32_t count = 0;
      auto flush = [&] {
#pragma omp critical(AddToPsi)
        // The critical section guards the shared fn; count belongs to the thread. The lock is
        // taken once per batch of up to 128 determinants, not once for each.
        for (uint32_t b = 0; b < count; ++b) RealWaveFunctionAddElement(&fn, &buffer[b * kNWord], values[b]);
        count = 0;
      };
#pragma omp for schedule(static)
      for (uint32_t j = 0; j < kCount; ++j) {
        std::memcpy(&buffer[count * kNWord], &dets[size_t(j) * kNWord], kNWord);
        values[count++] = 1.0;
        if (count == kBuffer) flush();
      }
      // Adds the partial batch left after the loop: a share of 349525 determinants makes 2730 full
      // batches and leaves 85.
      flush();
    }
    benchmark::DoNotOptimize(fn.N);
    WaveFunctionFree(&fn);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_LookupSerial(benchmark::State& state) {
  const auto& dets = Determinants();
  const WaveFunctionType& fn = Filled();
  for (auto _ : state) {
    // The sum gives the look-ups a result, so the compiler cannot drop them.
    uint64_t sum = 0;
    for (uint32_t j = 0; j < kCount; ++j) sum += WaveFunctionIndexDet(fn, &dets[size_t(j) * kNWord]);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_LookupThreads(benchmark::State& state) {
  const auto& dets = Determinants();
  const WaveFunctionType& fn = Filled();
  for (auto _ : state) {
    uint64_t sum = 0;
#pragma omp parallel for reduction(+ : sum)
    for (uint32_t j = 0; j < kCount; ++j) sum += WaveFunctionIndexDet(fn, &dets[size_t(j) * kNWord]);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_ConserveBasisAddThreads(benchmark::State& state) {
  const auto& dets = Determinants();
  const WaveFunctionType& fn = Filled();
  for (auto _ : state) {
#pragma omp parallel for
    // No critical section: the keys are distinct, so within a pass no two threads pass the same
    // determinant.
    for (uint32_t j = 0; j < kCount; ++j)
      RealWaveFunctionAddElementConserveBasis(fn, &dets[size_t(j) * kNWord], 0.5);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

}  // namespace

// Wall-clock time, because the main thread's CPU time would leave out the work of the other
// threads.
BENCHMARK(BM_InsertSerial)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InsertThreads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LookupSerial)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LookupThreads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConserveBasisAddThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
