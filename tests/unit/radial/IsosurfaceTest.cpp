// Isosurfaces: strict crossings on the edges of a small grid in x, y, z order, the isovalue search
// for an enclosed fraction, the refusals that keep it finite, the interpolation and the file.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "radial/Isosurface.h"

namespace {

// The N^3 grid of positions (ix, iy, iz) with the values in grid order.
std::vector<doubleVecValPair> Grid(unsigned N, const std::vector<double>& values) {
  std::vector<doubleVecValPair> samples;
  for (unsigned ix = 0; ix < N; ++ix)
    for (unsigned iy = 0; iy < N; ++iy)
      for (unsigned iz = 0; iz < N; ++iz) {
        const size_t k = samples.size();
        samples.push_back({{double(ix), double(iy), double(iz)}, k < values.size() ? values[k] : 0.0});
      }
  return samples;
}

TEST(Isosurface, EdgeMidpointsInXYZOrderAndStrictCrossings) {
  const std::vector<doubleVecValPair> samples = Grid(2, {1});
  const std::vector<std::vector<double>> points = isosurface(samples, 0.5);
  const std::vector<std::vector<double>> want = {{0.5, 0, 0}, {0, 0.5, 0}, {0, 0, 0.5}};
  EXPECT_EQ(points, want);
  EXPECT_TRUE(isosurface(samples, 1.0).empty());
  EXPECT_TRUE(isosurface(samples, 0.0).empty());
  // A crossing at a quarter of the edge, and no corner of a last plane starts an edge.
  const std::vector<std::vector<double>> quarter = isosurface(Grid(2, {0, 0, 0, 0, 1, 0, 0, 0}), 0.25);
  EXPECT_EQ(quarter, (std::vector<std::vector<double>>{{0.25, 0, 0}}));
  EXPECT_TRUE(isosurface(Grid(2, {0, 0, 0, 0, 0, 0, 0, 1}), 0.5).empty());
}

TEST(Isosurface, IsovalueSearch) {
  // Target 4 of the sum 8: 8 above t below 1, 6 below 2, 0 from 2 on; 0.01 added 200 times.
  const std::vector<doubleVecValPair> samples = Grid(2, {1, 1, 2, 4});
  EXPECT_EQ(findIsosurfaceVal(samples, 0.5, 0.01), 2.0000000000000013);
  EXPECT_EQ(findIsosurfaceVal(samples, 0.5), 2.0000000000000013);
  EXPECT_EQ(findIsosurfaceVal(samples, 1.0, 0.01), 0.0);
  EXPECT_EQ(findIsosurfaceVal(samples, 3.0, 0.01), 0.0);
  EXPECT_EQ(findIsosurfaceVal({}, 0.5, 0.01), 0.0);
}

TEST(Isosurface, SearchesThatWouldNotEndAreNamed) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<doubleVecValPair> samples = Grid(2, {1, 1, 2, 4});
  struct Case {
    std::vector<doubleVecValPair> samples;
    double fraction, step;
    int refusal;
  };
  const Case cases[] = {
      {samples, 0.5, 0.01, 0},        {samples, 1.5, 0.01, 0},  {samples, -0.1, 0.01, 1},
      {samples, nan, 0.01, 1},        {samples, 0.5, 0.0, 2},   {samples, 0.5, -1.0, 2},
      {samples, 0.5, nan, 2},         {samples, 0.5, 1e-17, 3}, {Grid(2, {-1, -2}), 2.0, 0.01, 4},
      {Grid(2, {nan}), 0.5, 0.01, 4},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsosurfaceSearchRefusal(c.samples, c.fraction, c.step), c.refusal)
        << c.fraction << " " << c.step;
}

TEST(Isosurface, InterpolationAndMean) {
  EXPECT_EQ(vecAverage({0, 2}, {4, 6}), (std::vector<double>{2, 4}));
  EXPECT_EQ(vecAverage({0, 0}, {4, 8}, 1.0, 3.0, 1.5), (std::vector<double>{1, 2}));
  EXPECT_EQ(vecAverage({0, 0}, {4, 8}, 1.0, 1.0, 1.0), (std::vector<double>{2, 4}));
}

TEST(Isosurface, SurfaceFile) {
  TempFile plain("surface_plain.txt"), spin("surface_spin.txt");
  ASSERT_EQ(saveIsosurface({{0.5, -1.25, 1e-07}}, {}, plain.CPath()), 0);
  EXPECT_EQ(plain.Text(), "# x\t\t\ty\t\t\tz\t\t\t\n0.5\t-1.25\t1e-07\t\n");
  ASSERT_EQ(saveIsosurface({{1, 2, 3}, {4, 5, 6}}, {{0.1, 0.2, 0.3}, {0, 0, 0}}, spin.CPath()), 0);
  EXPECT_EQ(
      spin.Text(),
      "# x\t\t\ty\t\t\tz\t\t\t Sx\t\t\tSy\t\t\tSz\t\t\t\n1\t2\t3\t0.1\t0.2\t0.3\t\n4\t5\t6\t0\t0\t0\t\n");
  EXPECT_EQ(saveIsosurface({}, {}, "/nonexistent-folder/surface.txt"), 1);
}

}  // namespace
