// Block band reduction of a dense Hermitian matrix: block Lanczos on rows with BLAS products,
// SVD deflation and twofold re-orthogonalisation against the newest blocks.
#include "krylov/CompactMatrixBlockBandDiagonalize.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/ChainScale.h"
#include "core/CompactMatrixOrthogonalize.h"
#include "core/Complex.h"
#include "core/Failure.h"
#include "core/Lapack.h"
#include "core/NumericHelpers.h"
#include "core/Verbosity.h"

namespace {

// C = alpha op(A) op(B) + beta C on column-major operands (a row-major r x n block is the
// column-major n x r operand). 'C' is the conjugate transpose, the plain transpose when real.
void Gemm(bool complex, char ta, char tb, int m, int n, int k, double alpha, const void* A, int lda,
          const void* B, int ldb, double beta, void* C, int ldc) {
  if (m == 0 || n == 0) return;
  if (complex) {
    const Complex16 a{alpha, 0}, b{beta, 0};
    zgemm_(&ta, &tb, &m, &n, &k, &a, static_cast<const Complex16*>(A), &lda, static_cast<const Complex16*>(B),
           &ldb, &b, static_cast<Complex16*>(C), &ldc, 1, 1);
  } else {
    ta = ta == 'C' ? 'T' : ta;
    tb = tb == 'C' ? 'T' : tb;
    dgemm_(&ta, &tb, &m, &n, &k, &alpha, static_cast<const double*>(A), &lda, static_cast<const double*>(B),
           &ldb, &beta, static_cast<double*>(C), &ldc, 1, 1);
  }
}

int Rows(const CompactMatrixType& m) {
  return static_cast<int>(m.Ni);
}

// Singular values of unit-size rows hold some rounding units: so small a one is a dependent
// direction whatever the threshold.
constexpr double kRoundingSingularValue = 1024 * DBL_EPSILON;

// The norms of the rows of m.
std::vector<double> RowSizes(const CompactMatrixType& m) {
  const size_t doubles = size_t{m.Nj} * (m.IsComplex ? 2 : 1);
  std::vector<double> sizes(m.Ni);
  for (size_t i = 0; i < m.Ni; ++i)
    sizes[i] = EuclideanNorm(static_cast<const double*>(m.Data) + i * doubles, doubles);
  return sizes;
}

// The blocks Q_1, Q_2, ... of one run, released on every exit.
struct Blocks {
  std::vector<CompactMatrixType> Q;
  ~Blocks() {
    for (CompactMatrixType& q : Q) FreeCompactMatrix(&q);
  }
};

bool ArgumentsValid(const char* name, const CompactMatrixType* H, const CompactMatrixType* V,
                    const BlockTriDiagonalMatrixType* M, double threshold, unsigned count, unsigned depth) {
  const char* reason = nullptr;
  if (H == nullptr || V == nullptr || M == nullptr) {
    reason = "a matrix or the chain is missing";
  } else if (H->Ni != H->Nj || H->Ni == 0 || (H->Data == nullptr)) {
    reason = "the matrix must be square and not empty";
  } else if (V->Nj != H->Ni || V->Ni == 0 || V->Data == nullptr) {
    reason = "the start vectors must be at least one row of the matrix's dimension";
  } else if (count < 1 || count > H->Ni) {
    reason = "the number of blocks must lie between 1 and the dimension of the matrix";
  } else if (depth < 2) {
    reason = "the re-orthogonalisation depth must be at least 2";
  } else if (!(threshold >= 0)) {
    reason = "the threshold must be a non-negative number";
  }
  if (reason == nullptr) return true;
  return FailureIn(false, name, "%s", reason);
}

// Negates the imaginary parts of one b x b block.
void ConjugateBlock(double* block, size_t b) {
  for (size_t k = 0; k < b * b; ++k) block[2 * k + 1] = -block[2 * k + 1];
}

// The onsite block A_f of level f and, from level 2 on, its coupling B_(f-1) to the level before,
// from W = H Q_f (the rows of W, of Q_f's shape, are overwritten). Q holds the levels from 1 on.
void LevelBlocks(bool complex, const CompactMatrixType& H, const CompactMatrixType* Q, unsigned f,
                 BlockTriDiagonalMatrixType* M, void* W) {
  const int n = static_cast<int>(H.Ni), ib = static_cast<int>(M->BlockSize);
  const CompactMatrixType& Qf = Q[f - 1];
  // Row k of W = H Q_f,k: the column-major operand of H's storage is H^T.
  Gemm(complex, 'T', 'N', n, Rows(Qf), n, 1.0, H.Data, n, Qf.Data, n, 0.0, W, n);
  // conj(<W_i|Q_f,j>) = <Q_f,j|H|Q_f,i>: the product, then its conjugate.
  double* A = BlockTriDiagonalABlock(*M, f);
  Gemm(complex, 'C', 'N', Rows(Qf), Rows(Qf), n, 1.0, W, n, Qf.Data, n, 0.0, A, ib);
  if (complex) ConjugateBlock(A, M->BlockSize);
  if (f >= 2) {
    const CompactMatrixType& Qm = Q[f - 2];
    double* B = BlockTriDiagonalBBlock(*M, f - 1);
    Gemm(complex, 'C', 'N', Rows(Qf), Rows(Qm), n, 1.0, W, n, Qm.Data, n, 0.0, B, ib);
    if (complex) ConjugateBlock(B, M->BlockSize);
  }
}

int Variant(const char* name, bool complex, const CompactMatrixType* H, CompactMatrixType* V,
            BlockTriDiagonalMatrixType* M, double threshold, unsigned count, unsigned depth, bool gramSchmidt,
            bool returnBasis, bool lastLevel) {
  if (!ArgumentsValid(name, H, V, M, threshold, count, depth)) return 2;
  if ((H->IsComplex != 0) != complex || (V->IsComplex != 0) != complex)
    return FailureIn(2, name, "the matrix and the start vectors must both be %s",
                     complex ? "complex" : "real");
  const unsigned b = V->Ni;
  const int n = static_cast<int>(H->Ni);
  M->BlockSize = b;
  M->QComplex = complex ? 1 : 0;
  M->N = std::min(count, H->Ni);
  if (InitBlockTridiagonalMatrix(M) != 0)
    return Failure(1, "InitBlockTridiagonalMatrix failed in %s\n", name);
  const size_t blockDoubles = BlockTriDiagonalBlockDoubles(*M);
  std::memset(BlockTriDiagonalBBlock(*M, 0), 0, blockDoubles * sizeof(double));
  M->mu = H->mu;
  if (H->Name != nullptr) std::snprintf(M->name, sizeof M->name, "%s", H->Name);
  for (uint32_t f = 1; f <= M->N; ++f) M->BlockSizes[f] = 0;

  Blocks blocks;
  blocks.Q.reserve(M->N + 1);
  blocks.Q.emplace_back();
  if (CompactMatrixCopy(*V, &blocks.Q[0]) != 0) return Failure(1, "CompactMatrixCopy failed in %s\n", name);
  CompactMatrixType* Q1 = &blocks.Q[0];
  const double dependent = std::max(threshold, kRoundingSingularValue);
  // Each start vector is judged against its own norm, which then goes into B0: a weak one is
  // kept however weak, and only one that the others span is dropped.
  if (CompactMatrixSVDOrthogonalizeRowScaled(Q1, nullptr, dependent, true) != 0)
    return Failure(1, "CompactMatrixSVDOrthogonalizeRow failed in %s\n", name);
  if (Q1->Ni < b) VerbosityPrintf(0x1, "Reduce dimension from %u to %u in block %u\n", b, Q1->Ni, 0u);
  if (gramSchmidt && CompactMatrixGramSchmidtOrthogonalizeRow(Q1, threshold, false) != 0)
    return Failure(1, "CompactMatrixGramSchmidtOrthogonalizeRow failed in %s\n", name);
  M->BlockSizes[1] = Q1->Ni;
  const int ib = static_cast<int>(b);
  // B0(j, i) = <Q_1,i|V_j>: column-major element (i, j) of the slot.
  Gemm(complex, 'C', 'N', Rows(*Q1), ib, n, 1.0, Q1->Data, n, V->Data, n, 0.0, BlockTriDiagonalBBlock(*M, 0),
       ib);

  // The overlaps of the re-orthogonalisation live on the heap: b comes from the caller.
  std::vector<double> S(blockDoubles), sizes(b);
  // The onsite energies and couplings of the chain so far: a new block of rounding size against
  // them is no level.
  ChainScale scale;
  const size_t width = complex ? 2 : 1;
  // Ends the chain before level f, whose block was made of the rounding of the coupling B_(f-1)
  // that led to it: that block, and the ones after it, go with their blocks of the chain.
  const auto endBefore = [&](unsigned f) {
    while (blocks.Q.size() >= f) {
      FreeCompactMatrix(&blocks.Q.back());
      blocks.Q.pop_back();
    }
    std::memset(BlockTriDiagonalABlock(*M, f), 0, blockDoubles * sizeof(double));
    std::memset(BlockTriDiagonalBBlock(*M, f - 1), 0, blockDoubles * sizeof(double));
    M->BlockSizes[f] = 0;
  };
  // The coupling that made level f, judged against the scale that the level shows: rounding
  // against it, it made the level of its rounding.
  const auto madeOfRounding = [&](unsigned f, const ChainScale& shown) {
    return f >= 2 && shown.Rounding(EuclideanNorm(BlockTriDiagonalBBlock(*M, f - 1), blockDoubles));
  };
  bool ended = false;
  for (unsigned f = 1; !ended && f < count && blocks.Q[f - 1].Ni > 0; ++f) {
    const CompactMatrixType& Qf = blocks.Q[f - 1];
    CompactMatrixType W;
    W.Ni = Qf.Ni;
    W.Nj = Qf.Nj;
    W.IsComplex = complex ? 1 : 0;
    if (InitCompactMatrix(&W) != 0) {
      FreeCompactMatrix(&W);
      return Failure(1, "InitCompactMatrix failed in %s\n", name);
    }
    blocks.Q.push_back(W);
    CompactMatrixType* w = &blocks.Q.back();
    // The push may have moved the headers.
    LevelBlocks(complex, *H, blocks.Q.data(), f, M, w->Data);
    scale.TakeBlock(BlockTriDiagonalABlock(*M, f), b, width, true);
    if (f >= 2) scale.TakeBlock(BlockTriDiagonalBBlock(*M, f - 1), b, width, false);
    const unsigned lower = depth <= f ? f - depth : 0;
    for (bool first = true;; first = false) {
      for (unsigned F = f; F > lower; --F) {
        const CompactMatrixType& QF = blocks.Q[F - 1];
        for (int pass = 0; pass < 2; ++pass) {
          Gemm(complex, 'C', 'N', Rows(QF), Rows(*w), n, 1.0, QF.Data, n, w->Data, n, 0.0, S.data(), ib);
          Gemm(complex, 'N', 'N', n, Rows(*w), Rows(QF), -1.0, QF.Data, n, S.data(), ib, 1.0, w->Data, n);
        }
      }
      if (first) {
        // Row k came from H Q_f,k: its new direction is judged against the part of H Q_f,k
        // outside level f, its coupling to level f - 1 and what is left of it, which does not
        // depend on the energy zero; a weak coupling is measured against its own row, not the
        // strongest one. A direction of rounding size against the chain goes as well.
        const double rounding = scale.Floor() / dependent;
        const std::vector<double> left = RowSizes(*w);
        ChainScale shown = scale;
        for (unsigned k = 0; k < w->Ni; ++k) {
          const double back =
              f >= 2 ? BlockTriDiagonalColumnSize(*M, BlockTriDiagonalBBlock(*M, f - 1), k) : 0.0;
          sizes[k] = std::max(std::hypot(back, left[k]), rounding);
          shown.TakeCoupling(left[k]);
        }
        if (madeOfRounding(f, shown)) {
          endBefore(f);
          ended = true;
          break;
        }
      } else {
        // After a reduction the rows left are orthonormal: each is measured against the unit row
        // it was before this pass.
        std::fill(sizes.begin(), sizes.end(), 1.0);
      }
      const unsigned before = w->Ni;
      if (CompactMatrixSVDOrthogonalizeRowScaled(w, sizes.data(), dependent, true) != 0)
        return Failure(1, "CompactMatrixSVDOrthogonalizeRow failed in %s\n", name);
      if (w->Ni == before) break;
      VerbosityPrintf(0x1, "Reduce dimension from %u to %u in block %u\n", before, w->Ni, f);
      if (w->Ni == 0) break;
    }
    if (ended) break;
    if (gramSchmidt && w->Ni > 0 && CompactMatrixGramSchmidtOrthogonalizeRow(w, threshold, false) != 0)
      return Failure(1, "CompactMatrixGramSchmidtOrthogonalizeRow failed in %s\n", name);
    M->BlockSizes[f + 1] = w->Ni;
  }

  // The last level made when the count, not an empty block, ended the run.
  const unsigned made = static_cast<unsigned>(blocks.Q.size());
  if (lastLevel && made == count && blocks.Q[made - 1].Ni > 0) {
    CompactMatrixType W;
    W.Ni = blocks.Q[made - 1].Ni;
    W.Nj = H->Ni;
    W.IsComplex = complex ? 1 : 0;
    if (InitCompactMatrix(&W) != 0) {
      FreeCompactMatrix(&W);
      return Failure(1, "InitCompactMatrix failed in %s\n", name);
    }
    LevelBlocks(complex, *H, blocks.Q.data(), made, M, W.Data);
    FreeCompactMatrix(&W);
    ChainScale shown = scale;
    shown.TakeBlock(BlockTriDiagonalABlock(*M, made), b, width, true);
    if (madeOfRounding(made, shown)) endBefore(made);
  }

  if (returnBasis) {
    size_t rows = 0;
    for (const CompactMatrixType& q : blocks.Q) rows += q.Ni;
    if (ResizeCompactMatrix(V, static_cast<unsigned>(rows), H->Ni) != 0)
      return Failure(1, "ResizeCompactMatrix failed in %s\n", name);
    const size_t rowBytes = static_cast<size_t>(n) * (complex ? 2 : 1) * sizeof(double);
    char* to = static_cast<char*>(V->Data);
    for (const CompactMatrixType& q : blocks.Q) {
      if (q.Ni == 0) continue;
      std::memcpy(to, q.Data, q.Ni * rowBytes);
      to += q.Ni * rowBytes;
    }
  }
  return 0;
}

}  // namespace

