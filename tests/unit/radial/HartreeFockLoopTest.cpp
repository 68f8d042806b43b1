// Tests of the atomic Hartree-Fock loop: total and orbital energies against the numerical
// Hartree-Fock limits, S-orthonormal orbitals, antisymmetric DIIS errors, thread counts, the
// two-electron matrices against the full element loops, the DIIS step, the atom table and the
// super-matrix builders.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/AngularCoefficients.h"
#include "core/Lapack.h"
#include "radial/AtomTable.h"
#include "radial/BSpline.h"
#include "radial/BSplineSlaterIntegrals.h"
#include "radial/HartreeFockLoop.h"
#include "radial/HartreeFockMatrices.h"
#include "radial/HartreeFockSuperMatrices.h"

namespace {

using HartreeFock::MatrixList;
using HartreeFock::ShellList;
using Vec = std::vector<double>;

struct AtomRun {
  int status = -1;
  double energy = 0;
  unsigned N = 0;
  Vec knots;
  MatrixList energies, coefficients;
  std::string output;
};

// The atom of the table on its default grid (R = 15 Z, m = 3, hMax = 0.375, scaled by Z) with
// degree 7, unless the grid radius R (before scaling) is given.
AtomRun Atom(const std::string& symbol, unsigned lMax, double R = 0, unsigned NSCmax = 100,
             unsigned N_DIIS = 5, double precision = 1e-6) {
  AtomRun run;
  int Z = 0, electrons = 0;
  ShellList closed, open;
  double a = 0, b = 0, f = 0;
  EXPECT_EQ(HartreeFock::InitializeAtom(symbol, Z, electrons, closed, open, a, b, f), 0);
  BSpline::GenerateFisherGrid(3, 0.375, R > 0 ? R : 15.0 * Z, Z, 7, run.knots);
  run.N = static_cast<unsigned>(run.knots.size() - 10);
  run.energies.assign(lMax + 1, Vec(run.N));
  run.coefficients.assign(lMax + 1, Vec(std::size_t{run.N} * run.N));
  StdoutCapture capture;
  run.status = HartreeFock::SCScheme(run.knots, 7, Z, electrons, closed, open, NSCmax, N_DIIS, precision,
                                     run.energies, run.coefficients, a, b, f, &run.energy);
  run.output = capture.Text();
  return run;
}

// The energy of the converged line.
double ConvergedEnergy(const std::string& output) {
  std::smatch match;
  const std::regex line(
      "Hartree-Fock Converged to precision of 1.0E-06 with ground-state energy = (-?[0-9.]+)\n");
  EXPECT_TRUE(std::regex_search(output, match, line)) << output;
  return match.empty() ? 0.0 : std::stod(match[1]);
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

Vec FullOverlap(const Vec& knots, unsigned N) {
  Vec banded;
  HartreeFock::CreateOverlapMatrix(knots, 7, banded);
  return HartreeFock::FullFromBanded(banded, N, 7);
}

struct Tables {
  MatrixList L, U, W;
};

Tables TablesOf(const Vec& knots, unsigned p, std::size_t kMax) {
  Tables T;
  Vec values;
  HartreeFock::PutBSplinesOnQuadGrid(knots, p, p + 4, values);
  T.L.resize(kMax + 1);
  T.U.resize(kMax + 1);
  T.W.resize(kMax + 1);
  for (std::size_t k = 0; k <= kMax; ++k) {
    HartreeFock::CalcOffDiagSlaterInts(knots, values, p + 4, T.L[k], T.U[k], static_cast<int>(k), p);
    HartreeFock::CalcDiagSlaterInts(knots, values, p + 4, T.W[k], static_cast<int>(k), p);
  }
  return T;
}

double MaxAbs(const Vec& v) {
  double m = 0;
  for (double x : v) m = std::max(m, std::fabs(x));
  return m;
}

TEST(HartreeFockLoop, TotalEnergiesReachTheHartreeFockLimits) {
  struct Case {
    const char* symbol;
    double limit;
  };
  for (const Case& c : {Case{"H", -0.5}, Case{"He", -2.8616800}, Case{"Be", -14.5730232}}) {
    const AtomRun run = Atom(c.symbol, 0);
    EXPECT_EQ(run.status, 0) << c.symbol;
    EXPECT_NEAR(ConvergedEnergy(run.output), c.limit, 1e-5 * std::fabs(c.limit)) << c.symbol;
    EXPECT_NEAR(run.energy, c.limit, 1e-5 * std::fabs(c.limit)) << c.symbol;
  }
}

TEST(HartreeFockLoop, HeliumOrbitalsAreSOrthonormalAndTheErrorsAntisymmetric) {
  const AtomRun run = Atom("He", 0);
  ASSERT_EQ(run.status, 0);
  const double e1s = -0.917956;
  EXPECT_NEAR(run.energies[0][0], e1s, 1e-5 * std::fabs(e1s));
  EXPECT_TRUE(std::is_sorted(run.energies[0].begin(), run.energies[0].end()));
  // The defaults: five first-pass lines before the second pass, which runs at least two.
  EXPECT_GE(Count(run.output, "GS Energy = "), 7u);
  EXPECT_EQ(Count(run.output, "Hartree-Fock Converged"), 1u);

  const unsigned N = run.N;
  const Vec S = FullOverlap(run.knots, N);
  const Vec& C = run.coefficients[0];
  for (unsigned a = 0; a < N; a += 7)
    for (unsigned b = 0; b < N; b += 5) {
      double overlap = 0;
      for (unsigned x = 0; x < N; ++x)
        for (unsigned y = 0; y < N; ++y) overlap += C[a * N + x] * S[x * N + y] * C[b * N + y];
      EXPECT_NEAR(overlap, a == b ? 1.0 : 0.0, 1e-10) << a << " " << b;
    }

  // One more Fock build from the converged orbitals: closed shell, so Q = R = 0, and the error
  // matrix is antisymmetric and small.
  const Tables T = TablesOf(run.knots, 7, 0);
  Vec Dc, Do, P, Q, R;
  ASSERT_EQ(HartreeFock::CreateSuperDensity(run.coefficients, {{0, 0}}, {}, 0, N, Dc, Do, 0.0), 0);
  HartreeFock::CreatePQSuperMatrix(0, T.L, T.U, T.W, 7, 1.0, 1.0, Dc, Do, N, 0, P, Q);
  HartreeFock::CreateRSuperMatrix(0, Q, S, Dc, Do, N, 0, R);
  EXPECT_EQ(MaxAbs(Q), 0.0);
  EXPECT_EQ(MaxAbs(R), 0.0);
  Vec banded, laplace;
  HartreeFock::CreateLaplacian(run.knots, 7, laplace);
  HartreeFock::CreatePotentialMatrix(run.knots, 7, banded, 2.0, 0);
  for (std::size_t k = 0; k < banded.size(); ++k) banded[k] += 0.5 * laplace[k];
  const MatrixList h = {HartreeFock::FullFromBanded(banded, N, 7)};
  MatrixList F, E;
  HartreeFock::CreateHartreeFockOperator(h, {P}, {Q}, {R}, N, 0, F);
  HartreeFock::CreateDIISErrorMatrix(F, Dc, Do, S, N, 0, E);
  for (unsigned i = 0; i < N; ++i)
    for (unsigned j = 0; j < N; ++j) EXPECT_EQ(E[0][i * N + j], -E[0][j * N + i]);
  EXPECT_LT(MaxAbs(E[0]), 1e-3);
  // The Fock energy of the converged orbital is its orbital energy.
  double eps = 0;
  for (unsigned x = 0; x < N; ++x)
    for (unsigned y = 0; y < N; ++y) eps += C[x] * F[0][x * N + y] * C[y];
  EXPECT_NEAR(eps, run.energies[0][0], 1e-4);
}

TEST(HartreeFockLoop, SameEnergyOnOneAndFourThreads) {
  const int saved = omp_get_max_threads();
  omp_set_num_threads(1);
  const AtomRun one = Atom("Li", 1, 12);
  omp_set_num_threads(4);
  const AtomRun four = Atom("Li", 1, 12);
  omp_set_num_threads(saved);
  ASSERT_EQ(one.status, 0);
  EXPECT_NEAR(four.energy, one.energy, 1e-12 * std::fabs(one.energy));
  for (unsigned l = 0; l < 2; ++l)
    for (unsigned n = 0; n < 3; ++n)
      EXPECT_NEAR(four.energies[l][n], one.energies[l][n], 1e-12 * std::fabs(one.energies[l][n]));
}

// The two-electron matrices by the formula, over every x and y.
void FullPQ(unsigned l, const Tables& T, unsigned p, double alpha, double beta, const Vec& Dc, const Vec& Do,
            unsigned N, unsigned lMax, Vec& P, Vec& Q) {
  const std::size_t d = lMax + 1;
  P.assign(N * N, 0.0);
  Q.assign(N * N, 0.0);
  auto R = [&](unsigned k, unsigned a, unsigned b, unsigned c, unsigned e) {
    return HartreeFock::AssembleSlaterInts(a + 1, b + 1, c + 1, e + 1, T.L[k], T.U[k], T.W[k], p);
  };
  for (unsigned i = 0; i < N; ++i)
    for (unsigned j = i; j < N; ++j) {
      double sp = 0, sq = 0;
      for (unsigned lp = 0; lp <= lMax; ++lp)
        for (unsigned x = 0; x < N; ++x)
          for (unsigned y = 0; y < N; ++y) {
            double exchange = 0;
            for (unsigned A = (l > lp ? l - lp : lp - l); A <= l + lp; A += 2) {
              const double tj = ThreeJSymbol(l, 0, lp, 0, A, 0);
              exchange += tj * tj * R(A, j, x, y, i);
            }
            const double direct = R(0, j, x, i, y);
            const std::size_t at = (x + N * y) * d + lp;
            sp += (2 * lp + 1) * (Dc[at] + Do[at]) * (2 * direct - exchange);
            sq += (2 * lp + 1) * Do[at] * (2 * alpha * direct - beta * exchange);
          }
      P[i * N + j] = P[j * N + i] = sp;
      Q[i * N + j] = Q[j * N + i] = sq;
    }
}

// Orthonormal-looking coefficient columns and the densities of a closed s, an open s and an
// open p shell, on a small helium-like grid.
struct SmallCase {
  Vec knots;
  unsigned N = 0;
  Tables T;
  MatrixList coefficients;
  Vec Dc, Do;
};

SmallCase Small(unsigned lMax) {
  SmallCase s;
  BSpline::GenerateFisherGrid(1, 1.0, 12.0, 2.0, 7, s.knots);
  s.N = static_cast<unsigned>(s.knots.size() - 10);
  s.T = TablesOf(s.knots, 7, 2 * lMax);
  s.coefficients.assign(lMax + 1, Vec(s.N * s.N));
  for (unsigned l = 0; l <= lMax; ++l)
    for (unsigned n = 0; n < s.N; ++n)
      for (unsigned x = 0; x < s.N; ++x)
        s.coefficients[l][n * s.N + x] = std::sin(0.3 * (n + 1) * (x + 1) + l) * std::exp(-0.05 * x);
  const ShellList closed = {{0, 0}}, open = lMax > 0 ? ShellList{{0, 1}, {1, 0}} : ShellList{{0, 1}};
  EXPECT_EQ(HartreeFock::CreateSuperDensity(s.coefficients, closed, open, lMax, s.N, s.Dc, s.Do, 1.0 / 3), 0);
  return s;
}

TEST(HartreeFockLoop, TwoElectronMatricesEqualTheFullLoops) {
  const unsigned lMax = 1;
  const SmallCase s = Small(lMax);
  ASSERT_GE(s.N, 15u);
  for (unsigned l = 0; l <= lMax; ++l) {
    Vec P, Q, Pfull, Qfull;
    HartreeFock::CreatePQSuperMatrix(l, s.T.L, s.T.U, s.T.W, 7, 0.4, -2.0, s.Dc, s.Do, s.N, lMax, P, Q);
    FullPQ(l, s.T, 7, 0.4, -2.0, s.Dc, s.Do, s.N, lMax, Pfull, Qfull);
    const double scale = std::max(MaxAbs(Pfull), MaxAbs(Qfull));
    ASSERT_GT(MaxAbs(Qfull), 0.0);
    for (std::size_t k = 0; k < P.size(); ++k) {
      EXPECT_NEAR(P[k], Pfull[k], 1e-13 * scale) << "l " << l << " element " << k;
      EXPECT_NEAR(Q[k], Qfull[k], 1e-13 * scale) << "l " << l << " element " << k;
    }
  }
}

TEST(HartreeFockLoop, SuperMatricesReproduceTheLoopMatrices) {
  const unsigned lMax = 1;
  const SmallCase s = Small(lMax);
  Vec SP, SQ;
  ASSERT_EQ(HartreeFock::CreateSuperMatrix(s.T.L, s.T.U, s.T.W, 7, s.N, lMax, 1.0, 1.0, SP, SQ), 0);
  EXPECT_EQ(SP, SQ);
  Vec D(s.Dc.size());
  for (std::size_t k = 0; k < D.size(); ++k) D[k] = s.Dc[k] + s.Do[k];
  MatrixList direct;
  HartreeFock::CreateHartreeFockOperator(SP, D, s.N, lMax, direct);
  for (unsigned l = 0; l <= lMax; ++l) {
    Vec P, Q, Qsuper;
    HartreeFock::CreatePQSuperMatrix(l, s.T.L, s.T.U, s.T.W, 7, 1.0, 1.0, s.Dc, s.Do, s.N, lMax, P, Q);
    HartreeFock::CreateQSuperMatrix(l, SQ, D, s.N, lMax, Qsuper);
    const double scale = MaxAbs(P);
    for (std::size_t k = 0; k < P.size(); ++k) {
      EXPECT_NEAR(Qsuper[k], P[k], 1e-12 * scale) << "l " << l << " element " << k;
      EXPECT_EQ(direct[l][k], Qsuper[k]);
    }
  }
  // With no open shell the one-symmetry operator is h + SP Dc.
  const Vec S = FullOverlap(s.knots, s.N), zero(s.Dc.size(), 0.0), h(s.N * s.N, 0.5);
  Vec F, PD;
  HartreeFock::CreateHartreeFockOperator(0, SP, SQ, S, h, s.Dc, zero, s.N, lMax, F);
  HartreeFock::CreateQSuperMatrix(0, SP, s.Dc, s.N, lMax, PD);
  for (std::size_t k = 0; k < F.size(); ++k) EXPECT_NEAR(F[k], PD[k] + 0.5, 1e-12 * (1 + MaxAbs(PD)));
}

TEST(HartreeFockLoop, HartreeAndExchangeBuildersFromOccupiedOrbitals) {
  const unsigned lMax = 1;
  const SmallCase s = Small(lMax);
  const ShellList occupation = {{0}, {0}};
  Vec J, K, X;
  HartreeFock::CreateHartreeMatrix(0, s.T.L[0], s.T.U[0], s.T.W[0], 7, s.coefficients, s.N, occupation, J, X);
  EXPECT_EQ(X, Vec(s.N * s.N, 0.0));
  for (unsigned i = 0; i < s.N; ++i)
    for (unsigned j = 0; j < s.N; ++j)
      if (j > i + 7 || i > j + 7) {
        EXPECT_EQ(J[i * s.N + j], 0.0);
      }
  // With the closed density of one s and one p orbital and no open shell, P_l = 2 J - K_l.
  Vec Dc, Do, P, Q;
  ASSERT_EQ(HartreeFock::CreateSuperDensity(s.coefficients, {{0, 0}, {1, 0}}, {}, lMax, s.N, Dc, Do, 0.0), 0);
  for (unsigned l = 0; l <= lMax; ++l) {
    HartreeFock::CreateFockMatrix(l, s.T.L, s.T.U, s.T.W, 7, s.coefficients, s.N, occupation, K, X);
    HartreeFock::CreatePQSuperMatrix(l, s.T.L, s.T.U, s.T.W, 7, 1.0, 1.0, Dc, Do, s.N, lMax, P, Q);
    const double scale = MaxAbs(P);
    for (unsigned i = 0; i < s.N; ++i)
      for (unsigned j = 0; j < s.N; ++j)
        if (j <= i + 7 && i <= j + 7) {
          EXPECT_NEAR(P[i * s.N + j], 2 * J[i * s.N + j] - K[i * s.N + j], 1e-12 * scale) << l << " " << i;
        }
  }
  // The energy of the orbitals under M = identity is sum (2l+1) |phi|^2.
  const MatrixList identity(2, [&] {
    Vec m(s.N * s.N, 0.0);
    for (unsigned i = 0; i < s.N; ++i) m[i * s.N + i] = 1;
    return m;
  }());
  double norms = 0;
  for (unsigned l = 0; l <= lMax; ++l)
    for (unsigned x = 0; x < s.N; ++x) norms += (2 * l + 1) * s.coefficients[l][x] * s.coefficients[l][x];
  EXPECT_NEAR(HartreeFock::TestGSEnergy(occupation, {Vec(s.N)}, s.coefficients, identity, 0), norms,
              1e-12 * norms);
  // The trace of a symmetric times an antisymmetric matrix is 0.
  Vec A(9), B(9);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      A[i * 3 + j] = 1.0 + i + j;
      B[i * 3 + j] = i - j + 0.5 * (i * i - j * j);
    }
  EXPECT_EQ(HartreeFock::MatrixSkalarProduct(A, B, 3), 0.0);
}

TEST(HartreeFockLoop, SuperMatricesThatCannotFitAreRefused) {
  // 400^2 2 = 320000 super indices: their square wraps in 32 bits and is far beyond memory.
  Vec SP, SQ;
  const std::string out = CapturedStdout([&] {
    EXPECT_EQ(HartreeFock::CreateSuperMatrix({}, {}, {}, 7, 400, 1, 1.0, 1.0, SP, SQ),
              HartreeFock::kSuperMatrixTooLarge);
  });
  EXPECT_NE(out.find("Error in CreateSuperMatrix"), std::string::npos) << out;
  EXPECT_TRUE(SP.empty());
  EXPECT_TRUE(SQ.empty());
}

TEST(HartreeFockLoop, DIISWithOneEntryGivesTheNewestFockMatrix) {
  const unsigned N = 3;
  HartreeFock::MatrixHistory focks, errors;
  MatrixList F = {Vec(9, 7.0)};
  const std::string empty =
      CapturedStdout([&] { HartreeFock::CreateDIISFockMatrix(focks, errors, N, 0, F); });
  EXPECT_EQ(empty, "Error in CreateDIISFockMatrix : empty history, the Fock matrices are kept\n");
  EXPECT_EQ(F[0], Vec(9, 7.0));
  focks.push_back({Vec{1, 2, 3, 2, 5, 6, 3, 6, 9}});
  errors.push_back({Vec{0, 1, 0, -1, 0, 2, 0, -2, 0}});
  HartreeFock::CreateDIISFockMatrix(focks, errors, N, 0, F);
  ASSERT_EQ(F.size(), 1u);
  for (std::size_t k = 0; k < 9; ++k) EXPECT_NEAR(F[0][k], focks.back()[0][k], 1e-15);
  // Two entries with the same error make the bordered system singular: the oldest is dropped
  // without a message and the newest kept.
  focks.push_back({Vec(9, 1.0)});
  errors.push_back(errors.back());
  std::string out = CapturedStdout([&] { HartreeFock::CreateDIISFockMatrix(focks, errors, N, 0, F); });
  EXPECT_EQ(out, "");
  for (std::size_t k = 0; k < 9; ++k) EXPECT_NEAR(F[0][k], 1.0, 1e-12);
  // Errors e and 2e: c1 + c2 = 1 and c1 + 2 c2 = 0 minimise |c1 e + 2 c2 e|, so c = (2, -1).
  errors.back()[0] = Vec{0, 2, 0, -2, 0, 4, 0, -4, 0};
  out = CapturedStdout([&] { HartreeFock::CreateDIISFockMatrix(focks, errors, N, 0, F); });
  EXPECT_EQ(out, "");
  for (std::size_t k = 0; k < 9; ++k) EXPECT_NEAR(F[0][k], 2 * focks.front()[0][k] - 1.0, 1e-12);
}

// The energy of the loop's first iteration is the energy expression on the eigenvectors of h_l,
// the hydrogenic orbitals of charge Z. For 1s2 2s2 2p^q it must equal the direct sum of one-electron
// energies and Slater integrals of the configuration average: closed-shell pairs, q (2 F0 - G1/3)
// with each closed s shell, and q(q-1)/2 (F0 - 2/25 F2) inside the p shell (none for p1; p5 has
// the single term 2P). The open-shell coefficients of the atom table must give exactly this.
TEST(HartreeFockLoop, OpenShellEnergyEqualsTheSlaterIntegralSumOnHydrogenicOrbitals) {
  const int Z = 5;
  const unsigned p = 7, lMax = 1;
  Vec knots;
  BSpline::GenerateFisherGrid(1, 1.0, 30.0, Z, p, knots);
  const unsigned N = static_cast<unsigned>(knots.size() - p - 3);
  const Tables T = TablesOf(knots, p, 2 * lMax);
  const Vec S = FullOverlap(knots, N);
  Vec G = S;
  int info = 0;
  const int n = static_cast<int>(N);
  dpotrf_("U", &n, G.data(), &n, &info, 1);
  ASSERT_EQ(info, 0);
  Vec laplace, banded;
  HartreeFock::CreateLaplacian(knots, p, laplace);
  MatrixList h(lMax + 1);
  for (unsigned l = 0; l <= lMax; ++l) {
    HartreeFock::CreatePotentialMatrix(knots, p, banded, Z, static_cast<int>(l));
    for (std::size_t k = 0; k < banded.size(); ++k) banded[k] += 0.5 * laplace[k];
    h[l] = HartreeFock::FullFromBanded(banded, N, p);
  }
  struct Case {
    const char* symbol;
    double q;  // electrons in 2p
  };
  for (const Case& c : {Case{"B", 1}, Case{"F", 5}}) {
    int atomZ = 0, electrons = 0;
    ShellList closed, open;
    double a = 0, b = 0, f = 0;
    ASSERT_EQ(HartreeFock::InitializeAtom(c.symbol, atomZ, electrons, closed, open, a, b, f), 0);
    MatrixList energies(lMax + 1, Vec(N)), coefficients(lMax + 1, Vec(std::size_t{N} * N)), F = h;
    HartreeFock::MatrixHistory focks, errors;
    double E = 0;
    CapturedStdout([&] {
      HartreeFock::SCLoop(closed, open, 1, 0.0, false, N, h, G, S, T.L, T.U, T.W, p, (1 - a) / (1 - f),
                          (1 - b) / (1 - f), energies, coefficients, f, F, focks, errors, &E);
    });
    // The orbitals 1s, 2s, 2p padded to the nB = N + 2 B-splines, and their one-electron energies.
    auto orbital = [&](unsigned l, unsigned k) {
      Vec y(N + 2, 0.0);
      std::copy_n(coefficients[l].begin() + std::size_t{k} * N, N, y.begin() + 1);
      return y;
    };
    const Vec s1 = orbital(0, 0), s2 = orbital(0, 1), p2 = orbital(1, 0);
    auto one = [&](unsigned l, unsigned k) {
      double sum = 0;
      for (unsigned x = 0; x < N; ++x)
        for (unsigned y = 0; y < N; ++y)
          sum += coefficients[l][k * N + x] * h[l][x * N + y] * coefficients[l][k * N + y];
      return sum;
    };
    EXPECT_NEAR(one(0, 0), -0.5 * Z * Z, 1e-6);
    EXPECT_NEAR(one(1, 0), -0.125 * Z * Z, 1e-6);
    auto Fk = [&](unsigned k, const Vec& u, const Vec& v) {
      return HartreeFock::AssembleSlaterInts(u, v, u, v, T.L[k], T.U[k], T.W[k], p);
    };
    auto Gk = [&](unsigned k, const Vec& u, const Vec& v) {
      return HartreeFock::AssembleSlaterInts(u, v, v, u, T.L[k], T.U[k], T.W[k], p);
    };
    const double q = c.q;
    const double direct = 2 * one(0, 0) + 2 * one(0, 1) + q * one(1, 0) + Fk(0, s1, s1) + Fk(0, s2, s2) +
                          4 * Fk(0, s1, s2) - 2 * Gk(0, s1, s2) +
                          q * (2 * Fk(0, s1, p2) - Gk(1, s1, p2) / 3) +
                          q * (2 * Fk(0, s2, p2) - Gk(1, s2, p2) / 3) +
                          q * (q - 1) / 2 * (Fk(0, p2, p2) - 2.0 / 25 * Fk(2, p2, p2));
    EXPECT_NEAR(E, direct, 1e-10 * std::fabs(direct)) << c.symbol;
  }
}

TEST(HartreeFockLoop, PassesAndRefusals) {
  // Precision above 1: the energy test always holds, so the second pass stops at its first
  // iteration whose error matrix is small, the second for helium.
  const AtomRun quick = Atom("He", 0, 10, 100, 5, 2.0);
  EXPECT_EQ(quick.status, 0);
  EXPECT_EQ(Count(quick.output, "GS Energy = "), 7u) << quick.output;
  EXPECT_NE(quick.output.find("Hartree-Fock Converged to precision of 2.0E+00"), std::string::npos);
  // NSCmax reached without convergence.
  const AtomRun cut = Atom("He", 0, 10, 1, 5, 1e-6);
  // The level-shifted restart gets NSCmax iterations too and cannot converge in one.
  EXPECT_EQ(cut.status, HartreeFock::kLoopNotConverged);
  const std::size_t restart = cut.output.find("Hartree-Fock did not converge, restarting");
  ASSERT_NE(restart, std::string::npos) << cut.output;
  EXPECT_EQ(Count(cut.output.substr(0, restart), "GS Energy = "), 6u);
  EXPECT_EQ(Count(cut.output, "GS Energy = "), 7u);
  // N_DIIS = 0 and a shell beyond lMax are refused before any iteration.
  const AtomRun noHistory = Atom("He", 0, 10, 100, 0);
  EXPECT_EQ(noHistory.status, HartreeFock::kLoopRefused);
  EXPECT_EQ(Count(noHistory.output, "GS Energy"), 0u);
  const AtomRun neon = Atom("Ne", 0, 10);
  EXPECT_EQ(neon.status, HartreeFock::kLoopRefused);
  // Beyond lMax = 20 the 3j symbols of the exchange terms leave the range of double.
  const AtomRun high = Atom("He", HartreeFock::kMaxHartreeFockL + 1, 10);
  EXPECT_EQ(high.status, HartreeFock::kLoopRefused);
  EXPECT_EQ(Count(high.output, "GS Energy"), 0u);
}

TEST(AtomTable, EntriesAndUnknownSymbols) {
  int Z = 0, electrons = 0;
  ShellList closed = {{9, 9}}, open;
  double a = -1, b = -1, f = -1;
  ASSERT_EQ(HartreeFock::InitializeAtom("H", Z, electrons, closed, open, a, b, f), 0);
  EXPECT_EQ(Z, 1);
  EXPECT_EQ(electrons, 1);
  EXPECT_TRUE(closed.empty());
  EXPECT_EQ(open, (ShellList{{0, 0}}));
  EXPECT_EQ(a, 1.0);
  EXPECT_EQ(b, 2.0);
  EXPECT_EQ(f, 0.5);
  // A closed-shell atom leaves the open shells and their coefficients alone.
  ASSERT_EQ(HartreeFock::InitializeAtom("Ca", Z, electrons, closed, open, a, b, f), 0);
  EXPECT_EQ(Z, 20);
  EXPECT_EQ(closed, (ShellList{{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {0, 3}}));
  EXPECT_EQ(open, (ShellList{{0, 0}}));
  ASSERT_EQ(HartreeFock::InitializeAtom("O", Z, electrons, closed, open, a, b, f), 0);
  EXPECT_EQ(f, 2.0 / 3);
  EXPECT_EQ(a, 0.9375);
  // Every table entry counts its electrons: 2(2l+1) per closed shell, f 2(2l+1) in the open one.
  const char* symbols[] = {"H",  "He", "Li", "Be", "B", "C", "N",  "O",  "F", "Ne",
                           "Na", "Mg", "Al", "Si", "P", "S", "Cl", "Ar", "K", "Ca"};
  for (const char* symbol : symbols) {
    open.clear();
    f = 0;
    ASSERT_EQ(HartreeFock::InitializeAtom(symbol, Z, electrons, closed, open, a, b, f), 0);
    double count = 0;
    for (const auto& shell : closed) count += 2 * (2 * shell[0] + 1);
    for (const auto& shell : open) count += f * 2 * (2 * shell[0] + 1);
    EXPECT_NEAR(count, electrons, 1e-12) << symbol;
  }
  const std::string out = CapturedStdout(
      [&] { EXPECT_EQ(HartreeFock::InitializeAtom("he", Z, electrons, closed, open, a, b, f), 1); });
  EXPECT_EQ(out, "Error in HartreeFock::InitializeAtom : Atom not found\n");
}

}  // namespace
