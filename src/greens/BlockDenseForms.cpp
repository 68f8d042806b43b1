// Dense one-particle matrices of the block forms, and the constant and weight blocks of a block
// response function.
#include "greens/BlockDenseForms.h"

#include <algorithm>
#include <cctype>
#include <complex>
#include <cstring>
#include <vector>

#include "core/Failure.h"
#include "greens/BlockListOfPoles.h"
#include "greens/BlockStorage.h"

namespace {

// A zero square matrix of order dim and the kind; 1 (M owning nothing) when it cannot be made.
int MakeSquare(CompactMatrixType* M, size_t dim, int complex) {
  *M = CompactMatrixType{};
  // Order and kind are set before InitCompactMatrix because the storage is made from them.
  M->Ni = M->Nj = static_cast<uint32_t>(dim);
  M->IsComplex = complex ? 1 : 0;
  if (InitCompactMatrix(M) != 0) {
    FreeCompactMatrix(M);
    return 1;
  }
  return 0;
}

// The leading rows x cols part of the n x n block (of the kind complex) into M at (top, left),
// or its adjoint, whose element (c, r) is conj(block(r, c)), with its corner at (top, left).
void PutBlock(CompactMatrixType* M, size_t top, size_t left, const double* block, int complex, size_t n,
              size_t rows, size_t cols, bool adjoint) {
  double* d = static_cast<double*>(M->Data);
  for (size_t r = 0; r < rows; ++r)
    for (size_t c = 0; c < cols; ++c) {
      // The source stride stays n however few rows and columns are taken: with n = 3, rows = 2 and
      // cols = 1 the elements read are 0 and 3.
      const std::complex<double> x = BlockValue(block, complex, r * n + c);
      if (adjoint) {
        // Row and column change places, so a rows x cols part fills cols x rows elements of M.
        // Element (0, 1) of the block lands, conjugated, at row top + 1 and column left.
        SetBlockValue(d, M->IsComplex, (top + c) * M->Nj + left + r, std::conj(x));
      } else {
        SetBlockValue(d, M->IsComplex, (top + r) * M->Nj + left + c, x);
      }
    }
}

// Levels first..last (chain levels counted from 1) with the kept sizes of each level.
int ChainToDense(const BlockTriDiagonalMatrixType& T, CompactMatrixType* M, size_t first, size_t last,
                 const uint32_t* sizes) {
  const size_t n = T.BlockSize;
  size_t dim = 0;
  // sizes is indexed by level number, so its entry 0 is not read. Three levels with sizes 2, 2 and
  // 1 give order 5, against 6 for uncut blocks of size 2.
  for (size_t k = first; k <= last; ++k) dim += sizes != nullptr ? sizes[k] : n;
  if (MakeSquare(M, dim, T.QComplex) != 0)
    return Failure(1, "InitCompactMatrix failed in BlockTriDiagonalMatrixToCompactMatrix\n");
  size_t offset = 0;
  for (size_t k = first; k <= last; ++k) {
    const size_t s = sizes != nullptr ? sizes[k] : n;
    PutBlock(M, offset, offset, BlockTriDiagonalABlock(T, k), T.QComplex, n, s, s, false);
    // The coupling out of the last level is skipped, so a partial range comes out cut off from the
    // levels beyond it, and no block is written outside M.
    if (k < last) {
      const size_t next = sizes != nullptr ? sizes[k + 1] : n;
      const double* B = BlockTriDiagonalBBlock(T, k);
      // Bk joins level k, starting at offset, to level k + 1, starting at offset + s, so its kept
      // part is s x next and may be rectangular. The second call mirrors it below the diagonal.
      PutBlock(M, offset, offset + s, B, T.QComplex, n, s, next, false);
      PutBlock(M, offset + s, offset, B, T.QComplex, n, s, next, true);
    }
    offset += s;
  }
  return 0;
}

int NaturalOrbitalsToDense(const BlockNaturalImpurityOrbitalMatrixType& G, CompactMatrixType* M) {
  const size_t n = G.BlockSize;
  const size_t Nv = G.val.N;
  const size_t Nc = G.con.N;
  // A val chain of no levels has to count as one here. The level 2 block of con goes to Nv1 + 1,
  // and a plain Nv = 0 would put it at 1, on top of the second natural orbital.
  const size_t Nv1 = std::max<size_t>(Nv, 1);
  // With Nv = 3 and Nc = 2 this is 2 + 2 + 1 = 5: the orbitals at 0 and 1, val levels 2 and 3 at 2
  // and 3, con level 2 at 4.
  const size_t blocks = 2 + (Nv > 1 ? Nv - 1 : 0) + (Nc > 1 ? Nc - 1 : 0);
  // One complex part makes the whole matrix complex, since parts of either kind are written into
  // the same array and a real one has no room for imaginary parts.
  const int complex = G.QComplex || G.TMT.IsComplex || G.val.QComplex || G.con.QComplex;
  if (MakeSquare(M, blocks * n, complex) != 0)
    return Failure(1, "InitCompactMatrix failed in BlockNaturalImpurityOrbitalMatrixToCompactMatrix\n");
  const double* W = static_cast<const double*>(G.TMT.Data);
  const size_t w = G.TMT.Nj;
  // Element (p n + r, q n + c) of TMT into block (P, Q) of M.
  auto fromW = [&](size_t P, size_t Q, size_t p, size_t q) {
    double* d = static_cast<double*>(M->Data);
    for (size_t r = 0; r < n; ++r)
      for (size_t c = 0; c < n; ++c)
        SetBlockValue(d, M->IsComplex, (P * n + r) * M->Nj + Q * n + c,
                      BlockValue(W, G.TMT.IsComplex, (p * n + r) * w + q * n + c));
  };
  // Block positions of the tails: val level j at j, con level j at Nv' + j - 1.
  std::vector<size_t> kept = {0, 1};
  // kept holds block indices in TMT and at the places they take in M. In TMT index 2 is level 2 of
  // val and index 3 level 2 of con, so a short val chain skips index 2 without renumbering con.
  std::vector<size_t> at = {0, 1};
  if (Nv >= 2) {
    kept.push_back(2);
    at.push_back(2);
  }
  if (Nc >= 2) {
    kept.push_back(3);
    at.push_back(Nv1 + 1);
  }
  // Both triangles are copied as they stand in TMT, including the blocks between level 2 of val
  // and level 2 of con, so no adjoint has to be formed here.
  for (size_t p = 0; p < kept.size(); ++p)
    for (size_t q = 0; q < kept.size(); ++q) fromW(at[p], at[q], kept[p], kept[q]);
  auto tail = [&](const BlockTriDiagonalMatrixType& T, size_t levels, size_t base) {
    for (size_t j = 2; j <= levels; ++j) {
      const size_t P = base + j;
      // The diagonal of level 2 came from TMT and must not be replaced by the chain's own block.
      // Its coupling to level 3 does come from the chain, hence the different bounds of the two
      // tests.
      if (j > 2) PutBlock(M, P * n, P * n, BlockTriDiagonalABlock(T, j), T.QComplex, n, n, n, false);
      if (j < levels) {
        PutBlock(M, P * n, (P + 1) * n, BlockTriDiagonalBBlock(T, j), T.QComplex, n, n, n, false);
        PutBlock(M, (P + 1) * n, P * n, BlockTriDiagonalBBlock(T, j), T.QComplex, n, n, n, true);
      }
    }
  };
  // Level 2 of each chain is already in TMT (its onsite block and its couplings to the natural
  // orbitals); the tails add the levels after it.
  tail(G.val, Nv, 0);
  tail(G.con, Nc, Nv1 - 1);
  return 0;
}

char BlockLetter(const ResponsefunctionType* R) {
  // The letter is accepted in either case. The cast matters because tolower is undefined for a
  // negative char.
  return static_cast<char>(std::tolower(static_cast<unsigned char>(R->Type)));
}

// A fresh n x n matrix of the kind holding count values of block (or zeros for a null block).
int SmallMatrix(CompactMatrixType* M, size_t n, int complex, const double* block, int blockComplex, double mu,
                const char* who) {
  // The matrix is built in a local and handed over at the end, so M keeps its contents when the
  // allocation fails.
  CompactMatrixType X;
  if (MakeSquare(&X, n, complex) != 0) return Failure(1, "InitCompactMatrix failed in %s\n", who);
  if (block != nullptr)
    AddBlockValues(static_cast<double*>(X.Data), X.IsComplex, block, blockComplex, n * n, 1.0);
  X.mu = mu;
  *M = X;
  return 0;
}

int GetBlock(const ResponsefunctionType* R, CompactMatrixType* M, bool weight) {
  const char* who = weight ? "BlockResponseFunctionGetB0" : "BlockResponseFunctionGetA0";
  if (R == nullptr || !R->IsBlock || R->Representation == nullptr) return 1;
  switch (BlockLetter(R)) {
    case 't': {
      const auto* T = static_cast<const BlockTriDiagonalMatrixType*>(R->Representation);
      // Index 0 of a chain lies outside the dense matrix of levels 1..N: A0 is the constant block
      // and B0 the weight.
      const double* block = weight ? BlockTriDiagonalBBlock(*T, 0) : BlockTriDiagonalABlock(*T, 0);
      return SmallMatrix(M, T->BlockSize, T->QComplex, block, T->QComplex, T->mu, who);
    }
    case 'a': {
      const auto* S = static_cast<const BlockAndersonMatrixType*>(R->Representation);
      // The star stores A0 and B0 as the first blocks of A and B, so the bare pointers already
      // address them.
      return SmallMatrix(M, S->BlockSize, S->QComplex, weight ? S->B : S->A, S->QComplex, S->mu, who);
    }
    case 'l': {
      const auto* P = static_cast<const BlockListOfPoles*>(R->Representation);
      return SmallMatrix(M, P->BlockSize, P->QComplex, weight ? nullptr : P->a0, P->QComplex, P->mu, who);
    }
    case 'n': {
      const auto* G = static_cast<const BlockNaturalImpurityOrbitalMatrixType*>(R->Representation);
      if (weight) return SmallMatrix(M, G->BlockSize, G->QComplex, nullptr, 0, G->mu, who);
      CompactMatrixType X;
      if (CompactMatrixCopy(G->A0, &X) != 0) {
        FreeCompactMatrix(&X);
        return Failure(1, "CompactMatrixCopy failed in %s\n", who);
      }
      // This counts elements, not doubles, so it stays right when X turns complex inside the loop.
      const size_t count = static_cast<size_t>(X.Ni) * X.Nj;
      for (const BlockTriDiagonalMatrixType* T : {&G->val, &G->con}) {
        // X is promoted when a complex chain meets a real sum; a real chain can be added to a
        // complex X as it is.
        if (T->QComplex && !X.IsComplex && MakeCompactRealMatrixComplex(&X) != 0) {
          FreeCompactMatrix(&X);
          return Failure(1, "MakeCompactRealMatrixComplex failed in %s\n", who);
        }
        // The smaller of the two element counts keeps the addition inside both X and the chain's
        // block.
        AddBlockValues(static_cast<double*>(X.Data), X.IsComplex, BlockTriDiagonalABlock(*T, 0), T->QComplex,
                       std::min(count, static_cast<size_t>(T->BlockSize) * T->BlockSize), 1.0);
      }
      *M = X;
      return 0;
    }
    default:
      return 0;
  }
}

}  // namespace

