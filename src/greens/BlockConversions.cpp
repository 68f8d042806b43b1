// Conversions between the block chain, block star, block pole list and block natural-impurity-
// orbital form, the fixed-grid binning of a chain's poles, and the conversions not provided.
#include "greens/BlockConversions.h"

#include <cmath>
#include <complex>
#include <cstring>
#include <new>
#include <vector>

#include "core/CompactMatrixEigen.h"
#include "core/Failure.h"
#include "core/Owned.h"
#include "greens/BlockDenseForms.h"
#include "greens/BlockPoleLanczos.h"
#include "greens/BlockStorage.h"

namespace {

using cplx = std::complex<double>;
using OwnedMatrix = Owned<CompactMatrixType, FreeCompactMatrix>;
using OwnedChain = Owned<BlockTriDiagonalMatrixType, FreeBlockTridiagonalMatrix>;
using OwnedList = Owned<BlockListOfPoles, FreeBlockListOfPoles>;
using OwnedStar = Owned<BlockAndersonMatrixType, FreeBlockAndersonMatrix>;
using OwnedForm = Owned<BlockNaturalImpurityOrbitalMatrixType, FreeBlockNaturalImpurityOrbitalMatrix>;

// This is the spacing of doubles at 1. It serves as the chop limit of the fixed-grid list and as
// the Lanczos threshold on the way from poles to a star.
constexpr double kEps = 2.220446049250313e-16;
// Weight floor for the two end poles of the fixed grid; it keeps their weighted mean from becoming
// 0/0 when neither side carries weight.
constexpr double kTiny = 2.2250738585072014e-307;

// The poles of the dense matrix H seen through the weight block B0 (first n columns of V),
// constant block A0 (of the kind aComplex) and mu.
int DenseToPoles(const CompactMatrixType& H, const double* B0, const double* A0, int complex, uint32_t n,
                 double mu, BlockListOfPoles* P, const char* who) {
  // The list is built in L and handed to P only at the end, so a failure on the way leaves P as it
  // was and L is freed on return.
  OwnedList L;
  // With no level behind the constant block there is nothing to diagonalise. The result is a list
  // of zero poles that still carries the block size, the kind, A0 and mu.
  if (H.Ni == 0) {
    L->N = 0;
    L->BlockSize = n;
    L->QComplex = complex;
    if (InitBlockListOfPoles(L.get()) != 0) return Failure(1, "InitBlockListOfPoles failed in %s\n", who);
  } else {
    // V has one row for each of the n orbitals and one column for each row of H. Only its leading
    // n x n square is filled, because only the first level of H couples to the weight block, so H
    // must have at least n rows.
    OwnedMatrix V;
    V->Ni = n;
    V->Nj = H.Ni;
    V->IsComplex = complex;
    if (InitCompactMatrix(V.get()) != 0) return Failure(1, "InitCompactMatrix failed in %s\n", who);
    double* v = static_cast<double*>(V->Data);
    // The column stride is H.Ni on the V side and n on the B0 side. With n = 2 and H.Ni = 6,
    // element (1, 0) goes from index 2 of B0 to index 6 of V.
    for (size_t r = 0; r < n; ++r)
      for (size_t c = 0; c < n; ++c)
        SetBlockValue(v, complex, r * H.Ni + c, BlockValue(B0, complex, r * n + c));
    if (HermitianCompactMatrixToBlockListOfPoles(&H, L.get(), V.get()) != 0)
      return Failure(1, "HermitianCompactMatrixToListOfPoles failed in %s\n", who);
    // The diagonalisation may hand back a real list although the source is complex. It is promoted
    // before A0 is added, since the imaginary part of A0 would otherwise have no place to go.
    if (complex && !L->QComplex && MakeRealBlockListOfPolesComplex(L.get()) != 0)
      return Failure(1, "MakeRealBlockListOfPolesComplex failed in %s\n", who);
  }
  // A0 is added to the constant block of the list rather than copied over it, so whatever the
  // previous step left there is kept.
  AddBlockValues(L->a0, L->QComplex, A0, complex, static_cast<size_t>(n) * n, 1.0);
  L->mu = mu;
  *P = L.release();
  return 0;
}

}  // namespace

