// Hermitian and general eigen-solvers of CompactMatrixType through LAPACK, and the matrix
// powers, exponentials, square roots and the polar-type factoring built on them.
#include "core/CompactMatrixEigen.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/CompactMatrixElementwise.h"
#include "core/CompactMatrixProducts.h"
#include "core/Failure.h"
#include "core/Lapack.h"
#include "core/Owned.h"

namespace {

constexpr size_t kNameBytes = 256;
constexpr double kTiny = 2.2250738585072014e-306;
// Below this, the square root of a left-right overlap counts as zero: the pair is dropped
// instead of being blown up.
constexpr double kNormFloor = 2.220446049250313e-14;
// A negative eigenvalue of a square root's argument is reported when below this fraction of
// the summed moduli of the eigenvalues still to come.
constexpr double kNegativeShare = 2.220446049250313e-13;

const char* NameOf(const CompactMatrixType& m) {
  return m.Name != nullptr ? m.Name : "";
}

// A result record as the routines here expect it on entry: owning nothing, default scalars.
void ResetResult(CompactMatrixType* m) {
  *m = CompactMatrixType();
}

// Fixed LAPACK scratch sizes of order N: the minimum sizes of the divide-and-conquer
// routines, so that one set serves both attempts. False when they overflow LAPACK's int.
struct WorkSizes {
  int real;     // 2N^2 + 6N + 1 doubles
  int integer;  // 5N + 3 integers
  int cplx;     // N(N + 2) complex pairs
};

bool SizesFor(size_t N, WorkSizes* s) {
  const uint64_t n = N, r = 2 * n * n + 6 * n + 1, c = n * (n + 2);
  if (r > INT_MAX) return false;
  s->real = static_cast<int>(r);
  s->integer = static_cast<int>(5 * n + 3);
  s->cplx = static_cast<int>(c);
  return true;
}

// The shared entry checks of the two solvers: A square and its scratch sizes within LAPACK's int.
int CheckSolverInput(const CompactMatrixType* A, const char* caller, WorkSizes* sizes) {
  if (A->Nj != A->Ni) return Failure(1, "%s called with non-square matrix\nERORR!!!!!!\n", caller);
  if (!SizesFor(A->Ni, sizes)) return Failure(1, "Matrix too large for %s (order %u)\n", caller, A->Ni);
  return 0;
}

// V := a copy of A named "Eigenvectors of " plus A's name; V empty on failure.
int EigenvectorCopy(const CompactMatrixType* A, CompactMatrixType* V) {
  if (CompactMatrixCopy(*A, V)) {
    FreeCompactMatrix(V);
    return Failure(1, "Error in CompactMatrixCopy in CompactMatrixEigensystem\n");
  }
  std::snprintf(V->Name, kNameBytes, "Eigenvectors of %s", NameOf(*A));
  return 0;
}

Complex16* Pairs(const CompactMatrixType& m) {
  return static_cast<Complex16*>(m.Data);
}

}  // namespace

