// What every interpolating function shares: the base class's refusals, the interval search
// (a point on a knot belongs to the interval on its left), vector evaluation that agrees with
// scalar calls in any order of points, and functions with fewer than two knots.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "radial/CubicHermiteSpline.h"
#include "radial/CubicSpline.h"
#include "radial/InterpolatingFunction.h"

using Interpolation::CubicHermiteSpline;
using Interpolation::CubicSpline;
using Interpolation::InterpolatingFunction;

namespace {

const std::string kRangeMessage = "error: value out of interpolation range\n";

const std::vector<double> kKnots = {0, 1, 1.5, 2.5, 4};
const std::vector<double> kValues = {1, -1, 0.5, 3, 2};

// One function of each kind through the same points, held through the base.
std::vector<std::unique_ptr<InterpolatingFunction>> BothKinds() {
  std::vector<std::unique_ptr<InterpolatingFunction>> functions;
  functions.push_back(std::make_unique<CubicSpline>(kKnots, kValues));
  functions.push_back(std::make_unique<CubicHermiteSpline>(kKnots, kValues));
  return functions;
}

void ExpectSameNumber(double a, double b) {
  if (std::isnan(a)) {
    EXPECT_TRUE(std::isnan(b));
  } else {
    EXPECT_EQ(a, b);
  }
}

}  // namespace

TEST(InterpolatingFunction, BareBaseInterpolatesNothing) {
  InterpolatingFunction base;
  EXPECT_EQ(base.type, "");
  EXPECT_EQ(CapturedStdout([&] { base.Create({0, 1}, {2, 3}); }), "you should not see this message\n");
  EXPECT_TRUE(base.x.empty());
  EXPECT_TRUE(base.y.empty());
  const std::string message = "error: call of virtual InterpolatingFunction::operator()\n";
  EXPECT_EQ(CapturedStdout([&] {
              EXPECT_TRUE(std::isnan(base(0.5)));
              EXPECT_TRUE(std::isnan(base(0.5, 1)));
              EXPECT_TRUE(base(std::vector<double>{0.5}).empty());
              EXPECT_TRUE(base(std::vector<double>{0.5}, 1).empty());
            }),
            message + message + message + message);
}

TEST(InterpolatingFunction, VectorEvaluationAgreesWithScalarCalls) {
  const std::vector<std::vector<double>> lists = {
      {3, 1, 2},                               // restarts after 3, and after nothing else
      {-0.5, 0, 0.2, 1, 1, 1.5, 2.5, 3.9, 4},  // ascending, knots and a point below x_0 included
      {4, 2.5, 1.5, 1, 0, -0.5},               // descending: a restart at every step
      {0.3, 3.5, 0.7, 0.7, 2.6, 1.2, 4},       // unsorted
  };
  for (const auto& f : BothKinds()) {
    for (const std::vector<double>& points : lists) {
      for (unsigned order = 0; order <= 2; ++order) {
        SCOPED_TRACE(f->type + ", order " + std::to_string(order) + ", " + std::to_string(points.size()) +
                     " points");
        const std::vector<double> values = order == 0 ? (*f)(points) : (*f)(points, order);
        ASSERT_EQ(values.size(), points.size());
        for (std::size_t k = 0; k < points.size(); ++k) ExpectSameNumber(values[k], (*f)(points[k], order));
      }
    }
  }
}

TEST(InterpolatingFunction, NanPointDoesNotDisturbTheNextOnes) {
  const std::vector<double> points = {3, std::nan(""), 0.5, 2};
  for (const auto& f : BothKinds()) {
    SCOPED_TRACE(f->type);
    std::vector<double> values;
    EXPECT_EQ(CapturedStdout([&] { values = (*f)(points); }), "");
    EXPECT_TRUE(std::isnan(values[1]));
    QuietStdout quiet;
    for (std::size_t k : {0u, 2u, 3u}) EXPECT_EQ(values[k], (*f)(points[k]));
  }
}

TEST(InterpolatingFunction, PointOnAKnotUsesTheIntervalOnItsLeft) {
  // The Hermite spline's second derivative jumps at its knots: the value at a knot is the limit
  // from the left, in the scalar and in the vector form.
  const CubicHermiteSpline spline(kKnots, kValues);
  for (std::size_t i = 1; i + 1 < kKnots.size(); ++i) {
    SCOPED_TRACE("knot " + std::to_string(i));
    const double left = spline(kKnots[i] - 1e-9, 2), right = spline(kKnots[i] + 1e-9, 2);
    ASSERT_GT(std::fabs(left - right), 1e-3);
    EXPECT_NEAR(spline(kKnots[i], 2), left, 1e-6);
    EXPECT_NEAR(spline(std::vector<double>{kKnots[i]}, 2)[0], left, 1e-6);
  }
  // x_0 uses the first interval.
  EXPECT_NEAR(spline(0.0, 2), spline(1e-9, 2), 1e-6);
}

TEST(InterpolatingFunction, FewerThanTwoKnotsGiveNan) {
  CubicSpline oneKnot;
  oneKnot.x = {1};
  oneKnot.y = {2};
  oneKnot.y2 = {0};
  CubicHermiteSpline oneHermiteKnot;
  oneHermiteKnot.x = {1};
  oneHermiteKnot.y = {2};
  oneHermiteKnot.m = {0};
  CubicSpline emptySpline;
  CubicHermiteSpline emptyHermite;
  const InterpolatingFunction* functions[] = {&oneKnot, &oneHermiteKnot, &emptySpline, &emptyHermite};
  const std::vector<double> points = {0.5, 1, 2};
  for (const InterpolatingFunction* f : functions) {
    SCOPED_TRACE(f->type + " with " + std::to_string(f->x.size()) + " knots");
    double value = 0;
    EXPECT_EQ(CapturedStdout([&] { value = (*f)(1.0); }), kRangeMessage);
    EXPECT_TRUE(std::isnan(value));
    EXPECT_EQ(CapturedStdout([&] { value = (*f)(1.0, 1); }), kRangeMessage);
    EXPECT_TRUE(std::isnan(value));
    for (unsigned order : {0u, 1u, 3u}) {
      std::vector<double> values;
      EXPECT_EQ(CapturedStdout([&] { values = order == 0 ? (*f)(points) : (*f)(points, order); }), "");
      ASSERT_EQ(values.size(), points.size());
      for (double v : values) EXPECT_TRUE(std::isnan(v));
    }
  }
}
