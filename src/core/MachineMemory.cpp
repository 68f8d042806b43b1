// The physical memory of the machine.
#include "core/MachineMemory.h"

#include <unistd.h>

#include <limits>

unsigned long long PhysicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || size <= 0) return std::numeric_limits<unsigned long long>::max();
  return static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(size);
}
