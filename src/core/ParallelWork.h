// When a parallel region pays: opening one and waking the team costs microseconds (tens of them
// when idle threads sleep), so work below a threshold runs on the calling thread.
#pragma once

#include <cstdint>

// The smallest work that opens a parallel region: a vector operation counts one per element, an
// operator applied to a state one per element and term. Below it a region costs about as much as
// it can save (measured on a sweep of small solves: counting eight per term, which would open
// regions from an eighth of this size, left eight threads 1.26 times slower than one).
inline constexpr int64_t kParallelMinWorkDefault = 32768;

// The threshold in force; tests set 0 to run every region in parallel whatever its size.
int64_t ParallelMinWork();
void SetParallelMinWork(int64_t work);

inline bool ParallelWorth(int64_t work) {
  return work >= ParallelMinWork();
}

// Work of applying an operator of `terms` terms to `elements` determinants.
inline int64_t OperatorWork(int64_t elements, int64_t terms) {
  return elements * (terms > 0 ? terms : 1);
}

// Work of applying an operator that grows the result's basis on several threads: the images are
// summed per chunk and merged into the result in rounds, whose fixed costs (a serial numbering
// of the new determinants, opening blocks, two regions per round) want a larger problem before
// they pay than a fixed-basis application does.
inline int64_t GrowingOperatorWork(int64_t elements, int64_t terms) {
  return OperatorWork(elements, terms) / 8;
}

// Work of the block application that adds its images under one lock (on one thread, or keeping
// the input's basis): extra threads mostly wait (a 184,756-determinant growth took 0.5 s on one
// thread and 0.85 s on eight), so its work counts as far smaller, which keeps it on one thread.
inline int64_t LockedGrowingOperatorWork(int64_t elements, int64_t terms) {
  return OperatorWork(elements, terms) / 4096;
}