int CompactMatrixEigensystem(const CompactMatrixType* A, CompactMatrixType* V, double* E) {
  if (V == A) return Failure(1, "CompactMatrixEigensystem needs a result record of its own\n");
  ResetResult(V);
  WorkSizes sizes;
  if (CheckSolverInput(A, "CompactMatrixEigensystem", &sizes)) return 1;
  const size_t N = A->Ni;
  if (N == 0) return EigenvectorCopy(A, V);

  const bool complex = A->IsComplex;
  auto iwork = MallocArray<int>(sizes.integer);
  auto work = MallocArray<double>(sizes.real);
  auto cwork = complex ? MallocArray<Complex16>(sizes.cplx + ComplexSolverSlack(N)) : nullptr;
  if (!iwork || !work || (complex && !cwork)) {
    return Failure(1, "%s\n",
                   !iwork  ? "malloc for iwork failed in CompactMatrixEigensystem"
                   : !work ? "malloc for work failed in CompactMatrixEigensystem"
                           : "malloc for cwork failed in CompactMatrixEigensystem");
  }

  const int n = static_cast<int>(N);
  int info = 0;
  int failed = EigenvectorCopy(A, V);
  if (!failed) {
    if (complex) {
      zheev_("V", "U", &n, Pairs(*V), &n, E, cwork.get(), &sizes.cplx, work.get(), &info, 1, 1);
    } else {
      dsyev_("V", "U", &n, static_cast<double*>(V->Data), &n, E, work.get(), &sizes.real, &info, 1, 1);
    }
    if (info != 0) {
      std::printf("%s failed in CompactMatrixEigensystem with info value %i\n", complex ? "zheev" : "dsyv",
                  info);
      std::printf("While working on matrix %s\n", NameOf(*A));
      std::printf("continue diagonalization with %s\n", complex ? "zheevd" : "dsyvd");
      std::fflush(stdout);
      FreeCompactMatrix(V);
      failed = EigenvectorCopy(A, V);
      if (!failed) {
        if (complex) {
          zheevd_("V", "U", &n, Pairs(*V), &n, E, cwork.get(), &sizes.cplx, work.get(), &sizes.real,
                  iwork.get(), &sizes.integer, &info, 1, 1);
        } else {
          dsyevd_("V", "U", &n, static_cast<double*>(V->Data), &n, E, work.get(), &sizes.real, iwork.get(),
                  &sizes.integer, &info, 1, 1);
        }
        if (info != 0) {
          std::printf("also %s failed in CompactMatrixEigensystem with info value %i\n",
                      complex ? "zheevd" : "dsyvd", info);
          std::printf("ERORR!!!!!!!!!!\n");
          std::fflush(stdout);
          FreeCompactMatrix(V);
          failed = 1;
        }
      }
    }
  }
  // LAPACK diagonalised the transpose, which is the conjugate of a Hermitian matrix.
  if (!failed) CompactMatrixConjugate(V);
  return failed;
}

namespace {

// L and R of a general eigenproblem: complex N x N with their names and default scalars.
int InitLeftRight(uint32_t N, CompactMatrixType* L, CompactMatrixType* R) {
  L->Ni = L->Nj = R->Ni = R->Nj = N;
  L->IsComplex = R->IsComplex = 1;
  if (InitCompactMatrix(L) || InitCompactMatrix(R)) {
    FreeCompactMatrix(L);
    FreeCompactMatrix(R);
    return Failure(1, "InitCompactMatrix failed in NonHermitianCompactMatrixEigensystem\n");
  }
  std::snprintf(L->Name, kNameBytes, "Left Eigen vectors");
  std::snprintf(R->Name, kNameBytes, "Right Eigen vectors");
  return 0;
}

// dgeev on the column-major view (A^T): its left vectors, conjugated, are A's right vectors and
// its right vectors, conjugated, are A's left vectors. A complex-conjugate pair (k, k + 1) is
// stored as real part (vector k) and imaginary part (vector k + 1) of the vector of eigenvalue k.
int RealGeneralEigensystem(const CompactMatrixType* A, CompactMatrixType* L, CompactMatrixType* R,
                           Complex16* E, int lwork) {
  const size_t N = A->Ni;
  auto work = MallocArray<double>(lwork);
  if (!work) return Failure(1, "malloc for work failed in CompactMatrixEigensystem\n");
  auto wr = MallocArray<double>(N), wi = MallocArray<double>(N);
  auto a = MallocArray<double>(N * N), vl = MallocArray<double>(N * N), vr = MallocArray<double>(N * N);
  int failed = 0;
  if (!wr || !wi || !a || !vl || !vr) {
    std::printf("malloc failed in NonHermitianCompactMatrixEigensystem\n");
    failed = 1;
  } else {
    std::memcpy(a.get(), A->Data, N * N * sizeof(double));
    const int n = static_cast<int>(N);
    int info = 0;
    dgeev_("V", "V", &n, a.get(), &n, wr.get(), wi.get(), vl.get(), &n, vr.get(), &n, work.get(), &lwork,
           &info, 1, 1);
    if (info != 0) {
      std::printf("dgeev failed in NonHermitianCompactMatrixEigensystem with info value %i\n", info);
      std::printf("While working on matrix %s\n", NameOf(*A));
      std::fflush(stdout);
      failed = 1;
    }
  }
  if (!failed) {
    Complex16* r = Pairs(*R);
    Complex16* l = Pairs(*L);
    for (size_t k = 0; k < N;) {
      E[k] = Complex16{wr[k], wi[k]};
      if (wi[k] == 0 || k + 1 == N) {
        for (size_t j = 0; j < N; ++j) {
          r[k * N + j] = Complex16{vl[k * N + j], 0};
          l[k * N + j] = Complex16{vr[k * N + j], 0};
        }
        k += 1;
        continue;
      }
      E[k + 1] = Complex16{wr[k + 1], wi[k + 1]};
      for (size_t j = 0; j < N; ++j) {
        const double lre = vl[k * N + j], lim = vl[(k + 1) * N + j];
        const double rre = vr[k * N + j], rim = vr[(k + 1) * N + j];
        r[k * N + j] = Complex16{lre, -lim};
        r[(k + 1) * N + j] = Complex16{lre, lim};
        l[k * N + j] = Complex16{rre, -rim};
        l[(k + 1) * N + j] = Complex16{rre, rim};
      }
      k += 2;
    }
  }
  return failed;
}

// zgeev on the column-major view, with R's storage as its left-vector array and L's as its
// right-vector array; both conjugated afterwards.
int ComplexGeneralEigensystem(const CompactMatrixType* A, CompactMatrixType* L, CompactMatrixType* R,
                              Complex16* E, int lwork) {
  const size_t N = A->Ni;
  auto a = MallocArray<Complex16>(N * N + ComplexSolverSlack(N));
  auto work = MallocArray<Complex16>(lwork + ComplexSolverSlack(N));
  auto rwork = MallocArray<double>(2 * N);
  int failed = 0;
  if (!a || !work || !rwork) {
    std::printf("malloc failed in NonHermitianCompactMatrixEigensystem\n");
    failed = 1;
  } else {
    std::memcpy(a.get(), A->Data, N * N * sizeof(Complex16));
    const int n = static_cast<int>(N);
    int info = 0;
    zgeev_("V", "V", &n, a.get(), &n, E, Pairs(*R), &n, Pairs(*L), &n, work.get(), &lwork, rwork.get(), &info,
           1, 1);
    if (info != 0) {
      std::printf("zgeev failed in NonHermitianCompactMatrixEigensystem with info value %i\n", info);
      std::printf("While working on matrix %s\n", NameOf(*A));
      std::fflush(stdout);
      failed = 1;
    } else {
      CompactMatrixConjugate(L);
      CompactMatrixConjugate(R);
    }
  }
  return failed;
}

}  // namespace

