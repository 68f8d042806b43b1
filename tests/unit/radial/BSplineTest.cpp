// B-spline bases against their defining identities: the knot rules, partition of unity, the
// Bernstein polynomials of a knot vector without interior knots, overlaps against a fine
// quadrature and their integral sum rule, the positive definite overlap band, the fit onto the
// interior B-splines, and the refused radial grids.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/Lapack.h"
#include "radial/BSpline.h"
#include "radial/GaussLegendre.h"
#include "radial/TBSpline.h"

namespace {

// A clamped knot vector of the degree on [0, 4] with distinct random interior knots.
std::vector<double> RandomClampedKnots(unsigned degree, unsigned interior, std::mt19937& random) {
  // The range stops short of 0 and 4, so no drawn knot can join the end knots and raise their
  // multiplicity above degree + 1. The generator comes in by reference, so successive calls give
  // different knots.
  std::uniform_real_distribution<double> inside(0.05, 3.95);
  std::vector<double> knots(degree + 1, 0.0);
  std::vector<double> middle(interior);
  for (double& t : middle) t = inside(random);
  std::sort(middle.begin(), middle.end());
  knots.insert(knots.end(), middle.begin(), middle.end());
  knots.insert(knots.end(), degree + 1, 4.0);
  return knots;
}

// A B-spline of the degree spans degree + 2 knots, so 11 knots of degree 3 carry 11 - 3 - 1 = 7
// functions.
unsigned Functions(unsigned degree, const std::vector<double>& knots) {
  return static_cast<unsigned>(knots.size() - degree - 1);
}

// After step i the product is the binomial of n - k + i over i, so each division comes out whole.
// For n = 5, k = 2 it runs 4 / 1 = 4, then 4 * 5 / 2 = 10. Needs k <= n, because n - k is
// unsigned.
double Binomial(unsigned n, unsigned k) {
  double result = 1;
  for (unsigned i = 1; i <= k; ++i) result = result * (n - k + i) / i;
  return result;
}

}  // namespace

TEST(BSpline, GenerateGridAveragesTheInnerPoints) {
  std::vector<double> knots;
  // Seven points and degree 3 give 11 knots, hence as many B-splines as points. Each interior knot
  // is the mean of three neighbouring inner points: (0.5 + 1.2 + 2) / 3 = 3.7 / 3, then 6.3 / 3 =
  // 2.1, then 9.1 / 3.
  BSpline::GenerateGrid({0, 0.5, 1.2, 2, 3.1, 4, 5}, knots, 3);
  const std::vector<double> expected = {0, 0, 0, 0, 3.7 / 3, 2.1, 9.1 / 3, 5, 5, 5, 5};
  ASSERT_EQ(knots.size(), expected.size());
  for (std::size_t k = 0; k < knots.size(); ++k) EXPECT_NEAR(knots[k], expected[k], 1e-15) << k;

  // On these knots B_6 alone is 1 at the right end and B_0 alone at the left end.
  for (unsigned i = 0; i < 7; ++i) {
    // The right end must count as inside the last interval; with intervals open on the right all
    // functions would be 0 at x = 5.
    EXPECT_EQ(BSpline::Evaluate(i, 3, knots, 5), i == 6 ? 1 : 0) << i;
    EXPECT_EQ(BSpline::Evaluate(i, 3, knots, 0), i == 0 ? 1 : 0) << i;
  }
}

TEST(BSpline, GenerateGridRefusalsLeaveTheKnots) {
  // The single 7 is a marker: both refusals below must leave it in place.
  std::vector<double> knots = {7};
  EXPECT_EQ(CapturedStdout([&] {
              BSpline::GenerateGrid({0, 1, 2}, knots, 0);
            }),
            "Error BSpline: Interpolation with n = 0 not implemented\n");
  EXPECT_EQ(CapturedStdout([&] {
              BSpline::GenerateGrid({0, 1, 2}, knots, 3);
            }),
            "Error BSpline::GenerateGrid: number of points = 3 < 4 = n+1\n");
  EXPECT_EQ(knots, std::vector<double>{7});
  // n + 1 points give the knots of the Bernstein basis, without interior knots.
  BSpline::GenerateGrid({1, 2, 3, 4}, knots, 3);
  EXPECT_EQ(knots, (std::vector<double>{1, 1, 1, 1, 4, 4, 4, 4}));
}

