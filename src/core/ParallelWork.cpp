// The threshold of parallel work in force.
#include "core/ParallelWork.h"

namespace {
int64_t gParallelMinWork = kParallelMinWorkDefault;
}  // namespace

int64_t ParallelMinWork() {
  return gParallelMinWork;
}

void SetParallelMinWork(int64_t work) {
  gParallelMinWork = work < 0 ? 0 : work;
}
