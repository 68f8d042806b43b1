// Hermitian and generalised eigen-solvers of MatrixType through LAPACK, the singular-overlap
// solver, the rotation into the overlap eigenbasis, the rotation-method checks and the move of a
// MatrixType into compact storage.
#include "core/MatrixEigen.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/Complex.h"
#include "core/Failure.h"
#include "core/Lapack.h"
#include "core/MatrixAlgebra.h"
#include "core/Owned.h"

namespace {

constexpr size_t kNameBytes = 256;
// An overlap eigenvalue counts as zero below this share of the trace (plus kTiny).
constexpr double kBorderShare = 2.220446049250313e-14;
constexpr double kTiny = 2.2250738585072014e-306;

using OwnedMatrix = Owned<MatrixType, FreeMatrix>;

size_t Count(const MatrixType& M) {
  return static_cast<size_t>(M.Ni) * M.Nj;
}

// prefix and name joined in a 256-byte name buffer, cut to 255 characters.
void NameAs(char* buffer, const char* prefix, const char* name) {
  buffer[0] = '\0';
  AppendToName(buffer, prefix);
  AppendToName(buffer, name);
}

// The fixed LAPACK scratch of order N: the minimum sizes of the divide-and-conquer routines,
// so that one set serves both attempts.
struct Scratch {
  int lwork = 0;   // 2N^2 + 6N + 1 doubles: work of the real routines, rwork of the complex ones
  int liwork = 0;  // 5N + 3 integers
  int lcwork = 0;  // N(N + 2) complex pairs
  MallocOwned<double[]> work;
  MallocOwned<int[]> iwork;
  MallocOwned<Complex16[]> cwork;
};

// Allocates the scratch for order N (the complex work only when complex); 1 after a message
// naming caller when it cannot be had or its lengths do not fit LAPACK's integers.
int AllocateScratch(uint64_t N, bool complex, const char* caller, Scratch* s) {
  const uint64_t real = 2 * N * N + 6 * N + 1;
  if (real <= static_cast<uint64_t>(INT_MAX)) {
    s->lwork = static_cast<int>(real);
    s->liwork = static_cast<int>(5 * N + 3);
    s->lcwork = static_cast<int>(N * (N + 2));
    s->work = MallocArray<double>(real);
  }
  if (!s->work) return Failure(1, "malloc of work failed in %s\n", caller);
  s->iwork = MallocArray<int>(static_cast<size_t>(s->liwork));
  if (!s->iwork) return Failure(1, "malloc of iwork failed in %s\n", caller);
  if (complex) {
    s->cwork = MallocArray<Complex16>(static_cast<size_t>(s->lcwork) + ComplexSolverSlack(N));
    if (!s->cwork) return Failure(1, "malloc of cwork failed in %s\n", caller);
  }
  return 0;
}

// M's elements as interleaved pairs (zero imaginary parts for a real M).
void Interleave(const MatrixType& M, Complex16* a) {
  const size_t count = Count(M);
  for (size_t k = 0; k < count; ++k) a[k] = Complex16{M.Re[0][k], M.IsComplex ? M.Im[0][k] : 0.0};
}

// LAPACK worked on the column-major view, the transpose, which for a Hermitian matrix is its
// conjugate: its results come back conjugated.
void ConjugateInto(const Complex16* a, MatrixType* M) {
  const size_t count = Count(*M);
  for (size_t k = 0; k < count; ++k) {
    M->Re[0][k] = a[k].re;
    M->Im[0][k] = -a[k].im;
  }
}

// Zero above the diagonal of the row-major storage (the part LAPACK neither reads nor writes).
void ZeroUpper(MatrixType* M) {
  for (uint32_t i = 0; i < M->Ni; ++i)
    for (uint32_t j = i + 1; j < M->Nj; ++j) {
      M->Re[i][j] = 0;
      if (M->IsComplex) M->Im[i][j] = 0;
    }
}

void Negate(MatrixType* M) {
  const size_t count = Count(*M);
  for (size_t k = 0; k < count; ++k) {
    M->Re[0][k] = -M->Re[0][k];
    if (M->IsComplex) M->Im[0][k] = -M->Im[0][k];
  }
}

void ZeroElements(MatrixType* M) {
  const size_t count = Count(*M);
  if (count == 0) return;
  std::memset(M->Re[0], 0, count * sizeof(double));
  if (M->IsComplex) std::memset(M->Im[0], 0, count * sizeof(double));
}

// Eigenpairs of the Hermitian H of order n >= 1 in a, which holds H's real block (real H) or
// its interleaved pairs (complex H) and receives the eigenvectors as LAPACK leaves them. The
// QR-based routine runs first, the divide-and-conquer one on a refilled a when it fails.
int HermitianSolve(const MatrixType& H, void* a, double* E, Scratch* s, const char* caller) {
  const int n = static_cast<int>(H.Ni);
  const bool complex = H.IsComplex;
  Complex16* pairs = static_cast<Complex16*>(a);
  double* block = static_cast<double*>(a);
  auto fill = [&] {
    if (complex)
      Interleave(H, pairs);
    else
      std::memcpy(block, H.Re[0], Count(H) * sizeof(double));
  };
  int info = 0;
  fill();
  if (complex)
    zheev_("V", "U", &n, pairs, &n, E, s->cwork.get(), &s->lcwork, s->work.get(), &info, 1, 1);
  else
    dsyev_("V", "U", &n, block, &n, E, s->work.get(), &s->lwork, &info, 1, 1);
  if (info == 0) return 0;
  std::printf("%s failed in %s with info value %i\n", complex ? "zheev" : "dsyv", caller, info);
  std::printf("While working on matrix %s\n", H.Name);
  std::printf("continue diagonalization with %s\n", complex ? "zheevd" : "dsyvd");
  std::fflush(stdout);
  fill();
  if (complex)
    zheevd_("V", "U", &n, pairs, &n, E, s->cwork.get(), &s->lcwork, s->work.get(), &s->lwork, s->iwork.get(),
            &s->liwork, &info, 1, 1);
  else
    dsyevd_("V", "U", &n, block, &n, E, s->work.get(), &s->lwork, s->iwork.get(), &s->liwork, &info, 1, 1);
  if (info == 0) return 0;
  return Failure(1, "also %s failed in %s with info value %i\nERORR!!!!!!!!!!\n",
                 complex ? "zheevd" : "dsyvd", caller, info);
}

// The entry checks of the plain solvers, in their order: scratch first, then the shape.
int PrepareHermitian(const MatrixType& H, const char* caller, Scratch* s) {
  if (AllocateScratch(H.Ni, H.IsComplex, caller, s)) return 1;
  if (H.Ni != H.Nj) return Failure(1, "%s called with non-square matrix\nERORR!!!!!!\n", caller);
  return 0;
}

// The generalised problem M x = E S x, with the eigenvectors (vectors set) into T and the
// Cholesky factor into Sroot; both are initialised here. Complex when M or S is.
int GeneralizedSolve(const MatrixType& M, const MatrixType& S, MatrixType* T, MatrixType* Sroot, double* E,
                     bool vectors) {
  // The messages name the two operations in three spellings.
  const char* caller = vectors ? "GeneralizedEigensystem" : "GeneralizedEigenvalues";
  const char* spaced = vectors ? "Generalized Eigensystem" : "Generalized Eigenvalues";
  const char* shortName = vectors ? "Eigensystem" : "Eigenvalues";
  if (M.Ni != M.Nj) return Failure(1, "%s called with non-square matrix\nERORR!!!!!!\n", spaced);
  if (S.Ni != M.Ni || S.Nj != M.Ni)
    return Failure(1, "%s called with an overlap of size %ix%i for a matrix of order %i\n", spaced, S.Ni,
                   S.Nj, M.Ni);
  const bool complex = M.IsComplex || S.IsComplex;
  Scratch s;
  if (AllocateScratch(M.Ni, complex, caller, &s)) return 1;
  const int n = static_cast<int>(M.Ni);
  const int itype = 1;
  const char* jobz = vectors ? "V" : "N";
  int info = 0;

  if (!complex) {
    if (MatrixCopy(Sroot, S)) return Failure(1, "MatrixCopy failed to copy S to Sroot in %s\n", caller);
    NameAs(Sroot->Name, "Sqrt of ", S.Name);
    ZeroUpper(Sroot);
    if (MatrixCopy(T, M)) {
      FreeMatrix(Sroot);
      return Failure(1, "MatrixCopy failed to copy M to T in %s\n", caller);
    }
    NameAs(T->Name, "Eigenvectors of ", M.Name);
    if (n == 0) return 0;
    double* a = T->Re[0];
    double* b = Sroot->Re[0];
    dsygv_(&itype, jobz, "U", &n, a, &n, b, &n, E, s.work.get(), &s.lwork, &info, 1, 1);
    if (info == 0) return 0;
    std::printf("dsygv failed in %s with info value %i\n", spaced, info);
    std::printf("While working on matrix %s\n", M.Name);
    std::printf("continue diagonalization with dsygvd\n");
    std::fflush(stdout);
    std::memcpy(a, M.Re[0], Count(M) * sizeof(double));
    std::memcpy(b, S.Re[0], Count(S) * sizeof(double));
    ZeroUpper(Sroot);
    dsygvd_(&itype, jobz, "U", &n, a, &n, b, &n, E, s.work.get(), &s.lwork, s.iwork.get(), &s.liwork, &info,
            1, 1);
    if (info == 0) return 0;
    return Failure(1, "also dsygvd failed in %s with info value %i\n%s", shortName, info,
                   "ERORR!!!!!!!!!!\nERORR!!!!!!!!!!\nERORR!!!!!!!!!!\nERORR!!!!!!!!!!\nERORR!!!!!!!!!!\n");
  }

  T->Ni = T->Nj = Sroot->Ni = Sroot->Nj = M.Ni;
  T->IsComplex = Sroot->IsComplex = 1;
  if (InitMatrix(T)) return 1;
  if (InitMatrix(Sroot)) {
    FreeMatrix(T);
    return 1;
  }
  NameAs(T->Name, "Eigenvectors of ", M.Name);
  NameAs(Sroot->Name, "Sqrt of ", S.Name);
  if (n == 0) return 0;
  auto a = MallocArray<Complex16>(Count(M) + ComplexSolverSlack(M.Ni));
  auto b = MallocArray<Complex16>(Count(S) + ComplexSolverSlack(S.Ni));
  if (!a || !b) return Failure(1, "malloc of scratch failed in %s\n", caller);
  Interleave(M, a.get());
  Interleave(S, b.get());
  zhegv_(&itype, jobz, "U", &n, a.get(), &n, b.get(), &n, E, s.cwork.get(), &s.lcwork, s.work.get(), &info, 1,
         1);
  if (info != 0) {
    std::printf("zhegv failed in %s with info value %i\n", spaced, info);
    std::printf("While working on matrix %s\n", M.Name);
    std::printf("continue diagonalization with zhegvd\n");
    std::fflush(stdout);
    Interleave(M, a.get());
    Interleave(S, b.get());
    zhegvd_(&itype, jobz, "U", &n, a.get(), &n, b.get(), &n, E, s.cwork.get(), &s.lcwork, s.work.get(),
            &s.lwork, s.iwork.get(), &s.liwork, &info, 1, 1);
    if (info != 0)
      return Failure(1, "also zhegvd failed in %s with info value %i\n%s", spaced, info,
                     "ERORR!!!!!!!!!!\nERORR!!!!!!!!!!\nERORR!!!!!!!!!!\nERORR!!!!!!!!!!\nERORR!!!!!!!!!!\n"
                     "ERORR!!!!!!!!!!\n");
  }
  ConjugateInto(a.get(), T);
  ConjugateInto(b.get(), Sroot);
  ZeroUpper(Sroot);
  return 0;
}

// Closes one group of degenerate values (first..last); a group of two or more checks the method.
void CheckGroup(CompactMatrixType* V, unsigned first, unsigned last, const char* method) {
  if (last > first) RotateStates(V, first, last, method);
}

}  // namespace

