// The tabulated Gauss-Legendre rules (Quad:: functions and the class Quadrature), their grid forms
// and messages, and the map of reference points onto an interval.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "radial/GaussLegendre.h"
#include "radial/Quad.h"
#include "radial/Quadrature.h"

namespace {

// The first two texts end before the number, because the functions append the refused order and a
// newline; the third is complete.
const std::string kKnotsMessage = "error in GaussQuad::GetKnots: max number of knots = 7; got ";
const std::string kWeightsMessage = "error in GaussQuad::GetWeights: max number of knots = 7; got ";
const std::string kIntegrateMessage = "error: in GaussQuad::Integrate: number of knots too big\n";

}  // namespace

TEST(Quad, TabulatedRowsAreTheExactRulesToSixDigits) {
  Quadrature table;
  ASSERT_EQ(table.knots.size(), 7u);
  ASSERT_EQ(table.weights.size(), 7u);
  for (unsigned n = 1; n <= 7; ++n) {
    SCOPED_TRACE("n = " + std::to_string(n));
    std::vector<double> exactKnots, exactWeights;
    // Computes the rule of order n on [-1, 1] afresh, as an independent reference for the
    // tabulated numbers.
    Quad::GaussianQuadratureWeights(n, exactKnots, exactWeights, -1, 1);
    const std::vector<double> knots = Quad::GetKnots(n), weights = Quad::GetWeights(n);
    ASSERT_EQ(knots.size(), n);
    ASSERT_EQ(weights.size(), n);
    for (unsigned j = 0; j < n; ++j) {
      // Rounding to six decimals moves an entry by at most 5e-7, so 1e-6 accepts the table but
      // catches a wrong digit in the fifth place.
      EXPECT_NEAR(knots[j], exactKnots[j], 1e-6);
      EXPECT_NEAR(weights[j], exactWeights[j], 1e-6);
    }
    // The class holds the very same numbers.
    EXPECT_EQ(table.knots[n - 1], knots);
    EXPECT_EQ(table.weights[n - 1], weights);
    EXPECT_EQ(table.GetKnots(static_cast<int>(n)), knots);
  }
  EXPECT_EQ(Quad::GetWeights(3), (std::vector<double>{0.555556, 0.888889, 0.555556}));
  EXPECT_EQ(Quad::GetKnots(5)[2], 0.0);
  // Also fixes the order of the nodes, from negative to positive; function values must be supplied
  // in that order.
  EXPECT_EQ(Quad::GetKnots(2), (std::vector<double>{-0.57735, 0.57735}));
}

TEST(Quad, SixDigitWeightsShowInTheIntegral) {
  // The 3-point weights sum to 2.000001, so the integral of 1 over [0, 2] is 2.000001.
  EXPECT_NEAR(Quad::Integrate({1, 1, 1}, 0, 2), 2.000001, 1e-12);
  Quadrature table;
  EXPECT_NEAR(table.Integrate({1, 1, 1}, 0, 2), 2.000001, 1e-12);
  // Without limits the integral is over [-1, 1], which also has length 2, hence the same number.
  EXPECT_NEAR(table.Integrate({1, 1, 1}), 2.000001, 1e-12);
  // A cubic on [1, 3] with the 2-point rule: the integral of x^3 is 20.
  const std::vector<double> nodes = Quad::GetKnots(2, 1, 3);
  std::vector<double> f;
  for (double node : nodes) f.push_back(node * node * node);
  EXPECT_NEAR(Quad::Integrate(f, 1, 3), 20, 1e-4);
  EXPECT_NEAR(table.Integrate(f, 1, 3), 20, 1e-4);
  // Reversed limits negate.
  EXPECT_DOUBLE_EQ(Quad::Integrate(f, 3, 1), -Quad::Integrate(f, 1, 3));
}

