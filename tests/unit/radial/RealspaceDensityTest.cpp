// Densities in real space against closed forms: an s shell's density f^2/(4 pi d^2) times the
// occupation, the normalisation of the hydrogen 1s density on the grid, p_x and p_y orbitals along
// their own axes, spin densities of polarised electrons, the grid order, the automatic domain, the
// nucleus rule and the independence of the thread count.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/CompactMatrix.h"
#include "core/Owned.h"
#include "radial/CubicSpline.h"
#include "radial/RealspaceDensity.h"

namespace {

using Compact = Owned<CompactMatrixType, FreeCompactMatrix>;
using Positions = std::vector<std::vector<double>>;
constexpr double kPi = 3.141592653589793;

// A complex n x n matrix from (i, j, re, im) entries.
struct Entry {
  unsigned i, j;
  double re, im;
};
CompactMatrixType Density(unsigned n, std::initializer_list<Entry> entries) {
  CompactMatrixType m{};
  m.Ni = m.Nj = n;
  m.IsComplex = 1;
  EXPECT_EQ(InitCompactMatrix(&m), 0);
  double* d = static_cast<double*>(m.Data);
  for (const Entry& e : entries) {
    d[2 * (e.i * n + e.j)] = e.re;
    d[2 * (e.i * n + e.j) + 1] = e.im;
  }
  return m;
}

// f(r) = 2 r e^-r (hydrogen 1s times r) on a fine grid to r = 20.
Interpolation::CubicSpline Hydrogen1s() {
  std::vector<double> r, f;
  for (int k = 0; k <= 4000; ++k) {
    const double x = 20.0 * k / 4000;
    r.push_back(x);
    f.push_back(2 * x * std::exp(-x));
  }
  return Interpolation::CubicSpline(r, f);
}

double Distance(const std::vector<double>& p) {
  return std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
}

TEST(RealspaceDensity, SShellAtTheOriginIsOccupationTimesRadialDensity) {
  Interpolation::CubicSpline f = Hydrogen1s();
  Compact rho(Density(2, {{0, 0, 1, 0}, {1, 1, 1, 0}}));
  const std::vector<doubleVecValPair> grid =
      realspaceElectronDensity(*rho, {&f}, {"1s"}, {{0, 0, 0}}, 6, 5.0);
  ASSERT_EQ(grid.size(), 216u);
  for (const doubleVecValPair& s : grid) {
    const double d = Distance(s.position);
    const double want = 2 * f(d) * f(d) / (4 * kPi * d * d);
    EXPECT_NEAR(s.value, want, 1e-13 * want + 1e-300);
  }
}

TEST(RealspaceDensity, Hydrogen1sGridSumIsTheTrace) {
  Interpolation::CubicSpline f = Hydrogen1s();
  Compact rho(Density(2, {{0, 0, 1, 0}, {1, 1, 1, 0}}));
  const unsigned N = 100;
  const double D = 20.0, h = D / (N - 1);
  const std::vector<doubleVecValPair> grid = realspaceElectronDensity(*rho, {&f}, {"1s"}, {{0, 0, 0}}, N, D);
  double sum = 0.0;
  for (const doubleVecValPair& s : grid) sum += s.value;
  EXPECT_NEAR(sum * h * h * h, 2.0, 1e-3);
}

// One spin-up electron in p_x = (Y(1,-1) - Y(1,1))/sqrt(2) or p_y = i (Y(1,-1) + Y(1,1))/sqrt(2):
// rho'(i, j) = conj(c_i) c_j over m = -1, 0, 1 on the up modes 1, 3, 5.
TEST(RealspaceDensity, RealOrbitalsPointAlongTheirAxes) {
  Interpolation::CubicSpline f = Hydrogen1s();
  Compact px(Density(6, {{1, 1, 0.5, 0}, {5, 5, 0.5, 0}, {1, 5, -0.5, 0}, {5, 1, -0.5, 0}}));
  Compact py(Density(6, {{1, 1, 0.5, 0}, {5, 5, 0.5, 0}, {1, 5, 0.5, 0}, {5, 1, 0.5, 0}}));
  // N = 3, D = 2: the points (+-1, 0, 0), (0, +-1, 0) are on the grid.
  auto at = [](const std::vector<doubleVecValPair>& g, unsigned ix, unsigned iy, unsigned iz) {
    return g[ix * 9 + iy * 3 + iz].value;
  };
  const std::vector<doubleVecValPair> gx = realspaceElectronDensity(*px, {&f}, {"2p"}, {{0, 0, 0}}, 3, 2.0);
  const std::vector<doubleVecValPair> gy = realspaceElectronDensity(*py, {&f}, {"2p"}, {{0, 0, 0}}, 3, 2.0);
  // |p_x|^2 = 3/(4 pi) (x/r)^2 f(r)^2/r^2.
  const double axis = 3 / (4 * kPi) * f(1.0) * f(1.0);
  EXPECT_NEAR(at(gx, 2, 1, 1), axis, 1e-14);
  EXPECT_NEAR(at(gx, 0, 1, 1), axis, 1e-14);
  EXPECT_NEAR(at(gx, 1, 2, 1), 0.0, 1e-14);
  EXPECT_NEAR(at(gx, 1, 1, 2), 0.0, 1e-14);
  EXPECT_NEAR(at(gy, 1, 2, 1), axis, 1e-14);
  EXPECT_NEAR(at(gy, 1, 0, 1), axis, 1e-14);
  EXPECT_NEAR(at(gy, 2, 1, 1), 0.0, 1e-14);
  EXPECT_NEAR(at(gy, 1, 1, 2), 0.0, 1e-14);
}

TEST(RealspaceDensity, SpinDensitiesOfPolarisedElectrons) {
  Interpolation::CubicSpline f = Hydrogen1s();
  const Positions points = {{0.3, -0.2, 0.5}, {1.0, 2.0, -1.0}, {0.0, 0.0, 0.7}};
  auto density = [&](const std::vector<double>& p) {
    const double d = Distance(p);
    return f(d) * f(d) / (4 * kPi * d * d);
  };
  Compact up(Density(2, {{1, 1, 1, 0}}));
  Compact mixed(Density(2, {{0, 0, 0.5, 0}, {1, 1, 0.5, 0}, {0, 1, 0.5, 0}, {1, 0, 0.5, 0}}));
  const Positions su = realspaceSpinDensityValues(*up, {&f}, {"1s"}, {{0, 0, 0}}, points);
  const Positions sm = realspaceSpinDensityValues(*mixed, {&f}, {"1s"}, {{0, 0, 0}}, points);
  for (size_t k = 0; k < points.size(); ++k) {
    const double n = density(points[k]);
    EXPECT_NEAR(su[k][0], 0.0, 1e-15);
    EXPECT_NEAR(su[k][1], 0.0, 1e-15);
    EXPECT_NEAR(su[k][2], n / 2, 1e-14 * n);
    EXPECT_NEAR(sm[k][0], n / 2, 1e-14 * n);
    EXPECT_NEAR(sm[k][1], 0.0, 1e-15);
    EXPECT_NEAR(sm[k][2], 0.0, 1e-15);
  }
}

TEST(RealspaceDensity, ReducedMatrices) {
  Compact rho(Density(2, {{1, 1, 1, 0}}));
  Owned<CompactMatrixType, FreeCompactMatrix> z(densityMatrixSz(*rho)), n(densityMatrixNoSpin(*rho));
  ASSERT_EQ(z->Ni, 1u);
  EXPECT_EQ(static_cast<double*>(z->Data)[0], 0.5);
  EXPECT_EQ(static_cast<double*>(n->Data)[0], 1.0);
  // Sy of rho(0,1) = i: (i/2)(i - 0) = -1/2.
  Compact c(Density(2, {{0, 1, 0, 1}}));
  Owned<CompactMatrixType, FreeCompactMatrix> y(densityMatrixSy(*c));
  EXPECT_EQ(static_cast<double*>(y->Data)[0], -0.5);
  EXPECT_EQ(static_cast<double*>(y->Data)[1], 0.0);
}

TEST(RealspaceDensity, GridOrderAndAutomaticDomain) {
  Interpolation::CubicSpline f({0, 5, 10}, {0, 1, 0});
  Compact rho(Density(2, {{0, 0, 1, 0}}));
  const std::vector<doubleVecValPair> corners =
      realspaceElectronDensity(*rho, {&f}, {"1s"}, {{0, 0, 0}}, 2, 4.0);
  ASSERT_EQ(corners.size(), 8u);
  for (unsigned k = 0; k < 8; ++k) {
    const std::vector<double> want = {(k & 4) ? 2.0 : -2.0, (k & 2) ? 2.0 : -2.0, (k & 1) ? 2.0 : -2.0};
    EXPECT_EQ(corners[k].position, want) << k;
  }
  EXPECT_EQ(realspaceAutomaticDomain({&f}, {{1, 2, 2}}), 26.0);
  const std::vector<doubleVecValPair> automatic =
      realspaceElectronDensity(*rho, {&f}, {"1s"}, {{1, 2, 2}}, 2);
  EXPECT_EQ(automatic.front().position, (std::vector<double>{-13, -13, -13}));
  EXPECT_EQ(automatic.back().position, (std::vector<double>{13, 13, 13}));
  // Farther than the range from the atom: nothing.
  EXPECT_EQ(automatic.front().value, 0.0);
}

// At the nucleus the orbitals take their limit: R(0) Y(0,0) = f'(0) Y(0,0) for s, 0 for l > 0.
// The hydrogen 1s density of two electrons is 2 R(0)^2/(4 pi) = 2/pi there (R = 2 e^-r), up to
// the spline's slope at 0, with no hole.
TEST(RealspaceDensity, NucleusTakesTheLimitOfTheOrbitals) {
  Interpolation::CubicSpline f = Hydrogen1s();
  Compact rho(Density(2, {{0, 0, 1, 0}, {1, 1, 1, 0}}));
  // N = 5, D = 2: the origin is the middle point, its neighbours lie 0.5 away.
  const std::vector<doubleVecValPair> grid =
      realspaceElectronDensity(*rho, {&f}, {"1s"}, {{0, 0, 0}}, 5, 2.0);
  const doubleVecValPair& centre = grid[2 * 25 + 2 * 5 + 2];
  ASSERT_EQ(centre.position, (std::vector<double>{0, 0, 0}));
  EXPECT_NEAR(centre.value, 2 / kPi, 1e-2 * 2 / kPi);
  // It continues the density around it: the limit of 2 f(d)^2/(4 pi d^2).
  const double d = 1e-6, near = 2 * f(d) * f(d) / (4 * kPi * d * d);
  EXPECT_NEAR(centre.value, near, 1e-5 * near);
  EXPECT_GT(centre.value, grid[2 * 25 + 2 * 5 + 3].value);

  const double h = 0.2;
  const std::vector<Complex16> s =
      realspaceBasisValuesNoSpin({0.05, 0, 0}, {"1s"}, {{0, 0, 0}}, {20.0}, {&f}, {{0, 1}}, h);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_NEAR(s[0].re, f(0.0, 1u) * 0.28209479177387814, 1e-15);
  EXPECT_EQ(s[0].im, 0.0);
  const std::vector<Complex16> p =
      realspaceBasisValuesNoSpin({0, 0, 0.1}, {"2p"}, {{0, 0, 0}}, {20.0}, {&f}, {{0, 1, 2, 3, 4, 5}}, h);
  ASSERT_EQ(p.size(), 3u);
  for (const Complex16& v : p) EXPECT_EQ(v.re, 0.0);
  const std::vector<Complex16> outside =
      realspaceBasisValuesNoSpin({0, 0, 25}, {"2p"}, {{0, 0, 0}}, {20.0}, {&f}, {{0, 1, 2, 3, 4, 5}}, h);
  for (const Complex16& v : outside) EXPECT_EQ(v.re, 0.0);
}

TEST(RealspaceDensity, SameGridOnOneAndFourThreads) {
  Interpolation::CubicSpline f = Hydrogen1s();
  Compact rho(
      Density(12, {{0, 0, 1, 0}, {3, 3, 0.5, 0}, {3, 7, 0.2, 0.1}, {7, 3, 0.2, -0.1}, {9, 9, 0.7, 0}}));
  const int threads = omp_get_max_threads();
  auto grid = [&](int t) {
    omp_set_num_threads(t);
    return realspaceElectronDensity(*rho, {&f, &f}, {"1s", "2p"}, {{0, 0, 0}, {0.5, -0.5, 1}}, 13, 6.0);
  };
  const std::vector<doubleVecValPair> one = grid(1), four = grid(4);
  omp_set_num_threads(threads);
  ASSERT_EQ(one.size(), four.size());
  for (size_t k = 0; k < one.size(); ++k) {
    EXPECT_EQ(one[k].position, four[k].position);
    EXPECT_NEAR(one[k].value, four[k].value, 1e-12 * std::fabs(one[k].value));
  }
}

}  // namespace