TEST(BSpline, RandomClampedBasesArePartitionsOfUnity) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> span(0, 4);
  for (unsigned degree = 1; degree <= 7; ++degree) {
    // The number of interior knots grows with the degree, so each degree also has inner B-splines
    // that touch neither end.
    const std::vector<double> knots = RandomClampedKnots(degree, 2 + degree, random);
    const unsigned M = Functions(degree, knots);
    // Both ends are listed explicitly, since the random draws would practically never hit them.
    std::vector<double> points = {0, 4};
    for (int k = 0; k < 40; ++k) points.push_back(span(random));
    points.push_back(knots[degree + 1]);  // on an interior knot
    for (double x : points) {
      SCOPED_TRACE("degree " + std::to_string(degree) + ", x = " + std::to_string(x));
      double sum = 0;
      for (unsigned i = 0; i < M; ++i) {
        const double b = BSpline::Evaluate(i, degree, knots, x);
        EXPECT_GE(b, 0);
        sum += b;
      }
      EXPECT_NEAR(sum, 1, 1e-13);
      // The derivatives of a constant vanish.
      for (unsigned order = 1; order <= degree; ++order) {
        // Derivatives of high order are large and cancel in the sum, so the tolerance grows with
        // the sum of their magnitudes. The 1 keeps it positive where all of them vanish.
        double derivative = 0, scale = 0;
        for (unsigned i = 0; i < M; ++i) {
          const double d = BSpline::EvalDerivative(i, degree, knots, x, order);
          derivative += d;
          scale += std::fabs(d);
        }
        EXPECT_NEAR(derivative, 0, 1e-12 * (1 + scale)) << "order " << order;
      }
    }
    // A B-spline index past the knots, or an order above the degree, gives 0.
    EXPECT_EQ(BSpline::Evaluate(M, degree, knots, 2), 0);
    // B-spline M would need the knot M + degree + 1, which is one past the last.
    EXPECT_EQ(BSpline::EvalDerivative(M + 5, degree, knots, 2, 1), 0);
    // The point 0.01 lies below the smallest possible interior knot, 0.05, so B_0 is non-zero
    // there and the 0 comes from the order alone.
    EXPECT_EQ(BSpline::EvalDerivative(0, degree, knots, 0.01, degree + 1), 0);
  }
}

TEST(BSpline, KnotsWithoutInteriorPointsGiveTheBernsteinPolynomials) {
  const std::vector<double> points = {0, 0.3, 1, 1.7, 2.2, 3};
  for (unsigned degree = 1; degree <= 5; ++degree) {
    std::vector<double> knots(degree + 1, 0.0);
    knots.insert(knots.end(), degree + 1, 3.0);
    for (double x : points) {
      // Maps [0, 3] to [0, 1], the range of the Bernstein polynomials. Degree 2 at x = 0.3 gives s
      // = 0.1, and for j = 1 the value 2 * 0.1 * 0.9 = 0.18.
      const double s = x / 3;
      for (unsigned j = 0; j <= degree; ++j)
        EXPECT_NEAR(BSpline::Evaluate(j, degree, knots, x),
                    Binomial(degree, j) * std::pow(s, j) * std::pow(1 - s, degree - j), 1e-15)
            << "degree " << degree << ", j " << j << ", x " << x;
    }
  }
}

TEST(BSpline, HighDegreesCostNoMoreThanTheirSquare) {
  // Degree 40 on [0, 3] without interior knots: Bernstein polynomials, and their first
  // derivatives n / 3 (b_{j-1,n-1} - b_{j,n-1}); a recursion with 2^n leaves would not finish.
  const unsigned n = 40;
  std::vector<double> knots(n + 1, 0.0);
  knots.insert(knots.end(), n + 1, 3.0);
  // Returns 0 for j outside 0 ... degree, so the derivative formula needs no special case at j = 0
  // and j = n. The index is signed to let -1 through.
  const auto bernstein = [](unsigned degree, int j, double s) {
    if (j < 0 || j > static_cast<int>(degree)) return 0.0;
    return Binomial(degree, j) * std::pow(s, j) * std::pow(1 - s, degree - j);
  };
  for (double x : {0.4, 1.5, 2.9}) {
    const double s = x / 3;
    double sum = 0;
    // At j = 0 the unsigned j - 1 wraps around and reaches the lambda as -1, where it gives 0.
    for (unsigned j = 0; j <= n; ++j) {
      const double b = BSpline::Evaluate(j, n, knots, x);
      sum += b;
      EXPECT_NEAR(b, bernstein(n, j, s), 1e-13) << j << " " << x;
      EXPECT_NEAR(BSpline::EvalDerivative(j, n, knots, x, 1),
                  n / 3.0 * (bernstein(n - 1, j - 1, s) - bernstein(n - 1, j, s)), 1e-11)
          << j << " " << x;
    }
    EXPECT_NEAR(sum, 1, 1e-13);
  }
}

