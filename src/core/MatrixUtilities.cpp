// Zero tests, grid release, cutting, conversion with scalars, traces, Gram-Schmidt in a metric
// and the Gauss-elimination transformation of CompactMatrixType.
#include "core/MatrixUtilities.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <iostream>
#include <utility>

#include "core/CompactMatrixAssembly.h"
#include "core/Failure.h"
#include "core/Owned.h"

namespace {

// Ten times the double-precision epsilon.
constexpr double kZeroTolerance = 2.220446049250313e-15;
constexpr size_t kNameBytes = 256;

size_t Width(const CompactMatrixType& m) {
  return m.IsComplex ? 2 : 1;
}

// True when no part of the element at (i, j) exceeds tol in modulus (a NaN does not).
bool ElementZero(const CompactMatrixType& M, size_t i, size_t j, double tol) {
  const size_t w = Width(M);
  const double* d = static_cast<const double*>(M.Data) + (i * M.Nj + j) * w;
  for (size_t p = 0; p < w; ++p)
    if (std::fabs(d[p]) > tol) return false;
  return true;
}

// True when the element at (i, j) is exactly 0 (a NaN is not).
bool ElementExactlyZero(const CompactMatrixType& M, size_t i, size_t j) {
  const size_t w = Width(M);
  const double* d = static_cast<const double*>(M.Data) + (i * M.Nj + j) * w;
  for (size_t p = 0; p < w; ++p)
    if (d[p] != 0) return false;
  return true;
}

// <x|y> = sum over k, l of x[k] S[k][l] y[l] for real rows of length n.
double MetricProduct(const double* x, const double* S, const double* y, size_t n) {
  double sum = 0;
  for (size_t k = 0; k < n; ++k) {
    double sy = 0;
    for (size_t l = 0; l < n; ++l) sy += S[k * n + l] * y[l];
    sum += x[k] * sy;
  }
  return sum;
}

// The Gauss elimination's refusal: its message on standard output, then the exception its
// callers catch.
[[noreturn]] void Refuse(const char* message) {
  std::cout << message << std::endl;
  throw std::exception();
}

// row[j] += f row[i] over n columns of a real n x n block.
void AddRow(double* m, size_t n, size_t j, size_t i, double f) {
  for (size_t l = 0; l < n; ++l) m[j * n + l] += f * m[i * n + l];
}

void SwapRows(CompactMatrixType* m, size_t a, size_t b) {
  const size_t w = Width(*m) * m->Nj;
  double* d = static_cast<double*>(m->Data);
  for (size_t l = 0; l < w; ++l) std::swap(d[a * w + l], d[b * w + l]);
}

}  // namespace

bool isRowZero(const CompactMatrixType& M, unsigned row, double tol) {
  if (row >= M.Ni) return true;
  for (size_t j = 0; j < M.Nj; ++j)
    if (!ElementZero(M, row, j, tol)) return false;
  return true;
}

bool isRowZero(const CompactMatrixType& M, unsigned row) {
  return isRowZero(M, row, kZeroTolerance);
}

bool isColZero(const CompactMatrixType& M, unsigned col, double tol) {
  if (col >= M.Nj) return true;
  for (size_t i = 0; i < M.Ni; ++i)
    if (!ElementZero(M, i, col, tol)) return false;
  return true;
}

bool isColZero(const CompactMatrixType& M, unsigned col) {
  return isColZero(M, col, kZeroTolerance);
}

bool isZeroMatrix(const CompactMatrixType& M, double tol) {
  for (size_t i = 0; i < M.Ni; ++i)
    for (size_t j = 0; j < M.Nj; ++j)
      if (!ElementZero(M, i, j, tol)) return false;
  return true;
}

void FreeCompactMatrixMatrix(std::vector<std::vector<CompactMatrixType>>& grid) {
  for (std::vector<CompactMatrixType>& row : grid)
    for (CompactMatrixType& block : row)
      if (block.Ni != 0 && block.Nj != 0 && !block.NotOwned) FreeCompactMatrix(&block);
}

void FreeMatrixMatrix(std::vector<std::vector<MatrixType>>& grid) {
  for (std::vector<MatrixType>& row : grid)
    for (MatrixType& block : row)
      if (block.Ni != 0 && block.Nj != 0) FreeMatrix(&block);
}

void CompactMatrixCutDimensions(CompactMatrixType& M) {
  if (M.Ni != M.Nj) {
    std::cout << "Error in Cut Dimensions: Number of rows (" << M.Ni << ") not equal to number of colums ("
              << M.Nj << ")." << std::endl;
    return;
  }
  uint32_t a = M.Ni;
  while (a > 0 && isRowZero(M, a - 1) && isColZero(M, a - 1)) --a;
  // A square compact matrix has fewer than 2^16 rows: a fits an int.
  CompactMatrixType cut = Submatrix(M, 0, static_cast<int>(a), 0, static_cast<int>(a));
  FreeCompactMatrix(&M);  // nothing is released when NotOwned is set
  M = cut;
}

CompactMatrixType MatrixTypeToCompactMatrixType(const MatrixType& M) {
  CompactMatrixType c;
  if (MatrixCopyToCompact(&c, M)) {
    FreeCompactMatrix(&c);
    return c;
  }
  c.ConstantPart = M.ConstantPart;
  c.Weight = M.Weight;
  c.mu = M.mu;
  return c;
}

