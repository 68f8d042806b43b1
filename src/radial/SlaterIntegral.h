// SSlaterIntegral: one radial Slater integral R^k(ab; cd) with all its multipole orders k, as the
// list builders append it.
#pragma once

#include <cstdint>
#include <cstdlib>

// Positions 0 and 2 (a, c) belong to electron 1, positions 1 and 3 (b, d) to electron 2:
//   R^k(ab; cd) = int int P_a(r1) P_b(r2) r<^k / r>^(k+1) P_c(r1) P_d(r2) dr1 dr2.
// The receiver of a record owns both arrays and releases them with free (FreeSlaterIntegral).
struct SSlaterIntegral {
  double* values;     // R^k for each entry of k; from malloc
  uint32_t count;     // number of k values
  uint32_t* k;        // the multipole orders, ascending in steps of 2; from malloc
  uint32_t index[4];  // positions a, b, c, d of the four radial functions in the caller's list
  int32_t kappa[4];   // their kappas; a non-relativistic shell l has kappa = -(l + 1)
};

// Releases both arrays and leaves the record without values; releasing it again is harmless.
inline void FreeSlaterIntegral(SSlaterIntegral* integral) {
  std::free(integral->values);
  std::free(integral->k);
  integral->values = nullptr;
  integral->k = nullptr;
  integral->count = 0;
}
