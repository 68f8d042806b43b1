// Products of CompactMatrixType matrices with each other, with vectors and with diagonal
// matrices, and the similarity transforms built on them. Matrix-matrix work goes through one
// dgemm or zgemm call per product on the row-major storage as it is.
//
// Operation letters, one per factor: 'N' X as is, 'T' its transpose, 'C' its conjugate
// transpose (the transpose for a real X), '*' its element-wise complex conjugate without
// transposition (X itself for a real X). Any other letter is refused.
//
// Results are 0 for success and 1 for failure unless stated; failures print their message to
// standard output. A "fresh" result is a record that owns nothing on entry: the routine
// initialises it, and after a failure it owns nothing again (so releasing it with
// FreeCompactMatrix is harmless either way). A "preallocated" result is an initialised matrix
// of the result's shape. Operands are left as they were in every case; a preallocated result
// may share storage with an operand (the operand is then read from a private copy).
// A complex operand under '*' is conjugated in place for the duration of the call (unless it
// shares storage with the other factor or the result, when a conjugated copy is read instead):
// no other thread may read it meanwhile.
#pragma once

#include "core/CompactMatrix.h"
#include "core/Complex.h"

// P := alpha op(A) op(B) + beta P into the preallocated P. The computation is real when A and
// B are real, alpha is real (|alphaIm| <= t) and beta is real (|betaIm| <= t), with
// t = 2.2250738585072014e-306, and either P is real or beta is zero (|betaRe|, |betaIm| < t):
// a complex P is then made real. Otherwise P is made complex and real operands are promoted
// for the call. A shape mismatch prints two lines and changes nothing.
int CompactMatrixAddMultiply(char opA, char opB, const CompactMatrixType* A, const CompactMatrixType* B,
                             CompactMatrixType* P, double alphaRe, double alphaIm, double betaRe,
                             double betaIm);
// P := op(A) op(B) into the preallocated P (P's old content does not matter).
int CompactMatrixMultiplyPreAllocated(char opA, char opB, const CompactMatrixType* A,
                                      const CompactMatrixType* B, CompactMatrixType* P);
// Fresh P = op(A) op(B), complex when A or B is.
int CompactMatrixMultiply(char opA, char opB, const CompactMatrixType* A, const CompactMatrixType* B,
                          CompactMatrixType* P);
// Fresh R = op(A) (op(B) op(E)).
int CompactMatrixMultiply3(char opA, char opB, char opE, const CompactMatrixType* A,
                           const CompactMatrixType* B, const CompactMatrixType* E, CompactMatrixType* R);
// R := op(A) (op(B) op(E)) into the preallocated R.
int CompactMatrixMultiply3PreAllocated(char opA, char opB, char opE, const CompactMatrixType* A,
                                       const CompactMatrixType* B, const CompactMatrixType* E,
                                       CompactMatrixType* R);
// Fresh R = (op(A) op(B)) (op(E) op(F)).
int CompactMatrixMultiply4(char opA, char opB, char opE, char opF, const CompactMatrixType* A,
                           const CompactMatrixType* B, const CompactMatrixType* E, const CompactMatrixType* F,
                           CompactMatrixType* R);

// Fresh P = conj(R) M R^T (R of any row count, with M's order as its column count). When M is
// Hermitian (QCompactMatrixHermitian within 2.220446049250313e-15) P is made exactly Hermitian:
// the rounding of the products, which differs between BLAS kernels, would otherwise leave
// unequal mirrored pairs and imaginary parts on the diagonal.
int CompactMatrixRotate(const CompactMatrixType* M, const CompactMatrixType* R, CompactMatrixType* P);

// y = M x without conjugation. x->N must equal M->Nj. y->Data is newly allocated with malloc
// (M->Ni doubles, or pairs when M or x is complex) and owned by the caller; y->N and
// y->IsComplex are set. y's old Data is overwritten, not released.
int CompactMatrixVector(const CompactMatrixType* M, CompactVectorType* x, CompactVectorType* y);

