// Block chain form of a dense Hermitian matrix by a sweep of singular value decompositions and
// eigenbasis rotations, and its block star form by diagonalising the bath block.
#include "greens/MatrixToBlockChain.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/Complex.h"
#include "core/Failure.h"
#include "core/Lapack.h"
#include "core/MatrixAlgebra.h"
#include "core/MatrixProducts.h"
#include "core/Owned.h"
#include "core/Vector.h"
#include "greens/HermitianSubmatrixSolve.h"
#include "greens/MatrixToChain.h"

namespace {

// A singular value below this share of the matching diagonal element of the current block
// counts as no coupling.
constexpr double kDeflation = 100 * 2.220446049250313e-16;

using OwnedMatrix = Owned<MatrixType, FreeMatrix>;

uint32_t Levels(uint32_t N, uint32_t t) {
  return (N + t - 1) / t;
}

uint32_t LevelFirst(uint32_t V, uint32_t t) {
  return V * t;
}

uint32_t LevelLast(uint32_t V, uint32_t t, uint32_t N) {
  return V * t + t < N ? V * t + t - 1 : N - 1;
}

// Scratch of the sweep, allocated once for order N.
struct SweepScratch {
  HermitianScratch lapack;
  MallocOwned<double[]> sigma, values, diagonal, rowsRe, rowsIm;
  MallocOwned<double[]> vh, block;       // real V^H and block copies
  MallocOwned<Complex16[]> vhc, blockc;  // complex V^H and block copies
};

int AllocateSweepScratch(uint64_t N, uint32_t t, bool complex, SweepScratch* s) {
  const char* who = "BlokTriDiagonalize";
  if (AllocateHermitianScratch(N, complex ? N * (N + 2) + 1 : 0, who, &s->lapack)) return 1;
  s->sigma = MallocArray<double>(N);
  s->values = MallocArray<double>(N);
  s->diagonal = MallocArray<double>(t);
  s->rowsRe = MallocArray<double>(N * N);
  s->rowsIm = MallocArray<double>(complex ? N * N : 0);
  if (!s->sigma || !s->values || !s->diagonal || !s->rowsRe || !s->rowsIm)
    return Failure(1, "malloc failed in %s\n", who);
  if (complex)
    s->vhc = MallocArray<Complex16>(N * N + ComplexSolverSlack(N));
  else
    s->vh = MallocArray<double>(N * N);
  if (!s->vhc && !s->vh) return Failure(1, "Allocation of UC failed in BlokTriDiagonalize C 20\n");
  if (complex) {
    s->blockc = MallocArray<Complex16>(N * N + ComplexSolverSlack(N));
    if (!s->blockc) return Failure(1, "Allocation of THTC failed in BlokTriDiagonalize C 21\n");
  } else {
    s->block = MallocArray<double>(N * N);
    if (!s->block) return Failure(1, "malloc failed in %s\n", who);
  }
  return 0;
}

// Rows first .. first+count-1 of U become M times themselves: new row first+p is the sum over q
// of M(p, q) times old row first+q.
template <class F>
void RotateRows(MatrixType* U, uint32_t first, uint32_t count, F M, SweepScratch* s) {
  const uint32_t N = U->Nj;
  const bool complex = U->IsComplex != 0;
  const size_t size = static_cast<size_t>(count) * N;
  double* re = s->rowsRe.get();
  double* im = s->rowsIm.get();
  std::memset(re, 0, size * sizeof(double));
  if (complex) std::memset(im, 0, size * sizeof(double));
  for (uint32_t p = 0; p < count; ++p) {
    double* outRe = re + static_cast<size_t>(p) * N;
    double* outIm = complex ? im + static_cast<size_t>(p) * N : nullptr;
    for (uint32_t q = 0; q < count; ++q) {
      const Complex16 m = M(p, q);
      if (complex)
        ComplexVectorAdd(outRe, outIm, U->Re[first + q], U->Im[first + q], N, m.re, m.im);
      else
        RealVectorAdd(outRe, U->Re[first + q], N, m.re);
    }
  }
  std::memcpy(U->Re[first], re, size * sizeof(double));
  if (complex) std::memcpy(U->Im[first], im, size * sizeof(double));
}

// Rotates rows first .. first+count-1 of U into the eigenbasis of their own block of
// conj(U) H U^T, eigenvalues ascending. also names the divide-and-conquer routine when that
// fails too on a complex block.
int RotateIntoEigenbasis(const MatrixType& H, MatrixType* U, uint32_t first, uint32_t count, const char* also,
                         SweepScratch* s) {
  const bool complex = H.IsComplex != 0;
  OwnedMatrix R;
  if (MatrixTransformPart(R.get(), H, *U, first, first + count - 1, first, first + count - 1) != 0)
    return complex ? Failure(1, "MatrixTransformPart failed in BlokTriDiagonalize\n") : 1;
  const size_t size = static_cast<size_t>(count) * count;
  auto fill = [&] {
    for (size_t k = 0; k < size; ++k) {
      if (complex)
        s->blockc[k] = Complex16{R->Re[0][k], R->Im[0][k]};
      else
        s->block[k] = R->Re[0][k];
    }
  };
  fill();
  const HermitianSolveMessages real{"dsyv failed in BlokTriDiagonalize",
                                    "continue diagonalization with dsyvd",
                                    "also dsyvd failed in BlokTriDiagonalize"};
  const HermitianSolveMessages cplx{"zheev failed in BlokTriDiagonalize",
                                    "continue diagonalization with zheevd", also};
  void* window = complex ? static_cast<void*>(s->blockc.get()) : static_cast<void*>(s->block.get());
  const int n = static_cast<int>(count);
  if (SolveHermitianWindow(complex, window, n, n, s->values.get(), &s->lapack, fill, complex ? cplx : real,
                           H.Name) != 0)
    return 1;
  // Row p of the window holds the eigenvector of the transposed block, the conjugate of the
  // eigenvector of the block itself.
  RotateRows(
      U, first, count,
      [&](uint32_t p, uint32_t q) {
        const size_t at = static_cast<size_t>(p) * count + q;
        return complex ? Complex16{s->blockc[at].re, -s->blockc[at].im} : Complex16{s->block[at], 0.0};
      },
      s);
  return 0;
}

// The sweep on U (the identity on entry) for t < N - t; 0, or 1 after its message.
int Sweep(const MatrixType& H, MatrixType* U, uint32_t t) {
  const uint32_t N = H.Ni;
  const bool complex = H.IsComplex != 0;
  SweepScratch s;
  if (AllocateSweepScratch(N, t, complex, &s) != 0) return 1;
  double* sigma = s.sigma.get();
  double* d = s.diagonal.get();
  uint32_t c = t, w = t;
  for (;;) {
    OwnedMatrix D, X;
    if (MatrixTransformPart(D.get(), H, *U, c - w, c - 1, c - w, c - 1) != 0)
      return complex ? Failure(1, "MatrixTransformPart failed in BlokTriDiagonalize C 10\n") : 1;
    for (uint32_t p = 0; p < w; ++p) d[p] = D->Re[p][p];
    if (MatrixTransformPart(X.get(), H, *U, c, N - 1, c - w, c - 1) != 0)
      return complex ? Failure(1, "MatrixTransformPart failed in BlokTriDiagonalize C 11\n") : 1;
    // The row-major X, (N - c) x w, is the column-major X^T = W Sigma V^H; rotating the rows by
    // V^H leaves couplings to the current block in the first w rows only, with strengths sigma.
    const int m = static_cast<int>(w), n = static_cast<int>(N - c), one = 1;
    int info = 0;
    if (complex) {
      const size_t count = static_cast<size_t>(N - c) * w;
      for (size_t k = 0; k < count; ++k) s.blockc[k] = Complex16{X->Re[0][k], X->Im[0][k]};
      Complex16 none[1];
      zgesvd_("N", "A", &m, &n, s.blockc.get(), &m, sigma, none, &one, s.vhc.get(), &n, s.lapack.cwork.get(),
              &s.lapack.lcwork, s.lapack.work.get(), &info, 1, 1);
    } else {
      double none[1];
      dgesvd_("N", "A", &m, &n, X->Re[0], &m, sigma, none, &one, s.vh.get(), &n, s.lapack.work.get(),
              &s.lapack.lwork, &info, 1, 1);
    }
    // An unfinished decomposition would rotate by a V^H that is not unitary.
    if (info != 0) {
      std::printf("Possible error in dgesvd in BlokTriDiagonalize\n");
      return Failure(1, "info is %i", info);
    }
    RotateRows(
        U, c, N - c,
        [&](uint32_t p, uint32_t q) {
          const size_t at = p + static_cast<size_t>(q) * (N - c);
          return complex ? s.vhc[at] : Complex16{s.vh[at], 0.0};
        },
        &s);
    auto weak = [&](uint32_t i) { return sigma[i] < kDeflation * std::fabs(d[i]); };
    uint32_t k = w;
    while (k > 1 && weak(k - 1)) --k;
    if (weak(k - 1)) {
      // The rest of the space does not couple to the current block.
      MatrixOrthonormalize(U);
      return 0;
    }
    if (RotateIntoEigenbasis(H, U, c + k, N - c - k, "also zheev failed in BlokTriDiagonalize", &s) != 0)
      return 1;
    if (RotateIntoEigenbasis(H, U, c, k, "also zheevd failed in BlokTriDiagonalize", &s) != 0) return 1;
    c += k;
    w = k;
    MatrixOrthonormalize(U);
    if (!(N - k > c)) return 0;
  }
}

// a[V] := diagonal block V of conj(U) H U^T for every level; the message carries " 30" when
// numbered.
int AssembleDiagonal(const MatrixType& H, const MatrixType& U, uint32_t t, MatrixType* a, bool numbered) {
  const uint32_t N = H.Ni;
  for (uint32_t V = 0; V < Levels(N, t); ++V) {
    const uint32_t lo = LevelFirst(V, t), hi = LevelLast(V, t, N);
    if (MatrixTransformPart(&a[V], H, U, lo, hi, lo, hi) != 0)
      return Failure(1, "Unexpected out of memory in BlokTriDiagonalize%s\n", numbered ? " 30" : "");
  }
  return 0;
}

bool BlocksAreFinite(const MatrixType* blocks, uint32_t count) {
  for (uint32_t k = 0; k < count; ++k)
    if (!MatrixIsFinite(blocks[k])) return false;
  return true;
}

}  // namespace

