// BlockAndersonMatrixType: a matrix-valued Green's function as one impurity block coupled to
// independent bath blocks (block star), its life cycle, deep copy, real form and cut.
#pragma once

#include <cstdint>

// G(z) = A[0] + conj(B[0]) X(z) B[0]^T with
// X(z) = (z - A[1] - sum over k = 1..N-1 of B[k] (z - A[k+1])^-1 B[k]^dagger)^-1.
// Every block is BlockSize x BlockSize, stored row by row, the blocks one after another; a
// complex star stores each value as an interleaved (real, imaginary) pair.
struct BlockAndersonMatrixType {
  char name[256] = {};
  uint32_t N = 0;          // impurity plus N-1 bath levels; set before Init, at least 1
  uint32_t BlockSize = 0;  // n; set before Init
  int QComplex = 0;        // 0 real, 1 complex; set before Init
  double* A = nullptr;     // N+1 blocks: constant, impurity, bath levels; owned
  double* B = nullptr;     // N blocks: the weight block B[0], then the couplings; owned
  double mu = 0;
};

// Name "Block Anderson Matrix", zero blocks of the star's kind but for B[0] = identity, mu 0.
// 1 after "malloc failed in InitBlockAndersonMatrix" (nothing left allocated); 2 when N = 0
// (nothing allocated).
int InitBlockAndersonMatrix(BlockAndersonMatrixType* S);
// Releases A and B and clears the pointers; 0. Freeing twice is harmless.
int FreeBlockAndersonMatrix(BlockAndersonMatrixType* S);
// A complex star keeps the real part of every value in real storage; a real one is left alone.
// 1 when the real arrays cannot be had (the star unchanged).
int ComplexBlockAndersonMatrixToReal(BlockAndersonMatrixType* S);
// Values (real and imaginary parts apart) below eps in modulus become 0; a complex star left
// without imaginary parts of at least eps is made real.
int BlockAndersonMatrixChop(BlockAndersonMatrixType* S, double eps);
// Deep copy of every field, source first. 1 after "malloc failed in CopyBlockAndersonMatrix"
// (the target then owns nothing).
int CopyBlockAndersonMatrix(BlockAndersonMatrixType source, BlockAndersonMatrixType* target);
