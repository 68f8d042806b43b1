// Chains, stars and valence/conduction pairs of chains whose blocks are separate dense matrices
// of their own sizes and kinds: life cycle, element-wise operations, parts, copies, transposes
// and the products and quadratic forms of the block matrix they stand for.
#pragma once

#include <cstdint>

#include "core/Matrix.h"

// Block tridiagonal matrix: block (i, i) = a[i], (i, i+1) = b[i], (i+1, i) = b[i]^dagger. The
// rows of level i start after the rows of a[0..i-1], its columns after their columns.
struct BlokTriDiagonalMatrixType {
  char name[256] = {};
  uint32_t N = 0;           // levels; set before Init
  MatrixType* a = nullptr;  // N diagonal blocks, owned
  MatrixType* b = nullptr;  // N-1 couplings, owned
};

// Block arrow matrix: a[0] the impurity, a[i] bath block i, b[i-1] the coupling (0, i).
struct BlokAndersonMatrixType {
  char name[256] = {};
  uint32_t N = 0;
  MatrixType* a = nullptr;
  MatrixType* b = nullptr;
};

// A valence and a conduction chain. In the products the two chains share their first level:
// x and y hold level 0 (the size of val.a[0], whose block is the central block; con.a[0] is not
// used), then val's levels 1..val.N-1, then con's levels 1..con.N-1. val.b[0] and con.b[0]
// couple the central level to the first level of each chain.
struct BlokDoubleTriDiagonalMatrixType {
  char name[256] = {};
  double Ef = 0;
  double Epsilon = 0;
  MatrixType a0;
  MatrixType b0;
  BlokTriDiagonalMatrixType val;
  BlokTriDiagonalMatrixType con;
};

// Init: every block a zero size x size matrix of the given kind; InitFrame: header arrays only;
// InitIdentity: identity diagonal blocks, name "I_Matrix". 2 when N = 0, 1 on failure (nothing
// left allocated).
int InitBlokTriDiagonalMatrix(BlokTriDiagonalMatrixType* M, unsigned size, int complexFlag);
int InitFrameBlokTriDiagonalMatrix(BlokTriDiagonalMatrixType* M);
int InitIdentityBlokTriDiagonalMatrix(BlokTriDiagonalMatrixType* M, unsigned size, int complexFlag);
void FreeBlokTriDiagonalMatrix(BlokTriDiagonalMatrixType* M);
void FreeFrameBlokTriDiagonalMatrix(BlokTriDiagonalMatrixType* M);
void BlokTriDiagonalMatrixChop(BlokTriDiagonalMatrixType* M, double eps);
// M += x B block by block; 1 after a message when B's levels or block shapes differ from M's.
int BlokTriDiagonalMatrixAdd(BlokTriDiagonalMatrixType* M, BlokTriDiagonalMatrixType B, double x);
int BlokTriDiagonalMatrixScalarMultiply(BlokTriDiagonalMatrixType* M, double x);
// Levels start..end (from 0); 1 when end < start or end >= M.N.
int BlokTriDiagonalMatrixPart(BlokTriDiagonalMatrixType* P, BlokTriDiagonalMatrixType M, unsigned start,
                              unsigned end);
int BlokTriDiagonalMatrixCopy(BlokTriDiagonalMatrixType* M, BlokTriDiagonalMatrixType B);
int BlokTriDiagonalMatrixTranspose(BlokTriDiagonalMatrixType* M);
int BlokTriDiagonalMatrixComplexConjugate(BlokTriDiagonalMatrixType* M);
int BlokTriDiagonalMatrixConjugateTranspose(BlokTriDiagonalMatrixType* M);
// y = M x; the real forms refuse complex blocks (1 after a message, y partly written).
int RealBlokTriDiagonalMatrixVector(BlokTriDiagonalMatrixType M, const double* x, double* y);
int ComplexBlokTriDiagonalMatrixVector(BlokTriDiagonalMatrixType M, const double* xRe, const double* xIm,
                                       double* yRe, double* yIm);
// s = x^T M x, and (sRe, sIm) = x^dagger M x.
int RealVectorBlokTriDiagonalMatrixVector(BlokTriDiagonalMatrixType M, const double* x, double* s);
int ComplexVectorBlokTriDiagonalMatrixVector(BlokTriDiagonalMatrixType M, const double* xRe,
                                             const double* xIm, double* sRe, double* sIm);