int CompactMatrixLowestEigensystem(const CompactMatrixType* A, unsigned count, CompactMatrixType* V,
                                   double* E) {
  const char* caller = "CompactMatrixLowestEigensystem";
  if (V == A) return Failure(1, "%s needs a result record of its own\n", caller);
  ResetResult(V);
  WorkSizes sizes;
  if (CheckSolverInput(A, caller, &sizes)) return 1;
  const size_t N = A->Ni;
  if (count == 0 || count > N)
    return Failure(1, "%s: %u eigenpairs asked of a matrix of order %zu\n", caller, count, N);
  const bool complex = A->IsComplex;
  // The solver destroys its input: it works on a copy.
  Owned<CompactMatrixType, FreeCompactMatrix> a;
  if (CompactMatrixCopy(*A, a.get()) != 0) return Failure(1, "Error in CompactMatrixCopy in %s\n", caller);
  V->Ni = count;
  V->Nj = A->Nj;
  V->IsComplex = A->IsComplex;
  if (InitCompactMatrix(V) != 0) {
    FreeCompactMatrix(V);
    return Failure(1, "InitCompactMatrix failed in %s\n", caller);
  }
  std::snprintf(V->Name, kNameBytes, "Eigenvectors of %s", NameOf(*A));
  const int n = static_cast<int>(N), il = 1, iu = static_cast<int>(count);
  const double vl = 0, vu = 0, abstol = 0;
  int found = 0, info = 0;
  std::vector<double> w(N);
  std::vector<int> support(2 * static_cast<size_t>(count));
  // Workspace query first, then the solve.
  int lwork = -1, lrwork = -1, liwork = -1, iworkSize = 0;
  double rworkSize = 0;
  if (complex) {
    Complex16 workSize{};
    zheevr_("V", "I", "U", &n, Pairs(*a), &n, &vl, &vu, &il, &iu, &abstol, &found, w.data(), Pairs(*V), &n,
            support.data(), &workSize, &lwork, &rworkSize, &lrwork, &iworkSize, &liwork, &info, 1, 1, 1);
    lwork = static_cast<int>(workSize.re) + 1;
    lrwork = static_cast<int>(rworkSize) + 1;
    liwork = iworkSize + 1;
    auto work = MallocArray<Complex16>(lwork + ComplexSolverSlack(N));
    auto rwork = MallocArray<double>(lrwork);
    auto iwork = MallocArray<int>(liwork);
    if (info != 0 || !work || !rwork || !iwork) {
      FreeCompactMatrix(V);
      return Failure(1, "scratch for zheevr could not be had in %s\n", caller);
    }
    zheevr_("V", "I", "U", &n, Pairs(*a), &n, &vl, &vu, &il, &iu, &abstol, &found, w.data(), Pairs(*V), &n,
            support.data(), work.get(), &lwork, rwork.get(), &lrwork, iwork.get(), &liwork, &info, 1, 1, 1);
  } else {
    double workSize = 0;
    double* z = static_cast<double*>(V->Data);
    dsyevr_("V", "I", "U", &n, static_cast<double*>(a->Data), &n, &vl, &vu, &il, &iu, &abstol, &found,
            w.data(), z, &n, support.data(), &workSize, &lwork, &iworkSize, &liwork, &info, 1, 1, 1);
    lwork = static_cast<int>(workSize) + 1;
    liwork = iworkSize + 1;
    auto work = MallocArray<double>(lwork);
    auto iwork = MallocArray<int>(liwork);
    if (info != 0 || !work || !iwork) {
      FreeCompactMatrix(V);
      return Failure(1, "scratch for dsyevr could not be had in %s\n", caller);
    }
    dsyevr_("V", "I", "U", &n, static_cast<double*>(a->Data), &n, &vl, &vu, &il, &iu, &abstol, &found,
            w.data(), z, &n, support.data(), work.get(), &lwork, iwork.get(), &liwork, &info, 1, 1, 1);
  }
  if (info != 0 || found != static_cast<int>(count)) {
    FreeCompactMatrix(V);
    return Failure(1, "%s failed in %s with info value %i (%i of %u eigenpairs found)\n",
                   complex ? "zheevr" : "dsyevr", caller, info, found, count);
  }
  for (unsigned k = 0; k < count; ++k) E[k] = w[k];
  // LAPACK diagonalised the transpose, which is the conjugate of a Hermitian matrix.
  CompactMatrixConjugate(V);
  return 0;
}

