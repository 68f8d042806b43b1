// Products and similarity transforms of CompactMatrixType over BLAS, the matrix-vector
// product, and the direct-sum transforms of diagonal matrices.
#include "core/CompactMatrixProducts.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/Failure.h"
#include "core/Lapack.h"
#include "core/Owned.h"

namespace {

// Below this modulus a factor's imaginary part, or the whole of beta, counts as zero.
constexpr double kTiny = 2.2250738585072014e-306;
// A matrix Hermitian within this relative tolerance is rotated into an exactly Hermitian one.
constexpr double kRotatedHermitian = 2.220446049250313e-15;
// BLAS never reads an operand with no elements, but it must not be handed a null pointer.
double gEmptyOperand[2] = {0, 0};

// The cast comes before the multiplication so the product is formed in size_t: with 64-bit size_t,
// 70000 by 70000 gives 4.9e9 elements, which a 32-bit product would wrap.
size_t Count(const CompactMatrixType& m) {
  return static_cast<size_t>(m.Ni) * m.Nj;
}

// A complex element is an interleaved pair of doubles, so a 3 by 2 complex matrix takes 6 * 2 * 8
// = 96 bytes and a real one 48.
size_t Bytes(const CompactMatrixType& m) {
  return Count(m) * (m.IsComplex ? 2 : 1) * sizeof(double);
}

// The result goes to printf under %s, which must not be given a null pointer.
const char* NameOf(const CompactMatrixType& m) {
  return m.Name != nullptr ? m.Name : "";
}

bool ValidOp(char op) {
  return op == 'N' || op == 'T' || op == 'C' || op == '*';
}

// '*' conjugates without transposing, so it counts as 'N' wherever shapes are worked out.
bool Transposes(char op) {
  return op == 'T' || op == 'C';
}

uint32_t OpRows(char op, const CompactMatrixType& X) {
  return Transposes(op) ? X.Nj : X.Ni;
}

uint32_t OpCols(char op, const CompactMatrixType& X) {
  return Transposes(op) ? X.Ni : X.Nj;
}

// BLAS takes its dimensions as 32-bit signed integers.
bool FitsBlas(const CompactMatrixType& m) {
  return m.Ni <= INT_MAX && m.Nj <= INT_MAX;
}

// Rows are stored one after another, so in the column-major view of BLAS each stored row is a
// column of Nj elements. BLAS rejects a leading dimension of 0, hence 1 for a matrix without
// columns.
int LeadingDimension(const CompactMatrixType& m) {
  return m.Nj > 0 ? static_cast<int>(m.Nj) : 1;
}

const void* DataOrEmpty(const CompactMatrixType& m) {
  return m.Data != nullptr ? m.Data : gEmptyOperand;
}

// Whether two matrices' element blocks overlap (the same record included).
bool SharesStorage(const CompactMatrixType& a, const CompactMatrixType& b) {
  const size_t na = Bytes(a), nb = Bytes(b);
  // A matrix with no storage or no elements overlaps nothing, so it never forces a private copy.
  if (a.Data == nullptr || b.Data == nullptr || na == 0 || nb == 0) return false;
  const uintptr_t pa = reinterpret_cast<uintptr_t>(a.Data);
  const uintptr_t pb = reinterpret_cast<uintptr_t>(b.Data);
  // The byte ranges are half open: blocks that merely touch, one ending where the next begins, do
  // not count as shared.
  return pa < pb + nb && pb < pa + na;
}

// Works for complex matrices only: on a real one the index 2k + 1 would run past the end. The
// record is const but its elements are changed. A sign flip is exact, so a second call restores
// the first state bit for bit, which the in-place conjugation of operands relies on.
void NegateImaginary(const CompactMatrixType& m) {
  double* d = static_cast<double*>(m.Data);
  const size_t n = Count(m);
  for (size_t k = 0; k < n; ++k) d[2 * k + 1] = -d[2 * k + 1];
}

void PrintShapeError(char opA, const CompactMatrixType& A, char opB, const CompactMatrixType& B,
                     const char* pName, uint32_t pNi, uint32_t pNj) {
  std::printf(
      "Trying to multiply matrix (%s)^%c with dimension %i %i with matrix (%s)^%c with dimension %i %i and "
      "add "
      "it to matrix (%s) with dimension %i %i\n",
      NameOf(A), opA, static_cast<int>(A.Ni), static_cast<int>(A.Nj), NameOf(B), opB, static_cast<int>(B.Ni),
      static_cast<int>(B.Nj), pName, static_cast<int>(pNi), static_cast<int>(pNj));
  std::printf("Error in dimensions\n");
}

// A private copy of X for one BLAS call: complex when asked (real values promoted, zero
// imaginary parts), conjugated when asked.
int WorkingCopy(const CompactMatrixType& X, bool complex, bool conjugate, CompactMatrixType* out) {
  out->Ni = X.Ni;
  out->Nj = X.Nj;
  out->IsComplex = complex ? 1 : 0;
  out->NotOwned = false;
  if (InitCompactMatrix(out)) {
    FreeCompactMatrix(out);
    return 1;
  }
  const size_t n = Count(X);
  const double* s = static_cast<const double*>(X.Data);
  double* d = static_cast<double*>(out->Data);
  if (n == 0) return 0;
  if (!X.IsComplex && complex) {
    // Only the real parts are written; the imaginary parts stay as InitCompactMatrix left them, so
    // this depends on it handing out zeroed storage.
    for (size_t k = 0; k < n; ++k) d[2 * k] = s[k];
  } else {
    // The byte count is that of X, so the copy must be of the same kind. That holds because a
    // complex operand always makes the run complex, and a complex X is therefore never asked for
    // as a real copy.
    std::memcpy(d, s, Bytes(X));
    if (conjugate && X.IsComplex) NegateImaginary(*out);
  }
  return 0;
}

// One factor of a product as BLAS gets it: the caller's matrix, or a private copy where the
// caller's cannot be used directly (a real operand of a complex product, an operand sharing
// storage with the result, a conjugated operand sharing storage with the other factor).
struct Factor {
  // May point at the copy member of the same Factor, so a prepared Factor must not be copied or
  // moved: the pointer would still refer to the old object.
  const CompactMatrixType* use = nullptr;
  CompactMatrixType copy;
  bool hasCopy = false;
  bool conjugateInPlace = false;  // conjugated around the call and restored afterwards
  char op = 'N';                  // the letter BLAS gets: '*' becomes 'N'
};

// Settles how one operand is read but does not yet conjugate the caller's matrix: it only sets
// conjugateInPlace, and the caller flips the signs once both factors are ready. A failure halfway
// therefore leaves nothing to restore. With A and B the same complex matrix under '*', each call
// sees the other as sharing and both get copies, so the signs are never flipped twice.
int PrepareFactor(Factor* f, const CompactMatrixType* X, char op, const CompactMatrixType* other,
                  const CompactMatrixType* P, bool complexRun) {
  f->use = X;
  const bool conjugate = op == '*' && X->IsComplex;
  // BLAS has no letter for conjugation without transposition, so the conjugation is done on the
  // data and the letter passed on is a plain 'N'.
  f->op = op == '*' ? 'N' : op;
  // P is written during the call and may be given new storage before it, so an operand overlapping
  // it has to be copied whatever its letter.
  const bool sharesP = SharesStorage(*X, *P);
  bool needCopy = sharesP;
  if (complexRun && !X->IsComplex) {
    needCopy = true;
  } else if (conjugate) {
    // Conjugating in place is only safe while nothing else reads the same elements: the other
    // factor may be this very matrix.
    needCopy = sharesP || SharesStorage(*X, *other);
    f->conjugateInPlace = !needCopy;
  }
  if (!needCopy) return 0;
  if (WorkingCopy(*X, complexRun, conjugate, &f->copy)) return 1;
  f->hasCopy = true;
  f->use = &f->copy;
  return 0;
}

// Undoes the in-place conjugation and frees the private copy. Both flags are cleared, so a
// repeated call does nothing. On the failure path the caller must clear conjugateInPlace first,
// otherwise this would conjugate an operand that was never changed.
void ReleaseFactor(Factor* f) {
  if (f->conjugateInPlace) NegateImaginary(*f->use);
  f->conjugateInPlace = false;
  if (f->hasCopy) FreeCompactMatrix(&f->copy);
  f->hasCopy = false;
}

// Fresh P of op(A) op(B)'s shape; on a mismatch prints the shape lines and leaves P empty.
int InitProduct(char opA, char opB, const CompactMatrixType* A, const CompactMatrixType* B,
                CompactMatrixType* P) {
  // The record is emptied before the first check, so every failure return leaves P owning nothing.
  // Whatever Data pointed to before is forgotten, not freed.
  P->Ni = 0;
  P->Nj = 0;
  P->Name = nullptr;
  P->Data = nullptr;
  P->NotOwned = false;
  if (!ValidOp(opA) || !ValidOp(opB))
    return Failure(1, "Unknown operation letter in CompactMatrixMultiply: '%c' '%c'\n", opA, opB);
  // For example, opA = 'T' with A 3 by 5 and opB = 'N' with B 3 by 4 gives ni = 5 and nj = 4, the
  // inner dimensions agreeing at 3.
  const uint32_t ni = OpRows(opA, *A), nj = OpCols(opB, *B);
  if (OpCols(opA, *A) != OpRows(opB, *B)) {
    PrintShapeError(opA, *A, opB, *B, "Matrix", ni, nj);
    return 1;
  }
  P->Ni = ni;
  P->Nj = nj;
  P->IsComplex = A->IsComplex || B->IsComplex ? 1 : 0;
  if (InitCompactMatrix(P)) {
    FreeCompactMatrix(P);
    return Failure(1, "Could not initialize matrix in CompactMatrixMultiply\n");
  }
  return 0;
}

}  // namespace