int BlockAndersonMatrixToCompactMatrix(const BlockAndersonMatrixType* S, CompactMatrixType* M) {
  const size_t n = S->BlockSize;
  if (MakeSquare(M, S->N * n, S->QComplex) != 0) return 1;
  // The stride is in doubles, twice n * n for a complex star. A is stored as A0, A1, A2, ... and B
  // as B0, B1, ..., so A + square is the impurity block A1.
  const size_t square = BlockDoubles(n * n, S->QComplex);
  PutBlock(M, 0, 0, S->A + square, S->QComplex, n, n, n, false);
  for (size_t k = 1; k < S->N; ++k) {
    // Bath level k pairs A(k+1) with Bk: for N = 3 the loop places A2 with B1 and A3 with B2. A0
    // and B0 have no place in this matrix.
    PutBlock(M, k * n, k * n, S->A + (k + 1) * square, S->QComplex, n, n, n, false);
    PutBlock(M, 0, k * n, S->B + k * square, S->QComplex, n, n, n, false);
    PutBlock(M, k * n, 0, S->B + k * square, S->QComplex, n, n, n, true);
  }
  std::strcpy(M->Name, S->name);
  M->mu = S->mu;
  return 0;
}

int BlockTriDiagonalMatrixToCompactMatrix(const BlockTriDiagonalMatrixType* T, CompactMatrixType* M) {
  return ChainToDense(*T, M, 1, T->N, nullptr);
}

