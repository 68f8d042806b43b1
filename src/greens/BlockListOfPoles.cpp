// Block pole lists: life cycle, copies, kind changes, cut, scaling, shift, sum, mixture,
// mirror symmetrisation, ordering, the pole list of a projected Hermitian matrix and basis
// changes of the weights.
#include "greens/BlockListOfPoles.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/CompactMatrixEigen.h"
#include "core/CompactMatrixProducts.h"
#include "core/Failure.h"
#include "core/Owned.h"
#include "core/SpecialFunctions.h"
#include "greens/BlockStorage.h"
#include "greens/ListOfPoles.h"

namespace {

// Used by MixBlockListOfPoles as the distance from 0 or 1 below which alpha counts as that end
// point, which also keeps its division by 1 - alpha away from zero.
constexpr double kEps = 2.220446049250313e-16;  // 2^-52

using OwnedList = Owned<BlockListOfPoles, FreeBlockListOfPoles>;
using OwnedMatrix = Owned<CompactMatrixType, FreeCompactMatrix>;

// Values in a list of N poles of block size n: (N+1)(n^2+1) - 1; false when that overflows.
bool ListCount(size_t N, uint32_t n, size_t* count) {
  // Two steps: the N weight blocks plus N energies, then one more block for the constant. For N =
  // 3 and n = 2 that is 3 * 4 + 3 = 15, then 15 + 4 = 19 values.
  size_t records = 0;
  return BlockValueCount(N, n, N, &records) && BlockValueCount(1, n, records, count);
}

// Drops the overflow result, because the N and BlockSize of an initialised list have already
// passed the check in InitBlockListOfPoles. Changing either field by hand afterwards makes this
// count disagree with the array.
size_t ListCount(const BlockListOfPoles& P) {
  size_t count = 0;
  ListCount(P.N, P.BlockSize, &count);
  return count;
}

size_t ListDoubles(const BlockListOfPoles& P) {
  return BlockDoubles(ListCount(P), P.QComplex);
}

size_t BlockDoublesOf(const BlockListOfPoles& P) {
  return static_cast<size_t>(P.BlockSize) * P.BlockSize * BlockListOfPolesValueDoubles(P);
}

// a0 is derived from values, N, BlockSize and QComplex, so it must be set again after a change to
// any of them and before anything reads or scales the constant block.
void SetConstantBlock(BlockListOfPoles* P) {
  P->a0 = BlockListOfPolesRecord(*P, P->N);
}

// Takes over the array v (count values of the kind) in place of P's own.
void TakeValues(BlockListOfPoles* P, double* v, int complex) {
  // The old array goes only after the caller has built v, so a failed conversion leaves the list
  // intact. QComplex must be set before a0 is recomputed, since the record length depends on it: 5
  // doubles for a real 2 x 2 block, 10 for a complex one.
  std::free(P->values);
  P->values = v;
  P->QComplex = complex;
  SetConstantBlock(P);
}

// Multiplies the weight block of pole k by x.
void ScaleWeight(const BlockListOfPoles& P, size_t k, double x) {
  double* w = BlockListOfPolesWeight(P, k);
  const size_t m = BlockDoublesOf(P);
  for (size_t i = 0; i < m; ++i) w[i] *= x;
}

// count values of the kind fromComplex copied into storage of the kind of to (a complex to
// from a real source gets imaginary parts 0).
void CopyValues(double* to, int toComplex, const double* from, int fromComplex, size_t count) {
  // Only equal kinds or real into complex are handled. Complex into real has no branch, so the
  // caller must make the target complex first, as AddBlockListOfPoles does.
  if (toComplex == fromComplex) {
    std::memcpy(to, from, sizeof(double) * BlockDoubles(count, toComplex));
  } else {
    for (size_t i = 0; i < count; ++i) {
      to[2 * i] = from[i];
      to[2 * i + 1] = 0;
    }
  }
}

// Shared by the Val and Con copies. It works on a private copy and hands it over at the end, so
// target is written only on success; whatever target pointed to before is overwritten, not freed.
// The constant block is copied unscaled into either form.
int CopyFermi(const BlockListOfPoles& source, BlockListOfPoles* target, double mu, double T, bool occupied,
              const char* caller) {
  OwnedList copy;
  if (CopyBlockListOfPoles(source, copy.get()) != 0)
    return Failure(1, "CopyBlockListOfPoles failed in %s\n", caller);
  for (size_t k = 0; k < copy->N; ++k) {
    // mu here is the argument, not the list's own mu, which is merely copied. As both forms use
    // the same f, a pole with f = 0.25 keeps a quarter of its weight in Val and three quarters in
    // Con.
    const double f = FermiFunction(BlockListOfPolesEnergy(*copy, k), mu, T);
    ScaleWeight(*copy, k, occupied ? f : 1.0 - f);
  }
  *target = copy.release();
  return 0;
}

// Diagonalises H, projects the rows of V on the eigenvectors and forms one rank-one weight per
// eigenvalue. For H = diag(1, 2) and V the single row (3, 4), the poles lie at 1 and 2 with
// weights 9 and 16, which add up to <v|v> = 25.
int HermitianToPoles(const CompactMatrixType* H, BlockListOfPoles* out, const CompactMatrixType* V,
                     CompactMatrixType* Uout, const char* caller) {
  if (H == nullptr || V == nullptr || out == nullptr)
    return Failure(1, "%s called without a matrix H, a matrix V or a result\n", caller);
  if (H->Ni != H->Nj || V->Nj != H->Ni) {
    return Failure(1,
                   "%s needs a square matrix H and a matrix V with one column per row of H (H is %ux%u, V is "
                   "%ux%u)\n",
                   caller, H->Ni, H->Nj, V->Ni, V->Nj);
  }
  const uint32_t m = H->Ni;
  const uint32_t n = V->Ni;
  MallocOwned<double[]> E = MallocArray<double>(m);
  if (E == nullptr) return Failure(1, "malloc failed in %s\n", caller);
  OwnedMatrix U;
  OwnedMatrix M;
  if (CompactMatrixEigensystem(H, U.get(), E.get()) != 0)
    return Failure(1, "CompactMatrixEigensystem failed in %s\n", caller);
  // M[k][j] = <u_k|v_j>.
  if (CompactMatrixMultiply('*', 'T', U.get(), V, M.get()) != 0)
    return Failure(1, "CompactMatrixMultiply failed in %s\n", caller);
  // The three sizes must be in place before Init, which allocates from them, and mu after it,
  // because Init resets mu to 0. The kind follows the product M, so it is complex as soon as M is.
  OwnedList P;
  P->BlockSize = n;
  P->N = m;
  P->QComplex = M->IsComplex;
  if (InitBlockListOfPoles(P.get()) != 0) return Failure(1, "InitBlockListOfPoles failed in %s\n", caller);
  P->mu = H->mu;
  const double* d = static_cast<const double*>(M->Data);
  for (size_t k = 0; k < m; ++k) {
    BlockListOfPolesEnergy(*P, k) = E[k];
    double* w = BlockListOfPolesWeight(*P, k);
    if (!M->IsComplex) {
      const double* row = d + k * n;
      for (size_t j = 0; j < n; ++j)
        for (size_t c = 0; c < n; ++c) w[j * n + c] = row[j] * row[c];
      continue;
    }
    const Complex16* row = reinterpret_cast<const Complex16*>(d) + k * n;
    for (size_t j = 0; j < n; ++j)
      for (size_t c = 0; c < n; ++c) {
        // W_k[j][c] is the conjugate of M[k][j] times M[k][c]. The conjugate sits on the first
        // factor, which makes the block Hermitian and cancels the arbitrary phase of each
        // eigenvector.
        const Complex16 x = Conjugate(row[j]) * row[c];
        w[2 * (j * n + c)] = x.re;
        w[2 * (j * n + c) + 1] = x.im;
      }
  }
  *out = P.release();
  // Results are handed over last, once nothing can fail any more. Without a Uout the eigenvectors
  // are released with the local owner.
  if (Uout != nullptr) *Uout = U.release();
  return 0;
}

// A square block of a list seen as a matrix that owns nothing.
CompactMatrixType BlockView(double* data, uint32_t n, int complex) {
  CompactMatrixType view;
  view.Ni = view.Nj = n;
  view.IsComplex = complex;
  view.Data = data;
  view.NotOwned = true;
  return view;
}

// out := the list with weights conj(T) W T^T, or T W T^dagger for nc. The result is complex
// whenever T is (a real list is read as complex), so nc needs no real-list form: for a real T
// the two products agree. out may be in itself: the result is built apart and taken over.
int ChangeBasis(const BlockListOfPoles* in, BlockListOfPoles* out, const CompactMatrixType* T, bool nc) {
  if (in == nullptr || out == nullptr || T == nullptr)
    return Failure(1, "BlockListOfPolesReduceDim called without a list, a result or a matrix T\n");
  if (T->Nj != in->BlockSize) {
    return Failure(1, "BlockListOfPolesReduceDim failed as T.Nj (%i) != A.BlockSize (%i)\n",
                   static_cast<int>(T->Nj), static_cast<int>(in->BlockSize));
  }
  OwnedList R;
  R->N = in->N;
  R->BlockSize = T->Ni;
  // The condition reads as (in complex or T complex) ? 1 : 0. The target must be complex in either
  // case, because the products below are written straight into its blocks.
  R->QComplex = in->QComplex || T->IsComplex ? 1 : 0;
  if (InitBlockListOfPoles(R.get()) != 0)
    return Failure(1, "InitBlockListOfPoles failed in BlockListOfPolesReduceDim\n");
  // Only energies and weights are carried over. The constant block and mu keep the zeros from
  // Init, so in's a0 does not reach the result. D is a view into R, so the product lands in the
  // new list without a further copy.
  for (size_t k = 0; k < in->N; ++k) {
    BlockListOfPolesEnergy(*R, k) = BlockListOfPolesEnergy(*in, k);
    const CompactMatrixType W = BlockView(BlockListOfPolesWeight(*in, k), in->BlockSize, in->QComplex);
    CompactMatrixType D = BlockView(BlockListOfPolesWeight(*R, k), R->BlockSize, R->QComplex);
    const int failed = nc ? CompactMatrixMultiply3PreAllocated('N', 'N', 'C', T, &W, T, &D)
                          : CompactMatrixMultiply3PreAllocated('*', 'N', 'T', T, &W, T, &D);
    if (failed) return Failure(1, "CompactMatrixMultiply3PreAllocated failed in BlockListOfPolesReduceDim\n");
  }
  // Freed only here, after the loop, because the W views read in's array up to the last pole. A
  // separate out is not freed, so it must own nothing on entry.
  if (out == in) FreeBlockListOfPoles(out);
  *out = R.release();
  return 0;
}

}  // namespace