int CompactMatrixAddMultiply(char opA, char opB, const CompactMatrixType* A, const CompactMatrixType* B,
                             CompactMatrixType* P, double alphaRe, double alphaIm, double betaRe,
                             double betaIm) {
  if (!ValidOp(opA) || !ValidOp(opB))
    return Failure(1, "Unknown operation letter in CompactMatrixAddMultiply: '%c' '%c'\n", opA, opB);
  // K is the summed dimension. The letter, shape and size checks all come before any operand or P
  // is touched, so a refused call has no effect on the matrices.
  const uint32_t K = OpCols(opA, *A);
  if (OpRows(opA, *A) != P->Ni || OpRows(opB, *B) != K || OpCols(opB, *B) != P->Nj) {
    PrintShapeError(opA, *A, opB, *B, NameOf(*P), P->Ni, P->Nj);
    return 1;
  }
  if (!FitsBlas(*A) || !FitsBlas(*B) || !FitsBlas(*P))
    return Failure(1, "Matrix dimensions too large for BLAS in CompactMatrixAddMultiply\n");

  const bool alphaReal = std::fabs(alphaIm) <= kTiny;
  const bool betaImZero = std::fabs(betaIm) <= kTiny;
  const bool betaZero = std::fabs(betaRe) < kTiny && std::fabs(betaIm) < kTiny;
  bool complexRun = true;
  bool dropImaginaryOfP = false;
  // Real operands and factors can still need a complex run: with beta = 1 and a complex P, the old
  // imaginary part has to survive in the sum. With beta = 0 the old P is discarded, so it can be
  // turned real and the cheaper dgemm used.
  if (!A->IsComplex && !B->IsComplex && alphaReal && betaImZero) {
    if (!P->IsComplex) {
      complexRun = false;
    } else if (betaZero) {
      complexRun = false;
      dropImaginaryOfP = true;
    }
  }

  // Private copies first: P's storage may be replaced below, and an operand may share it.
  Factor fa, fb;
  int failed = PrepareFactor(&fa, A, opA, B, P, complexRun);
  if (!failed) failed = PrepareFactor(&fb, B, opB, A, P, complexRun);
  if (!failed && complexRun && !P->IsComplex) failed = MakeCompactRealMatrixComplex(P);
  if (!failed && dropImaginaryOfP) failed = MakeCompactComplexMatrixReal(P);
  if (failed) {
    std::printf("Failed to allocate memory in CompactMatrixAddMultiply\n");
    fa.conjugateInPlace = fb.conjugateInPlace = false;  // nothing was conjugated yet
    ReleaseFactor(&fa);
    ReleaseFactor(&fb);
    return 1;
  }
  // Signs are flipped only here, after the last step that can fail, and ReleaseFactor flips them
  // back after the BLAS call. An early return added in between would leave the caller's operand
  // conjugated.
  if (fa.conjugateInPlace) NegateImaginary(*fa.use);
  if (fb.conjugateInPlace) NegateImaginary(*fb.use);

  // Row-major storage is the column-major transpose: compute P^T = op(B)^T op(A)^T.
  const int m = static_cast<int>(P->Nj), n = static_cast<int>(P->Ni), k = static_cast<int>(K);
  // Only an empty P skips the call. With K = 0 and a non-empty P the call is still needed, because
  // BLAS then sets P to beta P, which is all zeros for beta = 0.
  if (m > 0 && n > 0) {
    const int ldb = LeadingDimension(*fb.use), lda = LeadingDimension(*fa.use), ldp = LeadingDimension(*P);
    if (complexRun) {
      const Complex16 alpha{alphaRe, alphaIm}, beta{betaRe, betaIm};
      zgemm_(&fb.op, &fa.op, &m, &n, &k, &alpha, static_cast<const Complex16*>(DataOrEmpty(*fb.use)), &ldb,
             static_cast<const Complex16*>(DataOrEmpty(*fa.use)), &lda, &beta,
             static_cast<Complex16*>(P->Data), &ldp, 1, 1);
    } else {
      // The two trailing ones are the hidden lengths that Fortran expects for the two character
      // arguments.
      dgemm_(&fb.op, &fa.op, &m, &n, &k, &alphaRe, static_cast<const double*>(DataOrEmpty(*fb.use)), &ldb,
             static_cast<const double*>(DataOrEmpty(*fa.use)), &lda, &betaRe, static_cast<double*>(P->Data),
             &ldp, 1, 1);
    }
  }
  ReleaseFactor(&fa);
  ReleaseFactor(&fb);
  return 0;
}

