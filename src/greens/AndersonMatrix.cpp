// Star records: life cycle, cuts, sums, ordering of the bath and the arrow-matrix products.
#include "greens/AndersonMatrix.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/Failure.h"
#include "core/MatrixAlgebra.h"
#include "greens/SiteArrays.h"

namespace {

// The terminating zero is copied too and no length is checked, so the text must be shorter than
// the 256 characters of the name field.
void SetName(char* name, const char* text) {
  std::memcpy(name, text, std::strlen(text) + 1);
}

// Allocates the arrays for N > 0; prints "malloc failed in <caller>" and returns 1 on failure.
int AllocateStar(AndersonMatrixType* M, const char* caller) {
  M->a = static_cast<double*>(std::malloc(sizeof(double) * (static_cast<size_t>(M->N) + 1)));
  // When a cannot be had, b is not tried and stays null, so the single test of b below covers both
  // failures; freeing a null a does nothing.
  M->b = M->a == nullptr ? nullptr : static_cast<double*>(std::malloc(sizeof(double) * M->N));
  if (M->b == nullptr) {
    std::free(M->a);
    M->a = nullptr;
    return Failure(1, "malloc failed in %s\n", caller);
  }
  return 0;
}

int RefuseEmpty(const char* caller) {
  return Failure(2, "can't initialize an AndersonMatrix of size 0\nError in %s\n", caller);
}

// The target's pointers are overwritten without being freed, so it must own no arrays on entry. An
// empty source ends in 1, because Init refuses N = 0.
int Order(AndersonMatrixType* target, AndersonMatrixType source, bool absolute) {
  target->N = source.N;
  if (InitAndersonMatrix(target) != 0) return 1;
  auto mag = [absolute](double x) { return absolute ? std::fabs(x) : x; };
  target->a[0] = source.a[0];
  target->b[0] = mag(source.b[0]);
  target->a[1] = source.a[1];
  // Insertion sort of the bath: equal energies keep their input order.
  for (uint32_t k = 1; k < source.N; ++k) {
    // The bath level with energy a[k+1] has its coupling in b[k], so energy and coupling move
    // together at indices one apart. For bath energies 3, 1 the pass k = 2 starts at j = 2, shifts
    // 3 to a[3] and its coupling to b[2], then stores 1 in a[2] and its coupling in b[1].
    double e = source.a[k + 1];
    double v = mag(source.b[k]);
    uint32_t j = k;
    // The bound j > 1 keeps the impurity level a[1] out of the comparison, so a bath level below
    // it in energy still stays behind it.
    while (j > 1 && target->a[j] > e) {
      target->a[j + 1] = target->a[j];
      target->b[j] = target->b[j - 1];
      --j;
    }
    target->a[j + 1] = e;
    target->b[j] = v;
  }
  return 0;
}

}  // namespace

int InitAndersonMatrix(AndersonMatrixType* M) {
  SetName(M->name, "Matrix");
  if (M->N == 0) return RefuseEmpty("InitAndersonMatrix");
  if (AllocateStar(M, "InitAndersonMatrix") != 0) return 1;
  // Only these elements get values: malloc leaves a[1..N] and b[1..N-1] undefined, and the caller
  // must fill them before any product or sum reads them.
  M->a[0] = 0;
  M->mu = 0;
  M->b[0] = 1.0;
  return 0;
}

int InitIdentityAndersonMatrix(AndersonMatrixType* M) {
  SetName(M->name, "I_Matrix");
  if (M->N == 0) return RefuseEmpty("InitIdentityAndersonMatrix");
  if (AllocateStar(M, "InitIdentityAndersonMatrix") != 0) return 1;
  IdentitySites(M->a, M->b, M->N);
  M->mu = 0;
  return 0;
}

void FreeAndersonMatrix(AndersonMatrixType* M) {
  // A refused Init leaves the pointers as they were, so with N = 0 they are not handed to free.
  if (M->N == 0) return;
  std::free(M->a);
  std::free(M->b);
  M->a = M->b = nullptr;  // a second Free is harmless
}

int AndersonMatrixCopy(AndersonMatrixType* target, AndersonMatrixType source) {
  target->N = source.N;
  if (InitAndersonMatrix(target) != 0) return 1;
  CopySites(target->a, target->b, source.a, source.b, source.N);
  return 0;
}

void AndersonMatrixChop(AndersonMatrixType* M, double eps) {
  if (M->N != 0) ChopSites(M->a, M->b, M->N, eps);
}

