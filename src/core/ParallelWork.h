// When a parallel region pays: opening one and waking the team costs microseconds (tens of them
// when idle threads sleep, far more when other programs hold the cores), so work below a
// threshold runs on the calling thread.
#pragma once

#include <cstdint>

// Work is counted in applications of one operator term to one determinant (a ladder walk and a
// hash look-up: 3 ns for the short terms of a small impurity model, 10 ns for the Coulomb terms
// of the NiO-like model) or in steps of like cost (a look-up of a determinant in a wave
// function, a complex division). This is the smallest work that opens a parallel region, one to
// three milliseconds on one thread. Below it a region costs about as much as it can save on a
// machine that other work shares: measured on a sweep of small solves (every particle-number
// sector of an impurity with 5 and 6 bath levels, at most 3,432 determinants and 134,000 term
// applications per product), a threshold of 32,768 opened some thirty regions of well under a
// millisecond each and left eight threads 1.10 times slower than one at a machine load of 30
// (an idle region then costs the team 0.1 to 0.3 ms); from this one none opens and eight threads
// take the time of one, while the products of the NiO-like ground state (184,756 determinants)
// stay parallel with every vector operation around them.
inline constexpr int64_t kParallelMinWorkDefault = 262144;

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

// Streamed elements per unit of work: a loop that walks flat arrays with a multiply-add or two
// per element (a vector operation, zeroing new memory) takes well under a nanosecond per
// element, measured on the NiO-like ground state as a sixteenth to a twentieth of a term
// application.
inline constexpr int64_t kStreamedPerWork = 16;

// Work of a loop over `elements` streamed elements.
inline int64_t StreamWork(int64_t elements) {
  return elements / kStreamedPerWork;
}

// Gathered elements per unit of work: a multiply-add whose operand is read at a scattered index
// (a product with explicit matrix rows) waits on memory once the vector leaves the cache, about
// 1 ns per entry, measured on the NiO-like ground state (3.7 million stored entries, 4 ms a
// product on one thread): an eighth of a term application of that model.
inline constexpr int64_t kGatheredPerWork = 8;

// Work of a loop over `elements` gathered elements.
inline int64_t GatherWork(int64_t elements) {
  return elements / kGatheredPerWork;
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
