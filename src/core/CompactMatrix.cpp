// Life cycle, switching, chopping, row removal, the Hermiticity test, by-value constructors
// and MatrixType conversions of CompactMatrixType.
#include "core/CompactMatrix.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/Failure.h"
#include "core/Lapack.h"

namespace {

constexpr size_t kNameBytes = 256;
// Absolute floor of the Hermiticity test: lets values of the order of the smallest normal
// doubles pass as equal.
constexpr double kHermitianFloor = 2.2250738585072014e-306;
constexpr double kEpsilon = 2.220446049250313e-16;
// Rounding allowance of the Hermiticity test, in units of the largest element: rotations of
// 1000 x 1000 Hermitian matrices leave differences of up to about 6 of them.
constexpr double kRoundingUlps = 256.0;

// Element count of an Ni x Nj matrix, or false when it does not fit the 32-bit count of a
// compact matrix (the product must never wrap into a small block).
bool ElementCount(uint64_t Ni, uint64_t Nj, size_t* count) {
  const uint64_t n = Ni * Nj;  // both below 2^32: no overflow in 64 bits
  if (n > UINT32_MAX) return false;
  *count = static_cast<size_t>(n);
  return true;
}

// The largest modulus of a real or imaginary part among the finite elements; 0 for none.
double LargestFinitePart(const CompactMatrixType& m) {
  const size_t count = static_cast<size_t>(m.Ni) * m.Nj * (m.IsComplex ? 2 : 1);
  const double* d = static_cast<const double*>(m.Data);
  double largest = 0.0;
  for (size_t k = 0; k < count; ++k)
    if (std::isfinite(d[k])) largest = std::fmax(largest, std::fabs(d[k]));
  return largest;
}

size_t ElementBytes(const CompactMatrixType& m) {
  return m.IsComplex ? 2 * sizeof(double) : sizeof(double);
}

size_t Count(const CompactMatrixType& m) {
  return static_cast<size_t>(m.Ni) * m.Nj;
}

void WriteName(char* buffer, const char* name) {
  const size_t n = strnlen(name, kNameBytes - 1);
  std::memcpy(buffer, name, n);
  buffer[n] = '\0';
}

// Shared by both Init routines: name buffer and zeroed data. The messages differ only in
// their first word.
int AllocateCompact(CompactMatrixType* m, const char* name, const char* verb) {
  m->Data = nullptr;
  m->Name = static_cast<char*>(std::malloc(kNameBytes));
  if (m->Name == nullptr) return Failure(1, "malloc for name failed in InitCompactMatrix");
  WriteName(m->Name, name);
  size_t count = 0;
  const bool fits = ElementCount(m->Ni, m->Nj, &count);
  if (fits) m->Data = std::calloc(CompactStorageCount(m->Ni, m->Nj, m->IsComplex), ElementBytes(*m));
  if (!fits || (m->Data == nullptr && count != 0)) {
    return Failure(1, "%s failed in InitCompactMatrix for %s allocation", verb,
                   m->IsComplex ? "complex" : "real");
  }
  m->NotOwned = false;
  return 0;
}

// A by-value constructor's result must not claim storage it lacks.
void EmptyOnFailure(int failed, CompactMatrixType* m) {
  if (failed) {
    std::free(m->Data);
    m->Data = nullptr;
    m->Ni = 0;
    m->Nj = 0;
  }
}

}  // namespace

int InitCompactMatrix(CompactMatrixType* m) {
  m->ConstantPart = 0;
  m->mu = 0;
  m->Weight = 1.0;
  return AllocateCompact(m, "Matrix", "Malloc");
}

int InitCompactIdentityMatrix(CompactMatrixType* m) {
  if (AllocateCompact(m, "I_Matrix", "Calloc")) return 1;
  const uint32_t n = m->Ni < m->Nj ? m->Ni : m->Nj;
  double* d = static_cast<double*>(m->Data);
  const size_t stride = m->IsComplex ? 2 : 1;
  for (uint32_t k = 0; k < n; ++k) d[(static_cast<size_t>(k) * m->Nj + k) * stride] = 1.0;
  return 0;
}