int CompactMatrixMultiplyPreAllocated(char opA, char opB, const CompactMatrixType* A,
                                      const CompactMatrixType* B, CompactMatrixType* P) {
  // Beta is passed as exactly 0, for which BLAS does not read the old P, so even NaN or unset
  // elements there cannot reach the result.
  return CompactMatrixAddMultiply(opA, opB, A, B, P, 1.0, 0.0, 0.0, 0.0);
}

int CompactMatrixMultiply(char opA, char opB, const CompactMatrixType* A, const CompactMatrixType* B,
                          CompactMatrixType* P) {
  // A fresh P could share nothing with A or B, but P may be the record of one of them.
  if (P == A || P == B)
    return Failure(1, "The result of CompactMatrixMultiply must be a record of its own\n");
  if (InitProduct(opA, opB, A, B, P)) return 1;
  // InitProduct already chose P's kind from A and B, which matches the kind of run picked for
  // alpha = 1 and beta = 0, so P is not converted here.
  if (CompactMatrixAddMultiply(opA, opB, A, B, P, 1.0, 0.0, 0.0, 0.0)) {
    FreeCompactMatrix(P);
    return 1;
  }
  return 0;
}

int CompactMatrixMultiply3(char opA, char opB, char opE, const CompactMatrixType* A,
                           const CompactMatrixType* B, const CompactMatrixType* E, CompactMatrixType* R) {
  Owned<CompactMatrixType, FreeCompactMatrix> S;
  // The right-hand product is formed first, which is cheap when op(E) has few columns: for A and B
  // 100 by 100 and E 100 by 1 it takes 10000 + 10000 multiplications, against 1010000 the other
  // way round. S already includes opB and opE, so it enters the second product as 'N'. If the
  // first product fails, R is not touched.
  if (CompactMatrixMultiply(opB, opE, B, E, S.get()) || CompactMatrixMultiply(opA, 'N', A, S.get(), R))
    return Failure(1, "Error in CompactMatrixMultiply3\n");
  return 0;
}

