// The exact Gauss-Legendre rules against closed forms and polynomial exactness, their grid form,
// re-entrant use from parallel threads, and the Legendre polynomials.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "radial/GaussLegendre.h"

TEST(GaussLegendre, SmallRulesHaveTheirClosedForms) {
  // The same two vectors serve all four calls, which give 2, 3, 1 and 0 points, so each call has
  // to replace the earlier contents and size.
  std::vector<double> x, w;
  Quad::GaussianQuadratureWeights(2, x, w, -1, 1);
  ASSERT_EQ(x.size(), 2u);
  ASSERT_EQ(w.size(), 2u);
  EXPECT_NEAR(x[0], -1 / std::sqrt(3.0), 1e-15);
  EXPECT_NEAR(x[1], 1 / std::sqrt(3.0), 1e-15);
  EXPECT_NEAR(w[0], 1, 1e-15);
  EXPECT_NEAR(w[1], 1, 1e-15);

  Quad::GaussianQuadratureWeights(3, x, w, -1, 1);
  ASSERT_EQ(x.size(), 3u);
  EXPECT_NEAR(x[0], -std::sqrt(0.6), 1e-15);
  EXPECT_NEAR(x[1], 0, 1e-15);
  EXPECT_NEAR(x[2], std::sqrt(0.6), 1e-15);
  EXPECT_NEAR(w[0], 5.0 / 9, 1e-15);
  EXPECT_NEAR(w[1], 8.0 / 9, 1e-15);
  EXPECT_NEAR(w[2], 5.0 / 9, 1e-15);

  // A single point sits at the midpoint, (2 + 5) / 2 = 3.5, and its weight is the interval length
  // 3.
  Quad::GaussianQuadratureWeights(1, x, w, 2, 5);
  ASSERT_EQ(x.size(), 1u);
  EXPECT_DOUBLE_EQ(x[0], 3.5);
  EXPECT_DOUBLE_EQ(w[0], 3);

  // No points is a valid request: the element left by the call before must be gone.
  Quad::GaussianQuadratureWeights(0, x, w, 2, 5);
  EXPECT_TRUE(x.empty());
  EXPECT_TRUE(w.empty());
}

TEST(GaussLegendre, IntegratesPolynomialsUpToDegree2nMinus1Exactly) {
  std::mt19937 random(71);
  // Starting at 0.1 or more keeps the intervals positive, so no integral of a power is zero and
  // the relative tolerance below is meaningful.
  std::uniform_real_distribution<double> start(0.1, 2), width(0.1, 3);
  for (unsigned n = 1; n <= 20; ++n) {
    const double a = start(random), b = a + width(random);
    SCOPED_TRACE("n = " + std::to_string(n) + " on [" + std::to_string(a) + ", " + std::to_string(b) + "]");
    std::vector<double> x, w;
    Quad::GaussianQuadratureWeights(n, x, w, a, b);
    ASSERT_EQ(x.size(), n);
    ASSERT_EQ(w.size(), n);
    double sum = 0;
    for (unsigned k = 0; k < n; ++k) {
      EXPECT_GT(x[k], a);
      EXPECT_LT(x[k], b);
      if (k > 0) {
        EXPECT_GT(x[k], x[k - 1]);
      }
      EXPECT_GT(w[k], 0);
      sum += w[k];
    }
    // The weights integrate the constant 1, so their sum is the interval length.
    EXPECT_NEAR(sum, b - a, 1e-13 * (b - a));
    // A rule of n points is exact up to degree 2n - 1: one point handles powers 0 and 1, twenty
    // points handle powers up to 39.
    for (unsigned power = 0; power <= 2 * n - 1; ++power) {
      double integral = 0;
      for (unsigned k = 0; k < n; ++k) integral += w[k] * std::pow(x[k], power);
      const double exact = (std::pow(b, power + 1) - std::pow(a, power + 1)) / (power + 1);
      EXPECT_NEAR(integral, exact, 1e-12 * exact) << "x^" << power;
    }
  }
}