// Writes the levels behind the constant block as one dense matrix H and lets DenseToPoles
// diagonalise it. Block 0 of the B array is the weight through which H is seen, and block 0 of the
// A array becomes the constant block. Returns 1 after a message on failure.
int BlockTriDiagonalMatrixToBlockListOfPoles(const BlockTriDiagonalMatrixType* M, BlockListOfPoles* P) {
  const char* who = "BlockTriDiagonalMatrixToBlockListOfPoles";
  OwnedMatrix H;
  if (BlockTriDiagonalMatrixToCompactMatrix(M, H.get()) != 0)
    return Failure(1, "BlockTriDiagonalMatrixToCompactMatrix failed in %s\n", who);
  return DenseToPoles(*H, BlockTriDiagonalBBlock(*M, 0), BlockTriDiagonalABlock(*M, 0), M->QComplex,
                      M->BlockSize, M->mu, P, who);
}

// Same route as for the chain, with the star's own dense form. S->B and S->A are passed as bare
// pointers because DenseToPoles reads only the first block of each.
int BlockAndersonMatrixToBlockListOfPoles(const BlockAndersonMatrixType* S, BlockListOfPoles* P) {
  const char* who = "BlockAndersonMatrixToBlockListOfPoles";
  OwnedMatrix H;
  if (BlockAndersonMatrixToCompactMatrix(S, H.get()) != 0)
    return Failure(1, "BlockAndersonMatrixToCompactMatrix failed in %s\n", who);
  return DenseToPoles(*H, S->B, S->A, S->QComplex, S->BlockSize, S->mu, P, who);
}

