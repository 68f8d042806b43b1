// Powers, geometry, rounding, statistics, least-squares fits, root estimates, decimal exponents,
// range tests and shell letters.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/NumericHelpers.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

}  // namespace

TEST(NumericHelpers, Powers) {
  EXPECT_EQ(PowerInt(3, 4), 81u);
  EXPECT_EQ(PowerInt(0, 0), 1u);
  EXPECT_EQ(PowerInt(2, 31), 2147483648u);
  EXPECT_EQ(PowerInt(2, 32), 0u);           // modulo 2^32
  EXPECT_EQ(PowerInt(3, 21), 1870418611u);  // 3^21 = 10460353203 = 2 * 2^32 + 1870418611
  EXPECT_EQ(PowerDoubleInt(-2, 3), -8);
  EXPECT_EQ(PowerDoubleInt(kNaN, 0), 1);
  EXPECT_EQ(PowerDoubleInt(0.5, 10), 1.0 / 1024);
}

TEST(NumericHelpers, CrossProductAndVolume) {
  const double x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
  double out[3];
  Cross(x, y, out);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 1);
  EXPECT_EQ(ParallelalPipedVolume(x, y, z), 1);
  EXPECT_EQ(ParallelalPipedVolume(y, x, z), -1);

  // a x b is orthogonal to both, and (a x b) . c is the determinant of the rows a, b, c.
  const double a[3] = {0.3, -1.2, 2.5}, b[3] = {1.7, 0.4, -0.9}, c[3] = {-0.6, 2.2, 0.8};
  Cross(a, b, out);
  EXPECT_NEAR(out[0] * a[0] + out[1] * a[1] + out[2] * a[2], 0, 1e-15);
  EXPECT_NEAR(out[0] * b[0] + out[1] * b[1] + out[2] * b[2], 0, 1e-15);
  const double det = a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                     a[2] * (b[0] * c[1] - b[1] * c[0]);
  EXPECT_NEAR(ParallelalPipedVolume(a, b, c), det, 1e-14);
  double v[3] = {1, 2, 3};
  Cross(v, x, v);  // the output may be an input
  EXPECT_EQ(v[0], 0);
  EXPECT_EQ(v[1], 3);
  EXPECT_EQ(v[2], -2);
}

TEST(NumericHelpers, ChopSwapAndRound) {
  EXPECT_EQ(Chop(1e-10, 1e-10), 1e-10);  // strictly below only
  EXPECT_EQ(Chop(-5e-11, 1e-10), 0);
  double p = 1, q = 2;
  Swap(&p, &q);
  EXPECT_EQ(p, 2);
  EXPECT_EQ(q, 1);
  const struct {
    double x, step, rounded;
  } cases[] = {{2.5, 1, 3}, {-2.5, 1, -3}, {0.26, 0.5, 0.5}, {7, 2, 8}, {-7, 2, -8}, {0.74, 0.5, 0.5}};
  for (const auto& c : cases) EXPECT_EQ(round(c.x, c.step), c.rounded) << c.x << " by " << c.step;
}

// The norm of (3, 4) times scales whose squares overflow or underflow is 5 times the scale; a
// value that is no number or infinite gives its like.
TEST(NumericHelpers, EuclideanNormBeyondTheRangeOfTheSquares) {
  for (double scale : {1.0, 1e200, 1e-200, 1e-300}) {
    const double x[3] = {3 * scale, 0, -4 * scale};
    EXPECT_NEAR(EuclideanNorm(x, 3), 5 * scale, 1e-15 * 5 * scale) << scale;
  }
  const double zero[2] = {0, 0}, nan[3] = {1, kNaN, kInf}, inf[2] = {1, -kInf};
  EXPECT_EQ(EuclideanNorm(zero, 2), 0.0);
  EXPECT_EQ(EuclideanNorm(zero, 0), 0.0);
  EXPECT_TRUE(std::isnan(EuclideanNorm(nan, 3)));
  EXPECT_EQ(EuclideanNorm(inf, 2), kInf);
}

