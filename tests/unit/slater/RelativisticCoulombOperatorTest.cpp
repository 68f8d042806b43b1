// The Coulomb operator of relativistic shells on interpolating functions: the trapezoidal double
// sum against a direct evaluation, the power table, the p^2 levels in jj coupling, one term set per
// symmetry class, the same operator on any thread count, and the refusals.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "builders/BuilderTestUtil.h"
#include "builders/CoulombOperators.h"
#include "operator/Operator.h"
#include "operator/OperatorAlgebra.h"
#include "radial/CubicSpline.h"
#include "slater/RelativisticCoulombOperator.h"
#include "slater/SlaterTestSupport.h"
#include "slater/SlaterTuple.h"

namespace {

using builder_test::LevelCounts;
using builder_test::ManyBody;
using builder_test::MaxDiff;
using builder_test::Spectrum;
using slater_test::P1s;
using slater_test::P2p;
using slater_test::QuadraticGrid;
using Vec = std::vector<double>;

// The spline keeps the sampled values in y, which the tests pass on to Slater_Integrate as plain
// tables on the same grid x.
Interpolation::CubicSpline Tabulated(const Vec& x, double (*f)(double)) {
  Vec y(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) y[i] = f(x[i]);
  return Interpolation::CubicSpline(x, y);
}

// A nonzero small component for the s shell, so that the class comparison below also covers the
// small-component products.
double Q1s(double r) {
  return 0.1 * r * std::exp(-1.3 * r);
}
double Zero(double) {
  return 0;
}

TEST(RelativisticCoulombOperator, DoubleSumAndPowerTable) {
  const Vec x = {0, 0.5, 1.5, 2.0, 3.5};
  Vec powers;
  // The largest |kappa| sets the number of rows: 2|kappa| + 1, which is 3 here and 7 for kappa -3.
  // That is the highest multipole 2j plus one more power for r^(k+1).
  Init_Slater_Kernel({-1, 1}, x, powers);
  EXPECT_EQ(powers.size(), 3 * x.size());  // rows 0, 1 and 2 only
  Init_Slater_Kernel({-3, 2}, x, powers);
  ASSERT_EQ(powers.size(), 7 * x.size());
  // The table is stored power by power, so x[i]^k is at k * x.size() + i; here k = 4 and x[2] =
  // 1.5.
  EXPECT_EQ(powers[4 * 5 + 2], std::pow(1.5, 4));
  // R^k as the plain double sum over the interior points with r<^k / r>^(k+1).
  const Vec P1 = {0, 1, 2, 3, 4}, P2 = {0, 2, 1, 0.5, 1}, P3 = {1, 1, 1, 2, 2}, P4 = {0, 3, 2, 1, 1};
  const Vec Q1 = {0, 0.1, 0.2, 0.1, 0}, Q2 = {0, 0.3, 0.1, 0.2, 0}, Q3 = {0, 1, 1, 1, 1},
            Q4 = {0, 0.2, 0.2, 0.1, 0};
  // k = 3 needs the fourth power, so this loop relies on the wider table of the second
  // Init_Slater_Kernel call.
  for (int k = 0; k <= 3; ++k) {
    double direct = 0;
    // The end points carry no weight. P1 * P3 and P2 * P4 are nonzero at the last point, so a sum
    // that took it in would differ.
    for (int i = 1; i < 4; ++i)
      for (int j = 1; j < 4; ++j) {
        // Half the distance between the two neighbours: 0.75, 0.75 and 1 for the three interior
        // points.
        const double wi = (x[i + 1] - x[i - 1]) / 2, wj = (x[j + 1] - x[j - 1]) / 2;
        const double small = std::min(x[i], x[j]), large = std::max(x[i], x[j]);
        // Functions 1 and 3 form the density of the first electron, 2 and 4 that of the second;
        // large and small products add up before the kernel is applied.
        direct += wi * wj * (P1[i] * P3[i] + Q1[i] * Q3[i]) * (P2[j] * P4[j] + Q2[j] * Q4[j]) *
                  std::pow(small, k) / std::pow(large, k + 1);
      }
    EXPECT_NEAR(Slater_Integrate(x, powers, k, P1, P2, P3, P4, Q1, Q2, Q3, Q4), direct,
                1e-13 * std::fabs(direct));
    const Vec zero(5, 0.0);
    // With zero small components the tabulated form must agree with the overload that takes
    // neither a power table nor small components.
    const double plain = Slater_Integrate(x, powers, k, P1, P2, P3, P4, zero, zero, zero, zero);
    EXPECT_NEAR(Slater_Integrate(k, x, P1, P2, P3, P4), plain, 1e-13 * std::fabs(plain));
  }
  // A grid of one or two points has no interior point.
  EXPECT_EQ(Slater_Integrate(0, {1, 2}, {1, 1}, {1, 1}, {1, 1}, {1, 1}), 0.0);
}

TEST(RelativisticCoulombOperator, P2LevelsInJJCoupling) {
  const Vec x = QuadraticGrid(300, 60);
  Interpolation::CubicSpline p = Tabulated(x, P2p), zero = Tabulated(x, Zero);
  Vec powers;
  // kappa -2 alone is enough for both shells, as its j = 3/2 is the larger and covers k = 0 and 2.
  Init_Slater_Kernel({-2}, x, powers);
  const double F0 = Slater_Integrate(x, powers, 0, p.y, p.y, p.y, p.y, zero.y, zero.y, zero.y, zero.y);
  const double F2 = Slater_Integrate(x, powers, 2, p.y, p.y, p.y, p.y, zero.y, zero.y, zero.y, zero.y);
  // The loose tolerance allows for the error of the grid. The levels below are compared with these
  // same discrete integrals and can therefore be held to 1e-12.
  EXPECT_NEAR(F0, 93.0 / 512, 2e-3);
  EXPECT_NEAR(F2, 45.0 / 512, 2e-3);
  OperatorType op;
  // p1/2 on modes 0-1 and p3/2 on modes 2-5 share one radial function. Without spin-orbit
  // splitting, jj coupling must then reproduce the LS terms of p^2.
  ASSERT_EQ(
      Create_Relativistic_Coulomb_Operator({&p, &p}, {&zero, &zero}, {{0, 1}, {2, 3, 4, 5}}, {1, -2}, 6, &op),
      0);
  EXPECT_EQ(std::string(op.Name), "Coulomb Operator");
  const std::vector<double> w = Spectrum(ManyBody(op, 6, 2));
  // The terms 3P, 1D and 1S with 9, 5 and 1 states fill the 15 determinants of two electrons in
  // six modes. With the exact integrals they lie near 0.164, 0.185 and 0.217.
  EXPECT_EQ(LevelCounts(w, {F0 - F2 / 5, F0 + F2 / 25, F0 + 2 * F2 / 5}, 1e-12),
            (std::vector<unsigned>{9, 5, 1}));
  FreeOperator(&op);
}

TEST(RelativisticCoulombOperator, EachClassOnceAndTheSameOnAnyThreadCount) {
  const Vec x = QuadraticGrid(80, 30);
  Interpolation::CubicSpline s = Tabulated(x, P1s), sq = Tabulated(x, Q1s), p = Tabulated(x, P2p),
                             zero = Tabulated(x, Zero);
  const std::vector<Interpolation::InterpolatingFunction*> large = {&s, &p, &p}, small = {&sq, &zero, &zero};
  const std::vector<std::vector<uint16_t>> modes = {{0, 1}, {2, 3}, {4, 5, 6, 7}};
  const std::vector<int> kappas = {-1, 1, -2};
  // The sum over the classes of the tuple map, each with its distinct orders.
  Vec powers;
  Init_Slater_Kernel(kappas, x, powers);
  OperatorType reference;
  // The first class is built straight into reference; each later one goes into term, is added and
  // then freed. On the first pass term is left unbuilt and must not be freed.
  bool first = true;
  for (const auto& [index, kappa] : CreateSlaterTuple(kappas)) {
    const int a = index[0], b = index[1], c = index[2], d = index[3];
    int kmin = 0, kmax = 0;
    KRange(kappa[0], kappa[1], kappa[2], kappa[3], kmin, kmax);
    Vec values;
    // Parity lets k advance in steps of two, so values[m] belongs to k = kmin + 2m.
    for (int k = kmin; k <= kmax; k += 2)
      values.push_back(Slater_Integrate(x, powers, k, large[a]->y, large[b]->y, large[c]->y, large[d]->y,
                                        small[a]->y, small[b]->y, small[c]->y, small[d]->y));
    OperatorType term;
    EXPECT_EQ(CreateOperatorAtomicURelativisticOneIntegral(
                  8, kappa[0], kappa[1], kappa[2], kappa[3], modes[a].data(), modes[b].data(),
                  modes[c].data(), modes[d].data(), values.data(), a, b, c, d, first ? &reference : &term),
              0);
    if (!first) {
      OperatorAdd(&reference, term, 1.0, 0.0);
      FreeOperator(&term);
    }
    first = false;
  }
  const builder_test::Dense expected = ManyBody(reference, 8, 2);
  FreeOperator(&reference);
  // The thread setting outlives the test, so it is put back after the loop.
  const int saved = omp_get_max_threads();
  for (int threads : {1, 2, 4}) {
    omp_set_num_threads(threads);
    OperatorType op;
    ASSERT_EQ(Create_Relativistic_Coulomb_Operator(large, small, modes, kappas, 8, &op), 0);
    // The tolerance is relative to the largest element, because the order of summation, and with
    // it the rounding, may change with the number of threads.
    double scale = 0;
    for (const auto& v : expected.a) scale = std::max(scale, std::abs(v));
    EXPECT_LT(MaxDiff(ManyBody(op, 8, 2), expected), 1e-12 * scale) << threads;
    FreeOperator(&op);
  }
  omp_set_num_threads(saved);
}

TEST(RelativisticCoulombOperator, RefusedShellsLeaveAnOperatorWithoutTerms) {
  const Vec x = QuadraticGrid(20, 10);
  // Ten points against the twenty of the first function, which trips the length check for shell 2.
  Interpolation::CubicSpline p = Tabulated(x, P2p), shortOne = Tabulated(QuadraticGrid(10, 10), P2p);
  struct Case {
    std::vector<Interpolation::InterpolatingFunction*> large, small;
    std::vector<std::vector<uint16_t>> modes;
    const char* message;
  };
  // Each case breaks one condition: no functions, a function with too few values, a mode list too
  // short for its kappa, and a mode number outside the four modes of the operator.
  const Case cases[] = {
      {{}, {}, {}, "no shells"},
      {{&p, &shortOne},
       {&p, &p},
       {{0, 1}, {2, 3}},
       "the values of shell 2 are fewer than the 20 grid points"},
      {{&p}, {&p}, {{0}}, "index list 1 holds 1 modes, kappa -1 needs 2"},
      {{&p}, {&p}, {{0, 9}}, "index list 1 names mode 9 of 4"},
  };
  for (const Case& c : cases) {
    OperatorType op;
    const std::string text = CapturedStdout([&] {
      // Two kappas are passed in every case, also where there is one function or none; the
      // expected messages still name the functions or mode lists.
      EXPECT_EQ(Create_Relativistic_Coulomb_Operator(c.large, c.small, c.modes, {-1, -1}, 4, &op), 1);
    });
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
    // A refused call must still leave an operator that can be used and freed. Two electrons in
    // four modes give the 6 x 6 matrix, and the tiny bound demands zero elements, since the
    // comparison is strict.
    EXPECT_EQ(op.NFermion, 4u);
    EXPECT_LT(MaxDiff(ManyBody(op, 4, 2), builder_test::Dense(6)), 1e-300);
    FreeOperator(&op);
  }
}

}  // namespace
