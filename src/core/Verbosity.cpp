#include "core/Verbosity.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <thread>

uint32_t GlobalVerbosity = 15;

void VerbosityPrintf(uint32_t mask, const char* format, ...) {
  if ((mask & GlobalVerbosity) == 0) return;
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
}

void AllocFailed() {
  static std::atomic_flag stopping = ATOMIC_FLAG_INIT;
  if (stopping.test_and_set()) {
    // Another thread is already ending the process; exit must run only once.
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  std::printf(
      "Allocation failed\nNo evaluation information impelemented yet\n"
      "Sorry you're screwed: System will exit\n");
  // Other threads may still be running: flush every stream, then end without running
  // static destructors under their feet.
  std::fflush(nullptr);
  std::_Exit(1);
}
