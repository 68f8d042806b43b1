// Continuum Slater integrals: a continuum function equal to a bound one reproduces the bound
// integrals of the same tuples, the tuple order, empty cases, the restored kappa list, and the
// non-relativistic form as the relativistic one without small components.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "TestSupport.h"
#include "radial/CubicSpline.h"
#include "slater/ContinuumSlaterIntegrals.h"
#include "slater/RadialQuadrature.h"
#include "slater/SlaterIntegralEvaluation.h"
#include "slater/SlaterTestSupport.h"
#include "slater/SlaterTuple.h"

namespace {

using slater_test::Hydrogen;
using slater_test::QuadraticGrid;
using Vec = std::vector<double>;
using Functions = std::vector<Interpolation::InterpolatingFunction*>;

// Hydrogen 1s and 2s as splines, with small components of 3 % of the large ones.
struct SFunctions {
  Vec x = QuadraticGrid(200, 60);
  Interpolation::CubicSpline large1s, large2s, small1s, small2s, zero;
  static Vec On(const Vec& x, int which, double factor) {
    Vec y(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) y[i] = factor * Hydrogen(which, x[i]);
    return y;
  }
  SFunctions()
      : large1s(x, On(x, 0, 1)),
        large2s(x, On(x, 1, 1)),
        small1s(x, On(x, 0, 0.03)),
        small2s(x, On(x, 1, 0.03)),
        zero(x, Vec(x.size(), 0.0)) {}
};

// The value of R^0 of the quadruple in a list of the bound tuples stored under the smallest
// member of each symmetry class.
double Bound(const SSlaterIntegral* list, unsigned count, std::array<int, 4> q) {
  const std::array<std::array<int, 4>, 8> members = {{{q[0], q[1], q[2], q[3]},
                                                      {q[2], q[1], q[0], q[3]},
                                                      {q[0], q[3], q[2], q[1]},
                                                      {q[2], q[3], q[0], q[1]},
                                                      {q[1], q[0], q[3], q[2]},
                                                      {q[1], q[2], q[3], q[0]},
                                                      {q[3], q[0], q[1], q[2]},
                                                      {q[3], q[2], q[1], q[0]}}};
  const std::array<int, 4> key = *std::min_element(members.begin(), members.end());
  for (unsigned i = 0; i < count; ++i)
    if (static_cast<int>(list[i].index[0]) == key[0] && static_cast<int>(list[i].index[1]) == key[1] &&
        static_cast<int>(list[i].index[2]) == key[2] && static_cast<int>(list[i].index[3]) == key[3])
      return list[i].values[0];
  ADD_FAILURE() << "no bound integral for the class";
  return 0;
}

TEST(ContinuumSlaterIntegrals, ContinuumEqualToABoundFunctionGivesTheBoundIntegrals) {
  SFunctions f;
  std::vector<int> kappas = {-1, -1};
  std::vector<std::vector<std::vector<double>>> out;
  ASSERT_EQ(
      CreateContinuumSlaterIntegrals({&f.large1s, &f.large2s}, {&f.small1s, &f.small2s},
                                     {&f.large1s, &f.large2s}, {&f.small1s, &f.small2s}, kappas, -1, out),
      0);
  EXPECT_EQ(kappas, (std::vector<int>{-1, -1}));
  // The tuples (2, 0, 0, 1) and (2, 0, 1, 1), one k each.
  EXPECT_EQ((std::vector<std::vector<int>>{{2, 0, 0, 1}, {2, 0, 1, 1}}), [] {
    std::vector<std::vector<int>> keys;
    for (const auto& e : CreateContinuumTuple({-1, -1, -1})) keys.push_back(e.first.entries);
    return keys;
  }());
  ASSERT_EQ(out.size(), 2u);
  const Vec grid = f.large1s.GetX();
  const std::vector<Vec> tables =
      PutRelativisticSplineOnGrid({&f.large1s, &f.large2s}, {&f.small1s, &f.small2s}, grid, 0);
  unsigned count = 0;
  SSlaterIntegral* bound = GetSlaterIntegrals(tables, grid, {-1, -1}, count, false);
  ASSERT_NE(bound, nullptr);
  for (int c = 0; c < 2; ++c) {
    ASSERT_EQ(out[c].size(), 2u);
    for (int t = 0; t < 2; ++t) {
      ASSERT_EQ(out[c][t].size(), 1u);
      // (2, 0, k, 1) with the continuum function at position c.
      const double expected = Bound(bound, count, {c, 0, t, 1});
      EXPECT_NEAR(out[c][t][0], expected, 1e-13 * std::abs(expected)) << c << " " << t;
    }
  }
  EXPECT_NEAR(out[0][1][0], 16.0 / 729, 2e-4);  // G0(1s, 2s) of hydrogen
  FreeSlaterIntegrals(bound, count);

  // The flat form holds the same numbers.
  std::vector<std::vector<double>> flat;
  ASSERT_EQ(CreateContinuumSlaterIntegrals({&f.large1s, &f.large2s}, {&f.small1s, &f.small2s}, {&f.large2s},
                                           {&f.small2s}, kappas, -1, flat),
            0);
  ASSERT_EQ(flat.size(), 1u);
  EXPECT_EQ(flat[0], (Vec{out[1][0][0], out[1][1][0]}));
}

TEST(ContinuumSlaterIntegrals, NonRelativisticFormIsTheRelativisticWithoutSmallComponents) {
  SFunctions f;
  std::vector<int> kappas = {-1, -1};
  std::vector<std::vector<std::vector<double>>> rel, nonRel;
  ASSERT_EQ(CreateContinuumSlaterIntegrals({&f.large1s, &f.large2s}, {&f.zero, &f.zero},
                                           {&f.large1s, &f.large2s}, {&f.zero, &f.zero}, kappas, -1, rel),
            0);
  ASSERT_EQ(
      CreateContinuumSlaterIntegrals({&f.large1s, &f.large2s}, {&f.large1s, &f.large2s}, kappas, -1, nonRel),
      0);
  EXPECT_EQ(kappas, (std::vector<int>{-1, -1}));
  ASSERT_EQ(nonRel.size(), 2u);
  for (int c = 0; c < 2; ++c)
    for (int t = 0; t < 2; ++t) EXPECT_NEAR(nonRel[c][t][0], rel[c][t][0], 1e-12 * std::abs(rel[c][t][0]));
}

TEST(ContinuumSlaterIntegrals, EmptyCasesAndRefusals) {
  SFunctions f;
  std::vector<int> one = {-1};
  std::vector<std::vector<std::vector<double>>> out;
  // One bound shell: no tuple, an empty list per continuum function.
  ASSERT_EQ(CreateContinuumSlaterIntegrals({&f.large1s}, {&f.large1s, &f.large2s}, one, -1, out), 0);
  EXPECT_EQ(out, (std::vector<std::vector<std::vector<double>>>{{}, {}}));
  // No continuum function: an empty result.
  std::vector<int> two = {-1, -1};
  ASSERT_EQ(CreateContinuumSlaterIntegrals({&f.large1s, &f.large2s}, {}, two, -1, out), 0);
  EXPECT_TRUE(out.empty());
  // The continuum slot follows the bound tables: the kappas must match the bound functions.
  const std::string text = CapturedStdout([&] {
    EXPECT_EQ(CreateContinuumSlaterIntegrals({&f.large1s}, {&f.large2s}, two, -1, out), 1);
    EXPECT_EQ(CreateContinuumSlaterIntegrals({}, {&f.large2s}, two, -1, out), 1);
  });
  EXPECT_NE(text.find("2 bound kappas for 1 bound functions"), std::string::npos);
  EXPECT_NE(text.find("no bound functions"), std::string::npos);
  EXPECT_EQ(two, (std::vector<int>{-1, -1}));
}

}  // namespace
