// Sums, differences, self-energies, dressed baths and symmetrisation of chains and stars.
#include "greens/GreensAlgebra.h"

#include <omp.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/Failure.h"
#include "core/ParallelWork.h"
#include "greens/GreensConversions.h"
#include "greens/PoleReduction.h"

namespace {

// Builds new Green's functions from given chains and stars. Sums run a Lanczos recursion on the
// two chains side by side; differences turn both into pole lists, subtract there and go back to a
// chain. The self-energy and inverse-bath routines rest on that difference: Tail strips a chain of
// its first site, and OutwardShift puts a new one in front of the result. Dressing a star replaces
// each bath level by the poles of a small chain that carries the self-energy. Tail borrows its
// argument's arrays, so its result must not be used after that argument is gone.
constexpr double kEps = 2.220446049250313e-16;
constexpr double kDmin = 2.2250738585072014e-308;

// Moves 255 bytes whatever the length of the string, so src must be an array of at least that size
// and dst one of 256.
void CopyName(char* dst, const char* src) {
  std::memmove(dst, src, 255);
  dst[255] = '\0';
}

// Sites 2..N of T as a chain sharing T's arrays; never freed.
TriDiagonalMatrixType Tail(const TriDiagonalMatrixType& T) {
  TriDiagonalMatrixType R;
  // The 9 bytes kept free take the suffix and its terminating zero, so a long name is cut and the
  // suffix stays whole.
  const size_t length = strnlen(T.name, sizeof R.name - 9);
  std::memcpy(R.name, T.name, length);
  std::memcpy(R.name + length, "^-1 (-1)", 9);
  R.N = T.N > 0 ? T.N - 1 : 0;
  // Moving both pointers on by one turns the first site energy into the constant part and b[1]
  // into the weight root. The result equals z - 1/T(z) when T has a[0] = 0 and b[0] = 1.
  R.a = T.a + 1;
  R.b = T.b + 1;
  R.mu = T.mu;
  return R;
}

// R(z) = 1/(z - D(z)): D's numbers moved one site outwards behind a[0] = 0, b[0] = 1.
int OutwardShift(const TriDiagonalMatrixType& D, TriDiagonalMatrixType* R) {
  R->N = D.N + 1;
  if (InitTriDiagonalMatrix(R) != 0) return 1;
  R->a[0] = 0;
  R->b[0] = 1;
  for (uint32_t k = 1; k <= R->N; ++k) R->a[k] = D.a[k - 1];
  for (uint32_t k = 1; k < R->N; ++k) R->b[k] = D.b[k - 1];
  return 0;
}

// The block-diagonal matrix of two chains acting on the direct sum of their spaces.
struct DirectSum {
  const TriDiagonalMatrixType& A;
  const TriDiagonalMatrixType& B;
  void Apply(const double* x, double* y) const {
    if (A.N > 0) RealTriDiagonalMatrixVector(A, x, y);
    if (B.N > 0) RealTriDiagonalMatrixVector(B, x + A.N, y + A.N);
  }
  double Quadratic(const double* x) const {
    double s = 0, t = 0;
    if (A.N > 0) RealVectorTriDiagonalMatrixVector(A, x, &s);
    if (B.N > 0) RealVectorTriDiagonalMatrixVector(B, x + A.N, &t);
    return s + t;
  }
};

double Dot(const double* x, const double* y, size_t n) {
  double s = 0;
  for (size_t i = 0; i < n; ++i) s += x[i] * y[i];
  return s;
}

// Sets up R and the start vector of the sum of A and B; 1 after a message.
int StartSum(const TriDiagonalMatrixType& A, const TriDiagonalMatrixType& B, TriDiagonalMatrixType* R,
             std::vector<double>* v0) {
  R->N = A.N + B.N;
  if (InitTriDiagonalMatrix(R) != 0)
    return Failure(1, "InitTriDiagonalMatrix failed in SumGreensfunctionsTriDiagonalRepresentation\n");
  R->a[0] = A.a[0] + B.a[0];
  // Squared weights add up, and the start vector shares them out: with b[0] = 3 and 4 the root is
  // 5, and the first sites of A and B get 0.6 and 0.8, a vector of length 1.
  R->b[0] = std::sqrt(A.b[0] * A.b[0] + B.b[0] * B.b[0]);
  v0->assign(R->N, 0.0);
  if (R->b[0] > 10 * kDmin) {
    if (A.N > 0) (*v0)[0] = A.b[0] / R->b[0];
    if (B.N > 0) (*v0)[A.N] = B.b[0] / R->b[0];
  }
  return 0;
}

// Fills the bath levels first..first+slots-1 of R from the pole list of S.
void FillBath(const ListOfPoles& P, uint32_t first, uint32_t slots, AndersonMatrixType* R) {
  // Slots the list does not fill get energy 0 and coupling 0, so they add nothing to the
  // hybridisation.
  for (uint32_t s = 0; s < slots; ++s) {
    const uint32_t level = first + s;
    const bool pole = s < P.N;
    R->a[level + 1] = pole ? P.a[s] : 0.0;
    R->b[level] = pole ? std::sqrt(P.b[s]) : 0.0;
  }
}

// The chain S(z) = 1/(z - a - Sigma(z)) with S.b[0] and S.a[1] left to the caller.
int DressingChain(const TriDiagonalMatrixType& Sigma, TriDiagonalMatrixType* S) {
  S->N = Sigma.N + 1;
  if (InitTriDiagonalMatrix(S) != 0) return 1;
  S->a[0] = 0;
  for (uint32_t k = 1; k <= Sigma.N; ++k) {
    S->a[k + 1] = Sigma.a[k];
    S->b[k] = Sigma.b[k - 1];
  }
  return 0;
}

// Sets the two numbers that differ from level to level, so one chain serves many levels. With b[0]
// = b_k the poles of S already carry the weight b_k^2, and FillBath needs only their roots.
void DressLevel(const AndersonMatrixType& A, const TriDiagonalMatrixType& Sigma, uint32_t k,
                TriDiagonalMatrixType* S) {
  S->b[0] = A.b[k];
  S->a[1] = A.a[k + 1] + Sigma.a[0];
}

}  // namespace

