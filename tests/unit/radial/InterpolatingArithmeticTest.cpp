// Arithmetic, comparison and integration of interpolating functions: exact sums and differences
// of cubic splines, refits through the result's own kind, the merged grids, the equality
// tolerance, and integrals against the exact integrals of polynomials.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "radial/BSpline.h"
#include "radial/CubicHermiteSpline.h"
#include "radial/CubicSpline.h"
#include "radial/InterpolatingArithmetic.h"
#include "radial/QuadIntegrate.h"
#include "radial/TBSpline.h"

using Interpolation::CubicHermiteSpline;
using Interpolation::CubicSpline;
using Interpolation::InterpolatingFunction;

namespace {

// The refusal text is compared as a whole string, so each repeat of it stands for one evaluation
// outside a function's range.
const std::string kRangeMessage = "error: value out of interpolation range\n";

// Takes a plain function pointer; the lambdas passed below convert to one because they capture
// nothing.
std::vector<double> Sampled(double (*f)(double), const std::vector<double>& xs) {
  std::vector<double> values;
  for (double x : xs) values.push_back(f(x));
  return values;
}

double Cube(double x) {
  return x * x * x;
}

// Two natural splines on [0, 3] with different interior knots.
CubicSpline First() {
  // Only the ends 0 and 3 are shared with the knots of Second, so merging 6 and 5 knots gives 9.
  const std::vector<double> x = {0, 0.7, 1.1, 2, 2.4, 3};
  return CubicSpline(x, Sampled([](double t) { return std::sin(t); }, x));
}
CubicSpline Second() {
  const std::vector<double> x = {0, 0.5, 1.6, 2.2, 3};
  return CubicSpline(x, Sampled([](double t) { return std::exp(-t) + t; }, x));
}

// A clamped spline of x^3 (exact on every interval) on the given knots.
CubicSpline ClampedCube(const std::vector<double>& x) {
  CubicSpline f;
  // The last two arguments are the end slopes, 3x^2 for x^3. Values and end slopes fix a clamped
  // spline uniquely and x^3 itself meets them, so the fit is x^3 up to rounding. Natural ends
  // would force zero curvature there and lose this.
  f.Create(x, Sampled(Cube, x), 3 * x.front() * x.front(), 3 * x.back() * x.back());
  return f;
}

std::vector<double> Grid(double a, double b, int steps) {
  std::vector<double> points;
  // Gives steps + 1 points. Multiplying before dividing makes the last point of Grid(0, 3, 300)
  // exactly 3 * 300 / 300 = 3, so no point lands above the range and turns into NaN.
  for (int k = 0; k <= steps; ++k) points.push_back(a + (b - a) * k / steps);
  return points;
}

}  // namespace

TEST(InterpolatingArithmetic, MergeGridsSortsAndDropsNearDuplicates) {
  struct Case {
    std::vector<double> a, b, merged;
  };
  // Inputs may be unsorted and may repeat. Next to 2, a value about 1e-15 away is the same knot,
  // while a gap of 1e-13 next to 1 makes two. The comparison is exact, so the survivors must be
  // unchanged input values.
  const Case cases[] = {
      {{0, 1, 2}, {1, 1.5, 2.000000000000001}, {0, 1, 1.5, 2}},
      {{1}, {1 + 1e-13}, {1, 1 + 1e-13}},
      {{3, -1, 2}, {0.5, -1}, {-1, 0.5, 2, 3}},
      {{0}, {0}, {0}},
      {{0}, {1e-29}, {0}},  // within the absolute floor of 1e-28
      {{0}, {1e-27}, {0, 1e-27}},
      {{1, 1 + 4e-15, 1 + 8e-15}, {}, {1}},  // a run: only the first survives
      {{}, {2, 1}, {1, 2}},
  };
  for (const Case& c : cases) {
    // The old content 42 must be gone afterwards: the result is replaced, not appended to.
    std::vector<double> out = {42};
    Interpolation::MergeGrids(c.a, c.b, out);
    EXPECT_EQ(out, c.merged);
  }
  std::vector<double> withNan;
  // A NaN has no place in the order given by <, yet the numbers must still come out sorted with
  // the NaN last. It is checked apart from them because NaN never equals NaN in a vector
  // comparison.
  Interpolation::MergeGrids({2, std::nan(""), 1}, {0}, withNan);
  ASSERT_EQ(withNan.size(), 4u);
  EXPECT_EQ(std::vector<double>(withNan.begin(), withNan.begin() + 3), (std::vector<double>{0, 1, 2}));
  EXPECT_TRUE(std::isnan(withNan[3]));
}