TEST(BSpline, KnotMatrixIsTheColumnMajorCollocationMatrix) {
  const std::vector<double> points = {0, 0.5, 1.2, 2, 3.1, 4, 5};
  std::vector<double> knots, matrix;
  BSpline::GenerateGrid(points, knots, 3);
  // Uses the points that generated the knots, so there are as many rows as columns: 7 by 7.
  BSpline::GetKnotMatrix(knots, 3, points, matrix);
  const std::size_t N = points.size();
  ASSERT_EQ(matrix.size(), N * N);
  // Row i is a point and column j a B-spline, stored column after column at i + j * N, as LAPACK
  // expects. Each row sums to 1 by the partition of unity.
  for (std::size_t i = 0; i < N; ++i) {
    double row = 0;
    for (std::size_t j = 0; j < N; ++j) {
      EXPECT_EQ(matrix[i + j * N], BSpline::Evaluate(static_cast<unsigned>(j), 3, knots, points[i]));
      row += matrix[i + j * N];
    }
    EXPECT_NEAR(row, 1, 1e-14);
  }
  // Two points cannot match the 7 B-splines of these knots; the refusal must leave the output
  // vector as it was.
  std::vector<double> untouched = {1, 2};
  EXPECT_EQ(CapturedStdout([&] {
              BSpline::GetKnotMatrix(knots, 3, {0, 1}, untouched);
            }),
            "Error GetKnotMatrix\n");
  EXPECT_EQ(untouched, (std::vector<double>{1, 2}));
}

TEST(BSpline, FisherGridFollowsItsFiveParts) {
  std::vector<double> grid;
  BSpline::GenerateFisherGrid(3, 0.375, 15, 1, 7, grid);
  // The parts add up as 8 zeros, 4 points of step 2^-3 = 0.125, 16 growing points, 32 points of
  // step 0.375 and 7 repeats of the last point: 8 + 4 + 16 + 32 + 7 = 67.
  ASSERT_EQ(grid.size(), 67u);
  EXPECT_EQ(BSpline::FisherGridSize(3, 0.375, 15, 1, 7), 67u);
  for (std::size_t k = 0; k < 8; ++k) EXPECT_EQ(grid[k], 0);
  for (std::size_t k = 8; k < 12; ++k) EXPECT_EQ(grid[k], 0.125 * (k - 7));
  // Sixteen points growing by 1.125, the last the first whose next step x / 8 reaches 0.375.
  for (std::size_t k = 12; k < 28; ++k) EXPECT_DOUBLE_EQ(grid[k], grid[k - 1] * 1.125) << k;
  // The growth ends at 0.5 * 1.125^16, about 3.29; the point before it is about 2.93 and still
  // below 8 * 0.375 = 3.
  EXPECT_LT(grid[26] / 8, 0.375);
  EXPECT_GE(grid[27] / 8, 0.375);
  // Then steps of 0.375 up to the first point not below 15, which stands eight times.
  for (std::size_t k = 28; k < 60; ++k) EXPECT_NEAR(grid[k] - grid[k - 1], 0.375, 1e-13) << k;
  // The point before the last is about 14.92, so one more step of 0.375 is needed and the grid
  // ends beyond 15, not on it.
  EXPECT_LT(grid[58], 15);
  EXPECT_NEAR(grid[59], 0.5 * std::pow(1.125, 16) + 32 * 0.375, 1e-12);
  EXPECT_NEAR(grid[59], 15.2916250860137, 1e-12);
  for (std::size_t k = 60; k < 67; ++k) EXPECT_EQ(grid[k], grid[59]);

  // The scale divides every point; the points are appended to what the grid held.
  std::vector<double> scaled = {-1};
  // The scale acts on the finished points only: the count stays 67, so hMax and R are compared
  // before the division. Halving is exact in binary, hence the exact comparison.
  BSpline::GenerateFisherGrid(3, 0.375, 15, 2, 7, scaled);
  ASSERT_EQ(scaled.size(), 68u);
  EXPECT_EQ(scaled[0], -1);
  for (std::size_t k = 0; k < 67; ++k) EXPECT_EQ(scaled[k + 1], grid[k] / 2);
}

