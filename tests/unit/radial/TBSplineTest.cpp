// The B-spline interpolating function: polynomials of degree up to its own reproduced with their
// derivatives, evaluation outside the knots, the messages of the operators, the refused fits, and
// ill-formed objects that must not read outside their vectors.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "radial/BSpline.h"
#include "radial/TBSpline.h"

using BSpline::TBSpline;

namespace {

// The scalar and the vector operators word the second line differently, and the tests compare the
// whole output, so spelling and spacing here must match what each operator prints, character for
// character.
const std::string kScalarWarning =
    "Warning: you just took a derivative that is higher than the degree of the interpolating function.\n"
    " This clearly is zero and I will return zero, but I'm wondering if this result ismeaningfull...\n";
const std::string kVectorWarning =
    "Warning: you just took a derivative that is higher than the degree of the interpolating function.\n"
    "This clearly is zero and I will return zero, but I'm wondering if this result is meaningfull...\n";

// The polynomial with the given coefficients (constant first) and its derivatives.
struct Polynomial {
  std::vector<double> a;
  // Horner's scheme on the differentiated coefficients: a[k] is multiplied by k, k - 1 and so on,
  // order factors in all, and powers below order drop out. For {1, -2, 0.5, 0.25} at x = 2 and
  // order 1, sum goes 0.75, 0.75 * 2 + 1 = 2.5, 2.5 * 2 - 2 = 3. An order above the degree gives
  // 0.
  double operator()(double x, unsigned order = 0) const {
    double sum = 0;
    for (std::size_t k = a.size(); k-- > order;) {
      double factor = a[k];
      for (unsigned d = 0; d < order; ++d) factor *= static_cast<double>(k - d);
      sum = sum * x + factor;
    }
    return sum;
  }
};

const std::vector<double> kPoints = {0, 0.3, 0.55, 1.2, 1.9, 2.1, 2.8, 3.3, 4};

std::vector<double> Sampled(const Polynomial& p, const std::vector<double>& xs) {
  std::vector<double> values;
  for (double x : xs) values.push_back(p(x));
  return values;
}

// Degree 3 holds this cubic exactly, so the fit equals it up to rounding, and also beyond the
// knots where the end pieces are extended. The extrapolation test repeats the same coefficients as
// its reference.
TBSpline FitCubic() {
  TBSpline f;
  f.Create(kPoints, Sampled(Polynomial{{1, -2, 0.5, 0.25}}, kPoints), 3);
  return f;
}

}  // namespace

TEST(TBSpline, ReproducesPolynomialsUpToItsDegreeWithTheirDerivatives) {
  const Polynomial full{{0.7, -1.3, 0.4, 0.25, -0.06, 0.011}};
  std::vector<double> inside;
  // These are 81 points with both ends included. 0.05 * 80 rounds to exactly 4, which matters
  // because the scalar operator returns NaN past the last knot.
  for (int k = 0; k <= 80; ++k) inside.push_back(0.05 * k);
  for (unsigned degree = 1; degree <= 5; ++degree) {
    const Polynomial p{std::vector<double>(full.a.begin(), full.a.begin() + degree + 1)};
    TBSpline f;
    f.Create(kPoints, Sampled(p, kPoints), degree);
    EXPECT_EQ(f.type, "BSpline");
    EXPECT_EQ(f.degree, degree);
    // For the nine points and degree 3 this means 13 knots, nine coefficients and a grid of 7: the
    // point 0, five interior knots and the point 4. Each end knot stands degree + 1 times, so the
    // grid starts at knots[degree].
    EXPECT_EQ(f.knots.size(), kPoints.size() + degree + 1);
    EXPECT_EQ(f.y.size(), kPoints.size());
    // The grid is the span: the end points and the interior knots.
    ASSERT_EQ(f.x.size(), kPoints.size() - degree + 1);
    EXPECT_EQ(f.x.front(), 0);
    EXPECT_EQ(f.x.back(), 4);
    for (std::size_t k = 0; k < f.x.size(); ++k) EXPECT_EQ(f.x[k], f.knots[k + degree]);
    for (unsigned order = 0; order <= degree; ++order) {
      SCOPED_TRACE("degree " + std::to_string(degree) + ", order " + std::to_string(order));
      const std::vector<double> values = order == 0 ? f(inside) : f(inside, order);
      ASSERT_EQ(values.size(), inside.size());
      for (std::size_t k = 0; k < inside.size(); ++k) {
        const double x = inside[k], tolerance = 1e-11 * (1 + std::fabs(p(x, order)));
        EXPECT_NEAR(f(x, order), p(x, order), tolerance) << x;
        EXPECT_NEAR(values[k], p(x, order), tolerance) << x;
        if (order == 0) {
          EXPECT_NEAR(f(x), p(x), tolerance) << x;
        }
      }
    }
  }
}