TEST(NumericHelpers, SampleStatistics) {
  const double p[] = {1, 2, 3, 4};
  const double q[] = {2, 4, 6, 9};
  EXPECT_EQ(Avverage(p, 3), 2.5);
  EXPECT_EQ(Variance(p, 3), 5);  // not divided by the count
  EXPECT_EQ(CoVariance(p, q, 3), 11.5);
  EXPECT_EQ(Variance(p, 0), 0);
  EXPECT_TRUE(std::isnan(Avverage(p, -1)));  // 0 / 0
  EXPECT_EQ(Variance(p, -1), 0);
  EXPECT_EQ(CoVariance(p, q, -3), 0);
}

TEST(NumericHelpers, LinearInterpolate) {
  const double x[] = {-1, 0.5, 2, 4}, y[] = {-5, -0.5, 4, 10};  // y = 3x - 2
  double slope, intercept;
  LinearInterpolate(x, y, 3, &slope, &intercept);
  EXPECT_NEAR(slope, 3, 1e-14);
  EXPECT_NEAR(intercept, -2, 1e-14);

  // Equal x values, a negative mean among them: slope 0 and the mean of y, never 0/0.
  const std::vector<std::vector<double>> degenerate = {{-2, -2, -2}, {5, 5, 5}, {0, 0, 0}};
  const double ys[] = {1, 2, 6};
  for (const auto& xs : degenerate) {
    EXPECT_EQ(CapturedStdout([&] { LinearInterpolate(xs.data(), ys, 2, &slope, &intercept); }),
              "Linear Interpolate on a set of dependent variables return a constant");
    EXPECT_EQ(slope, 0) << xs[0];
    EXPECT_EQ(intercept, 3) << xs[0];
  }
  // Two distinct x values straddling zero are not degenerate.
  const double xz[] = {-1, 1}, yz[] = {0, 4};
  LinearInterpolate(xz, yz, 1, &slope, &intercept);
  EXPECT_EQ(slope, 2);
  EXPECT_EQ(intercept, 2);
}

TEST(NumericHelpers, QuadraticInterpolate) {
  const std::vector<double> x = {-1, 0, 1, 2, 3.5};
  std::vector<double> y;
  for (double v : x) y.push_back(2 * v * v - 3 * v + 0.5);
  double a, b, c;
  QuadraticInterpolate(x.data(), y.data(), 4, &a, &b, &c);
  EXPECT_NEAR(a, 2, 1e-12);
  EXPECT_NEAR(b, -3, 1e-12);
  EXPECT_NEAR(c, 0.5, 1e-12);

  // x takes only 0 and 1: no parabola is determined, the line through the means is.
  const double x01[] = {0, 1, 0, 1}, y01[] = {1, 3, 1, 3};
  EXPECT_EQ(CapturedStdout([&] { QuadraticInterpolate(x01, y01, 3, &a, &b, &c); }),
            "Quadratic Interpolate on a set of dependent variables return linear interpolation");
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(c, 1);
}

