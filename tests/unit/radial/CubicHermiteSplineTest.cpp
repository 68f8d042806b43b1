// Cubic Hermite splines: exact slopes reproduce a cubic, estimated slopes keep monotone data
// monotone (the limiter), derivatives of every order, and the refused inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "radial/CubicHermiteSpline.h"

using Interpolation::CubicHermiteSpline;

namespace {

double P(double x) {
  return ((-x + 2) * x + 0.5) * x + 4;
}
double P1(double x) {
  return (-3 * x + 4) * x + 0.5;
}
double P2(double x) {
  return -6 * x + 4;
}

}  // namespace

TEST(CubicHermiteSpline, ExactSlopesReproduceACubic) {
  const std::vector<double> knots = {-1, 0.2, 0.5, 2, 2.7};
  std::vector<double> values, slopes;
  for (double x : knots) {
    values.push_back(P(x));
    slopes.push_back(P1(x));
  }
  const CubicHermiteSpline spline(knots, values, slopes);
  EXPECT_EQ(spline.type, "CubicHermiteSpline");
  for (double x = -1.5; x <= 2.7; x += 0.05) {
    EXPECT_NEAR(spline(x), P(x), 1e-12) << "x = " << x;
    EXPECT_NEAR(spline(x, 1), P1(x), 1e-11) << "x = " << x;
    EXPECT_NEAR(spline(x, 2), P2(x), 1e-10) << "x = " << x;
    EXPECT_NEAR(spline(x, 3), -6, 1e-9) << "x = " << x;
  }
  // Order 4 and above vanish, silently; the vector form extends the last cubic.
  EXPECT_EQ(CapturedStdout([&] {
              EXPECT_EQ(spline(1.0, 4), 0.0);
              EXPECT_EQ(spline(1.0, 10), 0.0);
              EXPECT_EQ(spline(std::vector<double>{0.0, 2.0}, 4), (std::vector<double>{0, 0}));
              EXPECT_NEAR(spline(std::vector<double>{3.5})[0], P(3.5), 1e-10);
            }),
            "");
  double value = 0;
  EXPECT_EQ(CapturedStdout([&] { value = spline(2.8, 4); }), "error: value out of interpolation range\n");
  EXPECT_TRUE(std::isnan(value));
}

TEST(CubicHermiteSpline, LimiterScalesBothSlopesOfAnInterval) {
  // Secants 1 and 5: the middle slope starts at 3, the first interval has alpha + beta = 1 + 3 = 4,
  // so both its slopes shrink by 3/4 before the second interval (alpha + beta = 0.45 + 1) is seen.
  const CubicHermiteSpline spline({0, 1, 2}, {0, 1, 6});
  ASSERT_EQ(spline.m.size(), 3u);
  EXPECT_DOUBLE_EQ(spline.m[0], 0.75);
  EXPECT_DOUBLE_EQ(spline.m[1], 2.25);
  EXPECT_DOUBLE_EQ(spline.m[2], 5);
  // A flat interval gets slope 0 at both ends; at a local maximum the averaged slope points
  // against one neighbouring secant and that interval's slopes both become 0.
  EXPECT_EQ(CubicHermiteSpline({0, 1, 2, 3}, {0, 1, 1, 2}).m, (std::vector<double>{1, 0, 0, 1}));
  const CubicHermiteSpline peak({0, 1, 2}, {0, 2, 1});
  EXPECT_EQ(peak.m, (std::vector<double>{2, 0, 0}));
}

TEST(CubicHermiteSpline, MonotoneDataGiveAMonotoneInterpolant) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> step(0.05, 1), rise(0, 1);
  for (int trial = 0; trial < 20; ++trial) {
    std::vector<double> knots = {0}, values = {0};
    for (int i = 0; i < 12; ++i) {
      knots.push_back(knots.back() + step(random));
      // Flat stretches and sudden steep rises, where an unlimited cubic overshoots.
      const double r = rise(random);
      values.push_back(values.back() + (r < 0.3 ? 0 : r < 0.8 ? r : 20 * r));
    }
    const CubicHermiteSpline spline(knots, values);
    std::vector<double> points;
    for (double x = knots.front(); x <= knots.back(); x += 0.001) points.push_back(x);
    const std::vector<double> sampled = spline(points);
    for (std::size_t k = 1; k < sampled.size(); ++k)
      ASSERT_GE(sampled[k], sampled[k - 1] - 1e-12) << "trial " << trial << " at x = " << points[k];
  }
}

TEST(CubicHermiteSpline, RefusesTooFewPointsAndUnequalLengths) {
  struct Case {
    const char* what;
    std::vector<double> knots, values, slopes;
    bool withSlopes;
  };
  const Case cases[] = {
      {"1 point", {0}, {0}, {}, false},
      {"no points", {}, {}, {}, false},
      {"fewer values", {0, 1, 2}, {0, 1}, {}, false},
      {"1 point with a slope", {0}, {0}, {1}, true},
      {"fewer slopes", {0, 1, 2}, {0, 1, 2}, {1, 1}, true},
      {"more slopes", {0, 1}, {0, 1}, {1, 1, 1}, true},
      {"fewer values with slopes", {0, 1, 2}, {0, 1}, {1, 1, 1}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CubicHermiteSpline spline({0, 1}, {0, 1});
    if (c.withSlopes) {
      EXPECT_THROW(spline.Create(c.knots, c.values, c.slopes), std::invalid_argument);
      EXPECT_THROW(CubicHermiteSpline(c.knots, c.values, c.slopes), std::invalid_argument);
    } else {
      EXPECT_THROW(spline.Create(c.knots, c.values), std::invalid_argument);
      EXPECT_THROW(CubicHermiteSpline(c.knots, c.values), std::invalid_argument);
    }
    EXPECT_EQ(spline.x, (std::vector<double>{0, 1}));
    EXPECT_EQ(spline.m, (std::vector<double>{1, 1}));
  }
}
