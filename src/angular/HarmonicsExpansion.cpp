// Storage and printout of HarmonicsExpansion.
#include "angular/HarmonicsExpansion.h"

#include <cstdlib>

// Manages the arrays of a HarmonicsExpansion record and prints its terms. Allocation first clears
// every pointer, so that after a partial failure FreeHarmonicsExpansion can release what was
// obtained and pass null for the rest, which free ignores. N gets its final value only once all
// requested arrays exist. The new arrays are uninitialised, so the caller must fill them before
// printing.
int AllocateHarmonicsExpansion(HarmonicsExpansion* e, uint32_t n, bool complex, const char* label) {
  e->QComplex = complex ? 1 : 0;
  e->N = 0;
  e->l = nullptr;
  e->m = nullptr;
  e->Re = nullptr;
  e->Im = nullptr;
  // At least one element is requested, because malloc(0) may return null and would then look like
  // a failure.
  const size_t count = n == 0 ? 1 : n;
  const char* failed = nullptr;
  if ((e->l = static_cast<int32_t*>(std::malloc(count * sizeof(int32_t)))) == nullptr) {
    failed = "l";
  } else if ((e->m = static_cast<int32_t*>(std::malloc(count * sizeof(int32_t)))) == nullptr) {
    failed = "m";
  } else if ((e->Re = static_cast<double*>(std::malloc(count * sizeof(double)))) == nullptr) {
    failed = "Re";
  } else if (complex && (e->Im = static_cast<double*>(std::malloc(count * sizeof(double)))) == nullptr) {
    failed = "Im";
  }
  if (failed != nullptr) {
    std::printf("malloc for %s failed in %s\n", failed, label);
    e->N = 1;  // so that the release below runs over whatever was allocated
    FreeHarmonicsExpansion(e);
    return 1;
  }
  e->N = n;
  return 0;
}

void FreeHarmonicsExpansion(HarmonicsExpansion* e) {
  // Im is released whenever it exists: the script reader allocates it also for real records.
  std::free(e->l);
  std::free(e->m);
  std::free(e->Re);
  std::free(e->Im);
  e->l = nullptr;
  e->m = nullptr;
  e->Re = nullptr;
  e->Im = nullptr;
  e->N = 0;
}

void StreamPrintHarmonicsExpansion(HarmonicsExpansion e, FILE* stream) {
  std::fprintf(stream, "Expansion on spherical harmonics\n");
  std::fprintf(stream, "  i   l    m    Value\n");
  for (uint32_t t = 0; t < e.N; ++t) {
    // Both tests are needed: Im may exist for a real record, and a complex one without Im prints
    // only its real parts.
    if (e.QComplex != 0 && e.Im != nullptr) {
      std::fprintf(stream, "%3i %3i %4i %22.15E + %22.15E I\n", static_cast<int>(t), e.l[t], e.m[t], e.Re[t],
                   e.Im[t]);
    } else {
      std::fprintf(stream, "%3i %3i %4i %22.15E\n", static_cast<int>(t), e.l[t], e.m[t], e.Re[t]);
    }
  }
  std::fprintf(stream, "\n");
}

void PrintHarmonicsExpansion(HarmonicsExpansion e) {
  StreamPrintHarmonicsExpansion(e, stdout);
}