TEST(InterpolatingArithmetic, QsortComparatorSortsAscending) {
  // The repeated 2.5 must survive twice: unlike MergeGrids, sorting alone drops nothing.
  double values[] = {3, -1, 2.5, 0, 2.5, -7};
  std::qsort(values, 6, sizeof(double), Interpolation::qsortcomparedoubles);
  EXPECT_EQ(std::vector<double>(values, values + 6), (std::vector<double>{-7, -1, 0, 2.5, 2.5, 3}));
  const double one = 1, two = 2;
  EXPECT_EQ(Interpolation::qsortcomparedoubles(&one, &two), -1);
  EXPECT_EQ(Interpolation::qsortcomparedoubles(&two, &one), 1);
  EXPECT_EQ(Interpolation::qsortcomparedoubles(&one, &one), 1);
}

TEST(InterpolatingArithmetic, SumAndDifferenceOfCubicSplinesAreExact) {
  const CubicSpline f = First(), g = Second();
  CubicSpline sum, difference;
  // The sum of two piecewise cubics is a cubic between neighbouring merged knots, with a second
  // derivative linear there. Values and second derivatives of both operands at the merged knots
  // therefore determine it completely.
  Interpolation::Add(f, g, sum);
  Interpolation::Sub(f, g, difference);
  EXPECT_EQ(sum.type, "CubicSpline");
  EXPECT_EQ(sum.x, (std::vector<double>{0, 0.5, 0.7, 1.1, 1.6, 2, 2.2, 2.4, 3}));
  EXPECT_EQ(difference.x, sum.x);
  // Steps of 0.01 visit the inside of every merged interval, where wrong second derivatives would
  // show even if the knot values were right.
  for (double x : Grid(0, 3, 300)) {
    const double a = f(x), b = g(x);
    // The tolerance grows with the operands, not with the result, since a - b may cancel to nearly
    // 0 while keeping the rounding error of a and b.
    EXPECT_NEAR(sum(x), a + b, 1e-14 * (1 + std::fabs(a) + std::fabs(b))) << x;
    EXPECT_NEAR(difference(x), a - b, 1e-14 * (1 + std::fabs(a) + std::fabs(b))) << x;
    EXPECT_NEAR(sum(x, 2), f(x, 2) + g(x, 2), 1e-12) << x;
  }
}

TEST(InterpolatingArithmetic, SumOnCommonKnotsAddsValuesAndHalves) {
  const std::vector<double> x = {0, 1, 2.5, 3, 4};
  const CubicSpline f(x, {1, 3, 2, 0, 1}), g(x, {-2, 0.5, 4, 1, 2});
  CubicSpline sum;
  // A leftover of the wrong length must be replaced; the size is asserted before the loop indexes
  // y2.
  sum.y2 = {9};
  Interpolation::Add(f, g, sum);
  EXPECT_EQ(sum.x, x);
  ASSERT_EQ(sum.y2.size(), x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    EXPECT_DOUBLE_EQ(sum.y[i], f.y[i] + g.y[i]);
    EXPECT_NEAR(sum.y2[i], f.y2[i] + g.y2[i], 1e-14);
  }
  // The result may be one of the operands.
  CubicSpline self = f;
  // Fails if the result's arrays are overwritten before the operand has been read. Both operands
  // hold identical numbers, so the differences are exactly 0 and need no tolerance.
  Interpolation::Sub(self, f, self);
  for (double v : self.y) EXPECT_EQ(v, 0);
}

