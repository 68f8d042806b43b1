// Tests of the cubic-spline records: a natural spline through a line, a clamped spline through
// a cubic (exact second derivatives, twice the halves the spline class stores), one point, the
// knots themselves, and the freed record.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "radial/CubicSpline.h"
#include "radial/CubicSplineRecords.h"

namespace {

// Passed for both end slopes where a test wants natural end conditions; a finite number there
// clamps the spline instead.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A record of the points, with its spline made.
struct Record {
  // Value-initialized, so the type is 0 and the spline pointer null until the constructor's init
  // call fills them in.
  InterpolatingFunctionType f{};
  Record(const std::vector<double>& x, const std::vector<double>& y, double slope0, double slopeN) {
    // The init call must come first, because the loop below writes into the x and y arrays it
    // provides. The check is an EXPECT because gtest's ASSERT macros return from the function,
    // which a constructor does not allow.
    EXPECT_EQ(InitInterpolatingFunctionAsCubicSpline(&f, static_cast<unsigned>(x.size())), 0);
    for (std::size_t i = 0; i < x.size(); ++i) {
      f.spline->x[i] = x[i];
      f.spline->y[i] = y[i];
    }
    // With one point no spline is made and y2 is not filled, so the caller has to set y2[0] before
    // evaluating.
    if (x.size() >= 2) CreateCubicSpline(f.spline, slope0, slopeN);
  }
  ~Record() {
    // Freeing a record whose type is no longer 'C' prints an error, so the destructor skips one
    // that has already been freed.
    if (f.type == 'C') FreeInterpolatingFunction(&f);
  }
};

TEST(CubicSplineRecords, NaturalSplineThroughALineIsTheLine) {
  const std::vector<double> x = {0.0, 0.3, 1.0, 1.7, 3.0}, y = {1.0, 1.6, 3.0, 4.4, 7.0};  // 2x + 1
  Record r(x, y, kNaN, kNaN);
  EXPECT_EQ(r.f.type, 'C');
  EXPECT_EQ(r.f.spline->n, 5u);
  for (unsigned i = 0; i < 5; ++i) EXPECT_NEAR(r.f.spline->y2[i], 0.0, 1e-13) << i;
  // The points -2.0 and 5.5 lie outside the knots 0 to 3 and must follow the same line: at 5.5 the
  // expected value is 12.
  for (double p : {-2.0, 0.0, 0.15, 1.0, 2.2, 3.0, 5.5})
    EXPECT_NEAR(EvaluateInterpolatingFunction(&r.f, p), 2 * p + 1, 1e-12) << p;
}

// A cubic is its own clamped spline once both end slopes are exact, so the uneven knots do not
// matter. Here the slopes are 5.5 at -1 and 13.375 at 3.5.
TEST(CubicSplineRecords, ClampedSplineReproducesACubic) {
  auto cubic = [](double t) { return 0.5 * t * t * t - t * t + 2 * t - 3; };
  auto slope = [](double t) { return 1.5 * t * t - 2 * t + 2; };
  auto second = [](double t) { return 3 * t - 2; };
  const std::vector<double> x = {-1.0, -0.2, 0.5, 1.1, 2.0, 2.4, 3.5};
  std::vector<double> y;
  for (double t : x) y.push_back(cubic(t));
  Record r(x, y, slope(x.front()), slope(x.back()));
  Interpolation::CubicSpline halves;
  halves.Create(x, y, slope(x.front()), slope(x.back()));
  for (std::size_t i = 0; i < x.size(); ++i) {
    EXPECT_NEAR(r.f.spline->y2[i], second(x[i]), 1e-11) << i;
    // The record keeps the full second derivative and the class keeps half of it: at the knot 2.0
    // the record holds about 4 and the class about 2.
    EXPECT_NEAR(r.f.spline->y2[i], 2 * halves.y2[i], 1e-11) << i;
    // Compared without a tolerance: evaluation at a knot has to give back the stored y exactly.
    EXPECT_EQ(EvaluateCubicSpline(r.f.spline, x[i]), y[i]) << "at the knot " << i;
  }
  for (double p : {-1.0, -0.7, 0.0, 0.9, 1.9, 3.2, 3.5})
    EXPECT_NEAR(EvaluateCubicSpline(r.f.spline, p), cubic(p), 1e-11) << p;
  // The array form gives the same second derivatives.
  std::vector<double> y2(x.size());
  // This overload works on plain arrays, and the caller provides y2 with one element for each
  // point.
  CreateCubicSpline(x.data(), y.data(), static_cast<unsigned>(x.size()), slope(x.front()), slope(x.back()),
                    y2.data());
  for (std::size_t i = 0; i < x.size(); ++i) EXPECT_EQ(y2[i], r.f.spline->y2[i]);
}

TEST(CubicSplineRecords, OnePointIsConstant) {
  Record r({2.0}, {5.0}, kNaN, kNaN);
  // Record makes no spline for a single point, so the second derivative is set here.
  r.f.spline->y2[0] = 0;
  for (double p : {-10.0, 2.0, 7.5}) EXPECT_EQ(EvaluateInterpolatingFunction(&r.f, p), 5.0) << p;
}

TEST(CubicSplineRecords, FreedRecordReportsItsKind) {
  InterpolatingFunctionType f{};
  ASSERT_EQ(InitInterpolatingFunctionAsCubicSpline(&f, 3), 0);
  FreeInterpolatingFunction(&f);
  EXPECT_EQ(f.type, 0);
  EXPECT_EQ(f.spline, nullptr);
  double value = 0;
  const std::string out = CapturedStdout([&] { value = EvaluateInterpolatingFunction(&f, 1.0); });
  EXPECT_TRUE(std::isnan(value));
  // The unrecognized type is the zero byte left by the free. A string literal would end at that
  // byte, so it is added as a one-character string.
  EXPECT_EQ(out, std::string("ERROR in Evaluate Interpolating Function. Unrecognized interpolation type \"") +
                     std::string(1, '\0') + "\"");
  // A second free finds type 0 and prints its message, and the record's spline is not freed again.
  const std::string again = CapturedStdout([&] { FreeInterpolatingFunction(&f); });
  EXPECT_EQ(again, std::string("ERROR in Free Interpolating Function. Unrecognized interpolation type \"") +
                       std::string(1, '\0') + "\"");
  // A plain spline record freed twice.
  CubicSplineType s{};
  // InitCubicSpline takes only the record, so the number of points has to be set in n beforehand.
  s.n = 4;
  ASSERT_EQ(InitCubicSpline(&s), 0);
  FreeCubicSpline(&s);
  FreeCubicSpline(&s);
  EXPECT_EQ(s.n, 0u);
  EXPECT_EQ(s.x, nullptr);
}

}  // namespace