int BlokTriDiagonalize(MatrixType H, MatrixType* U, BlokTriDiagonalMatrixType* BT, unsigned t) {
  if (H.Ni != H.Nj) return Failure(1, "BlokTriDiagonalize called with non-square matrix\nERORR!!!!!!\n");
  const uint32_t N = H.Ni;
  if (t == 0 || t > N)
    return Failure(1, "BlokTriDiagonalize called with block size %u for a matrix of order %u\n", t, N);
  const bool complex = H.IsComplex != 0;
  U->Ni = U->Nj = N;
  U->IsComplex = complex ? 1 : 0;
  if (InitIdentityMatrix(U) != 0) return 1;
  std::snprintf(U->Name, sizeof U->Name, "BlokTridiagonalizer of %.228s", H.Name);
  const uint32_t nb = Levels(N, t);
  BT->N = nb;
  if (InitFrameBlokTriDiagonalMatrix(BT) != 0) {
    FreeMatrix(U);
    return 1;
  }
  int code = t < N - t ? Sweep(H, U, t) : 0;
  if (code == 0) code = AssembleDiagonal(H, *U, t, BT->a, complex);
  for (uint32_t V = 0; code == 0 && V + 1 < nb; ++V) {
    if (MatrixTransformPart(&BT->b[V], H, *U, LevelFirst(V, t), LevelLast(V, t, N), LevelFirst(V + 1, t),
                            LevelLast(V + 1, t, N)) != 0)
      code = Failure(1, "Unexpected out of memory in BlokTriDiagonalize%s\n", complex ? " 31" : "");
  }
  if (code == 0 && (!MatrixIsFinite(*U) || !BlocksAreFinite(BT->a, nb) || !BlocksAreFinite(BT->b, nb - 1)))
    code =
        Failure(1, "BlokTriDiagonalize failed: NaN, infinite or too large elements in matrix %s\n", H.Name);
  if (code != 0) {
    FreeMatrix(U);
    FreeBlokTriDiagonalMatrix(BT);
  }
  return code;
}