// Reads N, BlockSize and QComplex, which the caller sets first. The values pointer is overwritten
// without being freed, so a list that already owns an array must go through FreeBlockListOfPoles
// before this call. With N = 0 just the constant block is allocated.
int InitBlockListOfPoles(BlockListOfPoles* P) {
  std::strcpy(P->name, "Block List Of Poles");
  size_t count = 0;
  P->values = ListCount(P->N, P->BlockSize, &count) ? AllocateBlockValues(count, P->QComplex) : nullptr;
  if (P->values == nullptr) {
    P->a0 = nullptr;
    return Failure(1, "malloc failed in InitBlockListOfPoles\n");
  }
  SetConstantBlock(P);
  P->mu = 0;
  return 0;
}

int FreeBlockListOfPoles(BlockListOfPoles* P) {
  std::free(P->values);
  P->values = nullptr;
  P->a0 = nullptr;
  return 0;
}

int CopyBlockListOfPoles(BlockListOfPoles source, BlockListOfPoles* target) {
  // The shape is set first because Init allocates from it; name and mu follow because Init
  // overwrites both. If Init fails, target already has the source's shape but holds no values.
  target->N = source.N;
  target->BlockSize = source.BlockSize;
  target->QComplex = source.QComplex;
  if (InitBlockListOfPoles(target) != 0)
    return Failure(1, "InitBlockListOfPoles failed in CopyBlockListOfPoles\n");
  std::memcpy(target->name, source.name, sizeof target->name);
  target->name[sizeof target->name - 1] = '\0';
  std::memcpy(target->values, source.values, sizeof(double) * ListDoubles(source));
  target->mu = source.mu;
  return 0;
}

