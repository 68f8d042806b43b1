// Scaling, rebuilds, inverse, sums, products, transforms, parts, block placements and vector
// products of SparseMatrixType.
#include "core/SparseMatrixAlgebra.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "core/Complex.h"
#include "core/Failure.h"
#include "core/MatrixAlgebra.h"
#include "core/Owned.h"

namespace {

using SparseOwned = Owned<SparseMatrixType, FreeSparseMatrix>;

// The element adds do not test indices, so a record can hold entries beyond Ni x Nj. Code that
// uses an entry's indices to address a dense array, a vector or a column table asks here first and
// skips such entries. p must be below N.
bool Inside(const SparseMatrixType& S, uint32_t p) {
  return S.Row[p] < S.Ni && S.Col[p] < S.Nj;
}

// ValueIm exists only while IsComplex is 1, so the flag must be tested before the array is read; a
// real entry yields imaginary part 0.
Complex16 Value(const SparseMatrixType& S, uint32_t p) {
  return Complex16{S.ValueRe[p], S.IsComplex ? S.ValueIm[p] : 0.0};
}

// Adds v at (i, j): complex on a complex S, the real part alone on a real one.
int Add(SparseMatrixType* S, uint32_t i, uint32_t j, Complex16 v) {
  // A real S drops v.im without a message, so callers make S or the result complex beforehand
  // whenever an imaginary part can occur.
  return S->IsComplex ? ComplexSparseMatrixAddElement(S, i, j, v.re, v.im)
                      : RealSparseMatrixAddElement(S, i, j, v.re);
}

// |v| > tol, compared as squares for a complex value.
bool AboveTol(Complex16 v, bool complex, double tol) {
  // The comparison is strict: 3+4i against tol 5 gives 25 > 25 and is rejected, and at tol 0 an
  // exact zero is rejected too.
  return complex ? v.re * v.re + v.im * v.im > tol * tol : std::fabs(v.re) > tol;
}

// Empties the hash table and adds back the entries that keep() accepts, at (column, row) when
// transposing, with negated imaginary parts when conjugating. A re-add lands at a position no
// later than the entry's own, which has been read by then, so the entries compact in place and
// the arrays never grow.
template <class Keep>
void Rebuild(SparseMatrixType* S, bool transpose, bool conjugate, Keep keep) {
  if (S->KeyList != nullptr) {
    // The same mod 32 rule that sizes KeyList is used here, so exactly the allocated heads are
    // cleared: NBitsKey 5 gives 32 heads.
    const size_t heads = size_t{1} << (static_cast<unsigned>(S->NBitsKey) % 32);
    std::memset(S->KeyList, 0, heads * sizeof(uint32_t));
  }
  // The old count bounds the loop, while N restarts at 0 so that the adds append from the front.
  // If entries 0 and 2 of three are kept, entry 2 moves to position 1.
  const uint32_t old = S->N;
  S->N = 0;
  for (uint32_t p = 0; p < old; ++p) {
    Complex16 v = Value(*S, p);
    if (!keep(v)) continue;
    if (conjugate) v.im = -v.im;
    // Value and indices are copied out before Add, which may write to this very position. Add's
    // result is not tested because an append here always finds room.
    const uint32_t i = S->Row[p], j = S->Col[p];
    Add(S, transpose ? j : i, transpose ? i : j, v);
  }
  // The shape is swapped along with the indices: entry (1, 2) of a 2 x 3 matrix becomes (2, 1) of
  // a 3 x 2 one.
  if (transpose) std::swap(S->Ni, S->Nj);
  // Entries may have moved and the arrays may be reallocated, so positions and array pointers
  // taken before a rebuild must not be used after it.
  MinimalAlocSpareseMatrix(S);
}

int Transpose(SparseMatrixType* S, bool conjugate) {
  // Stored exact zeros are dropped on the way, so N can fall even though no tolerance is given.
  Rebuild(S, true, conjugate, [](Complex16 v) { return v.re != 0 || v.im != 0; });
  return 0;
}

// Gives S the storage and shape of built, releasing S's own; S's name and scalars stay.
void TakeStorage(SparseMatrixType* S, SparseMatrixType built) {
  // Freeing comes first because it also resets the sizes and flags that are filled in below. The
  // arrays of built change owner, so the caller must have released them from any guard.
  FreeSparseMatrix(S);
  S->Ni = built.Ni;
  S->Nj = built.Nj;
  S->N = built.N;
  S->NAloc = built.NAloc;
  S->IsComplex = built.IsComplex;
  // The exponent has to travel with KeyList, since it alone tells how many heads that array has.
  S->NBitsKey = built.NBitsKey;
  S->ValueRe = built.ValueRe;
  S->ValueIm = built.ValueIm;
  S->Row = built.Row;
  S->Col = built.Col;
  S->Next = built.Next;
  S->KeyList = built.KeyList;
}

// Hands a finished result to the caller's record, whose three scalars stay as the caller set them.
void Deliver(SparseMatrixType* R, SparseMatrixType built) {
  // The assignment below overwrites R's pointers without freeing them, so R must own no arrays on
  // entry. Name is replaced as well; only the three scalars survive.
  built.ConstantPart = R->ConstantPart;
  built.Weight = R->Weight;
  built.mu = R->mu;
  *R = built;
}

// Places M (or M^T) at (i0, j0) of S; the messages name the caller.
int PlaceMatrix(SparseMatrixType* S, unsigned i0, unsigned j0, const MatrixType& M, double tol,
                bool transposed, const char* caller) {
  // The block's shape as placed: a 2 x 3 M takes 3 rows and 2 columns when transposed. In the
  // bound test, i0 = 4294967295 with 2 rows gives 4294967297, where 32 bits would wrap to 1.
  const uint32_t rows = transposed ? M.Nj : M.Ni, cols = transposed ? M.Ni : M.Nj;
  // In 64 bits: an offset near the top of the range must not wrap past the bound.
  if (uint64_t{i0} + rows > S->Ni || uint64_t{j0} + cols > S->Nj)
    return Failure(1, "Trid to add elements outside boundary of SparseMatrix in %s\n", caller);
  // Promotion must precede the first add, or the imaginary parts of M would be lost. S stays
  // complex even if no element passes tol.
  if (!S->IsComplex && M.IsComplex && MakeRealSparseMatrixComplex(S)) return 1;
  for (uint32_t i = 0; i < rows; ++i)
    for (uint32_t j = 0; j < cols; ++j) {
      const uint32_t mi = transposed ? j : i, mj = transposed ? i : j;
      const Complex16 v{M.Re[mi][mj], M.IsComplex ? M.Im[mi][mj] : 0.0};
      // The modulus test also serves a real M, whose imaginary part is 0 here.
      if (!AboveTol(v, true, tol)) continue;
      // Elements accumulate onto entries already stored. After a failure the elements placed so
      // far remain in S.
      if (Add(S, i0 + i, j0 + j, v))
        return Failure(1, "%sSparseMatrixAddElement failed in %s\n", S->IsComplex ? "Complex" : "Real",
                       caller);
    }
  return 0;
}

int RefuseComplex(const SparseMatrixType& S) {
  return Failure(1, "tried to use the function RealMatrixVector on a complex Matrix\nName of the matrix %s\n",
                 S.Name);
}

int NotProvided(const char* name) {
  return Failure(1, "%s is not provided\n", name);
}

}  // namespace

