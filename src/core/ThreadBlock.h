// The static split of an index range over the threads of a parallel region: thread t of T takes one
// contiguous block of n / T indices, the first n mod T threads one index more, in index order.
#pragma once

#include <omp.h>

#include <algorithm>

template <class Index>
struct StaticBlock {
  Index begin, end;
};
using ThreadBlock = StaticBlock<unsigned>;

// The block of the calling thread of the current team.
template <class Index>
inline StaticBlock<Index> StaticThreadBlock(Index n) {
  const Index T = static_cast<Index>(omp_get_num_threads());
  const Index t = static_cast<Index>(omp_get_thread_num());
  const Index q = n / T, r = n % T;
  const Index begin = t * q + std::min(t, r);
  return {begin, static_cast<Index>(begin + q + (t < r ? 1 : 0))};
}
