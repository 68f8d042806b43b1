// The relativistic dipole matrix elements: Gaunt integrals and Clebsch-Gordan coefficients against
// closed forms, the dipole sum rule from s1/2 to p1/2 and p3/2, the selection rules, the two NaN
// cases with their messages, and the dipole operator between hydrogen shells built from them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "continuum/DipoleMatrixElement.h"
#include "continuum/OneParticleTerms.h"
#include "radial/HydrogenSplines.h"
#include "radial/InterpolatingFunction.h"
#include "radial/TBSpline.h"

namespace {

const double kPi = std::acos(-1.0);

TEST(DipoleMatrixElement, GauntIntegralsAndClebschGordanCoefficients) {
  EXPECT_NEAR(YYYintegral(0, 0, 0, 0, 0, 0), 1 / std::sqrt(4 * kPi), 1e-15);
  EXPECT_NEAR(YYYintegral(2, 0, 1, 0, 1, 0), 1 / std::sqrt(5 * kPi), 1e-15);
  EXPECT_NEAR(YYYintegral(2, 0, 1, 0, 1, 0), 0.252313, 1e-6);
  // conj(Y_11) Y_10 Y_11 = sqrt(3/(4pi)) * (1 0 1; 0 0 0) * ... : the closed form 0 by parity.
  EXPECT_EQ(YYYintegral(1, 1, 1, 0, 1, 1), 0.0);
  // int conj(Y_1 1) Y_1 1 Y_0 0 = 1/sqrt(4 pi): the orthonormality of Y_1 1 through Y_00.
  EXPECT_NEAR(YYYintegral(1, 1, 1, 1, 0, 0), 1 / std::sqrt(4 * kPi), 1e-15);
  EXPECT_EQ(YYYintegral(1, 1, 1, 0, 0, 0), 0.0);  // m2 + m3 != m1
  EXPECT_EQ(YYYintegral(-1, 0, 1, 0, 0, 0), 0.0);

  EXPECT_NEAR(ClebschHalf(0, 0, 1, 1, 1, 1), 1.0, 1e-15);
  EXPECT_NEAR(ClebschHalf(2, 0, 1, 1, 1, 1), -1 / std::sqrt(3.0), 1e-15);
  EXPECT_NEAR(ClebschHalf(2, 2, 1, -1, 3, 1), 1 / std::sqrt(3.0), 1e-15);
  EXPECT_NEAR(ClebschHalf(2, 0, 1, 1, 3, 1), std::sqrt(2 / 3.0), 1e-15);
  EXPECT_EQ(ClebschHalf(2, 0, 1, 1, 3, 3), 0.0);  // b + d != f
  // Unitarity: the coefficients of |l = 1, j, mj = 1/2> over the two spin directions.
  for (int twoJ : {1, 3}) {
    const double up = ClebschHalf(2, 0, 1, 1, twoJ, 1), down = ClebschHalf(2, 2, 1, -1, twoJ, 1);
    EXPECT_NEAR(up * up + down * down, 1.0, 1e-14) << twoJ;
  }
}

TEST(DipoleMatrixElement, SumRuleFromS12) {
  // P = 1, RA = 1, RS = 0: the squares summed over x, y, z and the final m_j give the share of
  // each p level in <s|r^2/r^2|s> = 1, a third for p1/2 and two thirds for p3/2.
  const struct {
    int kappa;
    double share;
  } levels[] = {{1, 1 / 3.0}, {-2, 2 / 3.0}};
  for (const auto& level : levels) {
    const int twoJ = 2 * std::abs(level.kappa) - 1;
    double sum = 0;
    for (unsigned mu = 1; mu <= 3; ++mu)
      for (int tm2 = -twoJ; tm2 <= twoJ; tm2 += 2) {
        const double d = DipoleMatrixElement(1, 1, 0, mu, -1, level.kappa, 1, tm2);
        sum += d * d;
      }
    EXPECT_NEAR(sum, level.share, 1e-14) << level.kappa;
  }
  EXPECT_NEAR(std::fabs(DipoleMatrixElement(1, 1, 0, 3, -1, 1, 1, 1)), 1 / 3.0, 1e-15);
  EXPECT_EQ(DipoleMatrixElement(1, 1, 0, 3, -1, 1, 1, -1), 0.0);
  // The prefactor and the radial integral scale the element.
  EXPECT_NEAR(DipoleMatrixElement(2.5, 0.4, 0, 3, -1, 1, 1, 1),
              2.5 * 0.4 * DipoleMatrixElement(1, 1, 0, 3, -1, 1, 1, 1), 1e-15);
  // The small components of s1/2 and p1/2 have l = 1 and 0: they carry the same angular weight.
  EXPECT_NEAR(std::fabs(DipoleMatrixElement(1, 0, 1, 3, -1, 1, 1, 1)), 1 / 3.0, 1e-15);
}

TEST(DipoleMatrixElement, SelectionRulesAndInvalidComponents) {
  // s1/2 to s1/2: l = 0 on both large sides, the small sides fail the parity of (1 1 1; 0 0 0).
  for (unsigned mu = 1; mu <= 3; ++mu)
    for (int tm1 : {-1, 1})
      for (int tm2 : {-1, 1}) EXPECT_EQ(DipoleMatrixElement(1, 0.7, 0.3, mu, -1, -1, tm1, tm2), 0.0);
  // p1/2 to p3/2: the same parity.
  EXPECT_EQ(DipoleMatrixElement(1, 1, 1, 3, 1, -2, 1, 1), 0.0);
  // z keeps m_j.
  EXPECT_EQ(DipoleMatrixElement(1, 1, 1, 3, -1, -2, 1, 3), 0.0);

  double value = 0;
  std::string out = CapturedStdout([&] { value = DipoleMatrixElement(1, 1, 1, 0, -1, 1, 1, 1); });
  EXPECT_TRUE(std::isnan(value));
  EXPECT_EQ(out, "Case 0 not yet implemented");
  out = CapturedStdout([&] { value = DipoleMatrixElement(1, 1, 1, 4, -1, 1, 1, 1); });
  EXPECT_TRUE(std::isnan(value));
  EXPECT_EQ(
      out,
      "Are you kidding me?\n mu is a covariant index, so it should take values between zero and three, but "
      "you gave me 4.\n What do you expect me to do with that?\n I could invent some extra "
      "dimensions...\nActually that would be fun to do.\n");
}

using one_particle_test::Built;
using one_particle_test::Hop;

TEST(DipoleMatrixElement, OperatorBetweenHydrogenShells) {
  // 1s1/2 on modes 0, 1 and 2p1/2 on modes 2, 3, with vanishing small components: the z element
  // from m_j = 1/2 to m_j = 1/2 is (E_1s - E_2p) <1s|r|2p> / 3 up to its sign, with the closed form
  // <1s|r|2p> = 2^7 sqrt(6) / 3^5.
  const hydrogen_test::HydrogenSplines& h = hydrogen_test::Hydrogen();
  BSpline::TBSpline s1 = h.s1, p2 = h.p2, zero = h.s1;
  for (double& y : zero.y) y = 0;
  const double radial = 128 * std::sqrt(6.0) / 243, dE = -0.5 - (-0.125);
  Built built;
  ASSERT_EQ(Quietly([&] {
              return CreateRelativisticDipoleOperator(&built.op, {&s1, &p2}, {&zero, &zero}, {-0.5, -0.125},
                                                      3, {{0, 1}, {2, 3}}, {-1, 1}, 4);
            }),
            0);
  EXPECT_NEAR(std::fabs(Hop(built.op, 1, 3)), std::fabs(dE) * radial / 3, 1e-6);
  EXPECT_EQ(Hop(built.op, 1, 2), 0.0);  // m_j 1/2 to -1/2
  for (uint16_t i : {0, 1})
    for (uint16_t j : {2, 3}) EXPECT_EQ(Hop(built.op, j, i), -Hop(built.op, i, j)) << i << " " << j;
  // One shell: the operator without terms.
  Built one;
  ASSERT_EQ(Quietly([&] {
              return CreateRelativisticDipoleOperator(&one.op, {&s1}, {&zero}, {-0.5}, 1, {{0, 1}}, {-1}, 2);
            }),
            0);
  EXPECT_EQ(Hop(one.op, 0, 1), 0.0);
  EXPECT_EQ(Hop(one.op, 0, 0), 0.0);
}

}  // namespace
