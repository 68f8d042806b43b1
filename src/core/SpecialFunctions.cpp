// Special functions on top of the error-function library and the factorials.
#include "core/SpecialFunctions.h"

#include <cerf.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "core/Combinatorics.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kPi = 3.141592653589793;

// Complex16 and the C99 complex type share their layout but not their C++ type.
double _Complex ToC99(Complex16 z) {
  double _Complex c;
  __real__ c = z.re;
  __imag__ c = z.im;
  return c;
}
Complex16 FromC99(double _Complex c) {
  return {__real__ c, __imag__ c};
}

}  // namespace

Complex16 FaddeevaW(Complex16 z) {
  return FromC99(w_of_z(ToC99(z)));
}
double FaddeevaW_Im(double x) {
  return im_w_of_x(x);
}
double Dawson(double x) {
  return dawson(x);
}
Complex16 Cerfcx(Complex16 z) {
  return FromC99(cerfcx(ToC99(z)));
}
Complex16 Cerfc(Complex16 z) {
  return FromC99(cerfc(ToC99(z)));
}
Complex16 Cerf(Complex16 z) {
  return FromC99(cerf(ToC99(z)));
}
Complex16 Cerfi(Complex16 z) {
  return FromC99(cerfi(ToC99(z)));
}
Complex16 CDawson(Complex16 z) {
  return FromC99(cdawson(ToC99(z)));
}

double sinc(double x) {
  if (std::fabs(x) < 1e-4) return 1.0 - x * (x / 6.0);
  return std::sin(x) / x;
}

double ChebyshevT(double x, int n) {
  return std::cos(n * std::acos(x));
}

double ChebyshevU(double x, int n) {
  const double t = std::acos(x);
  return std::sin((n + 1.0) * t) / std::sin(t);
}

namespace {

// j_n(x) by its power series, always 30 terms: accurate for x below about (n + 4) / 2.
double SphericalBesselSeries(double x, int n) {
  double sum = 0.0;
  for (int k = 0; k < 30; k++) {
    // (-1)^k x^(n+2k) / (2^k k! (2n+2k+1)!!) formed as 2^(n+k) (x/2)^(n+2k) / (k! (2n+2k+1)!!)
    const double term =
        std::pow(2.0, n + k) * std::pow(x / 2.0, n + 2 * k) / (Factorial(k) * Factorial2(2 * n + 2 * k + 1));
    sum += (k % 2 == 0) ? term : -term;
  }
  return sum;
}

// j_n(x) = (u P - v Q) / x with u = sin(x - n pi/2), v = -cos(x - n pi/2) and the finite sums P, Q
// in powers of 1 / (2x). Exact in principle, but near x = n its terms outgrow j_n by many orders
// (all digits lost by n = 40); from x = 4n on it keeps about twelve digits up to n = 85.
double SphericalBesselExpansion(double x, int n) {
  const double A = x - (n + 1) * kPi / 2.0;
  const double u = std::cos(A), v = std::sin(A);
  double P = 0.0, Q = 0.0;
  for (int p = 0; p <= n; p += 2) {
    const double term = Factorial(n + p) / (Factorial(p) * Factorial(n - p) * std::pow(2.0 * x, p));
    P += (p / 2) % 2 == 0 ? term : -term;
  }
  for (int q = 1; q <= n; q += 2) {
    const double term = Factorial(n + q) / (Factorial(q) * Factorial(n - q) * std::pow(2.0 * x, q));
    Q += ((q - 1) / 2) % 2 == 0 ? term : -term;
  }
  return (u * P - v * Q) / x;
}

// j_n(x) by the downward recurrence f_(l-1) = (2l+1)/x f_l - f_(l+1), started far above n and x
// where j_l is negligible, and normalised by the sum rule sum_l (2l+1) j_l(x)^2 = 1. Stable for
// every x > 0; used between the series and the expansion, where both lose their digits.
double SphericalBesselDownward(double x, int n) {
  const int top = n + 60 + static_cast<int>(x);
  double above = 0.0, f = 1e-30, fn = 0.0, f1 = 0.0, sum = 0.0;
  for (int l = top; l >= 1; l--) {
    sum += (2 * l + 1) * f * f;
    if (l == n) fn = f;
    if (l == 1) f1 = f;
    const double below = (2 * l + 1) / x * f - above;
    above = f;
    f = below;
    if (std::fabs(f) > 1e120) {  // keep the squares in range
      f *= 1e-120, above *= 1e-120, fn *= 1e-120, f1 *= 1e-120, sum *= 1e-240;
    }
  }
  if (n == 0) fn = f;
  sum += f * f;
  // The sum rule fixes the size; the sign follows from j_0 and j_1, which never vanish together.
  const double j0 = std::sin(x) / x, j1 = std::sin(x) / (x * x) - std::cos(x) / x;
  const double scale = (f * j0 + f1 * j1 < 0 ? -1.0 : 1.0) / std::sqrt(sum);
  return fn * scale;
}

}  // namespace