int NonHermitianCompactMatrixEigensystem(const CompactMatrixType* A, CompactMatrixType* L,
                                         CompactMatrixType* R, Complex16* E) {
  if (L == A || R == A || L == R)
    return Failure(1, "NonHermitianCompactMatrixEigensystem needs result records of their own\n");
  ResetResult(L);
  ResetResult(R);
  WorkSizes sizes;
  if (CheckSolverInput(A, "NonHermitianCompactMatrixEigensystem", &sizes)) return 1;
  const size_t N = A->Ni;
  // LAPACK's general solver refuses a NaN or infinite element only through its argument
  // checks: say so plainly instead.
  const double* a = static_cast<const double*>(A->Data);
  for (size_t k = 0; k < N * N * (A->IsComplex ? 2 : 1); ++k)
    if (!std::isfinite(a[k])) {
      return Failure(
          1, "NonHermitianCompactMatrixEigensystem called with a NaN or infinite element in matrix %s\n",
          NameOf(*A));
    }
  if (InitLeftRight(A->Ni, L, R)) return 1;
  if (N == 0) return 0;
  int failed = A->IsComplex ? ComplexGeneralEigensystem(A, L, R, E, sizes.real)
                            : RealGeneralEigensystem(A, L, R, E, sizes.real);
  if (!failed) failed = CompactMatrixLeftRightNormalize(L, R) || NonHermitianEigensystemOrder(E, L, R);
  if (failed) {
    FreeCompactMatrix(L);
    FreeCompactMatrix(R);
  }
  return failed;
}

