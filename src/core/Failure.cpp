// The engine's failure reporter.
#include "core/Failure.h"

#include <cstdarg>
#include <cstdio>

int Failure(int code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fflush(stdout);
  return code;
}

int FailureIn(int code, const char* caller, const char* format, ...) {
  va_list args;
  va_start(args, format);
  VFailureIn(code, caller, format, args);
  va_end(args);
  return code;
}

int VFailureIn(int code, const char* caller, const char* format, va_list args) {
  std::printf("Error in %s: ", caller);
  std::vprintf(format, args);
  std::printf("\n");
  std::fflush(stdout);
  return code;
}