int CompactMatrixMultiply3PreAllocated(char opA, char opB, char opE, const CompactMatrixType* A,
                                       const CompactMatrixType* B, const CompactMatrixType* E,
                                       CompactMatrixType* R) {
  Owned<CompactMatrixType, FreeCompactMatrix> S;
  // S is complete before R is written, so R may share storage with B or E; sharing with A is
  // handled by the private copy in the second product.
  if (CompactMatrixMultiply(opB, opE, B, E, S.get()) ||
      CompactMatrixMultiplyPreAllocated(opA, 'N', A, S.get(), R)) {
    return Failure(1, "Error in CompactMatrixMultiply3\n");
  }
  return 0;
}

int CompactMatrixRotate(const CompactMatrixType* M, const CompactMatrixType* R, CompactMatrixType* P) {
  // The test is made on M, not on the product, so P is symmetrised only when its input justifies
  // it and a result that is truly not Hermitian keeps its difference.
  const bool hermitian = QCompactMatrixHermitian(*M, kRotatedHermitian) != 0;
  if (CompactMatrixMultiply3('*', 'N', 'T', R, M, R, P) != 0) return 1;
  if (hermitian) CompactMatrixMakeHermitian(P);
  return 0;
}

int CompactMatrixMultiply4(char opA, char opB, char opE, char opF, const CompactMatrixType* A,
                           const CompactMatrixType* B, const CompactMatrixType* E, const CompactMatrixType* F,
                           CompactMatrixType* R) {
  Owned<CompactMatrixType, FreeCompactMatrix> S1, S2;
  // The chain stops at the first failure, and the Owned records release whichever of S1 and S2
  // were formed. Both are alive during the last product, so peak memory includes the two
  // intermediates as well as R.
  const int failed = CompactMatrixMultiply(opA, opB, A, B, S1.get()) ||
                     CompactMatrixMultiply(opE, opF, E, F, S2.get()) ||
                     CompactMatrixMultiply('N', 'N', S1.get(), S2.get(), R);
  if (failed) return Failure(1, "Error in CompactMatrixMultiply4\n");
  return 0;
}