// Diagonalises the chain and shares each eigenvalue's weight between fixed grid poles instead of
// keeping one pole per eigenvalue. The list has m + 3 poles whatever the chain length: m + 1 grid
// points from Emin to Emax and one collecting pole beyond each end. Emin and Emax must differ,
// since their distance over m is used as a divisor.
int BlockTriDiagonalMatrixToBlockListOfPolesFixedGrid(const BlockTriDiagonalMatrixType* M,
                                                      BlockListOfPoles* P, double Emin, double Emax,
                                                      unsigned m) {
  const char* who = "BlockTriDiagonalMatrixToBlockListOfPolesFixedGrid";
  if (m == 0) return Failure(1, "%s needs at least one grid interval\n", who);
  const size_t b = M->BlockSize;
  OwnedMatrix H;
  if (BlockTriDiagonalMatrixToCompactMatrix(M, H.get()) != 0)
    return Failure(1, "BlockTriDiagonalMatrixToCompactMatrix failed in %s\n", who);
  const size_t dim = H->Ni;
  std::vector<double> e;
  try {
    // At least one element is reserved so that the array is never empty, even for a chain without
    // levels.
    e.assign(dim > 0 ? dim : 1, 0.0);
  } catch (const std::bad_alloc&) {
    return Failure(1, "InitCompactMatrix failed in %s\n", who);
  }
  OwnedMatrix X;
  // Row r of X holds eigenvector r and e[r] its eigenvalue. The call is skipped when dim is 0; X
  // then has no data, and the loop over r below does not run.
  if (dim > 0 && CompactMatrixEigensystem(H.get(), X.get(), e.data()) != 0)
    return Failure(1, "CompactMatrixEigensystem failed in %s\n", who);
  OwnedList L;
  L->N = m + 3;
  L->BlockSize = M->BlockSize;
  L->QComplex = M->QComplex;
  if (InitBlockListOfPoles(L.get()) != 0) return Failure(1, "InitBlockListOfPoles failed in %s\n", who);
  const double dE = (Emax - Emin) / m;
  // k is converted to double before 1 is subtracted, as the unsigned difference would wrap at k =
  // 0. With Emin = -1, Emax = 1 and m = 4 the step is 0.5 and the poles lie at -1.5, -1, -0.5, 0,
  // 0.5, 1 and 1.5.
  for (size_t k = 0; k < L->N; ++k) BlockListOfPolesEnergy(*L, k) = Emin + (static_cast<double>(k) - 1) * dE;
  // Trace weight collected so far on the first and the last pole.
  double collected[2] = {0, 0};
  const double* x = dim > 0 ? static_cast<const double*>(X->Data) : nullptr;
  std::vector<cplx> W(b * b);
  for (size_t r = 0; r < dim; ++r) {
    // The first level of the eigenvector: W = x x^H, which conj(B0) . B0^T turns into u u^H.
    double w = 0;
    // Only the first b components matter, because B0 couples to the first level alone. w is the
    // trace of W, used as the scalar weight when an end pole is moved.
    for (size_t a = 0; a < b; ++a) {
      const cplx xa = BlockValue(x, X->IsComplex, r * dim + a);
      w += std::norm(xa);
      for (size_t c = 0; c < b; ++c) W[a * b + c] = xa * std::conj(BlockValue(x, X->IsComplex, r * dim + c));
    }
    // Adds f times the current W to the weight of pole k. W is captured by reference, so each call
    // uses the eigenvector of the present pass.
    auto add = [&](size_t k, double f) {
      double* to = BlockListOfPolesWeight(*L, k);
      for (size_t i = 0; i < b * b; ++i)
        SetBlockValue(to, L->QComplex, i, BlockValue(to, L->QComplex, i) + f * W[i]);
    };
    // t is the eigenvalue's position in units of the grid step and p the interval it falls in.
    // Pole indices are one higher than grid positions, because pole 0 lies below Emin.
    const double t = (e[r] - Emin) / dE;
    const double p = std::floor(t);
    if (p >= 0 && p < m) {
      const size_t k = static_cast<size_t>(p);
      // The split is linear, which keeps both the total weight and the mean energy. On the grid
      // -1..1 with m = 4, an eigenvalue of 0.1 gives t = 2.2 and p = 2: 0.8 of W goes to pole 3 at
      // 0 and 0.2 to pole 4 at 0.5, and 0.8 * 0 + 0.2 * 0.5 = 0.1.
      add(k + 1, 1 - (t - p));
      add(k + 2, t - p);
      continue;
    }
    // An eigenvalue equal to Emax has p = m and so goes to the upper collecting pole m + 2, not to
    // the grid pole at Emax. One equal to Emin stays in the grid and puts all its weight on pole
    // 1.
    const bool above = p >= m;
    const size_t k = above ? m + 2 : 0;
    double& O = collected[above ? 1 : 0];
    double O1 = O;
    double w1 = w;
    // When both the collected and the new weight vanish, the floor makes them equal, so the pole
    // moves halfway towards e[r]. The floor enters only the local copies, never the sum kept in
    // collected.
    if (O + w < kTiny) {
      O1 += kTiny;
      w1 += kTiny;
    }
    double& E = BlockListOfPolesEnergy(*L, k);
    // The collecting pole moves to the trace-weighted mean of what it has taken up; its starting
    // energy drops out as soon as real weight arrives. If 2 with weight 0.3 is followed by 3 with
    // weight 0.1, the pole goes to 2 and then to (0.1 * 3 + 0.3 * 2) / 0.4 = 2.25.
    E = (w1 * e[r] + O1 * E) / (O1 + w1);
    O += w;
    add(k, 1.0);
  }
  const CompactMatrixType B0 = BlockMatrixView(BlockTriDiagonalBBlock(*M, 0), M->BlockSize, M->QComplex);
  // B0 is applied once to the finished poles rather than to each eigenvector. The means of the end
  // poles therefore rest on the trace of W before B0 enters.
  if (BlockListOfPolesTransformInlinecT(L.get(), &B0) != 0)
    return Failure(1, "BlockListOfPolesTransformInlinecT failed in %s\n", who);
  ChopBlockListOfPoles(L.get(), kEps);
  std::memcpy(L->name, M->name, sizeof L->name);
  L->mu = M->mu;
  *P = L.release();
  return 0;
}

