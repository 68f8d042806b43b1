// Symmetric (SVD) and Gram-Schmidt orthonormalisation of CompactMatrixType rows and columns.
#include "core/CompactMatrixOrthogonalize.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/CompactMatrixElementwise.h"
#include "core/CompactMatrixProducts.h"
#include "core/Complex.h"
#include "core/Failure.h"
#include "core/Lapack.h"
#include "core/Owned.h"

namespace {

// Rows are n elements of interleaved storage: n doubles, or n (re, im) pairs when complex.
struct RowKind {
  size_t n;
  bool complex;
};

double* Row(const CompactMatrixType& m, size_t i) {
  return static_cast<double*>(m.Data) + i * m.Nj * (m.IsComplex ? 2 : 1);
}

double Norm2(const double* x, RowKind k) {
  double s = 0;
  for (size_t p = 0; p < (k.complex ? 2 : 1) * k.n; ++p) s += x[p] * x[p];
  return s;
}

// <x|y> = sum over p of conj(x[p]) y[p].
Complex16 Dot(const double* x, const double* y, RowKind k) {
  Complex16 s{0, 0};
  if (!k.complex) {
    for (size_t p = 0; p < k.n; ++p) s.re += x[p] * y[p];
    return s;
  }
  for (size_t p = 0; p < k.n; ++p) {
    s.re += x[2 * p] * y[2 * p] + x[2 * p + 1] * y[2 * p + 1];
    s.im += x[2 * p] * y[2 * p + 1] - x[2 * p + 1] * y[2 * p];
  }
  return s;
}

// y -= c x (only c's real part for real rows).
void SubtractMultiple(double* y, Complex16 c, const double* x, RowKind k) {
  if (!k.complex) {
    for (size_t p = 0; p < k.n; ++p) y[p] -= c.re * x[p];
    return;
  }
  for (size_t p = 0; p < k.n; ++p) {
    y[2 * p] -= c.re * x[2 * p] - c.im * x[2 * p + 1];
    y[2 * p + 1] -= c.re * x[2 * p + 1] + c.im * x[2 * p];
  }
}

void Scale(double* x, double f, RowKind k) {
  for (size_t p = 0; p < (k.complex ? 2 : 1) * k.n; ++p) x[p] *= f;
}

// Shrinks Data to the first ni rows; a failed shrink keeps the larger block, which still holds
// them.
void KeepRows(CompactMatrixType* A, uint32_t ni) {
  const size_t bytes = CompactStorageCount(ni, A->Nj, A->IsComplex) * (A->IsComplex ? 2 : 1) * sizeof(double);
  A->Ni = ni;
  if (bytes == 0) {
    std::free(A->Data);
    A->Data = nullptr;
    return;
  }
  void* smaller = std::realloc(A->Data, bytes);
  if (smaller != nullptr) A->Data = smaller;
}

// The count rows of A with the smallest squared norms, by one pass over the rows in order
// keeping an ascending list of slots: a row enters at the first slot whose norm is strictly
// greater than its own, so among equal norms the earlier row wins. Slots that no row filled
// (norms that are NaN or beyond the largest double) take the last rows not chosen yet.
std::vector<uint32_t> WeakestRows(const CompactMatrixType& A, size_t count) {
  const RowKind kind{A.Nj, A.IsComplex != 0};
  std::vector<double> norm(count, DBL_MAX);
  std::vector<uint32_t> row(count, UINT32_MAX);
  std::vector<bool> chosen(A.Ni, false);
  for (uint32_t i = 0; i < A.Ni; ++i) {
    const double n2 = Norm2(Row(A, i), kind);
    size_t k = 0;
    while (k < count && !(norm[k] > n2)) ++k;
    if (k == count) continue;
    for (size_t m = count - 1; m > k; --m) {
      norm[m] = norm[m - 1];
      row[m] = row[m - 1];
    }
    norm[k] = n2;
    row[k] = i;
  }
  for (uint32_t r : row)
    if (r != UINT32_MAX) chosen[r] = true;
  uint32_t last = A.Ni;
  for (uint32_t& r : row) {
    if (r != UINT32_MAX) continue;
    while (chosen[--last]) {
    }
    r = last;
    chosen[last] = true;
  }
  return row;
}

// One pass of the symmetric orthogonalisation; *dropped receives the number of singular values
// set to 0: those at most tol.
int SVDPass(CompactMatrixType* A, double tol, size_t* dropped) {
  const size_t ni = A->Ni, nj = A->Nj, nmin = ni < nj ? ni : nj;
  const bool complex = A->IsComplex;
  const uint64_t lwork64 = static_cast<uint64_t>(ni < 5 ? 5 : ni) * (nj < 5 ? 5 : nj);
  const char* const noMemory = "malloc failed in CompactMatrixSVDOrthogonalize\n";
  if (lwork64 > INT_MAX) return Failure(1, "%s", noMemory);
  const int lwork = static_cast<int>(lwork64);

  auto s = CallocArray<double>(ni);
  Owned<CompactMatrixType, FreeCompactMatrix> W;
  W->Ni = W->Nj = static_cast<uint32_t>(ni);
  W->IsComplex = A->IsComplex;
  auto work = MallocArray<double>((static_cast<size_t>(lwork) + ComplexSolverSlack(ni > nj ? ni : nj)) *
                                  (complex ? 2 : 1));
  auto rwork = complex ? MallocArray<double>(5 * nmin) : nullptr;
  if (!s || InitCompactMatrix(W.get()) || !work || (complex && !rwork)) return Failure(1, "%s", noMemory);

  // The row-major data is the column-major nj x ni matrix A^T. Its left singular vectors
  // overwrite the first nmin columns there, V^dagger goes to W.
  const int m = static_cast<int>(nj), n = static_cast<int>(ni), one = 1;
  int info = 0;
  if (complex) {
    Complex16 unused;
    zgesvd_("O", "A", &m, &n, static_cast<Complex16*>(A->Data), &m, s.get(), &unused, &one,
            static_cast<Complex16*>(W->Data), &n, reinterpret_cast<Complex16*>(work.get()), &lwork,
            rwork.get(), &info, 1, 1);
    if (info != 0) return Failure(1, "zgesvd failed in CompactMatrixSVDOrthogonalize with INFO %i\n", info);
  } else {
    double unused;
    dgesvd_("O", "A", &m, &n, static_cast<double*>(A->Data), &m, s.get(), &unused, &one,
            static_cast<double*>(W->Data), &n, work.get(), &lwork, &info, 1, 1);
    if (info != 0) {
      return Failure(1, "dgesvd failed in CompactMatrixSVDOrthogonalize with INFO %i (A->Ni %u, A->Nj %u)\n",
                     info, A->Ni, A->Nj);
    }
  }

  // Singular values come descending; those beyond nmin are no singular values at all and
  // always count as dropped, whatever tol is.
  size_t j = 0;
  for (size_t k = 0; k < ni; ++k)
    if (k >= nmin || s[k] <= tol) {
      s[k] = 0;
      ++j;
    }
  const int r = static_cast<int>(ni - j);
  // work := U_r V_r^dagger (column-major nj x ni), the transpose of the new row-major A.
  if (complex) {
    const Complex16 alpha{1, 0}, beta{0, 0};
    zgemm_("N", "N", &m, &n, &r, &alpha, static_cast<const Complex16*>(A->Data), &m,
           static_cast<const Complex16*>(W->Data), &n, &beta, reinterpret_cast<Complex16*>(work.get()), &m, 1,
           1);
  } else {
    const double alpha = 1, beta = 0;
    dgemm_("N", "N", &m, &n, &r, &alpha, static_cast<const double*>(A->Data), &m,
           static_cast<const double*>(W->Data), &n, &beta, work.get(), &m, 1, 1);
  }
  std::free(A->Data);
  A->Data = work.release();
  KeepRows(A, A->Ni);  // the work block was larger than the matrix
  *dropped = j;
  return 0;
}

// A row form run on the columns: A transposed in place, the row form, and back. When the row
// form fails A is left transposed.
int OnColumns(CompactMatrixType* A, double tol, bool remove, int (*rowForm)(CompactMatrixType*, double, bool),
              const char* rowName, const char* caller) {
  if (CompactMatrixTranspose(A)) return Failure(1, "CompactMatrixTranspose failed in %s\n", caller);
  if (rowForm(A, tol, remove)) return Failure(1, "%s failed in %s\n", rowName, caller);
  if (CompactMatrixTranspose(A)) return Failure(1, "CompactMatrixTranspose failed in %s\n", caller);
  return 0;
}

// At (owning nothing) := a transposed copy of A; caller names the routine in the message.
int TransposedCopy(const CompactMatrixType* A, CompactMatrixType* At, const char* caller) {
  if (CompactMatrixCopy(*A, At)) return 1;
  if (CompactMatrixTranspose(At)) return Failure(1, "CompactMatrixTranspose failed in %s\n", caller);
  return 0;
}

}  // namespace

