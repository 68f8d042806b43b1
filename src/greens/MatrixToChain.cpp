// Chain form of a dense Hermitian matrix by re-orthogonalised Lanczos, and its star form by
// diagonalising the bath block with phase-fixed couplings.
#include "greens/MatrixToChain.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/Failure.h"
#include "core/Lapack.h"
#include "core/MatrixAlgebra.h"
#include "core/MatrixProducts.h"
#include "core/Owned.h"
#include "core/Vector.h"
#include "greens/HermitianSubmatrixSolve.h"

namespace {

// A coupling at or below this share of the norm of H is taken as a closed Krylov space: what is
// left of the Lanczos vector is rounding noise.
constexpr double kClosedShare = 1e-12;

// kClosedShare times the Frobenius norm of H, scaled by the largest modulus so that large
// elements do not overflow; NaN when H holds one.
double ClosedThreshold(const MatrixType& H) {
  const size_t count = static_cast<size_t>(H.Ni) * H.Nj;
  double largest = 0;
  bool nan = false;
  auto each = [&](auto f) {
    for (size_t k = 0; k < count; ++k) {
      f(H.Re[0][k]);
      if (H.IsComplex) f(H.Im[0][k]);
    }
  };
  each([&](double x) {
    nan = nan || std::isnan(x);
    largest = std::max(largest, std::fabs(x));
  });
  if (nan) return NAN;
  if (largest == 0 || !std::isfinite(largest)) return largest;
  double sum = 0;
  each([&](double x) { sum += (x / largest) * (x / largest); });
  return kClosedShare * largest * std::sqrt(sum);
}

// A vector of the chain: the real parts and, for a complex chain, the imaginary parts (null for
// a real one).
struct Vec {
  double* re;
  double* im;
};

Vec Row(const MatrixType& U, uint32_t k) {
  return Vec{U.Re[k], U.IsComplex ? U.Im[k] : nullptr};
}

// <x|y> = sum of conj(x_p) y_p.
Complex16 Dot(Vec x, Vec y, unsigned n) {
  Complex16 c{0, 0};
  if (x.im != nullptr)
    ComplexVectorDotVector(x.re, x.im, y.re, y.im, n, &c.re, &c.im);
  else
    RealVectorDotVector(x.re, y.re, n, &c.re);
  return c;
}

// y -= c x.
void SubtractScaled(Vec y, Complex16 c, Vec x, unsigned n) {
  if (x.im != nullptr)
    ComplexVectorAdd(y.re, y.im, x.re, x.im, n, -c.re, -c.im);
  else
    RealVectorAdd(y.re, x.re, n, -c.re);
}

double Norm(Vec x, unsigned n) {
  return std::sqrt(Dot(x, x, n).re);
}

void Scale(Vec x, double f, unsigned n) {
  RealVectorMultiply(x.re, n, f);
  if (x.im != nullptr) RealVectorMultiply(x.im, n, f);
}

// r -= <u_k|r> u_k for the rows k = first .. last-1 of U, in order.
void Project(const MatrixType& U, uint32_t first, uint32_t last, Vec r, unsigned n) {
  for (uint32_t k = first; k < last; ++k) SubtractScaled(r, Dot(Row(U, k), r, n), Row(U, k), n);
}

// After the Krylov space of the first vector closed at the rows 0 .. j-1 of U: r := the unit
// vector orthogonal to them that comes from the basis vector with the largest remainder (the
// first of equal ones). The remainder of basis vector p is 1 - sum of |u_k[p]|^2, at least
// (N - j)/N for the best one, so the direction is well defined.
void FreshDirection(const MatrixType& U, uint32_t j, Vec r, unsigned n) {
  uint32_t best = 0;
  double bestRemainder = -1;
  for (uint32_t p = 0; p < n; ++p) {
    double remainder = 1;
    for (uint32_t k = 0; k < j; ++k) {
      const double im = U.IsComplex ? U.Im[k][p] : 0.0;
      remainder -= U.Re[k][p] * U.Re[k][p] + im * im;
    }
    if (remainder > bestRemainder) bestRemainder = remainder, best = p;
  }
  std::memset(r.re, 0, n * sizeof(double));
  if (r.im != nullptr) std::memset(r.im, 0, n * sizeof(double));
  r.re[best] = 1;
  // Twice, so that the rounding of the first pass leaves no trace of the earlier rows.
  Project(U, 0, j, r, n);
  Project(U, 0, j, r, n);
  Scale(r, 1.0 / Norm(r, n), n);
}

void CopyInto(Vec dst, Vec src, unsigned n) {
  std::memcpy(dst.re, src.re, n * sizeof(double));
  if (dst.im != nullptr) std::memcpy(dst.im, src.im, n * sizeof(double));
}

}  // namespace

