// TriDiagonalMatrixType: a scalar Green's function as a continued fraction (chain), its life
// cycle, cuts and sums, its numbers read as a real symmetric tridiagonal matrix, and the full
// matrix of Green's functions of the chain.
#pragma once

#include <cstdint>

#include "core/ChainScale.h"
#include "core/Matrix.h"

// G(z) = a[0] + b[0]^2 g1(z), gN = 1/(z - a[N]), gk = 1/(z - a[k] - b[k]^2 g(k+1)).
// The chain matrix has a[1..N] on its diagonal and b[1..N-1] beside it; a[0] and b[0] are the
// constant part and the square root of the total weight, not matrix elements.
struct TriDiagonalMatrixType {
  char name[256] = {};
  uint32_t N = 0;       // chain sites; set by the caller before Init
  double* a = nullptr;  // N+1 values, owned
  double* b = nullptr;  // max(N,1) values, owned
  double mu = 0;
};

// Levels of the chain that its first level reaches: those before the first negligible coupling
// b[j] (1 <= j < N) in the sense of ChainScale, and before a level whose coupling b[j - 1] is
// negligible against the scale that the level itself shows (a level made of rounding).
uint32_t TriDiagonalMatrixReachableLength(const TriDiagonalMatrixType& M);
// Levels before the first coupling b[j] (1 <= j < N) that is exactly 0, else N: the levels after
// it add nothing to G(z), so that evaluations may start there (a Lanczos chain that closed early
// is padded with such levels).
uint32_t TriDiagonalMatrixClosedLength(const TriDiagonalMatrixType& M);

// Allocates a and b for the preset N: a[0] = 0, b[0] = 1, mu = 0, name "Matrix"; the other
// entries are left unset. N = 0 is accepted with a warning (one entry in each array).
// 0 success, 1 allocation failure (nothing left allocated).
int InitTriDiagonalMatrix(TriDiagonalMatrixType* M);
// Name "I_Matrix", a[1..N] = 1, b zero but for b[0] = 1. 2 (nothing allocated) when N = 0.
int InitIdentityTriDiagonalMatrix(TriDiagonalMatrixType* M);
// Gives M N levels, keeping the numbers of the levels both lengths share; a[k] and b[k] of new
// levels are 0. 0, or 1 after a message with M as it was.
int ResizeTriDiagonalMatrix(TriDiagonalMatrixType* M, uint32_t N);
// Releases a and b and clears the pointers; N stays.
void FreeTriDiagonalMatrix(TriDiagonalMatrixType* M);
// The same for a chain that holds storage; one that was never made (or is freed already) is
// left alone, which spares the warning about a chain of size 0.
void FreeHeldTriDiagonalMatrix(TriDiagonalMatrixType* M);
// Deep copy of the numbers (target first); the target is named "Matrix" with mu 0.
int TriDiagonalMatrixCopy(TriDiagonalMatrixType* target, TriDiagonalMatrixType source);
// Every entry (a[0] and b[0] included) with |x| < eps becomes 0.
void TriDiagonalMatrixChop(TriDiagonalMatrixType* M, double eps);
// a[1..N] += shift.
void ShiftTriDiagonalMatrix(TriDiagonalMatrixType* M, double shift);
// MI = (chain matrix)^-1 as a new real N x N matrix; the smallest squared pivot (at most 1),
// or -1 when MI cannot be made or the chain is empty.
double TriDiagonalMatrixInverse(TriDiagonalMatrixType T, MatrixType* MI);
// Matrix sum A += x B over A's sites, then a[0] = 0, b[0] = 1. 1 when B is shorter than A.
int TriDiagonalMatrixAdd(TriDiagonalMatrixType* A, TriDiagonalMatrixType B, double x);
// a[1..N] and b[1..N-1] times x, then a[0] = 0, b[0] = 1.
void TriDiagonalMatrixScalarMultiply(TriDiagonalMatrixType* M, double x);
// P = sites iStart..iEnd (from 1) of A with A's a[0] and b[0]. 1 when the range is not in A.
int TriDiagonalMatrixPart(TriDiagonalMatrixType* P, TriDiagonalMatrixType A, unsigned iStart, unsigned iEnd);

// Products with the chain matrix on vectors of length N (complex vectors as two arrays).
void RealTriDiagonalMatrixVector(TriDiagonalMatrixType T, const double* x, double* y);
void ComplexTriDiagonalMatrixVector(TriDiagonalMatrixType T, const double* xRe, const double* xIm,
                                    double* yRe, double* yIm);
// s = x^T M x; the complex form gives x^dagger M x with sIm = 0.
void RealVectorTriDiagonalMatrixVector(TriDiagonalMatrixType T, const double* x, double* s);
void ComplexVectorTriDiagonalMatrixVector(TriDiagonalMatrixType T, const double* xRe, const double* xIm,
                                          double* sRe, double* sIm);
// out = b[start] ... b[end] (1 when end < start); 1 when start = 0 or end >= N.
int TriDiagonalMatrixBProduct(TriDiagonalMatrixType* T, unsigned start, unsigned end, double* out);
// G = the complex symmetric N x N matrix (z - M')^-1 at z = (w1 + w2) + i eta, M' the chain
// matrix with its couplings negated (so the diagonal is that of (z - M)^-1). G must own
// nothing. 0, or 1 after a message when storage cannot be had.
int TriDiagonalMatrixToGreensFunction(TriDiagonalMatrixType* T, double w1, double w2, double eta,
                                      MatrixType* G);