void FreeCompactMatrix(CompactMatrixType* m) {
  if (m->NotOwned) return;
  std::free(m->Name);
  std::free(m->Data);
  m->Name = nullptr;
  m->Data = nullptr;
  m->Ni = 0;
  m->Nj = 0;
}

void FreeCompactMatrixIncludingPointer(CompactMatrixType* m) {
  if (m == nullptr || m->NotOwned) return;
  FreeCompactMatrix(m);
  delete m;
}

size_t CompactStorageCount(uint32_t Ni, uint32_t Nj, bool complex) {
  const size_t count = static_cast<size_t>(Ni) * Nj;
  return complex && count != 0 ? count + ComplexSolverSlack(Nj) : count;
}

int ResizeCompactMatrix(CompactMatrixType* m, unsigned Ni, unsigned Nj) {
  size_t count = 0;
  void* data = nullptr;
  const bool fits = ElementCount(Ni, Nj, &count);
  if (fits && count == 0) {
    std::free(m->Data);  // realloc to zero bytes may free and return null: do it plainly
  } else if (fits) {
    data = std::realloc(m->Data, CompactStorageCount(Ni, Nj, m->IsComplex) * ElementBytes(*m));
  }
  if (!fits || (data == nullptr && count != 0)) {
    return Failure(1, "Realloc failed in ResizeCompactMatrix for %s allocation",
                   m->IsComplex ? "complex" : "real");
  }
  m->Data = data;
  m->Ni = Ni;
  m->Nj = Nj;
  return 0;
}

int SetCompactMatrixToZero(CompactMatrixType* m) {
  if (m->Data != nullptr) std::memset(m->Data, 0, Count(*m) * ElementBytes(*m));
  return 0;
}

int CompactMatrixCopy(CompactMatrixType src, CompactMatrixType* dst) {
  dst->Ni = src.Ni;
  dst->Nj = src.Nj;
  dst->IsComplex = src.IsComplex;
  if (InitCompactMatrix(dst)) return Failure(1, "InitCompactMatrix failed in CompactMatrixCopy");
  dst->ConstantPart = src.ConstantPart;
  dst->Weight = src.Weight;
  dst->mu = src.mu;
  if (src.Name != nullptr) WriteName(dst->Name, src.Name);
  const size_t bytes = Count(src) * ElementBytes(src);
  if (bytes != 0) std::memcpy(dst->Data, src.Data, bytes);
  return 0;
}

int MakeCompactRealMatrixComplex(CompactMatrixType* m) {
  if (m->IsComplex) return 0;
  const size_t count = Count(*m);
  double* data =
      static_cast<double*>(std::calloc(CompactStorageCount(m->Ni, m->Nj, true), 2 * sizeof(double)));
  if (data == nullptr && count != 0) return Failure(1, "calloc failed in MakeCompactRealMatrixComplex");
  const double* old = static_cast<const double*>(m->Data);
  for (size_t k = 0; k < count; ++k) data[2 * k] = old[k];
  std::free(m->Data);
  m->Data = data;
  m->IsComplex = 1;
  return 0;
}

int MakeCompactComplexMatrixReal(CompactMatrixType* m) {
  if (!m->IsComplex) return 0;
  const size_t count = Count(*m);
  double* data = static_cast<double*>(std::calloc(count, sizeof(double)));
  if (data == nullptr && count != 0) return Failure(1, "calloc failed in MakeCompactComplexMatrixReal");
  const double* old = static_cast<const double*>(m->Data);
  for (size_t k = 0; k < count; ++k) data[k] = old[2 * k];
  std::free(m->Data);
  m->Data = data;
  m->IsComplex = 0;
  return 0;
}

int CompactMatrixConjugate(CompactMatrixType* m) {
  if (!m->IsComplex) return 0;
  double* d = static_cast<double*>(m->Data);
  const size_t count = Count(*m);
  for (size_t k = 0; k < count; ++k) d[2 * k + 1] = -d[2 * k + 1];
  return 0;
}