// M := diag(d) M (row i scaled by d[i]) and M := M diag(d) (column j scaled by d[j]); 0.
int MultiplyDiagonalMatrixCompactMatrix(const double* d, CompactMatrixType* M);
int MultiplyCompactMatrixDiagonalMatrix(CompactMatrixType* M, const double* d);

// Similarity transforms of A by T into a fresh R: T^dagger A T, T A T^dagger, T^T A conj(T),
// conj(T) A T^T.
int TransformCompactMatrixCN(const CompactMatrixType* A, const CompactMatrixType* T, CompactMatrixType* R);
int TransformCompactMatrixNC(const CompactMatrixType* A, const CompactMatrixType* T, CompactMatrixType* R);
int TransformCompactMatrixTc(const CompactMatrixType* A, const CompactMatrixType* T, CompactMatrixType* R);
int TransformCompactMatrixcT(const CompactMatrixType* A, const CompactMatrixType* T, CompactMatrixType* R);
// The same four into a preallocated R.
int TransformCompactMatrixPreAllocatedCN(const CompactMatrixType* A, const CompactMatrixType* T,
                                         CompactMatrixType* R);
int TransformCompactMatrixPreAllocatedNC(const CompactMatrixType* A, const CompactMatrixType* T,
                                         CompactMatrixType* R);
int TransformCompactMatrixPreAllocatedTc(const CompactMatrixType* A, const CompactMatrixType* T,
                                         CompactMatrixType* R);
int TransformCompactMatrixPreAllocatedcT(const CompactMatrixType* A, const CompactMatrixType* T,
                                         CompactMatrixType* R);
// The same four in place: the result must have A's shape (T square of A's order).
int TransformCompactMatrixInlineCN(CompactMatrixType* A, const CompactMatrixType* T);
int TransformCompactMatrixInlineNC(CompactMatrixType* A, const CompactMatrixType* T);
int TransformCompactMatrixInlineTc(CompactMatrixType* A, const CompactMatrixType* T);
int TransformCompactMatrixInlinecT(CompactMatrixType* A, const CompactMatrixType* T);

// Transforms of a diagonal matrix into a fresh R, each element one direct sum over k in index
// order (no BLAS). Real d: R has T's kind. Complex d: R is complex.
// T diag(d) T^dagger and conj(T) diag(d) T^T: k over T->Nj, R is T->Ni x T->Ni.
int TransformDiagonalMatrixByCompactMatrixTATdag(const double* d, const CompactMatrixType* T,
                                                 CompactMatrixType* R);
int TransformDiagonalMatrixByCompactMatrixTconATtran(const double* d, const CompactMatrixType* T,
                                                     CompactMatrixType* R);
// T^dagger diag(d) T and T^T diag(d) conj(T): k over T->Ni, R is T->Nj x T->Nj.
int TransformDiagonalMatrixByCompactMatrixTdagAT(const double* d, const CompactMatrixType* T,
                                                 CompactMatrixType* R);
int TransformDiagonalMatrixByCompactMatrixTtranATcon(const double* d, const CompactMatrixType* T,
                                                     CompactMatrixType* R);
// conj(T) diag(d) T^T with complex d: k over T->Nj, R is T->Ni x T->Ni.
int TransformComplexDiagonalMatrixByCompactMatrixTconATtran(const Complex16* d, const CompactMatrixType* T,
                                                            CompactMatrixType* R);
// conj(TL) diag(d) TR^T: k over the common column count, R is TL->Ni x TR->Ni.
int TransformComplexDiagonalMatrixByCompactMatrixTLconATRtran(const Complex16* d, const CompactMatrixType* TL,
                                                              const CompactMatrixType* TR,
                                                              CompactMatrixType* R);
// TR^T diag(d) conj(TL): k over the common row count, R is TR->Nj x TL->Nj.
int TransformComplexDiagonalMatrixByCompactMatrixTRtranATLcon(const Complex16* d, const CompactMatrixType* TL,
                                                              const CompactMatrixType* TR,
                                                              CompactMatrixType* R);