TEST(Quad, TrafoXpointsMapsTheReferenceIntervalAffinely) {
  // The map is midpoint plus half length times x, here 4 + 2x, so 0.5 goes to 5.
  const std::vector<double> mapped = Quad::TrafoXpoints({-1, 0, 1, 0.5}, 2, 6);
  EXPECT_EQ(mapped, (std::vector<double>{2, 4, 6, 5}));
  // The unqualified name is a separate function outside Quad and must give exactly the same
  // numbers.
  EXPECT_EQ(TrafoXpoints({-1, 0, 1, 0.5}, 2, 6), mapped);
  // With the limits reversed the half length is negative and the points run downwards, which is
  // how reversed integrals get their sign.
  EXPECT_EQ(Quad::TrafoXpoints({-1, 1}, 3, -1), (std::vector<double>{3, -1}));
  EXPECT_TRUE(Quad::TrafoXpoints({}, 0, 1).empty());
  // The 2-point nodes on [0, 2] become 1 -+ 0.57735.
  const std::vector<double> nodes = Quad::GetKnots(2, 0, 2);
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_NEAR(nodes[0], 1 - 0.57735, 1e-15);
  EXPECT_NEAR(nodes[1], 1 + 0.57735, 1e-15);
  Quadrature table;
  EXPECT_EQ(table.GetKnots(2, 0, 2), nodes);
}

TEST(Quad, GridFormsLayOutEveryIntervalInTurn) {
  // The lengths 0.5, 1.5 and 0.25 all differ, so a weight scaled by the wrong interval cannot pass
  // unnoticed.
  const std::vector<double> grid = {0, 0.5, 2, 2.25};
  for (unsigned n = 1; n <= 7; ++n) {
    SCOPED_TRACE("n = " + std::to_string(n));
    const std::vector<double> knots = Quad::GetKnots(n, grid), weights = Quad::GetWeights(n, grid);
    ASSERT_EQ(knots.size(), n * 3);
    ASSERT_EQ(weights.size(), n * 3);
    const std::vector<double> row = Quad::GetWeights(n);
    for (unsigned i = 0; i < 3; ++i) {
      // Interval i fills the entries i * n to i * n + n - 1 of both arrays, so nodes and weights
      // can be paired by index.
      EXPECT_EQ(std::vector<double>(knots.begin() + i * n, knots.begin() + (i + 1) * n),
                Quad::GetKnots(n, grid[i], grid[i + 1]));
      // Grid weights already contain the half length of their interval, unlike the plain row, so a
      // sum over them must not be scaled again.
      for (unsigned j = 0; j < n; ++j) EXPECT_EQ(weights[i * n + j], row[j] * (grid[i + 1] - grid[i]) / 2);
    }
  }
  // x^3 over [0, 2.25] with the 2-point rule on every interval: exact up to the six digits.
  const std::vector<double> knots = Quad::GetKnots(2, grid);
  std::vector<double> f;
  for (double node : knots) f.push_back(node * node * node);
  EXPECT_NEAR(Quad::Integrate(2, grid, f), std::pow(2.25, 4) / 4, 1e-5);
}

TEST(Quad, GridsWithoutIntervalsGiveEmptyResults) {
  // Both grids have no interval. The empty one is the delicate case, since an unsigned size() - 1
  // would wrap round to a huge count.
  for (const std::vector<double>& grid : {std::vector<double>{}, std::vector<double>{1.5}}) {
    SCOPED_TRACE("grid of " + std::to_string(grid.size()) + " points");
    EXPECT_EQ(CapturedStdout([&] {
                EXPECT_TRUE(Quad::GetKnots(3, grid).empty());
                EXPECT_TRUE(Quad::GetWeights(3, grid).empty());
                EXPECT_EQ(Quad::Integrate(3, grid, {}), 0.0);
                // The old entries must be cleared even though there is nothing to compute.
                std::vector<double> x = {7}, w = {7};
                Quad::GaussianQuadratureWeights(3, grid, x, w);
                EXPECT_TRUE(x.empty());
                EXPECT_TRUE(w.empty());
              }),
              "");
  }
}