int CompactMatrixVector(const CompactMatrixType* M, CompactVectorType* x, CompactVectorType* y) {
  if (x->N != M->Nj) {
    return Failure(1, "CompactMatrixVector incompatible matrix (%i by %i) vector (%i) dimensions",
                   static_cast<int>(M->Ni), static_cast<int>(M->Nj), static_cast<int>(x->N));
  }
  if (!FitsBlas(*M) || (x->N > 0 && x->Data == nullptr))
    return Failure(1, "CompactMatrixVector called with a vector without data or a matrix too large\n");
  const bool complex = M->IsComplex || x->IsComplex;
  const size_t width = complex ? 2 : 1;
  y->N = M->Ni;
  y->IsComplex = complex ? 1 : 0;
  // Cleared before the early returns that follow, so the caller may free y->Data after an empty
  // result or a failed allocation.
  y->Data = nullptr;
  if (M->Ni == 0) return 0;
  // Zeroed: BLAS returns at once without writing y when M has no columns.
  y->Data = static_cast<double*>(std::calloc(M->Ni, width * sizeof(double)));
  if (y->Data == nullptr) return Failure(1, "malloc failed in CompactMatrixVector\n");
  // With no columns each element is an empty sum, and the zeroed vector is already the answer.
  if (M->Nj == 0) return 0;

  // BLAS sees the row-major M as its transpose, so "T" gives M x itself, and being "T" rather than
  // "C" it adds no conjugation. For M 2 by 3 the call has m = 3, n = 2 and lda = 3, reading 3
  // elements of x and writing 2 of y.
  const int m = static_cast<int>(M->Nj), n = static_cast<int>(M->Ni), lda = m, one = 1, two = 2;
  if (!complex) {
    const double alpha = 1, beta = 0;
    dgemv_("T", &m, &n, &alpha, static_cast<const double*>(M->Data), &lda, x->Data, &one, &beta, y->Data,
           &one, 1);
    return 0;
  }
  if (!M->IsComplex) {
    // A real matrix on a complex vector: its real and imaginary parts separately, read and
    // written with stride 2, so that M needs no complex copy.
    const double alpha = 1, beta = 0;
    const double* Md = static_cast<const double*>(M->Data);
    dgemv_("T", &m, &n, &alpha, Md, &lda, x->Data, &two, &beta, y->Data, &two, 1);
    dgemv_("T", &m, &n, &alpha, Md, &lda, x->Data + 1, &two, &beta, y->Data + 1, &two, 1);
    return 0;
  }
  const Complex16 alpha{1, 0}, beta{0, 0};
  // Either x's own data or a promoted copy for a real x; the pointer comparison after the call
  // decides whether there is something to free.
  double* xc = x->Data;
  if (!x->IsComplex) {
    xc = static_cast<double*>(std::calloc(x->N, 2 * sizeof(double)));
    if (xc == nullptr) {
      std::free(y->Data);
      y->Data = nullptr;
      return Failure(1, "malloc failed in CompactMatrixVector\n");
    }
    for (uint32_t k = 0; k < x->N; ++k) xc[2 * k] = x->Data[k];
  }
  zgemv_("T", &m, &n, &alpha, static_cast<const Complex16*>(M->Data), &lda,
         reinterpret_cast<const Complex16*>(xc), &one, &beta, reinterpret_cast<Complex16*>(y->Data), &one, 1);
  if (xc != x->Data) std::free(xc);
  return 0;
}

