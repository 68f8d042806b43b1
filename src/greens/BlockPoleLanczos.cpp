// Block Lanczos of a diagonal matrix and the block chains, stars, natural-impurity-orbital forms
// and dense matrices built from block pole lists with it; the block Lanczos of a dense Hermitian
// matrix.
#include "greens/BlockPoleLanczos.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <complex>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "core/ChainScale.h"
#include "core/CompactMatrixEigen.h"
#include "core/CompactMatrixOrthogonalize.h"
#include "core/CompactMatrixProducts.h"
#include "core/Failure.h"
#include "core/Owned.h"
#include "greens/BlockConversions.h"
#include "greens/BlockDenseForms.h"
#include "greens/BlockStorage.h"

namespace {

using cplx = std::complex<double>;
using OwnedMatrix = Owned<CompactMatrixType, FreeCompactMatrix>;
using OwnedChain = Owned<BlockTriDiagonalMatrixType, FreeBlockTridiagonalMatrix>;
using OwnedList = Owned<BlockListOfPoles, FreeBlockListOfPoles>;
using OwnedForm = Owned<BlockNaturalImpurityOrbitalMatrixType, FreeBlockNaturalImpurityOrbitalMatrix>;

constexpr double kEps = 2.220446049250313e-16;

// A direction that keeps no more of the size it is judged against than some rounding units is
// spanned by the others, whatever the threshold asked for.
constexpr double kRoundingRatio = 1024 * DBL_EPSILON;

// The share of the size it is judged against that a direction must keep to count as one of its
// own: a threshold on squared norms judges squared shares.
double DependentRatio(double threshold) {
  return std::fmax(std::sqrt(std::fmax(threshold, 0.0)), kRoundingRatio);
}

// A factor S of a positive semi-definite weight block W with S^H S = W: S = C^(1/2) G, G the
// diagonal of the channels' sizes sqrt(W_ii) and C = G^-1 W G^-1 their correlations (unit
// diagonal). The correlations carry no sizes, so a channel of weight 1e-20 against 1 keeps its
// part of W; the Hermitian square root of W itself would lose it in the rounding of W's
// eigenvalues, which is that of the largest. Eigenvalues of C within rounding of zero (below
// kRoundingShare times the largest) count as 0: the square root would blow their rounding noise
// up to its square root, and a rank-deficient weight (every pole of a chain's pole list has rank
// one) would then start the Lanczos in directions it does not have. Any such S serves: the
// factors of one pole differ by a unitary that commutes with the pole energy, and the chain and
// the star see only S^H S.
constexpr double kRoundingShare = 2.220446049250313e-14;

int WeightRoot(const CompactMatrixType& W, CompactMatrixType* S) {
  const size_t n = W.Ni;
  OwnedMatrix C;
  if (CompactMatrixCopy(W, C.get()) != 0) return 1;
  std::vector<double> size(n > 0 ? n : 1), inverse(n > 0 ? n : 1);
  double* c = static_cast<double*>(C->Data);
  for (size_t i = 0; i < n; ++i) {
    size[i] = std::sqrt(std::fmax(BlockValue(c, C->IsComplex, i * n + i).real(), 0.0));
    inverse[i] = size[i] > 0 ? 1 / size[i] : 0.0;
  }
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j)
      SetBlockValue(c, C->IsComplex, i * n + j,
                    BlockValue(c, C->IsComplex, i * n + j) * inverse[i] * inverse[j]);
  std::vector<double> lambda(n > 0 ? n : 1);
  OwnedMatrix V;
  if (CompactMatrixEigensystem(C.get(), V.get(), lambda.data()) != 0) return 1;
  double largest = 0;
  for (size_t k = 0; k < n; ++k) largest = std::max(largest, std::fabs(lambda[k]));
  for (size_t k = 0; k < n; ++k)
    lambda[k] = lambda[k] > kRoundingShare * largest ? std::sqrt(lambda[k]) : 0.0;
  OwnedMatrix R;
  if (TransformDiagonalMatrixByCompactMatrixTtranATcon(lambda.data(), V.get(), R.get()) != 0) return 1;
  double* r = static_cast<double*>(R->Data);
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j)
      SetBlockValue(r, R->IsComplex, i * n + j, BlockValue(r, R->IsComplex, i * n + j) * size[j]);
  *S = R.release();
  return 0;
}