int CompactMatrixBlockBandDiagonalizeReal(const CompactMatrixType* H, CompactMatrixType* V,
                                          BlockTriDiagonalMatrixType* M, double threshold, unsigned count,
                                          unsigned depth, bool gramSchmidt, bool returnBasis,
                                          bool lastLevel) {
  return Variant("CompactMatrixBlockBandDiagonalizeReal", false, H, V, M, threshold, count, depth,
                 gramSchmidt, returnBasis, lastLevel);
}

int CompactMatrixBlockBandDiagonalizeComplex(const CompactMatrixType* H, CompactMatrixType* V,
                                             BlockTriDiagonalMatrixType* M, double threshold, unsigned count,
                                             unsigned depth, bool gramSchmidt, bool returnBasis,
                                             bool lastLevel) {
  return Variant("CompactMatrixBlockBandDiagonalizeComplex", true, H, V, M, threshold, count, depth,
                 gramSchmidt, returnBasis, lastLevel);
}

int CompactMatrixBlockBandDiagonalize(const CompactMatrixType* H, CompactMatrixType* V,
                                      BlockTriDiagonalMatrixType* M, double threshold, unsigned count,
                                      unsigned depth, bool gramSchmidt, bool returnBasis, bool lastLevel) {
  const char* name = "CompactMatrixBlockBandDiagonalize";
  if (!ArgumentsValid(name, H, V, M, threshold, count, depth)) return 2;
  if (H->IsComplex) {
    if (!V->IsComplex && MakeCompactRealMatrixComplex(V) != 0)
      return Failure(1, "MakeCompactRealMatrixComplex failed in %s\n", name);
    return CompactMatrixBlockBandDiagonalizeComplex(H, V, M, threshold, count, depth, gramSchmidt,
                                                    returnBasis, lastLevel);
  }
  if (!V->IsComplex)
    return CompactMatrixBlockBandDiagonalizeReal(H, V, M, threshold, count, depth, gramSchmidt, returnBasis,
                                                 lastLevel);
  CompactMatrixType copy;
  if (CompactMatrixCopy(*H, &copy) != 0 || MakeCompactRealMatrixComplex(&copy) != 0) {
    FreeCompactMatrix(&copy);
    return Failure(1, "a complex copy of the matrix could not be made in %s\n", name);
  }
  const int status = CompactMatrixBlockBandDiagonalizeComplex(&copy, V, M, threshold, count, depth,
                                                              gramSchmidt, returnBasis, lastLevel);
  FreeCompactMatrix(&copy);
  return status;
}
