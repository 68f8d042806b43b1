// Natural and clamped cubic splines against polynomials and a smooth function, their stored half
// second derivatives, their messages and the refused inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "radial/CubicSpline.h"

using Interpolation::CubicSpline;

namespace {

// Both messages are kept with their newline, since the tests compare the whole captured output.
// Joining copies of a message therefore also checks how often it was printed.
const std::string kRangeMessage = "error: value out of interpolation range\n";
const std::string kOrderMessage = "error: order of derivative of interpolated function at most 2\n";

// A cubic and its derivatives.
double P(double x) {
  // Nested form of 2x^3 - x^2 + 3x - 1; for example P(1) = ((2 - 1) + 3) - 1 = 3.
  return ((2 * x - 1) * x + 3) * x - 1;
}
double P1(double x) {
  return (6 * x - 2) * x + 3;
}
// The spline stores half of this, 6x - 1, as its coefficient at a knot.
double P2(double x) {
  return 12 * x - 2;
}

// Unevenly spaced on purpose of coverage: the steps are 0.4, 0.7, 0.4, 1.1 and 0.4, so a formula
// that assumes equal steps would not reproduce P.
const std::vector<double> kKnots = {0, 0.4, 1.1, 1.5, 2.6, 3};

// The parameter type double (*)(double) also picks the right overload when std::sin is passed by
// name.
std::vector<double> Sampled(double (*f)(double), const std::vector<double>& xs) {
  std::vector<double> values;
  for (double x : xs) values.push_back(f(x));
  return values;
}

// With the exact slopes of P at both ends the clamped spline is P itself, whatever the knots.
// Tests can therefore compare values, derivatives and extensions directly with P, P1 and P2. Needs
// at least two knots.
CubicSpline ClampedCubic(const std::vector<double>& knots) {
  CubicSpline spline;
  spline.Create(knots, Sampled(P, knots), P1(knots.front()), P1(knots.back()));
  return spline;
}

}  // namespace

TEST(CubicSpline, NaturalSplineReproducesAStraightLine) {
  const std::vector<double> knots = {0, 1, 2.5, 3, 5};
  std::vector<double> values;
  for (double x : knots) values.push_back(2 * x - 1);
  const CubicSpline spline(knots, values);
  EXPECT_EQ(spline.type, "CubicSpline");
  for (double c : spline.GetY2()) EXPECT_NEAR(c, 0, 1e-15);
  // The step 0.125 is exact in binary, so the loop lands on the last knot 5 without passing it.
  // The start at -0.5 also covers the extension below the first knot.
  for (double x = -0.5; x <= 5; x += 0.125) {
    EXPECT_NEAR(spline(x), 2 * x - 1, 1e-13) << "x = " << x;
    EXPECT_NEAR(spline(x, 1), 2, 1e-13) << "x = " << x;
    EXPECT_NEAR(spline(x, 2), 0, 1e-13) << "x = " << x;
  }
}

TEST(CubicSpline, NaturalSplineInterpolatesWithContinuousDerivatives) {
  const std::vector<double> knots = {0, 0.3, 1, 1.2, 2, 3.5};
  const std::vector<double> values = {1, -0.5, 2, 2.5, 0, 1};
  const CubicSpline spline(knots, values);
  const std::vector<double> y2 = spline.GetY2();
  ASSERT_EQ(y2.size(), knots.size());
  // The natural end condition is checked exactly: both end coefficients are zero, not merely
  // small.
  EXPECT_EQ(y2.front(), 0.0);
  EXPECT_EQ(y2.back(), 0.0);
  // Over so short a distance a derivative changes by about 1e-8 times the next derivative, which
  // stays well within the tolerance of 1e-6. A jump between two pieces would not.
  const double delta = 1e-8;
  for (std::size_t i = 0; i < knots.size(); ++i) {
    SCOPED_TRACE("knot " + std::to_string(i));
    EXPECT_NEAR(spline(knots[i]), values[i], 1e-13);
    // The stored coefficient is half the second derivative there.
    EXPECT_NEAR(spline(knots[i], 2), 2 * y2[i], 1e-12);
    // The overload with an index must return the same number as the full vector.
    EXPECT_EQ(spline.GetY2(static_cast<unsigned>(i)), y2[i]);
    // The end knots have a piece on one side only, and a point just above the last knot would be
    // out of range and give NaN.
    if (i == 0 || i + 1 == knots.size()) continue;
    // Left and right pieces meet with equal first and second derivatives.
    EXPECT_NEAR(spline(knots[i] + delta, 1), spline(knots[i], 1), 1e-6);
    EXPECT_NEAR(spline(knots[i] + delta, 2), spline(knots[i], 2), 1e-6);
  }
}

