// Exact multipole integrals of cubic splines: interval by interval against a 20-point
// Gauss-Legendre integration of the splines' own evaluation times x^a (nodes computed here),
// a cubic against its analytic integral, the refusals, and the overloads that a call with two
// splines can reach.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "radial/MultipoleIntegrals.h"
#include "radial/SplineMultipoleIntegrals.h"
#include "support/GaussLegendreRule.h"

namespace {

using Interpolation::CubicSpline;
using Interpolation::InterpolatingFunction;

double Quadrature(const CubicSpline& s1, const CubicSpline& s2, unsigned i, int a) {
  std::vector<double> x, w;
  test_support::GaussLegendreRule(20, &x, &w);
  const double lo = s1.x[i], hi = s1.x[i + 1];
  double sum = 0;
  for (size_t j = 0; j < x.size(); j++) {
    const double r = ((x[j] + 1) * hi + (1 - x[j]) * lo) / 2;
    sum += w[j] * s1(r) * s2(r) * std::pow(r, a);
  }
  return sum * (hi - lo) / 2;
}

TEST(SplineMultipoleIntegrals, ClosedFormAgreesWithGaussLegendreOnEveryInterval) {
  const std::vector<double> knots = {0.1, 0.35, 0.8, 1.0, 1.9, 2.5, 4.0};
  std::vector<double> f, g;
  for (double r : knots) {
    f.push_back(r * std::exp(-r));
    g.push_back(std::sin(2 * r) + 0.3 * r * r);
  }
  const CubicSpline s1(knots, f), s2(knots, g);
  CubicSpline clamped;
  clamped.Create(knots, g, 1.5, -0.5);
  for (const CubicSpline* other : {&s2, static_cast<const CubicSpline*>(&clamped)})
    for (int a = 0; a <= 4; a++) {
      double whole = 0;
      for (unsigned i = 0; i + 1 < knots.size(); i++) {
        const double exact = Quad::GetMultipoleIntegral(s1, *other, i, a);
        const double reference = Quadrature(s1, *other, i, a);
        EXPECT_NEAR(exact, reference, 1e-12 * std::fabs(reference) + 1e-15) << "interval " << i << " a " << a;
        whole += reference;
      }
      EXPECT_NEAR(Quad::GetMultipoleIntegral(s1, *other, a), whole, 1e-12 * std::fabs(whole)) << a;
    }
}

TEST(SplineMultipoleIntegrals, CubicPieceGivesTheAnalyticIntegral) {
  // Through the points of x^3 - x with its exact end slopes the clamped spline is the cubic.
  const std::vector<double> knots = {1, 2, 3};
  std::vector<double> values;
  for (double x : knots) values.push_back(x * x * x - x);
  CubicSpline c;
  c.Create(knots, values, 2, 26);
  CubicSpline one;
  one.Create(knots, {1, 1, 1}, 0, 0);
  // int_1^3 (x^3 - x) x^2 dx = [x^6/6 - x^4/4]_1^3 = 121.5 - 20 - (1/6 - 1/4).
  const double exact = (729.0 / 6 - 81.0 / 4) - (1.0 / 6 - 1.0 / 4);
  EXPECT_NEAR(Quad::GetMultipoleIntegral(c, one, 2), exact, 1e-12 * exact);
  // A power below -7: int_1^3 (x^3 - x) x^-8 dx = [-x^-4 / 4 + x^-6 / 6]_1^3.
  const double below = (-1.0 / 324 + 1.0 / 4374) - (-1.0 / 4 + 1.0 / 6);
  EXPECT_NEAR(Quad::GetMultipoleIntegral(c, one, -8), below, 1e-12 * std::fabs(below));
  // Between -7 and -1 the closed form divides by zero.
  EXPECT_FALSE(std::isfinite(Quad::GetMultipoleIntegral(c, one, -2)));
}

TEST(SplineMultipoleIntegrals, DifferentGridsSmallSplinesAndMissingIntervals) {
  const CubicSpline five({0, 1, 2, 3, 4}, {1, 2, 1, 2, 1}), six({0, 1, 2, 3, 4, 5}, {1, 2, 1, 2, 1, 2});
  double r = 0;
  const std::string printed = CapturedStdout([&] { r = Quad::GetMultipoleIntegral(five, six, 2); });
  EXPECT_TRUE(std::isnan(r));
  EXPECT_EQ(printed, "error in GetMultipoleIntegral: grids are not the same.\n");
  CubicSpline single, empty;
  single.x = {1};
  single.y = {2};
  single.y2 = {0};
  EXPECT_EQ(Quad::GetMultipoleIntegral(single, single, 3), 0.0);
  EXPECT_EQ(Quad::GetMultipoleIntegral(empty, empty, 0), 0.0);
  const std::string missing =
      CapturedStdout([&] { EXPECT_TRUE(std::isnan(Quad::GetMultipoleIntegral(five, five, 4u, 1))); });
  EXPECT_NE(missing.find("interval 4"), std::string::npos);
}

// Whether a call of Quad::GetMultipoleIntegral with these argument types compiles.
template <class, class A, class B, class I, class J>
struct Callable : std::false_type {};
template <class A, class B, class I, class J>
struct Callable<std::void_t<decltype(Quad::GetMultipoleIntegral(std::declval<A>(), std::declval<B>(),
                                                                std::declval<I>(), std::declval<J>()))>,
                A, B, I, J> : std::true_type {};

TEST(SplineMultipoleIntegrals, OverloadsNeverChooseByConversion) {
  using S = const CubicSpline&;
  using F = const InterpolatingFunction&;
  static_assert(Callable<void, S, S, unsigned, int>::value, "interval form with exact types");
  static_assert(!Callable<void, S, S, int, int>::value, "two int literals with splines are refused");
  static_assert(!Callable<void, S, S, int, unsigned>::value,
                "the rule form's types with splines are refused");
  static_assert(!Callable<void, S, S, long, int>::value, "other integer types are refused");
  static_assert(Callable<void, F, F, int, unsigned>::value, "the rule form takes the base class");
  static_assert(Callable<void, F, F, int, int>::value, "and converts its integers as before");
  // The rule form's value through the base class is that of the tabulated rule: exact here.
  const CubicSpline line({0, 1, 2}, {0, 1, 2});
  const InterpolatingFunction& base = line;
  EXPECT_NEAR(Quad::GetMultipoleIntegral(base, base, 0, 3u), Quad::GetMultipoleIntegral(line, line, 0), 1e-5);
}

}  // namespace