// The factors S_k of the weights, one n x n block after another (n^2 values each, as
// complex numbers), and the pole energies repeated n times each into D.
int WeightRoots(const BlockListOfPoles& P, std::vector<cplx>* S, std::vector<double>* D, const char* who) {
  const size_t n = P.BlockSize;
  S->assign(P.N * n * n, 0.0);
  D->assign(P.N * n, 0.0);
  for (size_t k = 0; k < P.N; ++k) {
    const CompactMatrixType W = BlockListOfPolesWeightView(P, k);
    OwnedMatrix X;
    if (WeightRoot(W, X.get()) != 0) return Failure(1, "CompactMatrixSqrt failed in %s\n", who);
    const double* x = static_cast<const double*>(X->Data);
    for (size_t i = 0; i < n * n; ++i) (*S)[k * n * n + i] = BlockValue(x, X->IsComplex, i);
    for (size_t i = 0; i < n; ++i) (*D)[k * n + i] = BlockListOfPolesEnergy(P, k);
  }
  return 0;
}

// Q^H B of a rectangular n x b block X (the eigenvalue-based factoring of
// CompactMatrixQRDecompositionEigenHermitian, which takes square matrices only), each column
// judged against a size of its own: with Y = X G^-1 (G = diag(sizes), a column of size 0 taken
// as 0) and Y^H Y = sum over k of l_k v_k v_k^H, Q = (Y^H Y)^(-1/2) Y^H (b x n, orthonormal rows)
// and B = (Y^H Y)^(1/2) G, so that X = Q^H B; eigenvalues at most ratio^2 are dropped and
// counted. The count, or -1 when a step fails.
int RectangularQR(const CompactMatrixType* X, const std::vector<double>& sizes, double ratio,
                  CompactMatrixType* Q, CompactMatrixType* B) {
  const size_t n = X->Ni, b = X->Nj;
  OwnedMatrix Y;
  if (CompactMatrixCopy(*X, Y.get()) != 0) return -1;
  double* y = static_cast<double*>(Y->Data);
  for (size_t i = 0; i < n; ++i)
    for (size_t c = 0; c < b; ++c)
      SetBlockValue(y, Y->IsComplex, i * b + c,
                    sizes[c] > 0 ? BlockValue(y, Y->IsComplex, i * b + c) / sizes[c] : cplx(0));
  OwnedMatrix P;
  OwnedMatrix V;
  std::vector<double> lambda(b > 0 ? b : 1);
  std::vector<double> d(b > 0 ? b : 1);
  if (CompactMatrixMultiply('C', 'N', Y.get(), Y.get(), P.get()) != 0 ||
      CompactMatrixEigensystem(P.get(), V.get(), lambda.data()) != 0)
    return -1;
  int count = 0;
  for (size_t k = 0; k < b; ++k) {
    const bool dropped = !(lambda[k] > ratio * ratio);
    count += dropped ? 1 : 0;
    d[k] = dropped ? 0.0 : std::sqrt(lambda[k]);
    lambda[k] = dropped ? 0.0 : 1.0 / d[k];
  }
  OwnedMatrix R;
  OwnedMatrix Z;
  OwnedMatrix T;
  if (TransformDiagonalMatrixByCompactMatrixTtranATcon(d.data(), V.get(), R.get()) != 0 ||
      TransformDiagonalMatrixByCompactMatrixTtranATcon(lambda.data(), V.get(), T.get()) != 0 ||
      CompactMatrixMultiply('N', 'C', T.get(), Y.get(), Z.get()) != 0)
    return -1;
  double* r = static_cast<double*>(R->Data);
  for (size_t i = 0; i < b; ++i)
    for (size_t c = 0; c < b; ++c)
      SetBlockValue(r, R->IsComplex, i * b + c, BlockValue(r, R->IsComplex, i * b + c) * sizes[c]);
  *Q = Z.release();
  *B = R.release();
  return count;
}

