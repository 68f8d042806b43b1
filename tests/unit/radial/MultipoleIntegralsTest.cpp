// Tests of the radial multipole and spherical-Bessel integrals: hydrogen expectation values and
// transition integrals against their closed forms, the Fourier transform of the 1s density, the
// number of points per interval and the degenerate grids.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "TestSupport.h"
#include "radial/CubicSpline.h"
#include "radial/MultipoleIntegrals.h"
#include "radial/Quad.h"

namespace {

using Interpolation::CubicSpline;
using Interpolation::InterpolatingFunction;

struct Hydrogen {
  CubicSpline s1, p2;
};

// P1s = 2 r e^-r and P2p = r^2 e^(-r/2) / (2 sqrt 6) as natural splines on 4000 points crowding
// towards r = 0 up to r = 40.
const Hydrogen& Functions() {
  static const Hydrogen h = [] {
    const int n = 4000;
    std::vector<double> r(n), a(n), b(n);
    for (int i = 0; i < n; ++i) {
      const double t = i / (n - 1.0), x = 40 * t * t;
      r[i] = x;
      a[i] = 2 * x * std::exp(-x);
      b[i] = x * x * std::exp(-x / 2) / (2 * std::sqrt(6.0));
    }
    return Hydrogen{CubicSpline(r, a), CubicSpline(r, b)};
  }();
  return h;
}

TEST(MultipoleIntegrals, HydrogenRadialIntegrals) {
  const InterpolatingFunction &s1 = Functions().s1, &p2 = Functions().p2;
  struct Case {
    const char* name;
    double value, exact;
  };
  const Case cases[] = {
      {"<1s|r|1s>", Quad::GetMultipoleIntegral(s1, s1, 1, 3), 1.5},
      {"<2p|r^2|2p>", Quad::GetMultipoleIntegral(p2, p2, 2, 3), 30.0},
      {"<1s|r|2p>", Quad::GetMultipoleIntegral(s1, p2, 1, 3), 128 * std::sqrt(6.0) / 243},
      {"<1s|1/r|1s>", Quad::GetMultipoleIntegral(s1, s1, -1, 3), 1.0},
      {"<2p|2p>", Quad::GetMultipoleIntegral(p2, p2, 0, 3), 1.0},
  };
  for (const Case& c : cases) EXPECT_NEAR(c.value, c.exact, 1e-5 * c.exact) << c.name;
}

TEST(MultipoleIntegrals, BesselIntegralIsTheFormFactorOfTheDensity) {
  const InterpolatingFunction& s1 = Functions().s1;
  for (double q : {0.0, 0.5, 1.0, 2.0, 5.0}) {
    const double exact = 16 / ((4 + q * q) * (4 + q * q));
    EXPECT_NEAR(Quad::GetMultipoleIntegral(s1, s1, 0, q, 3), exact, 1e-5 * exact) << "q " << q;
  }
  // j_0(0) = 1: the same sum as the power 0.
  EXPECT_EQ(Quad::GetMultipoleIntegral(s1, s1, 0, 0.0, 3), Quad::GetMultipoleIntegral(s1, s1, 0, 3));
}

TEST(MultipoleIntegrals, PointsPerIntervalAndDegenerateGrids) {
  // On two intervals, the n-point rule: x^2 (1 - x) times x^3 integrated by n = 5 points.
  const CubicSpline line({0.0, 0.5, 1.0, 1.5}, {0.0, 0.5, 1.0, 1.5});
  const InterpolatingFunction& f = line;  // the base, as every caller of these overloads passes it
  const std::vector<double> r = Quad::GetKnots(5, f.x), w = Quad::GetWeights(5, f.x);
  double sum = 0;
  for (std::size_t i = 0; i < r.size(); ++i) sum += r[i] * r[i] * r[i] * r[i] * w[i];
  EXPECT_EQ(r.size(), 15u);
  EXPECT_DOUBLE_EQ(Quad::GetMultipoleIntegral(f, f, 2, 5), sum);
  EXPECT_NEAR(sum, std::pow(1.5, 5) / 5, 1e-5);
  // A one-point grid gives 0.
  CubicSpline onePoint;
  onePoint.x = {1.0};
  onePoint.y = {2.0};
  onePoint.y2 = {0.0};
  const InterpolatingFunction& point = onePoint;
  EXPECT_EQ(Quad::GetMultipoleIntegral(point, f, 1, 3), 0.0);
  // An order outside the table prints the rule's messages and gives 0.
  const std::string out = CapturedStdout([&] { EXPECT_EQ(Quad::GetMultipoleIntegral(f, f, 1, 8), 0.0); });
  EXPECT_FALSE(out.empty());
}

}  // namespace