int SparseMatrixScalarMultiply(SparseMatrixType* S, double re, double im) {
  // A real matrix with a real factor stays real and needs no allocation. Scaling by 0 leaves the
  // entries stored as zeros.
  if (!S->IsComplex && im == 0) {
    for (uint32_t p = 0; p < S->N; ++p) S->ValueRe[p] *= re;
    return 0;
  }
  // Promotion comes before any value is scaled, so a failed allocation leaves the values unscaled.
  if (MakeRealSparseMatrixComplex(S)) return 1;
  const Complex16 factor{re, im};
  for (uint32_t p = 0; p < S->N; ++p) {
    const Complex16 v = factor * Value(*S, p);
    S->ValueRe[p] = v.re;
    S->ValueIm[p] = v.im;
  }
  return 0;
}

void SparseMatrixComplexConjugate(SparseMatrixType* S) {
  if (!S->IsComplex) return;
  for (uint32_t p = 0; p < S->N; ++p) S->ValueIm[p] = -S->ValueIm[p];
}

int RemoveZeroSpareseMatrix(SparseMatrixType* S, double tol) {
  const bool complex = S->IsComplex;
  // The kind of S selects the test: modulus for a complex matrix, absolute value for a real one.
  Rebuild(S, false, false, [complex, tol](Complex16 v) { return AboveTol(v, complex, tol); });
  return 0;
}

