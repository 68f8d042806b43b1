// Our own declarations of the Fortran BLAS and LAPACK routines the system calls (OpenBLAS and
// LAPACK). Every argument is passed by pointer; character arguments carry a hidden length
// argument at the end, one per character argument, as gfortran passes them. Matrices are
// column-major to these routines: the row-major storage of our matrices is their transpose.
#pragma once

#include <cstddef>

#include "core/Complex.h"

using lapack_len = std::size_t;  // hidden Fortran string length

// OpenBLAS's complex matrix-vector kernel, which the complex LAPACK solvers (Hermitian, general,
// singular values) call on their matrix and on blocks of their work array, reads up to a column
// past the end of what it is given (measured on the Hermitian solvers: just under one column). An
// array handed to a complex solver is allocated this many elements longer than it holds, ld being
// its leading dimension, so that the read stays inside the allocation instead of faulting where
// the allocation ends at an unmapped page.
constexpr std::size_t ComplexSolverSlack(std::size_t ld) {
  return ld + 8;
}

extern "C" {
// ---- BLAS level 1 ----
double ddot_(const int* n, const double* x, const int* incx, const double* y, const int* incy);
void daxpy_(const int* n, const double* a, const double* x, const int* incx, double* y, const int* incy);
void dscal_(const int* n, const double* a, double* x, const int* incx);
Complex16 zdotc_(const int* n, const Complex16* x, const int* incx, const Complex16* y, const int* incy);
void zaxpy_(const int* n, const Complex16* a, const Complex16* x, const int* incx, Complex16* y,
            const int* incy);
void zscal_(const int* n, const Complex16* a, Complex16* x, const int* incx);

// ---- BLAS level 2 and 3 ----
void dgemv_(const char* trans, const int* m, const int* n, const double* alpha, const double* a,
            const int* lda, const double* x, const int* incx, const double* beta, double* y, const int* incy,
            lapack_len);
void zgemv_(const char* trans, const int* m, const int* n, const Complex16* alpha, const Complex16* a,
            const int* lda, const Complex16* x, const int* incx, const Complex16* beta, Complex16* y,
            const int* incy, lapack_len);
void dsymv_(const char* uplo, const int* n, const double* alpha, const double* a, const int* lda,
            const double* x, const int* incx, const double* beta, double* y, const int* incy, lapack_len);
void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k,
            const double* alpha, const double* a, const int* lda, const double* b, const int* ldb,
            const double* beta, double* c, const int* ldc, lapack_len, lapack_len);
void zgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k,
            const Complex16* alpha, const Complex16* a, const int* lda, const Complex16* b, const int* ldb,
            const Complex16* beta, Complex16* c, const int* ldc, lapack_len, lapack_len);
void dtrmm_(const char* side, const char* uplo, const char* transa, const char* diag, const int* m,
            const int* n, const double* alpha, const double* a, const int* lda, double* b, const int* ldb,
            lapack_len, lapack_len, lapack_len, lapack_len);
void dtrsm_(const char* side, const char* uplo, const char* transa, const char* diag, const int* m,
            const int* n, const double* alpha, const double* a, const int* lda, double* b, const int* ldb,
            lapack_len, lapack_len, lapack_len, lapack_len);

// ---- LAPACK: symmetric and Hermitian eigenproblems ----
void dsyev_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w,
            double* work, const int* lwork, int* info, lapack_len, lapack_len);
void dsyevd_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w,
             double* work, const int* lwork, int* iwork, const int* liwork, int* info, lapack_len,
             lapack_len);
// Selected eigenpairs (range "I": the il-th to the iu-th lowest) by relatively robust representations.
void dsyevr_(const char* jobz, const char* range, const char* uplo, const int* n, double* a, const int* lda,
             const double* vl, const double* vu, const int* il, const int* iu, const double* abstol, int* m,
             double* w, double* z, const int* ldz, int* isuppz, double* work, const int* lwork, int* iwork,
             const int* liwork, int* info, lapack_len, lapack_len, lapack_len);
void zheevr_(const char* jobz, const char* range, const char* uplo, const int* n, Complex16* a,
             const int* lda, const double* vl, const double* vu, const int* il, const int* iu,
             const double* abstol, int* m, double* w, Complex16* z, const int* ldz, int* isuppz,
             Complex16* work, const int* lwork, double* rwork, const int* lrwork, int* iwork,
             const int* liwork, int* info, lapack_len, lapack_len, lapack_len);
void zheev_(const char* jobz, const char* uplo, const int* n, Complex16* a, const int* lda, double* w,
            Complex16* work, const int* lwork, double* rwork, int* info, lapack_len, lapack_len);
void zheevd_(const char* jobz, const char* uplo, const int* n, Complex16* a, const int* lda, double* w,
             Complex16* work, const int* lwork, double* rwork, const int* lrwork, int* iwork,
             const int* liwork, int* info, lapack_len, lapack_len);
void dsygv_(const int* itype, const char* jobz, const char* uplo, const int* n, double* a, const int* lda,
            double* b, const int* ldb, double* w, double* work, const int* lwork, int* info, lapack_len,
            lapack_len);
void dsygvd_(const int* itype, const char* jobz, const char* uplo, const int* n, double* a, const int* lda,
             double* b, const int* ldb, double* w, double* work, const int* lwork, int* iwork,
             const int* liwork, int* info, lapack_len, lapack_len);
