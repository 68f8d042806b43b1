// The thread set-up shared by the program, its tests and its benchmarks.
#include "core/Threads.h"

#include <omp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/Lapack.h"

int RunnableTeam(int requested, int processors) {
  const int available = std::max(processors, 1);
  return requested >= 1 && requested <= std::max(kLargestTeam, available) ? requested : available;
}

void SetUpThreads() {
  omp_set_max_active_levels(1);
  const int requested = omp_get_max_threads(), processors = omp_get_num_procs();
  const int team = RunnableTeam(requested, processors);
  if (team != requested) {
    omp_set_num_threads(team);
    const char* asked = std::getenv("OMP_NUM_THREADS");
    std::printf(
        "OMP_NUM_THREADS=%.40s asks for more threads than a team may have (%i): running on %i threads\n",
        asked != nullptr ? asked : "", std::max(kLargestTeam, processors), team);
    std::fflush(stdout);
  }
  // The dense matrices here are small (Krylov and small-sector solves), and most BLAS calls come
  // from inside the program's parallel regions: threads of the library's own would compete with
  // the program's, and its sums would depend on how it split them.
  SetBlasThreads(1);
}

int BlasThreads() {
  return openblas_get_num_threads != nullptr ? openblas_get_num_threads() : 1;
}

void SetBlasThreads(int threads) {
  if (openblas_set_num_threads != nullptr) openblas_set_num_threads(threads);
}
