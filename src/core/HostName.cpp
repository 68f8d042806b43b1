#include "core/HostName.h"

#include <cstdio>

void KZRgethostname(char* buffer, std::size_t size) {
  if (buffer == nullptr || size == 0) return;
  std::snprintf(buffer, size, "%s", "Windows");
}
