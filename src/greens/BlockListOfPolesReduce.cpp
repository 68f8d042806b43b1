// Block pole lists with new pole energies: reduction, placing on a mesh, subtraction, G0 plus
// a self-energy on a fixed grid, and the pole norms.
#include "greens/BlockListOfPolesReduce.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/CompactMatrixEigen.h"
#include "core/CompactMatrixProducts.h"
#include "core/Failure.h"
#include "core/Owned.h"
#include "greens/BlockStorage.h"

namespace {

constexpr double kEps = 2.220446049250313e-16;            // 2^-52
constexpr double kFloor = 2.2250738585072014e-305;        // summed traces or distances below it count as none
constexpr double kNegative = -2.220446049250313e-13;      // a trace below it is a negative pole
constexpr double kChop = 2.220446049250313e-13;           // the final cut of a result
constexpr double kWeightFloor = 2.2250738585072014e-307;  // raises empty weights of a grid end

using OwnedList = Owned<BlockListOfPoles, FreeBlockListOfPoles>;
using OwnedMatrix = Owned<CompactMatrixType, FreeCompactMatrix>;

size_t BlockValues(const BlockListOfPoles& P) {
  return static_cast<size_t>(P.BlockSize) * P.BlockSize;
}

// t_k: the trace of pole k's weight block (real parts).
double Trace(const BlockListOfPoles& P, size_t k) {
  const double* w = BlockListOfPolesWeight(P, k);
  if (P.QComplex)
    return ListOfPolesNormFlatWeightComplex(reinterpret_cast<const Complex16*>(w), P.BlockSize, 0, 0, 0);
  return ListOfPolesNormFlatWeightReal(w, P.BlockSize, 0, 0, 0);
}

// W_to += x W_from within one list.
void AddWeight(const BlockListOfPoles& P, size_t to, size_t from, double x) {
  AddBlockValues(BlockListOfPolesWeight(P, to), P.QComplex, BlockListOfPolesWeight(P, from), P.QComplex,
                 BlockValues(P), x);
}

void ClearWeight(const BlockListOfPoles& P, size_t k) {
  std::memset(BlockListOfPolesWeight(P, k), 0, sizeof(double) * BlockDoubles(BlockValues(P), P.QComplex));
}

// Pole j into its neighbour i at the trace-weighted mean energy.
void Merge(const BlockListOfPoles& P, size_t j, size_t i) {
  const double tj = Trace(P, j);
  const double ti = Trace(P, i);
  const double f = ti + tj < kFloor ? 0.5 : tj / (ti + tj);
  double& Ei = BlockListOfPolesEnergy(P, i);
  Ei = f * BlockListOfPolesEnergy(P, j) + (1 - f) * Ei;
  AddWeight(P, i, j, 1.0);
}

// Pole k's weight shared between its neighbours so that the first moment stays; q = 0.5 when
// the neighbours are closer than floor. Pole k keeps its own weight.
void Split(const BlockListOfPoles& P, size_t k, double floor) {
  const double below = BlockListOfPolesEnergy(P, k - 1);
  const double d = BlockListOfPolesEnergy(P, k + 1) - below;
  const double q = d < floor ? 0.5 : (BlockListOfPolesEnergy(P, k) - below) / d;
  AddWeight(P, k - 1, k, 1 - q);
  AddWeight(P, k + 1, k, q);
}

// Removes pole record k: the later records and the constant block move one record down.
void RemoveRecord(BlockListOfPoles* P, size_t k) {
  const size_t record = BlockListOfPolesRecordDoubles(*P);
  const size_t tail = (P->N - 1 - k) * record + BlockDoubles(BlockValues(*P), P->QComplex);
  std::memmove(BlockListOfPolesRecord(*P, k), BlockListOfPolesRecord(*P, k + 1), sizeof(double) * tail);
  P->N -= 1;
  P->a0 = BlockListOfPolesRecord(*P, P->N);
}

// The values of P placed on the count (>= 1) rising mesh energies, in a new array of P's kind
// from calloc; null when it cannot be had.
double* PlaceValues(const BlockListOfPoles& P, const double* mesh, size_t count) {
  BlockListOfPoles R;
  R.N = static_cast<uint32_t>(count);
  R.BlockSize = P.BlockSize;
  R.QComplex = P.QComplex;
  if (count > UINT32_MAX || InitBlockListOfPoles(&R) != 0) return nullptr;
  const size_t m = BlockValues(P);
  for (size_t k = 0; k < count; ++k) BlockListOfPolesEnergy(R, k) = mesh[k];
  auto add = [&](size_t point, size_t pole, double x) {
    AddBlockValues(BlockListOfPolesWeight(R, point), R.QComplex, BlockListOfPolesWeight(P, pole), P.QComplex,
                   m, x);
  };
  for (size_t j = 0; j < P.N; ++j) {
    const double E = BlockListOfPolesEnergy(P, j);
    if (count == 1 || E < mesh[0]) {
      add(0, j, 1.0);
      continue;
    }
    if (E >= mesh[count - 1]) {
      add(count - 1, j, 1.0);
      continue;
    }
    // mesh[k] <= E < mesh[k + 1]; the clamp only matters for an energy that is not a number.
    size_t k = static_cast<size_t>(std::upper_bound(mesh, mesh + count, E) - mesh);
    k = std::min(std::max<size_t>(k, 1), count - 1) - 1;
    if (!P.QComplex && mesh[k] < P.mu && P.mu <= mesh[k + 1]) {
      add(E > P.mu ? k + 1 : k, j, 1.0);
      continue;
    }
    const double v = (E - mesh[k]) / (mesh[k + 1] - mesh[k]);
    add(k, j, 1 - v);
    add(k + 1, j, v);
  }
  std::memcpy(R.a0, P.a0, sizeof(double) * BlockDoubles(m, P.QComplex));
  return R.values;
}

// Moves the negative weight left by a subtraction onto neighbouring poles. lo and hi bound the
// poles that may still hold weight: weight never leaves [lo, hi], so it never passes the first
// or the last pole.
void PushNegativeWeight(const BlockListOfPoles& A) {
  const size_t N = A.N;
  const double floor = A.QComplex ? kFloor : kEps;
  auto negative = [&](size_t k) { return Trace(A, k) < kNegative; };
  size_t lo = 0;
  size_t hi = N - 1;
  for (;;) {
    bool stuck = false;
    for (size_t k = 0; k < N && !stuck; ++k) {
      if (!negative(k)) continue;
      if (k == lo && k == hi) {
        stuck = true;  // no neighbour inside [lo, hi] is left to take the weight
      } else if (k == lo) {
        AddWeight(A, k + 1, k, 1.0);
        ClearWeight(A, k);
        ++lo;
      } else if (k == hi) {
        AddWeight(A, k - 1, k, 1.0);
        ClearWeight(A, k);
        --hi;
      } else {
        Split(A, k, floor);
        ClearWeight(A, k);
      }
    }
    size_t left = 0;
    for (size_t k = 0; k < N; ++k) left += negative(k) ? 1 : 0;
    if (left == 0) return;
    if (stuck || (lo == hi && negative(lo))) {
      std::printf("Warning: There is only one negative pole left after subtraction.\n");
      std::fflush(stdout);
      return;
    }
  }
}

// Adds P (trace s) at the grid end pole p and moves that pole's energy to the weighted mean of
// its own (collected weight g) and lambda.
void AddAtGridEnd(const BlockListOfPoles& G, size_t p, const CompactMatrixType& P, double s, double lambda,
                  double* g) {
  double own = *g;
  if (own + s < kWeightFloor) {
    own += kWeightFloor;
    s += kWeightFloor;
  }
  double& E = BlockListOfPolesEnergy(G, p);
  E = (own * E + s * lambda) / (own + s);
  *g = own + s;
  AddBlockValues(BlockListOfPolesWeight(G, p), G.QComplex, static_cast<const double*>(P.Data), P.IsComplex,
                 BlockValues(G), 1.0);
}

// The dense matrix of the self-energy as a star: block (0, 0) its constant block, block
// (j+1, 0) = W_j, block (0, j+1) = W_j^dagger, E_j on the diagonal of block (j+1, j+1).
int SelfEnergyMatrix(const BlockListOfPoles& Sigma, CompactMatrixType* H) {
  const size_t n = Sigma.BlockSize;
  const size_t dim = (static_cast<size_t>(Sigma.N) + 1) * n;
  if (dim > UINT32_MAX) return 1;
  H->Ni = H->Nj = static_cast<uint32_t>(dim);
  H->IsComplex = Sigma.QComplex;
  if (InitCompactMatrix(H) != 0) return 1;
  const size_t width = BlockListOfPolesValueDoubles(Sigma);
  double* h = static_cast<double*>(H->Data);
  auto at = [&](size_t row, size_t col) { return h + (row * dim + col) * width; };
  for (size_t j = 0; j <= Sigma.N; ++j) {
    const double* w = j == 0 ? Sigma.a0 : BlockListOfPolesWeight(Sigma, j - 1);
    for (size_t r = 0; r < n; ++r)
      for (size_t c = 0; c < n; ++c) {
        const double* x = w + (r * n + c) * width;
        std::memcpy(at(j * n + r, c), x, sizeof(double) * width);
        if (j == 0) continue;
        double* y = at(c, j * n + r);
        y[0] = x[0];
        if (width == 2) y[1] = -x[1];
      }
    if (j > 0)
      for (size_t r = 0; r < n; ++r) *at(j * n + r, j * n + r) = BlockListOfPolesEnergy(Sigma, j - 1);
  }
  return 0;
}

// P (fresh, n x n) = u u^dagger of the first n components u of row j of U.
int Projector(const CompactMatrixType& U, size_t j, size_t n, CompactMatrixType* P) {
  P->Ni = P->Nj = static_cast<uint32_t>(n);
  P->IsComplex = U.IsComplex;
  if (InitCompactMatrix(P) != 0) return 1;
  const double* d = static_cast<const double*>(U.Data);
  if (!U.IsComplex) {
    const double* u = d + j * U.Nj;
    double* p = static_cast<double*>(P->Data);
    for (size_t k = 0; k < n; ++k)
      for (size_t l = 0; l < n; ++l) p[k * n + l] = u[k] * u[l];
    return 0;
  }
  const Complex16* u = reinterpret_cast<const Complex16*>(d) + j * U.Nj;
  Complex16* p = static_cast<Complex16*>(P->Data);
  for (size_t k = 0; k < n; ++k)
    for (size_t l = 0; l < n; ++l) p[k * n + l] = u[k] * Conjugate(u[l]);
  return 0;
}

double RealTrace(const CompactMatrixType& P) {
  if (P.IsComplex)
    return ListOfPolesNormFlatWeightComplex(static_cast<const Complex16*>(P.Data), P.Ni, 0, 0, 0);
  return ListOfPolesNormFlatWeightReal(static_cast<const double*>(P.Data), P.Ni, 0, 0, 0);
}

}  // namespace

