// The parts of a density of states that grow with the number of grid points NE: the discrete
// Hilbert transform that gives the real part and the fixed-width broadenings, at NE 1e4 and 1e5
// (cost N log N), beside the direct sum at NE 1e4 (cost N^2) that they replaced.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "core/ToeplitzProduct.h"
#include "spectra/SpectraBroadening.h"

namespace {

// A binned band: minus the density of a chain with bands in [-0.5, 0.5] on [-1, 1].
SpectraType Band(uint32_t NE) {
  SpectraType s{};
  s.NE = NE;
  s.Emin = -1;
  s.Emax = 1;
  s.dE = 2.0 / NE;
  SpectrumAllocate(s, &s);
  for (uint32_t i = 0; i <= NE; ++i) {
    const double e = s.Emin + i * s.dE;
    s.Im[i] = std::fabs(e) < 0.5 ? -1 / std::sqrt(0.25 - e * e + 1e-6) : 0.0;
  }
  return s;
}

void Hilbert(benchmark::State& state) {
  SpectraType s = Band(static_cast<uint32_t>(state.range(0)));
  for (auto _ : state) {
    DiscreteHilbertTransform(size_t(s.NE) + 1, s.Im, nullptr, s.Re, nullptr);
    benchmark::DoNotOptimize(s.Re[0]);
  }
  SpectrumFree(&s);
}

void HilbertDirectSum(benchmark::State& state) {
  SpectraType s = Band(static_cast<uint32_t>(state.range(0)));
  const size_t n = size_t(s.NE) + 1;
  std::vector<double> kernel(2 * n - 1);
  for (size_t d = 0; d < kernel.size(); ++d) {
    const double offset = double(d) - double(n - 1);
    kernel[d] = offset == 0 ? 0.0 : 1 / (3.14159265358979323846 * offset);
  }
  for (auto _ : state) {
    ToeplitzProductDirect(kernel.data(), n, s.Im, nullptr, s.Re, nullptr);
    benchmark::DoNotOptimize(s.Re[0]);
  }
  SpectrumFree(&s);
}

void Gaussian(benchmark::State& state) {
  SpectraType s = Band(static_cast<uint32_t>(state.range(0)));
  for (auto _ : state) {
    BroadenG(&s, 0.05);
    benchmark::DoNotOptimize(s.Im[0]);
  }
  SpectrumFree(&s);
}

void Lorentzian(benchmark::State& state) {
  SpectraType s = Band(static_cast<uint32_t>(state.range(0)));
  for (auto _ : state) {
    BroadenL(&s, 0.05);
    benchmark::DoNotOptimize(s.Im[0]);
  }
  SpectrumFree(&s);
}

}  // namespace

BENCHMARK(Hilbert)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(HilbertDirectSum)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(Gaussian)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(Lorentzian)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