TEST(TBSpline, VectorValuesOutsideTheKnotsExtendTheEndPolynomials) {
  const Polynomial p{{1, -2, 0.5, 0.25}};
  const TBSpline f = FitCubic();
  // Above the last knot the last interval with coefficients is extended, below the first the first.
  const std::vector<double> outside = {-0.5, -0.01, 4.01, 5, 7.5};
  std::vector<double> values;
  // Unlike the scalar operator, the vector one prints nothing for points outside the knots.
  EXPECT_EQ(CapturedStdout([&] { values = f(outside); }), "");
  ASSERT_EQ(values.size(), outside.size());
  for (std::size_t k = 0; k < outside.size(); ++k) EXPECT_NEAR(values[k], p(outside[k]), 1e-10) << outside[k];
  // The vector derivative is 0 outside the knots.
  EXPECT_EQ(f(std::vector<double>{-0.5, 5}, 1), (std::vector<double>{0, 0}));
}

TEST(TBSpline, DescendingPointsGiveTheAscendingValues) {
  const TBSpline f = FitCubic();
  const std::vector<double> ascending = {0, 0.3, 1, 1.2, 2.5, 3.3, 4};
  const std::vector<double> descending(ascending.rbegin(), ascending.rend());
  const std::vector<double> up = f(ascending), down = f(descending);
  // The comparisons are exact: neither the order of the points nor the choice of scalar or vector
  // form may change a value, not even by rounding.
  for (std::size_t k = 0; k < ascending.size(); ++k) {
    EXPECT_EQ(up[k], down[ascending.size() - 1 - k]) << ascending[k];
    EXPECT_EQ(up[k], f(ascending[k])) << ascending[k];
  }
}

TEST(TBSpline, ScalarRangeAndDerivativeMessages) {
  const TBSpline f = FitCubic();
  // A clamped spline is its last coefficient at the last knot.
  EXPECT_EQ(CapturedStdout([&] { EXPECT_DOUBLE_EQ(f(4.0), f.y.back()); }), "");
  EXPECT_EQ(CapturedStdout([&] { EXPECT_DOUBLE_EQ(f(0.0), f.y.front()); }), "");
  EXPECT_EQ(CapturedStdout([&] { EXPECT_TRUE(std::isnan(f(4.000001))); }),
            "Error in TBSpline(): 4.000001E+00 is out of range\n");
  EXPECT_EQ(CapturedStdout([&] { EXPECT_TRUE(std::isnan(f(-1.0, 1))); }),
            "Error in TBSpline(): -1.000000E+00 is out of range\n");
  // The order test comes before the range test.
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(f(9.0, 4), 0); }), kScalarWarning);
  // One point inside and one outside both give 0, and the warning appears once for the whole
  // vector.
  EXPECT_EQ(CapturedStdout([&] {
              EXPECT_EQ(f(std::vector<double>{1, 9}, 4), (std::vector<double>{0, 0}));
            }),
            kVectorWarning);
  // A NaN point passes the range test silently.
  EXPECT_EQ(CapturedStdout([&] { EXPECT_TRUE(std::isnan(f(std::nan("")))); }), "");
}