TEST(InterpolatingArithmetic, KnotsAboveAnOperandsRangeGetNan) {
  // The result keeps the union of the knots, not just the common range. The upper end 5 still
  // belongs to narrow, so only 7.5 and 10 become NaN.
  const CubicSpline wide({0, 2.5, 5, 7.5, 10}, {0, 1, 0, 1, 0}), narrow({0, 1, 3, 5}, {1, 2, 1, 2});
  CubicSpline sum;
  // Twice for each of the knots 7.5 and 10: once for the value, once for the second derivative.
  EXPECT_EQ(CapturedStdout([&] { Interpolation::Add(wide, narrow, sum); }),
            kRangeMessage + kRangeMessage + kRangeMessage + kRangeMessage);
  ASSERT_EQ(sum.x, (std::vector<double>{0, 1, 2.5, 3, 5, 7.5, 10}));
  for (std::size_t i = 0; i < sum.x.size(); ++i) {
    EXPECT_EQ(std::isnan(sum.y[i]), sum.x[i] > 5) << sum.x[i];
    EXPECT_EQ(std::isnan(sum.y2[i]), sum.x[i] > 5) << sum.x[i];
  }
}

TEST(InterpolatingArithmetic, ProductsAndQuotientsAreRefitByTheResultKind) {
  const CubicSpline f = First(), g = Second();
  CubicSpline product, quotient;
  // A product of two cubics has degree 6 and a quotient is no polynomial at all, so neither fits
  // into a cubic spline. The result matches f * g and f / g at the merged knots only, which is why
  // the expected splines are built from values at those knots.
  Interpolation::Mul(f, g, product);
  Interpolation::Div(f, g, quotient);
  std::vector<double> grid;
  Interpolation::MergeGrids(f.x, g.x, grid);
  std::vector<double> products, quotients;
  for (double x : grid) {
    products.push_back(f(x) * g(x));
    // Second follows exp(-t) + t, which is at least 1 on [0, 3], so the divisor stays away from 0.
    quotients.push_back(f(x) / g(x));
  }
  EXPECT_TRUE(product == CubicSpline(grid, products));
  EXPECT_TRUE(quotient == CubicSpline(grid, quotients));
  EXPECT_EQ(product.y2.front(), 0);  // a natural spline, whatever the exact product's curvature
  EXPECT_EQ(product.y2.back(), 0);

  // Into a Hermite spline the same values get estimated slopes; into a sum as well.
  CubicHermiteSpline hermite, hermiteSum;
  Interpolation::Mul(f, g, hermite);
  EXPECT_TRUE(hermite == CubicHermiteSpline(grid, products));
  // The result is passed as the base class. Only y is compared, because the slopes of such a sum
  // are estimates and not the sums of the operands' slopes.
  Interpolation::Add(f, g, static_cast<InterpolatingFunction&>(hermiteSum));
  for (std::size_t i = 0; i < grid.size(); ++i) EXPECT_DOUBLE_EQ(hermiteSum.y[i], f(grid[i]) + g(grid[i]));
  // A B-spline result has no point-fitting Create.
  BSpline::TBSpline bspline;
  EXPECT_EQ(CapturedStdout([&] { Interpolation::Mul(f, g, bspline); }), "you should not see this message\n");
}

TEST(InterpolatingArithmetic, PowerAndCompositionUseTheFirstOperandsKnots) {
  const CubicSpline f({0, 1, 2}, {1, 2, 3});
  CubicSpline square;
  Interpolation::Pow(f, 2, square);
  // The refit shows in y2: natural ends give 0, 3, 0 for the values 1, 4, 9, whereas the true
  // square (x + 1)^2 has second derivative 2 everywhere.
  const CubicSpline expected({0, 1, 2}, {1, 4, 9});
  ASSERT_EQ(square.x, expected.x);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(square.y[i], expected.y[i], 1e-14);
    EXPECT_NEAR(square.y2[i], expected.y2[i], 1e-13);
  }

  // f after g, with g(x) = x + 1: the last knot of f is mapped above f's range.
  const std::vector<double> knots = {0, 1, 2, 3, 4};
  const CubicSpline outer(knots, {0, 1, 4, 9, 16}), inner(knots, {1, 2, 3, 4, 5});
  CubicSpline composed;
  // The knot 3 maps to 4, the last knot of outer, and is still accepted; 4 maps to 5 and is
  // refused. There is one message per refused knot here, against two in Add, which also asks for
  // the second derivative.
  EXPECT_EQ(CapturedStdout([&] { Interpolation::Concat(outer, inner, composed); }), kRangeMessage);
  ASSERT_EQ(composed.x, knots);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(composed.y[i], (i + 1.0) * (i + 1.0), 1e-13) << i;
  EXPECT_TRUE(std::isnan(composed.y[4]));
}