int CompactMatrixChop(CompactMatrixType* m, double eps) {
  double* d = static_cast<double*>(m->Data);
  const size_t count = Count(*m);
  if (!m->IsComplex) {
    for (size_t k = 0; k < count; ++k)
      if (std::fabs(d[k]) < eps) d[k] = 0;
    return 0;
  }
  bool imaginaryLeft = false;
  for (size_t k = 0; k < count; ++k) {
    if (std::fabs(d[2 * k]) < eps) d[2 * k] = 0;
    if (std::fabs(d[2 * k + 1]) < eps) d[2 * k + 1] = 0;
    if (d[2 * k + 1] != 0) imaginaryLeft = true;  // a NaN counts as left
  }
  return imaginaryLeft ? 0 : MakeCompactComplexMatrixReal(m);
}

int CompactMatrixRemoveRow(CompactMatrixType* m, unsigned row) {
  if (row >= m->Ni) {
    return Failure(
        1,
        "Error in CompactMatrixRemoveRow, tried to remove row %u, but there are only %u rows (counting "
        "starts at zero)\n",
        row, m->Ni);
  }
  const size_t rowBytes = static_cast<size_t>(m->Nj) * ElementBytes(*m);
  char* d = static_cast<char*>(m->Data);
  std::memmove(d + row * rowBytes, d + (row + 1) * rowBytes, (m->Ni - row - 1) * rowBytes);
  m->Ni -= 1;
  const size_t bytes = CompactStorageCount(m->Ni, m->Nj, m->IsComplex) * ElementBytes(*m);
  if (bytes == 0) {
    std::free(m->Data);
    m->Data = nullptr;
  } else {
    // A failed shrink keeps the larger block, which still holds the rows.
    void* smaller = std::realloc(m->Data, bytes);
    if (smaller != nullptr) m->Data = smaller;
  }
  return 0;
}

bool CompactMatrixIsFinite(const CompactMatrixType& m) {
  const size_t count = static_cast<size_t>(m.Ni) * m.Nj * (m.IsComplex ? 2 : 1);
  const double* d = static_cast<const double*>(m.Data);
  for (size_t k = 0; k < count; ++k)
    if (!std::isfinite(d[k])) return false;
  return true;
}

int QCompactMatrixHermitian(CompactMatrixType m, double tol) {
  if (m.Ni != m.Nj) return 0;
  const size_t n = m.Ni;
  const double* d = static_cast<const double*>(m.Data);
  // A difference within rounding of the matrix's largest element is no departure from
  // Hermiticity: a product or rotation of a Hermitian matrix leaves such differences (on the
  // diagonal's imaginary parts too), and their size depends on the BLAS kernel.
  const double allowance = kHermitianFloor + kRoundingUlps * kEpsilon * LargestFinitePart(m);
  if (!m.IsComplex) {
    for (size_t i = 0; i < n; ++i)
      for (size_t j = 0; j < i; ++j) {
        const double a = d[i * n + j], b = d[j * n + i];
        if (std::fabs(a - b) > tol * std::fabs(a + b) + allowance) return 0;
      }
    return 1;
  }
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j <= i; ++j) {
      const double* a = d + 2 * (i * n + j);
      const double* b = d + 2 * (j * n + i);
      if (std::fabs(a[0] - b[0]) > tol * std::fabs(a[0] + b[0]) + allowance) return 0;
      if (std::fabs(a[1] + b[1]) > tol * std::fabs(a[1] - b[1]) + allowance) return 0;
    }
  return 1;
}

int CompactMatrixMakeHermitian(CompactMatrixType* m) {
  if (m->Ni != m->Nj) return 1;
  const size_t n = m->Ni;
  double* d = static_cast<double*>(m->Data);
  // Halves first, so that the mean of two finite values near the largest double stays finite.
  if (!m->IsComplex) {
    for (size_t i = 0; i < n; ++i)
      for (size_t j = 0; j < i; ++j) d[i * n + j] = d[j * n + i] = 0.5 * d[i * n + j] + 0.5 * d[j * n + i];
    return 0;
  }
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < i; ++j) {
      double* a = d + 2 * (i * n + j);
      double* b = d + 2 * (j * n + i);
      const double re = 0.5 * a[0] + 0.5 * b[0], im = 0.5 * a[1] - 0.5 * b[1];
      a[0] = b[0] = re;
      a[1] = im;
      b[1] = -im;
    }
    d[2 * (i * n + i) + 1] = 0.0;
  }
  return 0;
}