// Turns the conduction and the valence chain into poles separately and merges them into one list,
// then adds A0 as the constant block. L starts as the conduction list and takes in the valence
// one.
int BlockNaturalImpurityOrbitalMatrixToBlockListOfPoles(const BlockNaturalImpurityOrbitalMatrixType* F,
                                                        BlockListOfPoles* P) {
  const char* who = "BlockNaturalImpurityOrbitalMatrixToBlockListOfPoles";
  OwnedList L;
  OwnedList val;
  if (BlockTriDiagonalMatrixToBlockListOfPoles(&F->con, L.get()) != 0 ||
      BlockTriDiagonalMatrixToBlockListOfPoles(&F->val, val.get()) != 0)
    return Failure(1, "BlockTriDiagonalMatrixToBlockListOfPoles failed in %s\n", who);
  if (AddBlockListOfPoles(L.get(), *val) != 0) return Failure(1, "AddBlockListOfPoles failed in %s\n", who);
  // A complex A0 needs a complex list even when both chains are real, or its imaginary part would
  // be lost in the addition below.
  if (F->A0.IsComplex && !L->QComplex && MakeRealBlockListOfPolesComplex(L.get()) != 0)
    return Failure(1, "MakeRealBlockListOfPolesComplex failed in %s\n", who);
  // The addition below reads BlockSize squared values from A0.Data, so a block of another shape
  // must be refused first.
  if (F->A0.Ni != L->BlockSize || F->A0.Nj != L->BlockSize)
    return Failure(1, "The constant block does not fit the block size in %s\n", who);
  AddBlockValues(L->a0, L->QComplex, static_cast<const double*>(F->A0.Data), F->A0.IsComplex,
                 static_cast<size_t>(L->BlockSize) * L->BlockSize, 1.0);
  *P = L.release();
  return 0;
}

// Keeps the constant block and the first level of the chain and diagonalises all the levels behind
// it, so that each of them couples to the first level directly. The block count stays N. M is a
// copy of the header only and its blocks are just read. S is assigned last, after every step has
// succeeded.
int BlockTriDiagonalMatrixToBlockAndersonMatrix(BlockTriDiagonalMatrixType M, BlockAndersonMatrixType* S) {
  const char* who = "BlockTriDiagonalMatrixToBlockAndersonMatrix";
  const size_t b = M.BlockSize;
  if (M.N == 0) return Failure(1, "%s needs a chain of at least one level\n", who);
  // Number of orbitals behind the first level. For N = 1 it is 0: no eigenvectors are computed, B1
  // stays null and the star is just the constant block, one level and their coupling.
  const size_t baths = (M.N - 1) * b;
  OwnedMatrix X;
  std::vector<double> e(baths > 0 ? baths : 1);
  if (baths > 0) {
    OwnedMatrix H;
    if (BlockTriDiagonalMatrixPartToCompactMatrix(&M, H.get(), 1, M.N - 1) != 0)
      return Failure(1, "BlockTriDiagonalMatrixPartToCompactMatrix failed in %s\n", who);
    if (CompactMatrixEigensystem(H.get(), X.get(), e.data()) != 0)
      return Failure(1, "CompactMatrixEigensystem failed in %s\n", who);
  }
  OwnedStar T;
  T->N = M.N;
  T->BlockSize = M.BlockSize;
  T->QComplex = M.QComplex;
  if (InitBlockAndersonMatrix(T.get()) != 0) return Failure(1, "InitBlockAndersonMatrix failed in %s\n", who);
  const size_t square = BlockDoubles(b * b, M.QComplex);
  std::memcpy(T->A, BlockTriDiagonalABlock(M, 0), sizeof(double) * square);
  std::memcpy(T->B, BlockTriDiagonalBBlock(M, 0), sizeof(double) * square);
  // Block 1, the first level, is copied unrotated, because it is the one the bath couples to. It
  // exists because N = 0 was refused above.
  std::memcpy(T->A + square, BlockTriDiagonalABlock(M, 1), sizeof(double) * square);
  // Bath block k holds b eigenvalues of the chain below its first level; its coupling is the
  // matching columns of B1 P, P[j][l] the component of eigenvector l on level 2.
  const double* x = baths > 0 ? static_cast<const double*>(X->Data) : nullptr;
  const double* B1 = M.N > 1 ? BlockTriDiagonalBBlock(M, 1) : nullptr;
  // Eigenvalues fill the bath blocks in order, b to a block, each on the diagonal. With b = 2 and
  // N = 3 there are four, and l = 3 gives k = 3 and c = 1: the value goes to element (1, 1) of
  // block 3 of A and its coupling to column 1 of block 2 of B.
  for (size_t l = 0; l < baths; ++l) {
    const size_t k = l / b + 2;
    const size_t c = l % b;
    SetBlockValue(T->A + k * square, T->QComplex, c * b + c, e[l]);
    // Only the first b components of the eigenvector enter, since B1 links the first level to the
    // next one and to nothing further down.
    for (size_t r = 0; r < b; ++r) {
      cplx w = 0;
      for (size_t j = 0; j < b; ++j)
        w += BlockValue(B1, M.QComplex, r * b + j) * BlockValue(x, X->IsComplex, l * baths + j);
      SetBlockValue(T->B + (k - 1) * square, T->QComplex, r * b + c, w);
    }
  }
  std::memcpy(T->name, M.name, sizeof T->name);
  T->mu = M.mu;
  *S = T.release();
  return 0;
}