TEST(InterpolatingArithmetic, NegationTwiceGivesTheStartExactly) {
  const CubicSpline f({0, 1, 2, 3}, {0, -1.5, 2, 1e-300});
  CubicSpline once, twice;
  Interpolation::UnaryMinus(f, once);
  Interpolation::UnaryMinus(once, twice);
  EXPECT_EQ(once.x, f.x);
  // Comparing with EXPECT_EQ would not do, as -0 equals 0; computing 0 - y instead of -y would
  // give +0 and fail here.
  EXPECT_TRUE(std::signbit(once.y[0]));  // an exact sign flip: 0 becomes -0
  EXPECT_EQ(once.y[1], 1.5);
  EXPECT_EQ(once.y2[1], -f.y2[1]);
  EXPECT_EQ(twice.y, f.y);
  EXPECT_EQ(twice.y2, f.y2);

  // The slopes are given explicitly, so they must come back negated along with the values and not
  // be estimated afresh.
  const CubicHermiteSpline h({0, 1, 2}, {1, 3, 2}, {0.5, -1, 2});
  CubicHermiteSpline negated;
  Interpolation::UnaryMinus(h, negated);
  EXPECT_EQ(negated.type, "CubicHermiteSpline");
  EXPECT_EQ(negated.y, (std::vector<double>{-1, -3, -2}));
  EXPECT_EQ(negated.m, (std::vector<double>{-0.5, 1, -2}));
}

TEST(InterpolatingArithmetic, EqualityIsRelativeToTheFirstOperand) {
  const CubicSpline f({0, 1, 2, 3}, {0.5, -1.5, 2, 1});
  CubicSpline g = f;
  EXPECT_TRUE(f == g);
  // Together with the next change this brackets the relative tolerance: 1e-15 passes and 1e-13
  // does not.
  g.y[1] *= 1 + 1e-15;
  EXPECT_TRUE(f == g);
  g.y[1] = f.y[1] * (1 + 1e-13);
  EXPECT_FALSE(f == g);
  // Restoring g first leaves y2 as the only difference, which shows that two cubic splines are
  // compared in y2 too.
  g = f;
  g.y2[1] *= 1 + 1e-13;
  EXPECT_FALSE(f == g);

  // No absolute floor: an exact 0 must meet an exact 0.
  const CubicHermiteSpline zero({0, 1}, {0, 1}, {1, 1});
  CubicHermiteSpline tiny = zero;
  // A tolerance relative to 0 is 0, so even 1e-300 counts as different.
  tiny.y[0] = 1e-300;
  EXPECT_FALSE(zero == tiny);
  // A NaN never makes two entries differ.
  CubicHermiteSpline withNan = zero;
  // Comparisons with NaN are false, so a test for a difference above the tolerance never fires,
  // whichever side holds the NaN.
  withNan.m[0] = std::nan("");
  EXPECT_TRUE(withNan == zero);
  EXPECT_TRUE(zero == withNan);

  // Kinds and knot counts.
  const CubicHermiteSpline sameValues(f.x, f.y, f.y);
  EXPECT_FALSE(static_cast<const InterpolatingFunction&>(f) == sameValues);
  EXPECT_FALSE(f == CubicSpline({0, 1, 2}, {0.5, -1.5, 2}));
  // g still carries the changed y2[1] that made f == g false above. Through base references the
  // result is true, because that comparison does not look at y2; the static type of the operands
  // decides how much is compared.
  EXPECT_TRUE(static_cast<const InterpolatingFunction&>(f) == static_cast<const InterpolatingFunction&>(g));
}

