// The innermost walk of every operator kernel: for each determinant, each term of a table,
// copy the determinant into scratch and apply the term's codes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "operator/Operator.h"
#include "wavefunction/Ladder.h"

namespace {

// A two-body operator on nf fermion modes (all c+ c+ c c terms on a random subset) and
// half-filled determinants.
struct Fixture {
  OperatorType O;
  std::vector<unsigned char> dets;
  unsigned nword;

  Fixture(unsigned nf, unsigned terms, unsigned ndets) {
    InitOperator(&O);
    O.NFermion = nf;
    O.NWord = nword = (nf + 7) / 8;
    InitOperatorFixedLength(&O, 4, 8);
    std::mt19937 rng(1);
    for (unsigned t = 0; t < terms; ++t) {
      const uint16_t codes[4] = {static_cast<uint16_t>(rng() % nf), static_cast<uint16_t>(rng() % nf),
                                 static_cast<uint16_t>(0x8000 | rng() % nf),
                                 static_cast<uint16_t>(0x8000 | rng() % nf)};
      RealOperatorAddLader(&O, codes, 4, 1.0);
    }
    dets.assign(static_cast<size_t>(ndets) * nword, 0);
    for (unsigned d = 0; d < ndets; ++d) {
      for (unsigned k = 0; k < nf; ++k) {
        if (rng() % 2) dets[d * nword + k / 8] |= static_cast<unsigned char>(0x80 >> (k % 8));
      }
    }
  }
  ~Fixture() { FreeOperator(&O); }
};

void BM_ApplyTable(benchmark::State& state) {
  Fixture f(static_cast<unsigned>(state.range(0)), 4000, 256);
  const OperatorFixedLengthType& T = f.O.l[4];
  std::vector<unsigned char> scratch(f.nword);
  const size_t ndets = f.dets.size() / f.nword;
  for (auto _ : state) {
    double sum = 0.0;
    for (size_t d = 0; d < ndets; ++d) {
      const unsigned char* det = f.dets.data() + d * f.nword;
      for (uint32_t i = 0; i < T.N; ++i) {
        std::memcpy(scratch.data(), det, f.nword);
        sum += T.VRe[i] * OperatorLader(scratch.data(), T.o + static_cast<size_t>(i) * 4, 4, f.O.NFermion);
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ndets) * T.N);
}
BENCHMARK(BM_ApplyTable)->Arg(20)->Arg(100)->Arg(400);

}  // namespace

BENCHMARK_MAIN();
