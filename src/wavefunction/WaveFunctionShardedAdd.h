// Batched element adds shared by all threads: the pairs are split into shards by their key-list
// slot, and each shard is merged by one thread, so no lock is taken and the outcome does not
// depend on the threads' timing.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "wavefunction/WaveFunction.h"

// A slot of the open-addressing tables that sum repeated determinants: the determinant itself
// when it fits in the key's 8 bytes, else a 64-bit mix of it; id is the pair's number + 1, 0 for
// an empty slot.
struct WaveFunctionDetSlot {
  uint64_t key;
  uint32_t id;
};

// The (determinant, values) pairs one thread met, in the order it met them: determinant s at
// dets[s * NWord ...], its values at re[s * width ...] (and im[s * width ...] for a complex
// function), one value for each member of the block the batch is meant for (width 1 for a
// single function).
struct WaveFunctionAddBatch {
  std::vector<unsigned char> dets;
  std::vector<double> re;
  std::vector<double> im;
  unsigned width = 1;

  size_t size() const { return width == 1 ? re.size() : re.size() / width; }
  void clear() {
    dets.clear();
    re.clear();
    im.clear();
    std::fill(index.begin(), index.end(), WaveFunctionDetSlot{0, 0});
  }

  // Adds the value to det's pair when the batch holds det already (pairs added this way are
  // found again), else appends the pair: a thread that meets one determinant many times hands
  // on one pair in the order of first meeting. im is kept only when complex.
  void AddSummed(const unsigned char* det, uint32_t nword, double x, double y, bool complex) {
    AddSummed(det, nword, &x, &y, complex);
  }
  // The same with width values at x (and y).
  void AddSummed(const unsigned char* det, uint32_t nword, const double* x, const double* y, bool complex);

 private:
  std::vector<WaveFunctionDetSlot> index;
};

// Adds every pair of batches[0], then of batches[1], ... to fn, with exactly the outcome of
// adding them one by one in that order with the growing element add: the same new determinants
// in the same order and bit for bit the same sums. Uses the threads of a region it opens when
// the batches are large enough. 0, or 1 after a message when fn could not grow; fn then holds
// its old determinants with some of the values added, and is to be released.
int WaveFunctionAddBatches(WaveFunctionType* fn, const std::vector<WaveFunctionAddBatch>& batches);
// The same for a block of n members sharing one basis (wavefunction/BlockWaveFunction.h): value
// j of a pair goes to member j, as the growing block element add would add it; every batch must
// be of width n. On failure the block holds its old determinants (and possibly more storage).
int BlockWaveFunctionAddBatches(WaveFunctionType* block, unsigned n,
                                const std::vector<WaveFunctionAddBatch>& batches);
