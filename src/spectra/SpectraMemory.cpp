// Sizes of sets of spectra against the machine's memory.
#include "spectra/SpectraMemory.h"

#include <cstdio>

#include "core/MachineMemory.h"
#include "spectra/Spectra.h"

double SpectraBytes(double count, double NE) {
  return count * (static_cast<double>(sizeof(SpectraType)) + 2 * sizeof(double) * (NE + 1));
}

std::string SpectraMemoryProblem(double count, double NE, double extraBytes) {
  char what[128];
  std::snprintf(what, sizeof what, "%.0f %s of %.0f points%s", count, count == 1 ? "spectrum" : "spectra",
                NE + 1, extraBytes > 0 ? " with the work beside" : "");
  return MemoryProblem(what, SpectraBytes(count, NE) + extraBytes);
}
