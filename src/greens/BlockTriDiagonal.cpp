// Block chains and block natural-impurity-orbital forms: life cycle, copies, shift, cut, storage
// kinds and the one-particle matrix TMT.
#include "greens/BlockTriDiagonal.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/ChainScale.h"
#include "core/CompactMatrixOrthogonalize.h"
#include "core/CompactMatrixProducts.h"
#include "core/Failure.h"
#include "core/NumericHelpers.h"
#include "core/Owned.h"
#include "greens/BlockStorage.h"

namespace {

using cplx = std::complex<double>;
using OwnedMatrix = Owned<CompactMatrixType, FreeCompactMatrix>;
using OwnedChain = Owned<BlockTriDiagonalMatrixType, FreeBlockTridiagonalMatrix>;

// Values in A (N+1 blocks) and in B (N blocks, at least one so that B0 always has its place).
bool ChainCounts(const BlockTriDiagonalMatrixType& M, size_t* a, size_t* b) {
  // N is widened before 1 is added, so the largest 32-bit N does not wrap to zero blocks. For N =
  // 3 and BlockSize 2 the counts are 4 * 4 = 16 and 3 * 4 = 12; for N = 0 both are 4.
  return BlockValueCount(static_cast<size_t>(M.N) + 1, M.BlockSize, 0, a) &&
         BlockValueCount(M.N > 0 ? M.N : 1, M.BlockSize, 0, b);
}

// Drops the pointers without freeing, so that a struct copied from another chain can get arrays of
// its own. Arrays that M itself owns must be freed before.
void ClearArrays(BlockTriDiagonalMatrixType* M) {
  M->A = M->AComplex = M->B = M->BComplex = nullptr;
  M->BlockSizes = nullptr;
}

// Zeroed BlockSizes, A and B of M's kind; 1 after "malloc failed in <caller>" with nothing left.
int AllocateChain(BlockTriDiagonalMatrixType* M, const char* caller, const char* end) {
  // Resize and Copy arrive with pointers that still belong to another chain; once cleared, they
  // cannot be freed or written through this struct.
  ClearArrays(M);
  size_t a = 0;
  size_t b = 0;
  double* A = nullptr;
  double* B = nullptr;
  uint32_t* sizes = nullptr;
  if (ChainCounts(*M, &a, &b)) {
    A = AllocateBlockValues(a, M->QComplex);
    B = AllocateBlockValues(b, M->QComplex);
    sizes = static_cast<uint32_t*>(std::calloc(static_cast<size_t>(M->N) + 1, sizeof(uint32_t)));
  }
  // A size that cannot be counted leaves all three pointers null and ends here as well. Whatever
  // was allocated is freed, since M has not received it yet.
  if (A == nullptr || B == nullptr || sizes == nullptr) {
    std::free(A);
    std::free(B);
    std::free(sizes);
    return Failure(1, "malloc failed in %s%s", caller, end);
  }
  M->BlockSizes = sizes;
  if (M->QComplex) {
    M->AComplex = A;
    M->BComplex = B;
  } else {
    M->A = A;
    M->B = B;
  }
  return 0;
}

// Block k of A or B read as complex values.
cplx ChainValue(const BlockTriDiagonalMatrixType& M, bool inA, size_t k, size_t i) {
  const double* block = inA ? BlockTriDiagonalABlock(M, k) : BlockTriDiagonalBBlock(M, k);
  return BlockValue(block, M.QComplex, i);
}

// Block (p, q) of the square matrix X (order 4n) set from block k of a chain (adjoint when
// asked, negated when asked).
void PutChainBlock(CompactMatrixType* X, size_t p, size_t q, const BlockTriDiagonalMatrixType& M, bool inA,
                   size_t k, bool adjoint, double sign) {
  const size_t n = M.BlockSize;
  double* d = static_cast<double*>(X->Data);
  for (size_t r = 0; r < n; ++r)
    for (size_t c = 0; c < n; ++c) {
      const cplx x = adjoint ? std::conj(ChainValue(M, inA, k, c * n + r)) : ChainValue(M, inA, k, r * n + c);
      // For BlockSize 2 and order 8, element (0, 1) of block (1, 3) lands at (2 + 0) * 8 + 6 + 1 =
      // 23. A real X drops the imaginary part, so X must be complex when the chain is.
      SetBlockValue(d, X->IsComplex, (p * n + r) * X->Nj + q * n + c, sign * x);
    }
}

bool ChopMatrix(CompactMatrixType* X, double threshold) {
  return ChopBlockValues(static_cast<double*>(X->Data), static_cast<size_t>(X->Ni) * X->Nj, X->IsComplex,
                         threshold);
}

}  // namespace