int CompactMatrixLeftRightNormalize(CompactMatrixType* L, CompactMatrixType* R) {
  if (L->Ni != R->Ni || L->Nj != R->Nj) {
    return Failure(
        1,
        "Dimensions of matrices in CompactMatrixLeftRightNormalize not ok to calculate funL^* . funR^T (%i "
        "%i)(%i "
        "%i)\n",
        static_cast<int>(L->Ni), static_cast<int>(L->Nj), static_cast<int>(R->Ni), static_cast<int>(R->Nj));
  }
  if (MakeCompactRealMatrixComplex(L) || MakeCompactRealMatrixComplex(R)) return 1;
  Complex16* l = Pairs(*L);
  Complex16* r = Pairs(*R);
  const size_t nj = L->Nj;
  for (size_t k = 0; k < L->Ni; ++k) {
    Complex16 z{0, 0};
    for (size_t j = 0; j < nj; ++j) z += Conjugate(l[k * nj + j]) * r[k * nj + j];
    const double c = std::sqrt(Cabs(z));
    const double theta = std::atan2(z.im, z.re);
    const double d = c >= kNormFloor ? 1.0 / c : 0.0;
    const Complex16 fl = Cpolar(d, theta / 2), fr = Cpolar(d, -theta / 2);
    for (size_t j = 0; j < nj; ++j) {
      l[k * nj + j] = l[k * nj + j] * fl;
      r[k * nj + j] = r[k * nj + j] * fr;
    }
  }
  return 0;
}

int SortNonHermitianEigensystemOrder(const void* a, const void* b) {
  const double x = *static_cast<const double*>(a), y = *static_cast<const double*>(b);
  if (x > y) return 1;
  if (x < y) return -1;
  return 0;
}

int NonHermitianEigensystemOrder(Complex16* E, CompactMatrixType* L, CompactMatrixType* R) {
  if (L->Ni != R->Ni)
    return Failure(1, "Number of rows for funL and funR need to be equal in NonHermitianEigensystemOrder\n");
  const size_t N = L->Ni;
  if (N == 0) return 0;
  // One record per eigenvalue: Re E, Im E, row k of L, row k of R (pairs when complex).
  const size_t wl = static_cast<size_t>(L->Nj) * (L->IsComplex ? 2 : 1);
  const size_t wr = static_cast<size_t>(R->Nj) * (R->IsComplex ? 2 : 1);
  const size_t width = 2 + wl + wr;
  auto owned = MallocArray<double>(N * width);
  double* records = owned.get();
  if (records == nullptr) return Failure(1, "malloc failed in NonHermitianEigensystemOrder\n");
  double* l = static_cast<double*>(L->Data);
  double* r = static_cast<double*>(R->Data);
  for (size_t k = 0; k < N; ++k) {
    double* rec = records + k * width;
    rec[0] = E[k].re;
    rec[1] = E[k].im;
    if (wl > 0) std::memcpy(rec + 2, l + k * wl, wl * sizeof(double));
    if (wr > 0) std::memcpy(rec + 2 + wl, r + k * wr, wr * sizeof(double));
  }
  std::qsort(records, N, width * sizeof(double), SortNonHermitianEigensystemOrder);
  for (size_t k = 0; k < N; ++k) {
    const double* rec = records + k * width;
    E[k] = Complex16{rec[0], rec[1]};
    if (wl > 0) std::memcpy(l + k * wl, rec + 2, wl * sizeof(double));
    if (wr > 0) std::memcpy(r + k * wr, rec + 2 + wl, wr * sizeof(double));
  }
  return 0;
}

int CompactMatrixGeneralEigensystem(const CompactMatrixType*, CompactMatrixType*, CompactMatrixType*,
                                    Complex16*) {
  return Failure(1, "To Do CompactMatrixGeneralEigensystem\n");
}

