/*
 * Checks the rules that turn ORCA's labels, Gaussian primitives and text lines into this system's
 * own. The norm factor is tested independently, by integrating the squared radial function
 * numerically. The other tests walk tables of input and expected value, covering m from a label's
 * tail, the full orbital name, the sign or scale of a function, skipped lines and number lists.
 * They share no state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "interfaces/OrcaConventions.h"

namespace {

// Composite Simpson rule of (N r^l e^{-a r^2})^2 r^2 on [0, R], R far in the tail.
double NormIntegral(double a, unsigned l) {
  const double N = OrcaGaussianNormfactor(a, l);
  // The squared function has decayed by exp(-2 a R^2) = exp(-100) at R, so the cut tail is
  // negligible for every width a.
  const double R = std::sqrt(50.0 / a);
  // Simpson's rule needs an even number of steps for its weights 4 and 2 to alternate correctly.
  const int steps = 20000;
  const double h = R / steps;
  auto f = [&](double r) {
    const double g = N * std::pow(r, l) * std::exp(-a * r * r);
    return g * g * r * r;
  };
  double sum = f(0) + f(R);
  for (int k = 1; k < steps; ++k) sum += (k % 2 == 1 ? 4 : 2) * f(k * h);
  return sum * h / 3;
}

TEST(OrcaConventions, GaussianNormfactorNormalisesEveryPrimitive) {
  for (unsigned l = 0; l <= 4; ++l)
    for (double a : {0.08, 1.1695961, 23.808861, 130.70932})
      EXPECT_NEAR(NormIntegral(a, l), 1.0, 1e-10) << l << " " << a;
}

TEST(OrcaConventions, MagneticIndexOfLabelTails) {
  const struct {
    const char* text;
    int m;
  } cases[] = {{"", 0},   {"z", 0},  {"x", 1},    {"y", -1}, {"xy", -2}, {"yz", -1},
               {"z2", 0}, {"xz", 1}, {"x2y2", 2}, {"+2", 2}, {"-3", -3}, {"0", 0}};
  for (const auto& c : cases) EXPECT_EQ(stringToLz(c.text), c.m) << c.text;
  EXPECT_THROW(stringToLz("q"), std::invalid_argument);
}

// Blanks become underscores, the tail becomes its m, and a plus sign is dropped: 5g+2 gives 5g2,
// while an s function gains a 0.
TEST(OrcaConventions, LabelsBecomeSystemNames) {
  const struct {
    const char* label;
    const char* name;
  } cases[] = {{"  0Fe  3dx2y2", "0_Fe_3d2"}, {"  0O   1s   ", "0_O_1s0"}, {"  1H   1pz", "1_H_1p0"},
               {" 12Cu  4f-3", "12_Cu_4f-3"}, {"  0Fe  5g+2", "0_Fe_5g2"}, {"  3Fe  3dxy", "3_Fe_3d-2"},
               {"  0O   2py  ", "0_O_2p-1"}};
  for (const auto& c : cases) EXPECT_EQ(normalizedOrcaOrbname(c.label), c.name) << c.label;
  EXPECT_ANY_THROW(normalizedOrcaOrbname("  0Fe"));
}

TEST(OrcaConventions, PhaseFactorsOfTheTails) {
  // This is 1 / sqrt(3), compared exactly below. In the table g functions carry it, and the sign
  // turns for |m| of 3 and 4.
  const double r = 0.5773502691896258;
  const struct {
    const char* name;
    double factor;
  } cases[] = {{"0_Fe_3d-2", 1}, {"0_Ce_4f3", -1}, {"0_Ce_4f-3", -1}, {"0_Ce_4f-2", 1}, {"0_X_5g0", r},
               {"0_X_5g-2", r},  {"0_X_5g4", -r},  {"0_X_5g-3", -r},  {"1_O_1s0", 1},   {"12_U_5g1", r}};
  for (const auto& c : cases) EXPECT_EQ(OrcaPhaseConventionFactor(c.name), c.factor) << c.name;
}

TEST(OrcaConventions, IgnoredLines) {
  for (const char* line : {"", "   ", "# Basis set for element : Fe", " NewGTO Fe",
                           "CARTESIAN COORDINATES (A.U.)", "  NO LB      ZA    FRAG     MASS",
                           "OVERLAP MATRIX", "MOLECULAR ORBITALS", "  --------  --------", "*xyz"})
    EXPECT_TRUE(isOrcaLineIgnored(line)) << line;
  for (const char* line : {" S 3", "   1  2.0  0.5", "  0O   1s   0.99", " *", "  end;"})
    EXPECT_FALSE(isOrcaLineIgnored(line)) << line;
}

TEST(OrcaConventions, NumberListsStopAtTheFirstOtherItem) {
  EXPECT_EQ(stringToDoubleVec(" 1  2.5 -3e2 abc 4"), (std::vector<double>{1, 2.5, -300}));
  EXPECT_EQ(stringToDoubleVec("1.0E+02 x"), (std::vector<double>{100}));
  // An item that merely starts with a number ends the list too; the 2 of 2a is not kept.
  EXPECT_EQ(stringToDoubleVec("2a 3"), (std::vector<double>{}));
  EXPECT_EQ(stringToDoubleVec("   "), (std::vector<double>{}));
}

}  // namespace
