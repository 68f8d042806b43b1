// The hydrogen-like one-particle Hamiltonian on radial tables: the 1s and 2p levels of hydrogen,
// the symmetric matrix of one set with itself, the same on any thread count.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <vector>

#include "continuum/RadialOneParticle.h"
#include "slater/RadialQuadrature.h"
#include "slater/SlaterTestSupport.h"

namespace {

using slater_test::QuadraticGrid;
using Vec = std::vector<double>;

struct Radial {
  Vec P, dP;
};

// Hydrogen 1s, 2s (l = 0) and 2p (l = 1) on the grid, with their derivatives.
Radial Hydrogen(int which, const Vec& r) {
  Radial f{Vec(r.size()), Vec(r.size())};
  for (std::size_t i = 0; i < r.size(); ++i) {
    const double x = r[i], e1 = std::exp(-x), e2 = std::exp(-x / 2);
    if (which == 0) {
      f.P[i] = 2 * x * e1;
      f.dP[i] = 2 * (1 - x) * e1;
    } else if (which == 1) {
      const double c = 1 / (2 * std::sqrt(2.0));
      f.P[i] = c * x * (2 - x) * e2;
      f.dP[i] = c * (2 - 2 * x - x * (2 - x) / 2) * e2;
    } else {
      const double c = 1 / (2 * std::sqrt(6.0));
      f.P[i] = c * x * x * e2;
      f.dP[i] = c * (2 * x - x * x / 2) * e2;
    }
  }
  return f;
}

double Level(int which, unsigned l, const Vec& r) {
  const Vec w = CreateWeights(r);
  const Radial f = Hydrogen(which, r);
  return H0nonRelativistic(Dual(f.P, w), Dual(f.dP, w), f.P, f.dP, r, l, 1);
}

TEST(RadialOneParticle, HydrogenLevels) {
  // The midpoint cells are second order in their width: doubling the points quarters the error.
  double previous1s = 0, previous2p = 0;
  for (unsigned N : {400u, 800u, 1600u}) {
    const Vec r = QuadraticGrid(N, 60);
    const double h = r[N - 1] - r[N - 2];
    const double e1s = Level(0, 0, r), e2p = Level(2, 1, r);
    EXPECT_NEAR(e1s, -0.5, 0.01 * h * h) << N;
    EXPECT_NEAR(e2p, -0.125, 0.01 * h * h) << N;
    if (previous1s != 0) {
      EXPECT_LT(std::fabs(e1s + 0.5), 0.3 * std::fabs(previous1s + 0.5)) << N;
      EXPECT_LT(std::fabs(e2p + 0.125), 0.3 * std::fabs(previous2p + 0.125)) << N;
    }
    previous1s = e1s;
    previous2p = e2p;
  }
  // Z = 0, l = 0 and one function on both sides: half the weighted sum of the squared slope.
  const Vec r = QuadraticGrid(50, 10);
  const Vec w = CreateWeights(r);
  const Radial f = Hydrogen(0, r);
  double half = 0;
  for (std::size_t i = 1; i < r.size(); ++i) half += 0.5 * w[i] * f.dP[i] * f.dP[i];
  EXPECT_NEAR(H0nonRelativistic(Dual(f.P, w), Dual(f.dP, w), f.P, f.dP, r, 0, 0), half, 1e-14);
}

TEST(RadialOneParticle, MatrixOfOneSetIsSymmetricOnAnyThreadCount) {
  const Vec r = QuadraticGrid(600, 60);
  const Vec w = CreateWeights(r);
  std::vector<Vec> A, B, G, D;
  for (int which : {0, 1}) {
    const Radial f = Hydrogen(which, r);
    A.push_back(Dual(f.P, w));
    B.push_back(Dual(f.dP, w));
    G.push_back(f.P);
    D.push_back(f.dP);
  }
  const int saved = omp_get_max_threads();
  omp_set_num_threads(1);
  std::vector<Vec> M1;
  CalculateH0MatrixElements(A, B, G, D, r, 0, 1, M1);
  ASSERT_EQ(M1.size(), 2u);
  EXPECT_NEAR(M1[0][1], M1[1][0], 1e-14);
  EXPECT_NEAR(M1[0][0], -0.5, 1e-3);
  EXPECT_NEAR(M1[1][1], -0.125, 1e-3);
  EXPECT_NEAR(M1[0][1], 0.0, 1e-3);  // h 2s = -1/8 2s, orthogonal to 1s
  for (int threads : {2, 3}) {
    omp_set_num_threads(threads);
    std::vector<Vec> M;
    CalculateH0MatrixElements(A, B, G, D, r, 0, 1, M);
    EXPECT_EQ(M, M1) << threads;
  }
  omp_set_num_threads(saved);
}

}  // namespace
