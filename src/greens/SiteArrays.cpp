// Site-array edits shared by chains and stars, and the dense inverse of their matrices.
#include "greens/SiteArrays.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "core/Failure.h"

void IdentitySites(double* a, double* b, uint32_t N) {
  a[0] = 0;
  for (uint32_t i = 1; i <= N; ++i) a[i] = 1.0;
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
  if (BN < N) return Failure(1, "%s called with B shorter than A (A.N=%u, B.N=%u)\n", who, N, BN);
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

double RealDenseMatrixInverse(MatrixType* M) {
  if (M->Ni != M->Nj) {
    std::printf("Tried to invert a non square matrix Ni=%i Nj=%i\n", M->Ni, M->Nj);
    return -1.0;
  }
  const size_t len = std::strlen(M->Name);
  if (len + 3 < sizeof M->Name) std::memcpy(M->Name + len, "^-1", 4);
  const uint32_t n = M->Ni;
  if (n == 0) return 1.0;
  // X starts as the identity and receives every row operation applied to M.
  std::vector<double> X(static_cast<size_t>(n) * n, 0.0);
  for (uint32_t i = 0; i < n; ++i) X[static_cast<size_t>(i) * n + i] = 1.0;
  auto x = [&](uint32_t i) { return X.data() + static_cast<size_t>(i) * n; };
  double smallest = 1.0;
  const double floor = 2.2250738585072014e-306;
  for (uint32_t j = 0; j < n; ++j) {
    uint32_t p = j;
    for (uint32_t k = j + 1; k < n; ++k)
      if (M->Re[k][j] * M->Re[k][j] > M->Re[p][j] * M->Re[p][j]) p = k;
    if (p != j) {
      for (uint32_t c = 0; c < n; ++c) {
        std::swap(M->Re[p][c], M->Re[j][c]);
        std::swap(x(p)[c], x(j)[c]);
      }
    }
    const double a = M->Re[j][j];
    double q = a * a;
    if (q < smallest) smallest = q;
    if (q < floor) {
      std::printf("Singular matrix inversion of matrix %s\n", M->Name);
      q = floor;
    }
    const double f = a / q;
    for (uint32_t c = 0; c < n; ++c) {
      M->Re[j][c] *= f;
      x(j)[c] *= f;
    }
    for (uint32_t k = 0; k < n; ++k) {
      if (k == j) continue;
      const double g = M->Re[k][j];
      if (g == 0) continue;
      for (uint32_t c = 0; c < n; ++c) {
        M->Re[k][c] -= g * M->Re[j][c];
        x(k)[c] -= g * x(j)[c];
      }
    }
  }
  std::memcpy(M->Re[0], X.data(), sizeof(double) * X.size());
  return smallest;
}