// Splits the poles at mu, smeared by kT, into a conduction and a valence list and turns each into
// a chain of its own, with ncon and nval as the level limits. G owns the parts as they are filled,
// so an early return frees them and leaves F untouched.
int BlockListOfPolesToBlockNaturalImpurityOrbitalMatrix(const BlockListOfPoles* P,
                                                        BlockNaturalImpurityOrbitalMatrixType* F, double kT,
                                                        unsigned nval, unsigned ncon) {
  const char* who = "BlockListOfPolesToBlockNaturalImpurityOrbitalMatrix";
  // A thousand times kEps, a looser cut than the one used on the way to a star.
  const double threshold = 2.220446049250313e-13;
  OwnedForm G;
  std::memcpy(G->name, P->name, sizeof G->name);
  G->mu = P->mu;
  G->QComplex = P->QComplex;
  G->BlockSize = P->BlockSize;
  G->epsilon = kBlockNaturalImpurityOrbitalEpsilon;
  G->A0.Ni = G->A0.Nj = P->BlockSize;
  G->A0.IsComplex = P->QComplex;
  if (InitCompactMatrix(&G->A0) != 0) return Failure(1, "InitCompactMatrix failed in %s\n", who);
  std::memcpy(G->A0.Data, P->a0,
              sizeof(double) * BlockDoubles(static_cast<size_t>(P->BlockSize) * P->BlockSize, P->QComplex));
  OwnedList val;
  OwnedList con;
  if (CopyBlockListOfPolesCon(*P, con.get(), P->mu, kT) != 0 ||
      CopyBlockListOfPolesVal(*P, val.get(), P->mu, kT) != 0)
    return Failure(1, "CopyBlockListOfPoles failed in %s\n", who);
  const size_t square = BlockDoubles(static_cast<size_t>(P->BlockSize) * P->BlockSize, P->QComplex);
  // The constant block already lives in G->A0. The conversion back to poles sums A0 with what the
  // two chains give, so leaving it in the lists would count it more than once.
  std::memset(con->a0, 0, sizeof(double) * square);
  std::memset(val->a0, 0, sizeof(double) * square);
  if (BlockListOfPolesToBlockTridiagonalMatrix(*con, &G->con, ncon, threshold) != 0 ||
      BlockListOfPolesToBlockTridiagonalMatrix(*val, &G->val, nval, threshold) != 0)
    return Failure(1, "BlockListOfPolesToBlockTridiagonalMatrix failed in %s\n", who);
  // This step gets only G, so both chains must be in place before it runs.
  if (SetTMTFromValandConInBlockNaturalImpurityOrbitalMatrixType(G.get()) != 0)
    return Failure(1, "SetTMTFromValandConInBlockNaturalImpurityOrbitalMatrixType failed in %s\n", who);
  *F = G.release();
  return 0;
}