double ListOfPolesNormFlatWeightReal(const double* W, unsigned n, double, double, double) {
  double t = 0;
  for (size_t i = 0; i < n; ++i) t += W[i * n + i];
  return t;
}

double ListOfPolesNormFlatWeightComplex(const Complex16* W, unsigned n, double, double, double) {
  double t = 0;
  for (size_t i = 0; i < n; ++i) t += W[i * n + i].re;
  return t;
}

double ListOfPolesNormFlatWeightDistanceReal(const double* W, unsigned n, double e, double e1, double e2) {
  return ListOfPolesNormFlatWeightReal(W, n, e, e1, e2) * (e2 - e1);
}

double ListOfPolesNormFlatWeightDistanceComplex(const Complex16* W, unsigned n, double e, double e1,
                                                double e2) {
  return ListOfPolesNormFlatWeightComplex(W, n, e, e1, e2) * (e2 - e1);
}

int ReduceBlockListOfPoles(BlockListOfPoles* P, unsigned nPoles, double Ef) {
  if (nPoles == 0) return Failure(1, "Reducing a list of poles to zero poles does not make sence\n");
  if (nPoles >= P->N) return 0;
  OrderBlockListOfPoles(P);
  std::vector<double> t;
  while (P->N > nPoles) {
    const size_t N = P->N;
    t.resize(N);
    for (size_t k = 0; k < N; ++k) t[k] = Trace(*P, k);
    size_t c = 0;
    for (size_t k = 1; k + 1 < N; ++k)
      if (t[k] < t[c]) c = k;
    size_t removed = c;
    if (t[N - 1] < t[c]) {
      removed = N - 1;
      Merge(*P, N - 1, N - 2);
    } else if (c == 0) {
      Merge(*P, 0, 1);
    } else {
      const double below = BlockListOfPolesEnergy(*P, c - 1);
      const double E = BlockListOfPolesEnergy(*P, c);
      const double above = BlockListOfPolesEnergy(*P, c + 1);
      if (E < Ef && Ef < above) {
        Merge(*P, c, c - 1);
      } else if (below < Ef && Ef < E) {
        Merge(*P, c, c + 1);
      } else {
        Split(*P, c, kFloor);
      }
    }
    RemoveRecord(P, removed);
  }
  // Shrinking cannot lose the values; should the smaller block not be had, the larger one stays.
  const size_t doubles =
      BlockListOfPolesRecordDoubles(*P) * P->N + BlockDoubles(BlockValues(*P), P->QComplex);
  double* v = static_cast<double*>(std::realloc(P->values, sizeof(double) * doubles));
  if (v != nullptr) P->values = v;
  P->a0 = BlockListOfPolesRecord(*P, P->N);
  return 0;
}