int Eigensystem(MatrixType H, MatrixType* V, double* E) {
  const char* caller = "Eigensystem";
  Scratch s;
  if (PrepareHermitian(H, caller, &s)) return 1;
  V->Ni = V->Nj = H.Ni;
  V->IsComplex = H.IsComplex;
  if (InitMatrix(V)) return 1;
  NameAs(V->Name, "Eigenvectors of ", H.Name);
  if (H.Ni == 0) return 0;
  if (!H.IsComplex) return HermitianSolve(H, V->Re[0], E, &s, caller);
  auto a = MallocArray<Complex16>(Count(H) + ComplexSolverSlack(H.Ni));
  if (!a) return Failure(1, "malloc of scratch failed in %s\n", caller);
  if (HermitianSolve(H, a.get(), E, &s, caller)) return 1;
  ConjugateInto(a.get(), V);
  return 0;
}

int MatrixToEigensystem(MatrixType H, MatrixType* V, double* E) {
  return Eigensystem(H, V, E);
}

int EigensystemToCompact(MatrixType H, CompactMatrixType* V, double* E) {
  const char* caller = "EigensystemToCompact";
  Scratch s;
  if (PrepareHermitian(H, caller, &s)) return 1;
  V->Ni = V->Nj = H.Ni;
  V->IsComplex = H.IsComplex;
  if (InitCompactMatrix(V)) {
    FreeCompactMatrix(V);
    return 1;
  }
  // A complex result keeps the input's name.
  NameAs(V->Name, H.IsComplex ? "" : "Eigenvectors of ", H.Name);
  if (H.Ni == 0) return 0;
  if (HermitianSolve(H, V->Data, E, &s, caller)) return 1;
  if (H.IsComplex) CompactMatrixConjugate(V);
  return 0;
}

