// Dense eigen-solvers of CompactMatrixType through LAPACK, and the matrix functions built on
// the decompositions: integer powers, exponentials, square roots and a polar-type factoring.
//
// Contract shared by every routine here:
// - Eigenvectors are ROWS: row k of an eigenvector matrix belongs to eigenvalue k, and element
//   [k][i] is its component i (Data[k * N + i], a (re, im) pair when complex).
// - Results are records that own nothing on entry; the routine initialises them. After a
//   failure they own nothing again, so releasing them with FreeCompactMatrix is harmless
//   either way. Inputs are never changed.
// - Every LAPACK failure (any info != 0) is reported to the caller as a failure; no routine
//   continues with whatever LAPACK left in its arrays.
// - An empty (0 x 0) matrix succeeds without reaching LAPACK and gives empty results.
// - Messages go to standard output. Everything runs on the calling thread (BLAS and LAPACK may
//   thread internally).
#pragma once

#include "core/CompactMatrix.h"
#include "core/Complex.h"

// Hermitian eigenproblem A v = E v, the dense solve of the ground-state road.
// - A is square, real symmetric or complex Hermitian. Only the diagonal and the row-major
//   LOWER triangle (row i, columns 0..i) are read; the upper triangle is assumed to mirror it
//   and the imaginary parts of the diagonal are ignored.
// - E (caller's array of A->Ni doubles) receives the eigenvalues in ASCENDING order.
// - V (fresh) is A->Ni x A->Ni of A's kind, named "Eigenvectors of " plus A's name (cut to
//   255 characters), with A's ConstantPart, Weight and mu. Row k is the eigenvector of E[k],
//   normalised to 1, and the rows are orthonormal: sum_i conj(V[k][i]) V[l][i] = delta_kl.
//   Complex rows are already conjugated back from LAPACK's column-major view, so that
//   sum_j A[i][j] V[k][j] = E[k] V[k][i] holds for A itself; no further conjugation is due.
//   Equivalently A = sum_k E[k] v_k v_k^dagger with v_k = row k, i.e.
//   A[i][j] = sum_k E[k] V[k][i] conj(V[k][j]).
// - The QR-based routine runs first; on any info != 0 three lines are printed and the
//   divide-and-conquer routine runs once on a fresh copy. Returns 1 (V empty) when both fail,
//   when A is not square, or when scratch cannot be had.
int CompactMatrixEigensystem(const CompactMatrixType* A, CompactMatrixType* V, double* E);

// The count lowest eigenpairs of a Hermitian A (1 <= count <= order), read as
// CompactMatrixEigensystem reads it: E (caller's array of A->Ni) receives the count lowest
// eigenvalues ascending, V (fresh) is count x A->Ni of A's kind with row k the eigenvector of
// E[k], in the same convention as CompactMatrixEigensystem's rows. A is not changed. Far cheaper
// than the whole spectrum when count is small. Returns 1 (V empty) when A is not square, count
// is out of range, scratch cannot be had or the solver fails (after a message).
int CompactMatrixLowestEigensystem(const CompactMatrixType* A, unsigned count, CompactMatrixType* V,
                                   double* E);

// General eigenproblem of a square A (real or complex). E (caller's array of A->Ni) receives
// the eigenvalues sorted by ascending real part (members of a complex-conjugate pair, which
// share their real part, come in no fixed order). L and R (fresh) are complex N x N, named
// "Left Eigen vectors" and "Right Eigen vectors": row k of R is r_k with A r_k = E[k] r_k, row
// k of L is u_k with u_k^dagger A = E[k] u_k^dagger, normalised so that
// sum_j conj(L[k][j]) R[k][j] = 1. No retry on a LAPACK failure.
int NonHermitianCompactMatrixEigensystem(const CompactMatrixType* A, CompactMatrixType* L,
                                         CompactMatrixType* R, Complex16* E);
// Rescales each row pair to sum_j conj(L[k][j]) R[k][j] = 1 (phase split evenly between L and
// R); a pair whose overlap has modulus below (2.220446049250313e-14)^2 becomes zero. R must
// be complex; a real L is made complex. 1 for unequal shapes.
int CompactMatrixLeftRightNormalize(CompactMatrixType* L, CompactMatrixType* R);
// Sorts E by ascending real part, carrying the rows of L and R along. 1 when L and R differ
// in their row counts or scratch cannot be had.
int NonHermitianEigensystemOrder(Complex16* E, CompactMatrixType* L, CompactMatrixType* R);
// qsort comparator on the first double of two records: 1, -1 or 0.
int SortNonHermitianEigensystemOrder(const void* a, const void* b);
// Not provided: prints a line and returns 1.
int CompactMatrixGeneralEigensystem(const CompactMatrixType* A, CompactMatrixType* B, CompactMatrixType* C,
                                    Complex16* E);

// Polar-type factors of a square A from the eigen-decomposition of A^dagger A = sum_k l_k v v^dagger:
// R = (A^dagger A)^(1/2) and Q = (A^dagger A)^(-1/2) A^dagger on the kept subspace, so that
// R Q = A^dagger there. Eigenvalues l_k below tol are reported, dropped and counted. Returns
// the count, or -1 when a step fails (Q and R empty).
int CompactMatrixQRDecompositionEigenHermitian(const CompactMatrixType* A, double tol, CompactMatrixType* Q,
                                               CompactMatrixType* R);

// S := A A, fresh S / preallocated S of A's shape.
int CompactMatrixSqr(const CompactMatrixType* A, CompactMatrixType* S);
int CompactMatrixSqrPreAllocated(const CompactMatrixType* A, CompactMatrixType* S);
// P := A^n for every int n (negative powers through the inverse). A^0 is the REAL identity of
// A's shape, also for a complex A.
int CompactMatrixPow(const CompactMatrixType* A, CompactMatrixType* P, int n);
// X := exp(A) for a Hermitian A (read as CompactMatrixEigensystem reads it); X is exactly
// Hermitian (a real diagonal, mirrored pairs exact conjugates), as is the root below.
int HermitianCompactMatrixExp(const CompactMatrixType* A, CompactMatrixType* X);
// X := exp(A) for a diagonalisable A; X is complex.
int NonHermitianCompactMatrixExp(const CompactMatrixType* A, CompactMatrixType* X);
// X := A^(1/2) for a Hermitian positive semi-definite A. Negative eigenvalues become 0; those
// below -2.220446049250313e-13 times the summed moduli of the remaining eigenvalues are
// reported and counted. Returns the count, or -1 when the eigen-solve fails (X empty).
int CompactMatrixSqrt(const CompactMatrixType* A, CompactMatrixType* X);
// Not provided: returns 1 and touches nothing.
int NonHermitianCompactMatrixSqrt(const CompactMatrixType* A, CompactMatrixType* X);
