// The Gaussian radial functions: refusals, the merging rule, evaluation, algebra and sampling.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "TestSupport.h"
#include "radial/GaussianRadial.h"

namespace {

// r^l sum a_i exp(-w_i r^2), written out.
double Direct(unsigned l, const std::vector<double>& a, const std::vector<double>& w, double r) {
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += a[i] * std::exp(-w[i] * r * r);
  // For r = 0 and l = 0, std::pow gives 1, so the result is the plain sum of the amplitudes; for l
  // > 0 it is 0.
  return sum * std::pow(r, l);
}

}  // namespace

TEST(GaussianRadial, RefusalsPrintTheirTextAndThrowIt) {
  struct Case {
    // A lambda without captures converts to a plain function pointer, so each case has to build
    // its own function inside the call.
    void (*call)();
    const char* text;
  };
  const Case cases[] = {
      {[] {
         GaussianRadial(0, {1, 2}, {1});
       },
       "Error in GaussianRadial: Size of amplitudes vector (2) needs to equal size of widths vector (1)."},
      {[] {
         // With two Gaussians the valid indices are 0 and 1, so 2 is the first one refused.
         GaussianRadial(0, {1, 2}, {1, 2}).setGaussian(2, 1, 1);
       },
       "Error in GaussianRadial: Index 2 lies outside the range of Gaussian functions (2)."},
      {[] {
         GaussianRadial(0, {1}, {1}).addGaussian({1, 2, 3});
       },
       "Error in GaussianRadial: New primitive Gaussian needs to be entered as a vector of length 2, "
       "with entries amplitude and width."},
      {[] {
         GaussianRadial(0, {1, 2}, {1, 2}).setAmplitudes({1});
       },
       "Error in GaussianRadial: Size of amplitudes vector (1) needs to equal size of widths vector (2)."},
      {[] {
         // The message names the amplitudes first even when the widths are the refused argument: 2
         // amplitudes are held, 3 widths were offered.
         GaussianRadial(0, {1, 2}, {1, 2}).setWidths({1, 2, 3});
       },
       "Error in GaussianRadial: Size of amplitudes vector (2) needs to equal size of widths vector (3)."},
  };
  for (const Case& c : cases) {
    StdoutCapture out;
    // Stays empty if nothing is thrown, so the comparison with the expected text also fails when a
    // refusal is missing.
    std::string what;
    try {
      c.call();
    } catch (const std::exception& e) {
      what = e.what();
    }
    EXPECT_EQ(what, c.text);
    // Comparing the whole captured text requires the message to be printed exactly once, with one
    // newline and nothing else.
    EXPECT_EQ(out.Text(), std::string(c.text) + "\n");
  }
}

TEST(GaussianRadial, RefusedListsLeaveTheFunctionAsItWas) {
  GaussianRadial f(1, {1, 2}, {3, 4});
  Quietly([&] {
    EXPECT_THROW(f.setAmplitudes({1, 2, 3}), std::invalid_argument);
    EXPECT_THROW(f.setWidths({1}), std::invalid_argument);
    EXPECT_THROW(f.setGaussian(5, 0, 0), std::out_of_range);
  });
  // Checked after all three refusals, so a partial write by any of them would show here.
  EXPECT_EQ(f.amplitudes, (std::vector<double>{1, 2}));
  EXPECT_EQ(f.widths, (std::vector<double>{3, 4}));
}

TEST(GaussianRadial, AddingMergesIntoTheFirstOfEqualWidthElseAppends) {
  GaussianRadial f(0, {1, 2, 3}, {0.5, 1, 0.5});  // equal widths are allowed when set directly
  // Width 0.5 stands at indices 0 and 2; only the first takes the new amplitude, 1 + 10 = 11, and
  // the last keeps its 3.
  f.addGaussian({10, 0.5});
  EXPECT_EQ(f.amplitudes, (std::vector<double>{11, 2, 3}));
  // Doubles just above 0.5 are about 1.1e-16 apart, so adding 4e-16 survives rounding and gives a
  // different width.
  f.addGaussian({4, 0.5 + 1e-16 * 4});  // exact comparison: a width that differs at all appends
  EXPECT_EQ(f.N(), 4u);
  // Index 3 is the Gaussian just appended; both its amplitude and its width are replaced.
  f.setGaussian(3, -1, 7);
  EXPECT_EQ(f.amplitudes.back(), -1);
  EXPECT_EQ(f.widths.back(), 7);
}