int CopyBlockListOfPoles(BlockListOfPoles source, void* target) {
  return CopyBlockListOfPoles(source, static_cast<BlockListOfPoles*>(target));
}

int CopyBlockListOfPolesVal(BlockListOfPoles source, BlockListOfPoles* target, double mu, double T) {
  return CopyFermi(source, target, mu, T, true, "CopyBlockListOfPolesVal");
}

int CopyBlockListOfPolesCon(BlockListOfPoles source, BlockListOfPoles* target, double mu, double T) {
  return CopyFermi(source, target, mu, T, false, "CopyBlockListOfPolesCon");
}

// Needs two passes: the threshold is relative to the largest eigenvalue modulus of the whole list,
// which is known only after every block has been decomposed. The first offending pole in list
// order is reported; pole and eigenvalue are left unwritten when the result is false.
bool BlockListOfPolesHasIndefiniteWeight(const BlockListOfPoles& P, uint32_t* pole, double* eigenvalue) {
  const size_t n = P.BlockSize;
  if (P.N == 0 || n == 0 || P.values == nullptr) return false;
  std::vector<double> lambda(static_cast<size_t>(P.N) * n);
  double largest = 0;
  for (uint32_t k = 0; k < P.N; ++k) {
    const CompactMatrixType W = BlockListOfPolesWeightView(P, k);
    OwnedMatrix V;
    if (CompactMatrixEigensystem(&W, V.get(), lambda.data() + k * n) != 0) {
      *pole = k;
      *eigenvalue = std::nan("");
      return true;
    }
    for (size_t i = 0; i < n; ++i) largest = std::fmax(largest, std::fabs(lambda[k * n + i]));
  }
  for (uint32_t k = 0; k < P.N; ++k)
    for (size_t i = 0; i < n; ++i)
      if (!(lambda[k * n + i] >= -kNegativeWeightShare * largest)) {
        *pole = k;
        *eigenvalue = lambda[k * n + i];
        return true;
      }
  return false;
}

