// BlockListOfPoles: a matrix-valued Green's function as a constant block plus a finite sum of
// poles with matrix weights; its life cycle, copies (plain and Fermi-filtered), real/complex
// changes, cut, scaling, shift, sum, mixture, mirror symmetrisation, ordering, the pole list of
// a Hermitian matrix projected on a set of vectors, and basis changes of the weights.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/CompactMatrix.h"

// G(z) = a0 + sum over k of W_k / (z - E_k). values holds N pole records, each the energy E_k
// followed by the n^2 values of W_k (n = BlockSize, row by row), and after them the n^2 values
// of the constant block a0: (N+1)(n^2+1) - 1 values. A complex list stores every value, the
// energies included, as an interleaved (real, imaginary) pair; only the real part of an energy
// is ever read.
struct BlockListOfPoles {
  char name[256] = {};
  uint32_t N = 0;            // poles (0 allowed); set before Init
  uint32_t BlockSize = 0;    // n; set before Init
  int QComplex = 0;          // 0 real, 1 complex; set before Init
  double* values = nullptr;  // owned
  double* a0 = nullptr;      // the constant block inside values, set again whenever values moves
  double mu = 0;
};

// Doubles of one value, of one pole record, and the start of record k (k = N gives the start
// of the constant block, which has no energy in front of it: that is a0 itself).
inline size_t BlockListOfPolesValueDoubles(const BlockListOfPoles& P) {
  return P.QComplex ? 2 : 1;
}
inline size_t BlockListOfPolesRecordDoubles(const BlockListOfPoles& P) {
  return (static_cast<size_t>(P.BlockSize) * P.BlockSize + 1) * BlockListOfPolesValueDoubles(P);
}
inline double* BlockListOfPolesRecord(const BlockListOfPoles& P, size_t k) {
  return P.values + k * BlockListOfPolesRecordDoubles(P);
}
// The pole energy E_k (the real part in a complex list) and the first double of W_k.
inline double& BlockListOfPolesEnergy(const BlockListOfPoles& P, size_t k) {
  return *BlockListOfPolesRecord(P, k);
}
inline double* BlockListOfPolesWeight(const BlockListOfPoles& P, size_t k) {
  return BlockListOfPolesRecord(P, k) + BlockListOfPolesValueDoubles(P);
}
// The weight block W_k as an n x n matrix of the list's kind, a view into the list (not owned).
inline CompactMatrixType BlockListOfPolesWeightView(const BlockListOfPoles& P, size_t k) {
  CompactMatrixType W;
  W.Ni = W.Nj = P.BlockSize;
  W.IsComplex = P.QComplex;
  W.Data = BlockListOfPolesWeight(P, k);
  W.NotOwned = true;
  return W;
}

// Name "Block List Of Poles", zero values of P's kind, a0 at value N(n^2+1), mu 0. 1 after
// "malloc failed in InitBlockListOfPoles", with values and a0 null.
int InitBlockListOfPoles(BlockListOfPoles* P);
// Releases values and clears values and a0; 0. Freeing twice is harmless.
int FreeBlockListOfPoles(BlockListOfPoles* P);
// Deep copy with name and mu, source first; the target must own nothing. 1 after
// "InitBlockListOfPoles failed in CopyBlockListOfPoles". The second form takes the target as
// an untyped pointer to a BlockListOfPoles.
int CopyBlockListOfPoles(BlockListOfPoles source, BlockListOfPoles* target);
int CopyBlockListOfPoles(BlockListOfPoles source, void* target);
// Copies in which every weight block is multiplied by f(E_k) (Val, the occupied part) or by
// 1 - f(E_k) (Con), f the Fermi function of chemical potential mu and temperature T. 1 after a
// message when the copy fails; the target is then not touched.
int CopyBlockListOfPolesVal(BlockListOfPoles source, BlockListOfPoles* target, double mu, double T);
int CopyBlockListOfPolesCon(BlockListOfPoles source, BlockListOfPoles* target, double mu, double T);

// The block form of ListOfPolesHasNegativeWeight: true, with the pole's position and the
// eigenvalue, when some weight block has an eigenvalue below -kNegativeWeightShare times the
// largest eigenvalue modulus of all blocks. A block that cannot be decomposed counts as
// indefinite, with a NaN eigenvalue.
bool BlockListOfPolesHasIndefiniteWeight(const BlockListOfPoles& P, uint32_t* pole, double* eigenvalue);

