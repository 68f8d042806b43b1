// Special functions against independent values: known constants, functional identities, the
// standard library's special functions and analytic limits of the line shapes.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <complex>

#include "TestSupport.h"
#include "core/SpecialFunctions.h"

namespace {

const double kPi = 3.141592653589793;

std::complex<double> Std(Complex16 z) {
  return {z.re, z.im};
}
Complex16 C16(std::complex<double> z) {
  return {z.real(), z.imag()};
}

// |a - b| within tol times the scale of the values being compared.
void ExpectClose(std::complex<double> a, std::complex<double> b, double scale, double tol) {
  EXPECT_LE(std::abs(a - b), tol * std::max(scale, 1e-300)) << a << " vs " << b;
}

const std::complex<double> kPoints[] = {{0.3, 0.2}, {1.0, 1.0},   {-2.0, 0.5}, {3.0, -1.5}, {0.01, -4},
                                        {5.0, 5.0}, {-0.7, -0.1}, {12.0, 0.5}, {1e-3, 0},   {0, 2.5}};

}  // namespace

TEST(ErrorFunctions, KnownValues) {
  ExpectClose(Std(FaddeevaW({0, 0})), 1.0, 1.0, 1e-15);
  ExpectClose(Std(Cerf({1, 1})), {1.3161512816979476, 0.19045346923783471}, 1.0, 1e-14);
  ExpectClose(Std(FaddeevaW({1, 1})), {0.30474420525691259, 0.20821893820283162}, 1.0, 1e-14);
  EXPECT_NEAR(Dawson(1.0), 0.5380795069127684, 1e-15);
  EXPECT_NEAR(erfi(1.0), 1.6504257587975428, 1e-14);
  for (double x : {-3.0, -0.5, 0.0, 0.25, 1.0, 2.0, 4.5}) {
    // On the real axis: Re w = exp(-x^2), Im w = 2 D(x) / sqrt(pi); erf and erfc match the C library.
    ExpectClose(Std(FaddeevaW({x, 0})), {std::exp(-x * x), 2 / std::sqrt(kPi) * Dawson(x)}, 1.0, 1e-14);
    EXPECT_NEAR(FaddeevaW_Im(x), FaddeevaW({x, 0}).im, 1e-15);
    ExpectClose(Std(Cerf({x, 0})), std::erf(x), 1.0, 1e-15);
    ExpectClose(Std(Cerfc({x, 0})), std::erfc(x), std::erfc(x), 1e-13);
    EXPECT_NEAR(erfcx(x) / (std::exp(x * x) * std::erfc(x)), 1.0, 1e-13);
    EXPECT_NEAR(erfi(x), 2 / std::sqrt(kPi) * std::exp(x * x) * Dawson(x), 1e-14 * std::exp(x * x));
    ExpectClose(Std(CDawson({x, 0})), Dawson(x), 1.0, 1e-15);
  }
}

TEST(ErrorFunctions, Identities) {
  const std::complex<double> I(0, 1);
  for (std::complex<double> z : kPoints) {
    const std::complex<double> w = Std(FaddeevaW(C16(z))), e = std::exp(-z * z);
    const double scale = std::abs(w) + 2 * std::abs(e);
    ExpectClose(Std(FaddeevaW(C16(-z))), 2.0 * e - w, scale, 1e-14);
    ExpectClose(w, e * Std(Cerfc(C16(-I * z))), scale, 1e-13);
    ExpectClose(Std(Cerfcx(C16(z))), Std(FaddeevaW(C16(I * z))), std::abs(Std(Cerfcx(C16(z)))), 1e-15);
    const std::complex<double> erf = Std(Cerf(C16(z)));
    ExpectClose(erf + Std(Cerfc(C16(z))), 1.0, std::abs(erf) + 1, 1e-14);
    ExpectClose(Std(Cerf(C16(std::conj(z)))), std::conj(erf), std::abs(erf), 1e-15);
    ExpectClose(Std(Cerfi(C16(z))), -I * Std(Cerf(C16(I * z))), std::abs(Std(Cerfi(C16(z)))), 1e-14);
    const std::complex<double> d = Std(CDawson(C16(z))), d2 = std::sqrt(kPi) / 2 * e * Std(Cerfi(C16(z)));
    ExpectClose(d, d2, std::abs(d2) + std::abs(d), 1e-12);
  }
}

