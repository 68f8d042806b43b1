// Algebra on SparseMatrixType: scaling, conjugation, chopping and transposes as in-place rebuilds,
// the inverse through a dense matrix, sums, products, the similarity transform, sub-blocks, the
// placement of dense blocks, and the products with dense vectors.
//
// Conventions shared by every routine here:
// - Operands that are only read are passed by value (the copy shares the operand's storage);
//   written operands take a pointer. Every value goes in through the element add of
//   SparseMatrix.h, so values placed at one position accumulate.
// - A new result goes into a caller's record that owns nothing: the caller sets its NBitsKey
//   (SparseMatrixMultiply sets it itself) and the operation initialises it. A failed operation
//   releases its partial result.
// - Entries stored outside a matrix's Ni x Nj (the element add does not test its indices) have
//   no place in a product, an inverse or a transform and are left out of them.
// - Results are 0 for success and 1 for failure unless stated.
#pragma once

#include "core/Matrix.h"
#include "core/SparseMatrix.h"

// S *= re + i im. A real S stays real when im is exactly 0; otherwise it is made complex (1 when
// that fails).
int SparseMatrixScalarMultiply(SparseMatrixType* S, double re, double im);
// Negates the imaginary parts of a complex S; a real S is left alone.
void SparseMatrixComplexConjugate(SparseMatrixType* S);

// The in-place rebuilds: the surviving entries are added again in storage order, which compacts
// them in their own arrays, and the arrays are then shrunk to the entries kept. They cannot fail.
// Keeps the entries with |v| > tol (complex: re^2 + im^2 > tol^2).
int RemoveZeroSpareseMatrix(SparseMatrixType* S, double tol);
int SparseMatrixChop(SparseMatrixType* S, double tol);
// S := S^T, dropping the entries that are exactly zero (both parts for a complex S).
int SparseMatrixTranspose(SparseMatrixType* S);
// S := S^dagger, dropping exact zeros as SparseMatrixTranspose.
int SparseMatrixConjugateTranspose(SparseMatrixType* S);

// S := S^-1 through a dense copy and MatrixInverse, keeping the elements with |v| > tol
// (complex: re^2 + im^2 > tol^2); Name, scalars and NBitsKey stay. Returns what MatrixInverse
// returns (the smallest squared pivot, at most 1), -1 when the dense copy cannot be made or S
// is not square, -2 when the inverse cannot be stored. S is replaced only on success: on -1 and
// -2 it is unchanged.
double SparseMatrixInverse(SparseMatrixType* S, double tol);

// S += (re + i im) B; B must have S's shape. A real S becomes complex when B is complex or im is
// not 0. An add that fails stops the sum with the entries before it added.
int SparseMatrixAdd(SparseMatrixType* S, SparseMatrixType B, double re, double im);
// R := A B (A.Nj must equal B.Ni), complex when A or B is; R's NBitsKey is the mean of A's and
// B's (rounded down) and its name "Matrix".
int SparseMatrixMultiply(SparseMatrixType* R, SparseMatrixType A, SparseMatrixType B);
// R := conj(T) A T^T, R[p][q] = sum over a, b of conj(T[p][a]) A[a][b] T[q][b], for square A with
// A.Ni = T.Nj; R is T.Ni x T.Ni, complex unless A and T are real. Each term enters only when it
// exceeds tol in modulus (the threshold applies to the terms, not to their sums). Named
// "U^* A U^T U=(<T>) A=(<A>)".
int SparseMatrixTransform(SparseMatrixType* R, SparseMatrixType A, SparseMatrixType T, double tol);
// R := rows r0..r1 and columns c0..c1 (inclusive) of S, re-indexed from 0, with S's complex flag,
// named "Part of <S>". 1 without a message when the range is reversed or leaves S.
int SparseMatrixPart(SparseMatrixType* R, SparseMatrixType S, unsigned r0, unsigned r1, unsigned c0,
                     unsigned c1);

// S[i0 + i][j0 + j] += M[i][j] for the elements with |M[i][j]|^2 > tol^2; the block must lie
// inside S. A real S receiving a complex M is made complex first.
int SparseMatrixAddMatrix(SparseMatrixType* S, unsigned i0, unsigned j0, MatrixType M, double tol);
// S[i0 + i][j0 + j] += M[j][i] (no conjugation), under the same rules.
int SparseMatrixAddMatrixTransposed(SparseMatrixType* S, unsigned i0, unsigned j0, MatrixType M, double tol);

// Products with dense vectors: x has as many entries as the operation reads (Nj for S x, Ni for
// S^T x), y as many as it writes, and y is cleared before the sums. Complex vectors are two arrays.
// y = S x, y = S^T x, and *out = x^T S x summed with Kahan compensation in storage order; the
// three refuse a complex S (y and *out untouched).
int RealSparseMatrixVector(SparseMatrixType S, const double* x, double* y);
int RealTransposeSparseMatrixVector(SparseMatrixType S, const double* x, double* y);
int RealVectorSparseMatrixVector(SparseMatrixType S, const double* x, double* out);
// y = S x and y = S^dagger x for a real or complex S, and out = x^dagger S x (plain sums).
void ComplexSparseMatrixVector(SparseMatrixType S, const double* xRe, const double* xIm, double* yRe,
                               double* yIm);
void ComplexConjugateTransposeSparseMatrixVector(SparseMatrixType S, const double* xRe, const double* xIm,
                                                 double* yRe, double* yIm);
void ComplexVectorSparseMatrixVector(SparseMatrixType S, const double* xRe, const double* xIm, double* outRe,
                                     double* outIm);

// Not provided (nothing needs them): each prints that it is not provided and returns 1 without
// touching its operands.
int SparseMatrixDenseTransform(SparseMatrixType* R, SparseMatrixType A, MatrixType T, double tol);
int DenseMatrixSparseTransform(SparseMatrixType* R, MatrixType A, SparseMatrixType T, double tol);
int SparseMatrixTransformPart(SparseMatrixType* R, SparseMatrixType A, SparseMatrixType T, double tol,
                              unsigned r0, unsigned r1, unsigned c0, unsigned c1);
int SparseMatrixDenseTransformPart(SparseMatrixType* R, SparseMatrixType A, MatrixType T, double tol,
                                   unsigned r0, unsigned r1, unsigned c0, unsigned c1);
int DenseMatrixSparseTransformPart(SparseMatrixType* R, MatrixType A, SparseMatrixType T, double tol,
                                   unsigned r0, unsigned r1, unsigned c0, unsigned c1);
int SparseMatrixDenseMultiply(SparseMatrixType* R, SparseMatrixType A, MatrixType B);
int DenseMatrixSparseMultiply(SparseMatrixType* R, MatrixType A, SparseMatrixType B);
int SparseMatrixOrthonormalize(MatrixType* M, double tol);