// Entries are kept or dropped whole: one with a large real part keeps even a tiny imaginary part.
int SparseMatrixChop(SparseMatrixType* S, double tol) {
  return RemoveZeroSpareseMatrix(S, tol);
}

int SparseMatrixTranspose(SparseMatrixType* S) {
  return Transpose(S, false);
}

// On a real matrix this gives the same result as the plain transpose.
int SparseMatrixConjugateTranspose(SparseMatrixType* S) {
  return Transpose(S, true);
}

// Works through a dense copy, so memory grows with Ni times Nj, not with N. A negative result
// means failure and an unchanged S: -1 when the dense matrix cannot be set up, -2 when the sparse
// result cannot be built, other negatives as MatrixInverse returns them.
double SparseMatrixInverse(SparseMatrixType* S, double tol) {
  Owned<MatrixType, FreeMatrix> dense;
  dense->Ni = S->Ni;
  dense->Nj = S->Nj;
  dense->IsComplex = S->IsComplex;
  if (InitMatrix(dense.get())) return -1;
  for (uint32_t p = 0; p < S->N; ++p) {
    if (!Inside(*S, p)) continue;
    // Plain assignment is enough, because adds accumulate and each position is therefore stored
    // once. Positions without an entry rely on InitMatrix having zeroed them.
    dense->Re[S->Row[p]][S->Col[p]] = S->ValueRe[p];
    if (S->IsComplex) dense->Im[S->Row[p]][S->Col[p]] = S->ValueIm[p];
  }
  const double result = MatrixInverse(dense.get());
  if (result < 0) return result;

  // The inverse is built beside S, so a failure leaves the caller's matrix as it was.
  SparseOwned inverse;
  inverse->Ni = S->Ni;
  inverse->Nj = S->Nj;
  inverse->IsComplex = S->IsComplex;
  inverse->NBitsKey = S->NBitsKey;
  if (InitSparseMatrix(inverse.get())) return -2;
  const MatrixType& D = *dense;
  for (uint32_t i = 0; i < D.Ni; ++i)
    for (uint32_t j = 0; j < D.Nj; ++j) {
      const Complex16 v{D.Re[i][j], D.IsComplex ? D.Im[i][j] : 0.0};
      if (AboveTol(v, D.IsComplex, tol) && Add(inverse.get(), i, j, v)) return -2;
    }
  // S is changed only here, after everything that can fail. release() takes the arrays from the
  // guard, which would otherwise free them at return.
  TakeStorage(S, inverse.release());
  return result;
}

// Adds (re + i im) B to S in place. No tolerance is applied, so entries that cancel stay stored as
// zeros, and a failed add leaves the earlier entries of B already added.
int SparseMatrixAdd(SparseMatrixType* S, SparseMatrixType B, double re, double im) {
  if (S->Ni != B.Ni || S->Nj != B.Nj)
    return Failure(1,
                   "Can only add matrices of the same dimension M+B failed\n"
                   "M.Ni= %i M.Nj= %i B.Ni= %i B.Nj= %i\n",
                   S->Ni, S->Nj, B.Ni, B.Nj);
  // Real arithmetic is used only if S, B and the factor are all real; otherwise S becomes complex
  // and stays so.
  if (!S->IsComplex && !B.IsComplex && im == 0) {
    for (uint32_t p = 0; p < B.N; ++p)
      if (RealSparseMatrixAddElement(S, B.Row[p], B.Col[p], re * B.ValueRe[p])) return 1;
    return 0;
  }
  if (MakeRealSparseMatrixComplex(S)) return 1;
  const Complex16 factor{re, im};
  for (uint32_t p = 0; p < B.N; ++p) {
    const Complex16 v = factor * Value(B, p);
    if (ComplexSparseMatrixAddElement(S, B.Row[p], B.Col[p], v.re, v.im)) return 1;
  }
  return 0;
}