// The chain of R G R^H (R null: of G itself, with its constant block) at the poles' mu.
int PolesToChain(const BlockListOfPoles& P, const CompactMatrixType* R, BlockTriDiagonalMatrixType* chain,
                 unsigned levels, double threshold, const char* who) {
  const size_t n = P.BlockSize;
  const size_t states = static_cast<size_t>(P.N) * n;
  const size_t m = R != nullptr ? R->Ni : n;
  if (R != nullptr && R->Nj != n)
    return Failure(1, "%s needs a projection with %zu columns, not %u\n", who, n, R->Nj);
  // The square roots of an indefinite weight would drop its negative part and change G.
  uint32_t pole = 0;
  double eigenvalue = 0;
  if (BlockListOfPolesHasIndefiniteWeight(P, &pole, &eigenvalue))
    return Failure(1,
                   "%s: the weight of pole %u (energy %g) has the eigenvalue %g; a chain or a star needs "
                   "positive semi-definite weights\n",
                   who, pole, BlockListOfPolesEnergy(P, pole), eigenvalue);
  std::vector<cplx> S;
  std::vector<double> D;
  try {
    if (WeightRoots(P, &S, &D, who) != 0) return 1;
  } catch (const std::bad_alloc&) {
    return Failure(1, "malloc failed in %s\n", who);
  }
  // V = R (stacked S)^H: V[p][k n + c] = sum over r of R[p][r] conj(S_k[c][r]).
  OwnedMatrix V;
  V->Ni = static_cast<uint32_t>(m);
  V->Nj = static_cast<uint32_t>(states);
  V->IsComplex = P.QComplex || (R != nullptr && R->IsComplex) ? 1 : 0;
  if (InitCompactMatrix(V.get()) != 0) return Failure(1, "InitCompactMatrix failed in %s\n", who);
  double* v = static_cast<double*>(V->Data);
  const double* r = R != nullptr ? static_cast<const double*>(R->Data) : nullptr;
  for (size_t p = 0; p < m; ++p)
    for (size_t k = 0; k < P.N; ++k)
      for (size_t c = 0; c < n; ++c) {
        cplx x = 0;
        if (R == nullptr) {
          x = std::conj(S[k * n * n + c * n + p]);
        } else {
          for (size_t q = 0; q < n; ++q)
            x += BlockValue(r, R->IsComplex, p * n + q) * std::conj(S[k * n * n + c * n + q]);
        }
        SetBlockValue(v, V->IsComplex, p * states + k * n + c, x);
      }
  OwnedMatrix Q;
  OwnedChain T;
  if (DiagonalMatrixBlockTridiagonalize(D.data(), V.get(), Q.get(), T.get(), levels, threshold) != 0)
    return Failure(1, "DiagonalMatrixBlockTridiagonalize failed in %s\n", who);
  T->mu = P.mu;
  if (R == nullptr) {
    if (P.QComplex && !T->QComplex && RealBlockTridiagonalMatrixToComplex(T.get()) != 0)
      return Failure(1, "RealBlockTridiagonalMatrixToComplex failed in %s\n", who);
    AddBlockValues(BlockTriDiagonalABlock(*T, 0), T->QComplex, P.a0, P.QComplex, n * n, 1.0);
  }
  *chain = T.release();
  return 0;
}

// Modified Gram-Schmidt of row `row` against the rows from .. to - 1, twice (the second pass
// takes out what cancellation left of the first); its norm after that.
double Orthogonalise(std::vector<cplx>& q, size_t n, size_t row, size_t from, size_t to) {
  cplx* x = q.data() + row * n;
  for (int pass = 0; pass < 2; ++pass)
    for (size_t p = from; p < to; ++p) {
      const cplx* y = q.data() + p * n;
      cplx overlap = 0;
      for (size_t l = 0; l < n; ++l) overlap += std::conj(y[l]) * x[l];
      if (overlap == cplx(0)) continue;
      for (size_t l = 0; l < n; ++l) x[l] -= overlap * y[l];
    }
  double norm = 0;
  for (size_t l = 0; l < n; ++l) norm += std::norm(x[l]);
  return std::sqrt(norm);
}

