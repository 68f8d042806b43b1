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
  // The threaded OpenBLAS starts its pool while it is loaded, one thread per thread of the team
  // asked for, and each spins for about a tenth of a second before it sleeps: on eight threads
  // that cost some 0.2 s of processor time per start and made a sweep of small solves on a busy
  // machine 1.15 times slower than on one thread. Nothing asks for the pool any more, so it ends
  // here.
  if (blas_thread_shutdown_ != nullptr) blas_thread_shutdown_();
}

int BlasThreads() {
  return openblas_get_num_threads != nullptr ? openblas_get_num_threads() : 1;
}

void SetBlasThreads(int threads) {
  // Setting the count starts the library's pool again when SetUpThreads has ended it (one
  // thread per thread of the team, spinning for a while before they sleep): a count that is
  // already right is left alone.
  if (openblas_set_num_threads == nullptr || BlasThreads() == threads) return;
  // The OpenMP build of OpenBLAS sets the OpenMP team size along with its own: the program's
  // team stays as it was.
  const int team = omp_get_max_threads();
  openblas_set_num_threads(threads);
  if (team >= 1) omp_set_num_threads(team);
}