int CompactMatrixQRDecompositionEigenHermitian(const CompactMatrixType* A, double tol, CompactMatrixType* Q,
                                               CompactMatrixType* R) {
  if (Q == A || R == A || Q == R)
    return Failure(-1, "CompactMatrixQRDecompositionEigenHermitian needs result records of their own\n");
  ResetResult(Q);
  ResetResult(R);
  if (A->Ni != A->Nj)
    return Failure(-1, "CompactMatrixQRDecompositionEigenHermitian called with non-square matrix\n");
  const size_t N = A->Ni;
  Owned<CompactMatrixType, FreeCompactMatrix> P, V, X;
  auto lambda = MallocArray<double>(N), d = MallocArray<double>(N);
  auto dropped = MallocArray<bool>(N);
  int failed = !lambda || !d || !dropped;
  if (failed) std::printf("malloc failed in CompactMatrixQRDecompositionEigenHermitian\n");
  if (!failed) failed = CompactMatrixMultiply('C', 'N', A, A, P.get());
  if (!failed && CompactMatrixEigensystem(P.get(), V.get(), lambda.get())) {
    std::printf("CompactMatrixEigensystem failed in CompactMatrixQRDecompositionEigenHermitian\n");
    failed = 1;
  }
  int count = 0;
  if (!failed) {
    for (size_t k = 0; k < N; ++k) {
      dropped[k] = tol > lambda[k];
      if (dropped[k]) {
        std::printf("Singular value found (i=%i val=%22.15E) in CompactMatrixQRDecompositionEigenHermitian\n",
                    static_cast<int>(k), lambda[k]);
        lambda[k] = 0;
        ++count;
      }
      // A^dagger A has no negative eigenvalues: a negative one is rounding and counts as 0.
      d[k] = std::sqrt(lambda[k] > 0 ? lambda[k] : 0.0);
    }
    failed = TransformDiagonalMatrixByCompactMatrixTtranATcon(d.get(), V.get(), R);
  }
  if (!failed) {
    for (size_t k = 0; k < N; ++k) d[k] = dropped[k] ? 0.0 : 1.0 / (std::sqrt(std::fabs(lambda[k])) + kTiny);
    failed = TransformDiagonalMatrixByCompactMatrixTtranATcon(d.get(), V.get(), X.get()) ||
             CompactMatrixMultiply('N', 'C', X.get(), A, Q);
  }
  if (failed) {
    FreeCompactMatrix(Q);
    FreeCompactMatrix(R);
    return -1;
  }
  return count;
}

int CompactMatrixSqr(const CompactMatrixType* A, CompactMatrixType* S) {
  return CompactMatrixMultiply('N', 'N', A, A, S);
}

int CompactMatrixSqrPreAllocated(const CompactMatrixType* A, CompactMatrixType* S) {
  return CompactMatrixAddMultiply('N', 'N', A, A, S, 1.0, 0.0, 0.0, 0.0);
}

namespace {

// P := A^n for n >= 1: A (A^(n-1)) for odd n, (A A)^(n/2) for even n; depth about 2 log2 n.
int PowerOf(const CompactMatrixType* A, CompactMatrixType* P, uint64_t n) {
  if (n == 1) {
    if (CompactMatrixCopy(*A, P)) {
      FreeCompactMatrix(P);
      return Failure(1, "CompactMatrixPow faild at CompactMatrixCopy\n");
    }
    return 0;
  }
  Owned<CompactMatrixType, FreeCompactMatrix> T;
  int failed = 0;
  if (n % 2 == 1) {
    if (PowerOf(A, T.get(), n - 1)) {
      std::printf("CompactMatrixPow faild at CompactMatrixPow(%d)\n", static_cast<int>(n - 1));
      failed = 1;
    } else if (CompactMatrixMultiply('N', 'N', A, T.get(), P)) {
      std::printf("CompactMatrixPow faild at CompactMatrixMultiply\n");
      failed = 1;
    }
  } else {
    if (CompactMatrixSqr(A, T.get())) {
      std::printf("CompactMatrixPow faild at CompactMatrixSqr\n");
      failed = 1;
    } else if (PowerOf(T.get(), P, n / 2)) {
      std::printf("CompactMatrixPow faild at CompactMatrixPow(%d)\n", static_cast<int>(n / 2));
      failed = 1;
    }
  }
  return failed;
}

}  // namespace

int CompactMatrixPow(const CompactMatrixType* A, CompactMatrixType* P, int n) {
  if (P == A) return Failure(1, "CompactMatrixPow needs a result record of its own\n");
  ResetResult(P);
  if (n == 0) {
    P->Ni = A->Ni;
    P->Nj = A->Nj;
    if (InitCompactIdentityMatrix(P)) {
      FreeCompactMatrix(P);
      return Failure(1, "CompactMatrixPow faild at InitCompactIdentityMatrix\n");
    }
    return 0;
  }
  if (n > 0) return PowerOf(A, P, static_cast<uint64_t>(n));
  Owned<CompactMatrixType, FreeCompactMatrix> T;
  if (CompactMatrixCopy(*A, T.get())) return Failure(1, "CompactMatrixPow faild at CompactMatrixCopy\n");
  if (CompactMatrixInverse(T.get()) != 0.0)
    return Failure(1, "CompactMatrixPow faild at CompactMatrixInverse\n");
  // -n in 64 bits: n may be INT_MIN.
  return PowerOf(T.get(), P, static_cast<uint64_t>(-static_cast<int64_t>(n)));
}