namespace {

// Row i divided by sizes[i], or by its own norm when sizes is null; a row of no size becomes 0.
void DivideRows(CompactMatrixType* A, const double* sizes) {
  const RowKind kind{A->Nj, A->IsComplex != 0};
  for (uint32_t i = 0; i < A->Ni; ++i) {
    double* row = Row(*A, i);
    const double size = sizes != nullptr ? sizes[i] : std::sqrt(Norm2(row, kind));
    Scale(row, size > 0 ? 1 / size : 0.0, kind);
  }
}

// The passes of the symmetric orthogonalisation, the rows divided by their sizes first when
// scaled. After a pass that dropped directions the rows left are orthonormal projections: scaled,
// they are measured against their own norms.
int SVDOrthogonalizeRow(CompactMatrixType* A, double tol, bool scaled, const double* sizes, bool remove) {
  for (bool first = true;; first = false) {
    if (A->Ni == 0) return 0;
    if (A->Nj == 0) {
      A->Ni = 0;
      return 0;
    }
    if (scaled) DivideRows(A, first ? sizes : nullptr);
    size_t dropped = 0;
    if (SVDPass(A, tol, &dropped)) return 1;
    if (!remove || dropped == 0) return 0;
    std::vector<uint32_t> weakest = WeakestRows(*A, dropped);
    // Highest first, so that the lower row numbers stay valid.
    std::qsort(weakest.data(), weakest.size(), sizeof(uint32_t), cmpuint32t);
    for (uint32_t row : weakest) CompactMatrixRemoveRow(A, row);
  }
}

}  // namespace