TEST(NumericHelpers, InterpolateRoot) {
  const struct {
    std::vector<double> x, y;
    double root;
    const char* why;
  } cases[] = {
      {{1, 2}, {-1, 3}, 1.5, "y rising with x: the line's zero 1.25 lies too near the negative end"},
      {{2, 1}, {-1, 3}, 1.75, "y falling with x: the line's zero"},
      {{0, 1, 2}, {3, 2, 1}, 3, "all positive: the line through the two smallest"},
      {{0, 1, 5}, {-3, -1, -7}, 1.5, "all negative: the line through the two largest"},
      {{0, 1}, {1, 1}, 0, "all positive and level: the first of the two"},
      {{3, 1, 2}, {-1, 1, 0}, 2.5, "the zero repeats the most recent x: the midpoint"},
      {{2}, {0.5}, 2.5, "one point: x + y"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(InterpolateRoot(c.x.data(), c.y.data(), static_cast<unsigned>(c.x.size())), c.root) << c.why;

  // The offset, fixed-point forms move the same search.
  const double x[] = {1, 2}, y[] = {0, 4}, f[] = {2, -1};
  EXPECT_EQ(InterpolateRootOfset(x, y, 2, 1), 1.5);   // y - 1 = (-1, 3)
  EXPECT_EQ(FindSelfconsistentnumber(x, f, 2), 1.5);  // x - f = (-1, 3)
  const double xf[] = {2, 1}, ff[] = {3, -2};
  EXPECT_EQ(FindSelfconsistentnumber(xf, ff, 2), 1.75);  // x - f = (-1, 3)

  double root = 0;
  EXPECT_EQ(CapturedStdout([&] { root = InterpolateRoot(x, y, 0); }),
            "Error in InterpolateRoot: no points given\n");
  EXPECT_TRUE(std::isnan(root));
}

TEST(NumericHelpers, InterpolateRoot2D) {
  std::vector<double> x1(20), x2(20), y1(20), y2(20);
  for (int i = 0; i < 20; ++i) {
    x1[i] = 0.1 * i;
    x2[i] = i < 10 ? 1 : 2;
    y1[i] = x1[i] - 0.35;  // root of the inner search at 0.35
    y2[i] = i < 10 ? -1 : 3;
  }
  double a = 0, b = 0;
  InterpolateRoot2D(x1.data(), x2.data(), y1.data(), y2.data(), 1, &a, &b);
  EXPECT_EQ(a, x1[0] + y1[0]);
  EXPECT_EQ(b, x2[0]);

  // Inside the second block: x1 from the samples of this block only, x2 kept.
  InterpolateRoot2D(x1.data(), x2.data(), y1.data(), y2.data(), 13, &a, &b);
  EXPECT_EQ(a, InterpolateRoot(x1.data() + 10, y1.data() + 10, 3));
  EXPECT_EQ(b, 2);

  // A completed block: the outer search over the last sample of each block, with its trace.
  const std::string trace =
      CapturedStdout([&] { InterpolateRoot2D(x1.data(), x2.data(), y1.data(), y2.data(), 20, &a, &b); });
  EXPECT_EQ(trace,
            "\n\n\nNew loop\n\n\n"
            " 1.000000000000000E+00 -1.000000000000000E+00 0\n"
            " 2.000000000000000E+00  3.000000000000000E+00 1\n"
            " 1.500000000000000E+00 \n\n\n\n");
  EXPECT_EQ(a, x1[19]);
  EXPECT_EQ(b, 1.5);

  // The offsets shift both searches.
  for (int i = 0; i < 20; ++i) {
    y1[i] += 10;
    y2[i] += 20;
  }
  double c = 0, d = 0;
  InterpolateRoot2DOfset(x1.data(), x2.data(), y1.data(), y2.data(), 13, 10, 20, &c, &d);
  EXPECT_NEAR(c, 0.35, 1e-12);  // the line y1 - 10 = x1 - 0.35
  EXPECT_EQ(d, 2);
}

TEST(NumericHelpers, ReciprocalLatticeVectorsAreDualToTheCell) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> uniform(-3, 3);
  double a[3][3];
  for (auto& row : a)
    for (double& v : row) v = uniform(random);
  for (unsigned flags : {0u, 1u}) {
    const double factor = flags ? 2 * M_PI : 1;
    double b[3][3];
    ReciprocalLatticeVector(a, b, flags);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        const double dot = a[i][0] * b[j][0] + a[i][1] * b[j][1] + a[i][2] * b[j][2];
        EXPECT_NEAR(dot, i == j ? factor : 0, 1e-12 * factor) << i << j << " flags " << flags;
      }
    double same[3][3];
    std::copy(&a[0][0], &a[0][0] + 9, &same[0][0]);
    ReciprocalLatticeVector(same, same, flags);  // in place
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_EQ(same[i][j], b[i][j]);
  }

  const double open[3][3] = {{kInf, 0, 0}, {0, -kInf, 0}, {0, 0, kInf}};
  double b[3][3] = {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
  ReciprocalLatticeVector(open, b, 1);
  for (auto& row : b)
    for (double v : row) EXPECT_EQ(v, 0);

  // A slab (c infinite, along z but with a finite tilt) and a chain (only b finite): the infinite
  // rows get zero reciprocal rows, the finite ones stay dual to the finite vectors and orthogonal
  // to the infinite directions, with no NaN from 0 * inf.
  const double slab[3][3] = {{1, 0.2, 0}, {-0.5, 0.8, 0.1}, {0.3, 0, -kInf}};
  const double chain[3][3] = {{kInf, 0, 0}, {0.4, 2, 0.1}, {0, 0, kInf}};
  for (const auto* cell : {slab, chain}) {
    double g[3][3];
    ReciprocalLatticeVector(cell, g, 1);
    for (int i = 0; i < 3; ++i) {
      const bool infinite = CellVectorIsInfinite(cell[i]);
      for (int j = 0; j < 3; ++j) {
        EXPECT_TRUE(std::isfinite(g[i][j])) << i << j;
        if (infinite) {
          EXPECT_EQ(g[i][j], 0) << i << j;
        }
        if (infinite || CellVectorIsInfinite(cell[j])) continue;
        const double dot = cell[i][0] * g[j][0] + cell[i][1] * g[j][1] + cell[i][2] * g[j][2];
        EXPECT_NEAR(dot, i == j ? 2 * M_PI : 0, 1e-12) << i << j;
      }
    }
  }
  double g[3][3];
  ReciprocalLatticeVector(slab, g, 0);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(g[i][2], 0) << "orthogonal to the infinite z direction";
}

TEST(NumericHelpers, FindPower) {
  const struct {
    double x;
    int power;
  } cases[] = {{0.05, -2}, {123, 2},  {-7, 0},   {1, 0},     {10, 1},       {-0.5, -1},
               {0, 0},     {kNaN, 0}, {kInf, 0}, {-kInf, 0}, {1.7e308, 308}};
  for (const auto& c : cases) EXPECT_EQ(static_cast<int>(findPower(c.x)), c.power) << c.x;
  EXPECT_EQ(static_cast<int>(findPower(123, 5)), 7);
  EXPECT_EQ(static_cast<int>(findPower(0.05, -1)), -3);
}

TEST(NumericHelpers, RoundToDigitThroughSinglePrecision) {
  EXPECT_EQ(RoundToDigit(0.123456, 5), 0.12346);
  EXPECT_EQ(RoundToDigit(-0.125, 2), -0.13);  // halves away from zero
  // 12345678912.3 becomes the single-precision 12345678848: only seven digits survive.
  EXPECT_EQ(RoundToDigit(123456789.123, 2), 123456788.48);

  const double identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  double v[3] = {1, 0, 0}, out[3];
  TransVecNorm(v, identity, out);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 0);
  const double r = std::sqrt(0.5);
  const double rotation[3][3] = {{r, -r, 0}, {r, r, 0}, {0, 0, 1}};
  TransVecNorm(v, rotation, v);  // in place
  EXPECT_EQ(v[0], 0.70711);
  EXPECT_EQ(v[1], 0.70711);
  EXPECT_EQ(v[2], 0);
}