TEST(InterpolatingArithmetic, IntegralsOfAClampedCubicAreExact) {
  const CubicSpline f = ClampedCube({-1, -0.2, 0.5, 1.3, 2});
  const auto exact = [](double a, double b) { return (b * b * b * b - a * a * a * a) / 4; };
  EXPECT_NEAR(Interpolation::Integrate(f), exact(-1, 2), 1e-13);
  // The limits cover the whole range, ends inside different intervals, both ends inside one
  // interval, both ends on knots, a width of 1e-7 starting at a knot, and the last interval up to
  // its end.
  const double limits[][2] = {{-1, 2}, {-0.9, 1.7}, {0.1, 0.3}, {-0.2, 1.3}, {0.5, 0.5000001}, {1.9, 2}};
  for (const auto& l : limits) {
    const double forward = Interpolation::Integrate(f, l[0], l[1]);
    EXPECT_NEAR(forward, exact(l[0], l[1]), 1e-13) << l[0] << " " << l[1];
    // Exact equality demands that swapped limits run the same computation and flip the sign, since
    // summing in another order could round differently.
    EXPECT_EQ(Interpolation::Integrate(f, l[1], l[0]), -forward) << l[0] << " " << l[1];
  }
  for (double a : {-1.0, 0.5, 0.7, 2.0}) EXPECT_EQ(Interpolation::Integrate(f, a, a), 0) << a;
  double sum = 0;
  // Interval i runs from knot i to knot i + 1, so 5 knots give the indices 0 to 3. Index 4, the
  // last knot, starts no interval and gives 0 below.
  for (unsigned i = 0; i + 1 < f.x.size(); ++i) sum += Interpolation::IntegrateInterval(f, i);
  EXPECT_NEAR(sum, exact(-1, 2), 1e-13);
  EXPECT_EQ(Interpolation::IntegrateInterval(f, 4), 0);
}

TEST(InterpolatingArithmetic, IntegralsOfEveryKind) {
  // A straight line has no curvature, so natural ends cost nothing and the fit is exact. Its
  // primitive x^2 - x gives 16 - 4 = 12 over [0, 4].
  const auto line = [](double x) { return 2 * x - 1; };
  const std::vector<double> x = {0, 0.5, 2, 2.5, 4};
  std::vector<double> values;
  for (double t : x) values.push_back(line(t));
  // A natural spline and a Hermite spline of a straight line, and a cubic B-spline of x^3.
  const CubicSpline natural(x, values);
  const CubicHermiteSpline hermite(x, values);
  EXPECT_NEAR(Interpolation::Integrate(natural), 12, 1e-13);
  EXPECT_NEAR(Interpolation::Integrate(hermite), 12, 1e-13);
  EXPECT_NEAR(Interpolation::Integrate(hermite, 0.25, 3), 3 * 3 - 3 - (0.0625 - 0.25), 1e-13);
  BSpline::TBSpline bspline;
  // Degree 3 reproduces x^3, so the integrals are 4^4 / 4 = 64 and (81 - 1) / 4 = 20.
  bspline.Create(x, Sampled(Cube, x), 3);
  EXPECT_NEAR(Interpolation::Integrate(bspline), 64, 1e-12);
  EXPECT_NEAR(Interpolation::Integrate(bspline, 1, 3), 20, 1e-12);
  // One knot, or none, has nothing to integrate over.
  CubicHermiteSpline single;
  single.x = {1};
  single.y = {2};
  single.m = {0};
  EXPECT_EQ(Interpolation::Integrate(single), 0);
  EXPECT_EQ(Interpolation::Integrate(CubicSpline()), 0);
}

TEST(InterpolatingArithmetic, GaussLegendreIntegralOfAFunctionObject) {
  const auto p = [](double t) { return ((5 * t - 2) * t + 1) * t * t - 3; };  // degree 4
  const auto primitive = [](double t) { return t * t * t * (t * t - 0.5 * t + 1.0 / 3) - 3 * t; };
  // An n-point Gauss-Legendre rule is exact up to degree 2n - 1; 3 points reach degree 5 and cover
  // this quartic, while 2 points would stop at degree 3.
  EXPECT_NEAR(Quad::Integrate(p, -0.5, 1.5, 3), primitive(1.5) - primitive(-0.5), 1e-13);
  EXPECT_NEAR(Quad::Integrate(p, 1.5, -0.5, 3), primitive(-0.5) - primitive(1.5), 1e-13);
  EXPECT_EQ(Quad::Integrate(p, -0.5, 1.5, 0), 0);
  EXPECT_EQ(Quad::Integrate(p, 0.7, 0.7, 4), 0);
  const CubicSpline f = ClampedCube({0, 1, 2});
  // The explicit template argument has the spline called through its base class. Two points
  // suffice for a cubic: (1 - 0.0625) / 4 = 0.234375.
  EXPECT_NEAR(Quad::Integrate<InterpolatingFunction>(f, 0.5, 1, 2), (1 - 0.0625) / 4, 1e-14);
}