int SparseMatrixMultiply(SparseMatrixType* R, SparseMatrixType A, SparseMatrixType B) {
  if (A.Nj != B.Ni)
    return Failure(1,
                   "Invallid dimensions for matrix multiplication A.Nj should be B.Ni\n"
                   "A.Ni=%i A.Nj=%i B.Ni=%i B.Nj=%i \n",
                   A.Ni, A.Nj, B.Ni, B.Nj);
  SparseOwned result;
  // The table exponent is the mean of the two, rounded down: 10 and 13 give 11.
  result->NBitsKey = (A.NBitsKey + B.NBitsKey) >> 1;
  result->Ni = A.Ni;
  result->Nj = B.Nj;
  result->IsComplex = A.IsComplex || B.IsComplex;
  if (InitSparseMatrix(result.get())) return 1;
  for (uint32_t p = 0; p < A.N; ++p) {
    if (!Inside(A, p)) continue;
    const Complex16 a = Value(A, p);
    for (uint32_t c = 0; c < B.Nj; ++c) {
      // Entry (i, k) of A meets row k of B by one look-up per column, so the cost is A.N times
      // B.Nj look-ups. The look-up returns position plus 1, hence at - 1, and Add sums the
      // contributions over k.
      const uint32_t at = SparseMatrixFindElement(B, A.Col[p], c);
      if (at != 0 && Add(result.get(), A.Row[p], c, a * Value(B, at - 1))) return 1;
    }
  }
  // R is written only once the product is complete; on an earlier return the guard frees the
  // partial result.
  Deliver(R, result.release());
  return 0;
}

// Computes R(i, j) as the sum over a and b of conj(T(i, a)) A(a, b) T(j, b), a T.Ni square matrix.
// The caller must set R->NBitsKey beforehand, as it sizes the result's hash table.
int SparseMatrixTransform(SparseMatrixType* R, SparseMatrixType A, SparseMatrixType T, double tol) {
  if (A.Ni != A.Nj || A.Ni != T.Nj)
    return Failure(
        1,
        "Invallid dimensions for matrix transformation A.Ni should be T.Nj and A should be square\n"
        "A.Ni=%i A.Nj=%i T.Ni=%i T.Nj=%i \n",
        A.Ni, A.Nj, T.Ni, T.Nj);
  // T's entries grouped by column, each group in storage order: the terms are met in the order of
  // a walk over all of T for every pair, at the cost of the matching entries only.
  auto first = CallocArray<uint32_t>(size_t{T.Nj} + 1);
  auto byColumn = MallocArray<uint32_t>(T.N);
  if (!first || !byColumn) return Failure(1, "Allocation failed in SparseMatrixTransform\n");
  // A counting sort by column: counts go one slot up, so the running sum turns first[c]..first[c +
  // 1] - 1 into the range of column c. Entries in columns 1, 0, 1 give first = {0, 1, 3} and
  // byColumn = {1, 0, 2}.
  for (uint32_t p = 0; p < T.N; ++p)
    if (Inside(T, p)) ++first[T.Col[p] + 1];
  for (uint32_t c = 0; c < T.Nj; ++c) first[c + 1] += first[c];
  {
    // The cursors advance while filling, so they work on a copy; first must stay intact for the
    // ranges used below.
    auto fill = MallocArray<uint32_t>(T.Nj);
    if (!fill) return Failure(1, "Allocation failed in SparseMatrixTransform\n");
    std::memcpy(fill.get(), first.get(), size_t{T.Nj} * sizeof(uint32_t));
    for (uint32_t p = 0; p < T.N; ++p)
      if (Inside(T, p)) byColumn[fill[T.Col[p]]++] = p;
  }

  SparseOwned result;
  result->NBitsKey = R->NBitsKey;
  result->Ni = result->Nj = T.Ni;
  result->IsComplex = A.IsComplex || T.IsComplex;
  if (InitSparseMatrix(result.get())) return 1;
  // Each name is cut to 116 characters, so with 19 characters of fixed text the result is at most
  // 251 and fits Name.
  std::snprintf(result->Name, sizeof result->Name, "U^* A U^T U=(%.116s) A=(%.116s)", T.Name, A.Name);
  const bool complex = result->IsComplex;
  for (uint32_t e = 0; e < A.N; ++e) {
    if (!Inside(A, e)) continue;
    const uint32_t a = A.Row[e], b = A.Col[e];
    const Complex16 value = Value(A, e);
    for (uint32_t u = first[b]; u < first[b + 1]; ++u) {
      const uint32_t q = byColumn[u];
      // This product does not depend on p, so it is formed once for the whole inner loop.
      const Complex16 right = value * Value(T, q);
      for (uint32_t w = first[a]; w < first[a + 1]; ++w) {
        const uint32_t p = byColumn[w];
        const Complex16 term = Conjugate(Value(T, p)) * right;
        // The tolerance applies to each single term, not to the finished sum: two terms of 0.6 tol
        // at the same position are both dropped.
        if (AboveTol(term, complex, tol) && Add(result.get(), T.Row[p], T.Row[q], term)) return 1;
      }
    }
  }
  Deliver(R, result.release());
  return 0;
}

