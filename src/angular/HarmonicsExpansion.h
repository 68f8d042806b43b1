// A potential expanded on the renormalised spherical harmonics C(k,m) = sqrt(4pi/(2k+1)) Y(k,m):
// V = sum_t A_t C(l[t], m[t]) with A_t = Re[t] + i Im[t]; its release and printout.
#pragma once

#include <cstdint>
#include <cstdio>

struct HarmonicsExpansion {
  uint32_t QComplex = 0;  // 0: real coefficients, Im absent
  uint32_t N = 0;         // number of terms
  int32_t* l = nullptr;   // rank k of each term
  int32_t* m = nullptr;   // projection, -k <= m <= k
  double* Re = nullptr;
  double* Im = nullptr;  // present when QComplex is non-zero (may also be present otherwise)
};

// Allocates the arrays of n terms (Im only when complex); 0, or 1 after printing which array
// failed, naming the caller's label. On failure nothing stays allocated and N is 0.
int AllocateHarmonicsExpansion(HarmonicsExpansion* e, uint32_t n, bool complex, const char* label);
// Releases the arrays and leaves the record empty; releasing it again is harmless.
void FreeHarmonicsExpansion(HarmonicsExpansion* e);

void StreamPrintHarmonicsExpansion(HarmonicsExpansion e, FILE* stream);
void PrintHarmonicsExpansion(HarmonicsExpansion e);
