// Continued-fraction, hybridisation-sum and pole-sum evaluation of scalar Green's functions.
#include "greens/GreensEvaluation.h"

#include <omp.h>

#include "core/ParallelWork.h"

// Evaluates scalar Green's functions at z = omega + i c with c = Gamma/2, in separate real and
// imaginary parts: 1/(x + iy) is computed as (x - iy)/(x^2 + y^2). The chain is worked from its
// last site back to the first, the star sums its bath before one final fraction, the pole list is
// a plain sum, and the double chain combines two chain results. The untyped overloads cast and
// forward to the typed ones. A positive Gamma keeps the denominators above zero.
Complex16 EvaluateTriDiagonalMatrix(const TriDiagonalMatrixType* T, double omega, double Gamma) {
  const double c = 0.5 * Gamma;
  if (T->a == nullptr || T->b == nullptr) return Complex16{0, 0};
  const uint32_t N = TriDiagonalMatrixClosedLength(*T);
  // No sites: nothing but the constant part.
  if (N == 0) return Complex16{T->a[0], 0};
  const double d = omega - T->a[N];
  double den = d * d + c * c;
  double gRe = d / den;
  double gIm = -c / den;
  // gRe and gIm hold the fraction of sites k+1..N, which enters site k scaled by b[k]^2. For
  // positive c gIm is negative, so im stays at least c. k is unsigned, so the bound must stay at
  // 1; for N = 1 the loop does not run.
  for (uint32_t k = N - 1; k >= 1; --k) {
    const double b2 = T->b[k] * T->b[k];
    const double re = omega - T->a[k] - b2 * gRe;
    const double im = c - b2 * gIm;
    den = re * re + im * im;
    gRe = re / den;
    gIm = -im / den;
  }
  const double w = T->b[0] * T->b[0];
  return Complex16{T->a[0] + w * gRe, w * gIm};
}

Complex16 EvaluateAndersonMatrix(const AndersonMatrixType* A, double omega, double Gamma) {
  const double c = 0.5 * Gamma;
  // A star without levels cannot be made; a record left by a refused Init gives 0.
  if (A->N == 0 || A->a == nullptr || A->b == nullptr) return Complex16{0, 0};
  double DRe = 0;
  double DIm = 0;
  for (uint32_t k = A->N - 1; k >= 1; --k) {
    const double d = omega - A->a[k + 1];
    const double b2 = A->b[k] * A->b[k];
    const double den = d * d + c * c;
    DRe += b2 * d / den;
    DIm -= b2 * c / den;
  }
  const double e = omega - A->a[1] - DRe;
  const double f = c - DIm;
  const double w = A->b[0] * A->b[0];
  const double den = e * e + f * f;
  return Complex16{A->a[0] + w * e / den, -w * f / den};
}

Complex16 EvaluateListOfPoles(const ListOfPoles* P, double omega, double Gamma) {
  const double c = 0.5 * Gamma;
  const uint32_t N = P->N;
  const double* a = P->a;
  const double* b = P->b;
  Complex16 G{P->a0, 0};
  // A pole costs a complex division, about a unit of work: few poles are summed serially.
#pragma omp parallel if (ParallelWorth(N)) default(none) shared(G) firstprivate(N, a, b, omega, c)
  {
    // Contiguous static runs: the first N mod T threads take one pole more.
    const uint32_t T = static_cast<uint32_t>(omp_get_num_threads());
    const uint32_t t = static_cast<uint32_t>(omp_get_thread_num());
    // With N = 10 and T = 4, share is 2 and extra is 2: the runs are 0-2, 3-5, 6-7 and 8-9.
    const uint32_t share = N / T;
    const uint32_t extra = N % T;
    const uint32_t begin = t * share + (t < extra ? t : extra);
    const uint32_t end = begin + share + (t < extra ? 1 : 0);
    double re = 0;
    double im = 0;
    for (uint32_t j = begin; j < end; ++j) {
      const double d = omega - a[j];
      const double den = d * d + c * c;
      re += b[j] * d / den;
      im -= b[j] * c / den;
    }
#pragma omp critical
    {
      // Each thread adds its finished sum once, so the lock is not taken per pole; the order of
      // arrival can change the last bits.
      G.re += re;
      G.im += im;
    }
  }
  return G;
}

Complex16 EvaluateBADoubleTriDiagonalMatrix(const BADoubleTriDiagonalMatrixType* M, double omega,
                                            double Gamma) {
  const Complex16 gc = EvaluateTriDiagonalMatrix(&M->con, omega, Gamma);
  const Complex16 gv = EvaluateTriDiagonalMatrix(&M->val, omega, Gamma);
  // Each chain's own a[0] is already inside gv and gc and is scaled by b0^2 too; M->a0 is added
  // unscaled.
  const double w = M->b0 * M->b0;
  return Complex16{(gv.re + gc.re) * w + M->a0, (gv.im + gc.im) * w};
}

Complex16 EvaluateTriDiagonalMatrix(void const* T, double omega, double Gamma) {
  // The cast selects the typed overload; without it the call would resolve to this function and
  // recurse.
  return EvaluateTriDiagonalMatrix(static_cast<const TriDiagonalMatrixType*>(T), omega, Gamma);
}

Complex16 EvaluateAndersonMatrix(void const* A, double omega, double Gamma) {
  return EvaluateAndersonMatrix(static_cast<const AndersonMatrixType*>(A), omega, Gamma);
}

Complex16 EvaluateListOfPoles(void const* P, double omega, double Gamma) {
  return EvaluateListOfPoles(static_cast<const ListOfPoles*>(P), omega, Gamma);
}

Complex16 EvaluateBADoubleTriDiagonalMatrix(void const* M, double omega, double Gamma) {
  return EvaluateBADoubleTriDiagonalMatrix(static_cast<const BADoubleTriDiagonalMatrixType*>(M), omega,
                                           Gamma);
}