// Block k of a chain (A or B) := the complex matrix X (n x n) in the chain's kind.
void StoreBlock(double* block, int complex, const std::vector<cplx>& X) {
  for (size_t i = 0; i < X.size(); ++i) SetBlockValue(block, complex, i, X[i]);
}

// Adds the values of X (n x n), or of X^H when adjoint, to a block of the chain (chain kind).
int StoreCompact(const BlockTriDiagonalMatrixType& T, double* block, const CompactMatrixType& X,
                 bool adjoint = false) {
  const size_t n = T.BlockSize;
  if (X.Ni != n || X.Nj != n) return 1;
  const double* x = static_cast<const double*>(X.Data);
  for (size_t r = 0; r < n; ++r)
    for (size_t c = 0; c < n; ++c) {
      const cplx value =
          adjoint ? std::conj(BlockValue(x, X.IsComplex, c * n + r)) : BlockValue(x, X.IsComplex, r * n + c);
      SetBlockValue(block, T.QComplex, r * n + c, BlockValue(block, T.QComplex, r * n + c) + value);
    }
  return 0;
}

}  // namespace

int DiagonalMatrixBlockTridiagonalize(const double* D, const CompactMatrixType* V, CompactMatrixType* Q,
                                      BlockTriDiagonalMatrixType* chain, double levels, double threshold) {
  const char* who = "DiagonalMatrixBlockTridiagonalize";
  const size_t b = V->Ni;
  const size_t n = V->Nj;
  const size_t L = levels >= 1 ? static_cast<size_t>(levels) : 0;
  OwnedChain T;
  T->N = static_cast<uint32_t>(L);
  T->BlockSize = static_cast<uint32_t>(b);
  T->QComplex = V->IsComplex ? 1 : 0;
  if (InitBlockTridiagonalMatrix(T.get()) != 0)
    return Failure(1, "InitBlockTridiagonalMatrix failed in %s\n", who);
  OwnedMatrix basis;
  basis->Ni = static_cast<uint32_t>(L * b);
  basis->Nj = static_cast<uint32_t>(n);
  basis->IsComplex = T->QComplex;
  if (InitCompactMatrix(basis.get()) != 0) return Failure(1, "InitCompactMatrix failed in %s\n", who);
  std::vector<cplx> q;
  try {
    q.assign(L * b * n, 0.0);
  } catch (const std::bad_alloc&) {
    return Failure(1, "malloc failed in %s\n", who);
  }
  if (L > 0) {
    // Level 0: V's rows orthonormalised in order, each judged against its own norm, which goes
    // into B0: a weak channel is kept however weak, and only one that the rows before it span is
    // dropped. Dropped rows leave zero rows at the end.
    OwnedMatrix Q0;
    if (CompactMatrixCopy(*V, Q0.get()) != 0) return Failure(1, "CompactMatrixCopy failed in %s\n", who);
    CompactMatrixGramSchmidtOrthogonalizeRowScaled(Q0.get(), nullptr, threshold, true);
    const double* q0 = static_cast<const double*>(Q0->Data);
    for (size_t i = 0; i < static_cast<size_t>(Q0->Ni) * n; ++i) q[i] = BlockValue(q0, Q0->IsComplex, i);
    // B0 = conj(V Q0^H), so that V = conj(B0) Q0.
    const double* v = static_cast<const double*>(V->Data);
    double* B0 = BlockTriDiagonalBBlock(*T, 0);
    for (size_t r = 0; r < b; ++r)
      for (size_t c = 0; c < b; ++c) {
        cplx x = 0;
        for (size_t l = 0; l < n; ++l) x += BlockValue(v, V->IsComplex, r * n + l) * std::conj(q[c * n + l]);
        SetBlockValue(B0, T->QComplex, r * b + c, std::conj(x));
      }
  }
  // Block (left, right) of Q D Q^H between the row levels left and right, into a block of the chain.
  std::vector<cplx> X(b * b);
  auto project = [&](size_t left, size_t right, double* block) {
    for (size_t r = 0; r < b; ++r)
      for (size_t c = 0; c < b; ++c) {
        cplx x = 0;
        const cplx* y = q.data() + (left * b + r) * n;
        const cplx* z = q.data() + (right * b + c) * n;
        for (size_t l = 0; l < n; ++l) x += y[l] * D[l] * std::conj(z[l]);
        X[r * b + c] = x;
      }
    StoreBlock(block, T->QComplex, X);
  };
  // A row is spanned by the rows before it when it keeps no more than this share of the size it
  // is judged against.
  const double ratio = DependentRatio(threshold);
  const size_t width = T->QComplex ? 2 : 1;
  ChainScale scale;
  size_t N = L;
  for (size_t k = 1; k <= L; ++k) {
    // Chain level k is row level k - 1 of Q, complete here: its onsite block A_k and its
    // coupling B_(k-1) to the level before, which go into the scale of the chain.
    project(k - 1, k - 1, BlockTriDiagonalABlock(*T, k));
    scale.TakeBlock(BlockTriDiagonalABlock(*T, k), b, width, true);
    if (k >= 2) {
      project(k - 2, k - 1, BlockTriDiagonalBBlock(*T, k - 1));
      scale.TakeBlock(BlockTriDiagonalBBlock(*T, k - 1), b, width, false);
    }
    if (k == L) break;
    // Row level k: row r comes from row r of level k - 1 times D. Its new direction is judged
    // against the part of that product outside level k - 1, its coupling back to level k - 2 and
    // what is left of it after the earlier levels, which does not depend on the energy zero and
    // is the row's own (a weak coupling is not measured against the strongest one). A direction
    // of rounding size against the chain goes as well.
    bool any = false;
    const size_t begin = k * b;
    for (size_t r = 0; r < b; ++r) {
      const size_t row = begin + r;
      for (size_t l = 0; l < n; ++l) q[row * n + l] = q[(row - b) * n + l] * D[l];
      const double back =
          k >= 2 ? BlockTriDiagonalColumnSize(*T, BlockTriDiagonalBBlock(*T, k - 1), static_cast<uint32_t>(r))
                 : 0.0;
      const double left = Orthogonalise(q, n, row, 0, begin);
      const double norm = Orthogonalise(q, n, row, begin, row);
      const bool kept = norm > std::fmax(ratio * std::hypot(back, left), scale.Floor());
      const double factor = kept ? 1.0 / norm : 0.0;
      for (size_t l = 0; l < n; ++l) q[row * n + l] *= factor;
      any |= kept;
    }
    if (!any) {
      N = k;
      break;
    }
  }
  T->N = static_cast<uint32_t>(N);
  double* d = static_cast<double*>(basis->Data);
  for (size_t i = 0; i < N * b * n; ++i) SetBlockValue(d, basis->IsComplex, i, q[i]);
  if (N < L) ResizeCompactMatrix(basis.get(), static_cast<unsigned>(N * b), static_cast<unsigned>(n));
  *Q = basis.release();
  *chain = T.release();
  return 0;
}

