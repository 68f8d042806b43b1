// The local Hartree-Fock potential: exact integrals of straight lines times powers, the truncated
// total density, the Hartree potential of a hydrogenic 1s orbital, and the exchange parts of
// shells against their explicit multipole integrals.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "slater/HartreeFockPotential.h"

namespace {

using Vec = std::vector<double>;

TEST(HartreeFockPotential, CoulombIntegralOfStraightLines) {
  EXPECT_NEAR(Coulomb_integral(-1, 1, 2, 1, 1), std::log(2.0), 1e-15);
  EXPECT_NEAR(Coulomb_integral(-2, 1, 2, 1, 1), 0.5, 1e-15);
  EXPECT_NEAR(Coulomb_integral(0, 1, 2, 1, 1), 1.0, 1e-15);
  EXPECT_NEAR(Coulomb_integral(-1, 1, 2, 1, 2), 1.0, 1e-15);
  // y = x times x^2 over [1, 2]: 15/4; y = 3 - x times x^-4 over [1, 3]: int 3 x^-4 - x^-3.
  EXPECT_NEAR(Coulomb_integral(2, 1, 2, 1, 2), 15.0 / 4, 1e-14);
  EXPECT_NEAR(Coulomb_integral(-4, 1, 3, 2, 0), (1 - 1.0 / 27) - (1 - 1.0 / 9) / 2, 1e-15);
  // From the origin with a non-negative power.
  EXPECT_NEAR(Coulomb_integral(1, 0, 2, 0, 2), 8.0 / 3, 1e-15);
}

// Linear grid r_i = h i, and the hydrogenic 1s function of charge Z.
Vec LinearGrid(int N, double h) {
  Vec r(N);
  for (int i = 0; i < N; ++i) r[i] = h * i;
  return r;
}

Vec OneS(const Vec& r, double Z) {
  Vec P(r.size());
  for (size_t i = 0; i < r.size(); ++i) P[i] = 2 * Z * std::sqrt(Z) * r[i] * std::exp(-Z * r[i]);
  return P;
}

TEST(HartreeFockPotential, TotalDensityCutsEachOrbitalAtItsThreshold) {
  const int N = 8;
  // Orbital 0 rises over 10 threshold, falls to threshold at point 5; orbital 1 stays small
  // everywhere and is added at every point.
  const Vec P = {9, 1, 2, 5, 2, 1, 3, 4, /**/ 0, 1, 1, 2, 1, 1, 0, 2};
  const Vec Q(2 * N, 0.0);
  const double occ[2] = {2, 0.5};
  Vec rho(N, -1.0);
  int cut[2] = {-1, -1};
  int imax = -1;
  Calc_total_Density(P.data(), Q.data(), occ, 2, rho.data(), N, cut, 1.0, imax);
  EXPECT_EQ(cut[0], 5);
  EXPECT_EQ(cut[1], N);
  EXPECT_EQ(imax, 1);
  const Vec want = {0, 2 + 0.5, 8 + 0.5, 50 + 2, 8 + 0.5, 0.5, 0, 2};
  for (int m = 0; m < N; ++m) EXPECT_DOUBLE_EQ(rho[m], want[m]) << m;

  // Equal cuts: the first orbital is imax.
  const double same[2] = {1, 1};
  const Vec flat(2 * N, 0.1);
  Calc_total_Density(flat.data(), Q.data(), same, 2, rho.data(), N, cut, 1.0, imax);
  EXPECT_EQ(cut[0], N);
  EXPECT_EQ(cut[1], N);
  EXPECT_EQ(imax, 0);
}

TEST(HartreeFockPotential, HydrogenicOneSIsItsOwnHartreePotential) {
  for (double Z : {1.0, 2.5}) {
    SCOPED_TRACE(Z);
    const int N = 4001;
    const Vec r = LinearGrid(N, 30.0 / Z / (N - 1));
    const Vec P = OneS(r, Z), Q(N, 0.0);
    const int kappa = -1;
    Vec V(N, -1.0);
    const double two = 2.0;
    Calc_HF_Potential(r.data(), N, P.data(), Q.data(), &two, &kappa, 1, V.data(), 1e-14);
    EXPECT_EQ(V[0], 0.0);
    double worst = 0;
    for (int m = 1; m < N; ++m) {
      const double hartree = 1 / r[m] - std::exp(-2 * Z * r[m]) * (Z + 1 / r[m]);
      worst = std::max(worst, std::abs(V[m] - hartree) / Z);
    }
    // Densities taken as linear between grid points: an error of order (Z h)^2, largest at the
    // first point.
    const double h = r[1];
    EXPECT_LT(worst, 5 * (Z * h) * (Z * h));

    // Points of no density at all inside the range (the orbital set to 0 near the nucleus): the
    // ratios to the total density count as 0 there, and the potential stays finite.
    Vec hole(P);
    for (int m = 1; m <= 3; ++m) hole[m] = 0;
    Calc_HF_Potential(r.data(), N, hole.data(), Q.data(), &two, &kappa, 1, V.data(), 1e-14);
    for (int m = 0; m < N; ++m) EXPECT_TRUE(std::isfinite(V[m])) << m;

    // One electron sees nobody.
    const double one = 1.0;
    Calc_HF_Potential(r.data(), N, P.data(), Q.data(), &one, &kappa, 1, V.data(), 1e-14);
    for (int m = 0; m < N; ++m) EXPECT_EQ(V[m], 0.0) << m;
  }
}

// Reference multipole potential of a density f, linear between grid points, over the whole
// grid, each side summed directly: r^-(k+1) int_0^r f s^k + r^k int_r^end f s^-(k+1).
double Multipole(const Vec& r, const Vec& f, int k, int m) {
  double inner = 0, outer = 0;
  for (int i = 1; i < int(r.size()); ++i) {
    if (i <= m)
      inner += Coulomb_integral(k, r[i - 1], r[i], f[i - 1], f[i]);
    else
      outer += Coulomb_integral(-(k + 1), r[i - 1], r[i], f[i - 1], f[i]);
  }
  return inner / std::pow(r[m], k + 1) + outer * std::pow(r[m], k);
}

TEST(HartreeFockPotential, ExchangeOfShellsMatchesTheirMultipoleIntegrals) {
  // A 2p3/2 orbital (self-exchange k = 2) with occupation 3 and a 1s orbital (exchange with it
  // k = 1) with occupation 1, each covering the whole grid (threshold 0 never cuts a density
  // that stays positive). At a point m:
  // V = sum_o occ_o H_o (1 - x_o) + 3 * 2 x_p X_p + 2 * 3 * 1 (rho_sp/rho) (-(3/2 1 1/2)^2 M_1(rho_sp))
  // with x_o = rho_o/rho, X_p = -(4/3) (3/2 2 3/2; -1/2 0 1/2)^2 M_2(rho_p), the squares 1/20 and
  // (3/2 1 1/2; -1/2 0 1/2)^2 = 1/6.
  const int N = 2001;
  const Vec r = LinearGrid(N, 40.0 / (N - 1));
  Vec P(2 * N), Q(2 * N, 0.0);
  for (int m = 0; m < N; ++m) {
    P[m] = r[m] * r[m] * std::exp(-r[m] / 2) / (2 * std::sqrt(6.0));
    P[N + m] = 2 * r[m] * std::exp(-r[m]) + 1e-3 * r[m] * std::exp(-r[m] / 8);
    Q[m] = 1e-2 * P[m];
  }
  const double occ[2] = {3, 1};
  const int kappa[2] = {-2, -1};
  Vec V(N);
  Calc_HF_Potential(r.data(), N, P.data(), Q.data(), occ, kappa, 2, V.data(), 0.0);

  Vec rp(N), rs(N), rsp(N);
  for (int m = 0; m < N; ++m) {
    rp[m] = P[m] * P[m] + Q[m] * Q[m];
    rs[m] = P[N + m] * P[N + m];
    rsp[m] = P[m] * P[N + m];
  }
  for (int m : {50, 200, 700, 1500}) {
    const double rho = 3 * rp[m] + rs[m];
    const double xp = rp[m] / rho, xs = rs[m] / rho;
    const double Hp = Multipole(r, rp, 0, m), Hs = Multipole(r, rs, 0, m);
    const double Xp = -(4.0 / 3) * (1.0 / 20) * Multipole(r, rp, 2, m);
    const double Esp = -(1.0 / 6) * Multipole(r, rsp, 1, m);
    const double want =
        3 * Hp * (1 - xp) + 1 * Hs * (1 - xs) + 3 * 2 * xp * Xp + 2 * 3 * 1 * (rsp[m] / rho) * Esp;
    EXPECT_NEAR(V[m], want, 1e-11 * std::abs(want) + 1e-14) << m;
  }
}

}  // namespace