double SphericalBesselJ(double x, unsigned n) {
  // NaN is caught here: the recurrence converts x to an int for its starting order.
  if (n > kSphericalBesselMaxOrder || std::isnan(x)) return kNaN;
  if (x < 0.0) return (n % 2 == 0 ? 1.0 : -1.0) * SphericalBesselJ(-x, n);
  const int l = static_cast<int>(n);
  if (x < (l + 4) / 2.0) return SphericalBesselSeries(x, l);
  if (x >= 4.0 * l) return SphericalBesselExpansion(x, l);
  return SphericalBesselDownward(x, l);
}

bool SphericalBesselNegligible(double x, unsigned n) {
  if (std::isnan(x)) return false;
  if (x == 0.0) return n > 0;
  // ln((2n+1)!!) = ln((2n+1)!) - n ln 2 - ln(n!), in logarithms so that no factor overflows.
  const double order = n;
  const double logBound = order * std::log(std::fabs(x)) -
                          (std::lgamma(2 * order + 2) - order * std::log(2.0) - std::lgamma(order + 1));
  return logBound < -52 * std::log(2.0);
}

double WaveFunFreeParticleNonRelativistic(double r, int l, double k) {
  if (l < 0) return kNaN;
  return std::sqrt(2.0 * k * k / kPi) * SphericalBesselJ(k * r, static_cast<unsigned>(l));
}

namespace {

// Normalisation N and small-to-large ratio d of a relativistic free wave, c = 137.
void FreeParticleFactors(int kappa, double k, double* N, double* d) {
  const double c = 137.0, c2 = 18769.0;
  const double s = kappa > 0 ? 1.0 : -1.0;
  *d = s * c * k / (c * std::sqrt(k * k + c2) + c2);
  *N = std::sqrt((2.0 * k * k / kPi) / (*d * *d + 1.0));
}

// The orders are formed in 64 bits: -kappa overflows an int for the most negative kappa.
unsigned OrderOrOverflow(long long l) {
  return l < 0 || l > kSphericalBesselMaxOrder ? kSphericalBesselMaxOrder + 1 : static_cast<unsigned>(l);
}

}  // namespace

double WaveFunFreeParticleG(double r, int kappa, double k) {
  if (kappa == 0) return kNaN;
  double N, d;
  FreeParticleFactors(kappa, k, &N, &d);
  const long long l = kappa > 0 ? kappa : -static_cast<long long>(kappa) - 1;
  return N * SphericalBesselJ(k * r, OrderOrOverflow(l));
}

double WaveFunFreeParticleF(double r, int kappa, double k) {
  if (kappa == 0) return kNaN;
  double N, d;
  FreeParticleFactors(kappa, k, &N, &d);
  const long long lbar = kappa > 0 ? kappa - 1LL : -static_cast<long long>(kappa);
  return d * N * SphericalBesselJ(k * r, OrderOrOverflow(lbar));
}

double LaguerrePolynomial(int n, int alpha, double x) {
  if (n < 0) return 0.0;
  if (alpha < 0 || static_cast<long long>(n) + alpha > kFactorialMax) return kNaN;
  const double top = Factorial(n + alpha);
  double sum = 0.0;
  for (int i = 0; i <= n; i++) {
    const double term = top * std::pow(x, i) / (Factorial(i) * Factorial(n - i) * Factorial(alpha + i));
    sum += i % 2 == 0 ? term : -term;
  }
  return sum;
}

double LaguerreHo(int n, int l, double x) {
  double a, value_at_zero;
  if (n == 19 && l == 1) {
    a = 1.5, value_at_zero = 24.667587280273438;
  } else if (n == 19 && l == 3) {
    a = 3.5, value_at_zero = 291.7823181152344;
  } else if (n == 20 && l == 0) {
    a = 0.5, value_at_zero = 3.7001380920410156;
  } else if (n == 20 && l == 2) {
    a = 2.5, value_at_zero = 113.47090148925781;
  } else {
    printf(
        "Warning: LaguerreHO[n,l,x]=Laguerre[(n-l)/2,l+1/2,x] for n=%i and l=%i not implemented numerically "
        "stable",
        n, l);
    return 0.0;
  }
  // L_k^a(0) (1 - c_1 x (1 - c_2 x (1 - ... (1 - c_k x)))) with c_i = (k - i + 1) / (i (a + i)).
  const int k = (n - l) / 2;
  double nested = 1.0;
  for (int i = k; i >= 1; i--) nested = 1.0 - (k - i + 1.0) / (i * (a + i)) * x * nested;
  return value_at_zero * nested;
}

double Gaussian(double x, double w) {
  const double r = x / w;
  return 0.9394372786996513 / w * std::exp(-2.772588722239781 * r * r);
}

double Voight(double x, double G, double L) {
  const Complex16 z{x / (0.6005612043932249 * G), L / (1.2011224087864498 * G)};
  return FaddeevaW(z).re / (1.0644670194312262 * G);
}

double FermiFunction(double E, double mu, double kT) {
  const double d = E - mu;
  if (d == 0.0) return 0.5;
  if (d <= -37.0 * kT) return 1.0;
  if (d >= 37.0 * kT) return 0.0;
  return 1.0 / (std::exp(d / kT) + 1.0);
}