int BlockListOfPolesToBlockTridiagonalMatrix(BlockListOfPoles poles, BlockTriDiagonalMatrixType* chain,
                                             unsigned levels, double threshold) {
  return PolesToChain(poles, nullptr, chain, levels, threshold, "BlockListOfPolesToBlockTridiagonalMatrix");
}

int BlockListOfPolesToBlockTridiagonalMatrixReduceDimension(BlockListOfPoles poles,
                                                            BlockTriDiagonalMatrixType* chain,
                                                            const CompactMatrixType* R, unsigned levels,
                                                            double threshold) {
  return PolesToChain(poles, R, chain, levels, threshold,
                      "BlockListOfPolesToBlockTridiagonalMatrixReduceDimension");
}

int BlockListOfPolesToBlockNaturalImpurityOrbitalMatrixReduceDimension(
    const BlockListOfPoles* poles, BlockNaturalImpurityOrbitalMatrixType* form, const CompactMatrixType* R,
    double kT, unsigned nval, unsigned ncon) {
  const char* who = "BlockListOfPolesToBlockNaturalImpurityOrbitalMatrixReduceDimension";
  const double threshold = 2.220446049250313e-13;
  OwnedForm F;
  std::memcpy(F->name, poles->name, sizeof F->name);
  F->mu = poles->mu;
  F->QComplex = poles->QComplex || R->IsComplex ? 1 : 0;
  F->BlockSize = R->Ni;
  F->epsilon = kBlockNaturalImpurityOrbitalEpsilon;
  // A0 = R a0 R^H.
  CompactMatrixType a0;
  a0.Ni = a0.Nj = poles->BlockSize;
  a0.IsComplex = poles->QComplex;
  a0.Data = poles->a0;
  a0.NotOwned = true;
  if (TransformCompactMatrixNC(&a0, R, &F->A0) != 0)
    return Failure(1, "TransformCompactMatrixNC failed in %s\n", who);
  OwnedList val;
  OwnedList con;
  if (CopyBlockListOfPolesCon(*poles, con.get(), poles->mu, kT) != 0 ||
      CopyBlockListOfPolesVal(*poles, val.get(), poles->mu, kT) != 0)
    return Failure(1, "CopyBlockListOfPoles failed in %s\n", who);
  if (PolesToChain(*con, R, &F->con, ncon + 1, threshold, who) != 0 ||
      PolesToChain(*val, R, &F->val, nval + 1, threshold, who) != 0)
    return 1;
  if (SetTMTFromValandConInBlockNaturalImpurityOrbitalMatrixType(F.get()) != 0)
    return Failure(1, "SetTMTFromValandConInBlockNaturalImpurityOrbitalMatrixType failed in %s\n", who);
  *form = F.release();
  return 0;
}

