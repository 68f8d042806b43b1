// Closed forms of the Dirac-oscillator basis and the Gamma-function helpers they use.
#include "continuum/DiracOscillator.h"

#include <cmath>
#include <new>

#include "core/Combinatorics.h"

namespace {

constexpr double kC = 137.0;
constexpr double kC2 = 18769.0;
constexpr double kPi = 3.141592653589793;
constexpr double kSqrtTwoPi = 2.5066282746310002;
constexpr double kLanczos[9] = {0.9999999999998099,   676.5203681218851,    -1259.1392167224028,
                                771.3234287776531,    -176.6150291621406,   12.507343278686905,
                                -0.13857109526572012, 9.984369578019572e-6, 1.5056327351493116e-7};

// omega^(p/2), always as the square root of omega^p.
double HalfPower(double omega, int p) {
  return std::sqrt(std::pow(omega, p));
}

// For kappa <= 0, l = -kappa - 1 makes l + kappa + 1 zero, so W depends on n alone; for kappa > 0
// that sum is 2 kappa + 1. With kappa = -1 and n = 0, W is 137 and EnergyDO gives 0.
double W(int n, int kappa, int l, double omega) {
  return std::sqrt(kC2 + 2 * omega * (2 * n + l + kappa + 1));
}

// Gamma(n + s) / Gamma(n + 1 - shift) as Gamma over a factorial, or by Phi for n > 100:
// shift 0 divides by n!, shift 1 by (n - 1)!.
double GammaOverFactorial(int n, double s, int shift) {
  // Gamma leaves the range of a double a little above x = 171, so the expansion takes over well
  // before numerator and factorial overflow separately.
  if (n > 100) return Phi(n, s, 1 - shift);
  return Gamma(n + s) / Factorial(n - shift);
}

}  // namespace

double Gamma(double x) {
  // Reflection Gamma(x) = pi / (sin(pi x) Gamma(1 - x)), with the Lanczos sum written out for 1 -
  // x: its denominators become i - x and its t becomes 7.5 - x. At x = 0 the sine is zero and the
  // result infinite.
  if (x < 0.5) {
    double A = kLanczos[0];
    for (int i = 1; i <= 8; ++i) A += kLanczos[i] / (i - x);
    const double t = 7 - x + 0.5;
    return kPi / (A * std::exp(-t) * std::sin(kPi * x) * kSqrtTwoPi * std::pow(t, 0.5 - x));
  }
  double A = kLanczos[0];
  for (int i = 1; i <= 8; ++i) A += kLanczos[i] / (x - 1 + i);
  const double t = x + 7 - 0.5;
  return std::exp(-t) * (std::pow(t, x - 0.5) * kSqrtTwoPi) * A;
}

// z^(d-2) is factored out of the series, hence the z * z in the bracket. Phi and Binomial call
// each other, but the Binomial used here has lower argument 2 and takes the direct branch, which
// ends the recursion. Phi(z, 1, 0) gives z^-1 * z^2 = z, the exact ratio.
double Phi(double z, double a, double b) {
  const double d = a - b;
  return std::pow(z, d - 2) *
         (z * z + 0.5 * d * (a + b - 1) * z +
          Binomial(d, 2) * 0.08333333333333333 * (3 * (a + b - 1) * (a + b - 1) - a + b - 1));
}

double Binomial(double a, double b) {
  if (a > 100 && b > 100) return Phi(b + 1, a - b, 0) / Gamma(a - b + 1);
  return Gamma(a + 1) / Gamma(b + 1) / Gamma(a - b + 1);
}

double EnergyDO(int n, int kappa, int l, double omega) {
  return kC * W(n, kappa, l, omega) - kC2;
}

