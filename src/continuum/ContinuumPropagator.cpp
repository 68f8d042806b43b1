// Discrete states coupled to bands of continuum states: self-energies, the projected resolvent
// and its spectrum.
#include "continuum/ContinuumPropagator.h"

#include "core/CompactMatrixElementwise.h"
#include "core/CompactMatrixProducts.h"
#include "core/Lapack.h"

CompactMatrixType CalcSigmaContinuum(Complex16 z, double E, const double* eps, const CompactMatrixType* V) {
  CompactMatrixType Sigma;
  CompactMatrixType P;
  P.Ni = V->Ni;
  P.Nj = V->Nj;
  P.IsComplex = 1;
  if (InitCompactMatrix(&P) != 0) {
    FreeCompactMatrix(&P);
    return Sigma;
  }
  const size_t Nj = V->Nj;
  Complex16* p = static_cast<Complex16*>(P.Data);
  for (size_t k = 0; k < V->Ni; ++k) {
    // 1/(z - E - eps_k) as (x - i y)/(x^2 + y^2): the denominator never meets a complex division.
    const double x = z.re - E - eps[k];
    const double y = z.im;
    const double d = x * x + y * y;
    const Complex16 f = Cnum(x / d, -y / d);
    for (size_t a = 0; a < Nj; ++a) {
      Complex16 v;
      if (V->IsComplex)
        v = static_cast<const Complex16*>(V->Data)[k * Nj + a];
      else
        v = Cnum(static_cast<const double*>(V->Data)[k * Nj + a], 0.0);
      p[k * Nj + a] = v * f;
    }
  }
  CompactMatrixMultiply('T', 'N', V, &P, &Sigma);
  FreeCompactMatrix(&P);
  return Sigma;
}

namespace {

// The shared body of both propagator forms: epsOf(m) gives the continuum energies of channel m.
template <typename EpsOf>
Complex16 Propagator(Complex16 z1, Complex16 z2, const double* e, const double* E,
                     const std::vector<CompactMatrixType*>& Vlist, const Complex16* psi, unsigned nDiscrete,
                     EpsOf epsOf) {
  CompactMatrixType A;
  if (Vlist.empty()) {
    A.Ni = A.Nj = nDiscrete;
    A.IsComplex = 1;
    if (InitCompactMatrix(&A) != 0) {
      FreeCompactMatrix(&A);
      return Cnum(0.0, 0.0);
    }
  } else {
    A = CalcSigmaContinuum(z2, E[0], epsOf(0), Vlist[0]);
    for (size_t m = 1; m < Vlist.size(); ++m) {
      CompactMatrixType S = CalcSigmaContinuum(z2, E[m], epsOf(m), Vlist[m]);
      CompactMatrixAdd(&A, &S);
      FreeCompactMatrix(&S);
    }
  }
  // A product or sum that failed may have left a matrix that is not a square complex block.
  const unsigned c = A.Ni;
  if (A.Data == nullptr || !A.IsComplex || A.Nj != c || c == 0) {
    FreeCompactMatrix(&A);
    return Cnum(0.0, 0.0);
  }
  Complex16* a = static_cast<Complex16*>(A.Data);
  for (unsigned i = 0; i < c; ++i) {
    a[static_cast<size_t>(i) * c + i].re += e[i] - z1.re;
    a[static_cast<size_t>(i) * c + i].im -= z1.im;
  }
  CompactMatrixInverse(&A);
  // y = A^-1 psi; the row-major block is the transpose that the column-major routine reads.
  std::vector<Complex16> y(c);
  const int n = static_cast<int>(c);
  const int one = 1;
  const Complex16 alpha = Cnum(1.0, 0.0);
  const Complex16 beta = Cnum(0.0, 0.0);
  zgemv_("T", &n, &n, &alpha, a, &n, psi, &one, &beta, y.data(), &one, 1);
  // psi^H y as a plain loop: a complex value returned from a Fortran routine depends on the
  // calling convention of the library build.
  Complex16 result = Cnum(0.0, 0.0);
  for (unsigned i = 0; i < c; ++i) result += Conjugate(psi[i]) * y[i];
  FreeCompactMatrix(&A);
  return result;
}

template <typename EpsOf>
std::vector<double> Spectrum(const std::vector<double>& w, double g1, double g2, const double* e,
                             const double* E, const std::vector<CompactMatrixType*>& Vlist,
                             const Complex16* psi, unsigned nDiscrete, EpsOf epsOf) {
  std::vector<double> out;
  out.reserve(w.size());
  for (double wi : w) {
    const Complex16 G =
        Propagator(Cnum(wi, g1 / 2.0), Cnum(wi, g2 / 2.0), e, E, Vlist, psi, nDiscrete, epsOf);
    out.push_back(G.im);
  }
  return out;
}

}  // namespace

Complex16 CalcPropagatorContinuum(Complex16 z1, Complex16 z2, const double* e, const double* E,
                                  const double* eps, const std::vector<CompactMatrixType*>& Vlist,
                                  const Complex16* psi, unsigned nDiscrete) {
  return Propagator(z1, z2, e, E, Vlist, psi, nDiscrete, [eps](size_t) { return eps; });
}

Complex16 CalcPropagatorContinuum(Complex16 z1, Complex16 z2, const double* e, const double* E,
                                  const std::vector<const double*>& epsList,
                                  const std::vector<CompactMatrixType*>& Vlist, const Complex16* psi,
                                  unsigned nDiscrete) {
  return Propagator(z1, z2, e, E, Vlist, psi, nDiscrete, [&epsList](size_t m) { return epsList[m]; });
}

std::vector<double> CalcSpectrumContinuum(const std::vector<double>& w, double g1, double g2, const double* e,
                                          const double* E, const double* eps,
                                          const std::vector<CompactMatrixType*>& Vlist, const Complex16* psi,
                                          unsigned nDiscrete) {
  return Spectrum(w, g1, g2, e, E, Vlist, psi, nDiscrete, [eps](size_t) { return eps; });
}

std::vector<double> CalcSpectrumContinuum(const std::vector<double>& w, double g1, double g2, const double* e,
                                          const double* E, const std::vector<const double*>& epsList,
                                          const std::vector<CompactMatrixType*>& Vlist, const Complex16* psi,
                                          unsigned nDiscrete) {
  return Spectrum(w, g1, g2, e, E, Vlist, psi, nDiscrete, [&epsList](size_t m) { return epsList[m]; });
}