TEST(BSpline, FisherGridRefusesEndlessOrMeaninglessGrids) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  struct Case {
    int m;
    double hMax, R, scale;
    unsigned degree;
    const char* why;
  };
  // The cases first break one argument at a time, then pass valid numbers whose grid would be too
  // long: a growth too small to move x, a tiny step, a huge R, and a degree that alone asks for
  // billions of repeated points.
  const Case cases[] = {
      {-1, 0.375, 15, 1, 7, "m must not be negative"},
      {3, 0, 15, 1, 7, "hMax must be a positive finite number"},
      {3, -0.5, 15, 1, 7, "hMax must be a positive finite number"},
      {3, nan, 15, 1, 7, "hMax must be a positive finite number"},
      {3, inf, 15, 1, 7, "hMax must be a positive finite number"},
      {3, 0.375, nan, 1, 7, "R must be finite"},
      {3, 0.375, inf, 1, 7, "R must be finite"},
      {3, 0.375, 15, 0, 7, "scale must be a positive finite number"},
      {3, 0.375, 15, -2, 7, "scale must be a positive finite number"},
      {3, 0.375, 15, nan, 7, "scale must be a positive finite number"},
      {3, 0.375, 15, inf, 7, "scale must be a positive finite number"},
      {60, 0.375, 15, 1, 7, "more than 10000000 points"},  // x (1 + 2^-60) = x
      {20000000, 0.375, 15, 1, 7, "more than 10000000 points"},
      {3, 1e-300, 15, 1, 7, "more than 10000000 points"},
      {3, 0.375, 1e300, 1, 7, "more than 10000000 points"},
      {3, 0.375, 15, 1, 4000000000u, "more than 10000000 points"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why + (" (m = " + std::to_string(c.m) + ")"));
    // The grid holds two values beforehand to show that a refused call appends nothing.
    std::vector<double> grid = {1, 2};
    try {
      BSpline::GenerateFisherGrid(c.m, c.hMax, c.R, c.scale, c.degree, grid);
      // Reached only when no exception came; an exception of another type would leave the try
      // block and fail the test as well.
      ADD_FAILURE() << "not refused";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).rfind("GenerateFisherGrid: ", 0), 0u) << e.what();
    }
    EXPECT_EQ(grid, (std::vector<double>{1, 2}));
    EXPECT_THROW(BSpline::FisherGridSize(c.m, c.hMax, c.R, c.scale, c.degree), std::invalid_argument);
  }
}

TEST(BSpline, DeBoorSumsTheExpansionOnItsInterval) {
  std::mt19937 random(3);
  const unsigned degree = 4;
  const std::vector<double> knots = RandomClampedKnots(degree, 5, random);
  const unsigned M = Functions(degree, knots);
  std::vector<double> c(M);
  std::uniform_real_distribution<double> value(-2, 2);
  for (double& ci : c) ci = value(random);
  // Only the intervals degree ... M - 1 carry a full set of degree + 1 B-splines. Here 15 knots of
  // degree 4 give M = 10, so mu runs from 4 to 9.
  for (unsigned mu = degree; mu < M; ++mu) {
    if (knots[mu] == knots[mu + 1]) continue;
    // s = 1 is the right end of the interval, where Evaluate may already use the next one. Both
    // agree because the expansion is continuous across the simple interior knots.
    for (double s : {0.0, 0.25, 0.5, 1.0}) {
      const double x = knots[mu] + s * (knots[mu + 1] - knots[mu]);
      double sum = 0;
      for (unsigned i = 0; i < M; ++i) sum += c[i] * BSpline::Evaluate(i, degree, knots, x);
      EXPECT_NEAR(BSpline::deBoor(mu, x, knots, degree, c), sum, 1e-13) << mu << " " << x;
      // The derivative of order 0 is the value itself.
      EXPECT_NEAR(BSpline::Derivative(mu, x, knots, degree, c, 0), sum, 1e-13);
    }
  }
  double result = 0;
  EXPECT_EQ(CapturedStdout([&] { result = BSpline::deBoor(degree - 1, 1, knots, degree, c); }),
            "Error deBoor: idx < n\n");
  EXPECT_TRUE(std::isnan(result));
  // An interval past the coefficients reads nothing.
  const std::vector<double> few(c.begin(), c.begin() + 3);
  // Interval 4 at degree 4 needs the coefficients 0 ... 4, but only 3 are given.
  EXPECT_EQ(CapturedStdout([&] { result = BSpline::deBoor(degree, 0.01, knots, degree, few); }),
            "Error deBoor: no B-splines on interval 4\n");
  EXPECT_TRUE(std::isnan(result));
  // Interval M would need coefficient M, one past the last.
  EXPECT_EQ(CapturedStdout([&] { result = BSpline::deBoor(M, 3.99, knots, degree, c); }),
            "Error deBoor: no B-splines on interval " + std::to_string(M) + "\n");
  EXPECT_TRUE(std::isnan(result));
}