int GeneralizedEigensystem(MatrixType M, MatrixType S, MatrixType* T, MatrixType* Sroot, double* E) {
  return GeneralizedSolve(M, S, T, Sroot, E, true);
}

int MatrixToGeneralizedEigensystem(MatrixType M, MatrixType S, MatrixType* T, MatrixType* Sroot, double* E) {
  return GeneralizedEigensystem(M, S, T, Sroot, E);
}

int GeneralizedEigenvalues(MatrixType M, MatrixType S, double* E) {
  OwnedMatrix T, Sroot;
  return GeneralizedSolve(M, S, T.get(), Sroot.get(), E, false);
}

int GeneralizedEigensystemSingular(MatrixType H, MatrixType S, MatrixType* V, MatrixType* Sroot, double* E) {
  const char* caller = "GeneralizedEigensystemSingular";
  const uint32_t N = H.Ni;
  // A non-square S is refused by its own eigen-solve below.
  if (H.Nj != N || S.Ni != N)
    return Failure(1, "%s called with H of size %ix%i and S of size %ix%i\n", caller, H.Ni, H.Nj, S.Ni, S.Nj);

  // Eigenvectors of -S come in ascending order of -s: the overlap's directions by decreasing norm.
  OwnedMatrix D, U, Hp, T;
  auto s = MallocArray<double>(N);
  if (!s) return Failure(1, "malloc failed in %s\n", caller);
  if (MatrixCopy(D.get(), S)) return 1;
  Negate(D.get());
  if (Eigensystem(*D, U.get(), s.get())) return Failure(1, "Eigensystem failed in %s\n", caller);
  for (uint32_t k = 0; k < N; ++k) s[k] = -s[k];
  if (MatrixTransform(Hp.get(), H, *U)) return Failure(1, "MatrixTransform failed in %s\n", caller);
  ZeroElements(D.get());  // D becomes the reduced overlap

  double trace = 0;
  for (uint32_t k = 0; k < N; ++k) trace += s[k];
  const double border = kBorderShare * trace + kTiny;
  // s is descending: the kept directions form a prefix.
  uint32_t kept = 1;
  for (uint32_t k = 0; k < N; ++k) {
    if (s[k] > border) {
      D->Re[k][k] = s[k];
      kept = k + 1;
      continue;
    }
    for (uint32_t m = 0; m < N; ++m) {
      Hp->Re[k][m] = Hp->Re[m][k] = 0;
      if (Hp->IsComplex) Hp->Im[k][m] = Hp->Im[m][k] = 0;
    }
    D->Re[k][k] = 1.0;
  }
  std::printf("Singularity border =%10.3E : Number of states kept = %i\n", border, kept);
  std::printf("Norm of basis ( 0...7): ");
  for (uint32_t k = 0; k < N && k < 8; ++k) std::printf("%10.3E ", s[k]);
  std::printf("\n..........\n");

  int failed = 0;
  if (GeneralizedEigenvalues(*Hp, *D, E)) {
    std::printf("GeneralizedEigenvalues failed in %s\n", caller);
    failed = 1;
  }
  if (kept < N) {
    // The removed directions go just above the top of the spectrum, out of the kept states' way.
    const double x = E[N - 1];
    for (uint32_t k = kept; k < N; ++k) Hp->Re[k][k] = x + std::fabs(x) * kBorderShare;
  }
  if (GeneralizedEigensystem(*Hp, *D, T.get(), Sroot, E)) {
    std::printf("GeneralizedEigensystem failed in %s\n", caller);
    failed = 1;
  }
  if (T->Ni != N || T->Nj != N) return Failure(1, "no eigenvectors to rotate back in %s\n", caller);
  // The kept states lose any component along a removed direction; the removed states vanish.
  for (uint32_t i = 0; i < N; ++i)
    for (uint32_t k = kept; k < N; ++k) {
      T->Re[i][k] = 0;
      if (T->IsComplex) T->Im[i][k] = 0;
    }
  if (MatrixMultiply(V, *T, *U)) return 1;
  return failed;
}

