// Radial quadrature of Slater integrals: midpoint-cell weights, dual functions, Coulomb kernels,
// relativistic tables from interpolating functions, and the refusals of grids that cannot carry
// them, including a kernel allocation that fails under a limited address space.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "radial/CubicSpline.h"
#include "slater/RadialQuadrature.h"
#include "slater/SlaterIntegralEvaluation.h"

namespace {

using Vec = std::vector<double>;

TEST(RadialQuadrature, MidpointCellWeights) {
  struct Case {
    Vec grid, weights;
  };
  const Case cases[] = {
      {{0, 1, 2, 3, 4}, {0, 2, 0, 2, 0}},
      {{0, 1, 3, 6}, {0, 2, 4, 0}},  // the last step adds 6 - 4 to the third weight
      {{0, 1, 1.5}, {0, 1.5, 0}},    // w_1 = 2, then 1.5 - 2 = -0.5 added: a cell of negative reach
      {{0.5, 2}, {2, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CreateWeights(c.grid), c.weights);
    Vec doubled = c.weights;
    doubled.insert(doubled.end(), c.weights.begin(), c.weights.end());
    EXPECT_EQ(CreateWeights(static_cast<unsigned>(c.grid.size()), c.grid), doubled);
    double* raw = CreateWeights(static_cast<unsigned>(c.grid.size()), c.grid.data());
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(Vec(raw, raw + doubled.size()), doubled);
    std::free(raw);
  }
  // On a quadratic grid r_i = c i^2 every point is the centre of its cell [c i(i-1), c i(i+1)].
  Vec grid(50);
  for (std::size_t i = 0; i < grid.size(); ++i) grid[i] = 0.01 * i * i;
  const Vec w = CreateWeights(grid);
  for (std::size_t i = 1; i + 2 < grid.size(); ++i) EXPECT_NEAR(w[i], 0.02 * i, 1e-13) << i;
  // The weights of any grid sum to its last point.
  Vec uneven = {0, 0.3, 0.35, 1.2, 1.25, 4.0, 4.1, 9.7};
  for (const Vec& g : {grid, uneven}) {
    const Vec v = CreateWeights(g);
    EXPECT_NEAR(std::accumulate(v.begin(), v.end(), 0.0), g.back(), 1e-12);
  }
}

TEST(RadialQuadrature, GridsOfFewerThanTwoPointsAreRefused) {
  const Vec one = {1.0};
  for (const Vec& g : {Vec{}, one}) {
    const unsigned N = static_cast<unsigned>(g.size());
    std::string text = CapturedStdout([&] {
      EXPECT_EQ(CreateWeights(N, g.data()), nullptr);
      EXPECT_TRUE(CreateWeights(g).empty());
      EXPECT_TRUE(CreateWeights(N, g).empty());
      EXPECT_EQ(CreateAllKernels(2, N, g.data()), nullptr);
      std::vector<Vec> out = {{1}};
      EXPECT_EQ(CreateAllKernels(2, g, out), 1);
      EXPECT_TRUE(out.empty());
      EXPECT_EQ(CreateDualFunctions({Vec(2 * N)}, g, out, true), 1);
      EXPECT_TRUE(out.empty());
    });
    EXPECT_NE(text.find("Error in CreateWeights: a grid of " + std::to_string(N) + " points"),
              std::string::npos);
    // The Slater-integral forms that take a grid return no list.
    unsigned count = 5;
    text = CapturedStdout(
        [&] { EXPECT_EQ(GetSlaterIntegrals(std::vector<Vec>{Vec(2 * N)}, g, {-1}, count, false), nullptr); });
    EXPECT_EQ(count, 0u);
    EXPECT_NE(text.find("Error in GetSlaterIntegrals"), std::string::npos);
  }
}

TEST(RadialQuadrature, DualsAndProductsOfUnequalLength) {
  const Vec f = {1, 2, 3, 4}, w = {10, 20};
  Vec d;
  std::string text = CapturedStdout([&] { d = Dual(f, w); });
  EXPECT_EQ(text, "error in Dual: 4 = size(f) != size(w) = 2");
  EXPECT_EQ(d, (Vec{10, 40, 0, 0}));
  text = CapturedStdout([&] { d = f * w; });
  EXPECT_EQ(text, "error in operator*(vector,vector) : vectors of unequal length\n");
  EXPECT_EQ(d, (Vec{10, 40, 0, 0}));
  text = CapturedStdout([&] { d = w * f; });
  EXPECT_EQ(d, (Vec{10, 40}));
  EXPECT_EQ(text, "error in operator*(vector,vector) : vectors of unequal length\n");
  EXPECT_EQ(CapturedStdout([&] { d = Dual(w, w); }), "");
  EXPECT_EQ(d, (Vec{100, 400}));
  double out[2];
  vecMul(2, w.data(), f.data(), out);
  EXPECT_EQ(Vec(out, out + 2), (Vec{10, 40}));
}

TEST(RadialQuadrature, DualFunctionsCarryTheWeights) {
  const Vec grid = {0, 1, 3, 6};
  const Vec table = {1, 2, 3, 4, 5, 6, 7, 8};
  std::vector<Vec> duals;
  ASSERT_EQ(CreateDualFunctions({table}, grid, duals, true), 0);
  EXPECT_EQ(duals, (std::vector<Vec>{{0, 4, 12, 0, 0, 12, 28, 0}}));
  ASSERT_EQ(CreateDualFunctions({{1, 1, 1, 1}}, grid, duals, false), 0);
  EXPECT_EQ(duals, (std::vector<Vec>{{0, 2, 4, 0}}));
  double t0[8], t1[8];
  for (int i = 0; i < 8; ++i) t0[i] = table[i], t1[i] = -1;
  double* tables[2] = {t0, t1};
  double** raw = CreateDualFunctions(2, 4, tables, grid.data());
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(Vec(raw[0], raw[0] + 8), (Vec{0, 4, 12, 0, 0, 12, 28, 0}));
  EXPECT_EQ(Vec(raw[1], raw[1] + 8), (Vec{0, -2, -4, 0, 0, -2, -4, 0}));
  FreeRawArrays(raw, 2);
}

TEST(RadialQuadrature, CoulombKernels) {
  const Vec grid = {0, 1, 2};
  Vec B;
  CreateNonRelKernel(grid, 1, B);
  EXPECT_EQ(B, (Vec{0, 0, 0, 0, 1, 0.25, 0, 0.25, 0.5}));
  CreateNonRelKernel(grid, 0, B);
  EXPECT_EQ(B, (Vec{0, 0, 0, 0, 1, 0.5, 0, 0.5, 0.5}));
  // The doubled kernel: four equal blocks, rows and columns 0 and N zero.
  for (unsigned k = 0; k <= 2; ++k) {
    CreateNonRelKernel(grid, k, B);
    Vec doubled(36, -1);
    CreateKernel(3, grid.data(), doubled.data(), k);
    for (int i = 0; i < 6; ++i)
      for (int j = 0; j < 6; ++j) EXPECT_EQ(doubled[i * 6 + j], B[(i % 3) * 3 + j % 3]) << k << " " << i << j;
  }
  double** raw = CreateAllKernels(2, 3, grid.data());
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(raw[2][1 * 6 + 2], 1.0 / 8);  // r_1^2 / r_2^3
  FreeRawArrays(raw, 3);
  std::vector<Vec> kernels;
  ASSERT_EQ(CreateAllKernels(2, grid, kernels), 0);
  ASSERT_EQ(kernels.size(), 3u);
  EXPECT_EQ(kernels[2][5], 1.0 / 8);
}

TEST(RadialQuadrature, RelativisticTablesAndConversions) {
  const Vec x = {0, 1, 2, 3};
  Interpolation::CubicSpline l1(x, {0, 1, 4, 9}), l2(x, {1, 1, 1, 1}), s1(x, {0, -1, -2, -3}),
      s2(x, {2, 2, 2, 2});
  const Vec grid = {0.5, 1.5, 2.5};
  const std::vector<Vec> tables = PutRelativisticSplineOnGrid({&l1, &l2}, {&s1, &s2}, grid, 0);
  ASSERT_EQ(tables.size(), 2u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(tables[0][i], l1(grid[i]));
    EXPECT_EQ(tables[0][3 + i], s1(grid[i]));
    EXPECT_EQ(tables[1][i], 1.0);
    EXPECT_EQ(tables[1][3 + i], 2.0);
  }
  EXPECT_EQ(PutRelativisticSplineOnGrid({&l1}, {&s1}, grid, 1)[0][3], s1(grid[0], 1));
  const std::string text = CapturedStdout([&] {
    EXPECT_TRUE(PutRelativisticSplineOnGrid({&l1, &l2}, {&s1}, grid, 0).empty());
  });
  EXPECT_EQ(text, "Error in PutRelativisticSplineOnGrid: 1 small components for 2 large ones\n");
  double r0[3] = {1, 2, 3}, r1[3] = {4, 5, 6};
  double* rows[2] = {r0, r1};
  EXPECT_EQ(ConvertMatrix(rows, 2, 3), (std::vector<Vec>{{1, 2, 3}, {4, 5, 6}}));
}

// Off its knots a function is extrapolated or NaN: tables are made only of functions that cover
// the whole grid, and only the functions in use are looked at.
TEST(RadialQuadrature, FunctionsThatDoNotCoverTheGridAreRefused) {
  const Vec x = {0, 1, 2, 3};
  Interpolation::CubicSpline l(x, {0, 1, 4, 9}), s(x, {0, -1, -2, -3}), shortL({0, 1, 2}, {0, 1, 4}),
      lateS({0.5, 1, 2, 3}, {0, 1, 1, 1});
  const Vec grid = {0, 1.5, 3};
  EXPECT_EQ(FunctionsOffGrid({&l, &shortL}, 1, 0, 3, "large-component"), "");
  EXPECT_EQ(FunctionsOffGrid({&l, nullptr}, 2, 0, 3, "large-component"), "");
  EXPECT_EQ(FunctionsOffGrid({&l, &shortL}, 2, 0, 3, "large-component"),
            "large-component function 2 is given on r = 0 to 2, which does not cover the grid r = 0 to 3");
  EXPECT_NE(FunctionsOffGrid({&l}, 1, 0, std::nan(""), "radial"), "");
  struct Case {
    std::vector<Interpolation::InterpolatingFunction*> large, small;
    const char* message;
  };
  for (const Case& c :
       {Case{{&l, &shortL}, {&s, &s}, "large-component function 2 is given on r = 0 to 2"},
        Case{{&l, &l}, {&s, &lateS}, "small-component function 2 is given on r = 0.5 to 3"}}) {
    std::vector<Vec> tables{{1.0}};
    const std::string text =
        CapturedStdout([&] { tables = PutRelativisticSplineOnGrid(c.large, c.small, grid, 0); });
    EXPECT_TRUE(tables.empty());
    EXPECT_EQ(text.find("value out of interpolation range"), std::string::npos) << text;
    EXPECT_EQ(text.find(std::string("Error in PutRelativisticSplineOnGrid: ") + c.message), 0u) << text;
  }
  // A small list longer than the large one: the extra small function is not used.
  EXPECT_EQ(PutRelativisticSplineOnGrid({&l}, {&s, &lateS}, grid, 0).size(), 1u);
}

#if !defined(__SANITIZE_ADDRESS__)
// Runs in a child process: kernels of 4N^2 doubles cannot be allocated once the address space is
// limited. Exits 0 when the kernel builder and the integral list reported the failure and returned
// nothing.
[[noreturn]] void KernelFailureChild() {
  const unsigned N = 4000;  // a 2N x 2N kernel is 128 MB
  Vec grid(N);
  for (unsigned i = 0; i < N; ++i) grid[i] = 0.01 * i;
  std::vector<Vec> tables(1, Vec(2 * N, 1.0));
  AddressSpaceLimit limit(64u << 20);
  if (!limit.ok()) _exit(10);
  std::fflush(stdout);
  StdoutCapture capture;
  double** kernels = CreateAllKernels(2, N, grid.data());
  unsigned count = 3;
  SSlaterIntegral* list = GetSlaterIntegrals(tables, grid, {-1}, count, false);
  const std::string message = capture.Text();
  limit.Lift();
  if (kernels != nullptr || list != nullptr) _exit(11);
  if (count != 0) _exit(12);
  const std::string expected = "malloc fail at kernels[0] in CreateAllKernels. size = 64000000\n";
  if (message != expected + expected) _exit(13);
  _exit(0);
}

#endif

TEST(RadialQuadrature, KernelAllocationFailureReturnsNothing) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit cannot be combined with the sanitizer's shadow memory";
#else
  EXPECT_EXIT(KernelFailureChild(), testing::ExitedWithCode(0), "");
#endif
}

}  // namespace