CompactMatrixType CompactzeroMatrix(unsigned Ni, unsigned Nj) {
  CompactMatrixType m;
  m.Ni = Ni;
  m.Nj = Nj;
  EmptyOnFailure(InitCompactMatrix(&m), &m);
  return m;
}

CompactMatrixType CompactnullMatrix() {
  return CompactzeroMatrix(1, 0);
}

bool isNullMatrix(CompactMatrixType m) {
  return m.Ni == 0 || m.Nj == 0;
}

CompactMatrixType CompactidentityMatrix(int Ni, int Nj) {
  CompactMatrixType m;
  if (Ni >= 0 && Nj >= 0) {  // a negative size gives the empty matrix
    m.Ni = static_cast<uint32_t>(Ni);
    m.Nj = static_cast<uint32_t>(Nj);
  }
  EmptyOnFailure(InitCompactIdentityMatrix(&m), &m);
  return m;
}

CompactMatrixType CompactidentityMatrix(int n) {
  return CompactidentityMatrix(n, n);
}

CompactMatrixType ExpandNumberToCompactMatrix(int n, double re, double im) {
  CompactMatrixType m;
  m.Ni = m.Nj = n > 0 ? static_cast<uint32_t>(n) : 0;
  m.IsComplex = im != 0 ? 1 : 0;  // true for a NaN as well
  const int failed = InitCompactMatrix(&m);
  EmptyOnFailure(failed, &m);
  double* d = static_cast<double*>(m.Data);
  for (uint32_t k = 0; k < m.Ni; ++k) {
    const size_t at = static_cast<size_t>(k) * m.Nj + k;
    if (m.IsComplex) {
      d[2 * at] = re;
      d[2 * at + 1] = im;
    } else {
      d[at] = re;
    }
  }
  return m;
}

int MatrixCopyToCompact(CompactMatrixType* dst, MatrixType src) {
  dst->Ni = src.Ni;
  dst->Nj = src.Nj;
  dst->IsComplex = src.IsComplex;
  if (InitCompactMatrix(dst)) return 1;
  WriteName(dst->Name, src.Name);
  if (src.Ni == 0 || src.Nj == 0) return 0;
  double* d = static_cast<double*>(dst->Data);
  const size_t count = Count(*dst);
  const double* re = src.Re[0];  // one row-major block behind the row pointers
  if (!src.IsComplex) {
    std::memcpy(d, re, count * sizeof(double));
    return 0;
  }
  const double* im = src.Im[0];
  for (size_t k = 0; k < count; ++k) {
    d[2 * k] = re[k];
    d[2 * k + 1] = im[k];
  }
  return 0;
}

int CompactMatrixCopyToMatrix(MatrixType* dst, CompactMatrixType src) {
  dst->Ni = src.Ni;
  dst->Nj = src.Nj;
  dst->IsComplex = src.IsComplex;
  if (InitMatrix(dst)) return 1;
  if (src.Name != nullptr) {
    const size_t n = strnlen(src.Name, sizeof dst->Name - 1);
    std::memcpy(dst->Name, src.Name, n);
    dst->Name[n] = '\0';
  }
  if (src.Ni == 0 || src.Nj == 0) return 0;
  const double* d = static_cast<const double*>(src.Data);
  const size_t count = Count(src);
  double* re = dst->Re[0];
  if (!src.IsComplex) {
    std::memcpy(re, d, count * sizeof(double));
    return 0;
  }
  double* im = dst->Im[0];
  for (size_t k = 0; k < count; ++k) {
    re[k] = d[2 * k];
    im[k] = d[2 * k + 1];
  }
  return 0;
}
