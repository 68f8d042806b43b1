// Orthonormalisation of the rows (or columns) of a CompactMatrixType in place: the symmetric
// (closest orthonormal set) form through the singular value decomposition and modified
// Gram-Schmidt, each dropping or zeroing the vectors that are linearly dependent within a
// tolerance, and Gram-Schmidt forms that also return the transformation and the overlaps.
// A row is a vector of Nj components; <a|b> = sum over p of conj(a[p]) b[p]. Messages go to
// standard output; everything runs on the calling thread.
#pragma once

#include "core/CompactMatrix.h"

// Replaces A = U S V^dagger by U_r V_r^dagger, every singular value above tol set to 1 and the
// others (including those beyond min(Ni, Nj)) to 0: with full rank the rows come out
// orthonormal and, of all orthonormal sets, closest to the input rows. With remove, for each
// dropped singular value the row of smallest norm (the earlier among equals) is removed and the
// whole procedure repeated on the smaller matrix until nothing is dropped; without remove a
// rank-deficient A keeps its Ni rows, which are then not orthonormal. Nj = 0 sets Ni to 0.
// 0, or 1 after a message when scratch cannot be had or LAPACK fails (A then holds LAPACK's
// partial output).
int CompactMatrixSVDOrthogonalizeRow(CompactMatrixType* A, double tol, bool remove);
// The same with each row judged against a size of its own, so that how long one row is decides
// nothing about another: the rows are first divided by their sizes (sizes[i], or the row's own
// norm when sizes is null; a row of size 0 becomes 0), and a singular value at most tol of the
// rows so divided counts as 0. A pass after one that dropped directions divides by own norms.
int CompactMatrixSVDOrthogonalizeRowScaled(CompactMatrixType* A, const double* sizes, double tol,
                                           bool remove);
// Modified Gram-Schmidt of the rows in order. A real row whose squared norm (after the
// projections) is below tol, or a complex row whose norm is at most tol, is dropped; the kept
// rows, orthonormal, move up in their input order. At the end the dropped count of rows is
// removed (remove) or the last rows are zeroed. Always 0.
int CompactMatrixGramSchmidtOrthogonalizeRow(CompactMatrixType* A, double tol, bool remove);
// The same with each row judged against a size of its own, so that how long one row is decides
// nothing about another: a row is dropped when its squared norm after the projections (taken out
// twice) is at most tol times its squared size (sizes[i], or the row's own norm before the
// projections when sizes is null), tol never taken below the square of some rounding units. A row
// of size 0 is dropped; real and complex rows are judged alike. Always 0.
int CompactMatrixGramSchmidtOrthogonalizeRowScaled(CompactMatrixType* A, const double* sizes, double tol,
                                                   bool remove);
// Q (fresh copy of A, name and scalars included) gets the rows of A orthonormalised by modified
// Gram-Schmidt, T (fresh Ni x Ni, lower triangular, named "I_Matrix") the transformation with
// Q = T A, and R (fresh) = A Q^dagger, so that A = R Q on the span of the kept rows. A row whose
// squared norm is at most tol becomes a zero row of Q and T. remove is not used. Q, T and R
// must own nothing on entry and own nothing again after a failure (1, when storage cannot be
// had).
int CompactMatrixGramSchmidtOrthogonalizeRowplusT(const CompactMatrixType* A, CompactMatrixType* Q,
                                                  CompactMatrixType* T, CompactMatrixType* R, double tol,
                                                  bool remove);
// Not provided: returns 1 and touches nothing.
int CompactMatrixSVDOrthogonalizeRowplusT(CompactMatrixType* A, CompactMatrixType* Q, CompactMatrixType* T,
                                          CompactMatrixType* R, double tol, bool remove);

// The row forms on the columns of A: A is transposed in place, the row form run and A
// transposed back (with remove, Nj shrinks). When the row form fails A is left transposed.
int CompactMatrixSVDOrthogonalizeCol(CompactMatrixType* A, double tol, bool remove);
int CompactMatrixGramSchmidtOrthogonalizeCol(CompactMatrixType* A, double tol, bool remove);
// The row form with transformation on the rows of A^T: Q comes back in A's orientation with
// orthonormal columns, T and R as computed for A^T (Q^T = T A^T, R = A^T conj(Q)).
int CompactMatrixGramSchmidtOrthogonalizeColplusT(const CompactMatrixType* A, CompactMatrixType* Q,
                                                  CompactMatrixType* T, CompactMatrixType* R, double tol,
                                                  bool remove);
// Not provided: the row form it would call refuses, so it prints that and returns 1.
int CompactMatrixSVDOrthogonalizeColplusT(const CompactMatrixType* A, CompactMatrixType* Q,
                                          CompactMatrixType* T, CompactMatrixType* R, double tol,
                                          bool remove);

// qsort comparator on uint32_t values ordering them descending: 1 when *a < *b, otherwise -1
// (also for equal values).
int cmpuint32t(const void* a, const void* b);
