// Slater integrals of densities on a grid and the average Coulomb energies of j shells: F0(1s, 1s)
// of hydrogen, the mean over all two-electron states of the Coulomb operators of one and of two
// j shells (traced here on the determinants), the reduced prefactors and the pair densities.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "builders/CoulombOperators.h"
#include "core/AngularCoefficients.h"
#include "operator/Operator.h"
#include "slater/AverageCoulombEnergy.h"
#include "slater/RelativisticCoulombOperator.h"
#include "slater/SlaterTestSupport.h"

namespace {

using slater_test::Hydrogen;
using slater_test::QuadraticGrid;
using Vec = std::vector<double>;

// The trace of an operator over the given determinants (bit masks; sign (-1)^(occupied modes
// below) per ladder operator, the first code acting first).
double Trace(const OperatorType& op, const std::vector<uint64_t>& dets) {
  double trace = 0;
  for (uint32_t L = 0; L <= op.MaxLength; ++L) {
    const OperatorFixedLengthType& T = op.l[L];
    for (uint32_t t = 0; t < T.N; ++t) {
      for (uint64_t start : dets) {
        uint64_t det = start;
        double sign = 1;
        for (uint32_t i = 0; i < L && sign != 0; ++i) {
          const uint16_t code = T.o[static_cast<size_t>(t) * L + i];
          const uint64_t bit = uint64_t{1} << (code & 0x7fff);
          if (((code & 0x8000) != 0) == ((det & bit) != 0)) sign = 0;
          if (__builtin_popcountll(det & (bit - 1)) % 2) sign = -sign;
          det ^= bit;
        }
        if (sign != 0 && det == start) trace += sign * T.VRe[t];
      }
    }
  }
  return trace;
}

struct Grid {
  Vec r, pw;
  explicit Grid(unsigned N, double R, int maxKappa) : r(QuadraticGrid(N, R)) {
    Init_Slater_Kernel({maxKappa}, r, pw);
  }
  int N() const { return static_cast<int>(r.size()); }
  double Rk(int k, const Vec& a, const Vec& b) const {
    return Slater_Integrate_optimize(N(), r.data(), pw.data(), k, a.data(), b.data());
  }
};

// The density of hydrogen function `which` (0: 1s, 1: 2s, 2: 2p, 3: 3d) times that of `other`.
Vec Density(const Vec& r, int which, int other, double Z = 1) {
  Vec d(r.size());
  for (size_t i = 0; i < r.size(); ++i) d[i] = Hydrogen(which, r[i], Z) * Hydrogen(other, r[i], Z);
  return d;
}

std::vector<uint16_t> Modes(int kappa, uint16_t first) {
  std::vector<uint16_t> m;
  for (int i = 0; i < 2 * std::abs(kappa); ++i) m.push_back(static_cast<uint16_t>(first + i));
  return m;
}

TEST(AverageCoulombEnergy, HydrogenF0IsFiveEighths) {
  const Grid g(1500, 40, 2);
  const Vec rho = Density(g.r, 0, 0);
  EXPECT_NEAR(g.Rk(0, rho, rho), 5.0 / 8.0, 2e-4);
  // Both orders of the densities give the same integral.
  const Vec rho2p = Density(g.r, 2, 2);
  EXPECT_NEAR(g.Rk(2, rho, rho2p), g.Rk(2, rho2p, rho), 1e-14);
}

TEST(AverageCoulombEnergy, OneShellIsTheMeanOverItsPairs) {
  // kappa, the hydrogen function whose density fills the shell, and the mean as a function of
  // F^k = F[k/2] from the enumeration of all pairs.
  struct Case {
    int kappa;
    int orbital;
    double (*mean)(const Vec& F);
  };
  const Case cases[] = {
      {-1, 0, [](const Vec& F) { return F[0]; }},
      {-2, 2, [](const Vec& F) { return F[0] - F[1] / 15; }},
      {-3, 3, [](const Vec& F) { return F[0] - 8 * F[1] / 175 - 2 * F[2] / 105; }},
      {-4, 3, [](const Vec& F) { return F[0] - 5 * F[1] / 147 - 9 * F[2] / 539 - 25 * F[3] / 3003; }},
  };
  const Grid g(400, 60, 4);
  for (const Case& c : cases) {
    SCOPED_TRACE("kappa " + std::to_string(c.kappa));
    const Vec rho = Density(g.r, c.orbital, c.orbital);
    const int j2 = 2 * std::abs(c.kappa) - 1;
    Vec F;
    for (int k = 0; k < j2; k += 2) F.push_back(g.Rk(k, rho, rho));
    const unsigned nf = static_cast<unsigned>(j2 + 1);
    const std::vector<uint16_t> M = Modes(c.kappa, 0);
    OperatorType op;
    EXPECT_EQ(CreateOperatorCoulombSingleRelativisticShell(nf, c.kappa, M.data(), F.data(), &op), 0);
    std::vector<uint64_t> pairs;
    for (uint64_t d = 0; d < (uint64_t{1} << nf); ++d)
      if (__builtin_popcountll(d) == 2) pairs.push_back(d);
    const double mean = Trace(op, pairs) / pairs.size();
    FreeOperator(&op);
    const double average = Average_Coulomb_energy_one_shell(g.N(), g.r.data(), g.pw.data(), rho.data(), j2);
    EXPECT_NEAR(mean, c.mean(F), 1e-13);
    EXPECT_NEAR(average, mean, 1e-13);
  }
}

TEST(AverageCoulombEnergy, TwoShellsIsTheMeanOverThePairsAcross) {
  struct Case {
    int kappaA, kappaB;
    int orbitalA, orbitalB;
  };
  const Grid g(400, 60, 3);
  for (const Case& c : {Case{-1, -2, 0, 2}, Case{1, -3, 2, 3}, Case{-2, -3, 2, 3}, Case{-2, 2, 2, 2}}) {
    SCOPED_TRACE(std::to_string(c.kappaA) + " " + std::to_string(c.kappaB));
    const Vec rhoA = Density(g.r, c.orbitalA, c.orbitalA), rhoB = Density(g.r, c.orbitalB, c.orbitalB);
    const Vec rhoAB = Density(g.r, c.orbitalA, c.orbitalB);
    const int j2a = 2 * std::abs(c.kappaA) - 1, j2b = 2 * std::abs(c.kappaB) - 1;
    const int la = c.kappaA > 0 ? c.kappaA : -c.kappaA - 1, lb = c.kappaB > 0 ? c.kappaB : -c.kappaB - 1;
    // Direct F^k for the even k up to 2 min(la, lb) and j ranges; exchange G^k with the parity of la + lb.
    Vec F, G;
    const int nk = std::min(std::abs(c.kappaA), std::abs(c.kappaB));
    for (int i = 0; i < nk; ++i) F.push_back(g.Rk(2 * i, rhoA, rhoB));
    int kmin = std::abs(j2a - j2b) / 2;
    if ((kmin + la + lb) % 2) ++kmin;
    for (int k = kmin; k <= (j2a + j2b) / 2; k += 2) G.push_back(g.Rk(k, rhoAB, rhoAB));
    const std::vector<uint16_t> MA = Modes(c.kappaA, 0), MB = Modes(c.kappaB, static_cast<uint16_t>(j2a + 1));
    const unsigned nf = static_cast<unsigned>(j2a + j2b + 2);
    OperatorType op;
    EXPECT_EQ(CreateOperatorCoulombTwoRelativisticShellsConstantOccupation(
                  nf, c.kappaA, c.kappaB, MA.data(), MB.data(), F.data(), G.data(), &op),
              0);
    std::vector<uint64_t> across;
    for (uint16_t a : MA)
      for (uint16_t b : MB) across.push_back((uint64_t{1} << a) | (uint64_t{1} << b));
    const double mean = Trace(op, across) / across.size();
    FreeOperator(&op);
    const double average = Average_Coulomb_energy_two_shells(
        g.N(), g.r.data(), g.pw.data(), rhoA.data(), rhoB.data(), rhoAB.data(), j2a, j2b, c.kappaA, c.kappaB);
    EXPECT_NEAR(average, mean, 1e-13);
    if (c.kappaA == -1 && c.kappaB == -2) {
      EXPECT_NEAR(mean, F[0] - G[0] / 6, 1e-13);
    }
  }
}

TEST(AverageCoulombEnergy, ReducedPrefactorsAndPairDensities) {
  const Grid g(300, 40, 3);
  const Vec rho1 = Density(g.r, 2, 2), rho2 = Density(g.r, 3, 3);
  double out[4] = {-7, -7, -7, -7};
  // p3/2 p3/2 with d5/2 d5/2: k = 0, 2.
  EXPECT_EQ(Calculate_slater_integrals_with_reduced_prefactor(g.N(), g.r.data(), g.pw.data(), rho1.data(),
                                                              rho2.data(), 3, 5, 3, 5, 0, 2, out),
            0);
  for (int k : {0, 2}) {
    const double want = 4 * ThreeJSymbolHalf(3, -1, 3, 1, 2 * k, 0) * 6 *
                        ThreeJSymbolHalf(5, -1, 5, 1, 2 * k, 0) * g.Rk(k, rho1, rho2);
    EXPECT_NEAR(out[k / 2], want, 1e-15 * std::abs(want) + 1e-300);
  }
  // For k = 0, sqrt(2j + 1) (j j 0; -1/2 1/2 0) = +-1, so the prefactor is sqrt(4 * 6) in size.
  EXPECT_NEAR(std::abs(out[0]), std::sqrt(24.0) * g.Rk(0, rho1, rho2), 1e-14);
  EXPECT_EQ(out[2], -7);
  EXPECT_EQ(Calculate_slater_integrals_with_reduced_prefactor(g.N(), g.r.data(), g.pw.data(), rho1.data(),
                                                              rho2.data(), 3, 5, 3, 5, 4, 2, out),
            2);
  EXPECT_EQ(out[2], -7);

  // Two orbitals with small components: the symmetric table of pair densities.
  Interpolation::InterpolatingFunction P[2], Q[2];
  for (int o = 0; o < 2; ++o) {
    P[o].x = Q[o].x = g.r;
    P[o].y = Density(g.r, o, 0);
    Q[o].y = Density(g.r, 2, o + 1);
  }
  const int N = g.N();
  Vec pairs(4 * N, -1.0);
  Init_Slater_Function_Pairs(N, {&P[0], &P[1]}, {&Q[0], &Q[1]}, pairs.data());
  for (int a = 0; a < 2; ++a)
    for (int b = 0; b < 2; ++b)
      for (int m = 0; m < N; m += 37)
        EXPECT_EQ(pairs[(a * 2 + b) * N + m], P[a].y[m] * P[b].y[m] + Q[a].y[m] * Q[b].y[m]);
}

}  // namespace
