// Complex16 arithmetic against independent values and its documented edge behaviour.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>

#include "core/Complex.h"

namespace {
// The bound scales with the modulus of the expected number once that exceeds one and is absolute
// below it. Both parts share it: for 3 + 4i each may be off by 5e-14.
void ExpectNear(Complex16 got, std::complex<double> want, double tol = 1e-14) {
  EXPECT_NEAR(got.re, want.real(), tol * std::max(1.0, std::abs(want)));
  EXPECT_NEAR(got.im, want.imag(), tol * std::max(1.0, std::abs(want)));
}
}  // namespace

TEST(Complex, ArithmeticMatchesIndependentValues) {
  const Complex16 a{1.5, -2.0}, b{-0.25, 3.0};
  const std::complex<double> A(1.5, -2.0), B(-0.25, 3.0);
  ExpectNear(a + b, A + B);
  ExpectNear(a - b, A - B);
  ExpectNear(a * b, A * B);
  ExpectNear(a / b, A / B);
  ExpectNear(2.0 / b, 2.0 / B);
  ExpectNear(3.0 - a, 3.0 - A);
  ExpectNear(Cexp(a), std::exp(A));
  ExpectNear(Csin(a), std::sin(A));
  ExpectNear(Ccos(a), std::cos(A));
  ExpectNear(Csinh(a), std::sinh(A));
  ExpectNear(Ccosh(a), std::cosh(A));
  ExpectNear(Cpow(a, b), std::pow(A, B), 1e-13);
  ExpectNear(Cpowd(a, 0.7), std::pow(A, 0.7), 1e-13);
  ExpectNear(Clog10(a), std::log10(A));
  Complex16 c = a;
  c /= b;
  ExpectNear(c, A / B);
}

TEST(Complex, IdentityAndConjugate) {
  const Complex16 z{0.3, -7.1}, one{1, 0};
  Complex16 p = one * z;
  EXPECT_EQ(p.re, z.re);
  EXPECT_EQ(p.im, z.im);
  p = Cmultd(z, 2);
  EXPECT_EQ(p.re, 0.6);
  EXPECT_EQ(p.im, -14.2);
  const Complex16 c = Conjugate(Complex16{1, 0});
  // Comparing with 0.0 would also accept +0.0. The sign matters because it selects the side of the
  // logarithm's branch cut: -1 - 0i has the logarithm -i pi.
  EXPECT_TRUE(std::signbit(c.im));
}

TEST(Complex, LogarithmBranches) {
  const double pi = 3.141592653589793;
  Complex16 l = Clog(Complex16{-1, 0.0});
  EXPECT_EQ(l.re, 0.0);
  EXPECT_EQ(l.im, pi);
  l = Clog(Complex16{-1, -0.0});
  EXPECT_EQ(l.im, -pi);
  l = Clog(Complex16{0, 0});
  EXPECT_EQ(l.re, -std::numeric_limits<double>::infinity());
  EXPECT_EQ(l.im, 0.0);
}

TEST(Complex, LogHypotenuseCases) {
  // The result is about 5e-7, so 1e-21 allows only some ten units in its last place. Rounding 1 +
  // 1e-6 before taking the logarithm could already cost about 1e-16.
  EXPECT_NEAR(LogHypotemuse(1e-3, 1), 0.5 * std::log1p(1e-6), 1e-21);
  EXPECT_DOUBLE_EQ(LogHypotemuse(3, 4), std::log(5.0));
  EXPECT_DOUBLE_EQ(LogHypotemuse(10, 1), std::log(101.0) / 2);
  EXPECT_NEAR(LogHypotemuse(10.5, 1), std::log(std::hypot(10.5, 1)), 1e-15);
  // Taking out the larger argument gives log10(1000) = 3 plus half of log10(1 + 1e-6), and
  // swapping the arguments must not change it.
  const double want = 3 + std::log10(1 + 1e-6) / 2;
  EXPECT_NEAR(Log10Hypotemuse(1000, 1), want, 1e-15);
  EXPECT_NEAR(Log10Hypotemuse(1, 1000), want, 1e-15);
  EXPECT_EQ(LogHypotemuse(0, 0), -std::numeric_limits<double>::infinity());
}

TEST(Complex, PowersOfZero) {
  const Complex16 zero{0, 0};
  // A complex exponent gives NaN in at least one part for base zero, even for 2 + 0i; the
  // real-exponent form gives 0, and 1 for exponent zero.
  const Complex16 p = Cpow(zero, Complex16{2, 0});
  EXPECT_TRUE(std::isnan(p.re) || std::isnan(p.im));
  EXPECT_EQ(Cpowd(zero, 2.5).re, 0.0);
  EXPECT_EQ(Cpowd(zero, 0).re, 1.0);
}
