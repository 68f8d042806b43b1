// Band reduction of the matrix of a block chain to a real tridiagonal matrix, its eigenvalues and
// eigenvectors, and the eigen-operations that the other block forms do not provide.
#include "greens/BlockEigen.h"

#include <algorithm>
#include <complex>
#include <new>
#include <vector>

#include "core/CompactMatrixProducts.h"
#include "core/Complex.h"
#include "core/Failure.h"
#include "core/Lapack.h"
#include "core/Owned.h"
#include "greens/BlockStorage.h"
#include "greens/GreensEigen.h"
#include "greens/TriDiagonalMatrix.h"

namespace {

using OwnedMatrix = Owned<CompactMatrixType, FreeCompactMatrix>;

// The eigenvalues into e and, when V is given, the eigenvectors as its rows; sizes null means
// every level at full size.
int BandEigen(const BlockTriDiagonalMatrixType& M, const uint32_t* sizes, double* e, CompactMatrixType* V,
              const char* who) {
  const size_t b = M.BlockSize;
  const size_t N = M.N;
  std::vector<size_t> offset(N + 2, 0);
  // offset[k] is the first row of level k and offset[N + 1] the order. Sizes 2, 1, 2 give offsets
  // 0, 2, 3 and order 5; a level of size 0 shares its offset with the next one and so takes no
  // row.
  for (size_t k = 1; k <= N; ++k) offset[k + 1] = offset[k] + (sizes != nullptr ? sizes[k] : b);
  const size_t dim = offset[N + 1];
  // With no rows there is nothing to hand to LAPACK: e is not written, and V still becomes a valid
  // matrix of order 0 that the caller can free.
  if (dim == 0) {
    if (V != nullptr) {
      *V = CompactMatrixType{};
      V->IsComplex = M.QComplex;
      if (InitCompactMatrix(V) != 0) {
        FreeCompactMatrix(V);
        return Failure(1, "ERROR: InitCompactMatrix failed in %s\n", who);
      }
    }
    return 0;
  }
  const int n = static_cast<int>(dim);
  // The farthest element of the band joins the first row of a level to the last column of the
  // next, 2b - 1 away. For b = 2 and three full levels kd is 3; for a single level the order 2
  // limits it to 1.
  const int kd = static_cast<int>(std::min(b > 0 ? 2 * b - 1 : 0, dim - 1));
  const int ldab = kd + 1;
  const bool complex = M.QComplex != 0;
  const bool vectors = V != nullptr;
  std::vector<double> ab;
  std::vector<double> d;
  std::vector<double> off;
  std::vector<double> q;
  std::vector<double> work;
  try {
    ab.assign(static_cast<size_t>(ldab) * dim * (complex ? 2 : 1), 0.0);
    d.assign(dim, 0.0);
    off.assign(dim, 0.0);
    // Without vectors LAPACK does not use q but still takes a pointer and ldq = 1, so two doubles,
    // one complex number, are enough.
    q.assign(vectors ? dim * dim * (complex ? 2 : 1) : 2, 0.0);
    work.assign(dim * (complex ? 2 : 1), 0.0);
  } catch (const std::bad_alloc&) {
    return Failure(1, "ERROR: malloc failed in %s\n", who);
  }
  // Upper band, column-major: element (i, j), i <= j, at (kd + i - j) + j ldab.
  auto put = [&](size_t i, size_t j, std::complex<double> x) {
    SetBlockValue(ab.data(), complex, static_cast<size_t>(kd) + i - j + j * ldab, x);
  };
  for (size_t k = 1; k <= N; ++k) {
    const size_t s = offset[k + 1] - offset[k];
    const double* A = BlockTriDiagonalABlock(M, k);
    // Reading starts at c = r because the band holds the upper triangle alone; the lower half of A
    // is taken to be its adjoint. The stride remains b even when the level is cut to s.
    for (size_t r = 0; r < s; ++r)
      for (size_t c = r; c < s; ++c) put(offset[k] + r, offset[k] + c, BlockValue(A, complex, r * b + c));
    if (k == N) continue;
    const size_t next = offset[k + 2] - offset[k + 1];
    const double* B = BlockTriDiagonalBBlock(M, k);
    // The whole of Bk lies above the diagonal, so it is stored in full and Bk^H is implied by uplo
    // 'U'.
    for (size_t r = 0; r < s; ++r)
      for (size_t c = 0; c < next; ++c)
        put(offset[k] + r, offset[k + 1] + c, BlockValue(B, complex, r * b + c));
  }
  const char vect = vectors ? 'V' : 'N';
  const char uplo = 'U';
  const int ldq = vectors ? n : 1;
  int info = 0;
  // The reduction overwrites ab, which is a private copy, so the chain is unchanged. Both routines
  // return real d and off, and so a real solver serves either kind. The last two arguments are the
  // hidden lengths of the Fortran character arguments.
  if (complex) {
    zhbtrd_(&vect, &uplo, &n, &kd, reinterpret_cast<Complex16*>(ab.data()), &ldab, d.data(), off.data(),
            reinterpret_cast<Complex16*>(q.data()), &ldq, reinterpret_cast<Complex16*>(work.data()), &info, 1,
            1);
    if (info != 0) return Failure(1, "ERROR: zhbtrd failed in %s with INFO %i\n", who, info);
  } else {
    dsbtrd_(&vect, &uplo, &n, &kd, ab.data(), &ldab, d.data(), off.data(), q.data(), &ldq, work.data(), &info,
            1, 1);
    if (info != 0) return Failure(1, "ERROR: dsbtrd failed in %s with INFO %i\n", who, info);
  }
  TriDiagonalMatrixType T;
  T.N = static_cast<uint32_t>(dim);
  if (InitTriDiagonalMatrix(&T) != 0) return Failure(1, "ERROR: malloc failed in %s\n", who);
  // LAPACK's arrays count from 0 and the chain's levels from 1: d[0] becomes a[1], and off[0],
  // which joins the first two levels, becomes b[1].
  for (size_t i = 0; i < dim; ++i) T.a[i + 1] = d[i];
  for (size_t i = 0; i + 1 < dim; ++i) T.b[i + 1] = off[i];
  if (!vectors) {
    const int status = TriDiagonalMatrixToEigenvalues(T, e);
    // T is freed before the status is looked at, so the failing path releases it too.
    FreeTriDiagonalMatrix(&T);
    return status != 0 ? Failure(1, "TriDiagonalMatrixToEigenvalues failed in %s\n", who) : 0;
  }
  OwnedMatrix Y;
  const int status = TriDiagonalMatrixToEigensystemCompact(&T, e, Y.get());
  FreeTriDiagonalMatrix(&T);
  if (status != 0) return Failure(1, "TriDiagonalMatrixToEigensystemCompact failed in %s\n", who);
  // M = Q T Q^H with Q column-major, so the stored array read row by row is Q^T, and the
  // eigenvector rows are Y Q^T.
  CompactMatrixType Qt;
  // Qt borrows the vector's storage. NotOwned marks it as such, and q has to outlive the product
  // below.
  Qt.Ni = Qt.Nj = static_cast<uint32_t>(dim);
  Qt.IsComplex = complex ? 1 : 0;
  Qt.Data = q.data();
  Qt.NotOwned = true;
  OwnedMatrix X;
  // An eigenvector y of T gives x = Q y for M, which as a row is y^T Q^T. That is why the product
  // takes Qt plainly, with no conjugation even for a complex chain. V is assigned after this
  // succeeds, while e is already filled by then.
  if (CompactMatrixMultiply('N', 'N', Y.get(), &Qt, X.get()) != 0)
    return Failure(1, "ERROR: InitCompactMatrix failed in %s\n", who);
  *V = X.release();
  return 0;
}

}  // namespace

