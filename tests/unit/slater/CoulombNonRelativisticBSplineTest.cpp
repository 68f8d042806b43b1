// Tests of the Coulomb operator of non-relativistic shells with B-spline radial functions: the
// multiplets of p^2 and of 1s 2p for the Slater integrals of the same functions, the empty
// operator, the refusals and the timer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "builders/BuilderTestUtil.h"
#include "core/Timing.h"
#include "operator/Operator.h"
#include "radial/BSplineSlaterIntegrals.h"
#include "radial/HydrogenSplines.h"
#include "slater/CoulombNonRelativisticBSpline.h"

namespace {

using builder_test::LevelCounts;
using builder_test::ManyBody;
using builder_test::Spectrum;
using hydrogen_test::Hydrogen;
using Modes = std::vector<std::vector<uint16_t>>;

// The R^k of the record (a, b, c, d) of the list, or -1 when there is none.
double Integral(const std::vector<SSlaterIntegral>& list, unsigned a, unsigned b, unsigned c, unsigned d,
                unsigned k) {
  for (const SSlaterIntegral& r : list)
    if (r.index[0] == a && r.index[1] == b && r.index[2] == c && r.index[3] == d)
      for (uint32_t n = 0; n < r.count; ++n)
        if (r.k[n] == k) return r.values[n];
  return -1;
}

std::vector<SSlaterIntegral> Integrals(const std::vector<BSpline::TBSpline*>& splines,
                                       const std::vector<int>& kappas) {
  std::vector<SSlaterIntegral> list;
  EXPECT_EQ(GetSlaterIntegrals(splines, kappas, 11, list), 0);
  return list;
}

void Free(std::vector<SSlaterIntegral>& list) {
  for (SSlaterIntegral& r : list) FreeSlaterIntegral(&r);
}

TEST(CoulombNonRelativisticBSpline, TwoElectronsInTheTwoPShell) {
  BSpline::TBSpline p2 = Hydrogen().p2;
  std::vector<SSlaterIntegral> list = Integrals({&p2}, {-2});
  const double F0 = Integral(list, 0, 0, 0, 0, 0), F2 = Integral(list, 0, 0, 0, 0, 2);
  Free(list);
  OperatorType op;
  ASSERT_EQ(CreateOperatorAtomicUNonRelativistic(6, {&p2}, {-2}, Modes{{0, 1, 2}, {3, 4, 5}}, 11, &op), 0);
  EXPECT_EQ(op.NFermion, 6u);
  // 3P, 1D and 1S.
  const std::vector<unsigned> counts =
      LevelCounts(Spectrum(ManyBody(op, 6, 2)), {F0 - 5 * F2 / 25, F0 + F2 / 25, F0 + 10 * F2 / 25}, 1e-10);
  EXPECT_EQ(counts, (std::vector<unsigned>{9, 5, 1}));
  FreeOperator(&op);
}

// 1s and 2p together: the odd states 1s 2p are 3P at F0 - G1/3 and 1P at F0 + G1/3, which adds up
// the records of several index quadruples and their orders; two 1s electrons see F0(1s, 1s).
TEST(CoulombNonRelativisticBSpline, OneSAndTwoPShells) {
  BSpline::TBSpline s1 = Hydrogen().s1, p2 = Hydrogen().p2;
  const std::vector<int> kappas = {-1, -2};
  std::vector<SSlaterIntegral> list = Integrals({&s1, &p2}, kappas);
  const double F0 = Integral(list, 0, 1, 0, 1, 0), G1 = Integral(list, 0, 0, 1, 1, 1);
  const double Fss = Integral(list, 0, 0, 0, 0, 0);
  Free(list);
  OperatorType op;
  ASSERT_EQ(CreateOperatorAtomicUNonRelativistic(8, {&s1, &p2}, kappas, Modes{{0}, {1}, {2, 3, 4}, {5, 6, 7}},
                                                 11, &op),
            0);
  const std::vector<double> w = Spectrum(ManyBody(op, 8, 2));
  auto near = [&w](double level) {
    unsigned n = 0;
    for (double x : w) n += std::fabs(x - level) < 1e-10;
    return n;
  };
  EXPECT_EQ(near(F0 - G1 / 3), 9u);
  EXPECT_EQ(near(F0 + G1 / 3), 3u);
  // One electron per shell sees nothing else; with only 1s modes two electrons give F0(1s, 1s).
  for (double x : Spectrum(ManyBody(op, 8, 1))) EXPECT_NEAR(x, 0.0, 1e-13);
  FreeOperator(&op);
  OperatorType s;
  ASSERT_EQ(CreateOperatorAtomicUNonRelativistic(2, {&s1}, {-1}, Modes{{0}, {1}}, 11, &s), 0);
  EXPECT_EQ(LevelCounts(Spectrum(ManyBody(s, 2, 2)), {Fss}, 1e-12), (std::vector<unsigned>{1}));
  EXPECT_NEAR(Fss, 5.0 / 8, 1e-6);
  FreeOperator(&s);
}

TEST(CoulombNonRelativisticBSpline, WithoutIntegralsTheOperatorHasNoTerms) {
  // kappa 0 has no k range at all.
  BSpline::TBSpline s1 = Hydrogen().s1;
  OperatorType op;
  ASSERT_EQ(CreateOperatorAtomicUNonRelativistic(4, {&s1}, {0}, Modes{{}, {}}, 11, &op), 0);
  EXPECT_STREQ(op.Name, "Coulomb Operator");
  EXPECT_EQ(op.NFermion, 4u);
  EXPECT_EQ(OperatorTermCount(op), 0);
  FreeOperator(&op);
}

TEST(CoulombNonRelativisticBSpline, RefusalsLeaveAnEmptyOperator) {
  BSpline::TBSpline p2 = Hydrogen().p2;
  struct Case {
    const char* name;
    std::vector<int> kappas;
    Modes modes;
    std::string message;
  };
  const Case cases[] = {
      {"one list",
       {-2},
       Modes{{0, 1, 2}},
       "Error in CreateOperatorAtomicUNonRelativistic: 1 mode lists for 1 functions, two per function "
       "needed\n"},
      {"short list",
       {-2},
       Modes{{0, 1, 2}, {3, 4}},
       "Error in CreateOperatorAtomicUNonRelativistic: mode list 2 has 2 modes, the shell l = 1 of function "
       "1 needs 3\n"},
      {"no kappa",
       {},
       Modes{{0, 1, 2}, {3, 4, 5}},
       "Error in GetSlaterIntegrals: 0 kappas for 1 functions\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OperatorType op;
    int status = 0;
    EXPECT_EQ(CapturedStdout([&] {
                status = CreateOperatorAtomicUNonRelativistic(6, {&p2}, c.kappas, c.modes, 11, &op);
              }),
              c.message);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(op.NFermion, 6u);
    EXPECT_EQ(OperatorTermCount(op), 0);
    FreeOperator(&op);
  }
}

int Runs(const char* name) {
  for (uint32_t i = 0; i < GlobalTime.N; ++i)
    if (std::strcmp(GlobalTime.Name[i], name) == 0) return GlobalTime.NumberOfRuns[i];
  return 0;
}

TEST(CoulombNonRelativisticBSpline, TimedOnlyWhenTheMaskAsksForIt) {
  BSpline::TBSpline s1 = Hydrogen().s1;
  const uint32_t timeOn = GlobalTimeOn;
  const char* timer = "Create Atomic U Relativistic";
  for (uint32_t mask : {0u, 0x100u}) {
    GlobalTimeOn = mask;
    const int before = Runs(timer);
    OperatorType op;
    ASSERT_EQ(CreateOperatorAtomicUNonRelativistic(2, {&s1}, {-1}, Modes{{0}, {1}}, 11, &op), 0);
    EXPECT_EQ(Runs(timer), before + (mask != 0 ? 1 : 0)) << mask;
    FreeOperator(&op);
  }
  GlobalTimeOn = timeOn;
}

}  // namespace