namespace {

// X := V^T diag(f(lambda)) conj(V) from the Hermitian eigen-decomposition of A, with f applied
// by the caller's function to the ascending eigenvalues. Returns what apply returns, or -1
// when the eigen-solve or the transform fails (X empty).
template <typename Apply>
int HermitianFunction(const CompactMatrixType* A, CompactMatrixType* X, const char* caller, Apply apply) {
  if (X == A) return Failure(-1, "%s needs a result record of its own\n", caller);
  ResetResult(X);
  auto lambda = MallocArray<double>(A->Ni);
  if (!lambda) return Failure(-1, "malloc failed in %s\n", caller);
  Owned<CompactMatrixType, FreeCompactMatrix> V;
  if (CompactMatrixEigensystem(A, V.get(), lambda.get()))
    return Failure(-1, "CompactMatrixEigensystem failed in %s\n", caller);
  const int result = apply(lambda.get(), static_cast<size_t>(A->Ni));
  if (TransformDiagonalMatrixByCompactMatrixTtranATcon(lambda.get(), V.get(), X)) return -1;
  // f(A) is Hermitian: the sums leave a diagonal imaginary part and unequal mirrored pairs at
  // the level of rounding, which would make the real or complex kind of an element depend on
  // the eigenvectors' last bits.
  CompactMatrixMakeHermitian(X);
  return result;
}

}  // namespace

int HermitianCompactMatrixExp(const CompactMatrixType* A, CompactMatrixType* X) {
  const int result = HermitianFunction(A, X, "HermitianCompactMatrixExp", [](double* lambda, size_t n) {
    for (size_t k = 0; k < n; ++k) lambda[k] = std::exp(lambda[k]);
    return 0;
  });
  return result == 0 ? 0 : 1;
}

int NonHermitianCompactMatrixExp(const CompactMatrixType* A, CompactMatrixType* X) {
  if (X == A) return Failure(1, "NonHermitianCompactMatrixExp needs a result record of its own\n");
  ResetResult(X);
  auto e = MallocArray<Complex16>(A->Ni);
  if (!e) return Failure(1, "malloc failed in NonHermitianCompactMatrixExp\n");
  Owned<CompactMatrixType, FreeCompactMatrix> L, R;
  if (NonHermitianCompactMatrixEigensystem(A, L.get(), R.get(), e.get()))
    return Failure(1, "NonHermitianCompactMatrixEigensystem failed in NonHermitianCompactMatrixExp\n");
  for (size_t k = 0; k < A->Ni; ++k) e[k] = Cexp(e[k]);
  return TransformComplexDiagonalMatrixByCompactMatrixTRtranATLcon(e.get(), L.get(), R.get(), X);
}

int CompactMatrixSqrt(const CompactMatrixType* A, CompactMatrixType* X) {
  return HermitianFunction(A, X, "CompactMatrixSqrt", [](double* lambda, size_t n) {
    int count = 0;
    for (size_t k = 0; k < n; ++k) {
      if (lambda[k] >= 0) {
        lambda[k] = std::sqrt(lambda[k]);
        continue;
      }
      // Ascending order: the entries before k were negative and are 0 now.
      double s = 0;
      for (size_t m = 0; m < n; ++m) s += std::fabs(lambda[m]);
      if (lambda[k] < -kNegativeShare * s) {
        std::printf(
            "Negative value in CompactMatrixSqrt, eigen value is %22.15E at pos %i (trace |val| = %22.15E)\n",
            lambda[k], static_cast<int>(k), s);
        ++count;
      }
      lambda[k] = 0;
    }
    return count;
  });
}

int NonHermitianCompactMatrixSqrt(const CompactMatrixType*, CompactMatrixType*) {
  return 1;
}