TEST(GaussianRadial, EvaluatesTheClosedForm) {
  const std::vector<double> a = {1.5, -0.25, 2}, w = {0.3, 2, 11};
  for (unsigned l : {0u, 1u, 3u}) {
    const GaussianRadial f(l, a, w);
    for (double r : {0.0, 0.01, 0.7, 2.0, 5.5}) EXPECT_NEAR(f(r), Direct(l, a, w, r), 1e-15) << l << " " << r;
  }
  EXPECT_EQ(GaussianRadial(0, {2}, {1})(0), 2);  // r^0 = 1 at r = 0
  EXPECT_EQ(GaussianRadial(2, {}, {})(1.5), 0);
}

TEST(GaussianRadial, AlgebraIsPointwise) {
  const GaussianRadial f(1, {1, 2}, {1, 2}), g(1, {3, 4, 5}, {2, 7, 7});
  // The third argument multiplies g's amplitudes, so the difference is a sum with factor -1.
  const GaussianRadial sum = Combined(f, g, 1), difference = Combined(f, g, -1);
  // g's second Gaussian is appended and its third merged into it.
  EXPECT_EQ(sum.widths, (std::vector<double>{1, 2, 7}));
  // Width 2 occurs in both functions and gives 2 + 3 = 5; width 7 occurs twice in g and gives 4 +
  // 5 = 9.
  EXPECT_EQ(sum.amplitudes, (std::vector<double>{1, 5, 9}));
  for (double r : {0.0, 0.4, 1.3, 3.0}) {
    EXPECT_NEAR(sum(r), f(r) + g(r), 1e-15);
    EXPECT_NEAR(difference(r), f(r) - g(r), 1e-15);
    EXPECT_NEAR(Negated(f)(r), -f(r), 1e-15);
    EXPECT_NEAR(Scaled(f, -2.5)(r), -2.5 * f(r), 1e-15);
    EXPECT_NEAR(Divided(f, 4)(r), f(r) / 4, 1e-15);
  }
  // Scaling by 0 leaves no Gaussians but keeps l.
  const GaussianRadial zero = Scaled(f, 0);
  EXPECT_EQ(zero.N(), 0u);
  EXPECT_EQ(zero.l, 1u);
  // NaN compares unequal to 0, so both Gaussians stay and the NaN reaches the amplitudes instead
  // of being lost in an empty function.
  const GaussianRadial nan = Scaled(f, std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(nan.N(), 2u);  // only an exact 0 empties the function
  EXPECT_TRUE(std::isnan(nan.amplitudes[0]));
}

TEST(GaussianRadial, SamplesRTimesTheFunction) {
  const GaussianRadial f(2, {1, -3}, {0.5, 4});
  const std::vector<double> x = {0, 0.5, 1, 4};
  const std::vector<double> y = GaussianRadialToInterpolationYValsTimesR(f, x);
  // A fatal check, because the loop below indexes y by the size of x.
  ASSERT_EQ(y.size(), x.size());
  for (std::size_t k = 0; k < x.size(); ++k) EXPECT_EQ(y[k], x[k] * f(x[k]));

  const std::vector<double> grid = GaussianRadialDefaultGrid();
  ASSERT_EQ(grid.size(), 200u);
  EXPECT_EQ(grid[0], 0);
  // The pinned values follow 2.5e-6 i^3: i = 100 gives 2.5 and i = 199 gives 2.5e-6 * 7880599 =
  // 19.7014975.
  EXPECT_EQ(grid[1], 2.5e-6);
  EXPECT_EQ(grid[100], 2.5);
  EXPECT_EQ(grid[199], 19.7014975);
  // Strict comparison also rules out repeated grid points.
  for (std::size_t i = 1; i < grid.size(); ++i) EXPECT_LT(grid[i - 1], grid[i]);
}
