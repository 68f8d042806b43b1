// The physical memory of the machine.
#include "core/MachineMemory.h"

#include <unistd.h>

#include <cstdio>
#include <limits>

size_t MachineMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page <= 0) return std::numeric_limits<size_t>::max();
  const double bytes = static_cast<double>(pages) * static_cast<double>(page);
  if (!(bytes < static_cast<double>(std::numeric_limits<size_t>::max())))
    return std::numeric_limits<size_t>::max();
  return static_cast<size_t>(pages) * static_cast<size_t>(page);
}

bool FitsMachineMemory(double bytes) {
  return bytes >= 0 && bytes <= static_cast<double>(MachineMemoryBytes());
}

double GigaBytes(double bytes) {
  return bytes / 1e9;
}

double MachineMemoryGigaBytes() {
  return GigaBytes(static_cast<double>(MachineMemoryBytes()));
}

std::string MemoryProblem(const std::string& what, double bytes) {
  if (FitsMachineMemory(bytes)) return {};
  char text[512];
  std::snprintf(text, sizeof text, "%s would take %.3g GB, more than the %.3g GB of memory of this machine",
                what.c_str(), GigaBytes(bytes), MachineMemoryGigaBytes());
  return text;
}
