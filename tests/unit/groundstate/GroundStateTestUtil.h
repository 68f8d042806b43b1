// Model Hamiltonians with known spectra, blocks on complete fixed-particle bases, and the
// checks every ground-state test makes: orthonormal states whose energies are the exact
// lowest levels and whose energy variances vanish.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "kernels/DenseEigen.h"
#include "kernels/KernelTestUtil.h"
#include "kernels/OperatorPsi.h"
#include "kernels/PsiOperatorPsi.h"
#include "wavefunction/BlockWaveFunction.h"
#include "wavefunction/DeterminantRestriction.h"
#include "wavefunction/WaveFunctionArithmetic.h"
#include "wavefunction/WaveFunctionNorms.h"

namespace gstest {

using kerneltest::An;
using kerneltest::cplx;
using kerneltest::Cr;
using kerneltest::Term;

// Two-site Hubbard model, modes 2i (up) and 2i+1 (down) of site i, hopping -t, interaction U.
inline std::vector<Term> HubbardDimer(double t, double U) {
  std::vector<Term> terms;
  for (unsigned s = 0; s < 2; ++s) {
    terms.push_back({{An(2 + s), Cr(s)}, -t, false});
    terms.push_back({{An(s), Cr(2 + s)}, -t, false});
  }
  for (unsigned i = 0; i < 2; ++i)
    terms.push_back({{An(2 * i + 1), Cr(2 * i + 1), An(2 * i), Cr(2 * i)}, U, false});
  return terms;
}

// Spinless ring of n sites, hopping -t e^{i phase_b} c+_{b+1} c_b plus its adjoint on bond b;
// phases summing to 0 make it gauge-equivalent to the real ring. Complex tables when phases are given.
inline std::vector<Term> Ring(unsigned n, double t, const std::vector<double>& phases = {}) {
  std::vector<Term> terms;
  for (unsigned b = 0; b < n; ++b) {
    const unsigned to = (b + 1) % n;
    const cplx h = -t * (phases.empty() ? cplx(1) : std::exp(cplx(0, phases[b])));
    terms.push_back({{An(b), Cr(to)}, h, !phases.empty()});
    terms.push_back({{An(to), Cr(b)}, std::conj(h), !phases.empty()});
  }
  return terms;
}

// Many-body levels of free fermions: all sums of ne distinct single-particle levels, ascending.
inline std::vector<double> FreeFermionLevels(const std::vector<double>& eps, unsigned ne) {
  std::vector<double> out;
  const unsigned n = static_cast<unsigned>(eps.size());
  for (uint32_t mask = 0; mask < (1u << n); ++mask) {
    if (unsigned(__builtin_popcount(mask)) != ne) continue;
    double e = 0;
    for (unsigned k = 0; k < n; ++k) {
      if (mask >> k & 1u) e += eps[k];
    }
    out.push_back(e);
  }
  std::sort(out.begin(), out.end());
  return out;
}

inline std::vector<double> RingLevels(unsigned n, unsigned ne, double t) {
  std::vector<double> eps;
  for (unsigned k = 0; k < n; ++k) eps.push_back(-2 * t * std::cos(2 * M_PI * k / n));
  return FreeFermionLevels(eps, ne);
}

// Hubbard ring of n sites, modes 2i (up) and 2i+1 (down) of site i: hopping -t, interaction U,
// onsite energies onsite[i] (when given) and a field h (n_up - n_down) / 2 on every site.
inline std::vector<Term> HubbardRing(unsigned n, double t, double U, const std::vector<double>& onsite = {},
                                     double h = 0) {
  std::vector<Term> terms;
  for (unsigned i = 0; i < n; ++i) {
    const unsigned j = (i + 1) % n;
    for (unsigned s = 0; s < 2; ++s) {
      terms.push_back({{An(2 * j + s), Cr(2 * i + s)}, -t, false});
      terms.push_back({{An(2 * i + s), Cr(2 * j + s)}, -t, false});
      const double e = (onsite.empty() ? 0.0 : onsite[i]) + (s == 0 ? h / 2 : -h / 2);
      if (e != 0) terms.push_back({{An(2 * i + s), Cr(2 * i + s)}, e, false});
    }
    terms.push_back({{An(2 * i + 1), Cr(2 * i + 1), An(2 * i), Cr(2 * i)}, U, false});
  }
  return terms;
}

inline std::vector<double> HubbardDimerLevels() {
  return {2 - 2 * std::sqrt(2.0), 0, 0, 0, 4, 2 + 2 * std::sqrt(2.0)};
}

// Exactly ne of the n fermion modes occupied.
inline DeterminantRestrictionType ParticleNumber(unsigned n, unsigned ne) {
  DeterminantRestrictionType r;
  EXPECT_EQ(InitDeterminantRestriction(&r, 1, n, 0), 0);
  for (unsigned k = 0; k < n; ++k) r.masks[0][k / 8] |= static_cast<unsigned char>(0x80u >> (k % 8));
  r.minocc[0] = r.maxocc[0] = ne;
  return r;
}

// npsi random members on the basis of every determinant with ne of n modes occupied.
inline std::vector<WaveFunctionType> FullBlock(unsigned n, unsigned ne, unsigned npsi, bool complex) {
  std::vector<WaveFunctionType> block(npsi);
  WaveFunctionType& b = block[0];
  b = WaveFunctionType{};
  b.QComplex = complex ? 1 : 0;
  b.NFermion = n;
  b.NBitsKey = 6;
  EXPECT_EQ(WaveFunctionInit(&b), 0);
  DeterminantRestrictionType r = ParticleNumber(n, ne);
  EXPECT_EQ(ExtendBasisCompletenessSmallSystems(r, &b), 0);
  FreeDeterminantRestriction(&r);
  for (unsigned i = 1; i < npsi; ++i) EXPECT_EQ(WaveFunctionInitCopyBasis(&block[i], block[0]), 0);
  for (unsigned i = 0; i < npsi; ++i) WaveFunctionRandomize(&block[i]);
  return block;
}

inline cplx Dot(const WaveFunctionType& a, const WaveFunctionType& b) {
  double re, im;
  WaveFunctionDotProduct(a, b, &re, &im);
  return cplx(re, im);
}

inline void ExpectOrthonormal(const WaveFunctionType* psi, unsigned n, double tol) {
  for (unsigned i = 0; i < n; ++i) {
    for (unsigned j = 0; j <= i; ++j) {
      EXPECT_NEAR(std::abs(Dot(psi[i], psi[j]) - cplx(i == j ? 1.0 : 0.0)), 0.0, tol)
          << "states " << i << ", " << j;
    }
  }
}

// The members are orthonormal eigenstates of H with the lowest levels (levels[i] for member i)
// and energy variances below varianceTol.
inline void ExpectLowestEigenstates(const OperatorType& H, const WaveFunctionType* psi, unsigned npsi,
                                    const std::vector<double>& levels, double energyTol, double varianceTol) {
  ExpectOrthonormal(psi, npsi, 1e-9);
  for (unsigned i = 0; i < npsi; ++i) {
    const double E = PsiHermitianOperatorPsi(H, psi[i]);
    EXPECT_NEAR(E, levels[i], energyTol) << "state " << i;
    WaveFunctionType Hpsi{};
    ASSERT_EQ(OperatorPsi(H, psi[i], &Hpsi), 0);
    const double H2 = Dot(Hpsi, Hpsi).real();
    WaveFunctionFree(&Hpsi);
    EXPECT_LT(H2 - E * E, varianceTol) << "state " << i;
  }
}

}  // namespace gstest