int TriDiagonalize(MatrixType H, MatrixType* U, TriDiagonalMatrixType* T) {
  if (H.Ni != H.Nj) return 2;
  const uint32_t N = H.Ni;
  if (N == 0) return Failure(1, "TriDiagonalize called with a matrix of order 0\n");
  const bool complex = H.IsComplex != 0;
  U->Ni = U->Nj = N;
  U->IsComplex = complex ? 1 : 0;
  if (InitMatrix(U) != 0) return 1;
  T->N = N;
  if (InitTriDiagonalMatrix(T) != 0) {
    FreeMatrix(U);
    return 1;
  }
  std::snprintf(T->name, sizeof T->name, "TriDiagonal form of %.234s", H.Name);
  std::snprintf(U->Name, sizeof U->Name, "TriDiagonalizer of %.236s", H.Name);
  T->a[0] = 0;
  T->b[0] = 1;
  auto scratch = MallocArray<double>(2 * static_cast<size_t>(N));
  if (!scratch) {
    FreeMatrix(U);
    FreeTriDiagonalMatrix(T);
    return Failure(1, "malloc failed in TriDiagonalize\n");
  }
  const Vec r{scratch.get(), complex ? scratch.get() + N : nullptr};
  const double closed = ClosedThreshold(H);
  U->Re[0][0] = 1;
  for (uint32_t j = 1; j < N; ++j) {
    const Vec previous = Row(*U, j - 1);
    if (complex)
      ComplexMatrixVector(H, previous.re, previous.im, r.re, r.im);
    else
      RealMatrixVector(H, previous.re, r.re);
    Project(*U, 0, j - 1, r, N);
    const Complex16 c = Dot(previous, r, N);
    T->a[j] = c.re;
    SubtractScaled(r, c, previous, N);
    double b = Norm(r, N);
    bool open = b > closed;
    if (open) {
      Scale(r, 1.0 / b, N);
      Project(*U, 0, j, r, N);
      const double s = Norm(r, N);
      b *= s;
      open = b > closed;
      if (open) Scale(r, 1.0 / s, N);
    }
    // A NaN (from NaN elements or an overflow) is kept for the final check to refuse.
    if (!open && !std::isnan(b)) {
      b = 0;
      FreshDirection(*U, j, r, N);
    }
    T->b[j] = b;
    CopyInto(Row(*U, j), r, N);
  }
  const Vec last = Row(*U, N - 1);
  double level = 0, unused = 0;
  if (complex)
    ComplexVectorMatrixVector(H, last.re, last.im, &level, &unused);
  else
    RealVectorMatrixVector(H, last.re, &level);
  T->a[N] = level;
  if (!ValuesAreFinite(T->a, N + 1) || !ValuesAreFinite(T->b, N) || !MatrixIsFinite(*U)) {
    FreeMatrix(U);
    FreeTriDiagonalMatrix(T);
    return Failure(1, "TriDiagonalize failed: NaN, infinite or too large elements in matrix %s\n", H.Name);
  }
  return 0;
}

int MatrixToTriDiagonalMatrix(MatrixType H, MatrixType* U, TriDiagonalMatrixType* T) {
  return TriDiagonalize(H, U, T);
}

int MatrixToTriDiagonalMatrixNonOrthogonal(MatrixType, TriDiagonalMatrixType*) {
  return 1;
}