// Keeps all Lanczos vectors and projects each new one on them, newest first. This takes memory of
// order n^2 but holds the vectors orthogonal where rounding would let them drift.
int SumGreensfunctionsTriDiagonalRepresentation(TriDiagonalMatrixType A, TriDiagonalMatrixType B,
                                                TriDiagonalMatrixType* R) {
  std::vector<double> v0;
  if (StartSum(A, B, R, &v0) != 0) return 1;
  const size_t n = R->N;
  const DirectSum M{A, B};
  std::vector<std::vector<double>> v{v0};
  std::vector<double> w(n);
  for (uint32_t j = 1; j < R->N; ++j) {
    M.Apply(v[j - 1].data(), w.data());
    for (uint32_t k = j; k-- > 0;) {
      const double p = Dot(v[k].data(), w.data(), n);
      for (size_t i = 0; i < n; ++i) w[i] -= p * v[k][i];
      if (k == j - 1) R->a[j] = p;
    }
    R->b[j] = std::sqrt(Dot(w.data(), w.data(), n));
    // The cutoff is relative to the first coupling: with b[1] = 1, anything up to about 2.2e-14
    // counts as zero. Dividing by such a norm would turn rounding noise into a new direction.
    if (R->b[j] > 100 * (kEps * R->b[1] + kDmin)) {
      for (double& x : w) x /= R->b[j];
      v.push_back(w);
    } else {
      R->b[j] = 0;
      R->N = j;
      break;
    }
  }
  // A full run leaves the loop without the energy of its last site, which is set here. After an
  // early end this computes a[N] again from the same vector.
  if (R->N > 0) R->a[R->N] = M.Quadratic(v[R->N - 1].data());
  return 0;
}

int SumGreensfunctionsTriDiagonalRepresentationNonOrtho(TriDiagonalMatrixType A, TriDiagonalMatrixType B,
                                                        TriDiagonalMatrixType* R) {
  std::vector<double> vPrev;
  if (StartSum(A, B, R, &vPrev) != 0) return 1;
  const size_t n = R->N;
  const DirectSum M{A, B};
  std::vector<double> older(n, 0.0), w(n);
  for (uint32_t j = 1; j < R->N; ++j) {
    M.Apply(vPrev.data(), w.data());
    if (j > 1)
      for (size_t i = 0; i < n; ++i) w[i] -= R->b[j - 1] * older[i];
    R->a[j] = Dot(vPrev.data(), w.data(), n);
    for (size_t i = 0; i < n; ++i) w[i] -= R->a[j] * vPrev[i];
    R->b[j] = std::sqrt(Dot(w.data(), w.data(), n));
    // Written as a negation so that a NaN norm ends the run too. The bound is absolute here, not
    // tied to b[1].
    if (!(R->b[j] > 100 * kDmin)) {
      R->N = j;
      break;
    }
    for (double& x : w) x /= R->b[j];
    // After both swaps older holds the previous vector, vPrev the new one, and w the spent buffer
    // for the next Apply.
    older.swap(vPrev);
    vPrev.swap(w);
  }
  if (R->N > 0) R->a[R->N] = M.Quadratic(vPrev.data());
  return 0;
}