// Goes through the pole list, because the split into occupied and empty parts is made on poles and
// not on bath blocks. Either side may end up with most of the weight, so both chains get the same
// level limit.
int BlockAndersonMatrixToBlockNaturalImpurityOrbitalMatrix(const BlockAndersonMatrixType* S,
                                                           BlockNaturalImpurityOrbitalMatrixType* F,
                                                           double kT) {
  const char* who = "BlockAndersonMatrixToBlockNaturalImpurityOrbitalMatrix";
  OwnedList L;
  if (BlockAndersonMatrixToBlockListOfPoles(S, L.get()) != 0)
    return Failure(1, "BlockAndersonMatrixToBlockListOfPoles failed in %s\n", who);
  if (BlockListOfPolesToBlockNaturalImpurityOrbitalMatrix(L.get(), F, kT, S->N + 1, S->N + 1) != 0)
    return Failure(1, "BlockListOfPolesToBlockNaturalImpurityOrbitalMatrix failed in %s\n", who);
  return 0;
}

// Same path as from the star, with the chain's own N as the limit for both sides.
int BlockTriDiagonalMatrixToBlockNaturalImpurityMatrix(BlockTriDiagonalMatrixType M,
                                                       BlockNaturalImpurityOrbitalMatrixType* F, double kT) {
  const char* who = "BlockTriDiagonalMatrixToBlockNaturalImpurityMatrix";
  OwnedList L;
  if (BlockTriDiagonalMatrixToBlockListOfPoles(&M, L.get()) != 0)
    return Failure(1, "BlockTriDiagonalMatrixToBlockListOfPoles failed in %s\n", who);
  if (BlockListOfPolesToBlockNaturalImpurityOrbitalMatrix(L.get(), F, kT, M.N, M.N) != 0)
    return Failure(1, "BlockListOfPolesToBlockNaturalImpurityOrbitalMatrix failed in %s\n", who);
  return 0;
}

// There is no direct route: the poles are first brought to a chain of at most the given levels,
// whose tail is then diagonalised into bath blocks. A list that yields a chain of no levels fails,
// since the second step needs at least one.
int BlockListOfPolesToBlockAndersonMatrix(BlockListOfPoles P, BlockAndersonMatrixType* S, unsigned levels) {
  const char* who = "BlockListOfPolesToBlockAndersonMatrix";
  OwnedChain T;
  if (BlockListOfPolesToBlockTridiagonalMatrix(P, T.get(), levels, kEps) != 0)
    return Failure(1, "BlockListOfPolesToBlockTridiagonalMatrix failed in %s\n", who);
  // Rounding noise is cut, at ten times kEps, before the diagonalisation, so that it does not
  // enter the eigenvectors and the bath couplings.
  BlockTridiagonalMatrixChopScaled(T.get(), 2.220446049250313e-15);
  if (BlockTriDiagonalMatrixToBlockAndersonMatrix(*T, S) != 0)
    return Failure(1, "BlockTriDiagonalMatrixToBlockAndersonMatrix failed in %s\n", who);
  return 0;
}