int BlockTriDiagonalMatrixEigenValues(const BlockTriDiagonalMatrixType* M, double* e) {
  return BandEigen(*M, nullptr, e, nullptr, "BlockTriDiagonalMatrixEigenValues");
}

int BlockTriDiagonalMatrixEigenValuesWithDeflation(const BlockTriDiagonalMatrixType* M, double* e,
                                                   const uint32_t* sizes) {
  // The null V selects the path without vectors, and the name passed on is that of the uncut
  // version, so messages do not tell the two apart.
  return BandEigen(*M, sizes, e, nullptr, "BlockTriDiagonalMatrixEigenValues");
}

int BlockTriDiagonalMatrixEigenSystem(const BlockTriDiagonalMatrixType* M, double* e, CompactMatrixType* V) {
  return BandEigen(*M, nullptr, e, V, "BlockTriDiagonalMatrixEigenSystem");
}

int BlockTriDiagonalMatrixEigenSystemWithDeflation(const BlockTriDiagonalMatrixType* M, double* e,
                                                   CompactMatrixType* V, const uint32_t* sizes) {
  return BandEigen(*M, sizes, e, V, "BlockTriDiagonalMatrixEigenSystem");
}

int BlockListOfPolesEigenValues(const BlockListOfPoles*, double*) {
  return 0;
}

int BlockListOfPolesEigenSystem(const BlockListOfPoles*, double*, CompactMatrixType*) {
  return 0;
}

int BlockNaturalImpurityOrbitalMatrixEigenValues(const BlockNaturalImpurityOrbitalMatrixType*, double*) {
  return 0;
}

int BlockNaturalImpurityOrbitalMatrixEigenSystem(const BlockNaturalImpurityOrbitalMatrixType*, double*,
                                                 CompactMatrixType*) {
  return 0;
}

int BlockAndersonMatrixEigenValues(const BlockAndersonMatrixType*, double*) {
  return Failure(1, "Not implemented BlockAndersonMatrixEigenValues\n");
}

int BlockAndersonMatrixEigenSystem(const BlockAndersonMatrixType*, double*, CompactMatrixType*) {
  return Failure(1, "Not implemented BlockAndersonMatrixEigenSystem\n");
}
