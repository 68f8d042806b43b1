// The unit tests check the parallel paths on small fixtures: here every parallel region opens,
// whatever the size of its work, as it does in the program only for large problems.
#include "core/ParallelWork.h"

namespace {
const bool kEveryRegionParallel = (SetParallelMinWork(0), true);
}  // namespace