int SparseMatrixPart(SparseMatrixType* R, SparseMatrixType S, unsigned r0, unsigned r1, unsigned c0,
                     unsigned c1) {
  // Both ends are inclusive, and with r0 <= r1 and c0 <= c1 settled, testing the upper ends covers
  // the lower ones. An empty part cannot be requested.
  if (r1 < r0 || c1 < c0 || r1 >= S.Ni || c1 >= S.Nj) return 1;
  SparseOwned result;
  result->NBitsKey = R->NBitsKey;
  result->Ni = r1 - r0 + 1;
  result->Nj = c1 - c0 + 1;
  result->IsComplex = S.IsComplex;
  if (InitSparseMatrix(result.get())) return 1;
  std::snprintf(result->Name, sizeof result->Name, "Part of %.246s", S.Name);
  for (uint32_t p = 0; p < S.N; ++p) {
    const uint32_t i = S.Row[p], j = S.Col[p];
    if (i < r0 || i > r1 || j < c0 || j > c1) continue;
    // Indices are shifted to the part's origin: with r0 = 2 and r1 = 4, row 3 becomes row 1 of 3.
    // Stored zeros are copied too.
    if (Add(result.get(), i - r0, j - c0, Value(S, p))) return 1;
  }
  Deliver(R, result.release());
  return 0;
}

int SparseMatrixAddMatrix(SparseMatrixType* S, unsigned i0, unsigned j0, MatrixType M, double tol) {
  return PlaceMatrix(S, i0, j0, M, tol, false, "SparseMatrixAddMatrix");
}

// Transposes without conjugating; the block needs M.Nj rows and M.Ni columns of room in S.
int SparseMatrixAddMatrixTransposed(SparseMatrixType* S, unsigned i0, unsigned j0, MatrixType M, double tol) {
  return PlaceMatrix(S, i0, j0, M, tol, true, "SparseMatrixAddMatrixTransposed");
}

int RealSparseMatrixVector(SparseMatrixType S, const double* x, double* y) {
  if (S.IsComplex) return RefuseComplex(S);
  // y is cleared before x is read, so the two must not overlap. y holds Ni values and x holds Nj.
  for (uint32_t i = 0; i < S.Ni; ++i) y[i] = 0;
  for (uint32_t p = 0; p < S.N; ++p)
    if (Inside(S, p)) y[S.Row[p]] += S.ValueRe[p] * x[S.Col[p]];
  return 0;
}

// Swapping the roles of Row and Col applies the transpose without building it, so here x holds Ni
// values and y holds Nj.
int RealTransposeSparseMatrixVector(SparseMatrixType S, const double* x, double* y) {
  if (S.IsComplex) return RefuseComplex(S);
  for (uint32_t j = 0; j < S.Nj; ++j) y[j] = 0;
  for (uint32_t p = 0; p < S.N; ++p)
    if (Inside(S, p)) y[S.Col[p]] += S.ValueRe[p] * x[S.Row[p]];
  return 0;
}