int StarTransformation(MatrixType H, unsigned t, MatrixType* U, double* levels, double* couplings,
                       const char* caller) {
  const uint32_t N = H.Ni;
  const bool complex = H.IsComplex != 0;
  HermitianScratch scratch;
  if (AllocateHermitianScratch(N, complex ? static_cast<uint64_t>(N) * (N + 2) : 0, caller, &scratch))
    return 1;
  const int bath = static_cast<int>(N - t);
  const int lda = static_cast<int>(N);
  if (!complex) {
    if (MatrixCopy(U, H) != 0) return 2;
    for (uint32_t p = 0; p < t; ++p)
      for (uint32_t j = 0; j < N; ++j) U->Re[p][j] = U->Re[j][p] = 0;
    for (uint32_t p = 0; p < t; ++p) U->Re[p][p] = 1;
    std::snprintf(U->Name, sizeof U->Name, "Eigenvectors of Minor of %.226s", H.Name);
    auto refill = [&] {
      for (uint32_t i = t; i < N; ++i) std::memcpy(U->Re[i] + t, H.Re[i] + t, (N - t) * sizeof(double));
    };
    const HermitianSolveMessages messages{"dseyv failed in MatrixToAndersonMatrix",
                                          "continue diagonalization with dsyvd",
                                          "also dsyevd failed in MatrixToAndersonMatrix"};
    if (SolveHermitianWindow(false, t < N ? U->Re[t] + t : nullptr, bath, lda, levels, &scratch, refill,
                             messages, H.Name) != 0)
      return 1;
  } else {
    U->Ni = N;
    U->Nj = H.Nj;
    U->IsComplex = 1;
    if (InitMatrix(U) != 0) return 2;
    std::snprintf(U->Name, sizeof U->Name, "Eigenvectors of Minor of %.226s", H.Name);
    const size_t count = static_cast<size_t>(N) * N;
    auto c = MallocArray<Complex16>(count + ComplexSolverSlack(N));
    if (!c) return Failure(1, "malloc failed in %s\n", caller);
    auto at = [N](uint32_t i, uint32_t j) { return static_cast<size_t>(i) * N + j; };
    for (size_t k = 0; k < count; ++k) c[k] = Complex16{H.Re[0][k], H.Im[0][k]};
    for (uint32_t p = 0; p < t; ++p)
      for (uint32_t j = 0; j < N; ++j) c[at(p, j)] = c[at(j, p)] = Complex16{0, 0};
    for (uint32_t p = 0; p < t; ++p) c[at(p, p)] = Complex16{1, 0};
    auto refill = [&] {
      for (uint32_t i = t; i < N; ++i)
        for (uint32_t j = t; j < N; ++j) c[at(i, j)] = Complex16{H.Re[i][j], H.Im[i][j]};
    };
    const HermitianSolveMessages messages{"zheev failed in Eigensystem",
                                          "continue diagonalization with zheevd",
                                          "also zheevd failed in Eigensystem"};
    if (SolveHermitianWindow(true, t < N ? c.get() + at(t, t) : nullptr, bath, lda, levels, &scratch, refill,
                             messages, H.Name) != 0)
      return 1;
    // LAPACK solved the transpose, the conjugate of the bath block.
    for (size_t k = 0; k < count; ++k) {
      U->Re[0][k] = c[k].re;
      U->Im[0][k] = -c[k].im;
    }
  }
  Owned<MatrixType, FreeMatrix> Hp;
  if (MatrixTransform(Hp.get(), H, *U) != 0) return 1;
  // Element (p, i) of conj(U) H U^T couples impurity orbital p to bath state i; the phase of row
  // i turns the sum of its couplings into its modulus.
  for (uint32_t i = t; i < N; ++i) {
    Complex16 z{0, 0};
    for (uint32_t p = 0; p < t; ++p) z += Complex16{Hp->Re[p][i], complex ? Hp->Im[p][i] : 0.0};
    const double modulus = std::hypot(z.re, z.im);
    if (!complex && z.re < 0) RealVectorMultiply(U->Re[i], N, -1.0);
    if (complex && modulus > 0) ComplexVectorMultiply(U->Re[i], U->Im[i], N, z.re / modulus, -z.im / modulus);
    if (couplings != nullptr) couplings[i - t] = modulus;
  }
  return 0;
}

int MatrixToAndersonMatrix(MatrixType H, MatrixType* U, AndersonMatrixType* A) {
  if (H.Ni != H.Nj) return Failure(1, "MatrixToAndersonMatrix called with non-square matrix\nERORR!!!!!!\n");
  const uint32_t N = H.Ni;
  A->N = N;
  if (InitAndersonMatrix(A) != 0) return 1;
  A->a[0] = 0;
  A->b[0] = 1.0;
  A->a[1] = H.Re[0][0];
  if (StarTransformation(H, 1, U, A->a + 2, A->b + 1, "MatrixToAndersonMatrix") != 0) return 1;
  if (!ValuesAreFinite(A->a, N + 1) || !ValuesAreFinite(A->b, N) || !MatrixIsFinite(*U)) {
    FreeMatrix(U);
    FreeAndersonMatrix(A);
    return Failure(1, "MatrixToAndersonMatrix failed: NaN, infinite or too large elements in matrix %s\n",
                   H.Name);
  }
  return 0;
}

int MatrixToDoubleTriDiagonalMatrixNoOverlap(MatrixType H, MatrixType*, MatrixType*,
                                             DoubleTriDiagonalMatrixType*, double) {
  Owned<MatrixType, FreeMatrix> U;
  AndersonMatrixType A;
  MatrixToAndersonMatrix(H, U.get(), &A);
  FreeAndersonMatrix(&A);
  return 1;
}
