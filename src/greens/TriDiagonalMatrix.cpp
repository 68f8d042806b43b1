// Chain records: life cycle, cuts, sums, matrix products and the Green's-function matrix.
#include "greens/TriDiagonalMatrix.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/Failure.h"
#include "core/MatrixAlgebra.h"
#include "greens/SiteArrays.h"

namespace {

// Copies the terminating zero too; name must have room for the whole text, as nothing is cut off.
void SetName(char* name, const char* text) {
  const size_t n = std::strlen(text);
  std::memcpy(name, text, n + 1);
}

// Allocates the arrays of M for its N; prints and returns 1 on failure with nothing held.
int AllocateChain(TriDiagonalMatrixType* M) {
  // N is widened before the 1 is added, since the sum could wrap to 0 in 32 bits.
  M->a = static_cast<double*>(std::malloc(sizeof(double) * (static_cast<size_t>(M->N) + 1)));
  if (M->a == nullptr) return Failure(1, "malloc for M->a failed in InitTriDiagonalMatrix\n");
  // One entry is kept even for N = 0, because InitTriDiagonalMatrix writes b[0] in that case as
  // well.
  M->b = static_cast<double*>(std::malloc(sizeof(double) * (M->N > 0 ? M->N : 1)));
  if (M->b == nullptr) {
    std::free(M->a);
    M->a = nullptr;
    return Failure(1, "malloc for M->b failed in InitTriDiagonalMatrix\n");
  }
  return 0;
}

// A complex number kept as mantissa times 2^e, so that the leading and trailing minors of
// long chains neither overflow nor underflow.
struct Scaled {
  double re = 0;
  double im = 0;
  long e = 0;
};

// Brings the larger of the two parts into [0.5, 1) without changing the value: re = 12 becomes
// 0.75 with e raised by 4. Zero and non-finite numbers stay as they are, having no usable
// exponent.
void Normalise(Scaled* s) {
  const double m = std::fmax(std::fabs(s->re), std::fabs(s->im));
  if (m == 0 || !std::isfinite(m)) return;
  int k = 0;
  std::frexp(m, &k);
  s->re = std::ldexp(s->re, -k);
  s->im = std::ldexp(s->im, -k);
  s->e += k;
}

// (zRe + i zIm) * p - q2 * r, with p and r scaled minors and q2 a squared coupling.
Scaled MinorStep(double zRe, double zIm, const Scaled& p, double q2, const Scaled& r) {
  Scaled out;
  out.e = p.e;
  // r is brought to the exponent of p before subtracting: with p.e = 3 and r.e = 1 its mantissa is
  // multiplied by 2^-2. The clamp makes the shift fit the int that ldexp takes; for normalised
  // mantissas a shift of 4000 either way is already far outside the range of a double.
  const long shift = r.e - p.e;
  const int k = shift < -4000 ? -4000 : (shift > 4000 ? 4000 : static_cast<int>(shift));
  const double rRe = std::ldexp(r.re, k);
  const double rIm = std::ldexp(r.im, k);
  out.re = zRe * p.re - zIm * p.im - q2 * rRe;
  out.im = zRe * p.im + zIm * p.re - q2 * rIm;
  Normalise(&out);
  return out;
}

}  // namespace

int InitTriDiagonalMatrix(TriDiagonalMatrixType* M) {
  SetName(M->name, "Matrix");
  if (M->N == 0) {
    std::printf("Initialized a TriDiagonalMatrix with size zero.\n");
    std::fflush(stdout);
  }
  if (AllocateChain(M) != 0) return 1;
  M->a[0] = 0;
  M->b[0] = 1.0;
  M->mu = 0;
  return 0;
}

int InitIdentityTriDiagonalMatrix(TriDiagonalMatrixType* M) {
  SetName(M->name, "I_Matrix");
  if (M->N == 0) return Failure(2, "Initialized a TriDiagonalMatrix with size zero.\n");
  if (AllocateChain(M) != 0) return 1;
  IdentitySites(M->a, M->b, M->N);
  M->mu = 0;
  return 0;
}

uint32_t TriDiagonalMatrixClosedLength(const TriDiagonalMatrixType& M) {
  if (M.b == nullptr) return M.N;
  // b[j] links levels j and j + 1, so a zero b[3] leaves three levels. b[0] is a weight, not a
  // link, and is skipped.
  for (uint32_t j = 1; j < M.N; ++j) {
    if (M.b[j] == 0) return j;
  }
  return M.N;
}