int MultiplyDiagonalMatrixCompactMatrix(const double* d, CompactMatrixType* M) {
  double* v = static_cast<double*>(M->Data);
  // Counts doubles, not elements, so for a complex M the real d[i] scales both parts of each
  // element in the row. d must hold Ni values.
  const size_t row = static_cast<size_t>(M->Nj) * (M->IsComplex ? 2 : 1);
  for (size_t i = 0; i < M->Ni; ++i)
    for (size_t j = 0; j < row; ++j) v[i * row + j] *= d[i];
  return 0;
}

int MultiplyCompactMatrixDiagonalMatrix(CompactMatrixType* M, const double* d) {
  double* v = static_cast<double*>(M->Data);
  const size_t nj = M->Nj;
  for (size_t i = 0; i < M->Ni; ++i)
    for (size_t j = 0; j < nj; ++j) {
      if (M->IsComplex) {
        v[2 * (i * nj + j)] *= d[j];
        v[2 * (i * nj + j) + 1] *= d[j];
      } else {
        v[i * nj + j] *= d[j];
      }
    }
  return 0;
}

namespace {

// A := op(T) (A op(E)) through the product S = A op(E).
int TransformInline(char opT, char opE, CompactMatrixType* A, const CompactMatrixType* T, const char* error) {
  Owned<CompactMatrixType, FreeCompactMatrix> S;
  if (CompactMatrixMultiply('N', opE, A, T, S.get()) ||
      CompactMatrixMultiplyPreAllocated(opT, 'N', T, S.get(), A)) {
    return Failure(1, "%s\n", error);
  }
  return 0;
}

}  // namespace

int TransformCompactMatrixCN(const CompactMatrixType* A, const CompactMatrixType* T, CompactMatrixType* R) {
  return CompactMatrixMultiply3('C', 'N', 'N', T, A, T, R);
}

int TransformCompactMatrixNC(const CompactMatrixType* A, const CompactMatrixType* T, CompactMatrixType* R) {
  // T must have as many columns as A's order and its row count sets the result's: a 4 by 4 A with
  // a 2 by 4 T gives 2 by 2.
  return CompactMatrixMultiply3('N', 'N', 'C', T, A, T, R);
}

int TransformCompactMatrixTc(const CompactMatrixType* A, const CompactMatrixType* T, CompactMatrixType* R) {
  return CompactMatrixMultiply3('T', 'N', '*', T, A, T, R);
}

// The same product as CompactMatrixRotate, but without the final step that makes the result
// exactly Hermitian, so rounding may leave mirrored elements slightly different.
int TransformCompactMatrixcT(const CompactMatrixType* A, const CompactMatrixType* T, CompactMatrixType* R) {
  return CompactMatrixMultiply3('*', 'N', 'T', T, A, T, R);
}

int TransformCompactMatrixPreAllocatedCN(const CompactMatrixType* A, const CompactMatrixType* T,
                                         CompactMatrixType* R) {
  return CompactMatrixMultiply3PreAllocated('C', 'N', 'N', T, A, T, R);
}

int TransformCompactMatrixPreAllocatedNC(const CompactMatrixType* A, const CompactMatrixType* T,
                                         CompactMatrixType* R) {
  return CompactMatrixMultiply3PreAllocated('N', 'N', 'C', T, A, T, R);
}

int TransformCompactMatrixPreAllocatedTc(const CompactMatrixType* A, const CompactMatrixType* T,
                                         CompactMatrixType* R) {
  return CompactMatrixMultiply3PreAllocated('T', 'N', '*', T, A, T, R);
}

int TransformCompactMatrixPreAllocatedcT(const CompactMatrixType* A, const CompactMatrixType* T,
                                         CompactMatrixType* R) {
  return CompactMatrixMultiply3PreAllocated('*', 'N', 'T', T, A, T, R);
}

int TransformCompactMatrixInlineCN(CompactMatrixType* A, const CompactMatrixType* T) {
  return TransformInline('C', 'N', A, T, "Error in TransformCompactMatrixInline");
}

int TransformCompactMatrixInlineNC(CompactMatrixType* A, const CompactMatrixType* T) {
  return TransformInline('N', 'C', A, T, "Error in TransformCompactMatrixInlineNNC");
}

int TransformCompactMatrixInlineTc(CompactMatrixType* A, const CompactMatrixType* T) {
  // A complex T is conjugated in place only during the first product, A conj(T), and is restored
  // before the second product reads it under 'T'.
  return TransformInline('T', '*', A, T, "Error in TransformCompactMatrixInline");
}