TEST(CubicSpline, ClampedSplineReproducesACubic) {
  // The second set has a single interval. Two points are enough with given end slopes, while the
  // natural form needs three.
  for (const std::vector<double>& knots : {kKnots, std::vector<double>{0.5, 2}}) {
    SCOPED_TRACE(std::to_string(knots.size()) + " knots");
    const CubicSpline spline = ClampedCubic(knots);
    // For example, at the knot 0.4 the second derivative is 12 * 0.4 - 2 = 2.8, so the stored
    // coefficient is 1.4.
    for (std::size_t i = 0; i < knots.size(); ++i) EXPECT_NEAR(spline.GetY2()[i], P2(knots[i]) / 2, 1e-12);
    // The step 0.05 is not exact in binary, so the sum may miss the last knot slightly; the loop
    // condition keeps x from going above it.
    for (double x = knots.front(); x <= knots.back(); x += 0.05) {
      EXPECT_NEAR(spline(x), P(x), 1e-12) << "x = " << x;
      EXPECT_NEAR(spline(x, 1), P1(x), 1e-11) << "x = " << x;
      EXPECT_NEAR(spline(x, 2), P2(x), 1e-10) << "x = " << x;
    }
    // The first and last pieces are the cubic itself, so extending them gives the cubic.
    EXPECT_NEAR(spline(knots.front() - 0.5), P(knots.front() - 0.5), 1e-11);
    // The vector form is needed here, because the scalar call prints the range message and returns
    // NaN above the last knot.
    const std::vector<double> beyond = spline(std::vector<double>{knots.back() + 0.5});
    EXPECT_NEAR(beyond[0], P(knots.back() + 0.5), 1e-11);
  }
}

// sin'' vanishes at 0 and pi, so the natural end conditions hold and the error falls as h^4.
TEST(CubicSpline, NaturalSplineOfSineConvergesAsTheFourthPowerOfTheStep) {
  const double pi = std::acos(-1.0);
  std::vector<double> errors;
  // Each entry halves the step of the one before, so an error proportional to h^4 should fall by a
  // factor near 2^4 = 16.
  for (int intervals : {8, 16, 32, 64}) {
    std::vector<double> knots;
    for (int i = 0; i <= intervals; ++i) knots.push_back(pi * i / intervals);
    const CubicSpline spline(knots, Sampled(std::sin, knots));
    std::vector<double> points;
    for (int k = 0; k <= 2000; ++k) points.push_back(pi * k / 2000);
    // The vector form extends the last piece, so a final sample rounded slightly above the last
    // knot would still get a value.
    const std::vector<double> values = spline(points);
    double error = 0;
    for (std::size_t k = 0; k < points.size(); ++k)
      error = std::fmax(error, std::fabs(values[k] - std::sin(points[k])));
    errors.push_back(error);
  }
  for (std::size_t k = 1; k < errors.size(); ++k) {
    // The bounds 14 and 18 bracket the ideal ratio 16. Third-order convergence would give about 8
    // and fail the lower bound, fifth-order about 32 and fail the upper one.
    EXPECT_GT(errors[k - 1] / errors[k], 14) << "halving step " << k;
    EXPECT_LT(errors[k - 1] / errors[k], 18) << "halving step " << k;
  }
}

