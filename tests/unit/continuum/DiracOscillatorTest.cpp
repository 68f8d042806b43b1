// The Dirac-oscillator basis: the Gamma-function helpers against factorials and logarithmic
// Gamma, the basis functions (built here from C1DO, C2DO and Laguerre polynomials) orthonormal
// under a fine quadrature, and the kinetic matrix equal to the free Dirac operator between them.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <new>
#include <vector>

#include "continuum/DiracOscillator.h"
#include "support/GaussLegendreRule.h"

namespace {

constexpr double kPi = 3.141592653589793;
// CreateTmatrixHDO has to use the same c: its matrix is compared with integrals built from this
// value to 1e-8 of the largest element, and 137.036 would already change c^2 by 5e-4 of itself.
constexpr double kC = 137.0;

// The integral of f over [a, b] in panels of width at most h, 24 points each.
double Integrate(const std::function<double(double)>& f, double a, double b, double h) {
  // The rule is computed on the first call and kept for later ones.
  static std::vector<double> x, w;
  if (x.empty()) test_support::GaussLegendreRule(24, &x, &w);
  // Rounding up keeps the panels no wider than h, and b must exceed a. For omega = 0.7 the range
  // 16.73 with h = 0.25 gives 67 panels.
  const int panels = static_cast<int>(std::ceil((b - a) / h));
  const double width = (b - a) / panels;
  double sum = 0;
  for (int p = 0; p < panels; ++p) {
    const double mid = a + (p + 0.5) * width;
    for (size_t i = 0; i < x.size(); ++i) sum += w[i] * f(mid + 0.5 * width * x[i]);
  }
  return 0.5 * width * sum;
}

// Generalised Laguerre polynomial L_n^alpha(y) by its three-term recurrence; 0 for n < 0.
double Laguerre(int n, double alpha, double y) {
  // Component::derivative relies on this case: for degree 0 it asks for degree -1, and the
  // derivative of a constant must vanish.
  if (n < 0) return 0;
  double previous = 1, current = 1 + alpha - y;
  if (n == 0) return previous;
  // Step k turns L_(k-1) and L_k into L_(k+1). For n = 2 and alpha = 0 the single step gives ((3 -
  // y)(1 - y) - 1) / 2 = 1 - 2y + y^2 / 2.
  for (int k = 1; k < n; ++k) {
    const double next = ((2 * k + 1 + alpha - y) * current - (k + alpha) * previous) / (k + 1);
    previous = current;
    current = next;
  }
  return current;
}

// C x^p e^(-x^2/2) L_m^alpha(x^2) at r (x = sqrt(omega) r) and its derivative in r.
struct Component {
  double C;
  int p;
  double alpha;
  int m;
  double value(double r, double omega) const {
    const double x = std::sqrt(omega) * r, y = x * x;
    return C * std::pow(x, p) * std::exp(-y / 2) * Laguerre(m, alpha, y);
  }
  double derivative(double r, double omega) const {
    const double x = std::sqrt(omega) * r, y = x * x;
    const double L = Laguerre(m, alpha, y), dL = -Laguerre(m - 1, alpha + 1, y);
    // The factor sqrt(omega) is dx/dr, and 2y dL comes from dy/dx = 2x after x^(p-1) is taken out.
    // The components built below have p >= 1, so that power stays finite at zero.
    return C * std::sqrt(omega) * std::pow(x, p - 1) * std::exp(-y / 2) * ((p - y) * L + 2 * y * dL);
  }
};

struct BasisFunction {
  Component P, Q;
};

BasisFunction Function(int n, int kappa, double omega) {
  // This maps kappa = -2, -1, 1, 2 to l = 1, 0, 1, 2.
  const int l = kappa <= 0 ? -kappa - 1 : kappa;
  const double C1 = C1DO(n, kappa, l, omega), C2 = C2DO(n, kappa, l, omega);
  const Component P{C1, l + 1, l + 0.5, n};
  // Q has orbital number l - 1 for positive kappa and l + 1 otherwise, which sets its power and
  // alpha. In the second case its degree is one lower than that of P.
  const Component Q = kappa > 0 ? Component{C2, l, l - 0.5, n} : Component{C2, l + 2, l + 1.5, n - 1};
  return {P, Q};
}

TEST(DiracOscillator, GammaBinomialAndPhi) {
  EXPECT_NEAR(Gamma(1), 1.0, 1e-14);
  EXPECT_NEAR(Gamma(0.5), std::sqrt(kPi), 1e-14);
  // The recurrence Gamma(x + 1) = x Gamma(x) gives Gamma(0.5) / (-0.5), so this covers negative
  // arguments.
  EXPECT_NEAR(Gamma(-0.5), -2 * std::sqrt(kPi), 1e-13);
  double factorial = 1;
  for (int n = 1; n <= 20; ++n) {
    // Gamma(n) is (n - 1)!, and the guard keeps n = 1 from multiplying the product by zero.
    if (n > 1) factorial *= n - 1;
    EXPECT_NEAR(Gamma(n) / factorial, 1.0, 1e-13) << n;
  }
  EXPECT_NEAR(Binomial(5, 2), 10.0, 1e-12);
  EXPECT_NEAR(Binomial(7.5, 3), 7.5 * 6.5 * 5.5 / 6, 1e-12);
  // Both arguments above 100: the expansion, to its order (the next term is O(z^-3)).
  const double exact = std::exp(std::lgamma(151.5) - std::lgamma(151.0) - std::lgamma(1.5));
  EXPECT_NEAR(Binomial(150.5, 150) / exact, 1.0, 1e-6);
  // The inequality shows that the expansion was really taken, since the tolerance above would also
  // accept the exact value.
  EXPECT_NE(Binomial(150.5, 150), exact);
  for (double z : {120.0, 300.0}) {
    // Gamma(302.5) overflows a double, so the reference subtracts logarithms.
    const double ratio = std::exp(std::lgamma(z + 2.5) - std::lgamma(z + 1));
    EXPECT_NEAR(Phi(z, 2.5, 1) / ratio, 1.0, 1e-6) << z;
  }
}

TEST(DiracOscillator, BasisIsOrthonormal) {
  const double omega = 0.7;
  for (int kappa : {-2, -1, 1, 2}) {
    for (int n = 1; n <= 5; ++n) {
      // The overlap is symmetric in n and m, so half of the pairs suffice.
      for (int m = 1; m <= n; ++m) {
        const BasisFunction a = Function(n, kappa, omega), b = Function(m, kappa, omega);
        const double overlap = Integrate(
            [&](double r) {
              return a.P.value(r, omega) * b.P.value(r, omega) + a.Q.value(r, omega) * b.Q.value(r, omega);
            },
            0, 14 / std::sqrt(omega), 0.25);
        EXPECT_NEAR(overlap, n == m ? 1.0 : 0.0, 1e-11) << "kappa " << kappa << " n " << n << " m " << m;
      }
    }
  }
}

// <n| [[0, c(-d/dr + kappa/r)], [c(d/dr + kappa/r), -2c^2]] |m> by quadrature.
TEST(DiracOscillator, KineticMatrixIsTheFreeDiracOperator) {
  const int N = 5;
  for (double omega : {0.7, 2.3}) {
    for (int kappa : {-2, -1, 1, 2}) {
      SCOPED_TRACE(testing::Message() << "omega " << omega << " kappa " << kappa);
      const std::vector<std::vector<double>> T = CreateTmatrixHDO(N, kappa, omega);
      ASSERT_EQ(T.size(), size_t(N));
      // The tolerance is scaled by the largest element because the matrix mixes exact zeros with
      // elements that contain c^2.
      double scale = 0;
      for (const auto& row : T)
        for (double t : row) scale = std::fmax(scale, std::fabs(t));
      for (int n = 1; n <= N; ++n) {
        for (int m = 1; m <= N; ++m) {
          const BasisFunction a = Function(n, kappa, omega), b = Function(m, kappa, omega);
          const double element = Integrate(
              [&](double r) {
                // The Gauss nodes lie inside the panels, so r is never zero in the divisions
                // below. The derivatives act on function m only.
                const double Pn = a.P.value(r, omega), Qn = a.Q.value(r, omega);
                const double Pm = b.P.value(r, omega), Qm = b.Q.value(r, omega);
                return Pn * kC * (-b.Q.derivative(r, omega) + kappa * Qm / r) +
                       Qn * kC * (b.P.derivative(r, omega) + kappa * Pm / r) - 2 * kC * kC * Qn * Qm;
              },
              0, 14 / std::sqrt(omega), 0.25);
          EXPECT_NEAR(T[n - 1][m - 1], element, 1e-8 * scale) << n << "," << m;
          EXPECT_EQ(T[n - 1][m - 1], T[m - 1][n - 1]) << n << "," << m;
          if (std::abs(n - m) > 1) {
            // Elements more than one place off the diagonal must be exactly zero, not just small.
            EXPECT_EQ(T[n - 1][m - 1], 0.0);
          }
        }
      }
    }
  }
  EXPECT_TRUE(CreateTmatrixHDO(0, -1, 1.0).empty());
  EXPECT_THROW(CreateTmatrixHDO(-1, -1, 1.0), std::bad_alloc);
}

TEST(DiracOscillator, EnergyAndTheAsymptoticBranch) {
  for (int kappa : {-3, -1, 1, 2}) EXPECT_EQ(EnergyDO(4, kappa, kappa <= 0 ? -kappa - 1 : kappa, 0.0), 0.0);
  // Indices 3 and 5 differ by two, so the element vanishes whatever the frequency.
  EXPECT_EQ(EKinDO(3, 5, -1, 0, 0.8), 0.0);
  const double omega = 0.9;
  for (int kappa : {-1, 1}) {
    SCOPED_TRACE(kappa);
    const int l = kappa <= 0 ? 0 : 1;
    // Element (100, 101) takes Gamma / factorial, element (101, 100) the expansion.
    const double s = kappa <= 0 ? l + 2.5 : l + 1.5;
    // Both kappas give s = 2.5, so the ratio is Gamma(102.5) / 100! in each case, taken through
    // logarithms to keep the large factors in range.
    const double ratio = std::exp(std::lgamma(100 + s) - std::lgamma(101.0));
    // The factor 68.5 is kC / 2 and takes the sign of kappa. C1DO gets the lower index and C2DO
    // the higher one.
    const double exact =
        (kappa <= 0 ? -68.5 : 68.5) * C1DO(100, kappa, l, omega) * C2DO(101, kappa, l, omega) * ratio;
    // Swapping the indices gives the same symmetric element by another route, hence the looser
    // tolerance for the expansion and the final check that the two values differ.
    const double gammaBranch = EKinDO(100, 101, kappa, l, omega),
                 expansion = EKinDO(101, 100, kappa, l, omega);
    EXPECT_NEAR(gammaBranch / exact, 1.0, 1e-11);
    EXPECT_NEAR(expansion / exact, 1.0, 1e-6);
    EXPECT_NE(expansion, gammaBranch);
  }
}

}  // namespace
