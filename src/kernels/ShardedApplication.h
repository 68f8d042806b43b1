// The growing application shared by all threads, for one function or a block: the elements are
// cut into chunks of fixed size, the threads take the chunks of a round as they come free, each
// chunk collecting its images into its own batch (repeated determinants summed), and the round's
// batches are merged into the result in chunk order, sharded by key-list slot. The chunks do not
// depend on the threads, so neither do the basis order and the order of any sum: the result is
// the same on every number of threads, and its basis order is that of the one-by-one adds.
#pragma once

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>
#include <vector>

#include "core/Failure.h"
#include "wavefunction/WaveFunctionShardedAdd.h"

// Images one chunk of elements makes at most (elements times terms): small enough that a chunk's
// summing table stays in the core's cache, large enough that its summing of repeated determinants
// spares the merge most of its work. Measured on the growth of the NiO model on eight threads:
// 2^17 took 0.78 of the time of 2^20 and 0.45 of its memory, 2^15 1.24 times the time of 2^17.
constexpr int64_t kChunkImages = int64_t(1) << 17;
// Chunks per thread in one round: enough to even out chunks of unequal cost.
constexpr int kChunksPerThread = 4;

// Applies over elements 1..N with `terms` operator terms and batches of `width` values:
// collect(first, count, scratch, batch) gathers the images of elements first+1 .. first+count,
// with scratch a buffer of nword + 8 bytes; merge(batches) adds a round's batches to the result
// and returns 0 or 1 after a message. 0, or 1 after a message naming `name`.
template <class Collect, class Merge>
int ApplyInChunkRounds(int64_t N, int64_t terms, uint32_t nword, unsigned width, const char* name,
                       const char* mergeText, Collect&& collect, Merge&& merge) {
  const int64_t chunk = std::max<int64_t>(kChunkImages / std::max<int64_t>(terms, 1), 1);
  const int64_t chunks = (N + chunk - 1) / chunk;
  const int64_t perRound = int64_t(kChunksPerThread) * std::max(omp_get_max_threads(), 1);
  std::vector<WaveFunctionAddBatch> batches;
  for (int64_t round = 0; round < chunks; round += perRound) {
    const int64_t inRound = std::min(perRound, chunks - round);
    std::atomic<bool> failed{false};
    try {
      batches.resize(size_t(inRound));
    } catch (const std::bad_alloc&) {
      failed.store(true);
    }
#pragma omp parallel for schedule(dynamic, 1) if (!failed)
    for (int64_t c = 0; c < inRound; ++c) {
      WaveFunctionAddBatch& batch = batches[size_t(c)];
      const int64_t first = (round + c) * chunk;
      const int64_t count = std::min(chunk, N - first);
      try {
        batch.clear();
        batch.width = width;
        std::vector<unsigned char> scratch(size_t(nword) + 8);
        collect(first, count, scratch.data(), &batch);
      } catch (const std::bad_alloc&) {
        failed.store(true);
      }
    }
    if (failed) return Failure(1, "could not allocate the flush buffer in %s\n", name);
    if (merge(batches) != 0) return Failure(1, "%s\n", mergeText);
  }
  return 0;
}
