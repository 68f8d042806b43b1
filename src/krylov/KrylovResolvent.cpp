// The Krylov-space resolvent of the two-step spectra and fluorescence yields.
#include "krylov/KrylovResolvent.h"

#include <cstdio>
#include <new>

#include "core/Failure.h"
#include "greens/GreensEigen.h"
#include "krylov/LanczosTriDiagonalizeKrylov.h"
#include "wavefunction/WaveFunctionArithmetic.h"

namespace {

// Levels the chain starts with before it grows as the Krylov space needs.
constexpr uint32_t kFirstLevels = 32;

// *v = sum over j of (dRe[j] + i dIm[j]) q_j.
int CombineBasis(KrylovResolvent* r, const WaveFunctionType& like, WaveFunctionType* v, const char* caller) {
  const uint32_t n = r->levels;
  *v = WaveFunctionType{};
  v->QComplex = like.QComplex;
  v->NFermion = like.NFermion;
  v->NBoson = like.NBoson;
  v->NBitsKey = like.NBitsKey;
  if (WaveFunctionInit(v) != 0) return Failure(1, "WaveFunctionInit failed in %s 00", caller);
  for (uint32_t j = 0; j < n; ++j) {
    if (r->basis[j].N == 0) continue;
    if (WaveFunctionAddComplexMultipliedUnionBasis(v, r->basis[j], r->dRe[j], r->dIm[j]) != 0) {
      WaveFunctionFree(v);
      return Failure(1, "WaveFunctionAddComplexMultipliedUnionBasis failed in %s\n", caller);
    }
  }
  return 0;
}

}  // namespace

void KrylovResolventFree(KrylovResolvent* r) {
  for (WaveFunctionType& q : r->basis) WaveFunctionFree(&q);
  r->basis.clear();
  // An empty chain must not reach FreeTriDiagonalMatrix, which warns about it.
  if (r->chain.a != nullptr || r->chain.b != nullptr) FreeTriDiagonalMatrix(&r->chain);
  FreeMatrix(&r->U);
  r->levels = 0;
  r->e.clear();
}

int KrylovResolventBuild(const OperatorType& H, WaveFunctionType phi, const DeterminantRestrictionType& R,
                         double Epsilon, uint32_t N, const char* caller, KrylovResolvent* r) {
  if (N == 0) {
    WaveFunctionFree(&phi);
    return Failure(1, "The intermediate chain needs at least one level in %s\n", caller);
  }
  // The chain and the basis grow with the levels the Krylov space gives, up to N.
  r->chain.N = N < kFirstLevels ? N : kFirstLevels;
  if (InitTriDiagonalMatrix(&r->chain) != 0) {
    WaveFunctionFree(&phi);
    return Failure(1, "InitTriDiagonalMatrix failed in %s\n", caller);
  }
  // The Lanczos run takes phi over, whatever its outcome.
  const int status = LanczosTriDiagonalizeKrylovGrowing(H, phi, R.count != 0 ? &R : nullptr, Epsilon,
                                                        &r->chain, N, &r->basis);
  if (status != 0) {
    KrylovResolventFree(r);
    return Failure(1, "LanczosTriDiagonalizeKrylov failed in %s\n", caller);
  }
  TriDiagonalMatrixType reachable = r->chain;
  reachable.N = TriDiagonalMatrixReachableLength(r->chain);
  try {
    r->e.assign(reachable.N, 0.0);
    r->dRe.assign(reachable.N, 0.0);
    r->dIm.assign(reachable.N, 0.0);
    r->p.assign(reachable.N, Complex16{0, 0});
  } catch (const std::bad_alloc&) {
    KrylovResolventFree(r);
    return Failure(1, "Allocation of the Krylov basis failed in %s\n", caller);
  }
  if (reachable.N == 0 || TriDiagonalMatrixToEigensystem(reachable, &r->U, r->e.data()) != 0) {
    KrylovResolventFree(r);
    return Failure(1, "Problem with TridiagonalMatrixToEigenSystem in %s\n", caller);
  }
  r->levels = reachable.N;
  return 0;
}

int KrylovResolventApply(KrylovResolvent* r, double x, double Gamma, const WaveFunctionType& like,
                         WaveFunctionType* v, const char* caller) {
  const double g = Gamma / 2;
  for (uint32_t k = 0; k < r->levels; ++k) {
    const double xk = x - r->e[k];
    const double den = xk * xk + g * g;
    r->p[k] = Complex16{xk / den, -g / den};
  }
  return KrylovResolventApplyPropagators(r, r->p.data(), like, v, caller);
}

int KrylovResolventApplyPropagators(KrylovResolvent* r, const Complex16* p, const WaveFunctionType& like,
                                    WaveFunctionType* v, const char* caller) {
  const uint32_t n = r->levels;
  // d_j = b[0] sum over k of p_k U[k][j] U[k][0]: the eigenvectors of a chain are real, so no
  // conjugation enters.
  for (uint32_t j = 0; j < n; ++j) r->dRe[j] = r->dIm[j] = 0;
  for (uint32_t k = 0; k < n; ++k) {
    const double w = r->chain.b[0] * r->U.Re[k][0];
    const double cRe = w * p[k].re, cIm = w * p[k].im;
    const double* row = r->U.Re[k];
    for (uint32_t j = 0; j < n; ++j) {
      r->dRe[j] += cRe * row[j];
      r->dIm[j] += cIm * row[j];
    }
  }
  return CombineBasis(r, like, v, caller);
}

int KrylovResolventApplyMatrix(KrylovResolvent* r, const Complex16* P, const WaveFunctionType& like,
                               WaveFunctionType* v, const char* caller) {
  const uint32_t n = r->levels;
  // y_k = b[0] sum over k' of P[k][k'] U[k'][0]; d_j = sum over k of U[k][j] y_k.
  for (uint32_t j = 0; j < n; ++j) r->dRe[j] = r->dIm[j] = 0;
  for (uint32_t k = 0; k < n; ++k) {
    double yRe = 0, yIm = 0;
    for (uint32_t q = 0; q < n; ++q) {
      const double u = r->chain.b[0] * r->U.Re[q][0];
      yRe += P[size_t(k) * n + q].re * u;
      yIm += P[size_t(k) * n + q].im * u;
    }
    const double* row = r->U.Re[k];
    for (uint32_t j = 0; j < n; ++j) {
      r->dRe[j] += yRe * row[j];
      r->dIm[j] += yIm * row[j];
    }
  }
  return CombineBasis(r, like, v, caller);
}
