// Discrete states coupled to continuum bands: the decoupled resolvent, one state on one level,
// the wide-band Lorentzian, additivity of channels, the per-channel lists against the shared one,
// and the sign of the spectrum.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "TestSupport.h"
#include "continuum/ContinuumPropagator.h"
#include "core/CompactMatrix.h"

namespace {

using cplx = std::complex<double>;

// A real K x c coupling matrix filled row by row from values.
struct Coupling {
  // The struct owns this matrix. Ni and Nj have to be set before InitCompactMatrix, which sets up
  // Data for them.
  CompactMatrixType m;
  Coupling(unsigned K, unsigned c, const std::vector<double>& values) {
    m.Ni = K;
    m.Nj = c;
    InitCompactMatrix(&m);
    double* d = static_cast<double*>(m.Data);
    // Entry (k, a), level k with state a, lands at k * c + a. The double bound drops surplus
    // values, and a short list leaves the remaining entries as InitCompactMatrix left them.
    for (size_t i = 0; i < values.size() && i < size_t(K) * c; ++i) d[i] = values[i];
  }
  ~Coupling() { FreeCompactMatrix(&m); }
  // Copying is deleted because the destructor frees m.Data: two copies would share the pointer and
  // free it twice.
  Coupling(const Coupling&) = delete;
  Coupling& operator=(const Coupling&) = delete;
};

cplx C(Complex16 z) {
  return {z.re, z.im};
}

// Deterministic values in [-1, 1).
std::vector<double> Values(size_t n, unsigned seed) {
  std::vector<double> v(n);
  unsigned s = seed;
  for (auto& x : v) {
    // Unsigned arithmetic wraps modulo 2^32 by definition, so a seed gives the same sequence on
    // each run.
    s = s * 1103515245u + 12345u;
    // The shift discards the low bits, which repeat after short periods in such a generator. The
    // remainder 0 to 19999 then maps to -1.0 up to 0.9999.
    x = ((s >> 8) % 20000) / 10000.0 - 1.0;
  }
  return v;
}

TEST(ContinuumPropagator, ZeroCouplingsGiveTheDiscreteResolvent) {
  const std::vector<double> e = {-0.7, 0.2, 1.1};
  const std::vector<double> eps = {-1, -0.5, 0, 0.5};
  const double E = 0.3;
  const Complex16 psi[3] = {{0.5, 0.1}, {-0.3, 0.8}, {0.0, -0.4}};
  Coupling V(4, 3, std::vector<double>(12, 0.0));
  // z1 enters the discrete block and z2 only the self-energy, so with zero couplings the value of
  // z2 must not matter.
  const Complex16 z1 = Cnum(0.35, 0.07), z2 = Cnum(0.35, 0.2);
  const cplx got = C(CalcPropagatorContinuum(z1, z2, e.data(), &E, eps.data(), {&V.m}, psi));
  cplx want = 0;
  for (int a = 0; a < 3; ++a) want += std::norm(C(psi[a])) / (e[a] - C(z1));
  EXPECT_NEAR(std::abs(got - want), 0.0, 1e-13 * std::abs(want));

  // With no channel at all the discrete block alone is left.
  const cplx alone = C(CalcPropagatorContinuum(z1, z2, e.data(), nullptr, eps.data(), {}, psi, 3));
  EXPECT_NEAR(std::abs(alone - want), 0.0, 1e-13 * std::abs(want));
  // Without a coupling matrix and without the trailing count 3, nothing tells the function how
  // many states there are, and the result is exactly zero.
  EXPECT_EQ(C(CalcPropagatorContinuum(z1, z2, e.data(), nullptr, eps.data(), {}, psi)), cplx(0.0, 0.0));

  // The spectrum is then a sum of Lorentzians of full width g1.
  const std::vector<double> w = {-1.0, -0.7, 0.0, 0.2, 0.9};
  // With z1 = w + i g1/2, the imaginary part of 1/(e - z1) is (g1/2) / ((w - e)^2 + g1^2/4). At w
  // = 0.2 the middle state alone contributes 0.73 / 0.05 = 14.6.
  const double g1 = 0.1, g2 = 0.3;
  const std::vector<double> s = CalcSpectrumContinuum(w, g1, g2, e.data(), &E, eps.data(), {&V.m}, psi);
  ASSERT_EQ(s.size(), w.size());
  for (size_t i = 0; i < w.size(); ++i) {
    double lor = 0;
    for (int a = 0; a < 3; ++a)
      lor += std::norm(C(psi[a])) * (g1 / 2) / ((w[i] - e[a]) * (w[i] - e[a]) + g1 * g1 / 4);
    EXPECT_NEAR(s[i], lor, 1e-12 * lor) << w[i];
  }
  EXPECT_TRUE(CalcSpectrumContinuum({}, g1, g2, e.data(), &E, eps.data(), {&V.m}, psi).empty());
}

TEST(ContinuumPropagator, OneStateOnOneLevel) {
  const double e = 0.4, E = -0.2, eps = 0.5, v = 0.3;
  Coupling V(1, 1, {v});
  const Complex16 psi = Cnum(0.6, -0.8);
  const Complex16 z1 = Cnum(0.1, 0.05), z2 = Cnum(0.15, 0.02);
  // The self-energy v^2 / (z2 - E - eps) is added to e - z1. Here its denominator is 0.15 + 0.2 -
  // 0.5 + 0.02i = -0.15 + 0.02i, and |psi|^2 = 0.36 + 0.64 = 1.
  const cplx want = std::norm(C(psi)) / (e - C(z1) + v * v / (C(z2) - E - eps));
  const cplx got = C(CalcPropagatorContinuum(z1, z2, &e, &E, &eps, {&V.m}, &psi));
  EXPECT_NEAR(std::abs(got - want), 0.0, 1e-13 * std::abs(want));

  CompactMatrixType S = CalcSigmaContinuum(z2, E, &eps, &V.m);
  // This is an ASSERT because the next line reads Data as Complex16, which would be wrong for a
  // real matrix.
  ASSERT_EQ(S.IsComplex, 1);
  const cplx sigma = C(static_cast<Complex16*>(S.Data)[0]);
  EXPECT_NEAR(std::abs(sigma - v * v / (C(z2) - E - eps)), 0.0, 1e-15);
  FreeCompactMatrix(&S);
}

TEST(ContinuumPropagator, WideFlatBandGivesALorentzianOfTheGoldenRuleWidth) {
  // One level at 0 coupled with V to a flat band on [-20, 20] of spacing 0.01 (density 100): the
  // width adds 2 pi V^2 rho to g1 as long as the spacing lies well below g2.
  const double v = 0.02, spacing = 0.01, rho = 1 / spacing, W = 20;
  // Both band edges are included, so K = 40 / 0.01 + 1 = 4001. Rounding instead of truncating
  // keeps a quotient just below 4000 from losing a point.
  const int K = int(std::lround(2 * W / spacing)) + 1;
  std::vector<double> eps(K);
  for (int k = 0; k < K; ++k) eps[k] = -W + k * spacing;
  Coupling V(K, 1, std::vector<double>(K, v));
  const double e = 0.0, E = 0.0, g1 = 0.05, g2 = 0.1;
  const Complex16 psi = Cnum(1.0, 0.0);
  // The numbers give 0.05 + 2 pi * 0.0004 * 100 = 0.301, so the continuum supplies most of the
  // width.
  const double gamma = g1 + 2 * M_PI * v * v * rho;
  // The points at plus and minus gamma / 2 are the half-maximum points: the curve is 2 / gamma =
  // 6.64 at zero and 3.32 there, which makes them sensitive to the width.
  const std::vector<double> w = {-0.3, -gamma / 2, -0.05, 0.0, 0.05, gamma / 2, 0.3};
  const std::vector<double> s = CalcSpectrumContinuum(w, g1, g2, &e, &E, eps.data(), {&V.m}, &psi);
  for (size_t i = 0; i < w.size(); ++i) {
    const double lor = (gamma / 2) / (w[i] * w[i] + gamma * gamma / 4);
    // The 1% tolerance leaves room for the finite band and the discrete levels, which the ideal
    // Lorentzian ignores.
    EXPECT_NEAR(s[i], lor, 0.01 * lor) << w[i];
  }
}

TEST(ContinuumPropagator, ChannelsAddTheirSelfEnergiesAndListsMayBeShared) {
  const unsigned c = 3, K = 5;
  const std::vector<double> e = {-0.4, 0.1, 0.6};
  const std::vector<double> eps = {-1.0, -0.3, 0.2, 0.7, 1.3};
  // Both channel energies have to be equal: with different shifts the same matrix would give two
  // different self-energies, and the comparison with one scaled channel would fail.
  const double E[2] = {0.25, 0.25};
  const std::vector<double> values = Values(K * c, 7);
  Coupling V(K, c, values);
  std::vector<double> scaled(values);
  // The self-energy is quadratic in the couplings, so a factor sqrt(2) doubles it, as two equal
  // channels do.
  for (double& x : scaled) x *= std::sqrt(2.0);
  Coupling V2(K, c, scaled);
  const Complex16 psi[3] = {{0.3, 0.2}, {0.5, -0.1}, {-0.6, 0.4}};
  const Complex16 z1 = Cnum(0.05, 0.03), z2 = Cnum(0.05, 0.08);

  // Two identical channels act as one whose couplings are sqrt(2) times larger.
  const cplx twice = C(CalcPropagatorContinuum(z1, z2, e.data(), E, eps.data(), {&V.m, &V.m}, psi));
  const cplx once = C(CalcPropagatorContinuum(z1, z2, e.data(), E, eps.data(), {&V2.m}, psi));
  EXPECT_NEAR(std::abs(twice - once), 0.0, 1e-12 * std::abs(once));
  CompactMatrixType S1 = CalcSigmaContinuum(z2, E[0], eps.data(), &V.m);
  CompactMatrixType S2 = CalcSigmaContinuum(z2, E[0], eps.data(), &V2.m);
  for (unsigned i = 0; i < c * c; ++i) {
    const cplx a = C(static_cast<Complex16*>(S1.Data)[i]), b = C(static_cast<Complex16*>(S2.Data)[i]);
    EXPECT_NEAR(std::abs(2.0 * a - b), 0.0, 1e-13);
  }
  // The self-energy is symmetric.
  for (unsigned a = 0; a < c; ++a)
    for (unsigned b = 0; b < c; ++b)
      EXPECT_NEAR(std::abs(C(static_cast<Complex16*>(S1.Data)[a * c + b]) -
                           C(static_cast<Complex16*>(S1.Data)[b * c + a])),
                  0.0, 1e-13);
  FreeCompactMatrix(&S1);
  FreeCompactMatrix(&S2);

  // One list per channel, all equal to the shared one: the same numbers.
  Coupling W(K, c, Values(K * c, 11));
  const std::vector<double> w = {-1.0, -0.2, 0.0, 0.4, 1.5};
  const std::vector<double> shared =
      CalcSpectrumContinuum(w, 0.1, 0.2, e.data(), E, eps.data(), {&V.m, &W.m}, psi);
  const std::vector<double> each =
      CalcSpectrumContinuum(w, 0.1, 0.2, e.data(), E, {eps.data(), eps.data()}, {&V.m, &W.m}, psi);
  // Exact equality is intended: both forms must carry out the same arithmetic in the same order,
  // not merely agree within rounding.
  EXPECT_EQ(shared, each);
  EXPECT_EQ(C(CalcPropagatorContinuum(z1, z2, e.data(), E, eps.data(), {&V.m, &W.m}, psi)),
            C(CalcPropagatorContinuum(z1, z2, e.data(), E, {eps.data(), eps.data()}, {&V.m, &W.m}, psi)));

  // Different continuum energies per channel agree with each channel's own self-energy.
  const std::vector<double> eps2 = {-0.8, -0.1, 0.3, 0.9, 1.6};
  const cplx perChannel =
      C(CalcPropagatorContinuum(z1, z2, e.data(), E, {eps.data(), eps2.data()}, {&V.m, &W.m}, psi));
  CompactMatrixType A = CalcSigmaContinuum(z2, E[0], eps.data(), &V.m);
  CompactMatrixType B = CalcSigmaContinuum(z2, E[1], eps2.data(), &W.m);
  // Solve (diag(e) + A + B - z1) y = psi by Gaussian elimination with the standard library.
  std::vector<cplx> M(c * c), y(c);
  for (unsigned a = 0; a < c; ++a) {
    for (unsigned b = 0; b < c; ++b)
      M[a * c + b] =
          C(static_cast<Complex16*>(A.Data)[a * c + b]) + C(static_cast<Complex16*>(B.Data)[a * c + b]);
    // The self-energies fill the whole matrix, while the discrete energies and z1 touch only the
    // diagonal.
    M[a * c + a] += e[a] - C(z1);
    y[a] = C(psi[a]);
  }
  // No pivoting is needed. The imaginary part of M is negative definite, because z1 puts -0.03 on
  // the diagonal and the self-energies of real couplings with Im z2 > 0 add nothing positive, so
  // no pivot can vanish.
  for (unsigned p = 0; p < c; ++p)
    for (unsigned r = p + 1; r < c; ++r) {
      // The factor is stored first because the loop below starts at q = p and overwrites M[r * c +
      // p].
      const cplx f = M[r * c + p] / M[p * c + p];
      for (unsigned q = p; q < c; ++q) M[r * c + q] -= f * M[p * c + q];
      y[r] -= f * y[p];
    }
  // The index is signed so that the countdown can pass zero and stop. Each y[p] needs the entries
  // after it already solved.
  for (int p = int(c) - 1; p >= 0; --p) {
    for (unsigned q = p + 1; q < c; ++q) y[p] -= M[p * c + q] * y[q];
    y[p] /= M[p * c + p];
  }
  cplx want = 0;
  for (unsigned a = 0; a < c; ++a) want += std::conj(C(psi[a])) * y[a];
  EXPECT_NEAR(std::abs(perChannel - want), 0.0, 1e-12 * std::abs(want));
  FreeCompactMatrix(&A);
  FreeCompactMatrix(&B);
}

TEST(ContinuumPropagator, SpectrumIsNonNegativeForPositiveWidths) {
  const unsigned c = 4, K = 9;
  const std::vector<double> e = {-1.0, -0.2, 0.3, 0.8};
  std::vector<double> eps(K);
  for (unsigned k = 0; k < K; ++k) eps[k] = -2.0 + 0.5 * k;
  Coupling V(K, c, Values(K * c, 3));
  Coupling W(K, c, Values(K * c, 5));
  const double E[2] = {0.1, -0.4};
  const Complex16 psi[4] = {{0.3, 0.2}, {0.5, -0.1}, {-0.6, 0.4}, {0.1, 0.9}};
  std::vector<double> w;
  for (int i = 0; i <= 200; ++i) w.push_back(-3.0 + 0.03 * i);
  // The level spacing is 0.5, so these widths run from sharply resolved levels to a smeared band.
  // The sign must hold in both regimes.
  for (double g2 : {1e-3, 0.1, 1.0}) {
    const std::vector<double> s =
        CalcSpectrumContinuum(w, 0.02, g2, e.data(), E, eps.data(), {&V.m, &W.m}, psi);
    // Positive g1 and g2 make the imaginary part of the resolvent's expectation value non-negative
    // for any psi, so no tolerance below zero is granted.
    for (size_t i = 0; i < s.size(); ++i) EXPECT_GE(s[i], 0.0) << w[i] << " " << g2;
  }
}

TEST(ContinuumPropagator, MismatchedChannelsPassTheSumMessageThrough) {
  Coupling V(2, 2, {0.1, 0.2, 0.3, 0.4});
  Coupling W(2, 3, {0.1, 0.2, 0.3, 0.4, 0.5, 0.6});
  // V describes two states and W three. e and psi are sized for the larger count, so that reading
  // three states stays within the arrays.
  const std::vector<double> e = {0.0, 0.5, 1.0}, eps = {-0.5, 0.5};
  const double E[2] = {0, 0};
  const Complex16 psi[3] = {{1, 0}, {0, 1}, {1, 1}};
  const std::string out = CapturedStdout([&] {
    CalcPropagatorContinuum(Cnum(0.1, 0.1), Cnum(0.1, 0.2), e.data(), E, eps.data(), {&V.m, &W.m}, psi);
  });
  // Only the message is checked, as a substring, so further output is tolerated and the returned
  // number is ignored.
  EXPECT_NE(out.find("Error in CompactMatrixAdd can not add matrices with different dimensions"),
            std::string::npos)
      << out;
}

}  // namespace
