// The index of a state's determinant words, built by the team: every element is found under its
// own number whatever the thread count, and words the state does not hold are not found.
#include <gtest/gtest.h>
#include <omp.h>

#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "kernels/FermionWord.h"
#include "kernels/WordIndex.h"
#include "wavefunction/WaveFunction.h"

namespace {

// A state of n distinct random determinants of 48 modes: enough for several key-list blocks and
// for threads to place words in the same probe runs at once.
WaveFunctionType RandomState(uint32_t n, std::set<uint64_t>* words) {
  WaveFunctionType psi{};
  psi.NFermion = 48;
  psi.NBitsKey = 12;
  WaveFunctionInit(&psi);
  std::mt19937_64 rng(11);
  unsigned char det[8] = {};
  while (psi.N < n) {
    const uint64_t w = rng() & 0xFFFFFFFFFFFF0000ull;  // the 48 modes of six bytes
    for (int b = 0; b < 6; ++b) det[b] = static_cast<unsigned char>(w >> (56 - 8 * b));
    if (words->insert(FermionWordLoad(det, psi.NWord)).second) RealWaveFunctionAddElement(&psi, det, 1.0);
  }
  return psi;
}

TEST(WordIndex, FindsEveryElementUnderItsNumberOnAnyTeam) {
  std::set<uint64_t> held;
  WaveFunctionType psi = RandomState(40000, &held);
  std::mt19937_64 rng(5);
  std::vector<uint64_t> absent;
  while (absent.size() < 1000) {
    const uint64_t w = rng();
    if (held.count(w) == 0) absent.push_back(w);
  }
  const int saved = omp_get_max_threads();
  for (int threads : {1, 3, saved}) {
    omp_set_num_threads(threads);
    const WordIndex index(psi);
    for (uint32_t i = 1; i <= psi.N; ++i) {
      const uint64_t w = FermionWordLoad(WaveFunctionDet(psi, i), psi.NWord);
      ASSERT_EQ(index.Word(i), w) << threads << " threads, element " << i;
      ASSERT_EQ(index.Find(w), i) << threads << " threads, element " << i;
    }
    std::vector<uint32_t> found(absent.size());
    index.FindAll(absent.data(), absent.size(), found.data());
    for (uint32_t f : found) EXPECT_EQ(f, 0u) << threads << " threads";
  }
  omp_set_num_threads(saved);
  WaveFunctionFree(&psi);
}

}  // namespace
