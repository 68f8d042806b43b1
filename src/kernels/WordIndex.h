// The determinants of a wave function in the word form (at most 64 fermion modes, no bosons) with
// an open-addressing index on them: a look-up touches one slot of a table of about two slots per
// determinant and one word, far less memory than the wave function's own key list and chains.
// For kernels that look many images up in one basis.
#pragma once

#include <omp.h>

#include <cstdint>
#include <vector>

#include "core/ParallelWork.h"
#include "kernels/FermionWord.h"
#include "wavefunction/WaveFunction.h"

class WordIndex {
 public:
  // The basis must be in the word form (NWord <= kFermionWordBytes, no bosons). May throw
  // std::bad_alloc. Built on the team when the basis is large: each insertion waits on memory
  // about as long as a look-up, and a call with a small operator would otherwise spend most of
  // its time here on one thread.
  explicit WordIndex(const WaveFunctionType& basis) : words_(basis.N) {
    bits_ = 4;
    while ((size_t(1) << bits_) < size_t(basis.N) + basis.N / 2 + 1) ++bits_;
    slots_.assign(size_t(1) << bits_, 0);
    const int64_t n = basis.N;
    const size_t mask = slots_.size() - 1;
    uint64_t* words = words_.data();
    uint32_t* slots = slots_.data();
    if (!ParallelWorth(n) || omp_get_max_threads() == 1 || omp_in_parallel()) {
      for (uint32_t i = 1; i <= basis.N; ++i) {
        const uint64_t w = FermionWordLoad(WaveFunctionDet(basis, i), basis.NWord);
        words[i - 1] = w;
        size_t at = Slot(w);
        while (slots[at] != 0) at = (at + 1) & mask;
        slots[at] = i;
      }
      return;
    }
#pragma omp parallel for schedule(static)
    for (int64_t e = 0; e < n; ++e) {
      const uint32_t i = static_cast<uint32_t>(e + 1);
      const uint64_t w = FermionWordLoad(WaveFunctionDet(basis, i), basis.NWord);
      words[e] = w;
      // A slot, once taken, stays taken: every slot between a word's home and its place was seen
      // taken when it was placed, so Find reaches it whatever order the threads placed them in.
      for (size_t at = Slot(w);; at = (at + 1) & mask) {
        uint32_t empty = 0;
        if (__atomic_load_n(&slots[at], __ATOMIC_RELAXED) == 0 &&
            __atomic_compare_exchange_n(&slots[at], &empty, i, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED))
          break;
      }
    }
  }
  // The word of element i (1-based).
  uint64_t Word(uint32_t i) const {
    return words_[i - 1];
  }
  // Element number of w, 0 when absent.
  uint32_t Find(uint64_t w) const {
    for (size_t at = Slot(w);; at = (at + 1) & (slots_.size() - 1)) {
      const uint32_t i = slots_[at];
      if (i == 0 || words_[i - 1] == w) return i;
    }
  }
  // found[e] = Find(words[e]) for e < n. The look-ups of a batch wait on memory together
  // instead of one after the other: the slots of all are fetched first, then their words.
  void FindAll(const uint64_t* words, size_t n, uint32_t* found) const {
    for (size_t e = 0; e < n; ++e) __builtin_prefetch(&slots_[Slot(words[e])]);
    for (size_t e = 0; e < n; ++e) {
      found[e] = slots_[Slot(words[e])];
      if (found[e] != 0) __builtin_prefetch(&words_[found[e] - 1]);
    }
    for (size_t e = 0; e < n; ++e) {
      if (found[e] != 0 && words_[found[e] - 1] != words[e]) found[e] = Find(words[e]);
    }
  }

 private:
  size_t Slot(uint64_t w) const {
    return static_cast<size_t>((w * 0x9E3779B97F4A7C15ull) >> (64 - bits_));
  }
  std::vector<uint64_t> words_;
  std::vector<uint32_t> slots_;
  unsigned bits_;
};
