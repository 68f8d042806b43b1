// H|psi> in a fixed basis two ways: the kernel that applies the operator's terms to every
// determinant (pre-allocated result), and a product with the operator's CSR matrix built once
// in the same basis; and the CSR block product over 4 and 16 vectors against as many single
// products, on one thread and on all. H is the Hubbard ring of 10 sites (t = 1, U = 4) on its
// half-filled Sz = 0 sector, 63504 determinants. Reported: determinants (times vectors) per second.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "ConserveBasisLoop.h"
#include "core/CSRMatrix.h"
#include "kernels/OperatorMatrix.h"
#include "kernels/OperatorPsiConserveBasis.h"
#include "operator/Operator.h"
#include "wavefunction/WaveFunction.h"

namespace {

constexpr unsigned kSites = 10;

uint16_t Cr(unsigned mode) {
  return static_cast<uint16_t>(0x8000 | mode);
}
uint16_t An(unsigned mode) {
  return static_cast<uint16_t>(mode);
}

// Modes 2s (up) and 2s+1 (down) of site s.
OperatorType HubbardRing() {
  OperatorType H;
  InitOperator(&H);
  H.NFermion = 2 * kSites;
  H.NWord = (H.NFermion + 7) / 8;
  InitOperatorFixedLength(&H, 2, 8);
  InitOperatorFixedLength(&H, 4, 8);
  for (unsigned s = 0; s < kSites; ++s) {
    const unsigned r = (s + 1) % kSites;
    for (unsigned spin = 0; spin < 2; ++spin) {
      const uint16_t hop[2] = {An(2 * r + spin), Cr(2 * s + spin)},
                     back[2] = {An(2 * s + spin), Cr(2 * r + spin)};
      RealOperatorAddLader(&H, hop, 2, -1.0);
      RealOperatorAddLader(&H, back, 2, -1.0);
    }
    const uint16_t nn[4] = {An(2 * s + 1), Cr(2 * s + 1), An(2 * s), Cr(2 * s)};
    RealOperatorAddLader(&H, nn, 4, 4.0);
  }
  SetQComplexOperator(&H);
  return H;
}

struct Problem {
  OperatorType H;
  WaveFunctionType psi;
  LinAlg::CSRMatrix<double> A;
  std::vector<double> x;
};

Problem& GetProblem() {
  static Problem* p = nullptr;
  if (p != nullptr) return *p;
  p = new Problem;
  p->H = HubbardRing();
  p->psi = WaveFunctionType{};
  p->psi.NFermion = 2 * kSites;
  p->psi.NBitsKey = 18;
  WaveFunctionInit(&p->psi);
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (uint32_t m = 0; m < (1u << (2 * kSites)); ++m) {
    unsigned up = 0, down = 0;
    for (unsigned s = 0; s < kSites; ++s) {
      up += (m >> (2 * s)) & 1u;
      down += (m >> (2 * s + 1)) & 1u;
    }
    if (up != kSites / 2 || down != kSites / 2) continue;
    unsigned char det[3] = {0, 0, 0};
    for (unsigned k = 0; k < 2 * kSites; ++k) {
      if ((m >> k) & 1u) det[k / 8] |= static_cast<unsigned char>(0x80u >> (k % 8));
    }
    RealWaveFunctionAddElement(&p->psi, det, u(rng));
  }
  if (OperatorToSparseMatrix(&p->H, p->psi, p->A) != 0) std::abort();
  p->x.resize(p->psi.N);
  for (uint32_t e = 1; e <= p->psi.N; ++e) p->x[e - 1] = WaveFunctionRe(p->psi, e);
  return *p;
}

int ThreadsOf(const benchmark::State& state) {
  return state.range(0) == 0 ? omp_get_num_procs() : static_cast<int>(state.range(0));
}

void BM_KernelFixedBasis(benchmark::State& state) {
  Problem& p = GetProblem();
  const int threads = ThreadsOf(state);
  const int saved = omp_get_max_threads();
  omp_set_num_threads(threads);
  if (!TimeConserveBasisRR(state, p.H, p.psi)) return;
  omp_set_num_threads(saved);
  state.SetItemsProcessed(state.iterations() * int64_t(p.psi.N));
  state.counters["dets"] = p.psi.N;
  state.counters["threads"] = threads;
}

void BM_CSRProduct(benchmark::State& state) {
  Problem& p = GetProblem();
  std::vector<double> y;
  for (auto _ : state) {
    y.clear();
    p.A.Evaluate(p.x, y);
    benchmark::DoNotOptimize(y.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(p.psi.N));
  state.counters["dets"] = p.psi.N;
  state.counters["nonzeros"] = double(p.A.A.size());
}

// n vectors of the basis's length: the state and shifted copies of it.
std::vector<std::vector<double>> Vectors(const Problem& p, unsigned n) {
  std::vector<std::vector<double>> xs(n, p.x);
  for (unsigned v = 1; v < n; ++v)
    for (size_t k = 0; k < p.x.size(); ++k) xs[v][k] = p.x[(k + v) % p.x.size()];
  return xs;
}

void ReportProducts(benchmark::State& state, const Problem& p, unsigned n, int threads) {
  state.SetItemsProcessed(state.iterations() * int64_t(p.psi.N) * n);
  state.counters["vectors"] = n;
  state.counters["threads"] = threads;
}

// The block product over n vectors (range 0) on one thread or on all (range 1 is 1 or 0): every
// thread of the region takes its share of the vectors.
void BM_CSRBlockProduct(benchmark::State& state) {
  Problem& p = GetProblem();
  const unsigned n = static_cast<unsigned>(state.range(0));
  const int threads = state.range(1) == 0 ? omp_get_num_procs() : static_cast<int>(state.range(1));
  const uint32_t dim = static_cast<uint32_t>(p.x.size());
  LinAlg::Matrix<double> X, Y;
  if (X.reserve(dim, n) != 0 || Y.reserve(dim, n) != 0) std::abort();
  const std::vector<std::vector<double>> xs = Vectors(p, n);
  for (unsigned v = 0; v < n; ++v) std::copy(xs[v].begin(), xs[v].end(), X.data + size_t{v} * dim);
  for (auto _ : state) {
#pragma omp parallel num_threads(threads)
    p.A.BlockEvaluate(X, Y);
    benchmark::DoNotOptimize(Y.data);
  }
  ReportProducts(state, p, n, threads);
}

// As many single products, the vectors divided over the threads in the same way.
void BM_CSRSingleProducts(benchmark::State& state) {
  Problem& p = GetProblem();
  const unsigned n = static_cast<unsigned>(state.range(0));
  const int threads = state.range(1) == 0 ? omp_get_num_procs() : static_cast<int>(state.range(1));
  const std::vector<std::vector<double>> xs = Vectors(p, n);
  std::vector<std::vector<double>> ys(n);
  for (auto _ : state) {
#pragma omp parallel for num_threads(threads) schedule(static)
    for (unsigned v = 0; v < n; ++v) {
      ys[v].clear();
      p.A.Evaluate(xs[v], ys[v]);
    }
    benchmark::DoNotOptimize(ys.data());
  }
  ReportProducts(state, p, n, threads);
}

}  // namespace

BENCHMARK(BM_KernelFixedBasis)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CSRProduct)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CSRBlockProduct)->ArgsProduct({{4, 16}, {1, 0}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CSRSingleProducts)->ArgsProduct({{4, 16}, {1, 0}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
