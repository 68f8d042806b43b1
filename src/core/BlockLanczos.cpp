// Löwdin (SVD) orthonormalisation with deflation and the block Lanczos recursion on linear maps.
#include "core/BlockLanczos.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/ChainScale.h"
#include "core/Failure.h"
#include "core/Lapack.h"
#include "core/NumericHelpers.h"
#include "core/Owned.h"

using Block = LinAlg::Matrix<double>;

namespace {

// Singular values of unit-size columns hold some rounding units: so small a one is a dependent
// direction whatever the tolerance asked for.
constexpr double kRoundingSingularValue = 1024 * DBL_EPSILON;

int LeadingDimension(const Block& M) {
  return M.rows > 0 ? static_cast<int>(M.rows) : 1;
}

// C = A^T B, C reserved to A.cols x B.cols; 1 when C cannot be reserved.
int InnerProducts(const Block& A, const Block& B, Block* C) {
  if (C->reserve(A.cols, B.cols)) return 1;
  if (C->rows == 0 || C->cols == 0) return 0;
  const int m = static_cast<int>(A.cols), n = static_cast<int>(B.cols), k = static_cast<int>(A.rows);
  const int lda = LeadingDimension(A), ldb = LeadingDimension(B), ldc = LeadingDimension(*C);
  const double one = 1, zero = 0;
  dgemm_("T", "N", &m, &n, &k, &one, A.data, &lda, B.data, &ldb, &zero, C->data, &ldc, 1, 1);
  return 0;
}

// C -= A B.
void Subtract(Block* C, const Block& A, const Block& B) {
  if (C->rows == 0 || C->cols == 0 || A.cols == 0) return;
  const int m = static_cast<int>(C->rows), n = static_cast<int>(C->cols), k = static_cast<int>(A.cols);
  const int lda = LeadingDimension(A), ldb = LeadingDimension(B), ldc = LeadingDimension(*C);
  const double minusOne = -1, one = 1;
  dgemm_("N", "N", &m, &n, &k, &minusOne, A.data, &lda, B.data, &ldb, &one, C->data, &ldc, 1, 1);
}

// to = a copy of from (column-major); 1 after a message when the storage cannot be had.
int CopyBlock(const Block& from, Block* to) {
  const size_t count = size_t{from.rows} * from.cols;
  double* data = static_cast<double*>(std::malloc((count > 0 ? count : 1) * sizeof(double)));
  if (data == nullptr)
    return Failure(1, "Failed to allocate memory for copying a %u by %u Matrix\n", from.rows, from.cols);
  if (count > 0) std::memcpy(data, from.data, count * sizeof(double));
  std::free(to->data);
  to->data = data;
  to->rows = from.rows;
  to->cols = from.cols;
  to->RowMajor = from.RowMajor;
  return 0;
}

// The numbers of a block join the chain's scale: with onsite (a square block) its diagonal as
// onsite energies, the rest as couplings.
void TakeScale(const Block& M, bool onsite, ChainScale* scale) {
  if (onsite && M.rows == M.cols) {
    scale->TakeBlock(M.data, M.rows, 1, true);
    return;
  }
  for (size_t e = 0; e < size_t{M.rows} * M.cols; ++e) scale->TakeCoupling(M.data[e]);
}

enum class Pass { kFailed, kDone, kReduced };

void PrintReduction(unsigned from, unsigned to) {
  std::printf("LoewdinSVDOrthonormalize : Reduce Dimension from %u to %u\n", from, to);
  std::fflush(stdout);
}

// Column j of V divided by sizes[j], or by its own norm when sizes is null; a column of no size
// becomes 0.
void DivideColumns(Block& V, const double* sizes) {
  for (unsigned j = 0; j < V.cols; ++j) {
    double* column = V.data + size_t{j} * V.rows;
    const double size = sizes != nullptr ? sizes[j] : EuclideanNorm(column, V.rows);
    const double factor = size > 0 ? 1 / size : 0.0;
    for (unsigned i = 0; i < V.rows; ++i) column[i] *= factor;
  }
}

// One SVD of V: orthonormalises V when every direction is kept (kDone, n = k), leaves it with
// n = 0 when none is (kDone), or removes the columns that weigh most in the dropped directions
// (kReduced) so that the caller orthonormalises the rest again. A direction is dropped when its
// singular value is at most tol.
Pass LoewdinPass(Block& V, double tol, unsigned& n) {
  const unsigned m = V.rows, k = V.cols;
  n = 0;
  if (k == 0) return Pass::kDone;
  if (m == 0) {
    PrintReduction(k, 0);
    return Pass::kDone;
  }
  if (m > INT_MAX || k > INT_MAX) {
    Failure(1, "LoewdinSVDOrthonormalize: a %u by %u block is too large for LAPACK\n", m, k);
    return Pass::kFailed;
  }
  // LAPACK gives NaN singular values for such a block, which would pass for "no direction left".
  for (size_t e = 0; e < size_t{m} * k; ++e) {
    if (!std::isfinite(V.data[e])) {
      Failure(1, "error in LoewdinSVDOrthonormalize : the block holds a value that is not finite\n");
      return Pass::kFailed;
    }
  }
  const unsigned r = std::min(m, k);
  // The work array has a fixed size, never queried; it exceeds what the routine needs.
  const size_t work = std::min<size_t>(size_t{std::max(m, 5u)} * std::max(k, 5u), INT_MAX);
  auto U = MallocArray<double>(size_t{m} * r);
  auto s = MallocArray<double>(r);
  auto VT = MallocArray<double>(size_t{k} * k);
  auto W = MallocArray<double>(work);
  if (!U || !s || !VT || !W) {
    Failure(1, "malloc failed in LoewdinSVDOrthonormalize\n");
    return Pass::kFailed;
  }
  const int im = static_cast<int>(m), ik = static_cast<int>(k), lwork = static_cast<int>(work);
  int info = 0;
  dgesvd_("S", "A", &im, &ik, V.data, &im, s.get(), U.get(), &im, VT.get(), &ik, W.get(), &lwork, &info, 1,
          1);
  if (info != 0) {
    Failure(1, "error in LoewdinSVDOrthonormalize : dgesdd info = %d\n", info);
    return Pass::kFailed;
  }
  // The singular values come in decreasing order.
  unsigned kept = 0;
  while (kept < r && s[kept] > tol) ++kept;
  if (kept == 0) {
    PrintReduction(k, 0);
    return Pass::kDone;
  }
  // V = U_n W_n^T: the first n left singular vectors times the first n rows of W^T.
  const int in = static_cast<int>(kept);
  const double one = 1, zero = 0;
  dgemm_("N", "N", &im, &ik, &in, &one, U.get(), &im, VT.get(), &ik, &zero, V.data, &im, 1, 1);
  if (kept == k) {
    n = k;
    return Pass::kDone;
  }
  PrintReduction(k, kept);
  auto pairs = MallocArray<SortPair>(k);
  if (!pairs) {
    Failure(1, "malloc failed in LoewdinSVDOrthonormalize\n");
    return Pass::kFailed;
  }
  for (unsigned j = 0; j < k; ++j) {
    double w = 0;
    for (unsigned l = kept; l < k; ++l) w += VT[l + size_t{j} * k] * VT[l + size_t{j} * k];
    pairs[j] = SortPair{w, static_cast<int>(j)};
  }
  // The k - n heaviest columns go, the highest index first so that the others keep theirs.
  std::qsort(pairs.get(), k, sizeof(SortPair), CompSortPair);
  std::qsort(pairs.get(), k - kept, sizeof(SortPair), CompSortPairIdx);
  for (unsigned j = 0; j < k - kept; ++j) V.RemoveCol(static_cast<unsigned>(pairs[j].index));
  return Pass::kReduced;
}

}  // namespace