int BlockListOfPolesToBlockAndersonMatrixReduceDimension(BlockListOfPoles poles,
                                                         BlockAndersonMatrixType* star,
                                                         const CompactMatrixType* R, unsigned levels) {
  const char* who = "BlockListOfPolesToBlockAndersonMatrixReduceDimension";
  OwnedChain T;
  if (BlockListOfPolesToBlockTridiagonalMatrixReduceDimension(poles, T.get(), R, levels, kEps) != 0)
    return Failure(1, "BlockListOfPolesToBlockTridiagonalMatrixReduceDimension failed in %s\n", who);
  BlockTridiagonalMatrixChopScaled(T.get(), 2.220446049250313e-14);
  if (BlockTriDiagonalMatrixToBlockAndersonMatrix(*T, star) != 0)
    return Failure(1, "BlockTriDiagonalMatrixToBlockAndersonMatrix failed in %s\n", who);
  return 0;
}

namespace {

int PolesToDense(const BlockListOfPoles* poles, CompactMatrixType* M, double threshold, bool deflation,
                 const char* who) {
  OwnedChain T;
  if (BlockListOfPolesToBlockTridiagonalMatrix(*poles, T.get(), poles->N, threshold) != 0)
    return Failure(1, "BlockListOfPolesToBlockTridiagonalMatrix failed in %s\n", who);
  const int status = deflation ? BlockTriDiagonalMatrixToCompactMatrixWithDeflation(T.get(), M)
                               : BlockTriDiagonalMatrixToCompactMatrix(T.get(), M);
  if (status != 0) return Failure(1, "BlockTriDiagonalMatrixToCompactMatrix failed in %s\n", who);
  return 0;
}

}  // namespace

int BlockListOfPolesToCompactMatrix(const BlockListOfPoles* poles, CompactMatrixType* M, double threshold) {
  return PolesToDense(poles, M, threshold, false, "BlockListOfPolesToCompactMatrix");
}

int BlockListOfPolesToCompactMatrixWithDeflation(const BlockListOfPoles* poles, CompactMatrixType* M,
                                                 double threshold) {
  return PolesToDense(poles, M, threshold, true, "BlockListOfPolesToCompactMatrixWithDeflation");
}