int BlockTriDiagonalMatrixToCompactMatrixWithDeflation(const BlockTriDiagonalMatrixType* T,
                                                       CompactMatrixType* M) {
  return ChainToDense(*T, M, 1, T->N, T->BlockSizes);
}

int BlockTriDiagonalMatrixPartToCompactMatrix(const BlockTriDiagonalMatrixType* T, CompactMatrixType* M,
                                              unsigned start, unsigned end) {
  // start and end count from 0, chain levels from 1: start = 1 and end = 2 give levels 2 and 3
  // joined by B2, without B1 or B3. Widening before the addition keeps it from wrapping in 32
  // bits.
  return ChainToDense(*T, M, static_cast<size_t>(start) + 1, static_cast<size_t>(end) + 1, nullptr);
}

int BlockNaturalImpurityOrbitalMatrixToCompactMatrix(const BlockNaturalImpurityOrbitalMatrixType* G,
                                                     CompactMatrixType* M) {
  return NaturalOrbitalsToDense(*G, M);
}

int BlockNaturalImpurityOrbitalMatrixToCompactMatrixWithDeflation(
    const BlockNaturalImpurityOrbitalMatrixType* G, CompactMatrixType* M) {
  NaturalOrbitalsToDense(*G, M);
  return 1;
}

int BlockResponseFunctionGetA0(const ResponsefunctionType* R, CompactMatrixType* M) {
  return GetBlock(R, M, false);
}

int BlockResponseFunctionGetB0(const ResponsefunctionType* R, CompactMatrixType* M) {
  return GetBlock(R, M, true);
}
