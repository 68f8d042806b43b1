// AndersonMatrixType: a scalar Green's function as one impurity level coupled to independent
// bath levels (star), its life cycle, cuts, sums and ordering, and its numbers read as a real
// symmetric arrow matrix.
#pragma once

#include <cstdint>

#include "core/Matrix.h"

// G(z) = a[0] + b[0]^2 / (z - a[1] - sum over k = 1..N-1 of b[k]^2 / (z - a[k+1])).
// The arrow matrix has a[1..N] on its diagonal and b[k] at (0, k) and (k, 0).
struct AndersonMatrixType {
  char name[256] = {};
  uint32_t N = 0;       // impurity plus N-1 bath levels; set before Init, at least 1
  double* a = nullptr;  // N+1 values, owned
  double* b = nullptr;  // N values, owned
  double mu = 0;
};

// a[0] = 0, b[0] = 1, mu = 0, name "Matrix"; 2 (nothing allocated) when N = 0, 1 on failure.
int InitAndersonMatrix(AndersonMatrixType* M);
// Name "I_Matrix", a[1..N] = 1, b zero but for b[0] = 1; 2 when N = 0.
int InitIdentityAndersonMatrix(AndersonMatrixType* M);
// Releases a and b (clearing the pointers) unless N = 0.
void FreeAndersonMatrix(AndersonMatrixType* M);
// Deep copy of the numbers (target first); "Matrix" and mu 0 in the target.
int AndersonMatrixCopy(AndersonMatrixType* target, AndersonMatrixType source);
void AndersonMatrixChop(AndersonMatrixType* M, double eps);
// Matrix sum A += x B over A's levels, then a[0] = 0, b[0] = 1. 1 when B is shorter than A.
int AndersonMatrixAdd(AndersonMatrixType* A, AndersonMatrixType B, double x);
void AndersonMatrixScalarMultiply(AndersonMatrixType* M, double x);
// MI = (arrow matrix)^-1; the smallest squared pivot, or -1 on failure.
double AndersonMatrixInverse(AndersonMatrixType A, MatrixType* MI);
// P = the impurity and bath levels start+1..end+1 of S; 1 when the range is not in S.
int AndersonMatrixPart(AndersonMatrixType* P, AndersonMatrixType S, unsigned start, unsigned end);
// A copy with the bath levels in ascending energy (stable); the impurity stays first.
int AndersonMatrixOrder(AndersonMatrixType* target, AndersonMatrixType source);
// The same with every coupling, b[0] included, replaced by its absolute value.
int AndersonMatrixOrderAndAbs(AndersonMatrixType* target, AndersonMatrixType source);

void RealAndersonMatrixVector(AndersonMatrixType A, const double* x, double* y);
void ComplexAndersonMatrixVector(AndersonMatrixType A, const double* xRe, const double* xIm, double* yRe,
                                 double* yIm);
void RealVectorAndersonMatrixVector(AndersonMatrixType A, const double* x, double* s);
void ComplexVectorAndersonMatrixVector(AndersonMatrixType A, const double* xRe, const double* xIm,
                                       double* sRe, double* sIm);