void ScaleBlockListOfPoles(BlockListOfPoles* P, double x) {
  for (size_t k = 0; k < P->N; ++k) ScaleWeight(*P, k, x);
  const size_t m = BlockDoublesOf(*P);
  for (size_t i = 0; i < m; ++i) P->a0[i] *= x;
}

void ScaleBlockListOfPoles(void* P, double x) {
  ScaleBlockListOfPoles(static_cast<BlockListOfPoles*>(P), x);
}

int ShiftBlockListOfPoles(BlockListOfPoles* P, double s) {
  // mu moves with the poles, so each keeps its distance to it. The constant block stays, and the
  // pole part at z becomes the old one at z - s.
  for (size_t k = 0; k < P->N; ++k) BlockListOfPolesEnergy(*P, k) += s;
  P->mu += s;
  return 0;
}

int MakeRealBlockListOfPolesComplex(BlockListOfPoles* P) {
  if (P->QComplex) return 0;
  double* v = ComplexCopyOfBlockValues(P->values, ListCount(*P));
  if (v == nullptr) return Failure(1, "malloc failed in MakeRealBlockListOfPolesComplex\n");
  TakeValues(P, v, 1);
  return 0;
}

int MakeComplexBlockListOfPolesReal(BlockListOfPoles* P) {
  if (!P->QComplex) return 0;
  // Drops the imaginary parts whatever their size; a caller that must not lose them has to check
  // first, as ChopBlockListOfPoles does.
  double* v = RealPartsOfBlockValues(P->values, ListCount(*P));
  if (v == nullptr) return Failure(1, "malloc failed in MakeComplexBlockListOfPolesReal\n");
  TakeValues(P, v, 0);
  return 0;
}

int ChopBlockListOfPoles(BlockListOfPoles* P, double eps) {
  // The values are cut in place before any change of kind. If the conversion to real then fails,
  // the result is 1 and the list stays complex, but already cut.
  const bool imaginary = ChopBlockValues(P->values, ListCount(*P), P->QComplex, eps);
  if (P->QComplex && !imaginary) return MakeComplexBlockListOfPolesReal(P);
  return 0;
}

int OrderBlockListOfPolesCompareReal(const void* x, const void* y) {
  // A record begins with its energy, so the pointer qsort passes can be read directly as that
  // energy.
  const double a = *static_cast<const double*>(x);
  const double b = *static_cast<const double*>(y);
  if (a < b) return -1;
  if (a > b) return 1;
  return 0;
}

int OrderBlockListOfPolesCompareComplex(const void* x, const void* y) {
  // The real part of a complex energy comes first in its pair.
  return OrderBlockListOfPolesCompareReal(x, y);
}

