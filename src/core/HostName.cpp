// The host name printed in the run information at start-up.
#include "core/HostName.h"

#include <unistd.h>

#include <cstdio>

void KZRgethostname(char* buffer, std::size_t size) {
  if (buffer == nullptr || size == 0) return;
  // gethostname need not terminate a name that fills the buffer: terminate it here, and fall
  // back to a plain word when the system has no name to give.
  if (gethostname(buffer, size) != 0 || buffer[0] == '\0') {
    std::snprintf(buffer, size, "%s", "unknown");
    return;
  }
  buffer[size - 1] = '\0';
}