int CompactMatrixSVDOrthogonalizeRow(CompactMatrixType* A, double tol, bool remove) {
  return SVDOrthogonalizeRow(A, tol, false, nullptr, remove);
}

int CompactMatrixSVDOrthogonalizeRowScaled(CompactMatrixType* A, const double* sizes, double tol,
                                           bool remove) {
  return SVDOrthogonalizeRow(A, tol, true, sizes, remove);
}

namespace {

// Singular values of unit-size rows hold some rounding units: a row that keeps no more of its
// size than this after the projections is spanned by the rows before it whatever the tolerance.
constexpr double kRoundingShare = 1024 * DBL_EPSILON;

// Modified Gram-Schmidt of the rows in order: each row has its projections on the kept rows
// before it taken out passes times, then drop(i, squared norm) decides; a kept row is normalised
// and moves up to the next kept position. At the end the dropped rows are removed or zeroed.
template <class Drop>
void GramSchmidtRows(CompactMatrixType* A, int passes, bool remove, Drop drop) {
  const RowKind kind{A->Nj, A->IsComplex != 0};
  const size_t ni = A->Ni;
  size_t kept = 0;
  for (size_t i = 0; i < ni; ++i) {
    double* row = Row(*A, i);
    for (int pass = 0; pass < passes; ++pass)
      for (size_t k = 0; k < kept; ++k) {
        const double* earlier = Row(*A, k);
        SubtractMultiple(row, Dot(earlier, row, kind), earlier, kind);
      }
    const double n2 = Norm2(row, kind);
    if (drop(i, n2)) continue;
    Scale(row, 1 / std::sqrt(n2), kind);
    if (kept < i) {
      double* to = Row(*A, kept);
      for (size_t p = 0; p < (kind.complex ? 2 : 1) * kind.n; ++p) to[p] = row[p];
    }
    ++kept;
  }
  if (kept == ni) return;
  if (remove) {
    KeepRows(A, static_cast<uint32_t>(kept));
  } else {
    for (size_t i = kept; i < ni; ++i) Scale(Row(*A, i), 0, kind);
  }
}

}  // namespace

int CompactMatrixGramSchmidtOrthogonalizeRow(CompactMatrixType* A, double tol, bool remove) {
  const bool complex = A->IsComplex != 0;
  // Real rows are tested by their squared norm, complex ones by their norm.
  GramSchmidtRows(A, 1, remove, [&](size_t, double n2) { return complex ? std::sqrt(n2) <= tol : n2 < tol; });
  return 0;
}

int CompactMatrixGramSchmidtOrthogonalizeRowScaled(CompactMatrixType* A, const double* sizes, double tol,
                                                   bool remove) {
  const RowKind kind{A->Nj, A->IsComplex != 0};
  std::vector<double> size2(A->Ni);
  for (size_t i = 0; i < A->Ni; ++i)
    size2[i] = sizes != nullptr ? sizes[i] * sizes[i] : Norm2(Row(*A, i), kind);
  const double share = std::fmax(tol, kRoundingShare * kRoundingShare);
  // Twice, so that what the first pass left of a row's size in rounding is taken out as well: a
  // row kept for a small share of its size is then still orthogonal to the others.
  GramSchmidtRows(A, 2, remove, [&](size_t i, double n2) { return !(n2 > share * size2[i]); });
  return 0;
}

