// Arithmetic and named functions of Complex16.
#include "core/Complex.h"

#include <cmath>

// Values go in and new values come out: the binary operators build a fresh pair of doubles, and
// the compound forms write the result back through their reference. Forms that mix in a double
// work on the parts directly instead of widening it to a complex number. The named functions
// reduce to real library calls; powers and logarithms take their angle from atan2, so it lies
// between -pi and pi. Both logarithms get their real part from the two functions at the end, which
// share one short series.
Complex16 operator+(Complex16 a, Complex16 b) {
  return {a.re + b.re, a.im + b.im};
}
Complex16 operator+(Complex16 a, double x) {
  return {a.re + x, a.im};
}
Complex16 operator+(double x, Complex16 a) {
  return {x + a.re, a.im};
}
Complex16 operator-(Complex16 a, Complex16 b) {
  return {a.re - b.re, a.im - b.im};
}
Complex16 operator-(Complex16 a, double x) {
  return {a.re - x, a.im};
}
// The imaginary part is negated, not subtracted from zero, so +0 becomes -0: 1 - (2 + 0i) is -1 -
// 0i, and Clog of that has the angle -pi, not pi.
Complex16 operator-(double x, Complex16 a) {
  return {x - a.re, -a.im};
}
Complex16 operator*(Complex16 a, Complex16 b) {
  return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}
Complex16 operator*(Complex16 a, double x) {
  return {a.re * x, a.im * x};
}
Complex16 operator*(double x, Complex16 a) {
  return {x * a.re, x * a.im};
}
// No scaling: a zero divisor gives infinities or NaN by IEEE rules.
Complex16 operator/(Complex16 a, Complex16 b) {
  // The quotient is a times the conjugate of b over |b|^2: (1 + 2i) / (3 + 4i) has d = 25 and
  // gives 0.44 + 0.08i.
  const double d = b.re * b.re + b.im * b.im;
  return {(a.re * b.re + a.im * b.im) / d, (a.im * b.re - a.re * b.im) / d};
}
Complex16 operator/(Complex16 a, double x) {
  return {a.re / x, a.im / x};
}
Complex16 operator/(double x, Complex16 a) {
  const double d = a.re * a.re + a.im * a.im;
  return {(x * a.re) / d, (-x * a.im) / d};
}
void operator+=(Complex16& a, Complex16 b) {
  a = a + b;
}
void operator+=(Complex16& a, double x) {
  a.re += x;
}
void operator-=(Complex16& a, Complex16 b) {
  a = a - b;
}
void operator-=(Complex16& a, double x) {
  a.re -= x;
}
// b is a copy and the product is complete before a is written, so z *= z works; storing a.re first
// would spoil a.im.
void operator*=(Complex16& a, Complex16 b) {
  a = a * b;
}
void operator*=(Complex16& a, double x) {
  a = a * x;
}
void operator/=(Complex16& a, Complex16 b) {
  a = a / b;
}
void operator/=(Complex16& a, double x) {
  a = a / x;
}

Complex16 Cnum(double re, double im) {
  return {re, im};
}
Complex16 Conjugate(Complex16 z) {
  return {z.re, -z.im};
}
double Cabs(Complex16 z) {
  return std::sqrt(z.re * z.re + z.im * z.im);
}
Complex16 Cmult(Complex16 a, Complex16 b) {
  return a * b;
}
Complex16 Cmultd(Complex16 z, double x) {
  return {x * z.re, x * z.im};
}
Complex16 Cdmult(double x, Complex16 z) {
  return {x * z.re, x * z.im};
}
Complex16 Cadd(Complex16 a, Complex16 b) {
  return a + b;
}
Complex16 Caddd(Complex16 z, double x) {
  return {z.re + x, z.im};
}
Complex16 Cdadd(double x, Complex16 z) {
  return {x + z.re, z.im};
}
Complex16 Csub(Complex16 a, Complex16 b) {
  return a - b;
}
Complex16 Csubd(Complex16 z, double x) {
  return {z.re - x, z.im};
}
Complex16 Cdsub(double x, Complex16 z) {
  return {x - z.re, -z.im};
}

Complex16 Cexp(Complex16 z) {
  const double m = std::exp(z.re);
  return {m * std::cos(z.im), m * std::sin(z.im)};
}

