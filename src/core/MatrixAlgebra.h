// Algebra on MatrixType with plain loops (no BLAS): chopping, transposes and conjugates, the
// Gauss-Jordan inverse, weighted and shifted sums, scaling, products, similarity transforms and
// rectangular parts.
//
// Conventions shared by every routine here:
// - Operands that are only read are passed by value (the copy shares the operand's storage);
//   in-place operations take a pointer.
// - A new result goes into a caller's record that owns nothing, through InitMatrix: its mu is 0
//   and its ConstantPart and Weight are left as the caller set them. A refused call prints its
//   lines and returns 1 without touching the result record.
// - Real matrices become complex on demand when a complex operand or factor meets them.
// - In-place operations append "^T", "^*", "^+" or "^-1" to the name; new results get a name
//   built from their operands' names. Names are cut to 255 characters.
#pragma once

#include "core/CompactMatrix.h"
#include "core/Matrix.h"

// Appends text to the terminated name of a MatrixType, cut so that it keeps at most 255 characters.
void AppendToName(char* name, const char* text);

// Every real part, and every imaginary part of a complex M, with |x| < eps becomes 0 (a NaN
// stays). A complex M whose imaginary parts were all zeroed becomes real.
void MatrixChop(MatrixType* M, double eps);

// M := M^T ("^T" appended). A square matrix is transposed in place, any other one moves to new
// storage of the swapped shape; 1 when that storage cannot be had (elements unchanged).
int MatrixTranspose(MatrixType* M);
// Negates the imaginary parts; "^*" appended (a real matrix only gets the suffix).
void MatrixComplexConjugate(MatrixType* M);
// M := M^dagger ("^+" appended), in place or through new storage as MatrixTranspose.
int MatrixConjugateTranspose(MatrixType* M);

// In-place Gauss-Jordan inverse with partial pivoting; "^-1" appended. Returns the smaller of 1
// and the smallest squared pivot modulus met, so a value far below 1 warns of a (nearly)
// singular matrix: such a matrix is not refused but finished with the pivot floored at
// 2.2250738585072014e-306 after a message. -1 for a non-square matrix (then nothing changes).
double MatrixInverse(MatrixType* M);

// M += (re + i im) B; B must have M's shape.
int MatrixAdd(MatrixType* M, MatrixType B, double re, double im);
// M[ishift + i][jshift + j] += (re + i im) B[i][j]; the window must lie inside M.
int MatrixAddShifted(MatrixType* M, MatrixType B, double re, double im, int ishift, int jshift);
// M[ishift + i][jshift + j] += (re + i im) conj(B[j][i]); the B.Nj x B.Ni window must lie inside M.
int MatrixAddShiftedConjugateTranspose(MatrixType* M, MatrixType B, double re, double im, int ishift,
                                       int jshift);
// M *= re + i im; a real M stays real when im is 0.
int MatrixScalarMultiply(MatrixType* M, double re, double im);

// P := A B (A.Nj must equal B.Ni), named "<A> * <B>".
int MatrixMultiply(MatrixType* P, MatrixType A, MatrixType B);
// R := conj(T) A T^T, i.e. R[i][j] = sum over l, k of conj(T[i][l]) A[l][k] T[j][k], the matrix of
// A between the rows of T. A square with A.Ni = T.Nj; R is T.Ni x T.Ni. Named
// "U^* A U^T U=(<T>) A=(<A>)".
int MatrixTransform(MatrixType* R, MatrixType A, MatrixType T);
// The same with T held as a CompactMatrixType.
int MatrixTransformByCompactMatrix(MatrixType* R, MatrixType A, CompactMatrixType* T);
// R := conj(L) A Rt^T with L.Nj = A.Ni and Rt.Nj = A.Nj; R is L.Ni x Rt.Ni, named "L^* A R^T A=(<A>)".
int MatrixTransformLeftRight(MatrixType* R, MatrixType A, MatrixType L, MatrixType Rt);
// Rows MNiMin..MNiMax and columns MNjMin..MNjMax (inclusive) of conj(T) A T^T: R[i - MNiMin][j - MNjMin]
// holds element (i, j).
int MatrixTransformPart(MatrixType* R, MatrixType A, MatrixType T, unsigned MNiMin, unsigned MNiMax,
                        unsigned MNjMin, unsigned MNjMax);
// R := A[iMin..iMax][jMin..jMax] (inclusive) with A's complex flag, named "Part of <A>". 1 without
// a message when the range is reversed or leaves A.
int MatrixPart(MatrixType* R, MatrixType A, unsigned iMin, unsigned iMax, unsigned jMin, unsigned jMax);