int ResizeTriDiagonalMatrix(TriDiagonalMatrixType* M, uint32_t N) {
  const bool held = M->a != nullptr && M->b != nullptr;
  // A shorter chain keeps its storage, so that shortening cannot fail.
  if (held && N <= M->N) {
    M->N = N;
    return 0;
  }
  const size_t had = held ? M->N : 0;
  // With a null pointer realloc acts as malloc, so a chain without both arrays starts afresh. On
  // failure realloc leaves the old block valid.
  auto* a = static_cast<double*>(std::realloc(held ? M->a : nullptr, sizeof(double) * (size_t{N} + 1)));
  if (a == nullptr) return Failure(1, "realloc of M->a failed in ResizeTriDiagonalMatrix\n");
  auto* b = static_cast<double*>(std::realloc(held ? M->b : nullptr, sizeof(double) * (N > 0 ? N : 1)));
  if (b == nullptr) {
    // The longer a still holds the old levels, so the chain stays as it was.
    if (held) {
      // realloc may have moved the block, so M must take the new address even though the call
      // fails.
      M->a = a;
    } else {
      std::free(a);
    }
    return Failure(1, "realloc of M->b failed in ResizeTriDiagonalMatrix\n");
  }
  M->a = a;
  M->b = b;
  if (!held) {
    a[0] = 0;
    b[0] = 1.0;
  }
  // Growing from 3 to 5 levels clears a[4], a[5], b[3] and b[4]; b[3] is the link from the old end
  // to the first new level. The clearing also wipes numbers left in the storage by an earlier
  // shortening.
  for (size_t k = had + 1; k <= N; ++k) a[k] = 0;
  for (size_t k = had > 0 ? had : 1; k < N; ++k) b[k] = 0;
  M->N = N;
  return 0;
}

void FreeTriDiagonalMatrix(TriDiagonalMatrixType* M) {
  if (M->N == 0) std::printf("\nWARNING\nFree Tridiagonal matrix of size 0, hope it works\n");
  std::free(M->a);
  std::free(M->b);
  M->a = M->b = nullptr;  // a second Free is harmless
}

void FreeHeldTriDiagonalMatrix(TriDiagonalMatrixType* M) {
  if (M->a != nullptr || M->b != nullptr) FreeTriDiagonalMatrix(M);
}

int TriDiagonalMatrixCopy(TriDiagonalMatrixType* target, TriDiagonalMatrixType source) {
  // The length must be set before Init, which sizes the arrays by it. Init overwrites the pointers
  // without freeing them, so target must not hold storage.
  target->N = source.N;
  if (InitTriDiagonalMatrix(target) != 0)
    return Failure(1, "InitTriDiagonalMatrix failed in TriDiagonalMatrixCopy\n");
  CopySites(target->a, target->b, source.a, source.b, source.N);
  return 0;
}

uint32_t TriDiagonalMatrixReachableLength(const TriDiagonalMatrixType& M) {
  if (M.N == 0 || M.a == nullptr || M.b == nullptr) return 0;
  ChainScale scale;
  for (uint32_t j = 1; j < M.N; ++j) {
    // Evaluated before the test of b[j - 1], but that test returns first: if both couplings fail,
    // the shorter length j - 1 wins.
    const bool negligible = scale.Negligible(M.a[j], M.b[j]);
    // The coupling before, against the scale of the level it leads to.
    if (j >= 2 && scale.Rounding(M.b[j - 1])) return j - 1;
    if (negligible) return j;
  }
  // The last level has no coupling after it, so only its a[N] is taken before the link leading to
  // it is judged.
  scale.TakeOnsite(M.a[M.N]);
  return M.N >= 2 && scale.Rounding(M.b[M.N - 1]) ? M.N - 1 : M.N;
}

void TriDiagonalMatrixChop(TriDiagonalMatrixType* M, double eps) {
  ChopSites(M->a, M->b, M->N, eps);
}

void ShiftTriDiagonalMatrix(TriDiagonalMatrixType* M, double shift) {
  for (uint32_t i = 1; i <= M->N; ++i) M->a[i] += shift;
}

