// The block chain (BlockTriDiagonalMatrixType) and the block natural-impurity-orbital form
// (BlockNaturalImpurityOrbitalMatrixType) of a matrix-valued Green's function: life cycle, deep
// copies, shift, cut, real/complex storage and the one-particle matrix TMT of the form.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/CompactMatrix.h"

// G(z) = A0 + conj(B0) X1 B0^T, Xk = (z - Ak - Bk X(k+1) Bk^H)^-1 for k < N, XN = (z - AN)^-1.
// Every block is BlockSize x BlockSize, row by row, block k at k*BlockSize^2 of its array; a
// complex chain stores interleaved (real, imaginary) pairs. Only the pair of arrays that matches
// QComplex is valid (the other pair is stale and never read or freed).
struct BlockTriDiagonalMatrixType {
  char name[256] = {};
  uint32_t N = 0;                  // levels below the constant block; set before Init
  uint32_t BlockSize = 0;          // set before Init
  uint32_t* BlockSizes = nullptr;  // N+1 entries: rows and columns in use at each level; owned
  int QComplex = 0;                // set before Init
  double* A = nullptr;             // real A0..AN
  double* AComplex = nullptr;      // complex A0..AN
  double* B = nullptr;             // real B0..B(N-1) (room for B0 also when N = 0)
  double* BComplex = nullptr;      // complex B0..B(N-1)
  double mu = 0;
};

// G(z) = A0 + Gval(z) + Gcon(z): the chains of the states below (val) and above (con) mu.
struct BlockNaturalImpurityOrbitalMatrixType {
  char name[256] = {};
  uint32_t BlockSize = 0;
  int QComplex = 0;
  double mu = 0;
  double epsilon = 0;  // a tolerance carried with the form; only printed
  BlockTriDiagonalMatrixType val;
  BlockTriDiagonalMatrixType con;
  CompactMatrixType TMT;  // 4 BlockSize square one-particle matrix of the first orbitals
  CompactMatrixType A0;   // BlockSize square constant block
};

// The tolerance a form made by a conversion carries (the reader's default as well).
constexpr double kBlockNaturalImpurityOrbitalEpsilon = 2.220446049250313e-13;

// The A and B arrays of the kind in use and the doubles of one block of them.
inline double* BlockTriDiagonalA(const BlockTriDiagonalMatrixType& M) {
  return M.QComplex ? M.AComplex : M.A;
}
inline double* BlockTriDiagonalB(const BlockTriDiagonalMatrixType& M) {
  return M.QComplex ? M.BComplex : M.B;
}
inline size_t BlockTriDiagonalBlockDoubles(const BlockTriDiagonalMatrixType& M) {
  return static_cast<size_t>(M.BlockSize) * M.BlockSize * (M.QComplex ? 2 : 1);
}
inline double* BlockTriDiagonalABlock(const BlockTriDiagonalMatrixType& M, size_t k) {
  return BlockTriDiagonalA(M) + k * BlockTriDiagonalBlockDoubles(M);
}
inline double* BlockTriDiagonalBBlock(const BlockTriDiagonalMatrixType& M, size_t k) {
  return BlockTriDiagonalB(M) + k * BlockTriDiagonalBlockDoubles(M);
}

// The size (Euclidean norm) of column k of a BlockSize x BlockSize block of the chain's kind: in a
// coupling block B[f] of a Lanczos chain, the coupling of state k of level f + 1 to level f.
double BlockTriDiagonalColumnSize(const BlockTriDiagonalMatrixType& M, const double* block, uint32_t k);

// Levels of the chain that its first level reaches: those before the first coupling block
// B[k] (1 <= k < N) that is negligible against the chain before it in the sense of ChainScale,
// in whatever unit of energy and at whatever energy zero, and before a level whose coupling block
// B[k - 1] is negligible against the scale that the level itself shows (a level made of rounding).
uint32_t BlockTriDiagonalReachableLength(const BlockTriDiagonalMatrixType& M);