int CompSortPair(const void* a, const void* b) {
  const SortPair& x = *static_cast<const SortPair*>(a);
  const SortPair& y = *static_cast<const SortPair*>(b);
  const double inf = std::numeric_limits<double>::infinity();
  const double wx = std::isnan(x.weight) ? inf : x.weight, wy = std::isnan(y.weight) ? inf : y.weight;
  if (wx != wy) return wx > wy ? -1 : 1;
  return CompSortPairIdx(a, b);
}

int CompSortPairIdx(const void* a, const void* b) {
  const unsigned x = static_cast<unsigned>(static_cast<const SortPair*>(a)->index);
  const unsigned y = static_cast<unsigned>(static_cast<const SortPair*>(b)->index);
  if (x == y) return 0;
  return x > y ? -1 : 1;
}

namespace {

// The passes, the columns divided by their sizes first when scaled. After a reduction the
// columns left are orthonormal projections: scaled, they are measured against their own norms.
int Loewdin(Block& V, double tol, bool scaled, const double* sizes, unsigned& n) {
  n = 0;
  if (V.RowMajor) return Failure(1, "LoewdinSVDOrthonormalize: the block must be column-major\n");
  if (V.data == nullptr && size_t{V.rows} * V.cols != 0)
    return Failure(1, "LoewdinSVDOrthonormalize: the block has no storage\n");
  // Each reduction removes columns, so this ends.
  for (bool first = true;; first = false) {
    if (scaled) DivideColumns(V, first ? sizes : nullptr);
    switch (LoewdinPass(V, tol, n)) {
      case Pass::kFailed:
        n = 0;
        return 1;
      case Pass::kDone:
        return 0;
      case Pass::kReduced:
        break;
    }
  }
}

}  // namespace

