// The radial Dirac operator: the exact Coulomb-Dirac ground state (kappa = -1) through the matrix
// element, the group matrix and the operator; the free operator at Z = 0; Hermiticity of the
// operator; the vector form on any thread count; the empty cases and the argument checks.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "continuum/DiracOperator.h"
#include "operator/Operator.h"
#include "slater/RadialQuadrature.h"
#include "slater/SlaterTestSupport.h"

namespace {

using slater_test::QuadraticGrid;
using Vec = std::vector<double>;

constexpr double kC = 137.0;

// The Coulomb-Dirac 1s1/2 spinor P = r^g e^(-Zr), Q = -Z/(c(1 + g)) P and its derivatives.
struct Spinor {
  Vec f, df;
};

double Gamma1s(int Z) {
  return std::sqrt(1 - double(Z) * Z / (kC * kC));
}

Spinor GroundState(int Z, const Vec& r) {
  const std::size_t n = r.size();
  const double g = Gamma1s(Z), q = -Z / (kC * (1 + g));
  Spinor s{Vec(2 * n), Vec(2 * n)};
  for (std::size_t i = 0; i < n; ++i) {
    const double x = r[i], P = std::pow(x, g) * std::exp(-Z * x);
    const double dP = x > 0 ? (g / x - Z) * P : 0.0;
    s.f[i] = P;
    s.f[n + i] = q * P;
    s.df[i] = dP;
    s.df[n + i] = q * dP;
  }
  return s;
}

// <H> / <psi|psi> on the grid, from the rest energy.
double Energy(int Z, unsigned N, double R) {
  const Vec r = QuadraticGrid(N, R);
  const Spinor s = GroundState(Z, r);
  const Vec w = CreateWeights(N, r);
  const Vec b = Dual(s.f, w);
  double norm = 0;
  for (std::size_t i = 0; i < b.size(); ++i) norm += b[i] * s.f[i];
  return DiracH(s.f, b, s.df, r, static_cast<int>(N), -1, Z) / norm;
}

TEST(DiracOperator, CoulombDiracGroundStateEnergy) {
  // The Rayleigh quotient of the exact spinor gives the exact energy c^2 (g - 1) to grid accuracy.
  for (int Z : {1, 26}) {
    const double exact = kC * kC * (Gamma1s(Z) - 1);
    EXPECT_NEAR(exact, Z == 1 ? -0.500006660095 : -341.0994956, Z == 1 ? 1e-11 : 1e-6);
    for (unsigned N : {1000u, 4000u})
      EXPECT_NEAR(Energy(Z, N, 40.0 / Z), exact, 1e-9 * std::fabs(exact)) << Z << " " << N;
  }
}

// H applied to the spinor and projected on b, term by term from the operator's definition.
double Reference(const Vec& f, const Vec& b, const Vec& df, const Vec& r, int kappa, int Z) {
  const std::size_t n = r.size();
  double sum = 0;
  for (std::size_t k = 0; k < n; ++k) {
    if (r[k] == 0) continue;
    const double V = -Z / r[k];
    sum += b[k] * (V * f[k] + kC * (-df[n + k] + kappa / r[k] * f[n + k]));
    sum += b[n + k] * (kC * (df[k] + kappa / r[k] * f[k]) + (V - 2 * kC * kC) * f[n + k]);
  }
  return sum;
}

TEST(DiracOperator, FreeOperatorAndZeroPoint) {
  const Vec f = {1, 2, 3, 4, 0.5, 0.25, 0.125, 1}, df = {0.1, 0.2, 0.3, 0.4, 1, 2, 3, 4};
  const Vec b = {0.3, 1, 0.7, 1, 1.5, 1, 0.2, 1};
  for (const Vec& r : {Vec{0.0, 0.5, 1.0, 2.0}, Vec{0.25, 0.5, 1.0, 2.0}})
    for (int Z : {0, 3})
      for (int kappa : {-2, 1})
        EXPECT_NEAR(DiracH(f.data(), b.data(), df.data(), r.data(), 4, kappa, Z),
                    Reference(f, b, df, r, kappa, Z), 1e-9)
            << r[0] << " " << Z << " " << kappa;
  // The point at zero is left out: changing the values there changes nothing.
  Vec g = f;
  g[0] = 1e6;
  g[4] = -1e6;
  const Vec r = {0.0, 0.5, 1.0, 2.0};
  EXPECT_EQ(DiracH(g, b, df, r, 4, 1, 2), DiracH(f, b, df, r, 4, 1, 2));
}

// Two functions of kappa -1 (modes 0,1 and 2,3) and one of kappa 1 (modes 4,5) on NF = 6.
struct Shells {
  Vec r;
  std::vector<Vec> f, df;
};

Shells MakeShells() {
  Shells s;
  s.r = QuadraticGrid(400, 30);
  const Spinor a = GroundState(3, s.r), b = GroundState(1, s.r);
  Spinor c = GroundState(2, s.r);
  for (std::size_t i = 0; i < s.r.size(); ++i) {
    c.f[i] *= s.r[i];
    c.df[i] = c.df[i] * s.r[i] + c.f[i] / (s.r[i] > 0 ? s.r[i] : 1);
  }
  s.f = {a.f, b.f, c.f};
  s.df = {a.df, b.df, c.df};
  return s;
}

double Coefficient(const OperatorType& op, uint16_t creator, uint16_t annihilator) {
  const OperatorFixedLengthType& t = op.l[2];
  for (uint32_t k = 0; k < t.N; ++k) {
    const uint16_t* codes = t.o + 2 * k;
    if (codes[1] == (creator | kLadderCreation) && codes[0] == annihilator) return t.VRe[k];
  }
  return 0.0;
}

std::vector<uint32_t*> IndexRows(std::vector<std::vector<uint32_t>>& idx) {
  std::vector<uint32_t*> rows;
  for (auto& row : idx) rows.push_back(row.data());
  return rows;
}

TEST(DiracOperator, OperatorIsHermitianAndMatchesTheMatrix) {
  Shells s = MakeShells();
  std::vector<uint32_t> minus = {0, 1}, plus = {2};
  std::vector<SKappaGroup> groups = {{minus.data(), 2, -1}, {plus.data(), 1, 1}};
  std::vector<std::vector<uint32_t>> idx = {{0, 1}, {2, 3}, {4, 5}};
  std::vector<uint32_t*> rows = IndexRows(idx);
  OperatorType op{};
  ASSERT_EQ(CreateOperatorDirac(6, s.f, s.df, s.r, groups.data(), 2, rows.data(), 1, &op), 0);
  EXPECT_EQ(op.NFermion, 6u);
  EXPECT_EQ(op.NWord, 1u);
  // Every term has its mirror with the same coefficient; no term couples the two kappas.
  for (uint16_t a = 0; a < 6; ++a)
    for (uint16_t b = 0; b < 6; ++b) EXPECT_EQ(Coefficient(op, a, b), Coefficient(op, b, a)) << a << b;
  EXPECT_EQ(Coefficient(op, 4, 0), 0.0);
  EXPECT_EQ(Coefficient(op, 2, 1), 0.0);
  // The coefficients are the group matrix, the same on both modes of a function.
  std::vector<Vec> duals;
  ASSERT_EQ(CreateDualFunctions(s.f, s.r, duals, true), 0);
  const auto M = CalculateDiracMatrixElements(s.f, s.df, duals, minus.data(), 2, s.r, s.r.size(), -1, 1);
  EXPECT_DOUBLE_EQ(Coefficient(op, 0, 0), M[0][0]);
  EXPECT_DOUBLE_EQ(Coefficient(op, 1, 1), M[0][0]);
  EXPECT_DOUBLE_EQ(Coefficient(op, 2, 0), M[0][1]);
  EXPECT_DOUBLE_EQ(Coefficient(op, 3, 1), M[0][1]);
  EXPECT_EQ(M[1][0], 0.0);
  // The array form builds the same operator.
  std::vector<double*> f, df;
  for (std::size_t i = 0; i < 3; ++i) {
    f.push_back(s.f[i].data());
    df.push_back(s.df[i].data());
  }
  OperatorType raw{};
  ASSERT_EQ(CreateOperatorDirac(6, 3, f.data(), df.data(), s.r.data(), static_cast<unsigned>(s.r.size()),
                                groups.data(), 2, rows.data(), 1, &raw),
            0);
  for (uint16_t a = 0; a < 6; ++a)
    for (uint16_t b = 0; b < 6; ++b) EXPECT_NEAR(Coefficient(raw, a, b), Coefficient(op, a, b), 1e-9);
  FreeOperator(&op);
  FreeOperator(&raw);
}

TEST(DiracOperator, EmptyGroupsAddNothing) {
  Shells s = MakeShells();
  std::vector<uint32_t> none, some = {0};
  std::vector<SKappaGroup> groups = {{none.data(), 0, -1}, {some.data(), 1, 0}};
  std::vector<std::vector<uint32_t>> idx = {{}, {}, {}};
  std::vector<uint32_t*> rows = IndexRows(idx);
  OperatorType op{};
  ASSERT_EQ(CreateOperatorDirac(3, s.f, s.df, s.r, groups.data(), 2, rows.data(), 1, &op), 0);
  EXPECT_EQ(op.l[2].N, 0u);
  FreeOperator(&op);
  ASSERT_EQ(CreateOperatorDirac(9, s.f, s.df, s.r, nullptr, 0, rows.data(), 1, &op), 0);
  EXPECT_EQ(op.NFermion, 9u);
  EXPECT_EQ(op.NWord, 2u);
  EXPECT_EQ(op.l[2].N, 0u);
  FreeOperator(&op);
}

TEST(DiracOperator, VectorFormOnAnyThreadCount) {
  Shells s = MakeShells();
  std::vector<Vec> duals;
  ASSERT_EQ(CreateDualFunctions(s.f, s.r, duals, true), 0);
  const std::vector<uint32_t> pos = {2, 0, 1};
  const int saved = omp_get_max_threads();
  omp_set_num_threads(1);
  const auto one = CalculateDiracMatrixElements(s.f, s.df, duals, pos.data(), 3, s.r, s.r.size(), -1, 2);
  for (int threads : {2, 3, 4}) {
    omp_set_num_threads(threads);
    const auto many = CalculateDiracMatrixElements(s.f, s.df, duals, pos.data(), 3, s.r, s.r.size(), -1, 2);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(many[i][j], one[i][j], 1e-12 * std::fabs(one[i][j])) << threads;
  }
  omp_set_num_threads(saved);
}

TEST(DiracOperator, VectorHelpers) {
  Vec y = {1, 2, 3};
  vAdd(Vec{1, 1, 1}, 2.0, y);
  EXPECT_EQ(y, (Vec{3, 4, 5}));
  svMul(0.5, y);
  EXPECT_EQ(y, (Vec{1.5, 2, 2.5}));
  vAdd(y.data(), 1.0, y.data(), 0);
  svMul(3.0, y.data(), -1);
  EXPECT_EQ(y, (Vec{1.5, 2, 2.5}));
  Vec empty;
  svMul(2.0, empty);
  vAdd(Vec{}, 2.0, empty);
  EXPECT_TRUE(empty.empty());
}

TEST(DiracOperator, ArgumentProblems) {
  std::vector<uint32_t> minus = {0}, beyond = {3};
  const std::vector<SKappaGroup> ok = {{minus.data(), 1, -1}}, far = {{beyond.data(), 1, -1}};
  const std::vector<std::vector<uint32_t>> idx = {{0, 1}}, three = {{0, 1, 2}}, high = {{0, 7}};
  EXPECT_EQ(DiracArgumentsProblem(2, 1, 8, 1, 8, 4, ok, idx), "");
  EXPECT_NE(DiracArgumentsProblem(2, 1, 7, 1, 7, 4, ok, idx), "");    // rows not 2n
  EXPECT_NE(DiracArgumentsProblem(2, 1, 8, 2, 8, 4, ok, idx), "");    // derivative shape
  EXPECT_NE(DiracArgumentsProblem(2, 1, 8, 1, 8, 4, far, idx), "");   // position not a row
  EXPECT_NE(DiracArgumentsProblem(2, 1, 8, 1, 8, 4, ok, three), "");  // 2|kappa| indices
  EXPECT_NE(DiracArgumentsProblem(2, 1, 8, 1, 8, 4, ok, high), "");   // mode >= NF
  EXPECT_NE(DiracArgumentsProblem(2, 1, 8, 1, 8, 4, ok, {}), "");     // index arrays missing
  EXPECT_NE(DiracArgumentsProblem(2, 1, 2, 1, 2, 1, ok, idx), "");    // one grid point
}

}  // namespace
