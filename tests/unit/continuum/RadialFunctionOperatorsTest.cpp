// The one-particle operators on radial functions: the atomic Hamiltonian on B-splines against the
// hydrogen levels (and the orthogonality of its eigenfunctions), its terms by shell, the Dirac
// operator of spline functions against the exact Coulomb-Dirac ground state, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "continuum/OneParticleTerms.h"
#include "continuum/RadialFunctionOperators.h"
#include "radial/CubicSpline.h"
#include "radial/HydrogenSplines.h"
#include "radial/TBSpline.h"
#include "slater/RadialQuadrature.h"
#include "slater/SlaterTestSupport.h"

namespace {

using Interpolation::CubicSpline;
using Interpolation::InterpolatingFunction;
using Functions = std::vector<InterpolatingFunction*>;
using Lists = std::vector<std::vector<uint16_t>>;

using one_particle_test::Built;
using one_particle_test::Hop;

// P1s = 2 r e^-r and P2p = r^2 e^(-r/2) / (2 sqrt 6) fitted through n points up to r = 40.
struct Fits {
  BSpline::TBSpline s1, p2;
};

Fits HydrogenFits(int n) {
  std::vector<double> r(n), a(n), b(n);
  for (int i = 0; i < n; ++i) {
    const double x = 40.0 * (i / (n - 1.0)) * (i / (n - 1.0));
    r[i] = x;
    a[i] = 2 * x * std::exp(-x);
    b[i] = x * x * std::exp(-x / 2) / (2 * std::sqrt(6.0));
  }
  Fits f;
  f.s1.Create(r, a, 7);
  f.p2.Create(r, b, 7);
  return f;
}

TEST(AtomicH0, HydrogenLevelsAsTheBasisGrows) {
  double previous1s = 1, previous2p = 1;
  for (int n : {30, 60, 100}) {
    Fits f = HydrogenFits(n);
    Built built;
    ASSERT_EQ(CreateOperatorAtomicH0(8, 1, {&f.s1, &f.p2}, {{0}, {1}, {2, 3, 4}, {5, 6, 7}}, &built.op), 0);
    const double e1s = std::fabs(Hop(built.op, 0, 0) + 0.5), e2p = std::fabs(Hop(built.op, 2, 2) + 0.125);
    EXPECT_LT(e1s, previous1s) << n;
    EXPECT_LT(e2p, previous2p) << n;
    previous1s = e1s;
    previous2p = e2p;
    // Both spins and every m of the shell carry the same level.
    EXPECT_EQ(Hop(built.op, 1, 1), Hop(built.op, 0, 0));
    for (uint16_t m : {3, 4, 5, 6, 7}) EXPECT_EQ(Hop(built.op, m, m), Hop(built.op, 2, 2)) << m;
    EXPECT_EQ(Hop(built.op, 0, 2), 0.0);  // no term between shells of different l
  }
  EXPECT_LT(previous1s, 1e-9);
  EXPECT_LT(previous2p, 1e-9);
}

TEST(AtomicH0, TermsOnlyWithinEqualL) {
  // s shells 1s and 2s (eigenfunctions of h: the cross element vanishes) and two d shells.
  const hydrogen_test::HydrogenSplines& h = hydrogen_test::Hydrogen();
  BSpline::TBSpline s1 = h.s1, s2 = h.s2, d1 = h.p2, d2 = h.p2;
  for (double& y : d2.y) y *= -2;
  const Lists lists = {
      {0}, {1}, {2}, {3}, {4, 5, 6, 7, 8}, {9, 10, 11, 12, 13}, {14, 15, 16, 17, 18}, {19, 20, 21, 22, 23}};
  Built built;
  ASSERT_EQ(CreateOperatorAtomicH0(24, 1, {&s1, &s2, &d1, &d2}, lists, &built.op), 0);
  EXPECT_NEAR(Hop(built.op, 0, 0), -0.5, 1e-9);
  EXPECT_NEAR(Hop(built.op, 2, 2), -0.125, 1e-9);
  EXPECT_NEAR(Hop(built.op, 0, 2), 0.0, 1e-9);
  EXPECT_NEAR(Hop(built.op, 0, 2), Hop(built.op, 2, 0), 1e-12);
  const double dd = Hop(built.op, 4, 4);
  for (int m = 0; m < 5; ++m) {
    const auto a = static_cast<uint16_t>(4 + m), b = static_cast<uint16_t>(14 + m);
    EXPECT_EQ(Hop(built.op, a, a), dd);
    EXPECT_EQ(Hop(built.op, static_cast<uint16_t>(a + 5), static_cast<uint16_t>(a + 5)), dd);
    EXPECT_DOUBLE_EQ(Hop(built.op, a, b), -2 * dd);
    EXPECT_DOUBLE_EQ(Hop(built.op, b, a), -2 * dd);
    EXPECT_DOUBLE_EQ(Hop(built.op, b, b), 4 * dd);
    for (uint16_t s : {0, 1, 2, 3}) {
      EXPECT_EQ(Hop(built.op, s, a), 0.0);
      EXPECT_EQ(Hop(built.op, a, s), 0.0);
    }
    if (m > 0) {
      EXPECT_EQ(Hop(built.op, 4, b), 0.0);  // m is kept
    }
  }
  // l = 2 with the centrifugal term: the 2p function is no eigenfunction there, and the element is
  // <2p| -1/2 d^2 + 3/r^2 - 1/r |2p> = -1/8 + (3 - 1) <r^-2>_2p = -1/8 + 2/12.
  EXPECT_NEAR(dd, -0.125 + 2.0 / 12, 1e-8);
}

TEST(AtomicH0, Refusals) {
  const hydrogen_test::HydrogenSplines& h = hydrogen_test::Hydrogen();
  BSpline::TBSpline s1 = h.s1;
  Fits coarse = HydrogenFits(30);
  CubicSpline cubic({0, 1, 2, 3}, {0, 1, 0, 1});
  struct Case {
    const char* name;
    Functions functions;
    Lists lists;
    const char* text;
  };
  const Case cases[] = {
      {"odd array count", {&s1}, {{0}}, "1 index arrays; a shell has two, one per spin direction"},
      {"short second array", {&s1}, {{0, 1, 2}, {3, 4}}, "index arrays 1 and 2 hold 3 and 2 modes"},
      {"empty first array", {&s1}, {{}, {}}, "index arrays 1 and 2 hold 0 and 0 modes"},
      {"mode beyond NF", {&s1}, {{0}, {6}}, "index array 2 names mode 6, the operator has 6"},
      {"fewer functions", {&s1}, {{0}, {1}, {2}, {3}}, "1 radial functions for 2 shells"},
      {"not a B-spline", {&s1, &cubic}, {{0}, {1}, {2}, {3}}, "radial function 2 is not a B-spline function"},
      {"other knots", {&s1, &coarse.s1}, {{0}, {1}, {2}, {3}}, "radial function 2 does not share"},
  };
  for (const Case& c : cases) {
    const std::string problem = AtomicH0Problem(6, c.functions, c.lists);
    EXPECT_EQ(problem.rfind(c.text, 0), 0u) << c.name << ": " << problem;
    Built built;
    const std::string out =
        CapturedStdout([&] { EXPECT_EQ(CreateOperatorAtomicH0(6, 1, c.functions, c.lists, &built.op), 1); });
    EXPECT_EQ(out, "Error in CreateOperatorAtomicH0: " + problem + "\n") << c.name;
  }
  EXPECT_EQ(AtomicH0Problem(6, {}, {}), "");
  Built none;
  ASSERT_EQ(CreateOperatorAtomicH0(6, 1, {}, {}, &none.op), 0);
  EXPECT_EQ(none.op.NFermion, 6u);
  EXPECT_EQ(Hop(none.op, 0, 0), 0.0);
}

// The exact Coulomb-Dirac 1s1/2 spinor as cubic splines on a quadratic grid of n points.
struct Spinor {
  CubicSpline P, Q;
};

Spinor ExactSpinor(int Z, unsigned n, double gamma) {
  const std::vector<double> r = slater_test::QuadraticGrid(n, 40.0 / Z);
  std::vector<double> P(n), Q(n);
  const double q = -Z / (137.0 * (1 + gamma));
  for (unsigned i = 0; i < n; ++i) {
    P[i] = std::pow(r[i], gamma) * std::exp(-Z * r[i]);
    Q[i] = q * P[i];
  }
  return Spinor{CubicSpline(r, P), CubicSpline(r, Q)};
}

TEST(DiracOnFunctions, CoulombDiracGroundState) {
  for (int Z : {1, 26}) {
    const double gamma = std::sqrt(1 - double(Z) * Z / (137.0 * 137.0)), exact = 137.0 * 137.0 * (gamma - 1);
    for (unsigned n : {1000u, 4000u}) {
      Spinor s = ExactSpinor(Z, n, gamma);
      Built built;
      // Two shells of kappa -1 on one function pair: the group matrix is 2 x 2 with equal entries.
      ASSERT_EQ(CreateOperatorDirac(4, Z, {&s.P, &s.P}, {&s.Q, &s.Q}, {-1, -1}, {{0, 1}, {2, 3}}, &built.op),
                0);
      std::vector<double> table(2 * n);
      for (unsigned i = 0; i < n; ++i) {
        table[i] = s.P.y[i];
        table[n + i] = s.Q.y[i];
      }
      const std::vector<double> dual = Dual(table, CreateWeights(n, s.P.x));
      double norm = 0;
      for (unsigned i = 0; i < 2 * n; ++i) norm += dual[i] * table[i];
      EXPECT_NEAR(Hop(built.op, 0, 0) / norm, exact, 1e-7 * std::fabs(exact)) << Z << " " << n;
      EXPECT_EQ(Hop(built.op, 1, 1), Hop(built.op, 0, 0));
      EXPECT_EQ(Hop(built.op, 0, 2), Hop(built.op, 2, 0));  // Hermitian
      EXPECT_NEAR(Hop(built.op, 0, 2), Hop(built.op, 0, 0), 1e-9 * std::fabs(Hop(built.op, 0, 0)));
      EXPECT_EQ(Hop(built.op, 0, 3), 0.0);
    }
  }
}

TEST(DiracOnFunctions, FewerIndexArraysAndRefusals) {
  Spinor s = ExactSpinor(1, 200, std::sqrt(1 - 1 / (137.0 * 137.0)));
  // More functions than index arrays: the extra ones are left out; a kappa-0 shell adds nothing.
  Built built;
  ASSERT_EQ(CreateOperatorDirac(2, 1, {&s.P, &s.P}, {&s.Q, &s.Q}, {-1}, {{0, 1}}, &built.op), 0);
  EXPECT_LT(Hop(built.op, 0, 0), 0.0);
  Built zero;
  ASSERT_EQ(CreateOperatorDirac(2, 1, {&s.P}, {&s.Q}, {0}, {{}}, &zero.op), 0);
  EXPECT_EQ(Hop(zero.op, 0, 0), 0.0);
  struct Case {
    const char* name;
    Functions large, small;
    std::vector<int> kappas;
    std::vector<std::vector<uint32_t>> idx;
    const char* text;
  };
  const Case cases[] = {
      {"unequal components", {&s.P, &s.P}, {&s.Q}, {-1}, {{0, 1}}, "1 small components for 2 large ones"},
      {"no functions", {}, {}, {}, {}, "no radial functions given"},
      {"missing function", {&s.P, nullptr}, {&s.Q, &s.Q}, {-1}, {{0, 1}}, "radial function 2 is missing"},
      {"more index arrays", {&s.P}, {&s.Q}, {-1, -1}, {{0, 1}, {2, 3}}, "2 index arrays for 1 functions"},
      {"more kappas", {&s.P, &s.P}, {&s.Q, &s.Q}, {-1, -1}, {{0, 1}}, "2 kappas for 1 index arrays"},
      {"index count", {&s.P}, {&s.Q}, {-2}, {{0, 1}}, "index array 1 holds 2 modes, kappa -2 needs 4"},
      {"mode beyond NF", {&s.P}, {&s.Q}, {-1}, {{0, 2}}, "index array 1 names mode 2, the operator has 2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DiracFunctionsProblem(2, c.large, c.small, c.kappas, c.idx), c.text) << c.name;
    Built refused;
    const std::string out = CapturedStdout(
        [&] { EXPECT_EQ(CreateOperatorDirac(2, 1, c.large, c.small, c.kappas, c.idx, &refused.op), 1); });
    EXPECT_EQ(out, std::string("Error in CreateOperatorDirac: ") + c.text + "\n") << c.name;
  }
}

}  // namespace