TEST(LineShapes, VoigtLimitsAreaAndScaling) {
  // Pure Gaussian: L = 0 gives Gaussian(x, G), whose half maximum lies at x = G/2.
  EXPECT_NEAR(Gaussian(0, 1.0), 2 * std::sqrt(std::log(2.0) / kPi), 1e-15);
  EXPECT_NEAR(Gaussian(0.35, 0.7), Gaussian(0, 0.7) / 2, 1e-15);
  for (double x : {0.0, 0.1, -0.4, 1.0, 2.5})
    EXPECT_NEAR(Voight(x, 0.8, 0.0), Gaussian(x, 0.8), 1e-14 * Gaussian(0, 0.8)) << x;
  // Lorentzian limit: a Gaussian width far below L (it may not be zero: the profile divides by it).
  const double L = 0.5;
  for (double x : {0.0, 0.1, -0.3, 1.0, 7.0, -40.0}) {
    const double lorentz = (L / (2 * kPi)) / (x * x + L * L / 4);
    EXPECT_NEAR(Voight(x, 1e-6 * L, L) / lorentz, 1.0, 1e-9) << x;
  }
  // Unit area for a mixed profile: trapezoid on [-X, X] plus the Lorentzian tails L / (pi X).
  const double G = 1.0, Lm = 0.6, X = 200.0, h = 0.005;
  double area = 0.5 * (Voight(-X, G, Lm) + Voight(X, G, Lm));
  for (int i = 1; i < static_cast<int>(2 * X / h); i++) area += Voight(-X + i * h, G, Lm);
  area = area * h + Lm / (kPi * X);
  EXPECT_NEAR(area, 1.0, 1e-6);
  // Scaling all three arguments by s divides the value by s.
  for (double s : {0.1, 3.0, 250.0})
    EXPECT_NEAR(Voight(0.3 * s, 0.7 * s, 0.4 * s) * s, Voight(0.3, 0.7, 0.4), 1e-14);
}

TEST(SphericalBessel, AgainstStandardLibraryAndClosedForms) {
  // The grid crosses the series, the recurrence and the expansion for every order; errors are
  // measured against the envelope sqrt(j^2 + y^2), since j_n has zeros.
  for (unsigned n : {0u, 1u, 2u, 5u, 9u, 14u, 20u, 30u, 45u, 60u, 85u})
    for (double x : {1e-3, 0.1,  0.5,  1.0,  1.999, 2.0,  3.3,   5.0,   8.5,   12.0,  17.0, 17.1,
                     25.0, 33.0, 44.5, 60.0, 61.0,  85.0, 120.0, 180.0, 240.0, 340.0, 400.0}) {
      const double want = std::sph_bessel(n, x);
      const double envelope = std::hypot(want, std::sph_neumann(n, x));
      if (std::fabs(want) < 1e-290) continue;  // denormal results
      const double tol = 1e-11 * std::min(envelope, 1e3 * std::fabs(want));
      const double tol_series = n >= 80 ? 1e-9 * std::fabs(want) : 0.0;  // 30 terms near x = n/2
      EXPECT_NEAR(SphericalBesselJ(x, n), want, std::max(tol, tol_series)) << n << " " << x;
      // Parity of j_n through the negative argument.
      EXPECT_EQ(SphericalBesselJ(-x, n), (n % 2 ? -1 : 1) * SphericalBesselJ(x, n));
    }
  // Closed forms at and below the switch x = (n + 4) / 2 between series and expansion.
  for (double x : {1.0, 1.9999999, 2.0, 2.5, 3.0, 3.5, 9.0}) {
    const double s = std::sin(x), c = std::cos(x);
    EXPECT_NEAR(SphericalBesselJ(x, 0), s / x, 1e-15);
    EXPECT_NEAR(SphericalBesselJ(x, 1), s / (x * x) - c / x, 1e-15);
    EXPECT_NEAR(SphericalBesselJ(x, 2), (3 / (x * x) - 1) * s / x - 3 * c / (x * x), 1e-15);
    EXPECT_NEAR(SphericalBesselJ(x, 3), (15 / (x * x * x) - 6 / x) * s / x - (15 / (x * x) - 1) * c / x,
                1e-14);
  }
  EXPECT_EQ(SphericalBesselJ(0.0, 0), 1.0);
  EXPECT_EQ(SphericalBesselJ(0.0, 5), 0.0);
  EXPECT_TRUE(std::isfinite(SphericalBesselJ(50.0, kSphericalBesselMaxOrder)));
  EXPECT_TRUE(std::isnan(SphericalBesselJ(50.0, kSphericalBesselMaxOrder + 1)));
  EXPECT_TRUE(std::isnan(SphericalBesselJ(1.0, UINT_MAX)));
  for (unsigned n : {0u, 3u, 40u}) EXPECT_TRUE(std::isnan(SphericalBesselJ(NAN, n)));
}