int BlockListOfPolesPlaceOnMesh(BlockListOfPoles* P, const double* mesh, int count) {
  if (count < 2) return Failure(1, "Error: The mesh should contain at least 2 points.\nSetting N=2.\n");
  if (mesh == nullptr) return Failure(1, "BlockListOfPolesPlaceOnMesh called without a mesh\n");
  for (int b = 1; b < count; ++b) {
    // Written so that a mesh point that is not a number is refused as well.
    if (!(mesh[b] - mesh[b - 1] >= kEps)) {
      return Failure(1,
                     "The mesh are two dense or not in correct order:\nNo. %d - %15.10E \nNo. %d - %15.10E\n",
                     b - 1, mesh[b - 1], b, mesh[b]);
    }
  }
  double* v = PlaceValues(*P, mesh, static_cast<size_t>(count));
  if (v == nullptr) return Failure(1, "malloc failed in BlockListOfPolesPlaceOnMesh\n");
  std::free(P->values);
  P->values = v;
  P->N = static_cast<uint32_t>(count);
  P->a0 = BlockListOfPolesRecord(*P, P->N);
  return 0;
}

int SubtractBlockListOfPoles(BlockListOfPoles* A, BlockListOfPoles B) {
  if (A->N < 2) return Failure(1, "SubtractBlockListOfPoles called with 1 pole or fewer.\n");
  if (A->BlockSize != B.BlockSize) {
    return Failure(1,
                   "Tried to subtract two BlockListOfPoles with different matrix sizes %i and %i\nError in "
                   "SubtractBlockListOfPoles\n",
                   static_cast<int>(A->BlockSize), static_cast<int>(B.BlockSize));
  }
  // B may be A itself: ordering A orders the same array, which is all B is read from.
  OrderBlockListOfPoles(A);
  // A's energies as a mesh; poles closer than 2^-52 to a mesh point share it, and what B puts
  // there goes to the first of them.
  std::vector<double> mesh;
  std::vector<size_t> point(A->N);
  for (size_t k = 0; k < A->N; ++k) {
    const double E = BlockListOfPolesEnergy(*A, k);
    if (mesh.empty() || E - mesh.back() >= kEps) mesh.push_back(E);
    point[k] = mesh.size() - 1;
  }
  if (!A->QComplex && B.QComplex && MakeRealBlockListOfPolesComplex(A) != 0)
    return Failure(1, "MakeRealBlockListOfPolesComplex failed in SubtractBlockListOfPoles\n");
  OwnedList Bp;
  Bp->N = static_cast<uint32_t>(mesh.size());
  Bp->BlockSize = B.BlockSize;
  Bp->QComplex = B.QComplex;
  Bp->values = PlaceValues(B, mesh.data(), mesh.size());
  if (Bp->values == nullptr)
    return Failure(1, "BlockListOfPolesPlaceOnMesh failed in SubtractBlockListOfPoles\n");
  Bp->a0 = BlockListOfPolesRecord(*Bp, Bp->N);
  const size_t m = BlockValues(*A);
  AddBlockValues(A->a0, A->QComplex, Bp->a0, Bp->QComplex, m, -1.0);
  for (size_t k = 0; k < A->N; ++k) {
    if (k > 0 && point[k] == point[k - 1]) continue;
    AddBlockValues(BlockListOfPolesWeight(*A, k), A->QComplex, BlockListOfPolesWeight(*Bp, point[k]),
                   Bp->QComplex, m, -1.0);
  }
  PushNegativeWeight(*A);
  ChopBlockListOfPoles(A, kChop);
  return 0;
}