// Swapping the limits changes the sign of the integral, so the weights turn negative. The nodes
// still run from the first limit to the second, so they descend and xr[0] matches x[3].
TEST(GaussLegendre, ReversedLimitsNegateTheWeights) {
  std::vector<double> x, w, xr, wr;
  Quad::GaussianQuadratureWeights(4, x, w, 1, 3);
  Quad::GaussianQuadratureWeights(4, xr, wr, 3, 1);
  for (unsigned k = 0; k < 4; ++k) {
    EXPECT_NEAR(xr[k], x[3 - k], 1e-14);
    EXPECT_NEAR(wr[k], -w[3 - k], 1e-14);
  }
}

TEST(GaussLegendre, GridFormConcatenatesTheIntervalRules) {
  const std::vector<double> grid = {0, 0.3, 1, 2.5};
  std::vector<double> x, w;
  // Four grid points bound three intervals, giving 3 * 5 = 15 nodes.
  Quad::GaussianQuadratureWeights(5, grid, x, w);
  ASSERT_EQ(x.size(), 15u);
  ASSERT_EQ(w.size(), 15u);
  for (unsigned i = 0; i < 3; ++i) {
    std::vector<double> xi, wi;
    Quad::GaussianQuadratureWeights(5, xi, wi, grid[i], grid[i + 1]);
    for (unsigned j = 0; j < 5; ++j) {
      // Interval i fills the five places from i * 5, so x[7] is the node with index 2 on [0.3, 1].
      // The comparison is exact, which requires the same arithmetic as a separate call.
      EXPECT_EQ(x[i * 5 + j], xi[j]);
      EXPECT_EQ(w[i * 5 + j], wi[j]);
    }
  }
}

// The Hartree-Fock code calls the rule from inside parallel regions: every thread gets the result
// of a serial call, to the last bit.
TEST(GaussLegendre, ThreadsGetTheSerialResults) {
  const int orders = 24;
  std::vector<std::vector<double>> serialX(orders), serialW(orders);
  // Order 0 is included, and the upper limit grows with n, so a result mixed up with another
  // order's would show.
  for (int n = 0; n < orders; ++n) Quad::GaussianQuadratureWeights(n, serialX[n], serialW[n], 0.5, 1.5 + n);
  // One int for each task lets threads write to separate elements. A vector<bool> packs its flags
  // into shared words, and concurrent writes would race.
  std::vector<int> mismatches(orders * 8, 0);
#pragma omp parallel for schedule(dynamic) num_threads(4)
  // There are 24 * 8 = 192 tasks. Neighbouring tasks have different orders, so threads work on
  // different rules at the same time, and each rule is computed eight times.
  for (int task = 0; task < orders * 8; ++task) {
    const int n = task % orders;
    // Declared inside the loop so that each task has its own output vectors.
    std::vector<double> x, w;
    Quad::GaussianQuadratureWeights(n, x, w, 0.5, 1.5 + n);
    mismatches[task] = (x != serialX[n] || w != serialW[n]) ? 1 : 0;
  }
  for (int task = 0; task < orders * 8; ++task) EXPECT_EQ(mismatches[task], 0) << "task " << task;
}

TEST(GaussLegendre, LegendrePolynomials) {
  // The value 2.0 lies outside [-1, 1], where the polynomials are still defined and the closed
  // forms still apply.
  for (double x : {-1.0, -0.7, 0.0, 0.25, 0.5, 0.9, 1.0, 2.0}) {
    SCOPED_TRACE("x = " + std::to_string(x));
    EXPECT_EQ(Quad::LegendreP(x, 0), 1.0);
    EXPECT_EQ(Quad::LegendreP(x, 1), x);
    EXPECT_NEAR(Quad::LegendreP(x, 2), (3 * x * x - 1) / 2, 1e-15);
    EXPECT_NEAR(Quad::LegendreP(x, 3), (5 * x * x * x - 3 * x) / 2, 1e-14);
    EXPECT_NEAR(Quad::LegendreP(x, 4), (35 * std::pow(x, 4) - 30 * x * x + 3) / 8, 1e-14);
  }
  EXPECT_DOUBLE_EQ(Quad::LegendreP(0.5, 2), -0.125);
  // P_n(1) = 1 and P_n(-1) = (-1)^n for every n.
  for (unsigned n = 0; n <= 30; ++n) {
    EXPECT_NEAR(Quad::LegendreP(1, n), 1, 1e-13);
    // The sign alternates with the order: -1 for odd n and 1 for even n.
    EXPECT_NEAR(Quad::LegendreP(-1, n), n % 2 ? -1 : 1, 1e-13);
  }
}