Complex16 Cpow(Complex16 z, Complex16 w) {
  // The squared modulus saves a square root: |z|^p is r2^(p/2) and ln|z| is log(r2)/2.
  const double r2 = z.re * z.re + z.im * z.im;
  const double phi = std::atan2(z.im, z.re);
  // This is exp(w ln z) split into modulus and angle. For i^i, r2 = 1 and phi = pi/2, so the
  // modulus is exp(-pi/2), about 0.208, and the angle is 0.
  const double modulus = std::pow(r2, w.re / 2) * std::exp(-w.im * phi);
  const double angle = w.re * phi + (w.im / 2) * std::log(r2);
  return {modulus * std::cos(angle), modulus * std::sin(angle)};
}

Complex16 Cpowd(Complex16 z, double x) {
  const double phi = std::atan2(z.im, z.re);
  // No logarithm is needed for a real exponent, so a zero base with x = 2 gives 0. For z = -4 and
  // x = 0.5, the modulus is 16^0.25 = 2 and the angle pi/2, which is 2i up to rounding.
  const double modulus = std::pow(z.re * z.re + z.im * z.im, x / 2);
  const double angle = x * phi;
  return {modulus * std::cos(angle), modulus * std::sin(angle)};
}

Complex16 Clog(Complex16 z) {
  return {LogHypotemuse(z.re, z.im), std::atan2(z.im, z.re)};
}
Complex16 Clog10(Complex16 z) {
  // The angle is divided by ln 10 because the whole logarithm changes base, not just its real
  // part.
  return {Log10Hypotemuse(z.re, z.im), std::atan2(z.im, z.re) / 2.302585092994046};
}
Complex16 Csin(Complex16 z) {
  return {std::sin(z.re) * std::cosh(z.im), std::cos(z.re) * std::sinh(z.im)};
}
Complex16 Ccos(Complex16 z) {
  return {std::cos(z.re) * std::cosh(z.im), -std::sin(z.re) * std::sinh(z.im)};
}
Complex16 Csinh(Complex16 z) {
  return {std::sinh(z.re) * std::cos(z.im), std::cosh(z.re) * std::sin(z.im)};
}
Complex16 Ccosh(Complex16 z) {
  return {std::cosh(z.re) * std::cos(z.im), std::sinh(z.re) * std::sin(z.im)};
}
Complex16 Cpolar(double r, double phi) {
  return {r * std::cos(phi), r * std::sin(phi)};
}

namespace {
// ln(1 + t) by its Taylor series cut after the tenth term, in Horner form; t < 1/100.
double Log1pSeries(double t) {
  // Starts from the coefficient of t^10; the loop adds those of t^9 down to t, positive for odd k.
  double s = -1.0 / 10;
  for (int k = 9; k >= 1; --k) s = ((k % 2 == 1) ? 1.0 : -1.0) / k + t * s;
  return t * s;
}
}  // namespace

double LogHypotemuse(double a, double b) {
  // Factoring out the larger part leaves ln|b| + ln(1 + t)/2, with t below 1/100 as the series
  // needs. With a = 1e-9 and b = 1 the plain sum of squares would round to 1 and lose a
  // altogether. The strict comparison sends two zeros to the last line, which gives minus
  // infinity, instead of dividing 0 by 0.
  if (std::fabs(b) / 10 > std::fabs(a)) {
    const double t = (a / b) * (a / b);
    return std::log(std::fabs(b)) + Log1pSeries(t) / 2;
  }
  if (std::fabs(a) / 10 > std::fabs(b)) {
    const double t = (b / a) * (b / a);
    return std::log(std::fabs(a)) + Log1pSeries(t) / 2;
  }
  return std::log(a * a + b * b) / 2;
}

double Log10Hypotemuse(double a, double b) {
  if (std::fabs(b) / 10 > std::fabs(a)) {
    const double t = (a / b) * (a / b);
    // The factor is 1/(2 ln 10): half for the square root, the rest to turn the natural logarithm
    // of the series into base ten.
    return std::log10(std::fabs(b)) + Log1pSeries(t) * 0.21714724095162588;
  }
  if (std::fabs(a) / 10 > std::fabs(b)) {
    const double t = (b / a) * (b / a);
    return std::log10(std::fabs(a)) + Log1pSeries(t) * 0.21714724095162588;
  }
  return std::log10(a * a + b * b) / 2;
}