int RemoveStatesWithNegligibleNorm(MatrixType* H, MatrixType* S, MatrixType* U) {
  auto E = MallocArray<double>(S->Ni);
  if (!E) return Failure(1, "malloc failed in RemoveStatesWithNegligibleNorm\n");
  // Eigenvectors of -S come by decreasing eigenvalue of S. Negation is exact, so S comes back as it was.
  Negate(S);
  const int solved = Eigensystem(*S, U, E.get());
  Negate(S);
  if (solved != 0) {
    FreeMatrix(U);
    return Failure(1, "Eigensystem failed in RemoveStatesWithNegligibleNorm\n");
  }
  // The transforms fill fresh records, which keep the operands' ConstantPart and Weight.
  MatrixType h, s;
  h.ConstantPart = H->ConstantPart;
  h.Weight = H->Weight;
  s.ConstantPart = S->ConstantPart;
  s.Weight = S->Weight;
  if (MatrixTransform(&h, *H, *U) || MatrixTransform(&s, *S, *U)) {
    FreeMatrix(&h);
    FreeMatrix(&s);
    FreeMatrix(U);
    return 1;
  }
  FreeMatrix(H);
  *H = h;
  FreeMatrix(S);
  *S = s;
  return 0;
}

int RotateStates(CompactMatrixType*, unsigned, unsigned, const char* method) {
  if (method != nullptr && std::strcmp(method, "QRDecomposition") == 0) return 0;
  std::printf("ERROR: Unknown method in Rotate: %s", method != nullptr ? method : "");
  std::fflush(stdout);
  return 1;
}

