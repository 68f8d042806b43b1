// Dense Hermitian and generalised eigen-solvers of MatrixType through LAPACK, the generalised
// solver for singular overlaps, the rotation of a pair (H, S) into the eigenbasis of S, the
// method checks of the degenerate-state rotations and the move of a MatrixType into compact
// storage.
//
// Contract shared by the solvers:
// - Only the diagonal and the row-major LOWER triangle (row j, columns 0..j) of a Hermitian
//   input are read; the upper triangle is taken to mirror it and the imaginary parts of the
//   diagonal are ignored. Inputs are never changed (RemoveStatesWithNegligibleNorm excepted).
// - Eigenvalues go into the caller's array of Ni doubles in ascending order.
// - Eigenvectors are ROWS of a record that owns nothing on entry and is initialised here with
//   the input's shape and kind: row k belongs to eigenvalue k, element [k][i] is its component
//   i, and sum_j H[i][j] V[k][j] = E[k] V[k][i] holds for H itself. Plain problems normalise the
//   rows to unit length, generalised ones to v^dagger S v = 1.
// - The QR-based routine runs first; on any non-zero info three lines are printed and the
//   divide-and-conquer routine runs once on fresh copies. A failure prints its lines and
//   returns 1; records filled before it stay as they are (release them with FreeMatrix).
// - An empty (0 x 0) input succeeds without reaching LAPACK.
// - Everything runs on the calling thread (BLAS and LAPACK may thread internally).
#pragma once

#include "core/CompactMatrix.h"
#include "core/Matrix.h"

// Eigenpairs of the square Hermitian H; V is named "Eigenvectors of " plus H's name.
int Eigensystem(MatrixType H, MatrixType* V, double* E);
// The same operation under a second name.
int MatrixToEigensystem(MatrixType H, MatrixType* V, double* E);
// As Eigensystem with the eigenvectors in a CompactMatrixType (row-major, complex as pairs),
// solved in V's own data. A real V is named "Eigenvectors of " plus H's name, a complex one
// keeps H's name.
int EigensystemToCompact(MatrixType H, CompactMatrixType* V, double* E);

// All eigenpairs of M x = E S x with S Hermitian positive definite of M's order (complex when M
// or S is). T holds the eigenvectors ("Eigenvectors of " plus M's name); Sroot the lower
// triangular Cholesky factor of the overlap ("Sqrt of " plus S's name) with
// Sroot Sroot^dagger = S^T, zero above the diagonal.
int GeneralizedEigensystem(MatrixType M, MatrixType S, MatrixType* T, MatrixType* Sroot, double* E);
// The same operation under a second name.
int MatrixToGeneralizedEigensystem(MatrixType M, MatrixType S, MatrixType* T, MatrixType* Sroot, double* E);
// The eigenvalues of M x = E S x only.
int GeneralizedEigenvalues(MatrixType M, MatrixType S, double* E);

// H x = E S x for an overlap S that may be singular. The directions of S whose eigenvalue lies
// below border = 2.220446049250313e-14 * trace(S) + 2.2250738585072014e-306 are removed: V gets
// N rows, the kept states (in the basis of H and S) first and zero rows for the removed ones,
// which sit at the top of E; Sroot the (diagonal) factor of the reduced overlap. At least one
// state counts as kept. Prints the border, the count kept and the leading overlap eigenvalues.
// A failing overlap solve returns 1 at once with V and Sroot empty; later failures are printed,
// the remaining steps still run, and the result is 1.
int GeneralizedEigensystemSingular(MatrixType H, MatrixType S, MatrixType* V, MatrixType* Sroot, double* E);

// Rotates H and S into the eigenbasis of S, by decreasing eigenvalue of S: U (owning nothing on
// entry) receives the eigenvectors of S as rows, H := conj(U) H U^T, S := conj(U) S U^T (diagonal).
// Nothing is removed whatever the norms. When the solve or a transform fails: S and H as they
// were, U empty, 1.
int RemoveStatesWithNegligibleNorm(MatrixType* H, MatrixType* S, MatrixType* U);

// Checks of the method that rotates degenerate eigenvectors: only "QRDecomposition" is known,
// and V is left unchanged. RotateStates returns 1 for any other method after printing
// "ERROR: Unknown method in Rotate: <method>"; RotateDegenerateStates checks the method once for
// every group of two or more values[0 .. V->Ni-1] within tolerance of the group's first value,
// and returns 0.
int RotateStates(CompactMatrixType* V, unsigned first, unsigned last, const char* method);
int RotateDegenerateStates(CompactMatrixType* V, double* values, double tolerance, const char* method);

// Moves A into target (owning nothing on entry): the shape, kind, three scalars and a copy of the
// name in a fresh buffer. A real A hands its element block over; a complex A is copied into
// interleaved pairs and released. A is left empty. 1 (A untouched, target empty) when the
// storage cannot be had.
int MatrixToCompactMatrix(MatrixType* A, CompactMatrixType* target);