TEST(BSpline, OverlapsAgreeWithAFineQuadratureAndIntegrateEachBSpline) {
  std::mt19937 random(11);
  for (unsigned degree : {1u, 3u, 5u}) {
    const std::vector<double> knots = RandomClampedKnots(degree, 6, random);
    const unsigned M = Functions(degree, knots);
    for (unsigned i = 0; i < M; ++i) {
      double row = 0;
      for (unsigned j = 0; j < M; ++j) {
        const double overlap = BSpline::Overlap(i, j, degree, knots);
        row += overlap;
        // Supports that are more than degree indices apart do not overlap, and the result must be
        // exactly 0. The test adds instead of subtracting because the indices are unsigned.
        if (i > j + degree || j > i + degree) {
          EXPECT_EQ(overlap, 0);
          continue;
        }
        double reference = 0;
        std::vector<double> x, w;
        // The product of two B-splines is a polynomial only between neighbouring knots, so the
        // reference integrates interval by interval. Twenty Gauss points are exact up to degree
        // 39, far above the 10 needed for degree 5.
        for (std::size_t k = 0; k + 1 < knots.size(); ++k) {
          if (knots[k] == knots[k + 1]) continue;
          Quad::GaussianQuadratureWeights(20, x, w, knots[k], knots[k + 1]);
          for (std::size_t l = 0; l < x.size(); ++l)
            reference +=
                w[l] * BSpline::Evaluate(i, degree, knots, x[l]) * BSpline::Evaluate(j, degree, knots, x[l]);
        }
        EXPECT_NEAR(overlap, reference, 1e-13 * reference) << degree << ": " << i << ", " << j;
        EXPECT_DOUBLE_EQ(overlap, BSpline::Overlap(j, i, degree, knots));
      }
      // The B-splines sum to 1, so a row of overlaps sums to the integral of B_i.
      EXPECT_NEAR(row, (knots[i + degree + 1] - knots[i]) / (degree + 1), 1e-14) << degree << ": " << i;
    }
  }
}

TEST(BSpline, OverlapBandIsPositiveDefinite) {
  std::mt19937 random(5);
  for (unsigned degree : {1u, 2u, 3u, 6u}) {
    const std::vector<double> knots = RandomClampedKnots(degree, 7, random);
    // The first and the last B-spline are left out, since they alone are non-zero at the ends; the
    // matrix covers functions that vanish there.
    const unsigned interior = Functions(degree, knots) - 2;
    std::vector<double> band;
    BSpline::OverlapMatrix(degree, knots, band);
    ASSERT_EQ(band.size(), (degree + 1) * interior);
    for (unsigned c = 0; c < interior; ++c)
      for (unsigned d = 0; d <= degree; ++d) {
        // Lower band storage: column c holds the diagonal at d = 0 and the entry of row c + d
        // below it. Matrix index c stands for B-spline c + 1, and places below the last row hold
        // 0.
        const double expected = c + d < interior ? BSpline::Overlap(c + 1 + d, c + 1, degree, knots) : 0;
        EXPECT_EQ(band[c * (degree + 1) + d], expected) << c << " " << d;
      }
    std::vector<double> rhs(interior, 1.0);
    const int n = static_cast<int>(interior), kd = static_cast<int>(degree), nrhs = 1, ldab = kd + 1;
    int info = -1;
    // The solver factorises by Cholesky, which succeeds only for a positive definite matrix, so
    // info = 0 is the proof; the solution is not used. The call overwrites band and rhs. The
    // closing 1 is the length of the string "L" in the Fortran calling convention.
    dpbsv_("L", &n, &kd, &nrhs, band.data(), &ldab, rhs.data(), &n, &info, 1);
    EXPECT_EQ(info, 0) << "degree " << degree;
  }
  std::vector<double> band = {1};
  BSpline::OverlapMatrix(1, {0, 0, 1, 1}, band);  // two B-splines only: no interior one
  EXPECT_TRUE(band.empty());
}