int OrderBlockListOfPoles(BlockListOfPoles* P) {
  if (P->N < 2) return 0;
  // The element is a whole record, so each weight block travels with its energy. Sorting exactly N
  // records leaves the constant block behind them untouched.
  std::qsort(P->values, P->N, sizeof(double) * BlockListOfPolesRecordDoubles(*P),
             P->QComplex ? OrderBlockListOfPolesCompareComplex : OrderBlockListOfPolesCompareReal);
  return 0;
}

int AddBlockListOfPoles(BlockListOfPoles* A, BlockListOfPoles B) {
  if (A->BlockSize != B.BlockSize) {
    return Failure(1,
                   "Tried to add two block list of poles with different matrix sizes %i and %i\nError in "
                   "AddBlockListOfPoles\n",
                   static_cast<int>(A->BlockSize), static_cast<int>(B.BlockSize));
  }
  // A list added to itself: B's values are read from a copy, since A's array moves below.
  std::vector<double> own;
  if (B.values == A->values) {
    own.assign(B.values, B.values + ListDoubles(B));
    B.values = own.data();
    // B is this function's own shallow copy, so pointing its values and a0 at the local array does
    // not affect the caller's list.
    SetConstantBlock(&B);
  }
  // Must precede the realloc, whose size depends on A's kind. If the realloc fails afterwards, A
  // keeps its old poles and values but stays complex.
  if (!A->QComplex && B.QComplex && MakeRealBlockListOfPolesComplex(A) != 0)
    return Failure(1, "MakeRealBlockListOfPolesComplex failed in AddBlockListOfPoles\n");
  const size_t NA = A->N;
  const size_t N = NA + B.N;
  size_t count = 0;
  double* v = nullptr;
  if (N <= UINT32_MAX && ListCount(N, A->BlockSize, &count))
    v = static_cast<double*>(std::realloc(A->values, sizeof(double) * BlockDoubles(count, A->QComplex)));
  if (v == nullptr) return Failure(1, "realloc failed in AddBlockListOfPoles\n");
  A->values = v;
  const size_t blockValues = static_cast<size_t>(A->BlockSize) * A->BlockSize;
  // The old constant block sits where B's first record will go, so it is moved to the new end
  // before B is copied in. For 2 + 3 real poles with n = 2 the array grows to 29 doubles: the
  // constant moves from 10..13 to 25..28 and B's 15 values fill 10..24.
  double* oldConstant = BlockListOfPolesRecord(*A, NA);
  A->N = static_cast<uint32_t>(N);
  SetConstantBlock(A);
  std::memmove(A->a0, oldConstant, sizeof(double) * BlockDoubles(blockValues, A->QComplex));
  AddBlockValues(A->a0, A->QComplex, B.a0, B.QComplex, blockValues, 1.0);
  CopyValues(BlockListOfPolesRecord(*A, NA), A->QComplex, B.values, B.QComplex, B.N * (blockValues + 1));
  return 0;
}

int MixBlockListOfPoles(BlockListOfPoles* A, BlockListOfPoles B, double alpha) {
  if (alpha < 0) return Failure(1, "Can not mix two BlockListOfPole structures with alpha < 0\n");
  if (alpha > 1) return Failure(1, "Can not mix two BlockListOfPole structures with alpha > 1\n");
  // The mixture is built apart and taken over only when every step succeeded; B may be A.
  OwnedList mix;
  // Here A also takes B's name and mu, whereas the branch below keeps A's own.
  if (alpha < kEps) {
    if (CopyBlockListOfPoles(B, mix.get()) != 0)
      return Failure(1, "CopyBlockListOfPoles failed in MixBlockListOfPoles\n");
  } else {
    if (1 - alpha < kEps) return 0;
    if (CopyBlockListOfPoles(*A, mix.get()) != 0)
      return Failure(1, "CopyBlockListOfPoles failed in MixBlockListOfPoles\n");
    // Scaling A by alpha / (1 - alpha) first lets one final scaling by 1 - alpha serve both lists,
    // so B needs no scaled copy. With alpha = 0.25, A gets 1/3 and then 0.75, which is 0.25 in
    // all, and B gets 0.75. The constant blocks are mixed in the same way.
    ScaleBlockListOfPoles(mix.get(), alpha / (1 - alpha));
    if (AddBlockListOfPoles(mix.get(), B) != 0)
      return Failure(1, "AddBlockListOfPoles failed in MixBlockListOfPoles\n");
    ScaleBlockListOfPoles(mix.get(), 1 - alpha);
  }
  // B may share A's array, so A is freed only now that the mixture no longer reads from it.
  FreeBlockListOfPoles(A);
  *A = mix.release();
  return 0;
}