int RotateDegenerateStates(CompactMatrixType* V, double* values, double tolerance, const char* method) {
  const unsigned n = V->Ni;
  unsigned first = 0;
  // Members are compared with the group's first value, not with their neighbour.
  for (unsigned i = 0; i + 1 < n; ++i) {
    if (std::fabs(values[first] - values[i + 1]) <= tolerance) {
      if (i + 2 == n) CheckGroup(V, first, i + 1, method);
      continue;
    }
    CheckGroup(V, first, i, method);
    first = i + 1;
  }
  return 0;
}

int MatrixToCompactMatrix(MatrixType* A, CompactMatrixType* target) {
  CompactMatrixType t;
  t.Ni = A->Ni;
  t.Nj = A->Nj;
  t.IsComplex = A->IsComplex;
  if (A->IsComplex) {
    if (InitCompactMatrix(&t)) {
      FreeCompactMatrix(&t);
      return 1;
    }
    if (Count(*A) > 0) Interleave(*A, static_cast<Complex16*>(t.Data));
  } else {
    t.Name = static_cast<char*>(std::malloc(kNameBytes));
    if (t.Name == nullptr) return Failure(1, "malloc for name failed in MatrixToCompactMatrix\n");
    t.Data = A->Re != nullptr ? A->Re[0] : nullptr;  // the block itself changes hands
  }
  NameAs(t.Name, "", A->Name);
  t.ConstantPart = A->ConstantPart;
  t.Weight = A->Weight;
  t.mu = A->mu;
  t.NotOwned = false;
  if (A->IsComplex)
    FreeMatrix(A);
  else
    std::free(A->Re);  // the row pointers only
  A->Re = A->Im = nullptr;
  A->Ni = A->Nj = 0;
  *target = t;
  return 0;
}