// Adds the closed-form integrals of both squared components, each Laguerre polynomial divided by
// its value at 0 (the binomials). h is the weight of the small part against the large one; C2DO
// repeats the same h and binomials, so the two must change together.
double NormDO(int n, int kappa, int l, double omega) {
  const double B1 = Binomial(n + l + 0.5, n);
  const double large = GammaOverFactorial(n, l + 1.5, 0) / (2 * HalfPower(omega, 2 * l + 3) * B1 * B1);
  double s;
  if (kappa > 0) {
    const double h = (2 * kappa + 1) / (W(n, kappa, l, omega) + kC);
    const double B3 = Binomial(n + l - 0.5, n);
    s = large + h * h * GammaOverFactorial(n, l + 0.5, 0) / (2 * HalfPower(omega, 2 * l + 1) * B3 * B3);
  } else {
    const double h = (W(n, kappa, l, omega) - kC) / (2 * kappa - 1);
    const double B2 = Binomial(n + l + 0.5, n - 1);
    s = large + h * h * GammaOverFactorial(n, l + 1.5, 1) / (2 * HalfPower(omega, 2 * l + 5) * B2 * B2);
  }
  return std::sqrt(s);
}

double C1DO(int n, int kappa, int l, double omega) {
  return 1 / (HalfPower(omega, l + 1) * Binomial(n + l + 0.5, n) * NormDO(n, kappa, l, omega));
}

double C2DO(int n, int kappa, int l, double omega) {
  if (kappa > 0) {
    return ((2 * kappa + 1) / (W(n, kappa, l, omega) + kC)) / HalfPower(omega, l) / Binomial(n + l - 0.5, n) /
           NormDO(n, kappa, l, omega);
  }
  return ((W(n, kappa, l, omega) - kC) / (2 * kappa - 1)) / HalfPower(omega, l + 2) /
         Binomial(n + l + 0.5, n - 1) / NormDO(n, kappa, l, omega);
}

// The overlaps of r P_n with Q_m differ with the small component's Laguerre polynomial: for
// kappa > 0 it is L_m^(l-1/2) = L_m^(l+1/2) - L_(m-1)^(l+1/2), which changes the signs and the
// Gamma ratios against kappa <= 0, whose small component carries L_(m-1)^(l+3/2).
double EKinDO(int n, int m, int kappa, int l, double omega) {
  // The basis diagonalises the free operator plus a coupling linear in r, so an element is the
  // oscillator energy, present on the diagonal alone, minus the coupling's element. Off the
  // diagonal only one of the overlaps P_n Q_m and P_m Q_n survives, hence the factor 0.5.
  const auto C1 = [&](int k) { return C1DO(k, kappa, l, omega); };
  const auto C2 = [&](int k) { return C2DO(k, kappa, l, omega); };
  if (kappa > 0) {
    if (m == n) return EnergyDO(n, kappa, l, omega) - kC * C1(n) * C2(n) * GammaOverFactorial(n, l + 1.5, 0);
    if (m == n + 1) return 0.5 * kC * C1(n) * C2(n + 1) * GammaOverFactorial(n, l + 1.5, 0);
    if (m == n - 1) {
      const double G = n > 100 ? Phi(n - 1, l + 1.5, 1) : Gamma(n + l + 0.5) / Factorial(n - 1);
      return 0.5 * kC * C1(n - 1) * C2(n) * G;
    }
    return 0;
  }
  if (m == n) return EnergyDO(n, kappa, l, omega) + kC * C1(n) * C2(n) * GammaOverFactorial(n, l + 1.5, 1);
  if (m == n + 1) return -0.5 * kC * C1(n) * C2(n + 1) * GammaOverFactorial(n, l + 2.5, 0);
  if (m == n - 1) {
    const double G = n > 100 ? Phi(n - 1, l + 2.5, 1) : Gamma(n - 1 + l + 2.5) / Factorial(n - 1);
    return -0.5 * kC * C1(n - 1) * C2(n) * G;
  }
  return 0;
}

std::vector<std::vector<double>> CreateTmatrixHDO(int N, int kappa, double omega) {
  if (N < 0) throw std::bad_alloc();
  // ~kappa equals -kappa - 1, so kappa = -2 gives l = 1.
  const int l = kappa <= 0 ? ~kappa : kappa;
  // The basis starts at n = 1, hence i + 1 below: for kappa <= 0 the small component holds
  // L_(n-1), and n = 0 would lead to 0 / 0 in NormDO.
  std::vector<std::vector<double>> T(N, std::vector<double>(N));
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) T[i][j] = EKinDO(i + 1, j + 1, kappa, l, omega);
  return T;
}