// The arrays come zeroed from AllocateChain, so only BlockSizes and the diagonal of B0 need
// writing. Arrays that M already holds are not released, so it must own none on entry.
int InitBlockTridiagonalMatrix(BlockTriDiagonalMatrixType* M) {
  std::strcpy(M->name, "Block Tridiagonal Matrix");
  if (AllocateChain(M, "InitBlockTridiagonalMatrix", "\n") != 0) return 1;
  for (size_t k = 0; k <= M->N; ++k) M->BlockSizes[k] = M->BlockSize;
  const size_t n = M->BlockSize;
  double* B0 = BlockTriDiagonalB(*M);
  // In a complex chain of BlockSize 2 the diagonal values 0 and 3 are the doubles 0 and 6; the
  // imaginary parts stay 0.
  for (size_t i = 0; i < n; ++i) SetBlockValue(B0, M->QComplex, i * n + i, 1.0);
  M->mu = 0;
  return 0;
}

// Fills a second struct that shares M's scalars and replaces M only at the end, which is what
// leaves the old chain intact on failure.
int ResizeBlockTridiagonalMatrix(BlockTriDiagonalMatrixType* M, uint32_t N) {
  BlockTriDiagonalMatrixType grown = *M;
  grown.N = N;
  if (AllocateChain(&grown, "ResizeBlockTridiagonalMatrix", "\n") != 0) return 1;
  size_t a = 0, b = 0, keptA = 0, keptB = 0;
  ChainCounts(grown, &a, &b);
  ChainCounts(*M, &keptA, &keptB);
  // The smaller count serves both directions. From N = 2 to 4 with BlockSize 3, the 27 old values
  // of A are copied and the other 18 stay zero; from 4 to 2, the first 27 of 45 are kept.
  std::memcpy(BlockTriDiagonalA(grown), BlockTriDiagonalA(*M),
              sizeof(double) * BlockDoubles(std::min(a, keptA), M->QComplex));
  std::memcpy(BlockTriDiagonalB(grown), BlockTriDiagonalB(*M),
              sizeof(double) * BlockDoubles(std::min(b, keptB), M->QComplex));
  for (size_t k = 0; k <= N; ++k) grown.BlockSizes[k] = k <= M->N ? M->BlockSizes[k] : M->BlockSize;
  FreeBlockTridiagonalMatrix(M);
  *M = grown;
  return 0;
}

// QComplex picks the arrays to free, so it must still be the kind they were allocated with. N and
// BlockSize keep their values after the call.
int FreeBlockTridiagonalMatrix(BlockTriDiagonalMatrixType* M) {
  std::free(BlockTriDiagonalA(*M));
  std::free(BlockTriDiagonalB(*M));
  std::free(M->BlockSizes);
  ClearArrays(M);
  return 0;
}

// The assignment brings over the name and scalars, and AllocateChain then replaces the borrowed
// pointers. Arrays that target held before are overwritten, not freed, so it must own none on
// entry.
int CopyBlockTridiagonalMatrix(BlockTriDiagonalMatrixType source, BlockTriDiagonalMatrixType* target) {
  *target = source;
  if (AllocateChain(target, "CopyBlockTridiagonalMatrix", "") != 0) return 1;
  size_t a = 0;
  size_t b = 0;
  ChainCounts(source, &a, &b);
  std::memcpy(BlockTriDiagonalA(*target), BlockTriDiagonalA(source),
              sizeof(double) * BlockDoubles(a, source.QComplex));
  std::memcpy(BlockTriDiagonalB(*target), BlockTriDiagonalB(source),
              sizeof(double) * BlockDoubles(b, source.QComplex));
  std::memcpy(target->BlockSizes, source.BlockSizes, sizeof(uint32_t) * (static_cast<size_t>(source.N) + 1));
  return 0;
}

