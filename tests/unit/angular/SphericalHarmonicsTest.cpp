/*
 * Checks the real and imaginary parts of the spherical harmonics Y(k,m) for k = 0 to 12 in several
 * independent ways. Values are compared with a long double reference built from Legendre
 * recurrences, then tested through integrals over a quadrature grid and through the addition
 * theorem. The remaining tests fix the sign convention, the behaviour at the poles and for angles
 * beyond the usual range, and the results for indices outside the table and for NaN angles. Most
 * tolerances scale with the size of the harmonic or the number of terms summed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "angular/SphereQuadrature.h"
#include "angular/SphericalHarmonics.h"

namespace {

const double kPi = 3.14159265358979323846;

// Reference from the definition through the standard recurrences of the associated Legendre
// functions, in long double: N(k,m) P(k,m)(cos t) without the Condon-Shortley sign.
long double NormalisedLegendre(int k, int m, long double x) {
  // This is sin(theta), taken as non-negative, which is right only for theta in [0, pi]. Angles
  // outside that range are therefore tested through symmetries and not against this reference.
  const long double s = std::sqrt(1.0L - x * x);
  long double pmm = 1.0L;  // P(m,m) = (2m-1)!! s^m
  for (int i = 1; i <= m; ++i) pmm *= (2.0L * i - 1.0L) * s;
  long double value = pmm;
  // Climbs in degree at fixed m, starting from P(m,m) and P(m+1,m) = x (2m+1) P(m,m). For m = 0
  // the first step, j = 2, gives (3 x x - 1) / 2. For k = m the loop is skipped and P(m,m) is the
  // result.
  if (k > m) {
    long double pm1 = x * (2.0L * m + 1.0L) * pmm;
    long double prev = pmm;
    value = pm1;
    for (int j = m + 2; j <= k; ++j) {
      const long double next = ((2.0L * j - 1.0L) * x * value - (j + m - 1.0L) * prev) / (j - m);
      prev = value;
      value = next;
    }
  }
  long double ratio = 1.0L;  // (k-m)!/(k+m)!
  // Dividing by the factors one by one avoids large factorials: k = 2, m = 1 divides by 2 and 3,
  // giving 1!/3! = 1/6. For m = 0 the loop is empty and the ratio stays 1.
  for (int i = k - m + 1; i <= k + m; ++i) ratio /= i;
  return std::sqrt((2.0L * k + 1.0L) / (4.0L * kPi) * ratio) * value;
}

// Y(k,m) of the definition, for theta in [0, pi].
void ReferenceY(int k, int m, double theta, double phi, double& re, double& im) {
  const int mu = std::abs(m);
  long double f = NormalisedLegendre(k, mu, std::cos(static_cast<long double>(theta)));
  // The Condon-Shortley sign stays only for positive odd m. For negative m it cancels against the
  // (-1)^m of Y(k,-m) = (-1)^m conj Y(k,m), and the conjugation comes from the signed m in the
  // cosine and sine below.
  if (m > 0 && mu % 2 == 1) f = -f;
  re = static_cast<double>(f * std::cos(static_cast<long double>(m) * phi));
  im = static_cast<double>(f * std::sin(static_cast<long double>(m) * phi));
}

double LegendreP(int k, double x) {
  double p0 = 1.0, p1 = x;
  if (k == 0) return 1.0;
  for (int j = 2; j <= k; ++j) {
    const double p2 = ((2.0 * j - 1.0) * x * p1 - (j - 1.0) * p0) / j;
    p0 = p1;
    p1 = p2;
  }
  // For k = 1 the loop does not run and p1 is still x.
  return p1;
}

}  // namespace

TEST(SphericalHarmonics, AgreeWithTheDefinitionToTheStatedAccuracy) {
  // Largest magnitude of each harmonic estimated on a fine theta grid; every value must lie
  // within 1e-14 of it at arbitrary points.
  for (int k = 0; k <= 12; ++k) {
    for (int m = -k; m <= k; ++m) {
      double scale = 0.0, re, im;
      for (int i = 0; i <= 400; ++i) {
        // At phi = 0 the harmonic is real, so |re| is its full magnitude, which does not depend on
        // phi. The magnitude is the same for m and -m, so |m| serves both.
        ReferenceY(k, std::abs(m), kPi * i / 400, 0.0, re, im);
        scale = std::max(scale, std::fabs(re));
      }
      for (int i = 0; i < 40; ++i) {
        // theta runs from 0 to 3.07, inside the [0, pi] that ReferenceY needs, and phi from -3 to
        // 3.28, nearly a full turn.
        const double theta = 0.0787 * i, phi = -3.0 + 0.161 * i;
        ReferenceY(k, m, theta, phi, re, im);
        EXPECT_NEAR(ReSphericalHarmonicY(k, m, theta, phi), re, 1e-14 * scale) << k << " " << m;
        EXPECT_NEAR(ImSphericalHarmonicY(k, m, theta, phi), im, 1e-14 * scale) << k << " " << m;
      }
    }
  }
}

TEST(SphericalHarmonics, AreOrthonormalOnTheSphere) {
  // A product of two harmonics has degree up to 24, below the min(2 * 13, 26) = 26 up to which
  // this grid is exact. A higher k would need a finer grid.
  const auto grid = SphereQuadrature(13, 26);
  std::vector<std::vector<double>> re, im;
  for (int k = 0; k <= 12; ++k) {
    for (int m = -k; m <= k; ++m) {
      re.emplace_back();
      im.emplace_back();
      for (const auto& p : grid) {
        re.back().push_back(ReSphericalHarmonicY(k, m, p.theta, p.phi));
        im.back().push_back(ImSphericalHarmonicY(k, m, p.theta, p.phi));
      }
    }
  }
  // The sum of 2k + 1 for k = 0 to 12 is 13 * 13 = 169.
  ASSERT_EQ(re.size(), 169u);
  double worst = 0.0;
  for (size_t a = 0; a < re.size(); ++a) {
    // Exchanging a and b only conjugates the integral of conj Y_a Y_b, so half of the pairs is
    // enough.
    for (size_t b = 0; b <= a; ++b) {
      double sre = 0.0, sim = 0.0;
      for (size_t q = 0; q < grid.size(); ++q) {
        sre += grid[q].weight * (re[a][q] * re[b][q] + im[a][q] * im[b][q]);
        sim += grid[q].weight * (re[a][q] * im[b][q] - im[a][q] * re[b][q]);
      }
      // Only the largest deviation is kept, so a failure gives one message instead of one for each
      // of thousands of pairs.
      worst = std::max(worst, std::fabs(sre - (a == b ? 1.0 : 0.0)));
      worst = std::max(worst, std::fabs(sim));
    }
  }
  EXPECT_LT(worst, 1e-14);
}

TEST(SphericalHarmonics, SatisfyTheAdditionTheorem) {
  // sum_m conj Y(k,m)(a) Y(k,m)(b) = (2k+1)/(4 pi) P_k(cos gamma)
  const double dirs[][4] = {
      {0.3, 1.1, 2.2, -0.7}, {1.7, 5.9, 0.05, 0.4}, {2.9, -1.3, 2.9, 1.3}, {0.8, 0.0, 0.8, 0.0}};
  // The last pair is one direction taken twice: cos gamma is 1, P_k(1) is 1, and the sum must be
  // (2k+1)/(4 pi).
  for (const auto& d : dirs) {
    double a[3], b[3];
    Direction(d[0], d[1], a);
    Direction(d[2], d[3], b);
    const double cosg = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    for (int k = 0; k <= 12; ++k) {
      double sre = 0.0, sim = 0.0;
      for (int m = -k; m <= k; ++m) {
        const double ar = ReSphericalHarmonicY(k, m, d[0], d[1]), ai = ImSphericalHarmonicY(k, m, d[0], d[1]);
        const double br = ReSphericalHarmonicY(k, m, d[2], d[3]), bi = ImSphericalHarmonicY(k, m, d[2], d[3]);
        sre += ar * br + ai * bi;
        sim += ar * bi - ai * br;
      }
      EXPECT_NEAR(sre, (2 * k + 1) / (4 * kPi) * LegendreP(k, cosg), 1e-14 * (2 * k + 1)) << k;
      EXPECT_NEAR(sim, 0.0, 1e-14 * (2 * k + 1)) << k;
    }
  }
}

TEST(SphericalHarmonics, CarryTheCondonShortleyPhase) {
  const double c = std::sqrt(3.0 / (8.0 * kPi));
  // On the equator sin(theta) is 1, so the size is c itself. At phi = pi/2 the factor exp(i phi)
  // is i and exp(-i phi) is -i; with the signs -c and +c both imaginary parts become -c.
  EXPECT_NEAR(ReSphericalHarmonicY(1, 1, kPi / 2, 0.0), -c, 1e-16);
  EXPECT_NEAR(ReSphericalHarmonicY(1, -1, kPi / 2, 0.0), c, 1e-16);
  EXPECT_NEAR(ImSphericalHarmonicY(1, 1, kPi / 2, kPi / 2), -c, 1e-16);
  EXPECT_NEAR(ImSphericalHarmonicY(1, -1, kPi / 2, kPi / 2), -c, 1e-16);
  // Y(k,-m) = (-1)^m conj Y(k,m) on every pair of the table.
  for (int k = 0; k <= 12; ++k) {
    for (int m = 1; m <= k; ++m) {
      const double s = m % 2 ? -1.0 : 1.0;
      // Compared without tolerance: the values for m and -m must agree to the last bit, not just
      // to rounding.
      EXPECT_EQ(ReSphericalHarmonicY(k, -m, 0.7, 2.3), s * ReSphericalHarmonicY(k, m, 0.7, 2.3));
      EXPECT_EQ(ImSphericalHarmonicY(k, -m, 0.7, 2.3), -s * ImSphericalHarmonicY(k, m, 0.7, 2.3));
    }
  }
}

TEST(SphericalHarmonics, PolesAndAnglesOutsideTheUsualRange) {
  for (int k = 0; k <= 12; ++k) {
    const double top = std::sqrt((2 * k + 1) / (4 * kPi));
    EXPECT_NEAR(ReSphericalHarmonicY(k, 0, 0.0, 0.4), top, 1e-14 * top);
    // P_k(-1) = (-1)^k turns the sign at the south pole for odd k.
    EXPECT_NEAR(ReSphericalHarmonicY(k, 0, kPi, 0.4), (k % 2 ? -top : top), 1e-14 * top);
    for (int m = -k; m <= k; ++m) {
      if (m != 0) {
        EXPECT_NEAR(ReSphericalHarmonicY(k, m, 0.0, 0.4), 0.0, 1e-16);
        EXPECT_NEAR(ImSphericalHarmonicY(k, m, 0.0, 0.4), 0.0, 1e-16);
        // The tolerance is wider than at theta = 0 because kPi is a rounded pi: its sine is about
        // 1e-16 instead of 0, and the slope of the m = 1 and m = -1 harmonics at the pole grows
        // with k.
        EXPECT_NEAR(ReSphericalHarmonicY(k, m, kPi, 0.4), 0.0, 3e-15);
      }
      // (theta, phi), (-theta, phi + pi) and (theta + 2 pi, phi) are one direction;
      // (-theta, phi) is the direction mirrored through the z axis.
      const double t = 0.9, f = -1.2, s = m % 2 ? -1.0 : 1.0;
      const double re = ReSphericalHarmonicY(k, m, t, f), im = ImSphericalHarmonicY(k, m, t, f);
      EXPECT_NEAR(ReSphericalHarmonicY(k, m, -t, f + kPi), re, 1e-14 * top);
      EXPECT_NEAR(ImSphericalHarmonicY(k, m, -t, f + kPi), im, 1e-14 * top);
      // A looser bound than for the other symmetries, since adding 2 kPi rounds the angle itself
      // and the slope in theta magnifies that error.
      EXPECT_NEAR(ReSphericalHarmonicY(k, m, t + 2 * kPi, f), re, 1e-13 * top);
      EXPECT_NEAR(ReSphericalHarmonicY(k, m, -t, f), s * re, 1e-14 * top);
      EXPECT_NEAR(ImSphericalHarmonicY(k, m, -t, f), s * im, 1e-14 * top);
    }
  }
}

TEST(SphericalHarmonics, OutsideTheTableAndNonFiniteAngles) {
  // Covers k above 12, negative k, and |m| greater than k with either sign of m; each must give
  // exactly 0.
  const int outside[][2] = {{13, 0}, {-1, 0}, {0, 1}, {2, 5}, {11, -12}, {3, 13}};
  for (const auto& p : outside) {
    EXPECT_EQ(ReSphericalHarmonicY(p[0], p[1], 0.4, 0.3), 0.0);
    EXPECT_EQ(ImSphericalHarmonicY(p[0], p[1], 0.4, 0.3), 0.0);
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Y(0,0) is the constant 1/sqrt(4 pi), so the angles must not enter the result, not even as NaN
  // times zero.
  EXPECT_EQ(ReSphericalHarmonicY(0, 0, nan, nan), 0.28209479177387814);
  EXPECT_EQ(ImSphericalHarmonicY(0, 0, nan, nan), 0.0);
  EXPECT_EQ(ImSphericalHarmonicY(5, 0, nan, nan), 0.0);
  // With m = 0 the value does not depend on phi, so a NaN there must leave no trace. It must come
  // through once m is non-zero, and a NaN theta must come through for k = 2.
  EXPECT_TRUE(std::isfinite(ReSphericalHarmonicY(2, 0, 0.3, nan)));
  EXPECT_TRUE(std::isnan(ReSphericalHarmonicY(2, 1, 0.3, nan)));
  EXPECT_TRUE(std::isnan(ReSphericalHarmonicY(2, 0, nan, 0.3)));
}