int TransformCompactMatrixInlinecT(CompactMatrixType* A, const CompactMatrixType* T) {
  return TransformInline('*', 'T', A, T, "Error in TransformCompactMatrixInlineNNC");
}

namespace {

// One factor of a diagonal transform as the sum sees it: element (a, k) is X[a][k], or
// X[k][a] when transposed, conjugated when asked.
struct SumFactor {
  // Borrowed, not owned: the matrix must outlive the transform.
  const CompactMatrixType* X;
  bool transposed;
  bool conjugate;
};

void Element(const SumFactor& f, size_t a, size_t k, double* re, double* im) {
  // For a 2 by 3 matrix read transposed, element (2, 1) is X[1][2], at position 1 * 3 + 2 = 5.
  const size_t at = f.transposed ? k * f.X->Nj + a : a * f.X->Nj + k;
  const double* d = static_cast<const double*>(f.X->Data);
  if (f.X->IsComplex) {
    *re = d[2 * at];
    *im = f.conjugate ? -d[2 * at + 1] : d[2 * at + 1];
  } else {
    *re = d[at];
    *im = 0;
  }
}

// Fresh R (ni x nj) with R[i][j] = sum over k of left(i, k) dk right(j, k), dk from the real
// d or the complex z. Both factors are gathered once into k-contiguous rows (left already
// scaled by dk) so that every element is a plain sum in index order.
int DiagonalTransform(const char* name, SumFactor left, SumFactor right, const double* d, const Complex16* z,
                      uint32_t ni, uint32_t nj, uint32_t nk, CompactMatrixType* R) {
  const bool complex = z != nullptr || left.X->IsComplex || right.X->IsComplex;
  R->Ni = ni;
  R->Nj = nj;
  R->IsComplex = complex ? 1 : 0;
  R->NotOwned = false;
  if (InitCompactMatrix(R)) {
    FreeCompactMatrix(R);
    return 1;
  }
  const size_t w = complex ? 2 : 1, K = nk;
  const size_t nl = ni * K * w, nr = nj * K * w;
  // An empty buffer is kept as null without calling malloc, since malloc(0) may itself return null
  // and would look like a failure.
  double* L = nl > 0 ? static_cast<double*>(std::malloc(nl * sizeof(double))) : nullptr;
  double* G = nr > 0 ? static_cast<double*>(std::malloc(nr * sizeof(double))) : nullptr;
  if ((nl > 0 && L == nullptr) || (nr > 0 && G == nullptr)) {
    std::free(L);
    std::free(G);
    FreeCompactMatrix(R);
    return Failure(1, "malloc failed in %s\n", name);
  }
  for (size_t i = 0; i < ni; ++i)
    for (size_t k = 0; k < K; ++k) {
      double re, im;
      Element(left, i, k, &re, &im);
      // Exactly one of d and z is given, and it must hold nk values; d is read only when z is
      // null.
      const double dre = z != nullptr ? z[k].re : d[k], dim = z != nullptr ? z[k].im : 0.0;
      if (complex) {
        // The diagonal is multiplied in here only, and G stays unscaled, so each dk enters once.
        // For a left element 1 + 2i and dk = i the stored value is -2 + i.
        L[2 * (i * K + k)] = re * dre - im * dim;
        L[2 * (i * K + k) + 1] = re * dim + im * dre;
      } else {
        L[i * K + k] = re * dre;
      }
    }
  for (size_t j = 0; j < nj; ++j)
    for (size_t k = 0; k < K; ++k) {
      double re, im;
      Element(right, j, k, &re, &im);
      if (complex) {
        G[2 * (j * K + k)] = re;
        G[2 * (j * K + k) + 1] = im;
      } else {
        G[j * K + k] = re;
      }
    }
  double* out = static_cast<double*>(R->Data);
  // Every element is summed on its own, without mirroring one triangle into the other. Since dk is
  // multiplied into the left factor first, mirrored pairs of a Hermitian result can differ by
  // rounding. With K = 0 all elements are 0.
  for (size_t i = 0; i < ni; ++i)
    for (size_t j = 0; j < nj; ++j) {
      if (complex) {
        const double* l = L + 2 * i * K;
        const double* g = G + 2 * j * K;
        double sre = 0, sim = 0;
        for (size_t k = 0; k < K; ++k) {
          // A plain complex product with no conjugation, because Element has already applied it to
          // whichever factor needed it.
          sre += l[2 * k] * g[2 * k] - l[2 * k + 1] * g[2 * k + 1];
          sim += l[2 * k] * g[2 * k + 1] + l[2 * k + 1] * g[2 * k];
        }
        out[2 * (i * nj + j)] = sre;
        out[2 * (i * nj + j) + 1] = sim;
      } else {
        const double* l = L + i * K;
        const double* g = G + j * K;
        double s = 0;
        for (size_t k = 0; k < K; ++k) s += l[k] * g[k];
        out[i * nj + j] = s;
      }
    }
  std::free(L);
  std::free(G);
  return 0;
}

}  // namespace