TEST(Quad, BadOrdersPrintTheirMessages) {
  const std::vector<double> grid = {0, 1, 2};
  // Starts non-empty, so that an empty vector afterwards shows that the refusal really returned
  // one.
  std::vector<double> result = {1};
  EXPECT_EQ(CapturedStdout([&] { result = Quad::GetKnots(8); }), kKnotsMessage + "8\n");
  EXPECT_TRUE(result.empty());
  EXPECT_EQ(CapturedStdout([&] { result = Quad::GetWeights(0); }), kWeightsMessage + "0\n");
  EXPECT_TRUE(result.empty());
  // The grid form of the nodes asks for them once per interval.
  EXPECT_EQ(CapturedStdout([&] { result = Quad::GetKnots(0, grid); }),
            kKnotsMessage + "0\n" + kKnotsMessage + "0\n");
  EXPECT_TRUE(result.empty());
  // The weights report a bad order once for the whole grid, not once per interval. With two
  // intervals, 4000000000 * 2 does not fit into 32 bits, so the order has to be refused before a
  // size is derived from it.
  for (unsigned n : {0u, 8u, 4000000000u}) {
    EXPECT_EQ(CapturedStdout([&] { result = Quad::GetWeights(n, grid); }),
              kWeightsMessage + std::to_string(n) + "\n");
    EXPECT_TRUE(result.empty());
  }
  double value = 1;
  EXPECT_EQ(CapturedStdout([&] { value = Quad::Integrate(std::vector<double>(8, 1.0), 0, 1); }),
            kIntegrateMessage);
  EXPECT_EQ(value, 0.0);
  // 16 values are just what 8 points on 2 intervals need, so the order is the only reason for the
  // refusal.
  EXPECT_EQ(CapturedStdout([&] { value = Quad::Integrate(8, grid, std::vector<double>(16, 1.0)); }),
            kIntegrateMessage);
  EXPECT_EQ(value, 0.0);
  EXPECT_EQ(CapturedStdout([&] { value = Quad::Integrate(0, grid, {}); }), kWeightsMessage + "0\n");
  EXPECT_EQ(value, 0.0);
  // No values: the rule of order 0 is asked for.
  EXPECT_EQ(CapturedStdout([&] { value = Quad::Integrate({}, 0, 1); }), kWeightsMessage + "0\n");
  EXPECT_EQ(value, 0.0);
  // Equal limits give 0 before anything is looked at.
  EXPECT_EQ(CapturedStdout([&] { value = Quad::Integrate(std::vector<double>(9, 1.0), 2, 2); }), "");
  EXPECT_EQ(value, 0.0);
  // Fewer values than nodes on the grid are refused rather than read past.
  EXPECT_EQ(CapturedStdout([&] {
              // Two points on each of two intervals need 4 values, and only 3 are given.
              value = Quad::Integrate(2, grid, {1, 1, 1});
            }),
            "error: in GaussQuad::Integrate: fewer function values than knots on the grid\n");
  EXPECT_EQ(value, 0.0);
}

TEST(Quadrature, BadOrdersPrintTheClassMessages) {
  Quadrature table;
  const std::string knotsMessage =
      "error: in Quadrature::GetKnots: numberOfKnots too big or smaller than 1\n";
  // The class takes a signed order, so a negative one is tried as well. Its message carries no
  // number and is the same for orders too small and too big.
  for (int n : {0, 8, -3}) {
    std::vector<double> result = {1};
    EXPECT_EQ(CapturedStdout([&] { result = table.GetKnots(n); }), knotsMessage);
    EXPECT_TRUE(result.empty());
    // Mapping the refused, empty node list onto [0, 1] must add no second message.
    EXPECT_EQ(CapturedStdout([&] { result = table.GetKnots(n, 0, 1); }), knotsMessage);
    EXPECT_TRUE(result.empty());
  }
  const std::string integrateMessage = "error: in Quadrature::Integrate: numberOfKnots too big\n";
  double value = 1;
  EXPECT_EQ(CapturedStdout([&] { value = table.Integrate(std::vector<double>(8, 1.0)); }), integrateMessage);
  EXPECT_EQ(value, 0.0);
  EXPECT_EQ(CapturedStdout([&] { value = table.Integrate(std::vector<double>(8, 1.0), 0, 1); }),
            integrateMessage);
  EXPECT_EQ(value, 0.0);
  EXPECT_EQ(CapturedStdout([&] { value = table.Integrate(std::vector<double>(8, 1.0), 1, 1); }), "");
  EXPECT_EQ(value, 0.0);
  // No values give a silent 0 here, whereas Quad::Integrate prints the weights message for order
  // 0.
  EXPECT_EQ(CapturedStdout([&] { value = table.Integrate({}); }), "");
  EXPECT_EQ(value, 0.0);
}