// The same for the star; its part keeps the impurity and bath blocks start+1..end+1 (1 when
// end < start, start = 0 or end + 2 > S.N). Free releases the arrays also when N = 0.
int InitBlokAndersonMatrix(BlokAndersonMatrixType* M, unsigned size, int complexFlag);
int InitFrameBlokAndersonMatrix(BlokAndersonMatrixType* M);
int InitIdentityBlokAndersonMatrix(BlokAndersonMatrixType* M, unsigned size, int complexFlag);
void FreeBlokAndersonMatrix(BlokAndersonMatrixType* M);
void FreeFrameBlokAndersonMatrix(BlokAndersonMatrixType* M);
void BlokAndersonMatrixChop(BlokAndersonMatrixType* M, double eps);
int BlokAndersonMatrixAdd(BlokAndersonMatrixType* M, BlokAndersonMatrixType B, double x);
int BlokAndersonMatrixScalarMultiply(BlokAndersonMatrixType* M, double x);
int BlokAndersonMatrixPart(BlokAndersonMatrixType* P, BlokAndersonMatrixType S, unsigned start, unsigned end);
int BlokAndersonMatrixCopy(BlokAndersonMatrixType* M, BlokAndersonMatrixType B);
int BlokAndersonMatrixTranspose(BlokAndersonMatrixType* M);
int BlokAndersonMatrixComplexConjugate(BlokAndersonMatrixType* M);
int BlokAndersonMatrixConjugateTranspose(BlokAndersonMatrixType* M);
int RealBlokAndersonMatrixVector(BlokAndersonMatrixType M, const double* x, double* y);
int ComplexBlokAndersonMatrixVector(BlokAndersonMatrixType M, const double* xRe, const double* xIm,
                                    double* yRe, double* yIm);
int RealVectorBlokAndersonMatrixVector(BlokAndersonMatrixType M, const double* x, double* s);
int ComplexVectorBlokAndersonMatrixVector(BlokAndersonMatrixType M, const double* xRe, const double* xIm,
                                          double* sRe, double* sIm);

// The same for the pair, each operation on val and on con. Free and FreeFrame leave the name
// "free" and Ef = Epsilon = 0. The part keeps val levels 0..nv and con levels 0..nc.
int InitBlokDoubleTriDiagonalMatrix(BlokDoubleTriDiagonalMatrixType* D, unsigned size, int complexFlag);
int InitFrameBlokDoubleTriDiagonalMatrix(BlokDoubleTriDiagonalMatrixType* D);
int InitIdentityBlokDoubleTriDiagonalMatrix(BlokDoubleTriDiagonalMatrixType* D, unsigned size,
                                            int complexFlag);
void FreeBlokDoubleTriDiagonalMatrix(BlokDoubleTriDiagonalMatrixType* D);
void FreeFrameBlokDoubleTriDiagonalMatrix(BlokDoubleTriDiagonalMatrixType* D);
int BlokDoubleTriDiagonalMatrixChop(BlokDoubleTriDiagonalMatrixType* D, double eps);
int BlokDoubleTriDiagonalMatrixAdd(BlokDoubleTriDiagonalMatrixType* D, BlokDoubleTriDiagonalMatrixType B,
                                   double x);
int BlokDoubleTriDiagonalMatrixScalarMultiply(BlokDoubleTriDiagonalMatrixType* D, double x);
int BlokDoubleTriDiagonalMatrixPart(BlokDoubleTriDiagonalMatrixType* D, BlokDoubleTriDiagonalMatrixType S,
                                    unsigned nv, unsigned nc);
int BlokDoubleTriDiagonalMatrixCopy(BlokDoubleTriDiagonalMatrixType* D, BlokDoubleTriDiagonalMatrixType S);
int BlokDoubleTriDiagonalMatrixTranspose(BlokDoubleTriDiagonalMatrixType* D);
int BlokDoubleTriDiagonalMatrixComplexConjugate(BlokDoubleTriDiagonalMatrixType* D);
int BlokDoubleTriDiagonalMatrixConjugateTranspose(BlokDoubleTriDiagonalMatrixType* D);
int RealBlokDoubleTriDiagonalMatrixVector(BlokDoubleTriDiagonalMatrixType D, const double* x, double* y);
int ComplexBlokDoubleTriDiagonalMatrixVector(BlokDoubleTriDiagonalMatrixType D, const double* xRe,
                                             const double* xIm, double* yRe, double* yIm);
int RealVectorBlokDoubleTriDiagonalMatrixVector(BlokDoubleTriDiagonalMatrixType D, const double* x,
                                                double* s);
int ComplexVectorBlokDoubleTriDiagonalMatrixVector(BlokDoubleTriDiagonalMatrixType D, const double* xRe,
                                                   const double* xIm, double* sRe, double* sIm);