int ResponseFunctionToCompactMatrix(const ResponsefunctionType* R, CompactMatrixType* M, bool deflation,
                                    double threshold) {
  const char* who = "ResponseFunctionToCompactMatrix";
  const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(R->Type)));
  const bool known = letter == 't' || letter == 'a' || letter == 'l' || letter == 'n';
  if (!known) return Failure(1, "Error: Unidentified type of response function %c in %s\n", R->Type, who);
  if (!R->IsBlock) return 1;
  if (R->Representation == nullptr) return Failure(1, "%s called with a record that holds no form\n", who);
  int status = 0;
  switch (letter) {
    case 't': {
      const auto* T = static_cast<const BlockTriDiagonalMatrixType*>(R->Representation);
      status = deflation ? BlockTriDiagonalMatrixToCompactMatrixWithDeflation(T, M)
                         : BlockTriDiagonalMatrixToCompactMatrix(T, M);
      break;
    }
    case 'a':
      status = BlockAndersonMatrixToCompactMatrix(
          static_cast<const BlockAndersonMatrixType*>(R->Representation), M);
      break;
    case 'l': {
      const auto* P = static_cast<const BlockListOfPoles*>(R->Representation);
      status = deflation ? BlockListOfPolesToCompactMatrixWithDeflation(P, M, threshold)
                         : BlockListOfPolesToCompactMatrix(P, M, threshold);
      break;
    }
    default:
      status = BlockNaturalImpurityOrbitalMatrixToCompactMatrix(
          static_cast<const BlockNaturalImpurityOrbitalMatrixType*>(R->Representation), M);
      break;
  }
  if (status != 0) return Failure(1, "The dense matrix could not be made in %s\n", who);
  return 0;
}

int BlockListOfPolesInversedToCompactMatrix(const BlockListOfPoles* poles, CompactMatrixType* M) {
  const char* who = "BlockListOfPolesInversedToCompactMatrix";
  const size_t n = poles->BlockSize;
  const size_t dim = (static_cast<size_t>(poles->N) + 1) * n;
  std::vector<cplx> S;
  std::vector<double> D;
  try {
    if (WeightRoots(*poles, &S, &D, who) != 0) return 1;
  } catch (const std::bad_alloc&) {
    return Failure(1, "malloc failed in %s\n", who);
  }
  OwnedMatrix X;
  X->Ni = X->Nj = static_cast<uint32_t>(dim);
  X->IsComplex = poles->QComplex;
  if (InitCompactMatrix(X.get()) != 0) return Failure(1, "InitCompactMatrix failed in %s\n", who);
  double* d = static_cast<double*>(X->Data);
  for (size_t r = 0; r < n; ++r)
    for (size_t c = 0; c < n; ++c)
      SetBlockValue(d, X->IsComplex, r * dim + c, BlockValue(poles->a0, poles->QComplex, r * n + c));
  for (size_t k = 0; k < poles->N; ++k) {
    const size_t at = (k + 1) * n;
    for (size_t r = 0; r < n; ++r) {
      SetBlockValue(d, X->IsComplex, (at + r) * dim + at + r, D[k * n + r]);
      for (size_t c = 0; c < n; ++c) {
        const cplx s = S[k * n * n + r * n + c];
        SetBlockValue(d, X->IsComplex, (at + r) * dim + c, s);
        SetBlockValue(d, X->IsComplex, c * dim + at + r, std::conj(s));
      }
    }
  }
  *M = X.release();
  return 0;
}

