// The unit tests run with the program's thread set-up: one level of parallelism, a team the run
// time can start and a BLAS on its calling thread.
#include "core/Threads.h"

namespace {
const bool kProgramThreads = (SetUpThreads(), true);
}  // namespace