int DifferenceGreensFunctionTriDiagonalRepresentation(TriDiagonalMatrixType A, TriDiagonalMatrixType B,
                                                      TriDiagonalMatrixType* R) {
  const char* caller = "DifferenceGreensFunctionTriDiagonalRepresentation";
  ListOfPoles PA, PB;
  if (TriDiagonalMatrixToListOfPoles(A, &PA) != 0)
    return Failure(1, "TriDiagonalMatrixToListOfPoles failed in %s\n", caller);
  if (TriDiagonalMatrixToListOfPoles(B, &PB) != 0) {
    FreeListOfPoles(&PA);
    return Failure(1, "TriDiagonalMatrixToListOfPoles failed in %s\n", caller);
  }
  const int code = SubtractListOfPoles(&PA, PB);
  FreeListOfPoles(&PB);
  if (code != 0) {
    // A chain needs real couplings, so a lone negative pole goes on with weight 0; any other
    // failed subtraction gives up.
    if (PA.N == 1 && PA.b[0] < 0) {
      std::printf("SubtractListOfPoles returned a singel pole with weight %24.17E in %s\n", PA.b[0], caller);
      std::printf("For \"%s\" - \"%s\"\n", A.name, B.name);
      std::printf("Set weight to zero\n");
      std::fflush(stdout);
      PA.b[0] = 0;
    } else {
      FreeListOfPoles(&PA);
      return Failure(1, "SubtractListOfPoles failed in %s\n", caller);
    }
  }
  const int failed = ListOfPolesToTridiagonalMatrix(PA, R, PA.N);
  FreeListOfPoles(&PA);
  if (failed != 0) return Failure(1, "ListOfPolesToTridiagonalMatrix failed in %s\n", caller);
  R->a[0] = A.a[0] - B.a[0];
  return 0;
}

int SelfEnergyTriDiagonalRepresentation(TriDiagonalMatrixType G0, TriDiagonalMatrixType G,
                                        TriDiagonalMatrixType* S) {
  // G comes first because tail G - tail G0 = (z - 1/G) - (z - 1/G0) = 1/G0 - 1/G, where z cancels.
  // First site energies 0.5 in G and 0.2 in G0 give S the constant part 0.3.
  return DifferenceGreensFunctionTriDiagonalRepresentation(Tail(G), Tail(G0), S);
}

int SelfEnergyListOfPolesFromTriDiagonalRepresentation(TriDiagonalMatrixType G0, TriDiagonalMatrixType G,
                                                       ListOfPoles* S) {
  AndersonMatrixType A0, A;
  if (TriDiagonalMatrixToAndersonMatrix(G0, &A0) != 0)
    return Failure(
        1,
        "TriDiagonalMatrixToAndersonMatrix failed in SelfEnergyListOfPolesFromTriDiagonalRepresentation\n");
  if (TriDiagonalMatrixToAndersonMatrix(G, &A) != 0) {
    FreeAndersonMatrix(&A0);
    return Failure(
        1,
        "TriDiagonalMatrixToAndersonMatrix failed in SelfEnergyListOfPolesFromTriDiagonalRepresentation\n");
  }
  ListOfPoles P0;
  const int f0 = AndersonMatrixInverseToListOfPoles(A0, &P0);
  const int f1 = f0 != 0 ? 1 : AndersonMatrixInverseToListOfPoles(A, S);
  FreeAndersonMatrix(&A0);
  FreeAndersonMatrix(&A);
  if (f0 != 0 || f1 != 0) {
    // P0 owns storage only if its own conversion succeeded.
    if (f0 == 0) FreeListOfPoles(&P0);
    return Failure(
        1, "AndersonMatrixInverseToListOfPoles failed in SelfEnergyListOfPolesFromAndersonRepresentation\n");
  }
  const int code = SubtractListOfPoles(S, P0);
  FreeListOfPoles(&P0);
  if (code != 0)
    return Failure(1, "SubtractListOfPoles failed in SelfEnergyListOfPolesFromAndersonRepresentation\n");
  return 0;
}