double TriDiagonalMatrixInverse(TriDiagonalMatrixType T, MatrixType* MI) {
  if (InitMatrixForInverse(MI, T.N, "TriDiagonalMatrixInverse",
                           "InitMatrix(MI) failed in TriDiagonalMatrixInverse") != 0)
    return -1.0;
  for (uint32_t i = 0; i < T.N; ++i) MI->Re[i][i] = T.a[i + 1];
  // Only the three diagonals are written; the other elements rely on InitMatrix having zeroed
  // them.
  for (uint32_t i = 1; i < T.N; ++i) MI->Re[i - 1][i] = MI->Re[i][i - 1] = T.b[i];
  return MatrixInverse(MI);
}

int TriDiagonalMatrixAdd(TriDiagonalMatrixType* A, TriDiagonalMatrixType B, double x) {
  return AddSites(A->a, A->b, A->N, B.a, B.b, B.N, x, "TriDiagonalMatrixAdd");
}

void TriDiagonalMatrixScalarMultiply(TriDiagonalMatrixType* M, double x) {
  ScaleSites(M->a, M->b, M->N, x);
}

int TriDiagonalMatrixPart(TriDiagonalMatrixType* P, TriDiagonalMatrixType A, unsigned iStart, unsigned iEnd) {
  // Sites are counted from 1: site 0 does not exist.
  if (iEnd > A.N || iEnd < iStart || iStart == 0) {
    return Failure(
        1, "TriDiagonalMatrixPart called with iStart=%i, iEnd=%i, and A.N=%i.\nThat's not an option\n",
        iStart, iEnd, A.N);
  }
  P->N = iEnd - iStart + 1;
  if (InitTriDiagonalMatrix(P) != 0) return 1;
  P->a[0] = A.a[0];
  P->b[0] = A.b[0];
  // For iStart = 3 and iEnd = 5 the part has a[3..5] and b[3..4] of A; the links b[2] and b[5] to
  // the outside are dropped. The last a is copied separately because b has no entry P->N.
  for (uint32_t i = 1; i < P->N; ++i) {
    P->a[i] = A.a[iStart + i - 1];
    P->b[i] = A.b[iStart + i - 1];
  }
  P->a[P->N] = A.a[iEnd];
  return 0;
}

void RealTriDiagonalMatrixVector(TriDiagonalMatrixType T, const double* x, double* y) {
  const uint32_t n = T.N;
  // Vector entry i belongs to site i + 1. y must not overlap x, since x[i - 1] is still read after
  // y[i - 1] has been written.
  for (uint32_t i = 0; i < n; ++i) {
    double s = T.a[i + 1] * x[i];
    if (i > 0) s += T.b[i] * x[i - 1];
    if (i + 1 < n) s += T.b[i + 1] * x[i + 1];
    y[i] = s;
  }
}

void ComplexTriDiagonalMatrixVector(TriDiagonalMatrixType T, const double* xRe, const double* xIm,
                                    double* yRe, double* yIm) {
  // The matrix is real, so it acts on the real and imaginary parts separately.
  RealTriDiagonalMatrixVector(T, xRe, yRe);
  RealTriDiagonalMatrixVector(T, xIm, yIm);
}

void RealVectorTriDiagonalMatrixVector(TriDiagonalMatrixType T, const double* x, double* s) {
  double diag = 0;
  double off = 0;
  for (uint32_t i = 0; i < T.N; ++i) diag += T.a[i + 1] * x[i] * x[i];
  // Each link is summed once and doubled at the end, standing for both symmetric elements.
  for (uint32_t i = 1; i < T.N; ++i) off += T.b[i] * x[i - 1] * x[i];
  *s = diag + 2 * off;
}

void ComplexVectorTriDiagonalMatrixVector(TriDiagonalMatrixType T, const double* xRe, const double* xIm,
                                          double* sRe, double* sIm) {
  double diag = 0;
  double off = 0;
  for (uint32_t i = 0; i < T.N; ++i) diag += T.a[i + 1] * (xRe[i] * xRe[i] + xIm[i] * xIm[i]);
  // The two elements of a link contribute complex conjugates, so the imaginary parts cancel and
  // twice the real part remains.
  for (uint32_t i = 1; i < T.N; ++i) off += T.b[i] * (xRe[i - 1] * xRe[i] + xIm[i - 1] * xIm[i]);
  *sRe = diag + 2 * off;
  *sIm = 0;
}