// The same amount on the diagonal of every level moves the poles of the chain by shift, and mu
// follows to keep its place among them. The loop starts at 1 because A0 is a constant term of G,
// not a level.
void ShiftBlockTridiagonalMatrix(BlockTriDiagonalMatrixType* M, double shift) {
  const size_t n = M->BlockSize;
  for (size_t k = 1; k <= M->N; ++k) {
    double* block = BlockTriDiagonalABlock(*M, k);
    for (size_t i = 0; i < n; ++i) block[(i * n + i) * (M->QComplex ? 2 : 1)] += shift;
  }
  M->mu += shift;
}

int BlockTridiagonalMatrixChop(BlockTriDiagonalMatrixType* M, double threshold) {
  size_t a = 0;
  size_t b = 0;
  ChainCounts(*M, &a, &b);
  // Both arrays are cut before either result is used; with the calls inside the condition below,
  // the cut of B could be skipped.
  const bool inA = ChopBlockValues(BlockTriDiagonalA(*M), a, M->QComplex, threshold);
  const bool inB = ChopBlockValues(BlockTriDiagonalB(*M), b, M->QComplex, threshold);
  if (M->QComplex && !inA && !inB) return ComplexBlockTridiagonalMatrixToReal(M);
  return 0;
}

int BlockTridiagonalMatrixChopScaled(BlockTriDiagonalMatrixType* M, double share) {
  const size_t n = M->BlockSize, N = M->N, width = M->QComplex ? 2 : 1;
  const size_t square = n * n, doubles = BlockTriDiagonalBlockDoubles(*M);
  auto largest = [](const double* v, size_t count) {
    double x = 0;
    for (size_t k = 0; k < count; ++k) x = std::fmax(x, std::fabs(v[k]));
    return x;
  };
  // The levels: A_1 .. A_N and B_1 .. B_(N-1), in the unit of energy.
  const double* A1 = BlockTriDiagonalABlock(*M, 1);
  const double* B1 = BlockTriDiagonalBBlock(*M, 1);
  // B0 is judged apart, so N levels have N - 1 couplings here. For N of 0 or 1 the count is 0 and
  // B1, which then points just past the array, is not read.
  const size_t couplings = N > 1 ? N - 1 : 0;
  const double level = std::fmax(largest(A1, N * doubles), largest(B1, couplings * doubles));
  bool imaginary = ChopBlockValues(BlockTriDiagonalABlock(*M, 1), N * square, M->QComplex, share * level);
  imaginary |= ChopBlockValues(BlockTriDiagonalBBlock(*M, 1), couplings * square, M->QComplex, share * level);
  // A0 (r, c) against the channels it joins, the geometric mean of A0 (r, r) and A0 (c, c); row
  // r of B0 against its norm, the size of the channel it starts.
  double* A0 = BlockTriDiagonalABlock(*M, 0);
  // The moduli are stored first because the loop below cuts A0 in place. With moduli 4 and 1 and a
  // share of 0.001, elements (0, 1) and (1, 0) are cut below 0.001 * 2 = 0.002.
  std::vector<double> diagonal(n);
  for (size_t r = 0; r < n; ++r) diagonal[r] = EuclideanNorm(A0 + width * (r * n + r), width);
  for (size_t r = 0; r < n; ++r)
    for (size_t c = 0; c < n; ++c)
      imaginary |= ChopBlockValues(A0 + width * (r * n + c), 1, M->QComplex,
                                   share * std::sqrt(diagonal[r] * diagonal[c]));
  double* B0 = BlockTriDiagonalBBlock(*M, 0);
  for (size_t r = 0; r < n; ++r) {
    double* row = B0 + width * r * n;
    // A row (3, 4) has norm 5 and with a share of 0.001 loses what lies below 0.005, however large
    // the other rows are.
    imaginary |= ChopBlockValues(row, n, M->QComplex, share * EuclideanNorm(row, width * n));
  }
  if (M->QComplex && !imaginary) return ComplexBlockTridiagonalMatrixToReal(M);
  return 0;
}