int GBathAndTriAndRepresentation(AndersonMatrixType A, double, TriDiagonalMatrixType Sigma,
                                 AndersonMatrixType* R) {
  const uint32_t n = Sigma.N;
  // The impurity plus a slot of n + 1 levels per bath level: A.N = 3 and n = 2 give 2 * 3 + 1 = 7.
  // A must hold at least its impurity level.
  R->N = (n + 1) * (A.N - 1) + 1;
  if (InitAndersonMatrix(R) != 0)
    return Failure(1, "InitAndersonMatrix failed in GBathAndListAndRepresentation\n");
  TriDiagonalMatrixType S;
  if (DressingChain(Sigma, &S) != 0) {
    FreeAndersonMatrix(R);
    return Failure(1, "InitTriDiagonalMatrix failed in GBathAndListAndRepresentation\n");
  }
  for (uint32_t k = 1; k < A.N; ++k) {
    DressLevel(A, Sigma, k, &S);
    ListOfPoles P;
    if (TriDiagonalMatrixToListOfPoles(S, &P) != 0) {
      FreeTriDiagonalMatrix(&S);
      FreeAndersonMatrix(R);
      return Failure(1, "TriDiagonalMatrixToListOfPoles failed in GBathAndListAndRepresentation\n");
    }
    // With n = 2, level k = 2 starts at 4 and fills b[4..6] and a[5..7].
    FillBath(P, (k - 1) * (n + 1) + 1, n + 1, R);
    FreeListOfPoles(&P);
  }
  R->a[0] = A.a[0];
  R->b[0] = A.b[0];
  R->a[1] = A.a[1];
  FreeTriDiagonalMatrix(&S);
  return 0;
}

int OldGBathAndTriAndRepresentation(AndersonMatrixType A, TriDiagonalMatrixType Sigma,
                                    AndersonMatrixType* R) {
  return GBathAndTriAndRepresentation(A, 0.0, Sigma, R) != 0 ? 1 : 0;
}

int GBathAndTriAndRepresentationParallel(AndersonMatrixType A, TriDiagonalMatrixType Sigma,
                                         AndersonMatrixType* R) {
  const uint32_t n = Sigma.N;
  R->N = (A.N - 1) * (n + 1) + 1;
  if (InitAndersonMatrix(R) != 0)
    return Failure(1, "InitAndersonMatrix (G->N=%i) failed in GBathAndListAndRepresentation\n",
                   static_cast<int>(R->N));
  R->a[0] = A.a[0];
  R->b[0] = A.b[0];
  R->a[1] = A.a[1];
  int failed = 0;
  const int levels = static_cast<int>(A.N) - 1;
  // Each level dresses the chain and solves its eigenproblem: some n^2 steps.
#pragma omp parallel if (ParallelWorth(int64_t(levels) * (int64_t(n) + 1) * (int64_t(n) + 1)))
  {
    // Each thread needs a chain of its own, since DressLevel overwrites it for every level.
    TriDiagonalMatrixType S;
    const bool ready = DressingChain(Sigma, &S) == 0;
    if (!ready) {
      Failure(
          1,
          "InitTriDiagonalMatrix (bSigma.N=%i) failed in GBathAndListAndRepresentation in parallel region\n",
          static_cast<int>(S.N));
#pragma omp atomic write
      failed = 1;
    }
    const int threads = omp_get_num_threads(), id = omp_get_thread_num();
    // The first extra threads take one level more: 7 levels on 3 threads split into 1..3, 4..5 and
    // 6..7. The slots in R do not overlap, so filling them needs no lock. Splitting by hand also
    // permits the break below, which an OpenMP worksharing loop forbids.
    const int share = levels / threads, extra = levels % threads;
    const int begin = id * share + (id < extra ? id : extra);
    const int end = begin + share + (id < extra ? 1 : 0);
    for (int k = begin + 1; ready && k <= end; ++k) {
      int stop;
#pragma omp atomic read
      stop = failed;
      if (stop) break;
      DressLevel(A, Sigma, static_cast<uint32_t>(k), &S);
      ListOfPoles P;
      if (TriDiagonalMatrixToListOfPoles(S, &P) != 0) {
        Failure(1,
                "TriDiagonalMatrixToListOfPoles (bSigma.N=%i) failed in GBathAndListAndRepresentation in "
                "parallel "
                "region\n",
                static_cast<int>(S.N));
#pragma omp atomic write
        failed = 1;
        break;
      }
      FillBath(P, (k - 1) * (n + 1) + 1, n + 1, R);
      FreeListOfPoles(&P);
    }
    if (ready) FreeTriDiagonalMatrix(&S);
  }
  return failed ? 1 : 0;
}

// Builds 1/(z - Y) first, subtracts tail X from it, and puts a new first site before the
// difference. Tail(X) is borrowed, so only shifted and D are released.
int OldGBathNewTriDiagonalRepresentation(TriDiagonalMatrixType X, TriDiagonalMatrixType Y,
                                         TriDiagonalMatrixType* R) {
  TriDiagonalMatrixType shifted, D;
  if (OutwardShift(Y, &shifted) != 0) return 1;
  const int failed = DifferenceGreensFunctionTriDiagonalRepresentation(shifted, Tail(X), &D);
  FreeTriDiagonalMatrix(&shifted);
  if (failed != 0) return 1;
  const int code = OutwardShift(D, R);
  FreeTriDiagonalMatrix(&D);
  return code;
}