TEST(NumericHelpers, RangeTestsAndShellLetters) {
  const uint8_t small[] = {1, 2, 3}, outside[] = {1, 4, 3};
  EXPECT_TRUE(Test_uint8_t_array_in_range(1, 3, small, 3));
  EXPECT_FALSE(Test_uint8_t_array_in_range(1, 3, outside, 3));
  EXPECT_FALSE(Test_uint8_t_array_in_range(2, 3, small, 3));
  EXPECT_TRUE(Test_uint8_t_array_in_range(5, 3, nullptr, 0));
  const uint16_t wide[] = {0, 65535};
  EXPECT_TRUE(Test_uint16_t_array_in_range(0, 65535, wide, 2));
  EXPECT_FALSE(Test_uint16_t_array_in_range(0, 65534, wide, 2));
  const uint32_t full[] = {0, 4294967295u};
  EXPECT_TRUE(Test_uint32_t_array_in_range(0, 4294967295u, full, 2));
  EXPECT_FALSE(Test_uint32_t_array_in_range(1, 4294967295u, full, 2));

  const std::string letters = "sSpPdDfFgx ";
  const int l[] = {0, 0, 1, 1, 2, 2, 3, 3, -1, -1, -1};
  for (size_t k = 0; k < letters.size(); ++k) EXPECT_EQ(ShellNameToL(letters[k]), l[k]) << letters[k];
}
