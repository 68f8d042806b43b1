// Eigendifferentials: the l = 0 packet against its closed form, the relativistic packets against
// a fine quadrature of the momentum integral, the grid tables, the splines and the energies.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "continuum/Eigendifferential.h"
#include "core/SpecialFunctions.h"

namespace {

// Checks wave packets, which are free-particle functions integrated over a momentum window k0 to
// k1 and divided by sqrt(k1 - k0). The first two tests hold EvaluateEigendifferential against a
// closed form and against FinePacket. The third uses it as the reference for the grid tables and
// the splines, so an error inside it shows up in the first two tests, not there. The energies are
// compared with a formula of their own.
constexpr double kPi = 3.141592653589793;

// The momentum integral by a 200-panel midpoint-corrected Simpson rule, divided by sqrt(k1 - k0).
double FinePacket(FreeParticleFunction f, double r, int q, double k0, double k1) {
  // Simpson's rule needs an even count; 400 intervals form 200 parabolas, with step 0.001 for the
  // window 2.0 to 2.4.
  const int panels = 400;
  const double h = (k1 - k0) / panels;
  double sum = f(r, q, k0) + f(r, q, k1);
  for (int i = 1; i < panels; ++i) sum += (i % 2 ? 4 : 2) * f(r, q, k0 + i * h);
  return sum * h / 3 / std::sqrt(k1 - k0);
}

TEST(Eigendifferential, ZeroAngularMomentumMatchesItsClosedForm) {
  const double k0 = 1.0, k1 = 1.5;
  for (double r : {0.05, 0.4, 1.0, 2.0}) {
    // r times the l = 0 function is sqrt(2/pi) sin(kr), so the k integral is a difference of
    // cosines over r; r = 0 must stay out of the list.
    const double closed =
        std::sqrt(2 / kPi) * (std::cos(k0 * r) - std::cos(k1 * r)) / (r * std::sqrt(k1 - k0));
    const double packet = r * EvaluateEigendifferential(WaveFunFreeParticleNonRelativistic, r, 0, k0, k1, 4);
    // Relative tolerance with a floor: at r = 0.05 the closed value is about 0.035, below 0.1, so
    // the allowed error is 2e-7.
    EXPECT_NEAR(packet, closed, 2e-6 * std::fmax(std::fabs(closed), 0.1)) << r;
  }
}

TEST(Eigendifferential, RelativisticPacketsMatchAFineQuadrature) {
  const double k0 = 2.0, k1 = 2.4;
  for (int kappa : {-2, -1, 1, 2}) {
    for (double r : {0.3, 1.1, 2.4}) {
      for (FreeParticleFunction f : {WaveFunFreeParticleG, WaveFunFreeParticleF}) {
        const double fine = FinePacket(f, r, kappa, k0, k1);
        const double packet = EvaluateEigendifferential(f, r, kappa, k0, k1, 4);
        // The lower floor keeps the check sharp for small F values: the tolerance can shrink to
        // 2e-11, against 2e-9 for G.
        const double floor = f == WaveFunFreeParticleF ? 1e-5 : 1e-3;
        EXPECT_NEAR(packet, fine, 2e-6 * std::fmax(std::fabs(fine), floor))
            << "kappa " << kappa << " r " << r;
      }
    }
  }
  // Orders outside the tables give no knots and a zero packet.
  std::string out = CapturedStdout(
      [&] { EXPECT_EQ(EvaluateEigendifferential(WaveFunFreeParticleG, 1.0, -1, k0, k1, 8), 0.0); });
  EXPECT_FALSE(out.empty());
}

TEST(Eigendifferential, GridTablesSplinesAndEnergies) {
  const std::vector<double> grid = {0.0, 0.5, 1.0, 1.5, 2.0, 3.0};
  const size_t n = grid.size();
  const double E0 = 0.5, dE = 0.25;
  const std::vector<std::vector<double>> tables = CreateEigenDiffsOnGrid(grid, -2, E0, dE, 3);
  ASSERT_EQ(tables.size(), 3u);
  for (unsigned i = 0; i < 3; ++i) {
    // Window edges are equal steps in energy, turned into momenta by k = sqrt(2E): i = 0 covers E
    // 0.5 to 0.75, k 1 to 1.2247.
    const double k0 = std::sqrt(2 * (E0 + i * dE)), k1 = std::sqrt(2 * (E0 + (i + 1) * dE));
    // One row holds G at the n grid points, then F at the same points, so F at r = 0 sits at index
    // n = 6.
    ASSERT_EQ(tables[i].size(), 2 * n);
    EXPECT_EQ(tables[i][0], 0.0);
    EXPECT_EQ(tables[i][n], 0.0);
    for (size_t j = 1; j < n; ++j) {
      // Exact equality works only while table and test use order 4 and bit-identical window edges.
      EXPECT_EQ(tables[i][j],
                grid[j] * EvaluateEigendifferential(WaveFunFreeParticleG, grid[j], -2, k0, k1, 4));
      EXPECT_EQ(tables[i][n + j],
                grid[j] * EvaluateEigendifferential(WaveFunFreeParticleF, grid[j], -2, k0, k1, 4));
    }
  }
  // The splines pass through the tables.
  std::vector<Interpolation::CubicSpline> g(3), f(3), plain(3);
  // The splines are written through these pointers, so g, f and plain must not be resized after
  // this.
  std::vector<Interpolation::CubicSpline*> pg, pf, pp;
  for (unsigned i = 0; i < 3; ++i) {
    pg.push_back(&g[i]);
    pf.push_back(&f[i]);
    pp.push_back(&plain[i]);
  }
  CreateEigenDiffs(grid, -2, E0, dE, 3, pg, pf);
  CreateEigenDiffs(grid, 1, E0, dE, 3, pp);
  for (unsigned i = 0; i < 3; ++i) {
    const double k0 = std::sqrt(2 * (E0 + i * dE)), k1 = std::sqrt(2 * (E0 + (i + 1) * dE));
    for (size_t j = 0; j < n; ++j) {
      EXPECT_NEAR(g[i](grid[j]), tables[i][j], 1e-14);
      EXPECT_NEAR(f[i](grid[j]), tables[i][n + j], 1e-14);
      // j = 0 is included, so the packet at r = 0 must be finite for the product to be zero.
      EXPECT_NEAR(
          plain[i](grid[j]),
          grid[j] * EvaluateEigendifferential(WaveFunFreeParticleNonRelativistic, grid[j], 1, k0, k1, 4),
          1e-14);
    }
  }
  // An output of the wrong length is refused with the message and left alone.
  std::vector<double> shortOut = {7.0};
  const std::string out = CapturedStdout(
      [&] { GetEigenDiffOnGrid(grid, 0, 1.0, 1.2, WaveFunFreeParticleNonRelativistic, shortOut); });
  EXPECT_EQ(out, "eigendiff not properly initialized");
  EXPECT_EQ(shortOut, std::vector<double>{7.0});
  // The mean kinetic energies of windows of width 1 from 0.
  const std::vector<std::vector<double>> E = CreateEigenDifferentialEnergies(4, 0.0, 1.0);
  ASSERT_EQ(E.size(), 4u);
  EXPECT_NEAR(E[0][0], 1.0 / 3, 1e-15);
  for (unsigned i = 0; i < 4; ++i) {
    for (unsigned j = 0; j < 4; ++j) {
      if (i != j) {
        EXPECT_EQ(E[i][j], 0.0);
      }
    }
    // The mean of k^2/2 over a window is (k0^2 + k0 k1 + k1^2)/6; with k0^2 = 2i and k1^2 = 2i +
    // 2, i = 1 gives (6 + sqrt 8)/6 = 1.471.
    EXPECT_NEAR(E[i][i], (4.0 * i + 2 + std::sqrt(4.0 * i * (i + 1))) / 6, 1e-14) << i;
  }
  EXPECT_TRUE(CreateEigenDifferentialEnergies(0, 0.0, 1.0).empty());
  EXPECT_TRUE(CreateEigenDiffsOnGrid(grid, 1, 0.0, 1.0, 0).empty());
}

}  // namespace
