// Relativistic dipole matrix elements from spherical-harmonic integrals and Clebsch-Gordan factors.
#include "continuum/DipoleMatrixElement.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "core/AngularCoefficients.h"
#include "radial/RelativisticDipoleOperator.h"

namespace {

constexpr double kFourPi = 12.566370614359172;
constexpr double kSqrtTwoPiThirds = 1.4472025091165353;
constexpr double kSqrtFourPiThirds = 2.046653415892977;

// The orbital momenta of the large and the small component of a kappa, and 2j.
struct Orbital {
  int large, small, twoJ;
};

Orbital OrbitalOf(int kappa) {
  if (kappa < 0) return Orbital{-kappa - 1, -kappa, -2 * kappa - 1};
  return Orbital{kappa, kappa - 1, 2 * kappa - 1};
}

// The spin-up (spin = +1) or spin-down (spin = -1) part of one component: the two Clebsch-Gordan
// factors that put the orbital projection mj -/+ 1/2 with the spin, times the Gaunt integral.
double SpinPart(int spin, int l1, int twoJ1, int tm1, int l2, int twoJ2, int tm2, int q) {
  const int twoMl1 = tm1 - spin, twoMl2 = tm2 - spin;
  const double cg =
      ClebschHalf(2 * l1, twoMl1, 1, spin, twoJ1, tm1) * ClebschHalf(2 * l2, twoMl2, 1, spin, twoJ2, tm2);
  if (cg == 0.0) return 0.0;
  return cg * YYYintegral(l1, twoMl1 / 2, 1, q, l2, twoMl2 / 2);
}

// The angular factor of one component for the covariant component mu (1, 2 or 3).
double AngularFactor(unsigned mu, int l1, int twoJ1, int tm1, int l2, int twoJ2, int tm2) {
  auto both = [&](int q) {
    return SpinPart(+1, l1, twoJ1, tm1, l2, twoJ2, tm2, q) + SpinPart(-1, l1, twoJ1, tm1, l2, twoJ2, tm2, q);
  };
  if (mu == 1) return both(-1) - both(+1);
  if (mu == 2) return both(-1) + both(+1);
  return both(0);
}

}  // namespace

double YYYintegral(int l1, int m1, int l2, int m2, int l3, int m3) {
  if (m2 + m3 != m1) return 0.0;
  if (l1 < 0 || l2 < 0 || l3 < 0) return 0.0;
  const double sign = (m1 % 2 == 0) ? 1.0 : -1.0;
  const double norm = std::sqrt(static_cast<double>(2 * l1 + 1) * (2 * l2 + 1) * (2 * l3 + 1) / kFourPi);
  return sign * norm * ThreeJSymbol(l1, 0, l2, 0, l3, 0) * ThreeJSymbol(l1, -m1, l2, m2, l3, m3);
}

double ClebschHalf(int a, int b, int c, int d, int e, int f) {
  if (b + d != f) return 0.0;
  if (e < 0) return 0.0;
  // (-1)^(j2 - j1 - M): the doubled exponent c - a - f is a multiple of 4 for an even power.
  const double sign = ((c - a - f) % 4 == 0) ? 1.0 : -1.0;
  return sign * std::sqrt(static_cast<double>(e) + 1.0) * ThreeJSymbolHalf(a, b, c, d, e, -f);
}

double DipoleMatrixElement(double P, double RA, double RS, unsigned mu, int kappa1, int kappa2, int tm1,
                           int tm2) {
  if (mu == 0) {
    std::printf("Case 0 not yet implemented");
    std::fflush(stdout);
    return std::numeric_limits<double>::quiet_NaN();
  }
  if (mu > 3) {
    std::printf(
        "Are you kidding me?\n mu is a covariant index, so it should take values between zero and three, but "
        "you gave me %d.\n What do you expect me to do with that?\n I could invent some extra dimensions...\n"
        "Actually that would be fun to do.\n",
        static_cast<int>(mu));
    std::fflush(stdout);
    return std::numeric_limits<double>::quiet_NaN();
  }
  const Orbital o1 = OrbitalOf(kappa1), o2 = OrbitalOf(kappa2);
  const double large = AngularFactor(mu, o1.large, o1.twoJ, tm1, o2.large, o2.twoJ, tm2);
  const double small = AngularFactor(mu, o1.small, o1.twoJ, tm1, o2.small, o2.twoJ, tm2);
  const double factor = mu == 3 ? kSqrtFourPiThirds : kSqrtTwoPiThirds;
  return P * factor * (RS * small + RA * large);
}

int CreateRelativisticDipoleOperator(OperatorType* op, std::vector<Interpolation::InterpolatingFunction*> G,
                                     std::vector<Interpolation::InterpolatingFunction*> F,
                                     std::vector<double> E, unsigned mu,
                                     std::vector<std::vector<unsigned>> indices, std::vector<int> kappas,
                                     unsigned NF) {
  return CreateRelativisticDipoleOperator(op, std::move(G), std::move(F), std::move(E), mu,
                                          std::move(indices), std::move(kappas), NF, DipoleMatrixElement);
}
