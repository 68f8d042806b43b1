// The static split of an index range over the threads of a parallel region: thread t of T takes one
// contiguous block of n / T indices, the first n mod T threads one index more, in index order.
#pragma once

#include <omp.h>

#include <algorithm>

struct ThreadBlock {
  unsigned begin, end;
};

// The block of the calling thread of the current team.
inline ThreadBlock StaticThreadBlock(unsigned n) {
  const unsigned T = static_cast<unsigned>(omp_get_num_threads());
  const unsigned t = static_cast<unsigned>(omp_get_thread_num());
  const unsigned q = n / T, r = n % T;
  const unsigned begin = t * q + std::min(t, r);
  return {begin, begin + q + (t < r ? 1 : 0)};
}