int RealBlockTridiagonalMatrixToComplex(BlockTriDiagonalMatrixType* M) {
  if (M->QComplex) return 0;
  size_t a = 0;
  size_t b = 0;
  ChainCounts(*M, &a, &b);
  double* A = ComplexCopyOfBlockValues(M->A, a);
  double* B = A == nullptr ? nullptr : ComplexCopyOfBlockValues(M->B, b);
  // B is null when either copy failed. The real arrays are freed only once both copies exist, so a
  // failure leaves the chain usable.
  if (B == nullptr) {
    std::free(A);
    return Failure(1, "calloc failed in RealBlockTridiagonalMatrixToComplex\n");
  }
  std::free(M->A);
  std::free(M->B);
  M->A = M->B = nullptr;
  M->AComplex = A;
  M->BComplex = B;
  M->QComplex = 1;
  return 0;
}

int ComplexBlockTridiagonalMatrixToReal(BlockTriDiagonalMatrixType* M) {
  if (!M->QComplex) return 0;
  size_t a = 0;
  size_t b = 0;
  ChainCounts(*M, &a, &b);
  // The real parts move to the front of the complex arrays, which then shrink to real size (a
  // failed shrink keeps the larger block, which is as good).
  double* arrays[2] = {M->AComplex, M->BComplex};
  const size_t counts[2] = {a, b};
  for (int j = 0; j < 2; ++j) {
    // Going upwards, slot i is filled from double 2i, which is never behind it, so nothing is
    // overwritten before it is read: for i = 3 the source is double 6, and only slots 0 to 2 have
    // been written.
    for (size_t i = 0; i < counts[j]; ++i) arrays[j][i] = arrays[j][2 * i];
    void* shrunk = std::realloc(arrays[j], sizeof(double) * (counts[j] > 0 ? counts[j] : 1));
    if (shrunk != nullptr) arrays[j] = static_cast<double*>(shrunk);
  }
  M->A = arrays[0];
  M->B = arrays[1];
  M->AComplex = M->BComplex = nullptr;
  M->QComplex = 0;
  return 0;
}

// The members are built apart from F, which takes them over only when all four exist. TMT has
// order 4 * BlockSize because it spans two levels of each chain.
int InitBlockNaturalImpurityOrbitalMatrix(BlockNaturalImpurityOrbitalMatrixType* F) {
  const char* who = "InitBlockNaturalImpurityOrbitalMatrix";
  F->val.BlockSize = F->con.BlockSize = F->BlockSize;
  F->val.QComplex = F->con.QComplex = F->QComplex;
  OwnedChain val(F->val);
  OwnedChain con(F->con);
  OwnedMatrix A0;
  OwnedMatrix TMT;
  A0->Ni = A0->Nj = F->BlockSize;
  A0->IsComplex = F->QComplex ? 1 : 0;
  TMT->Ni = TMT->Nj = 4 * F->BlockSize;
  TMT->IsComplex = A0->IsComplex;
  if (InitBlockTridiagonalMatrix(val.get()) != 0 || InitBlockTridiagonalMatrix(con.get()) != 0)
    return Failure(1, "InitBlockTridiagonalMatrix failed in %s\n", who);
  if (InitCompactMatrix(A0.get()) != 0 || InitCompactIdentityMatrix(TMT.get()) != 0)
    return Failure(1, "InitCompactMatrix failed in %s\n", who);
  F->val = val.release();
  F->con = con.release();
  F->A0 = A0.release();
  F->TMT = TMT.release();
  return 0;
}

int FreeBlockNaturalImpurityOrbitalMatrix(BlockNaturalImpurityOrbitalMatrixType* F) {
  FreeBlockTridiagonalMatrix(&F->val);
  FreeBlockTridiagonalMatrix(&F->con);
  FreeCompactMatrix(&F->A0);
  FreeCompactMatrix(&F->TMT);
  return 0;
}