int TransformDiagonalMatrixByCompactMatrixTATdag(const double* d, const CompactMatrixType* T,
                                                 CompactMatrixType* R) {
  // Left is T[i][k] and right is conj(T[j][k]). For T = (1, i) and d = (2, 3) the single element
  // is 1 * 2 * 1 + i * 3 * (-i) = 5.
  return DiagonalTransform("TransformDiagonalMatrixByCompactMatrixTATdag", {T, false, false},
                           {T, false, true}, d, nullptr, T->Ni, T->Ni, T->Nj, R);
}

int TransformDiagonalMatrixByCompactMatrixTconATtran(const double* d, const CompactMatrixType* T,
                                                     CompactMatrixType* R) {
  return DiagonalTransform("TransformDiagonalMatrixByCompactMatrixTconATtran", {T, false, true},
                           {T, false, false}, d, nullptr, T->Ni, T->Ni, T->Nj, R);
}

int TransformDiagonalMatrixByCompactMatrixTdagAT(const double* d, const CompactMatrixType* T,
                                                 CompactMatrixType* R) {
  // Both factors are read transposed, so the sum runs down T's columns and d needs T->Ni values,
  // not T->Nj.
  return DiagonalTransform("TransformDiagonalMatrixByCompactMatrixTdagAT", {T, true, true}, {T, true, false},
                           d, nullptr, T->Nj, T->Nj, T->Ni, R);
}

int TransformDiagonalMatrixByCompactMatrixTtranATcon(const double* d, const CompactMatrixType* T,
                                                     CompactMatrixType* R) {
  return DiagonalTransform("TransformDiagonalMatrixByCompactMatrixTtranATcon", {T, true, false},
                           {T, true, true}, d, nullptr, T->Nj, T->Nj, T->Ni, R);
}

int TransformComplexDiagonalMatrixByCompactMatrixTconATtran(const Complex16* d, const CompactMatrixType* T,
                                                            CompactMatrixType* R) {
  return DiagonalTransform("TransformComplexDiagonalMatrixByCompactMatrixTconATtran", {T, false, true},
                           {T, false, false}, nullptr, d, T->Ni, T->Ni, T->Nj, R);
}

int TransformComplexDiagonalMatrixByCompactMatrixTLconATRtran(const Complex16* d, const CompactMatrixType* TL,
                                                              const CompactMatrixType* TR,
                                                              CompactMatrixType* R) {
  // The sum length is taken from TL alone, so without this check a TR with fewer columns would be
  // read beyond its rows. The refusal comes before R is touched.
  if (TL->Nj != TR->Nj) {
    return Failure(1,
                   "Error in input of TransformComplexDiagonalMatrixByCompactMatrixTLconATRtran, "
                   "dimension of left and right matrix not compatible\n");
  }
  return DiagonalTransform("TransformComplexDiagonalMatrixByCompactMatrixTLconATRtran", {TL, false, true},
                           {TR, false, false}, nullptr, d, TL->Ni, TR->Ni, TL->Nj, R);
}

int TransformComplexDiagonalMatrixByCompactMatrixTRtranATLcon(const Complex16* d, const CompactMatrixType* TL,
                                                              const CompactMatrixType* TR,
                                                              CompactMatrixType* R) {
  if (TL->Ni != TR->Ni) {
    return Failure(1,
                   "Error in input of TransformComplexDiagonalMatrixByCompactMatrixTRtranATLcon, "
                   "dimension of left and right matrix not compatible\n");
  }
  // TR is the left factor here, so its columns number the rows of R, while the conjugation falls
  // on TL as the right factor. The row counts must agree because k runs over TL->Ni for both.
  return DiagonalTransform("TransformComplexDiagonalMatrixByCompactMatrixTRtranATLcon", {TR, true, false},
                           {TL, true, true}, nullptr, d, TR->Nj, TL->Nj, TL->Ni, R);
}
