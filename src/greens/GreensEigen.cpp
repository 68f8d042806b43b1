// Divide-and-conquer eigen-decomposition of chains (with the QL fallback), star eigensystems
// through their Lanczos chains, and the identity eigensystem of pole lists.
#include "greens/GreensEigen.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "core/Failure.h"
#include "core/Lapack.h"
#include "greens/GreensLanczos.h"

namespace {

// The work-array lengths N(N+4)+1 and 5N+3 must fit a LAPACK integer.
constexpr uint32_t kMaxChain = 46000;

// Eigenvalues of T into e and, when Z is given, eigenvectors into the N x N row-major block Z
// (LAPACK's column k is our row k). who and solver name the caller in the messages.
int ChainEigen(const TriDiagonalMatrixType& T, double* e, double* Z, const char* who) {
  const uint32_t N = T.N;
  if (N == 0 || T.a == nullptr) return Failure(1, "%s called with a chain of no sites\n", who);
  if (N > kMaxChain)
    return Failure(1, "%s: a chain of %u sites is too large for the dense eigen-solver\n", who, N);
  const int n = static_cast<int>(N);
  const int lwork = n * (n + 4) + 1;
  const int liwork = 5 * n + 3;
  std::vector<double> work;
  std::vector<int> iwork;
  std::vector<double> E;
  try {
    work.resize(static_cast<size_t>(lwork));
  } catch (const std::bad_alloc&) {
    return Failure(1, "malloc of work failed in TriDiagonalMatrixToEigensystem\n");
  }
  try {
    iwork.resize(static_cast<size_t>(liwork));
    E.resize(N);
  } catch (const std::bad_alloc&) {
    return Failure(1, "malloc of iwork failed in TriDiagonalMatrixToEigensystem\n");
  }
  auto fill = [&] {
    for (uint32_t i = 0; i < N; ++i) e[i] = T.a[i + 1];
    for (uint32_t i = 0; i + 1 < N; ++i) E[i] = T.b[i + 1];
    E[N - 1] = 0;
  };
  fill();
  const char job = Z != nullptr ? 'V' : 'N';
  double dummy = 0;
  double* z = Z != nullptr ? Z : &dummy;
  int info = 0;
  dstevd_(&job, &n, e, E.data(), z, &n, work.data(), &lwork, iwork.data(), &liwork, &info, 1);
  if (info == 0) return 0;
  std::printf("dstevd failed in %s with info value %i\n", who, info);
  std::printf("While working on matrix %s\n", T.name);
  std::printf("continue diagonalization with dstev\n");
  std::fflush(stdout);
  fill();
  dstev_(&job, &n, e, E.data(), z, &n, work.data(), &info, 1);
  if (info == 0) return 0;
  return Failure(1,
                 "Also dstev failed with info value %i\n"
                 "I don't know what to do\n"
                 "ERROR!!!!!!!!!!!\n",
                 info);
}

int StarEigen(AndersonMatrixType A, double shift, MatrixType* V, double* e) {
  const char* who = "AndersonMatrixToEigensystem";
  MatrixType L;
  TriDiagonalMatrixType Q;
  if (AndersonMatrixToTriDiagonalMatrixPlusT(A, &L, &Q, A.N) != 0)
    return Failure(1, "AndersonMatrixToTriDiagonalMatrix failed in %s\n", who);
  Q.a[1] += shift;  // chain site 1 is the impurity
  MatrixType Z;
  if (TriDiagonalMatrixToEigensystem(Q, &Z, e) != 0) {
    FreeMatrix(&L);
    FreeTriDiagonalMatrix(&Q);
    return Failure(1, "TriDiagonalMatrixToEigensystem failed in %s\n", who);
  }
  // V = Z L: row k of V is eigenvector k in star coordinates. Row-major V is column-major V^T,
  // and V^T = L^T Z^T is the column-major product of the stored L and Z.
  const int rows = static_cast<int>(Q.N);
  const int cols = static_cast<int>(A.N);
  V->Ni = Q.N;
  V->Nj = A.N;
  V->IsComplex = 0;
  int status = 0;
  if (InitMatrix(V) != 0) {
    std::printf("MatrixMultiply failed in %s\n", who);
    std::fflush(stdout);
    status = 1;
  } else {
    const double one = 1.0;
    const double zero = 0.0;
    const char no = 'N';
    dgemm_(&no, &no, &cols, &rows, &rows, &one, L.Re[0], &cols, Z.Re[0], &rows, &zero, V->Re[0], &cols, 1, 1);
  }
  FreeMatrix(&Z);
  FreeMatrix(&L);
  FreeTriDiagonalMatrix(&Q);
  return status;
}

}  // namespace

int TriDiagonalMatrixToEigenvalues(TriDiagonalMatrixType T, double* e) {
  return ChainEigen(T, e, nullptr, "TriDiagonalMatrixToEigensystem");
}

int TriDiagonalMatrixToEigensystem(TriDiagonalMatrixType T, MatrixType* Z, double* e) {
  if (T.N == 0 || T.N > kMaxChain) return ChainEigen(T, e, nullptr, "TriDiagonalMatrixToEigensystem");
  Z->Ni = Z->Nj = T.N;
  Z->IsComplex = 0;
  if (InitMatrix(Z) != 0) return Failure(1, "InitMatrix(T) failed in TriDiagonalMatrixToEigensystem\n");
  std::snprintf(Z->Name, sizeof Z->Name, "Eigenvectors of %.238s", T.name);
  if (ChainEigen(T, e, Z->Re[0], "TriDiagonalMatrixToEigensystem") != 0) {
    FreeMatrix(Z);
    return 1;
  }
  return 0;
}

int TriDiagonalMatrixToEigensystemCompact(const TriDiagonalMatrixType* T, double* e, CompactMatrixType* Z) {
  const char* who = "TriDiagonalMatrixToEigensystemCompact";
  if (T->N == 0 || T->N > kMaxChain) return ChainEigen(*T, e, nullptr, who);
  Z->Ni = Z->Nj = T->N;
  Z->IsComplex = 0;
  if (InitCompactMatrix(Z) != 0) {
    FreeCompactMatrix(Z);
    return Failure(1, "InitCompactMatrix(T) failed in %s\n", who);
  }
  std::snprintf(Z->Name, 256, "Eigenvectors of %.238s", T->name);
  if (ChainEigen(*T, e, static_cast<double*>(Z->Data), who) != 0) {
    FreeCompactMatrix(Z);
    return 1;
  }
  return 0;
}

int AndersonMatrixToEigensystem(AndersonMatrixType A, MatrixType* V, double* e) {
  return StarEigen(A, 0.0, V, e);
}

int AndersonMatrixToEigensystemOnsiteShift(AndersonMatrixType A, double shift, MatrixType* V, double* e) {
  return StarEigen(A, shift, V, e);
}

int AndersonMatrixToEigenSystemCompact(const AndersonMatrixType*, double*, CompactMatrixType*) {
  return 0;
}

int ListOfPolesToEigensystemCompact(const ListOfPoles* P, double* e, CompactMatrixType* V) {
  if (P->N == 0) return Failure(1, "ListOfPolesToEigensystemCompact called with an empty list of poles\n");
  std::memcpy(e, P->a, sizeof(double) * P->N);
  V->Ni = V->Nj = P->N;
  V->IsComplex = 0;
  if (InitCompactIdentityMatrix(V) != 0) {
    FreeCompactMatrix(V);
    return Failure(1, "InitCompactIdentityMatrix failed in ListOfPolesToEigensystemCompact\n");
  }
  return 0;
}