// Against the standard library's j_n: where the series bound says negligible, the function is.
TEST(SphericalBessel, NegligibleWhereTheSeriesBoundIsBelowTheRounding) {
  for (unsigned n : {1u, 10u, 40u, 85u})
    for (double x : {1e-3, 0.1, 1.0, 5.0, 20.0, 40.0, 80.0}) {
      if (!SphericalBesselNegligible(x, n)) continue;
      for (double y : {x, x / 2, -x})
        EXPECT_LT(std::fabs(std::sph_bessel(n, std::fabs(y))), 0x1p-52) << n << " " << y;
    }
  EXPECT_TRUE(SphericalBesselNegligible(40.0, 86));  // 40^86 / 173!! is near 4e-20
  EXPECT_FALSE(SphericalBesselNegligible(100.0, 86));
  EXPECT_FALSE(SphericalBesselNegligible(1.0, 5));  // 1 / 11!! is 1.5e-5
  EXPECT_TRUE(SphericalBesselNegligible(1e3, 10000000));
  EXPECT_TRUE(SphericalBesselNegligible(0.0, 1));
  EXPECT_FALSE(SphericalBesselNegligible(0.0, 0));
  EXPECT_FALSE(SphericalBesselNegligible(NAN, 100));
  EXPECT_FALSE(SphericalBesselNegligible(INFINITY, 100));
}

TEST(SphericalBessel, FreeParticleWaves) {
  const double k = 2.3, r = 1.7;
  EXPECT_NEAR(WaveFunFreeParticleNonRelativistic(r, 2, k),
              std::sqrt(2 * k * k / kPi) * std::sph_bessel(2, k * r), 1e-14);
  // G = N j_l, F = d N j_lbar with N^2 (1 + d^2) = 2 k^2 / pi; d ~ sign(kappa) k / (2c) for k << c.
  for (int kappa : {-3, -1, 1, 2}) {
    const unsigned l = kappa > 0 ? kappa : -kappa - 1, lbar = kappa > 0 ? kappa - 1 : -kappa;
    const double N = WaveFunFreeParticleG(r, kappa, k) / std::sph_bessel(l, k * r);
    const double dN = WaveFunFreeParticleF(r, kappa, k) / std::sph_bessel(lbar, k * r);
    EXPECT_NEAR(N * N + dN * dN, 2 * k * k / kPi, 1e-13) << kappa;
    EXPECT_NEAR(dN / N, (kappa > 0 ? 1 : -1) * k / (2 * 137.0), 1e-6) << kappa;
  }
  EXPECT_TRUE(std::isnan(WaveFunFreeParticleG(r, 0, k)));
  EXPECT_TRUE(std::isnan(WaveFunFreeParticleF(r, 0, k)));
  EXPECT_TRUE(std::isnan(WaveFunFreeParticleG(r, INT_MIN, k)));
  EXPECT_TRUE(std::isnan(WaveFunFreeParticleNonRelativistic(r, -1, k)));
}

TEST(Polynomials, LaguerreAgainstStandardLibrary) {
  for (int n = 0; n <= 12; n++)
    for (int a = 0; a <= 6; a++)
      for (double x : {0.0, 0.5, 2.0, 7.5}) {
        const double want = std::assoc_laguerre(n, a, x);
        // The explicit sum alternates: its rounding scales with the sum of the term sizes.
        double size = 0.0;
        for (int i = 0; i <= n; i++)
          size += std::exp(std::lgamma(n + a + 1.0) - std::lgamma(n - i + 1.0) - std::lgamma(a + i + 1.0) -
                           std::lgamma(i + 1.0)) *
                  std::pow(x, i);
        EXPECT_NEAR(LaguerrePolynomial(n, a, x), want, 1e-14 * size) << n << " " << a << " " << x;
      }
  EXPECT_EQ(LaguerrePolynomial(-1, 2, 1.0), 0.0);
  EXPECT_EQ(LaguerrePolynomial(INT_MIN, 2, 1.0), 0.0);
  // Outside the range of the factorials of the explicit sum, at once rather than after a long loop.
  EXPECT_TRUE(std::isnan(LaguerrePolynomial(100, 80, 1.0)));
  EXPECT_TRUE(std::isnan(LaguerrePolynomial(INT_MAX, INT_MAX, 1.0)));
  EXPECT_TRUE(std::isnan(LaguerrePolynomial(INT_MAX, INT_MIN, 1.0)));
  EXPECT_TRUE(std::isnan(LaguerrePolynomial(3, -1, 1.0)));
}