int CompactMatrixGramSchmidtOrthogonalizeRowplusT(const CompactMatrixType* A, CompactMatrixType* Q,
                                                  CompactMatrixType* T, CompactMatrixType* R, double tol,
                                                  bool /*remove*/) {
  if (Q == A || T == A || R == A || Q == T || Q == R || T == R) {
    return Failure(1, "CompactMatrixGramSchmidtOrthogonalizeRowplusT needs result records of their own\n");
  }
  *Q = CompactMatrixType();
  *T = CompactMatrixType();
  *R = CompactMatrixType();
  Owned<CompactMatrixType, FreeCompactMatrix> q, t, r;
  if (CompactMatrixCopy(*A, q.get())) return 1;
  t->Ni = t->Nj = A->Ni;
  t->IsComplex = A->IsComplex;
  if (InitCompactIdentityMatrix(t.get())) return 1;

  const size_t ni = A->Ni;
  const RowKind qKind{A->Nj, A->IsComplex != 0}, tKind{ni, A->IsComplex != 0};
  for (size_t i = 0; i < ni; ++i) {
    const double n2 = Norm2(Row(*q, i), qKind);
    // A row that vanished within tol stays a zero row of Q and T.
    const double f = tol >= n2 ? 0 : 1 / std::sqrt(n2);
    Scale(Row(*q, i), f, qKind);
    Scale(Row(*t, i), f, tKind);
    if (i + 1 == ni) break;
    for (size_t m = 0; m <= i; ++m) {
      const Complex16 c = Dot(Row(*q, m), Row(*q, i + 1), qKind);
      SubtractMultiple(Row(*t, i + 1), c, Row(*t, m), tKind);
      SubtractMultiple(Row(*q, i + 1), c, Row(*q, m), qKind);
    }
  }
  if (CompactMatrixMultiply('N', 'C', A, q.get(), r.get())) return 1;
  *Q = q.release();
  *T = t.release();
  *R = r.release();
  return 0;
}

int CompactMatrixSVDOrthogonalizeRowplusT(CompactMatrixType* /*A*/, CompactMatrixType* /*Q*/,
                                          CompactMatrixType* /*T*/, CompactMatrixType* /*R*/, double /*tol*/,
                                          bool /*remove*/) {
  return 1;
}

int CompactMatrixSVDOrthogonalizeCol(CompactMatrixType* A, double tol, bool remove) {
  return OnColumns(A, tol, remove, CompactMatrixSVDOrthogonalizeRow, "CompactMatrixSVDOrthogonalizeRow",
                   "CompactMatrixSVDOrthogonalizeCol");
}

int CompactMatrixGramSchmidtOrthogonalizeCol(CompactMatrixType* A, double tol, bool remove) {
  return OnColumns(A, tol, remove, CompactMatrixGramSchmidtOrthogonalizeRow,
                   "CompactMatrixGramSchmidtOrthogonalizeRow", "CompactMatrixGramSchmidtOrthogonalizeCol");
}

int CompactMatrixGramSchmidtOrthogonalizeColplusT(const CompactMatrixType* A, CompactMatrixType* Q,
                                                  CompactMatrixType* T, CompactMatrixType* R, double tol,
                                                  bool remove) {
  Owned<CompactMatrixType, FreeCompactMatrix> At;
  if (TransposedCopy(A, At.get(), "CompactMatrixGramSchmidtOrthogonalizeCol")) return 1;
  if (CompactMatrixGramSchmidtOrthogonalizeRowplusT(At.get(), Q, T, R, tol, remove)) {
    return Failure(1,
                   "CompactMatrixGramSchmidtOrthogonalizeRowplusT failed in "
                   "CompactMatrixGramSchmidtOrthogonalizeColplusT\n");
  }
  if (CompactMatrixTranspose(Q)) {
    FreeCompactMatrix(Q);
    FreeCompactMatrix(T);
    FreeCompactMatrix(R);
    return Failure(1, "CompactMatrixTranspose failed in CompactMatrixGramSchmidtOrthogonalizeColplusT\n");
  }
  return 0;
}

int CompactMatrixSVDOrthogonalizeColplusT(const CompactMatrixType* A, CompactMatrixType* Q,
                                          CompactMatrixType* T, CompactMatrixType* R, double tol,
                                          bool remove) {
  Owned<CompactMatrixType, FreeCompactMatrix> At;
  if (TransposedCopy(A, At.get(), "CompactMatrixSVDOrthogonalizeCol")) return 1;
  if (CompactMatrixSVDOrthogonalizeRowplusT(At.get(), Q, T, R, tol, remove)) {
    return Failure(1,
                   "CompactMatrixSVDOrthogonalizeRowplusT failed in CompactMatrixSVDOrthogonalizeColplusT\n");
  }
  return 0;
}

int cmpuint32t(const void* a, const void* b) {
  return *static_cast<const uint32_t*>(a) < *static_cast<const uint32_t*>(b) ? 1 : -1;
}