// The fields of target are first written after all four copies have succeeded. Members it held
// before are overwritten, not released.
int CopyBlockNaturalImpurityOrbitalMatrix(BlockNaturalImpurityOrbitalMatrixType source,
                                          BlockNaturalImpurityOrbitalMatrixType* target) {
  const char* who = "CopyBlockNaturalImpurityOrbitalMatrix";
  OwnedChain val;
  OwnedChain con;
  OwnedMatrix A0;
  OwnedMatrix TMT;
  if (CopyBlockTridiagonalMatrix(source.val, val.get()) != 0 ||
      CopyBlockTridiagonalMatrix(source.con, con.get()) != 0)
    return Failure(1, "CopyBlockTridiagonalMatrix failed in %s\n", who);
  if (CompactMatrixCopy(source.A0, A0.get()) != 0 || CompactMatrixCopy(source.TMT, TMT.get()) != 0)
    return Failure(1, "CompactMatrixCopy failed in %s\n", who);
  std::memcpy(target->name, source.name, sizeof target->name);
  target->name[sizeof target->name - 1] = '\0';
  target->BlockSize = source.BlockSize;
  target->QComplex = source.QComplex;
  target->mu = source.mu;
  target->epsilon = source.epsilon;
  target->val = val.release();
  target->con = con.release();
  target->A0 = A0.release();
  target->TMT = TMT.release();
  return 0;
}

// The chains are cut here directly because BlockTridiagonalMatrixChop could turn one of them real
// while another member keeps imaginary parts. The form changes kind as a whole or not at all.
int BlockNaturalImpurityOrbitalMatrixChop(BlockNaturalImpurityOrbitalMatrixType* F, double threshold) {
  bool imaginary = false;
  for (BlockTriDiagonalMatrixType* M : {&F->val, &F->con}) {
    size_t a = 0;
    size_t b = 0;
    ChainCounts(*M, &a, &b);
    imaginary |= ChopBlockValues(BlockTriDiagonalA(*M), a, M->QComplex, threshold);
    imaginary |= ChopBlockValues(BlockTriDiagonalB(*M), b, M->QComplex, threshold);
  }
  imaginary |= ChopMatrix(&F->A0, threshold);
  imaginary |= ChopMatrix(&F->TMT, threshold);
  if (!F->QComplex || imaginary) return 0;
  ComplexBlockTridiagonalMatrixToReal(&F->val);
  ComplexBlockTridiagonalMatrixToReal(&F->con);
  if (F->A0.IsComplex) MakeCompactComplexMatrixReal(&F->A0);
  if (F->TMT.IsComplex) MakeCompactComplexMatrixReal(&F->TMT);
  F->QComplex = 0;
  return 0;
}

