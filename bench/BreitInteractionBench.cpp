// The Breit interaction of the nine relativistic shells 1s to 3d5/2 (1s, 2s, 2p1/2, 2p3/2, 3s,
// 3p1/2, 3p3/2, 3d3/2, 3d5/2) given as cubic splines on 101 knots (100 intervals, 4 Gauss points
// each), on one thread and on all threads.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <vector>

#include "operator/Operator.h"
#include "radial/CubicSpline.h"
#include "slater/BreitInteraction.h"
#include "slater/SlaterTuple.h"

namespace {

const std::vector<int> kKappas = {-1, -1, 1, -2, -1, 1, -2, 2, -3};
const int kN[] = {1, 2, 2, 2, 3, 3, 3, 3, 3};
constexpr double kZ = 20;

struct Shells {
  std::vector<Interpolation::CubicSpline> large, small;
  std::vector<Interpolation::InterpolatingFunction*> L, S;
  std::vector<std::vector<uint16_t>> modes;
  unsigned NF = 0;
};

Shells& Set() {
  static Shells s = [] {
    Shells h;
    const unsigned N = 101;
    std::vector<double> x(N);
    for (unsigned i = 0; i < N; ++i) x[i] = 40 / kZ * (double(i) / (N - 1)) * (double(i) / (N - 1));
    for (std::size_t f = 0; f < kKappas.size(); ++f) {
      std::vector<double> yl(N), ys(N);
      const int l = LOfKappa(kKappas[f]);
      for (unsigned i = 0; i < N; ++i) {
        yl[i] = std::pow(kZ * x[i], l + 1) * std::exp(-kZ * x[i] / kN[f]);
        ys[i] = 0.01 * yl[i] * (1 - kZ * x[i] / kN[f]);
      }
      h.large.emplace_back(x, yl);
      h.small.emplace_back(x, ys);
      std::vector<uint16_t> m;
      for (int j = 0; j < 2 * std::abs(kKappas[f]); ++j) m.push_back(static_cast<uint16_t>(h.NF++));
      h.modes.push_back(m);
    }
    for (std::size_t f = 0; f < kKappas.size(); ++f) {
      h.L.push_back(&h.large[f]);
      h.S.push_back(&h.small[f]);
    }
    return h;
  }();
  return s;
}

void Run(benchmark::State& state, bool oneThread) {
  Shells& s = Set();
  const int saved = omp_get_max_threads();
  if (oneThread) omp_set_num_threads(1);
  for (auto _ : state) {
    OperatorType op;
    CalcBreitInteraction(s.L, s.S, 4, s.modes, s.NF, kKappas, &op);
    FreeOperator(&op);
  }
  state.counters["threads"] = oneThread ? 1 : saved;
  omp_set_num_threads(saved);
}

void OneThread(benchmark::State& state) {
  Run(state, true);
}
void AllThreads(benchmark::State& state) {
  Run(state, false);
}

}  // namespace

BENCHMARK(OneThread)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(AllThreads)->Unit(benchmark::kMillisecond)->Iterations(1);