TEST(BSpline, ComponentsGiveBackTheCoefficientsOfAnInteriorExpansion) {
  std::mt19937 random(17);
  std::uniform_real_distribution<double> value(-1, 1);
  for (unsigned degree : {2u, 3u, 5u}) {
    const std::vector<double> knots = RandomClampedKnots(degree, 6, random);
    const unsigned M = Functions(degree, knots), interior = M - 2;
    // Two expansions that vanish at both ends: the first and the last coefficient are 0.
    std::vector<double> c1(M, 0.0), c2(M, 0.0);
    // Fills the coefficients 1 ... M - 2 and leaves both end coefficients 0. The functions then
    // lie in the span of the interior B-splines, and the fit must return them up to rounding.
    for (unsigned i = 1; i + 1 < M; ++i) {
      c1[i] = value(random);
      c2[i] = value(random);
    }
    BSpline::TBSpline f1({}, knots, c1, degree), f2({}, knots, c2, degree);
    std::vector<double> band, coefficients;
    BSpline::OverlapMatrix(degree, knots, band);
    const std::string trace = CapturedStdout([&] {
      BSpline::Components({&f1, &f2}, degree, knots, band, coefficients);
    });
    EXPECT_EQ(trace.rfind("c = {", 0), 0u);
    EXPECT_EQ(trace.substr(trace.size() - 4), ", }\n");
    // One block of interior entries per function, in the order of the list. Entry a belongs to
    // B-spline a + 1, because the first B-spline is left out.
    ASSERT_EQ(coefficients.size(), 2u * interior);
    for (unsigned a = 0; a < interior; ++a) {
      EXPECT_NEAR(coefficients[a], c1[a + 1], 1e-12) << degree << ": " << a;
      EXPECT_NEAR(coefficients[a + interior], c2[a + 1], 1e-12) << degree << ": " << a;
    }
  }
}

TEST(BSpline, ComponentsRefuseABandOfTheWrongSize) {
  const std::vector<double> knots = {0, 0, 0, 1, 2, 3, 3, 3};
  BSpline::TBSpline f({}, knots, {0, 1, 2, 1, 0}, 2);
  // The 8 knots of degree 2 carry 5 B-splines, 3 of them interior, so the band needs 3 * 3 = 9
  // entries and not 4. The 5 in coefficients must be gone after the refusal.
  std::vector<double> band(4, 1.0), coefficients = {5};
  EXPECT_EQ(CapturedStdout([&] { BSpline::Components({&f}, 2, knots, band, coefficients); }),
            "error in BSpline::Components: band of 4 entries, the knots need 9\n");
  EXPECT_TRUE(coefficients.empty());
  // Gives a band of the right size, so that the missing function is what the next call refuses.
  BSpline::OverlapMatrix(2, knots, band);
  EXPECT_EQ(CapturedStdout([&] { BSpline::Components({nullptr}, 2, knots, band, coefficients); }),
            "error in BSpline::Components: no function\n");
  // A band that is not positive definite: dpbsv reports it.
  std::vector<double> negative(band.size(), -1.0);
  // The band has the right size but -1 on its diagonal, so the factorisation stops at the first
  // pivot and LAPACK reports info = 1.
  const std::string text =
      CapturedStdout([&] { BSpline::Components({&f}, 2, knots, negative, coefficients); });
  EXPECT_NE(text.find("error in BSpline::Components: \n\tLAPACK dpbsv (positive banded symmetric linear "
                      "equation) info = 1\n"),
            std::string::npos)
      << text;
}

TEST(BSpline, CellIntegralsAreOnlyAllocated) {
  const std::vector<double> knots = {0, 0, 0, 0, 1, 2, 3, 3, 3, 3};  // degree 3: three cells
  // The first vector starts with an entry, so the checks also show that old contents are replaced.
  std::vector<double> first = {1}, second, third;
  BSpline::CalculateCellIntegrals(knots, 3, 0, first, second, third);
  EXPECT_EQ(first, std::vector<double>(3 * 10, 0.0));
  EXPECT_EQ(second, std::vector<double>(3 * 10, 0.0));
  EXPECT_EQ(third, std::vector<double>(3 * 256, 0.0));
  // Two knots cannot carry a B-spline of degree 3, and all three vectors, full from the call
  // before, must come back empty.
  BSpline::CalculateCellIntegrals({0, 1}, 3, 0, first, second, third);
  EXPECT_TRUE(first.empty() && second.empty() && third.empty());
}