int AndersonMatrixAdd(AndersonMatrixType* A, AndersonMatrixType B, double x) {
  if (A->N == 0) return 0;  // a refused record owns no arrays
  return AddSites(A->a, A->b, A->N, B.a, B.b, B.N, x, "AndersonMatrixAdd");
}

void AndersonMatrixScalarMultiply(AndersonMatrixType* M, double x) {
  if (M->N != 0) ScaleSites(M->a, M->b, M->N, x);
}

double AndersonMatrixInverse(AndersonMatrixType A, MatrixType* MI) {
  if (InitMatrixForInverse(MI, A.N, "AndersonMatrixInverse", "InitMatrix failed in AndrsonMatrixInverse") !=
      0)
    return -1.0;
  // The constants a[0] and b[0] are not part of the arrow matrix. Elements between two different
  // bath levels are not written here and must already be zero in MI.
  MI->Re[0][0] = A.a[1];
  for (uint32_t k = 1; k < A.N; ++k) {
    MI->Re[k][k] = A.a[k + 1];
    MI->Re[0][k] = MI->Re[k][0] = A.b[k];
  }
  return MatrixInverse(MI);
}

int AndersonMatrixPart(AndersonMatrixType* P, AndersonMatrixType S, unsigned start, unsigned end) {
  // The sum is taken in 64 bits, so an end near the top of the unsigned range cannot wrap round
  // and pass the test.
  if (end < start || start == 0 || static_cast<uint64_t>(end) + 2 > S.N) return 1;
  P->N = end - start + 2;
  if (InitAndersonMatrix(P) != 0) return 1;
  P->a[0] = S.a[0];
  P->b[0] = S.b[0];
  P->a[1] = S.a[1];
  // With S.N = 6, start = 2 and end = 3, P gets N = 3: the impurity, then energies a[4], a[5] with
  // couplings b[3], b[4].
  for (uint32_t i = 2; i <= P->N; ++i) {
    P->a[i] = S.a[start + i];
    P->b[i - 1] = S.b[start + i - 1];
  }
  return 0;
}

int AndersonMatrixOrder(AndersonMatrixType* target, AndersonMatrixType source) {
  return Order(target, source, false);
}

int AndersonMatrixOrderAndAbs(AndersonMatrixType* target, AndersonMatrixType source) {
  return Order(target, source, true);
}

void RealAndersonMatrixVector(AndersonMatrixType A, const double* x, double* y) {
  if (A.N == 0) return;
  // The impurity row is gathered in a local and stored last, since x[0] is needed by each bath
  // row; this also lets y be the same array as x.
  double y0 = A.a[1] * x[0];
  for (uint32_t k = 1; k < A.N; ++k) {
    y0 += A.b[k] * x[k];
    y[k] = A.a[k + 1] * x[k] + A.b[k] * x[0];
  }
  y[0] = y0;
}

void ComplexAndersonMatrixVector(AndersonMatrixType A, const double* xRe, const double* xIm, double* yRe,
                                 double* yIm) {
  // The matrix is real, so the real and imaginary parts of x never mix and two real products
  // suffice.
  RealAndersonMatrixVector(A, xRe, yRe);
  RealAndersonMatrixVector(A, xIm, yIm);
}

void RealVectorAndersonMatrixVector(AndersonMatrixType A, const double* x, double* s) {
  double diag = 0;
  double off = 0;
  for (uint32_t i = 0; i < A.N; ++i) diag += A.a[i + 1] * x[i] * x[i];
  // Each coupling stands at (0, k) and (k, 0); it is summed once here and doubled at the end.
  for (uint32_t k = 1; k < A.N; ++k) off += A.b[k] * x[0] * x[k];
  *s = diag + 2 * off;
}

void ComplexVectorAndersonMatrixVector(AndersonMatrixType A, const double* xRe, const double* xIm,
                                       double* sRe, double* sIm) {
  // For a real symmetric matrix the imaginary parts of the (0, k) and (k, 0) terms cancel, so only
  // real parts are summed.
  double diag = 0;
  double off = 0;
  for (uint32_t i = 0; i < A.N; ++i) diag += A.a[i + 1] * (xRe[i] * xRe[i] + xIm[i] * xIm[i]);
  for (uint32_t k = 1; k < A.N; ++k) off += A.b[k] * (xRe[0] * xRe[k] + xIm[0] * xIm[k]);
  *sRe = diag + 2 * off;
  *sIm = 0;
}