// The range is closed at the last knot: 3.0 is accepted and 3.01 is not. Points below the first
// knot are extended silently, as -0.1 shows, and a NaN argument counts as out of range.
TEST(CubicSpline, RangeAndOrderMessages) {
  const CubicSpline spline = ClampedCubic(kKnots);
  double value = 0;
  EXPECT_EQ(CapturedStdout([&] { value = spline(3.01); }), kRangeMessage);
  EXPECT_TRUE(std::isnan(value));
  EXPECT_EQ(CapturedStdout([&] { value = spline(std::nan("")); }), kRangeMessage);
  EXPECT_TRUE(std::isnan(value));
  EXPECT_EQ(CapturedStdout([&] { value = spline(3.0); }), "");
  EXPECT_NEAR(value, P(3.0), 1e-12);
  EXPECT_EQ(CapturedStdout([&] { value = spline(-0.1, 1); }), "");
  EXPECT_NEAR(value, P1(-0.1), 1e-11);
  // The order is looked at only inside the range.
  EXPECT_EQ(CapturedStdout([&] { value = spline(1.0, 3); }), kOrderMessage);
  EXPECT_TRUE(std::isnan(value));
  // Both the point and the order are unacceptable here, and only the range message may appear.
  EXPECT_EQ(CapturedStdout([&] { value = spline(4.0, 3); }), kRangeMessage);
  EXPECT_TRUE(std::isnan(value));
}

// With a derivative order, the vector form writes only the points it accepts. The point 4 and the
// NaN keep the initial 0 and print nothing, so a 0 in the result can also mean that no derivative
// was computed.
TEST(CubicSpline, VectorDerivativesLeavePointsAboveTheRangeAtZero) {
  const CubicSpline spline = ClampedCubic(kKnots);
  const std::vector<double> points = {0.5, 4, 1, std::nan("")};
  std::vector<double> result;
  EXPECT_EQ(CapturedStdout([&] { result = spline(points, 1); }), "");
  ASSERT_EQ(result.size(), 4u);
  EXPECT_NEAR(result[0], P1(0.5), 1e-11);
  EXPECT_EQ(result[1], 0.0);
  EXPECT_NEAR(result[2], P1(1), 1e-11);
  EXPECT_EQ(result[3], 0.0);
  // The plain vector form extends the last cubic instead.
  EXPECT_EQ(CapturedStdout([&] { result = spline(points); }), "");
  EXPECT_NEAR(result[1], P(4), 1e-10);
  // Without an order no point is skipped, so the NaN argument carries through to its result.
  EXPECT_TRUE(std::isnan(result[3]));
  // Too high an order: one message and NaN for each point inside the range.
  EXPECT_EQ(CapturedStdout([&] { result = spline(points, 3); }), kOrderMessage + kOrderMessage);
  EXPECT_TRUE(std::isnan(result[0]));
  EXPECT_EQ(result[1], 0.0);
  EXPECT_TRUE(std::isnan(result[2]));
  EXPECT_EQ(result[3], 0.0);
}

TEST(CubicSpline, RefusesTooFewPointsAndUnequalLengths) {
  struct Case {
    const char* what;
    std::vector<double> knots, values;
    // Selects the Create overload: with end slopes, here 1 and 1, or without.
    bool clamped;
  };
  const Case cases[] = {
      {"natural, 2 points", {0, 1}, {0, 1}, false},
      {"natural, no points", {}, {}, false},
      {"natural, fewer values", {0, 1, 2}, {0, 1}, false},
      {"natural, more values", {0, 1, 2}, {0, 1, 2, 3}, false},
      {"clamped, 1 point", {0}, {0}, true},
      {"clamped, no points", {}, {}, true},
      {"clamped, fewer values", {0, 1, 2}, {0, 1}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CubicSpline spline = ClampedCubic(kKnots);
    // A refused Create must leave the old spline whole, so the copy is compared with x, y and y2
    // after the exception.
    const CubicSpline before = spline;
    if (c.clamped) {
      EXPECT_THROW(spline.Create(c.knots, c.values, 1, 1), std::invalid_argument);
    } else {
      EXPECT_THROW(spline.Create(c.knots, c.values), std::invalid_argument);
      EXPECT_THROW(CubicSpline(c.knots, c.values), std::invalid_argument);
    }
    EXPECT_EQ(spline.x, before.x);
    EXPECT_EQ(spline.y, before.y);
    EXPECT_EQ(spline.y2, before.y2);
  }
  try {
    CubicSpline({0, 1}, {0, 1});
    // Reached only if the constructor did not throw. The handler below then pins the full text,
    // including the number of points received.
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "natural cubic spline: needs at least 3 points, got 2");
  }
}