// For the preset N, BlockSize and QComplex: name "Block Tridiagonal Matrix", BlockSizes all
// BlockSize, zero blocks but for B0 = identity, mu 0. 1 after "malloc failed in
// InitBlockTridiagonalMatrix" (nothing left allocated).
int InitBlockTridiagonalMatrix(BlockTriDiagonalMatrixType* M);
// Lengthens (or shortens) the chain to N levels in place: the blocks of the levels kept keep
// their values, new blocks are zero and new BlockSizes entries BlockSize. 1 after "malloc failed
// in ResizeBlockTridiagonalMatrix" with the chain as it was.
int ResizeBlockTridiagonalMatrix(BlockTriDiagonalMatrixType* M, uint32_t N);
// Releases the arrays in use and BlockSizes and clears the pointers; 0. Freeing twice is harmless.
int FreeBlockTridiagonalMatrix(BlockTriDiagonalMatrixType* M);
// Deep copy of every field, source first. 1 after "malloc failed in CopyBlockTridiagonalMatrix"
// (the target then owns nothing).
int CopyBlockTridiagonalMatrix(BlockTriDiagonalMatrixType source, BlockTriDiagonalMatrixType* target);
// shift added to the diagonal (real parts) of A1..AN and to mu; A0 and the B blocks stay.
void ShiftBlockTridiagonalMatrix(BlockTriDiagonalMatrixType* M, double shift);
// Every value (real and imaginary parts apart) below threshold in modulus becomes 0; a complex
// chain left without an imaginary part of at least threshold is made real. 0.
int BlockTridiagonalMatrixChop(BlockTriDiagonalMatrixType* M, double threshold);
// The same with each element judged against the scale it belongs to, so that neither the unit of
// energy nor the size of a channel decides what counts as rounding: an element of A_1 .. A_N or
// B_1 .. B_(N-1) below share times their largest element, (r, c) of A0 below share times the
// geometric mean of the moduli of A0 (r, r) and A0 (c, c), and of row r of B0 (the channel it
// starts) below share times that row's norm.
int BlockTridiagonalMatrixChopScaled(BlockTriDiagonalMatrixType* M, double share);
// Storage kind changes in place. To complex: 1 after "calloc failed in
// RealBlockTridiagonalMatrixToComplex" with the real chain still in use. To real: keeps the
// real parts; 0.
int RealBlockTridiagonalMatrixToComplex(BlockTriDiagonalMatrixType* M);
int ComplexBlockTridiagonalMatrixToReal(BlockTriDiagonalMatrixType* M);

// For the preset BlockSize, QComplex, val.N and con.N: both chains initialised with the form's
// block size and kind, A0 zero and TMT the identity (4 BlockSize), complex when the form is.
// 1 after a message when a member cannot be made (nothing left allocated).
int InitBlockNaturalImpurityOrbitalMatrix(BlockNaturalImpurityOrbitalMatrixType* F);
// Frees both chains, then A0 and TMT (unless not owned); 0.
int FreeBlockNaturalImpurityOrbitalMatrix(BlockNaturalImpurityOrbitalMatrixType* F);
// Deep copy, source first. 1 after a message when a member cannot be copied (the target then
// owns nothing).
int CopyBlockNaturalImpurityOrbitalMatrix(BlockNaturalImpurityOrbitalMatrixType source,
                                          BlockNaturalImpurityOrbitalMatrixType* target);
// The chop of every member; when no imaginary part of at least threshold survives anywhere the
// chains, A0 and TMT are made real and QComplex cleared. 0.
int BlockNaturalImpurityOrbitalMatrixChop(BlockNaturalImpurityOrbitalMatrixType* F, double threshold);
// TMT := T M T^H from the first two levels of val and con (T's rows orthonormalised in order);
// the old TMT is released. 1 after a message when a matrix cannot be made (TMT unchanged).
int SetTMTFromValandConInBlockNaturalImpurityOrbitalMatrixType(BlockNaturalImpurityOrbitalMatrixType* F);
