// Makers of dense matrices: diagonal matrices and matrices of pseudo-random draws.
#include "core/CompactMatrixMakers.h"

#include <cstddef>

#include "core/Random.h"

namespace {

// The reset drops any Data pointer R held without freeing it, so the record must come in empty.
int Fresh(unsigned Ni, unsigned Nj, bool complex, CompactMatrixType* R) {
  *R = CompactMatrixType{};
  R->Ni = Ni;
  R->Nj = Nj;
  R->IsComplex = complex ? 1 : 0;
  if (InitCompactMatrix(R) == 0) return 0;
  FreeCompactMatrix(R);
  return 1;
}

}  // namespace

int CompactDiagonalMatrix(const CompactVectorType& d, CompactMatrixType* R) {
  if (Fresh(d.N, d.N, d.IsComplex != 0, R) != 0) return 1;
  const size_t w = d.IsComplex ? 2 : 1;
  double* out = static_cast<double*>(R->Data);
  // Only the diagonal is written, so the zeros elsewhere must come from InitCompactMatrix. For
  // complex d with N = 3, k = 1 fills doubles (1 * 3 + 1) * 2 = 8 and 9.
  for (size_t k = 0; k < d.N; ++k)
    for (size_t p = 0; p < w; ++p) out[(k * d.N + k) * w + p] = d.Data[k * w + p];
  return 0;
}

int CompactRandomMatrix(unsigned Ni, unsigned Nj, Complex16 min, Complex16 max, CompactMatrixType* R) {
  const bool complex = min.im != 0.0 || max.im != 0.0;
  if (Fresh(Ni, Nj, complex, R) != 0) return 1;
  const size_t count = static_cast<size_t>(Ni) * Nj;
  double* out = static_cast<double*>(R->Data);
  for (size_t k = 0; k < count; ++k) {
    if (!complex) {
      // The product is a double before the division, so no integer division truncates the
      // fraction.
      out[k] = min.re + (max.re - min.re) * SharedRand() / SHARED_RAND_MAX;
      continue;
    }
    // Even when min.im equals max.im the second draw is consumed, which shifts the real parts of
    // later elements against a real matrix's.
    out[2 * k] = min.re + (max.re - min.re) * SharedRand() / SHARED_RAND_MAX;
    out[2 * k + 1] = min.im + (max.im - min.im) * SharedRand() / SHARED_RAND_MAX;
  }
  return 0;
}
