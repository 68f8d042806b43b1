// When a parallel region pays: opening one and waking the team costs microseconds (tens of them
// when idle threads sleep, far more when other programs hold the cores), so work below a
// threshold runs on the calling thread.
#pragma once

#include <cstdint>

// Work is counted in applications of one operator term to one determinant (a ladder walk and a
// hash look-up, about 10 ns) or in steps of like cost (a look-up of a determinant in a wave
// function, a complex division). This is the smallest work that opens a parallel region, about
// a third of a millisecond on one thread. Below it a region costs about as much as it can save
// (measured on a sweep of small solves: counting eight per term, which would open regions from
// an eighth of this size, left eight threads 1.26 times slower than one).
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

// Streamed multiply-adds per unit of work: a loop that walks flat arrays with a multiply-add or
// two per element (a vector operation, a product with explicit matrix rows, zeroing new memory)
// takes well under a nanosecond per element, measured on the NiO-like ground state as a
// sixteenth to a twentieth of a term application.
inline constexpr int64_t kStreamedPerWork = 16;

// Work of a loop over `elements` streamed elements.
inline int64_t StreamWork(int64_t elements) {
  return elements / kStreamedPerWork;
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