int LoewdinSVDOrthonormalize(Block& V, double tol, unsigned& n) {
  return Loewdin(V, tol, false, nullptr, n);
}

int LoewdinSVDOrthonormalizeScaled(Block& V, const double* sizes, double tol, unsigned& n) {
  return Loewdin(V, tol, true, sizes, n);
}

int BlockLanczos(LinAlg::LinearMap<double>& H, const Block& X, unsigned& nIter, double tol,
                 std::vector<Block>& alpha, std::vector<Block>& beta, std::vector<Block>& Q) {
  const unsigned steps = nIter;
  alpha.clear();
  beta.clear();
  Q.clear();
  nIter = 0;
  if (steps == 0) return Failure(1, "BlockLanczos: no steps asked for\n");
  if (X.RowMajor) return Failure(1, "BlockLanczos: the start block must be column-major\n");
  if (X.data == nullptr && size_t{X.rows} * X.cols != 0)
    return Failure(1, "BlockLanczos: the start block has no storage\n");
  alpha.resize(steps);
  beta.resize(steps);
  Q.resize(size_t{steps} + 1);

  if (CopyBlock(X, &Q[0])) return 1;
  unsigned p = X.cols;
  const double dependent = std::max(tol, kRoundingSingularValue);
  // Each start vector is judged against its own norm, which goes into beta[0]: a weak one is kept
  // however weak, and only one that the others span is dropped.
  if (LoewdinSVDOrthonormalizeScaled(Q[0], nullptr, dependent, p)) return 1;
  // Without a direction Q[0] holds undefined columns: no recursion can start from it.
  if (p == 0) return Failure(1, "BlockLanczos: the start block has no direction\n");
  if (InnerProducts(Q[0], X, &beta[0])) return 1;

  ChainScale scale;
  Block overlap;
  std::vector<double> sizes;
  for (unsigned j = 0; j < steps; ++j) {
    Block& next = Q[j + 1];
    if (next.reserve(Q[j].rows, Q[j].cols)) return 1;
    H.BlockEvaluate(Q[j], next);
    if (InnerProducts(Q[j], next, &alpha[j])) return 1;
    // The coupling is taken from H Q[j] before anything is subtracted from it.
    if (j > 0 && InnerProducts(Q[j - 1], next, &beta[j])) return 1;
    Subtract(&next, Q[j], alpha[j]);
    if (j > 0) Subtract(&next, Q[j - 1], beta[j]);
    // Twice against every block so far: without it the recursion loses orthogonality as its
    // eigenvalues converge, and a Krylov space that closes gives ghost levels instead of a
    // complete deflation.
    for (int pass = 0; pass < 2; ++pass) {
      for (unsigned k = 0; k <= j; ++k) {
        if (InnerProducts(Q[k], next, &overlap)) return 1;
        Subtract(&next, Q[k], overlap);
      }
    }
    TakeScale(alpha[j], true, &scale);
    if (j > 0) TakeScale(beta[j], false, &scale);
    nIter = j + 1;
    // Column k came from H Q[j]_k: its new direction is judged against the part of H Q[j]_k
    // outside block j, its coupling to block j - 1 and what is left of it, which does not depend
    // on the energy zero; a weak coupling is measured against its own column, not the strongest
    // one. A direction of rounding size against the chain goes as well.
    sizes.assign(next.cols, 0);
    ChainScale shown = scale;
    for (unsigned k = 0; k < next.cols; ++k) {
      const double back = j > 0 ? EuclideanNorm(beta[j].data + size_t{k} * beta[j].rows, beta[j].rows) : 0.0;
      const double left = EuclideanNorm(next.data + size_t{k} * next.rows, next.rows);
      sizes[k] = std::max(std::hypot(back, left), scale.Floor() / dependent);
      shown.TakeCoupling(left);
    }
    // The coupling that made Q[j], judged against the scale that this step shows (alpha[j] and
    // what H leaves of Q[j]): rounding against it, Q[j] was made of its rounding and the Krylov
    // space closed before it.
    if (j > 0 && shown.Rounding(EuclideanNorm(beta[j].data, size_t{beta[j].rows} * beta[j].cols))) {
      nIter = j;
      std::printf("Complete deflation after %u iterations\n", nIter);
      std::fflush(stdout);
      return 0;
    }
    if (LoewdinSVDOrthonormalizeScaled(next, sizes.data(), dependent, p)) return 1;
    if (p == 0) {
      // The new block has no direction left: its columns are undefined and the recursion ends.
      std::printf("Complete deflation after %u iterations\n", nIter);
      std::fflush(stdout);
      return 0;
    }
  }
  return 0;
}
