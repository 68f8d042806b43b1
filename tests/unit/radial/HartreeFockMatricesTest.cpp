// Tests of the one-electron B-spline matrices, the banded generalised eigen-solver and the
// power-law knot generator of the radial Hartree-Fock problem.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "radial/BSpline.h"
#include "radial/GaussLegendre.h"
#include "radial/HartreeFockMatrices.h"

namespace {

using Vec = std::vector<double>;

// A clamped cubic knot vector with a double inner knot, and a small degree-7 radial grid.
Vec CubicKnots() {
  return {0, 0, 0, 0, 0.5, 1, 1, 2, 3.5, 5, 5, 5, 5};
}
Vec RadialKnots() {
  Vec t;
  BSpline::GenerateFisherGrid(2, 0.5, 5, 1, 7, t);
  return t;
}

// The integral of f(x) g_i(x) g_j(x) over every knot interval by 20 Gauss-Legendre points.
template <class F, class G>
double Reference(const Vec& t, F f, G g, unsigned i, unsigned j) {
  Vec x, w;
  double sum = 0;
  for (size_t c = 0; c + 1 < t.size(); ++c) {
    if (t[c] == t[c + 1]) continue;
    Quad::GaussianQuadratureWeights(20, x, w, t[c], t[c + 1]);
    for (size_t q = 0; q < x.size(); ++q) sum += w[q] * f(x[q]) * g(i, x[q]) * g(j, x[q]);
  }
  return sum;
}

// potential: the relative accuracy of p + 3 points per interval for 1/r and 1/r^2, which are not
// polynomials (the interval at r = 0 alone is exact).
struct Fixture {
  const char* name;
  Vec t;
  unsigned p;
  double potential;
};

std::vector<Fixture> Fixtures() {
  return {{"cubic", CubicKnots(), 3, 1e-5}, {"radial", RadialKnots(), 7, 1e-8}};
}

TEST(HartreeFockMatrices, BandedMatricesMatchAReferenceQuadratureElementByElement) {
  for (const Fixture& f : Fixtures()) {
    SCOPED_TRACE(f.name);
    const unsigned p = f.p;
    const size_t N = f.t.size() - p - 3;
    auto B = [&](unsigned i, double x) { return BSpline::Evaluate(i, p, f.t, x); };
    auto dB = [&](unsigned i, double x) { return BSpline::EvalDerivative(i, p, f.t, x, 1); };
    const double Z = 3;
    const int l = 2;
    Vec S, L, V;
    HartreeFock::CreateOverlapMatrix(f.t, p, S);
    HartreeFock::CreateLaplacian(f.t, p, L);
    HartreeFock::CreatePotentialMatrix(f.t, p, V, Z, l);
    ASSERT_EQ(S.size(), N * N);
    ASSERT_EQ(L.size(), N * N);
    ASSERT_EQ(V.size(), N * N);
    for (size_t c = 0; c < N; ++c)
      for (size_t d = 0; d < N; ++d) {
        const size_t at = c * N + d, r = c + d;
        const unsigned i = static_cast<unsigned>(r + 1), j = static_cast<unsigned>(c + 1);
        if (d > p || r >= N) {
          EXPECT_EQ(S[at], 0.0);
          EXPECT_EQ(L[at], 0.0);
          EXPECT_EQ(V[at], 0.0);
          continue;
        }
        const double s = Reference(
            f.t, [](double) { return 1.0; }, B, i, j);
        const double lap = Reference(
            f.t, [](double) { return 1.0; }, dB, i, j);
        const double v = Reference(
            f.t, [&](double x) { return l * (l + 1) / (2 * x * x) - Z / x; }, B, i, j);
        EXPECT_NEAR(S[at], s, 1e-13 * S[c * N]) << "overlap " << i << " " << j;
        EXPECT_NEAR(L[at], lap, 1e-11 * std::fabs(L[c * N])) << "Laplace " << i << " " << j;
        EXPECT_NEAR(V[at], v, f.potential * std::fabs(V[c * N])) << "potential " << i << " " << j;
        EXPECT_DOUBLE_EQ(S[at], HartreeFock::OverlapMatrix(i, j, p, f.t));
        EXPECT_DOUBLE_EQ(L[at], HartreeFock::LaplaceMatrix(i, j, p, f.t));
        EXPECT_DOUBLE_EQ(V[at], HartreeFock::PotentialMatrix(i, j, p, f.t, Z, l));
      }
  }
}

TEST(HartreeFockMatrices, ElementsOfSplinesMeetingOnlyInZeroLengthIntervalsVanish) {
  // B_2 on [t_2, t_6] = [0, 1] and B_5 on [t_5, t_9] = [1, 3.5] share only [t_5, t_6] = [1, 1];
  // B_0 on [0, 0.5] and B_8 on [3.5, 5] share nothing.
  const Vec t = CubicKnots();
  for (auto [i, j] : {std::pair{2u, 5u}, std::pair{0u, 8u}}) {
    EXPECT_EQ(HartreeFock::OverlapMatrix(i, j, 3, t), 0.0);
    EXPECT_EQ(HartreeFock::LaplaceMatrix(i, j, 3, t), 0.0);
    EXPECT_EQ(HartreeFock::PotentialMatrix(i, j, 3, t, 1.0, 1), 0.0);
  }
  EXPECT_GT(HartreeFock::OverlapMatrix(2, 4, 3, t), 0.0);
  // The splines at both ends of a clamped vector: every term with a vanishing knot difference is
  // dropped, and the elements stay finite.
  for (unsigned i : {0u, 1u, 7u, 8u}) {
    EXPECT_TRUE(std::isfinite(HartreeFock::LaplaceMatrix(i, i, 3, t))) << i;
    EXPECT_GT(HartreeFock::LaplaceMatrix(i, i, 3, t), 0.0) << i;
  }
}

TEST(HartreeFockMatrices, PotentialSplitsIntoCoulombAndCentrifugalParts) {
  const Vec t = RadialKnots();
  for (unsigned i : {1u, 4u, 9u}) {
    const double both = HartreeFock::PotentialMatrix(i, i + 1, 7, t, 2.0, 3);
    const double coulomb = HartreeFock::PotentialMatrix(i, i + 1, 7, t, 2.0, 0);
    const double centrifugal = HartreeFock::PotentialMatrix(i, i + 1, 7, t, 0.0, 3);
    EXPECT_LT(coulomb, 0.0);
    EXPECT_GT(centrifugal, 0.0);
    EXPECT_NEAR(both, coulomb + centrifugal, 1e-13 * std::fabs(centrifugal));
  }
}

// h = 0.5 L + V_l of hydrogen: the levels -1/(2 n^2), n = l + 1, l + 2, ...
TEST(HartreeFockMatrices, HydrogenLevelsFromTheBandedSolver) {
  Vec t;
  BSpline::GenerateFisherGrid(3, 0.375, 60, 1, 7, t);
  const unsigned p = 7, N = static_cast<unsigned>(t.size() - p - 3);
  Vec L;
  HartreeFock::CreateLaplacian(t, p, L);
  for (int l : {0, 1}) {
    SCOPED_TRACE("l = " + std::to_string(l));
    Vec S, V, e, vectors;
    HartreeFock::CreateOverlapMatrix(t, p, S);
    HartreeFock::CreatePotentialMatrix(t, p, V, 1.0, l);
    Vec H(N * N);
    for (size_t k = 0; k < H.size(); ++k) H[k] = 0.5 * L[k] + V[k];
    ASSERT_EQ(HartreeFock::SolveCatOwnerEquation(H, S, N, p, e, vectors), 0);
    ASSERT_EQ(e.size(), N);
    ASSERT_EQ(vectors.size(), size_t{N} * N);
    EXPECT_TRUE(std::is_sorted(e.begin(), e.end()));
    for (int n = l + 1; n <= 3; ++n) {
      const double exact = -0.5 / (n * n);
      EXPECT_NEAR(e[n - l - 1], exact, 1e-6 * std::fabs(exact)) << "n = " << n;
    }
    // The eigenvectors of the reduced matrix are orthonormal.
    for (unsigned a : {0u, 1u, N - 1})
      for (unsigned b : {0u, 1u, N - 1}) {
        double dot = 0;
        for (unsigned r = 0; r < N; ++r) dot += vectors[a * N + r] * vectors[b * N + r];
        EXPECT_NEAR(dot, a == b ? 1.0 : 0.0, 1e-12);
      }
  }
}

TEST(HartreeFockMatrices, SolverReportsSizeMismatchesWithoutSolving) {
  const Vec before = {7.0};
  struct Case {
    const char* name;
    size_t h, s;
    unsigned dim, kd;
    std::string message;
  };
  const Case cases[] = {
      {"H and S differ", 9, 4, 3, 1,
       "error in SolveCatOwnerEquation: dimensions do not match: #H = 9, #S = 4, dim = 3u"},
      {"dim does not fit", 9, 9, 4, 1,
       "error in SolveCatOwnerEquation: dimensions do not match: #H = 9, #S = 9, dim = 4u"},
      {"band too wide", 9, 9, 3, 3, "error in SolveCatOwnerEquation: band width 3 needs more than dim = 3\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vec H(c.h, 1.0), S(c.s, 1.0), e = before, vectors = before;
    int status = 0;
    EXPECT_EQ(
        CapturedStdout([&] { status = HartreeFock::SolveCatOwnerEquation(H, S, c.dim, c.kd, e, vectors); }),
        c.message);
    EXPECT_EQ(status, HartreeFock::kSolveSizeMismatch);
    EXPECT_EQ(e, before);
    EXPECT_EQ(vectors, before);
    EXPECT_EQ(H, Vec(c.h, 1.0));
    EXPECT_EQ(S, Vec(c.s, 1.0));
  }
}

TEST(HartreeFockMatrices, SolverReportsAnIndefiniteOverlap) {
  // S = diag(1, -1, 1) in band storage (kd = 1, leading dimension 3): the second pivot fails.
  const unsigned n = 3, kd = 1;
  Vec S(n * n, 0.0), H(n * n, 0.0), e, vectors;
  for (unsigned c = 0; c < n; ++c) {
    S[c * n] = c == 1 ? -1.0 : 1.0;
    H[c * n] = c + 1.0;
  }
  int status = 0;
  const std::string text =
      CapturedStdout([&] { status = HartreeFock::SolveCatOwnerEquation(H, S, n, kd, e, vectors); });
  EXPECT_EQ(status, HartreeFock::kSolveLapackFailed);
  EXPECT_EQ(text.rfind("info @ dpbstf = ", 0), 0u) << text;
  // A singular S fails the same way.
  Vec zero(n * n, 0.0), H2(n * n, 1.0);
  EXPECT_EQ(CapturedStdout([&] {
              status = HartreeFock::SolveCatOwnerEquation(H2, zero, n, kd, e, vectors);
            }).rfind("info @ dpbstf = ", 0),
            0u);
  EXPECT_EQ(status, HartreeFock::kSolveLapackFailed);
}

TEST(HartreeFockMatrices, PowerLawKnots) {
  Vec t;
  HartreeFock::CreateGrid(12, 2, 4.0, 2, t);
  // 3 zeros, t_i = 4 ((i - 2)/7)^2 for i = 3 ... 9, then 2 more copies of 4.
  ASSERT_EQ(t.size(), 12u);
  for (size_t i = 0; i < 12; ++i) {
    const double expected = i <= 2 ? 0.0 : i >= 9 ? 4.0 : 4.0 * (i - 2.0) * (i - 2.0) / 49.0;
    EXPECT_DOUBLE_EQ(t[i], expected) << i;
  }
  // Without degree the ends are not repeated.
  HartreeFock::CreateGrid(5, 0, 1.0, 1, t);
  EXPECT_EQ(t, (Vec{0, 0.25, 0.5, 0.75, 1.0}));
  // Too few knots for an interval.
  EXPECT_EQ(CapturedStdout([&] { HartreeFock::CreateGrid(5, 2, 1.0, 1, t); }),
            "error in CreateGrid: 5 knots of degree 2 make no interval\n");
  EXPECT_TRUE(t.empty());
}

}  // namespace