TEST(TBSpline, RefusedFitsLeaveTheObject) {
  // One fitted object serves all cases, so the comparison with before after each throw shows
  // whether a refused Create left knots, coefficients, grid and degree as they were.
  TBSpline f = FitCubic();
  const TBSpline before = f;
  struct Case {
    std::vector<double> points, values;
    unsigned degree;
    const char* why;
  };
  // A fit needs degree + 1 points: degree 3 needs 4 and gets three, degree 1 needs 2 and gets
  // none.
  const Case cases[] = {
      {{0, 1, 2}, {1, 2, 3}, 0, "degree 0"},
      {{0, 1, 2}, {1, 2, 3}, 3, "at least 4 points"},
      {{}, {}, 1, "at least 2 points"},
      {{0, 1, 2, 3}, {1, 2, 3}, 3, "4 knots but 3 values"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::string text;
    try {
      text = CapturedStdout([&] { f.Create(c.points, c.values, c.degree); });
      ADD_FAILURE() << "not refused";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
    }
    EXPECT_EQ(f.knots, before.knots);
    EXPECT_EQ(f.y, before.y);
    EXPECT_EQ(f.x, before.x);
    EXPECT_EQ(f.degree, before.degree);
  }
}

TEST(TBSpline, SingularCollocationSystemPrintsTheLapackInfo) {
  TBSpline f;
  // The point 1 occurs twice, which gives two equal rows in the collocation matrix. Only the start
  // of the message is compared, so the info number is left open. This call does not throw, and the
  // 5 + 3 + 1 = 9 knots stay in the object.
  const std::string text = CapturedStdout([&] { f.Create({0, 1, 1, 2, 3}, {1, 2, 3, 4, 5}, 3); });
  EXPECT_EQ(text.rfind("Error TBSpline.Create: dgesv info = ", 0), 0u) << text;
  EXPECT_EQ(f.knots.size(), 9u);
}

TEST(TBSpline, PointsFittingNothingUseTheBaseCreate) {
  TBSpline f;
  EXPECT_EQ(CapturedStdout([&] { f.Create({0, 1}, {1, 2}); }), "you should not see this message\n");
  EXPECT_TRUE(f.y.empty());
}

TEST(TBSpline, IllFormedObjectsReadNothingOutsideTheirVectors) {
  const TBSpline empty;
  // A spline of degree 3 with n coefficients needs n + 4 knots. Here eight knots call for four
  // coefficients and two are given; fewKnots has four coefficients but only four of the eight
  // knots. 0.5 lies between their knots, yet it must be reported as out of range.
  const TBSpline fewCoefficients({0, 1}, {0, 0, 0, 0, 1, 1, 1, 1}, {1, 2}, 3);
  const TBSpline fewKnots({0, 1}, {0, 0, 1, 1}, {1, 2, 3, 4}, 3);
  for (const TBSpline* f : {&empty, &fewCoefficients, &fewKnots}) {
    EXPECT_EQ(CapturedStdout([&] { EXPECT_TRUE(std::isnan((*f)(0.5))); }),
              "Error in TBSpline(): 5.000000E-01 is out of range\n");
    EXPECT_EQ(CapturedStdout([&] { EXPECT_TRUE(std::isnan((*f)(0.5, 0))); }),
              "Error in TBSpline(): 5.000000E-01 is out of range\n");
    for (double v : (*f)(std::vector<double>{0.5, 2})) EXPECT_TRUE(std::isnan(v));
    for (double v : (*f)(std::vector<double>{0.5, 2}, 0)) EXPECT_TRUE(std::isnan(v));
  }
  // Knots that are not clamped still keep the search on intervals that have coefficients.
  const TBSpline open({1, 2}, {0, 1, 2, 3, 4, 5}, {1, 1, 1, 1}, 1);
  // Six knots at degree 1 go with four coefficients, which cover 1 to 4. The interval from 4 to 5
  // would need a fifth coefficient, so the search has to stay on an earlier interval for the point
  // 5, and in the vector form for 9 too.
  EXPECT_TRUE(std::isfinite(open(5.0)));
  EXPECT_TRUE(std::isfinite(open(std::vector<double>{0, 5, 9})[2]));
}