// Every weight and constant-block value (both parts) times x; energies unchanged.
void ScaleBlockListOfPoles(BlockListOfPoles* P, double x);
void ScaleBlockListOfPoles(void* P, double x);
// Energies += s and mu += s; 0.
int ShiftBlockListOfPoles(BlockListOfPoles* P, double s);
// Changes of storage kind (imaginary parts 0, or dropped); 1 after "malloc failed in <name>"
// with the list unchanged.
int MakeRealBlockListOfPolesComplex(BlockListOfPoles* P);
int MakeComplexBlockListOfPolesReal(BlockListOfPoles* P);
// Every stored double (energies and constant block included) below eps in modulus becomes 0; a
// complex list without an imaginary part of at least eps left is made real (that result).
int ChopBlockListOfPoles(BlockListOfPoles* P, double eps);

// qsort comparators on the energy of two pole records: -1, 1 or 0.
int OrderBlockListOfPolesCompareReal(const void* x, const void* y);
int OrderBlockListOfPolesCompareComplex(const void* x, const void* y);
// Pole records into ascending energy (equal energies in no defined order); the constant block
// stays where it is. 0.
int OrderBlockListOfPoles(BlockListOfPoles* P);

// G_A := G_A + G_B: B's poles appended behind A's (A made complex first when B is), constant
// blocks added; A keeps its name and mu. 1 after a message for different block sizes or a
// failed allocation (A still valid). B may be A itself.
int AddBlockListOfPoles(BlockListOfPoles* A, BlockListOfPoles B);
// G_A := alpha G_A + (1 - alpha) G_B for 0 <= alpha <= 1: A's poles with weights alpha W, then
// B's with (1 - alpha) W. alpha below 2^-52 makes A a copy of B, 1 - alpha below it leaves A
// alone. 1 after a message when alpha is out of range or a step fails; A is then unchanged.
int MixBlockListOfPoles(BlockListOfPoles* A, BlockListOfPoles B, double alpha);
// G(z) := a0 + (G_p(z) + G_p(-z)) / 2, G_p the pole part (complex weights: the mirrored pole has
// weight -conj(W)): the mirrored poles first, then the input poles, all with half their weight.
int SymmetrizeBlockListOfPoles(BlockListOfPoles* P);

// The pole list of G_jc(z) = <v_j|(z - H)^-1|v_c>, v_j the rows of V (n x m) and H Hermitian of
// order m (read as CompactMatrixEigensystem reads it): m poles at the eigenvalues E_k of H with
// weights W_k[j][c] = <v_j|u_k><u_k|v_c>, constant block 0, mu = H's mu, complex when H or V
// is. The second form hands the caller the eigenvector matrix U (row k is u_k), which the
// caller then owns. 1 after a message when V's column count is not H's order or the
// eigen-decomposition, the product or the allocation fails; out and U are then not touched.
int HermitianCompactMatrixToBlockListOfPoles(const CompactMatrixType* H, BlockListOfPoles* out,
                                             CompactMatrixType* V);
int HermitianCompactMatrixToBlockListOfPolesWithEigenstates(const CompactMatrixType* H, BlockListOfPoles* out,
                                                            CompactMatrixType* V, CompactMatrixType* U);

// out (owning nothing) := the list of block size T.Ni with in's energies and weights
// conj(T) W_k T^T (cT) or T W_k T^dagger (NC); its constant block is 0 and its mu 0. out is
// complex when in or T is: a real list changed by a complex T is read as complex (so NC is
// T W_k T^dagger then as well). 1 after "BlockListOfPolesReduceDim failed as T.Nj (%i) !=
// A.BlockSize (%i)" when T does not fit in, or after a message when a product or allocation
// fails (out then owns nothing). The Transform forms are the same operations under the names
// the callers of basis changes use.
int BlockListOfPolesReduceDimcT(const BlockListOfPoles* in, BlockListOfPoles* out,
                                const CompactMatrixType* T);
int BlockListOfPolesReduceDimNC(const BlockListOfPoles* in, BlockListOfPoles* out,
                                const CompactMatrixType* T);
int BlockListOfPolesTransformcT(const BlockListOfPoles* in, BlockListOfPoles* out,
                                const CompactMatrixType* T);
int BlockListOfPolesTransformNC(const BlockListOfPoles* in, BlockListOfPoles* out,
                                const CompactMatrixType* T);
// The same change in place: P takes over the whole new list (name "Block List Of Poles", mu 0,
// constant block 0). On failure 1 and P unchanged.
int BlockListOfPolesTransformInlinecT(BlockListOfPoles* P, const CompactMatrixType* T);
int BlockListOfPolesTransformInlineNC(BlockListOfPoles* P, const CompactMatrixType* T);

// The block forms of the scalar lists' moves of weight to mu: they change nothing and return 0.
int BlockListOfPolesMoveNegativeEnergyToMu(BlockListOfPoles* P);
int BlockListOfPolesMovePositiveEnergyToMu(BlockListOfPoles* P);