double RealMatrixTrace(const CompactMatrixType* M) {
  return ComplexMatrixTrace(M).re;
}

Complex16 ComplexMatrixTrace(const CompactMatrixType* M) {
  const size_t n = M->Ni < M->Nj ? M->Ni : M->Nj, w = Width(*M);
  const double* d = static_cast<const double*>(M->Data);
  Complex16 trace{0, 0};
  for (size_t k = 0; k < n; ++k) {
    trace.re += d[(k * M->Nj + k) * w];
    if (M->IsComplex) trace.im += d[(k * M->Nj + k) * w + 1];
  }
  return trace;
}

CompactMatrixType GSOrthogonalizeWithNonOrthoBasis(const CompactMatrixType& V, const CompactMatrixType& S) {
  if (V.IsComplex || S.IsComplex) {
    std::cout << "Function not implemented for Complex Vectors or Overlap Matrices!" << std::endl;
    return CompactnullMatrix();
  }
  if (S.Ni != V.Nj || S.Nj != V.Nj) {
    Failure(
        0,
        "Error in GSOrthogonalizeWithNonOrthoBasis: the overlap matrix is %u x %u but the vectors have %u "
        "components\n",
        S.Ni, S.Nj, V.Nj);
    return CompactnullMatrix();
  }
  Owned<CompactMatrixType, FreeCompactMatrix> W;
  if (CompactMatrixCopy(V, W.get())) return CompactnullMatrix();
  const size_t n = V.Nj;
  const double* s = static_cast<const double*>(S.Data);
  double* w = static_cast<double*>(W->Data);
  for (size_t i = 0; i < W->Ni; ++i) {
    double* wi = w + i * n;
    const double norm2 = MetricProduct(wi, s, wi, n);
    if (norm2 <= 0) {
      // Not a vector of a positive metric: no direction to keep.
      for (size_t k = 0; k < n; ++k) wi[k] = 0;
    } else if (norm2 != 1.0) {
      const double f = 1 / std::sqrt(norm2);
      for (size_t k = 0; k < n; ++k) wi[k] *= f;
    }
    if (i + 1 == W->Ni) break;
    double* next = wi + n;
    for (size_t j = 0; j <= i; ++j) {
      const double* wj = w + j * n;
      const double c = MetricProduct(wj, s, next, n);
      if (c != 0)
        for (size_t k = 0; k < n; ++k) next[k] -= c * wj[k];
    }
  }
  return W.release();
}

CompactMatrixType GaussEliminationTransformation(const CompactMatrixType& A) {
  if (A.Ni != A.Nj) Refuse("Error: GaussEliminationTransformation only impelemented for quadratic matrices.");
  const char* const zeroColumn = "Error: GaussEliminationTransformation called with a zero-column.";
  const char* const dependent =
      "Error in GaussEliminationTransformation: Matrix rows are not linearly independent.";
  const size_t n = A.Ni;
  // An empty matrix has no first column to eliminate with.
  if (n == 0) Refuse(zeroColumn);

  Owned<CompactMatrixType, FreeCompactMatrix> T, R;
  T->Ni = T->Nj = A.Ni;
  T->IsComplex = A.IsComplex;
  if (InitCompactIdentityMatrix(T.get()) || CompactMatrixCopy(A, R.get())) throw std::exception();
  std::snprintf(T->Name, kNameBytes, "Matrix");

  // Every row operation acts on T and R alike, so that T A = R holds throughout.
  if (ElementExactlyZero(*R, 0, 0)) {
    size_t p = 1;
    while (p < n && ElementExactlyZero(*R, p, 0)) ++p;
    if (p == n) Refuse(zeroColumn);
    SwapRows(T.get(), 0, p);
    SwapRows(R.get(), 0, p);
  }
  if (A.IsComplex) Refuse("Error: GaussEliminationTransformation not yet implemented for complex matrices.");

  double* t = static_cast<double*>(T->Data);
  double* r = static_cast<double*>(R->Data);
  for (size_t i = 0; i + 1 < n; ++i) {
    if (r[i * n + i] == 0) Refuse(dependent);
    for (size_t j = i + 1; j < n; ++j) {
      const double f = -r[j * n + i] / r[i * n + i];
      AddRow(t, n, j, i, f);
      AddRow(r, n, j, i, f);
    }
  }
  if (r[n * n - 1] == 0) Refuse(dependent);
  for (size_t g = n - 1; g > 0; --g)
    for (size_t j = g; j-- > 0;) {
      const double f = -r[j * n + g] / r[g * n + g];
      AddRow(t, n, j, g, f);
      AddRow(r, n, j, g, f);
    }

  // R is diagonal now; rescale so that T A holds the row norms of A.
  const double* a = static_cast<const double*>(A.Data);
  for (size_t j = 0; j < n; ++j) {
    double norm2 = 0;
    for (size_t k = 0; k < n; ++k) norm2 += a[j * n + k] * a[j * n + k];
    const double f = std::sqrt(norm2) / r[j * n + j];
    for (size_t l = 0; l < n; ++l) t[j * n + l] *= f;
  }
  return T.release();
}