int CompactMatrixBlockBandTridiagonalizeHermitianNoReorthogonalization(const CompactMatrixType* H,
                                                                       BlockTriDiagonalMatrixType* chain,
                                                                       double threshold, unsigned N,
                                                                       unsigned BlockSize) {
  const char* who = "CompactMatrixBlockBandTridiagonalizeHermitianNoReorthogonalization";
  const size_t n = H->Ni;
  if (N < 2) return Failure(1, "%s needs at least 2 levels, not %u\n", who, N);
  if (H->Ni != H->Nj || BlockSize == 0 || BlockSize > n)
    return Failure(1,
                   "%s needs a square matrix and a block size from 1 to its order (%ux%u, block size %u)\n",
                   who, H->Ni, H->Nj, BlockSize);
  OwnedChain T;
  T->N = N;
  T->BlockSize = BlockSize;
  T->QComplex = H->IsComplex ? 1 : 0;
  if (InitBlockTridiagonalMatrix(T.get()) != 0)
    return Failure(1, "InitBlockTridiagonalMatrix failed in %s\n", who);
  OwnedMatrix previous;
  OwnedMatrix current;
  current->Ni = BlockSize;
  current->Nj = static_cast<uint32_t>(n);
  if (InitCompactIdentityMatrix(current.get()) != 0)
    return Failure(1,
                   "Error in InitCompactIdentityMatrix in CompactMatrixBlockBandTridiagonalizeHermitian\n");
  OwnedMatrix A;
  OwnedMatrix B;
  // A_k = Q_k H Q_k^H.
  auto onsite = [&](size_t k) {
    FreeCompactMatrix(A.get());
    if (CompactMatrixMultiply3('N', 'N', 'C', current.get(), H, current.get(), A.get()) != 0) return 1;
    return StoreCompact(*T, BlockTriDiagonalABlock(*T, k), *A);
  };
  if (onsite(1) != 0) return Failure(1, "CompactMatrixMultiply3 failed in %s\n", who);
  const size_t b = BlockSize, width = T->QComplex ? 2 : 1;
  const double ratio = DependentRatio(threshold);
  ChainScale scale;
  std::vector<double> sizes(b);
  for (size_t k = 1; k < N; ++k) {
    // R = H Q_k^H - Q_(k-1)^H B_(k-1)^H - Q_k^H A_k, then R = Q_(k+1)^H B_k.
    OwnedMatrix R;
    if (CompactMatrixMultiply('N', 'C', H, current.get(), R.get()) != 0 ||
        CompactMatrixAddMultiply('C', 'N', current.get(), A.get(), R.get(), -1, 0, 1, 0) != 0 ||
        (k > 1 && CompactMatrixAddMultiply('C', 'C', previous.get(), B.get(), R.get(), -1, 0, 1, 0) != 0))
      return Failure(1, "CompactMatrixMultiply failed in %s\n", who);
    // Column c of R came from H q_c: it is judged against the part of H q_c outside level k, its
    // coupling back to level k - 1 (column c of B_(k-1)) and what is left of it, which does not
    // depend on the energy zero; and against the rounding of the chain so far.
    scale.TakeBlock(BlockTriDiagonalABlock(*T, k), b, width, true);
    if (k > 1) scale.TakeBlock(BlockTriDiagonalBBlock(*T, k - 1), b, width, false);
    const double* r = static_cast<const double*>(R->Data);
    for (size_t c = 0; c < b; ++c) {
      const double back =
          k > 1 ? BlockTriDiagonalColumnSize(*T, BlockTriDiagonalBBlock(*T, k - 1), static_cast<uint32_t>(c))
                : 0.0;
      double left = 0;
      for (size_t i = 0; i < n; ++i) left += std::norm(BlockValue(r, R->IsComplex, i * b + c));
      sizes[c] = std::fmax(std::hypot(back, std::sqrt(left)), scale.Floor() / ratio);
    }
    OwnedMatrix next;
    FreeCompactMatrix(B.get());
    const int singular = RectangularQR(R.get(), sizes, ratio, next.get(), B.get());
    if (singular < 0) return Failure(1, "The QR decomposition of the residual failed in %s\n", who);
    if (singular > 0)
      Failure(0, "%i Singular values found at block level %i, deflation needed but not implemented\n",
              singular, static_cast<int>(k));
    // R = Q_(k+1)^H B: B couples level k to level k + 1 from below the diagonal, and the chain
    // holds the block above it.
    if (StoreCompact(*T, BlockTriDiagonalBBlock(*T, k), *B, true) != 0)
      return Failure(1, "The coupling block has the wrong shape in %s\n", who);
    previous = std::move(current);
    current = std::move(next);
    if (onsite(k + 1) != 0) return Failure(1, "CompactMatrixMultiply3 failed in %s\n", who);
  }
  *chain = T.release();
  return 0;
}