void zhegv_(const int* itype, const char* jobz, const char* uplo, const int* n, Complex16* a, const int* lda,
            Complex16* b, const int* ldb, double* w, Complex16* work, const int* lwork, double* rwork,
            int* info, lapack_len, lapack_len);
void zhegvd_(const int* itype, const char* jobz, const char* uplo, const int* n, Complex16* a, const int* lda,
             Complex16* b, const int* ldb, double* w, Complex16* work, const int* lwork, double* rwork,
             const int* lrwork, int* iwork, const int* liwork, int* info, lapack_len, lapack_len);

// ---- LAPACK: general eigenproblems and singular values ----
void dgeev_(const char* jobvl, const char* jobvr, const int* n, double* a, const int* lda, double* wr,
            double* wi, double* vl, const int* ldvl, double* vr, const int* ldvr, double* work,
            const int* lwork, int* info, lapack_len, lapack_len);
void zgeev_(const char* jobvl, const char* jobvr, const int* n, Complex16* a, const int* lda, Complex16* w,
            Complex16* vl, const int* ldvl, Complex16* vr, const int* ldvr, Complex16* work, const int* lwork,
            double* rwork, int* info, lapack_len, lapack_len);
void dgesvd_(const char* jobu, const char* jobvt, const int* m, const int* n, double* a, const int* lda,
             double* s, double* u, const int* ldu, double* vt, const int* ldvt, double* work,
             const int* lwork, int* info, lapack_len, lapack_len);
void zgesvd_(const char* jobu, const char* jobvt, const int* m, const int* n, Complex16* a, const int* lda,
             double* s, Complex16* u, const int* ldu, Complex16* vt, const int* ldvt, Complex16* work,
             const int* lwork, double* rwork, int* info, lapack_len, lapack_len);

// ---- LAPACK: linear systems, factorisations and inverses ----
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void dgetri_(const int* n, double* a, const int* lda, const int* ipiv, double* work, const int* lwork,
             int* info);
void dgetrs_(const char* trans, const int* n, const int* nrhs, const double* a, const int* lda,
             const int* ipiv, double* b, const int* ldb, int* info, lapack_len);
void zgetrf_(const int* m, const int* n, Complex16* a, const int* lda, int* ipiv, int* info);
void zgetri_(const int* n, Complex16* a, const int* lda, const int* ipiv, Complex16* work, const int* lwork,
             int* info);
void dgesv_(const int* n, const int* nrhs, double* a, const int* lda, int* ipiv, double* b, const int* ldb,
            int* info);
void dsysv_(const char* uplo, const int* n, const int* nrhs, double* a, const int* lda, int* ipiv, double* b,
            const int* ldb, double* work, const int* lwork, int* info, lapack_len);
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info, lapack_len);
void dtrtri_(const char* uplo, const char* diag, const int* n, double* a, const int* lda, int* info,
             lapack_len, lapack_len);

// ---- LAPACK: tridiagonal and banded problems ----
void dstev_(const char* jobz, const int* n, double* d, double* e, double* z, const int* ldz, double* work,
            int* info, lapack_len);
void dstevd_(const char* jobz, const int* n, double* d, double* e, double* z, const int* ldz, double* work,
             const int* lwork, int* iwork, const int* liwork, int* info, lapack_len);
void dsteqr_(const char* compz, const int* n, double* d, double* e, double* z, const int* ldz, double* work,
             int* info, lapack_len);
void dsytrd_(const char* uplo, const int* n, double* a, const int* lda, double* d, double* e, double* tau,
             double* work, const int* lwork, int* info, lapack_len);
void dorgtr_(const char* uplo, const int* n, double* a, const int* lda, const double* tau, double* work,
             const int* lwork, int* info, lapack_len);
void dsbtrd_(const char* vect, const char* uplo, const int* n, const int* kd, double* ab, const int* ldab,
             double* d, double* e, double* q, const int* ldq, double* work, int* info, lapack_len,
             lapack_len);
void zhbtrd_(const char* vect, const char* uplo, const int* n, const int* kd, Complex16* ab, const int* ldab,
             double* d, double* e, Complex16* q, const int* ldq, Complex16* work, int* info, lapack_len,
             lapack_len);
void dsygst_(const int* itype, const char* uplo, const int* n, double* a, const int* lda, const double* b,
             const int* ldb, int* info, lapack_len);
void dsbgst_(const char* vect, const char* uplo, const int* n, const int* ka, const int* kb, double* ab,
             const int* ldab, const double* bb, const int* ldbb, double* x, const int* ldx, double* work,
             int* info, lapack_len, lapack_len);
void dpbstf_(const char* uplo, const int* n, const int* kd, double* ab, const int* ldab, int* info,
             lapack_len);
void dpbsv_(const char* uplo, const int* n, const int* kd, const int* nrhs, double* ab, const int* ldab,
            double* b, const int* ldb, int* info, lapack_len);
// ---- OpenBLAS: the threads of its own calls ----
// Weak: a BLAS other than OpenBLAS behind the link (the reference BLAS has no threads) leaves
// them null. Called through BlasThreads and SetBlasThreads (core/Threads.h), which check.
__attribute__((weak)) void openblas_set_num_threads(int num_threads);
__attribute__((weak)) int openblas_get_num_threads(void);
// Ends the threads of the library's pool (they start again when a call asks for them).
__attribute__((weak)) int blas_thread_shutdown_(void);
}
