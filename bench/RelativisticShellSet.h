// A set of hydrogen-like relativistic shells as cubic splines on a quadratic grid, for the
// benchmarks of the relativistic interaction operators: large r^(l+1) e^(-Z r/n), small a
// hundredth of it times (1 - Z r/n), and consecutive modes, 2|kappa| per shell.
#pragma once

#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "operator/Operator.h"
#include "radial/CubicSpline.h"
#include "slater/SlaterTuple.h"

struct RelativisticShellSet {
  std::vector<Interpolation::CubicSpline> large, small;
  std::vector<Interpolation::InterpolatingFunction*> L, S;
  std::vector<std::vector<uint16_t>> modes;
  unsigned NF = 0;
};

// Shell f has kappa kappas[f] and principal number n[f]; the grid runs to 40/Z in N points.
inline RelativisticShellSet MakeRelativisticShellSet(const std::vector<int>& kappas, const int* n, double Z,
                                                     unsigned N) {
  RelativisticShellSet h;
  std::vector<double> x(N);
  for (unsigned i = 0; i < N; ++i) x[i] = 40 / Z * (double(i) / (N - 1)) * (double(i) / (N - 1));
  for (std::size_t f = 0; f < kappas.size(); ++f) {
    std::vector<double> yl(N), ys(N);
    const int l = LOfKappa(kappas[f]);
    for (unsigned i = 0; i < N; ++i) {
      yl[i] = std::pow(Z * x[i], l + 1) * std::exp(-Z * x[i] / n[f]);
      ys[i] = 0.01 * yl[i] * (1 - Z * x[i] / n[f]);
    }
    h.large.emplace_back(x, yl);
    h.small.emplace_back(x, ys);
    std::vector<uint16_t> m;
    for (int j = 0; j < 2 * std::abs(kappas[f]); ++j) m.push_back(static_cast<uint16_t>(h.NF++));
    h.modes.push_back(m);
  }
  for (std::size_t f = 0; f < kappas.size(); ++f) {
    h.L.push_back(&h.large[f]);
    h.S.push_back(&h.small[f]);
  }
  return h;
}

// Times build(op) on one thread or on all threads, releasing the operator after each run.
template <class Build>
void RunOperatorBenchmark(benchmark::State& state, bool oneThread, Build build) {
  const int saved = omp_get_max_threads();
  if (oneThread) omp_set_num_threads(1);
  for (auto _ : state) {
    OperatorType op;
    build(&op);
    FreeOperator(&op);
  }
  state.counters["threads"] = oneThread ? 1 : saved;
  omp_set_num_threads(saved);
}