int SetTMTFromValandConInBlockNaturalImpurityOrbitalMatrixType(BlockNaturalImpurityOrbitalMatrixType* F) {
  const char* who = "SetTMTFromValandConInBlockNaturalImpurityOrbitalMatrixType";
  const BlockTriDiagonalMatrixType& val = F->val;
  const BlockTriDiagonalMatrixType& con = F->con;
  const uint32_t n = F->BlockSize;
  const int complex = val.QComplex + con.QComplex != 0 ? 1 : 0;
  OwnedMatrix T;
  OwnedMatrix M;
  T->Ni = T->Nj = M->Ni = M->Nj = 4 * n;
  T->IsComplex = M->IsComplex = complex;
  // The blocks of T and M run in the order val level 1, con level 1, val level 2, con level 2.
  // Starting T from the identity leaves the second levels out of the mixing.
  if (InitCompactIdentityMatrix(T.get()) != 0)
    return Failure(1, "InitCompactIdentityMatrix(T) failed in %s", who);
  if (InitCompactMatrix(M.get()) != 0) return Failure(1, "InitCompactIdentityMatrix(M) failed in %s", who);
  // The two natural orbitals: the bonding and antibonding mixtures of the first levels.
  if (val.N >= 1) {
    // With BlockSize 1 and B0 of 0.6 in val and 0.8 in con, the rows become (0.6, 0.8) and (0.8,
    // -0.6), already orthonormal. For larger blocks the products need not cancel, so the rows are
    // orthogonalised below.
    PutChainBlock(T.get(), 0, 0, val, false, 0, false, 1.0);
    PutChainBlock(T.get(), 1, 1, val, false, 0, false, -1.0);
  }
  if (con.N >= 1) {
    PutChainBlock(T.get(), 1, 0, con, false, 0, false, 1.0);
    PutChainBlock(T.get(), 0, 1, con, false, 0, false, 1.0);
  }
  if (val.N >= 1) PutChainBlock(M.get(), 0, 0, val, true, 1, false, 1.0);
  if (con.N >= 1) PutChainBlock(M.get(), 1, 1, con, true, 1, false, 1.0);
  if (val.N >= 2) {
    PutChainBlock(M.get(), 2, 2, val, true, 2, false, 1.0);
    // The coupling goes in with its adjoint at the mirrored place, which keeps M Hermitian.
    PutChainBlock(M.get(), 0, 2, val, false, 1, false, 1.0);
    PutChainBlock(M.get(), 2, 0, val, false, 1, true, 1.0);
  }
  if (con.N >= 2) {
    PutChainBlock(M.get(), 3, 3, con, true, 2, false, 1.0);
    PutChainBlock(M.get(), 1, 3, con, false, 1, false, 1.0);
    PutChainBlock(M.get(), 3, 1, con, false, 1, true, 1.0);
  }
  // Each row against its own norm: the rows of a weak channel are as long as its weight is small.
  CompactMatrixGramSchmidtOrthogonalizeRowScaled(T.get(), nullptr, 2.220446049250313e-13, false);
  OwnedMatrix TMT;
  if (TransformCompactMatrixNC(M.get(), T.get(), TMT.get()) != 0)
    return Failure(1, "TransformCompactMatrixNC failed in %s\n", who);
  FreeCompactMatrix(&F->TMT);
  F->TMT = TMT.release();
  return 0;
}

// Blocks are stored by rows, so column k is reached in steps of BlockSize: the real block 3, 1, 4,
// 2 gives sqrt(9 + 16) = 5 for k = 0.
double BlockTriDiagonalColumnSize(const BlockTriDiagonalMatrixType& M, const double* block, uint32_t k) {
  const size_t b = M.BlockSize, width = M.QComplex ? 2 : 1;
  double sum = 0;
  for (size_t p = 0; p < b; ++p)
    for (size_t c = 0; c < width; ++c) sum += block[width * (p * b + k) + c] * block[width * (p * b + k) + c];
  return std::sqrt(sum);
}

uint32_t BlockTriDiagonalReachableLength(const BlockTriDiagonalMatrixType& M) {
  const size_t doubles = BlockTriDiagonalBlockDoubles(M), width = M.QComplex ? 2 : 1;
  ChainScale scale;
  double before = 0;  // the size of the coupling block that led to level k
  for (uint32_t k = 1; k < M.N; ++k) {
    scale.TakeBlock(BlockTriDiagonalABlock(M, k), M.BlockSize, width, true);
    const double* B = BlockTriDiagonalBBlock(M, k);
    const double size = EuclideanNorm(B, doubles);
    // The coupling is judged before it enters the scale itself, so that it is compared only with
    // the chain before it.
    const bool negligible = scale.Rounding(size);
    scale.TakeBlock(B, M.BlockSize, width, false);
    // The coupling before, against the scale of the level it leads to.
    if (k >= 2 && scale.Rounding(before)) return k - 1;
    // This comes after the test of the previous coupling because that one gives the shorter
    // length, k - 1 instead of k.
    if (negligible) return k;
    before = size;
  }
  if (M.N == 0) return 0;
  scale.TakeBlock(BlockTriDiagonalABlock(M, M.N), M.BlockSize, width, true);
  // The loop stops before A[N], so the last level enters the scale here and the coupling leading
  // to it is judged last. A single level has no such coupling and counts as reached.
  return M.N >= 2 && scale.Rounding(before) ? M.N - 1 : M.N;
}
