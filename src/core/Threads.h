// The thread set-up that the program, its unit tests and its benchmarks share: one level of
// parallelism, a team the OpenMP run time can start, and a BLAS that runs on its calling thread.
#pragma once

// Teams of up to this many threads (or one per processor, if there are more processors) are
// left as the run time reads them from OMP_NUM_THREADS. Far larger requests cannot be started:
// the run time keeps one start record per thread on the stack of the thread that opens the
// region (a team of 10^5 overflows a stack of 8 MB) and the system limits the threads of a
// process; a count past the range of an int reads back as 0 or negative. A team above the
// bound is of no use on today's machines, so asking for one is a slip.
inline constexpr int kLargestTeam = 4096;

// The team SetUpThreads keeps for the run time's maximum team `requested` on `processors`
// processors: `requested` itself when it lies in 1 .. max(kLargestTeam, processors), else the
// number of processors (at least 1), the run time's own choice when nothing is set.
int RunnableTeam(int requested, int processors);

// Once at start-up, before any parallel work: a kernel called inside a parallel loop runs on its
// calling thread; a team the run time cannot start is brought down to RunnableTeam's, with one
// line on standard output saying so; and the BLAS library works on its calling thread alone.
void SetUpThreads();

// The BLAS library's own thread count (OpenBLAS), or 1 when the library has no threads of its
// own; SetBlasThreads sets it (and nothing else: the OpenMP team stays) and does nothing then.
int BlasThreads();
void SetBlasThreads(int threads);
