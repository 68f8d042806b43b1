// Site-array edits shared by chains and stars, and the set-up of their matrices for inversion.
#include "greens/SiteArrays.h"

#include <cmath>
#include <cstring>

#include "core/Failure.h"

void IdentitySites(double* a, double* b, uint32_t N) {
  a[0] = 0;
  for (uint32_t i = 1; i <= N; ++i) a[i] = 1.0;
  // The memset clears b[0] as well, so the 1 has to be written after it. That write happens for N
  // = 0 too, so b needs room for at least one value.
  if (N > 0) std::memset(b, 0, sizeof(double) * N);
  b[0] = 1.0;
}

void CopySites(double* a, double* b, const double* sa, const double* sb, uint32_t N) {
  std::memcpy(a, sa, sizeof(double) * (static_cast<size_t>(N) + 1));
  if (N > 0) std::memcpy(b, sb, sizeof(double) * N);
}

void ChopSites(double* a, double* b, uint32_t N, double eps) {
  for (uint32_t i = 0; i <= N; ++i)
    if (std::fabs(a[i]) < eps) a[i] = 0;
  for (uint32_t i = 0; i < N; ++i)
    if (std::fabs(b[i]) < eps) b[i] = 0;
}

int AddSites(double* a, double* b, uint32_t N, const double* Ba, const double* Bb, uint32_t BN, double x,
             const char* who) {
  // The length is tested before the first write, so a refused call leaves A as it was.
  if (BN < N) return Failure(1, "%s called with B shorter than A (A.N=%u, B.N=%u)\n", who, N, BN);
  // The loop stops one short because b has no entry N: for N = 3 it adds to a[1], a[2], b[1] and
  // b[2], and a[3] follows on its own.
  for (uint32_t i = 1; i < N; ++i) {
    a[i] += x * Ba[i];
    b[i] += x * Bb[i];
  }
  if (N > 0) a[N] += x * Ba[N];
  a[0] = 0;
  b[0] = 1;
  return 0;
}

void ScaleSites(double* a, double* b, uint32_t N, double x) {
  for (uint32_t i = 1; i <= N; ++i) a[i] *= x;
  for (uint32_t i = 1; i < N; ++i) b[i] *= x;
  a[0] = 0;
  b[0] = 1;
}

int InitMatrixForInverse(MatrixType* MI, uint32_t n, const char* who, const char* initFailed) {
  if (n == 0) return Failure(1, "%s called with a record of length 0\n", who);
  MI->Ni = MI->Nj = n;
  MI->IsComplex = 0;
  if (InitMatrix(MI) != 0) return Failure(1, "%s\n", initFailed);
  return 0;
}