int SymmetrizeBlockListOfPoles(BlockListOfPoles* P) {
  const size_t N = P->N;
  size_t count = 0;
  double* v = nullptr;
  if (2 * N <= UINT32_MAX && ListCount(2 * N, P->BlockSize, &count))
    v = static_cast<double*>(std::realloc(P->values, sizeof(double) * BlockDoubles(count, P->QComplex)));
  if (v == nullptr) return Failure(1, "realloc failed in SymmetrizeBlockListOfPoles\n");
  P->values = v;
  const size_t blockDoubles = BlockDoublesOf(*P);
  const size_t recordDoubles = BlockListOfPolesRecordDoubles(*P);
  double* constant = BlockListOfPolesRecord(*P, 2 * N);
  // The constant block must leave record N before the next line copies the poles there. With N = 0
  // source and target are the same place, which memmove allows.
  std::memmove(constant, BlockListOfPolesRecord(*P, N), sizeof(double) * blockDoubles);
  std::memcpy(BlockListOfPolesRecord(*P, N), P->values, sizeof(double) * N * recordDoubles);
  // The first N records become the mirror images: every real part changes sign.
  const size_t step = BlockListOfPolesValueDoubles(*P);
  // The step of 2 in a complex list skips the imaginary parts: a pole at 2 with a weight element 3
  // + 4i gets a mirror at -2 with -3 + 4i. Energies 1, 2 become -1, -2, 1, 2, so an ascending list
  // need not stay ascending.
  for (size_t i = 0; i < N * recordDoubles; i += step) P->values[i] = -P->values[i];
  // Doubled in advance because the closing scale by 0.5 also covers a0, which thus ends up
  // unchanged. N and a0 must be updated before that scale, or it would miss the new records and
  // the moved block.
  for (size_t i = 0; i < blockDoubles; ++i) constant[i] *= 2;
  P->N = static_cast<uint32_t>(2 * N);
  SetConstantBlock(P);
  ScaleBlockListOfPoles(P, 0.5);
  return 0;
}

int HermitianCompactMatrixToBlockListOfPoles(const CompactMatrixType* H, BlockListOfPoles* out,
                                             CompactMatrixType* V) {
  return HermitianToPoles(H, out, V, nullptr, "HermitianCompactMatrixToBlockListOfPoles");
}

int HermitianCompactMatrixToBlockListOfPolesWithEigenstates(const CompactMatrixType* H, BlockListOfPoles* out,
                                                            CompactMatrixType* V, CompactMatrixType* U) {
  return HermitianToPoles(H, out, V, U, "HermitianCompactMatrixToBlockListOfPolesWithEigenstates");
}

int BlockListOfPolesReduceDimcT(const BlockListOfPoles* in, BlockListOfPoles* out,
                                const CompactMatrixType* T) {
  return ChangeBasis(in, out, T, false);
}

int BlockListOfPolesReduceDimNC(const BlockListOfPoles* in, BlockListOfPoles* out,
                                const CompactMatrixType* T) {
  return ChangeBasis(in, out, T, true);
}

int BlockListOfPolesTransformcT(const BlockListOfPoles* in, BlockListOfPoles* out,
                                const CompactMatrixType* T) {
  return ChangeBasis(in, out, T, false);
}

int BlockListOfPolesTransformNC(const BlockListOfPoles* in, BlockListOfPoles* out,
                                const CompactMatrixType* T) {
  return ChangeBasis(in, out, T, true);
}

// Passing P as both input and result makes ChangeBasis free the old array once the new list is
// complete. T need not be square: P's BlockSize becomes T's row count.
int BlockListOfPolesTransformInlinecT(BlockListOfPoles* P, const CompactMatrixType* T) {
  return ChangeBasis(P, P, T, false);
}

int BlockListOfPolesTransformInlineNC(BlockListOfPoles* P, const CompactMatrixType* T) {
  return ChangeBasis(P, P, T, true);
}

int BlockListOfPolesMoveNegativeEnergyToMu(BlockListOfPoles*) {
  return 0;
}

int BlockListOfPolesMovePositiveEnergyToMu(BlockListOfPoles*) {
  return 0;
}