int BlockListOfPolesG0plusSigmaToGFixedEGrid(const BlockListOfPoles* G0, const BlockListOfPoles* Sigma,
                                             BlockListOfPoles* G, double Emin, double Emax, unsigned nE) {
  const char* caller = "BlockListOfPolesG0plusSigmaToGFixedEGrid";
  if (G0 == nullptr || Sigma == nullptr || G == nullptr)
    return Failure(1, "%s called without G0, Sigma or a result\n", caller);
  if (G0->BlockSize != Sigma->BlockSize) {
    return Failure(
        1, "Trying to add a self energy of dimensions %i to a bare Green's function of dimensions %i\n",
        static_cast<int>(Sigma->BlockSize), static_cast<int>(G0->BlockSize));
  }
  if (nE == 0 || nE > UINT32_MAX - 3)
    return Failure(1, "%s needs between 1 and %u grid steps, not %u\n", caller, UINT32_MAX - 3, nE);
  const size_t n = G0->BlockSize;
  OwnedList R;
  R->BlockSize = G0->BlockSize;
  R->N = nE + 3;
  R->QComplex = G0->QComplex || Sigma->QComplex ? 1 : 0;
  if (InitBlockListOfPoles(R.get()) != 0) return Failure(1, "InitBlockListOfPoles failed in %s\n", caller);
  const double dE = (Emax - Emin) / nE;
  for (size_t k = 0; k < R->N; ++k) BlockListOfPolesEnergy(*R, k) = Emin - dE + k * dE;
  OwnedMatrix H;
  if (SelfEnergyMatrix(*Sigma, H.get()) != 0) return Failure(1, "InitCompactMatrix failed in %s\n", caller);
  const size_t dim = H->Ni;
  const size_t width = H->IsComplex ? 2 : 1;
  MallocOwned<double[]> E = MallocArray<double>(dim);
  if (E == nullptr) return Failure(1, "malloc failed in %s\n", caller);
  // Trace weights collected so far by the two grid ends.
  double first = 0;
  double last = 0;
  for (size_t i = 0; i < G0->N; ++i) {
    double* h = static_cast<double*>(H->Data);
    for (size_t a = 0; a < n; ++a) {
      h[(a * dim + a) * width] = Sigma->a0[(a * n + a) * width] + BlockListOfPolesEnergy(*G0, i);
      if (width == 2) h[(a * dim + a) * width + 1] = 0;
    }
    OwnedMatrix U;
    if (CompactMatrixEigensystem(H.get(), U.get(), E.get()) != 0)
      return Failure(1, "CompactMatrixEigensystem failed in %s\n", caller);
    CompactMatrixType W;
    W.Ni = W.Nj = G0->BlockSize;
    W.IsComplex = G0->QComplex;
    W.Data = BlockListOfPolesWeight(*G0, i);
    W.NotOwned = true;
    OwnedMatrix S;
    if (CompactMatrixSqrt(&W, S.get()) < 0) return Failure(1, "CompactMatrixSqrt failed in %s\n", caller);
    for (size_t j = 0; j < n; ++j) {
      OwnedMatrix P;
      if (Projector(*U, j, n, P.get()) != 0) return Failure(1, "InitCompactMatrix failed in %s\n", caller);
      if (TransformCompactMatrixInlinecT(P.get(), S.get()) != 0)
        return Failure(1, "TransformCompactMatrixInlinecT failed in %s\n", caller);
      const double s = RealTrace(*P);
      const double lambda = E[j];
      const double h = (lambda - Emin) / dE;
      const double m = std::floor(h);
      if (m >= nE) {
        AddAtGridEnd(*R, R->N - 1, *P, s, lambda, &last);
      } else if (!(m >= 0)) {
        AddAtGridEnd(*R, 0, *P, s, lambda, &first);
      } else {
        const size_t k = static_cast<size_t>(m);
        const double* p = static_cast<const double*>(P->Data);
        AddBlockValues(BlockListOfPolesWeight(*R, k + 1), R->QComplex, p, P->IsComplex, n * n, 1 - (h - m));
        AddBlockValues(BlockListOfPolesWeight(*R, k + 2), R->QComplex, p, P->IsComplex, n * n, h - m);
      }
    }
  }
  ChopBlockListOfPoles(R.get(), kChop);
  *G = R.release();
  return 0;
}
