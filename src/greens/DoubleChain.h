// Double chains: a Green's function split at the Fermi level into a valence and a conduction
// chain that hang from one central site, the bonding/antibonding form of the same two chains
// (the natural impurity orbital and its partner), and the intermediate double chain with its
// own Fermi energy from which a bonding/antibonding form is mapped.
#pragma once

#include "core/Matrix.h"
#include "greens/TriDiagonalMatrix.h"

// As a matrix: n + m + 1 sites (n = val.N, m = con.N). Site 0 has energy
// (val.a[0] + con.a[0]) / 2 and couples to valence site 1 by val.b[0] and to conduction site 1
// by con.b[0]; here the chains' a[0] and b[0] are matrix elements. Sites 1..n are the valence
// chain, n+1..n+m the conduction chain.
struct DoubleTriDiagonalMatrixType {
  char name[256] = {};
  double mu = 0;
  double Epsilon = 0;
  double a0 = 0;  // constant part
  double b0 = 1;  // square root of the total weight
  TriDiagonalMatrixType val;
  TriDiagonalMatrixType con;
};

// With v = val.b[0], c = con.b[0] normalised (v^2 + c^2 = 1, b0 the norm), the bonding orbital
// B = v|val 1> + c|con 1> and the antibonding A = c|val 1> - v|con 1>. Matrix of n + m sites:
// 0 = B, 1 = A, 2..n valence sites 2..n, n+1..n+m-1 conduction sites 2..m. G(z) is
// a0 + b0^2 (Gval + Gcon), each chain evaluated with its own a[0] and b[0].
struct BADoubleTriDiagonalMatrixType {
  char name[256] = {};
  double mu = 0;
  double Epsilon = 0;
  double a0 = 0;
  double b0 = 1;
  double acvB = 0;   // energy of B
  double acvA = 0;   // energy of A
  double acvBA = 0;  // element between B and A
  double bvB0 = 0;   // B to valence site 2
  double bcB0 = 0;   // B to conduction site 2
  double bvA0 = 0;   // A to valence site 2
  double bcA0 = 0;   // A to conduction site 2
  TriDiagonalMatrixType val;
  TriDiagonalMatrixType con;
};

// A double chain with its own Fermi energy; its chains are those of Dt.
struct SecondDoubleTriDiagonalMatrixType {
  char name[256] = {};
  double Ef = 0;
  double Epsilon = 0;
  double a0 = 0;
  double b0 = 1;
  DoubleTriDiagonalMatrixType Dt;
};

// Chains for the preset val.N and con.N; a0 = 0, b0 = 1, mu = 0, name "Matrix". 2 (nothing
// allocated) when a length is 0, 1 on allocation failure.
int InitDoubleTriDiagonalMatrix(DoubleTriDiagonalMatrixType* M);
int InitIdentityDoubleTriDiagonalMatrix(DoubleTriDiagonalMatrixType* M);
// Frees both chains; mu, Epsilon, a0, b0 become 0 and the name "free".
void FreeDoubleTriDiagonalMatrix(DoubleTriDiagonalMatrixType* M);
int DoubleTriDiagonalMatrixCopy(DoubleTriDiagonalMatrixType* target, DoubleTriDiagonalMatrixType source);
// The first nv valence and nc conduction sites; 1 when the source is shorter or nv, nc is 0.
int DoubleTriDiagonalMatrixPart(DoubleTriDiagonalMatrixType* target, DoubleTriDiagonalMatrixType source,
                                unsigned nv, unsigned nc);