int MatrixToBlokTriDiagonalMatrix(MatrixType H, MatrixType* U, BlokTriDiagonalMatrixType* BT, unsigned t) {
  return BlokTriDiagonalize(H, U, BT, t);
}

int MatrixToBlokAndersonMatrix(MatrixType H, MatrixType* U, BlokAndersonMatrixType* BA, unsigned t) {
  const char* who = "MatrixToBlokAndersonMatrix";
  if (H.Ni != H.Nj) return Failure(1, "MatrixToAndersonMatrix called with non-square matrix\nERORR!!!!!!\n");
  const uint32_t N = H.Ni;
  if (t == 0 || t > N)
    return Failure(1, "%s called with block size %u for a matrix of order %u\n", who, t, N);
  const uint32_t nb = Levels(N, t);
  BA->N = nb;
  if (InitFrameBlokAndersonMatrix(BA) != 0) return 1;
  auto levels = MallocArray<double>(N);
  if (!levels) return Failure(1, "malloc failed in %s\n", who);
  const int code = StarTransformation(H, t, U, levels.get(), nullptr, who);
  // Only a U that cannot be had takes the block arrays with it.
  if (code == 2) FreeFrameBlokAndersonMatrix(BA);
  if (code != 0) return 1;
  if (AssembleDiagonal(H, *U, t, BA->a, true) != 0) return 1;
  for (uint32_t l = 0; l + 1 < nb; ++l)
    if (MatrixTransformPart(&BA->b[l], H, *U, 0, t - 1, LevelFirst(l + 1, t), LevelLast(l + 1, t, N)) != 0)
      return Failure(1, "Unexpected out of memory in BlokTriDiagonalize 31\n");
  if (!MatrixIsFinite(*U) || !BlocksAreFinite(BA->a, nb) || !BlocksAreFinite(BA->b, nb - 1)) {
    FreeMatrix(U);
    FreeBlokAndersonMatrix(BA);
    return Failure(1, "%s failed: NaN, infinite or too large elements in matrix %s\n", who, H.Name);
  }
  return 0;
}

int MatrixToBlokDoubleTriDiagonalMatrixNoOverlap(MatrixType, MatrixType*, MatrixType*,
                                                 BlokDoubleTriDiagonalMatrixType*, unsigned, double) {
  return 1;
}