TEST(Polynomials, LaguerreHalfIntegerOrders) {
  // L_k^a(x) = sum_i (-1)^i Gamma(k+a+1) / (Gamma(k-i+1) Gamma(a+i+1)) x^i / i!
  auto reference = [](int k, double a, double x) {
    double sum = 0.0;
    for (int i = 0; i <= k; i++)
      sum += (i % 2 ? -1 : 1) *
             std::exp(std::lgamma(k + a + 1) - std::lgamma(k - i + 1.0) - std::lgamma(a + i + 1)) *
             std::pow(x, i) / std::tgamma(i + 1.0);
    return sum;
  };
  const int pairs[][2] = {{19, 1}, {19, 3}, {20, 0}, {20, 2}};
  for (const auto& p : pairs)
    for (double x : {0.0, 0.3, 1.0, 4.0}) {
      const double want = reference((p[0] - p[1]) / 2, p[1] + 0.5, x);
      EXPECT_NEAR(LaguerreHo(p[0], p[1], x), want, 1e-6 + 1e-10 * std::fabs(want)) << p[0] << p[1] << x;
    }
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(LaguerreHo(19, 2, 1.0), 0.0); }),
            "Warning: LaguerreHO[n,l,x]=Laguerre[(n-l)/2,l+1/2,x] for n=19 and l=2 not implemented "
            "numerically stable");
}

TEST(Polynomials, ChebyshevRecurrenceAndEnds) {
  for (double x : {-0.9, -0.3, 0.0, 0.45, 0.99}) {
    double t0 = 1, t1 = x, u0 = 1, u1 = 2 * x;
    EXPECT_NEAR(ChebyshevT(x, 0), t0, 1e-14);
    EXPECT_NEAR(ChebyshevU(x, 0), u0, 1e-14);
    for (int n = 1; n <= 10; n++) {
      EXPECT_NEAR(ChebyshevT(x, n), t1, 1e-13) << n << " " << x;
      EXPECT_NEAR(ChebyshevU(x, n), u1, 1e-12) << n << " " << x;
      const double t2 = 2 * x * t1 - t0, u2 = 2 * x * u1 - u0;
      t0 = t1, t1 = t2, u0 = u1, u1 = u2;
    }
  }
  EXPECT_TRUE(std::isnan(ChebyshevU(1.0, 3)));  // 0/0
  // At x = -1 the rounded acos gives sin(pi) != 0, and the quotient is close to U_n(-1) = (-1)^n (n+1).
  EXPECT_NEAR(ChebyshevU(-1.0, 3), -4.0, 1e-12);
  EXPECT_TRUE(std::isnan(ChebyshevT(1.5, 2)));
}

TEST(SmallFunctions, SincAndFermi) {
  EXPECT_EQ(sinc(0.0), 1.0);
  EXPECT_EQ(sinc(1e-4), std::sin(1e-4) / 1e-4);  // the threshold itself takes the sine
  EXPECT_NEAR(sinc(3e-5), std::sin(3e-5) / 3e-5, 1e-16);
  EXPECT_NEAR(sinc(kPi), 0.0, 1e-16);

  struct Case {
    double E, mu, kT, want;
  };
  const Case fermi[] = {{1.3, 1.3, 0.0, 0.5},
                        {-37, 0, 1, 1.0},
                        {37, 0, 1, 0.0},
                        {-0.1, 0, 0, 1.0},
                        {0.1, 0, 0, 0.0},
                        {0.2, 0.2, 5, 0.5},
                        {0.5, 0, 0.5, 1 / (std::exp(1.0) + 1)}};
  for (const Case& c : fermi) EXPECT_EQ(FermiFunction(c.E, c.mu, c.kT), c.want) << c.E << " " << c.kT;
  // f(mu + d) + f(mu - d) = 1
  for (double d : {0.01, 0.7, 3.0, 20.0})
    EXPECT_NEAR(FermiFunction(d, 0, 1) + FermiFunction(-d, 0, 1), 1.0, 1e-15);
}