void DoubleTriDiagonalMatrixChop(DoubleTriDiagonalMatrixType* M, double eps);
// Every chain entry of A += x times B's (index 0 and the last site included); 1 when a chain of
// B is shorter than A's.
int DoubleTriDiagonalMatrixAdd(DoubleTriDiagonalMatrixType* A, DoubleTriDiagonalMatrixType B, double x);
// Every chain entry times x; then a0 = 0, b0 = 1.
void DoubleTriDiagonalMatrixScalarMultiply(DoubleTriDiagonalMatrixType* M, double x);
// MI = (matrix of n + m + 1 sites)^-1; the smallest squared pivot, or -1 on failure.
double DoubleTriDiagonalMatrixInverse(DoubleTriDiagonalMatrixType D, MatrixType* MI);
void RealDoubleTriDiagonalMatrixVector(DoubleTriDiagonalMatrixType D, const double* x, double* y);
void ComplexDoubleTriDiagonalMatrixVector(DoubleTriDiagonalMatrixType D, const double* xRe, const double* xIm,
                                          double* yRe, double* yIm);
void RealVectorDoubleTriDiagonalMatrixVector(DoubleTriDiagonalMatrixType D, const double* x, double* s);
void ComplexVectorDoubleTriDiagonalMatrixVector(DoubleTriDiagonalMatrixType D, const double* xRe,
                                                const double* xIm, double* sRe, double* sIm);

int InitBADoubleTriDiagonalMatrix(BADoubleTriDiagonalMatrixType* M);
// Identity chains, acvB = acvA = 1, the other transformed values 0.
int InitIdentityBADoubleTriDiagonalMatrix(BADoubleTriDiagonalMatrixType* M);
void FreeBADoubleTriDiagonalMatrix(BADoubleTriDiagonalMatrixType* M);
// Normalises val.b[0], con.b[0] (b0 their norm) and computes the seven transformed values. A
// chain of one site has no second site: its couplings to B and A are 0. 1 after a message when
// both b[0] are 0 (no orbital to normalise).
int SetBADoubleTriDiagonalMatrixConVal(BADoubleTriDiagonalMatrixType* M);
// The intermediate chains moved one site outwards below B and A. 1 when a chain cannot be made.
int MapSecondoubleTridiagonalMatrixToBA(SecondDoubleTriDiagonalMatrixType S,
                                        BADoubleTriDiagonalMatrixType* BA);
// Chains cut to the first nv and nc sites (each keeping its a[0], b[0]) with the scalars; a
// refused cut leaves that chain of the target as it was. Returns 0.
int BADoubleTriDiagonalMatrixPart(BADoubleTriDiagonalMatrixType* target, BADoubleTriDiagonalMatrixType source,
                                  unsigned nv, unsigned nc);
int BADoubleTriDiagonalMatrixCopy(BADoubleTriDiagonalMatrixType* target,
                                  BADoubleTriDiagonalMatrixType source);
void BADoubleTriDiagonalMatrixChop(BADoubleTriDiagonalMatrixType* M, double eps);
// Chain matrix sums (each chain's a[0] = 0, b[0] = 1 after) and the transformed values; 1 when
// a chain of B is shorter than A's.
int BADoubleTriDiagonalMatrixAdd(BADoubleTriDiagonalMatrixType* A, BADoubleTriDiagonalMatrixType B, double x);
void BADoubleTriDiagonalMatrixScalarMultiply(BADoubleTriDiagonalMatrixType* M, double x);
// MI = (matrix of n + m sites)^-1 with weight 1/b0; the smallest squared pivot, or -1.
double BADoubleTriDiagonalMatrixInverse(BADoubleTriDiagonalMatrixType M, MatrixType* MI);
// The double-chain products under their second names.
void RealBADoubleTriDiagonalMatrixVector(DoubleTriDiagonalMatrixType D, const double* x, double* y);
void ComplexBADoubleTriDiagonalMatrixVector(DoubleTriDiagonalMatrixType D, const double* xRe,
                                            const double* xIm, double* yRe, double* yIm);
void RealVectorBADoubleTriDiagonalMatrixVector(DoubleTriDiagonalMatrixType D, const double* x, double* s);
void ComplexVectorBADoubleTriDiagonalMatrixVector(DoubleTriDiagonalMatrixType D, const double* xRe,
                                                  const double* xIm, double* sRe, double* sIm);