// The difference tail X - Y sits behind the new first site. For X with a[0] = 0 and b[0] = 1 the
// result is 1/(1/X + Y).
int VeryOldGBathNewTriDiagonalRepresentation(TriDiagonalMatrixType X, TriDiagonalMatrixType Y,
                                             TriDiagonalMatrixType* R) {
  TriDiagonalMatrixType D;
  if (DifferenceGreensFunctionTriDiagonalRepresentation(Tail(X), Y, &D) != 0) return 1;
  const int code = OutwardShift(D, R);
  FreeTriDiagonalMatrix(&D);
  return code;
}

int TridDiagonalMatrixDysonToMuchSimplified(TriDiagonalMatrixType, const MatrixType*,
                                            const TriDiagonalMatrixType*, const MatrixType*, int,
                                            TriDiagonalMatrixType*) {
  return 1;
}

int SymmetrizeTridiagonalMatrix(TriDiagonalMatrixType* T) {
  TriDiagonalMatrixType M1, M2;
  if (TriDiagonalMatrixCopy(&M1, *T) != 0)
    return Failure(1, "TriDiagonalMatrixCopy failed in SymmetrizeTridiagonalMatrix\n");
  if (TriDiagonalMatrixCopy(&M2, *T) != 0) {
    FreeTriDiagonalMatrix(&M1);
    return Failure(1, "TriDiagonalMatrixCopy failed in SymmetrizeTridiagonalMatrix\n");
  }
  CopyName(M1.name, T->name);
  CopyName(M2.name, T->name);
  FreeTriDiagonalMatrix(T);
  // Negating the site energies alone mirrors the poles at 0, because the signs of the couplings
  // affect neither poles nor weights. a[0] is no site and stays.
  for (uint32_t k = 1; k <= M2.N; ++k) M2.a[k] = -M2.a[k];
  const int failed = SumGreensfunctionsTriDiagonalRepresentation(M1, M2, T);
  if (failed == 0) {
    CopyName(T->name, M1.name);
    // The sum carries a[0] and b[0]^2 twice; writing back the original numbers halves both. One
    // site at energy 3 ends as two sites at 0 coupled by 3, with poles at 3 and -3.
    T->a[0] = M1.a[0];
    T->b[0] = M1.b[0];
  }
  FreeTriDiagonalMatrix(&M1);
  FreeTriDiagonalMatrix(&M2);
  return failed != 0 ? 1 : 0;
}

int SymmetrizeAndersonMatrix(AndersonMatrixType* A) {
  const uint32_t N = A->N;
  auto* a = static_cast<double*>(std::realloc(A->a, sizeof(double) * 2 * N));
  if (a == nullptr) return Failure(1, "realloc failed in SymmetrizeAndersonMatrix\n");
  // Stored at once because realloc may have moved the array. If the second realloc fails, the star
  // is still intact with its old N.
  A->a = a;
  auto* b = static_cast<double*>(std::realloc(A->b, sizeof(double) * (2 * N - 1)));
  if (b == nullptr) return Failure(1, "realloc failed in SymmetrizeAndersonMatrix\n");
  A->b = b;
  for (uint32_t k = 1; k < N; ++k) {
    // Halving the squared coupling keeps the total hybridisation. With N = 2, mu = 0.5 and a bath
    // level at 2 with coupling 1, b[1] and b[2] become 0.7071 and the mirrored energy a[3] is -1.
    b[k] *= 0.7071067811865476;
    b[k + N - 1] = b[k];
    a[k + N] = 2 * A->mu - a[k + 1];
  }
  A->N = 2 * N - 1;
  return 0;
}

int SymmetrizeBADoubleTriDiagonalMatrix(BADoubleTriDiagonalMatrixType* M) {
  std::printf("SymmetrizeBADoubleTriDiagonalMatrix not jet fully implemented\n");
  std::fflush(stdout);
  // Both couplings get their root mean square and keep their own signs, so the sum of squares is
  // unchanged: 1 and -7 become 5 and -5.
  auto equalise = [](double* x, double* y) {
    const double m = std::sqrt((*x * *x + *y * *y) / 2);
    *x = *x < 0 ? -m : m;
    *y = *y < 0 ? -m : m;
  };
  equalise(&M->bvB0, &M->bcB0);
  equalise(&M->bvA0, &M->bcA0);
  return 0;
}