// Merges both chains into one pole list before building the star. The level limit comes from the
// merged list, L->N + 1, because neither chain alone tells how many poles there are.
int BlockNaturalImpurityOrbitalMatrixToBlockAndersonMatrix(const BlockNaturalImpurityOrbitalMatrixType* F,
                                                           BlockAndersonMatrixType* S) {
  const char* who = "BlockNaturalImpurityOrbitalMatrixToBlockAndersonMatrix";
  OwnedList L;
  if (BlockNaturalImpurityOrbitalMatrixToBlockListOfPoles(F, L.get()) != 0)
    return Failure(1, "BlockNaturalImpurityOrbitalMatrixToBlockListOfPoles failed in %s\n", who);
  if (BlockListOfPolesToBlockAndersonMatrix(*L, S, L->N + 1) != 0)
    return Failure(1, "BlockListOfPolesToBlockAndersonMatrix failed in %s\n", who);
  return 0;
}

// Runs the star through its poles and back, which gives a chain seen from the same first block.
// The caller's threshold goes straight to the tridiagonalisation.
int BlockAndersonMatrixToBlockTridiagonalMatrix(const BlockAndersonMatrixType* S,
                                                BlockTriDiagonalMatrixType* M, double threshold) {
  const char* who = "BlockAndersonMatrixToBlockTridiagonalMatrix";
  OwnedList L;
  if (BlockAndersonMatrixToBlockListOfPoles(S, L.get()) != 0)
    return Failure(1, "BlockAndersonMatrixToBlockListOfPoles failed in %s\n", who);
  if (BlockListOfPolesToBlockTridiagonalMatrix(*L, M, S->N + 1, threshold) != 0)
    return Failure(1, "BlockListOfPolesToBlockTridiagonalMatrix failed in %s\n", who);
  return 0;
}

// Joins the valence and conduction sides into a single chain by way of the merged list, with L->N
// + 1 as the level limit and the caller's threshold.
int BlockNaturalImpurityOrbitalMatrixToBlockTridiagonalMatrix(const BlockNaturalImpurityOrbitalMatrixType* F,
                                                              BlockTriDiagonalMatrixType* M,
                                                              double threshold) {
  const char* who = "BlockNaturalImpurityOrbitalMatrixToBlockTridiagonalMatrix";
  OwnedList L;
  if (BlockNaturalImpurityOrbitalMatrixToBlockListOfPoles(F, L.get()) != 0)
    return Failure(1, "BlockNaturalImpurityOrbitalMatrixToBlockListOfPoles failed in %s\n", who);
  if (BlockListOfPolesToBlockTridiagonalMatrix(*L, M, L->N + 1, threshold) != 0)
    return Failure(1, "BlockListOfPolesToBlockTridiagonalMatrix failed in %s\n", who);
  return 0;
}

int BlockMatrixToTightBinding(const BlockListOfPoles*, TightBindingDef*) {
  return 0;
}

int BlockMatrixToTightBinding(const BlockNaturalImpurityOrbitalMatrixType*, TightBindingDef*) {
  return 0;
}

int BlockAndersonMatrixToSpectra(double, const BlockAndersonMatrixType*, SpectraType*, double, double,
                                 unsigned, double) {
  return Failure(1, "Not implemented BlockAndersonMatrixToSpectra\n");
}

int BlockAndersonMatrixToBlockListOfPolesVariableGrid(const BlockAndersonMatrixType*, BlockListOfPoles*,
                                                      const double*, unsigned) {
  return Failure(1, "Not implemented BlockAndersonMatrixToBlockListOfPoles\n");
}

int BlockTriDiagonalMatrixToBlockListOfPolesVariableGrid(const BlockTriDiagonalMatrixType*, BlockListOfPoles*,
                                                         const double*, unsigned) {
  return Failure(1, "not yet implemented BlockTriDiagonalMatrixToBlockListOfPolesVariableGrid\n");
}

int BlockNaturalImpurityOrbitalMatrixToBlockListOfPolesVariableGrid(
    const BlockNaturalImpurityOrbitalMatrixType*, BlockListOfPoles*, const double*, unsigned) {
  return Failure(1, "Not implemented BlockNaturalImpurityOrbitalMatrixToBlockListOfPolesVariableGrid\n");
}