// Forms x^T S x, so x is read by row and by column index and must cover the larger of Ni and Nj.
int RealVectorSparseMatrixVector(SparseMatrixType S, const double* x, double* out) {
  if (S.IsComplex) return RefuseComplex(S);
  // Kahan summation: these forms are Lanczos expectation values. The file is compiled without
  // contraction into fused multiply-adds, which would defeat the compensation.
  double sum = 0, lost = 0;
  for (uint32_t p = 0; p < S.N; ++p) {
    if (!Inside(S, p)) continue;
    const double term = x[S.Row[p]] * S.ValueRe[p] * x[S.Col[p]] - lost;
    const double next = sum + term;
    // This recovers what rounding added beyond the term, and the grouping matters. With sum 1e16
    // and term 1, next stays 1e16 and lost is -1, so a following 1 enters as 2 and gives 1e16 + 2.
    lost = (next - sum) - term;
    sum = next;
  }
  *out = sum;
  return 0;
}

void ComplexSparseMatrixVector(SparseMatrixType S, const double* xRe, const double* xIm, double* yRe,
                               double* yIm) {
  // Both output parts are cleared first, so neither may share storage with xRe or xIm. An output
  // covers Ni values.
  for (uint32_t i = 0; i < S.Ni; ++i) yRe[i] = yIm[i] = 0;
  for (uint32_t p = 0; p < S.N; ++p) {
    if (!Inside(S, p)) continue;
    const uint32_t j = S.Col[p];
    const Complex16 v = Value(S, p) * Complex16{xRe[j], xIm[j]};
    yRe[S.Row[p]] += v.re;
    yIm[S.Row[p]] += v.im;
  }
}

void ComplexConjugateTransposeSparseMatrixVector(SparseMatrixType S, const double* xRe, const double* xIm,
                                                 double* yRe, double* yIm) {
  for (uint32_t j = 0; j < S.Nj; ++j) yRe[j] = yIm[j] = 0;
  for (uint32_t p = 0; p < S.N; ++p) {
    if (!Inside(S, p)) continue;
    const uint32_t i = S.Row[p];
    // Applies the conjugate transpose straight from the stored entries: x is read at the row index
    // and y gathers at the column index, so x covers Ni and y covers Nj.
    const Complex16 v = Conjugate(Value(S, p)) * Complex16{xRe[i], xIm[i]};
    yRe[S.Col[p]] += v.re;
    yIm[S.Col[p]] += v.im;
  }
}

void ComplexVectorSparseMatrixVector(SparseMatrixType S, const double* xRe, const double* xIm, double* outRe,
                                     double* outIm) {
  Complex16 sum{0, 0};
  for (uint32_t p = 0; p < S.N; ++p) {
    if (!Inside(S, p)) continue;
    const uint32_t i = S.Row[p], j = S.Col[p];
    // Only the left vector is conjugated, giving x^H S x. A single entry i at (0, 1) with x = (1,
    // i) yields 1 * i * i = -1.
    sum += Complex16{xRe[i], -xIm[i]} * Value(S, p) * Complex16{xRe[j], xIm[j]};
  }
  *outRe = sum.re;
  *outIm = sum.im;
}

int SparseMatrixDenseTransform(SparseMatrixType*, SparseMatrixType, MatrixType, double) {
  return NotProvided("SparseMatrixDenseTransform");
}

int DenseMatrixSparseTransform(SparseMatrixType*, MatrixType, SparseMatrixType, double) {
  return NotProvided("DenseMatrixSparseTransform");
}

int SparseMatrixTransformPart(SparseMatrixType*, SparseMatrixType, SparseMatrixType, double, unsigned,
                              unsigned, unsigned, unsigned) {
  return NotProvided("SparseMatrixTransformPart");
}

int SparseMatrixDenseTransformPart(SparseMatrixType*, SparseMatrixType, MatrixType, double, unsigned,
                                   unsigned, unsigned, unsigned) {
  return NotProvided("SparseMatrixDenseTransformPart");
}

int DenseMatrixSparseTransformPart(SparseMatrixType*, MatrixType, SparseMatrixType, double, unsigned,
                                   unsigned, unsigned, unsigned) {
  return NotProvided("DenseMatrixSparseTransformPart");
}

int SparseMatrixDenseMultiply(SparseMatrixType*, SparseMatrixType, MatrixType) {
  return NotProvided("SparseMatrixDenseMultiply");
}

int DenseMatrixSparseMultiply(SparseMatrixType*, MatrixType, SparseMatrixType) {
  return NotProvided("DenseMatrixSparseMultiply");
}

int SparseMatrixOrthonormalize(MatrixType*, double) {
  return NotProvided("SparseMatrixOrthonormalize");
}