int TriDiagonalMatrixBProduct(TriDiagonalMatrixType* T, unsigned start, unsigned end, double* out) {
  // b[0] is the weight and there is no b[N], so both are refused, with out left unwritten.
  if (start == 0 || end >= T->N) return 1;
  double p = 1.0;
  for (unsigned i = start; i <= end; ++i) p *= T->b[i];
  *out = p;
  return 0;
}

// For i <= k, element (i, k) is (-1)^(i+k) theta[i] b[i+1] ... b[k] phi[k+1] / det, so two linear
// recurrences give the whole matrix without an elimination. For N = 2 the element beside the
// diagonal is -b[1] / det and the first diagonal one is (z - a[2]) / det.
int TriDiagonalMatrixToGreensFunction(TriDiagonalMatrixType* T, double w1, double w2, double eta,
                                      MatrixType* G) {
  const uint32_t N = T->N;
  const double zRe = w1 + w2;
  const double* a = T->a;
  const double* b = T->b;
  G->Ni = G->Nj = N;
  G->IsComplex = 1;
  if (InitMatrix(G) != 0) return Failure(1, "InitMatrix failed in TriDiagonalMatrixToGreensFunction\n");
  if (N == 0) return 0;
  // theta[m]: leading m x m minor of z - M; phi[m]: determinant of rows m..N-1.
  std::vector<Scaled> theta(static_cast<size_t>(N) + 1);
  std::vector<Scaled> phi(static_cast<size_t>(N) + 1);
  theta[0].re = 1;
  // The recurrence needs two earlier minors, so the first two are set by hand; the same holds for
  // phi from the other end.
  theta[1].re = zRe - a[1];
  theta[1].im = eta;
  Normalise(&theta[1]);
  for (uint32_t m = 2; m <= N; ++m)
    theta[m] = MinorStep(zRe - a[m], eta, theta[m - 1], b[m - 1] * b[m - 1], theta[m - 2]);
  phi[N].re = 1;
  phi[N - 1].re = zRe - a[N];
  phi[N - 1].im = eta;
  Normalise(&phi[N - 1]);
  // The decrement inside the test lets the unsigned index run from N - 2 down to 0; for N = 1 the
  // body is skipped.
  for (uint32_t m = N - 1; m-- > 0;)
    phi[m] = MinorStep(zRe - a[m + 1], eta, phi[m + 1], b[m + 1] * b[m + 1], phi[m + 2]);

  const Scaled& det = theta[N];
  const double detAbs2 = det.re * det.re + det.im * det.im;
  // Normalised mantissas cannot underflow when squared, so this is met only when the determinant
  // itself is zero, as with eta = 0 exactly on a level. G then stays zero and 0 is returned.
  if (detAbs2 == 0) return 0;
  for (uint32_t i = 0; i < N; ++i) {
    // Product b[i+1] ... b[k], grown with k and kept as mantissa and exponent.
    Scaled prod;
    prod.re = 1;
    for (uint32_t k = i; k < N; ++k) {
      if (k > i) {
        // A zero coupling makes the product zero for the rest of the row, as sites on either side
        // of a cut do not mix.
        prod.re *= b[k];
        Normalise(&prod);
      }
      const Scaled& t = theta[i];
      const Scaled& f = phi[k + 1];
      const double pRe = prod.re * (t.re * f.re - t.im * f.im);
      const double pIm = prod.re * (t.re * f.im + t.im * f.re);
      const long e = prod.e + t.e + f.e - det.e;
      const int k2 = e < -4000 ? -4000 : (e > 4000 ? 4000 : static_cast<int>(e));
      // Couplings of M' are those of M negated: the sign (-1)^(i+k).
      const double s = ((i + k) & 1) ? -1.0 : 1.0;
      // Division by det is multiplication by its conjugate over its squared modulus. The exponent
      // is applied last, so that only the finished element can leave the range of a double, not an
      // intermediate factor.
      const double re = s * std::ldexp((pRe * det.re + pIm * det.im) / detAbs2, k2);
      const double im = s * std::ldexp((pIm * det.re - pRe * det.im) / detAbs2, k2);
      G->Re[i][k] = G->Re[k][i] = re;
      G->Im[i][k] = G->Im[k][i] = im;
    }
  }
  return 0;
}
