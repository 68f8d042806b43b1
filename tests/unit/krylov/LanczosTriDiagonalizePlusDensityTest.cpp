// The Lanczos chain with mode occupations: on an open one-particle chain the Lanczos vectors are
// the sites, so the rows are unit vectors until the chain closes; the chain itself is the plain
// one; row 0 is the occupation of the normalised start; edge cases and refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "../kernels/KernelTestUtil.h"
#include "TestSupport.h"
#include "krylov/LanczosTriDiagonalize.h"
#include "krylov/LanczosTriDiagonalizePlusDensity.h"

namespace {

using namespace kerneltest;

constexpr double kSentinel = 7.0;
constexpr double kConstant = 0.25;

struct Result {
  TriDiagonalMatrixType M{};
  MatrixType D{};
  Result(unsigned N, unsigned rows, unsigned columns) {
    M.N = N;
    EXPECT_EQ(InitTriDiagonalMatrix(&M), 0);
    D.Ni = rows;
    D.Nj = columns;
    EXPECT_EQ(InitMatrix(&D), 0);
    for (unsigned i = 0; i < rows; ++i)
      for (unsigned k = 0; k < columns; ++k) D.Re[i][k] = kSentinel;
  }
  ~Result() {
    FreeMatrix(&D);
    FreeTriDiagonalMatrix(&M);
  }
};

// An open chain of L sites with site energies e_j and hoppings t_j, or i t_j for a complex
// operator (so that every Lanczos vector is a site times a phase of 1, -1, i or -i and the
// chain closes exactly); a constant c0 (stored complex) makes the operator mixed and shifts
// every level by c0.
OperatorType OpenChain(const std::vector<double>& e, const std::vector<double>& t, bool complex, bool mixed) {
  const unsigned L = static_cast<unsigned>(e.size());
  std::vector<Term> terms;
  for (unsigned j = 0; j < L; ++j) terms.push_back({{An(j), Cr(j)}, e[j], complex});
  for (unsigned j = 0; j + 1 < L; ++j) {
    const cplx h = complex ? cplx(0, t[j]) : cplx(t[j], 0);
    terms.push_back({{An(j), Cr(j + 1)}, h, complex});
    terms.push_back({{An(j + 1), Cr(j)}, std::conj(h), complex});
  }
  if (mixed) terms.push_back({{}, kConstant, true});
  return BuildOperator(L, 0, terms);
}

struct ChainCase {
  const char* what;
  bool complexOperator, mixed, complexStart, viaKind;
};

TEST(LanczosTriDiagonalizePlusDensity, OpenChainRowsAreTheSitesUntilTheChainCloses) {
  const std::vector<double> e = {0.3, -1.1, 0.7, 2.0, -0.4}, t = {0.9, -0.6, 1.3, 0.45};
  const unsigned L = 5, N = 8;
  for (const ChainCase& c :
       {ChainCase{"RR", false, false, false, false}, ChainCase{"RC", false, false, true, false},
        ChainCase{"CC", true, false, true, false},
        ChainCase{"CC from a real start", true, false, false, false},
        ChainCase{"CR kind", true, false, false, true}, ChainCase{"MC", false, true, true, false},
        ChainCase{"MR kind", false, true, false, true}}) {
    for (int threads : {1, 4}) {
      SCOPED_TRACE(testing::Message() << c.what << ", threads " << threads);
      Threads team(threads);
      OperatorType H = OpenChain(e, t, c.complexOperator, c.mixed);
      Result r(N, N + 1, L + 1);
      const WaveFunctionType start =
          MakeState(L, {{1, cplx(2.0, c.complexStart ? 1.0 : 0.0)}}, c.complexStart);
      int status = -1;
      {
        QuietStdout quiet;
        if (!c.viaKind) {
          status = LanczosTriDiagonalizePlusDensity(H, start, 1e-12, &r.M, &r.D, 0.01);
        } else if (c.mixed) {
          status = LanczosTriDiagonalizePlusDensityMR(H, start, 1e-12, &r.M, &r.D, 0.01);
        } else {
          status = LanczosTriDiagonalizePlusDensityCR(H, start, 1e-12, &r.M, &r.D, 0.01);
        }
      }
      ASSERT_EQ(status, 0);
      EXPECT_NEAR(r.M.b[0], c.complexStart ? std::sqrt(5.0) : 2.0, 1e-14);
      for (unsigned i = 1; i <= L; ++i)
        EXPECT_NEAR(r.M.a[i], e[i - 1] + (c.mixed ? kConstant : 0.0), 1e-13) << "a " << i;
      for (unsigned i = 1; i < L; ++i) EXPECT_NEAR(r.M.b[i], std::fabs(t[i - 1]), 1e-13) << "b " << i;
      for (unsigned i = 0; i < N; ++i) {
        for (unsigned k = 0; k < L; ++k)
          EXPECT_NEAR(r.D.Re[i][k], i == k ? 1.0 : 0.0, 1e-13) << "row " << i << " mode " << k;
        EXPECT_EQ(r.D.Re[i][L], kSentinel) << "a column past the modes is left alone";
      }
      for (unsigned k = 0; k <= L; ++k) EXPECT_EQ(r.D.Re[N][k], kSentinel) << "a row past the chain";
      FreeOperator(&H);
    }
  }
}

// The density step does not change the chain; row 0 is the occupation of the normalised start.
TEST(LanczosTriDiagonalizePlusDensity, ChainIsThePlainChainAndRowZeroTheStartsOccupations) {
  const unsigned n = 6, N = 6;
  for (Kind kind : {Kind::Real, Kind::Complex, Kind::Mixed}) {
    for (bool complexStart : {false, true}) {
      SCOPED_TRACE(testing::Message() << int(kind) << complexStart);
      OperatorType H = BuildOperator(n, 0, RandomOperatorTerms(n, kind, 11));
      const State s = RandomState(n, complexStart, 5);
      TriDiagonalMatrixType plain{};
      plain.N = N;
      ASSERT_EQ(InitTriDiagonalMatrix(&plain), 0);
      Result r(N, N, n);
      {
        QuietStdout quiet;
        ASSERT_EQ(LanczosTriDiagonalize(H, MakeState(n, s, complexStart), 1e-13, &plain, 0.05), 0);
        ASSERT_EQ(LanczosTriDiagonalizePlusDensity(H, MakeState(n, s, complexStart), 1e-13, &r.M, &r.D, 0.05),
                  0);
      }
      for (unsigned i = 0; i <= N; ++i)
        EXPECT_NEAR(r.M.a[i], plain.a[i], 1e-12 * std::fmax(1.0, std::fabs(plain.a[i]))) << "a " << i;
      for (unsigned i = 0; i < N; ++i)
        EXPECT_NEAR(r.M.b[i], plain.b[i], 1e-12 * std::fmax(1.0, std::fabs(plain.b[i]))) << "b " << i;
      double norm2 = 0;
      std::vector<double> occupation(n, 0.0);
      for (const auto& [mask, c] : s) {
        norm2 += std::norm(c);
        for (unsigned k = 0; k < n; ++k)
          if ((mask >> k) & 1u) occupation[k] += std::norm(c);
      }
      double particles = 0;
      for (unsigned k = 0; k < n; ++k) {
        EXPECT_NEAR(r.D.Re[0][k], occupation[k] / norm2, 1e-14) << k;
        particles += r.D.Re[0][k];
      }
      // Every later row is the occupation of a normalised vector: its sum lies within 0..n.
      for (unsigned i = 1; i < N; ++i) {
        double sum = 0;
        for (unsigned k = 0; k < n; ++k) {
          EXPECT_GE(r.D.Re[i][k], -1e-15);
          EXPECT_LE(r.D.Re[i][k], 1 + 1e-12);
          sum += r.D.Re[i][k];
        }
        EXPECT_LE(sum, n + 1e-12);
      }
      EXPECT_GT(particles, 0.0);
      FreeTriDiagonalMatrix(&plain);
      FreeOperator(&H);
    }
  }
}

TEST(LanczosTriDiagonalizePlusDensity, OneLevelZeroStartAndRefusals) {
  const std::vector<double> e = {0.3, -1.1, 0.7}, t = {0.9, -0.6};
  OperatorType H = OpenChain(e, t, false, false);
  {  // N = 1 fills row 0 only.
    Result r(1, 3, 3);
    ASSERT_EQ(
        Quietly([&] {
          return LanczosTriDiagonalizePlusDensity(H, MakeState(3, {{2, 3.0}}, false), 0, &r.M, &r.D, 0.1);
        }),
        0);
    EXPECT_EQ(r.D.Re[0][0], 0.0);
    EXPECT_NEAR(r.D.Re[0][1], 1.0, 1e-15);
    EXPECT_EQ(r.D.Re[0][2], 0.0);
    for (unsigned i = 1; i < 3; ++i)
      for (unsigned k = 0; k < 3; ++k) EXPECT_EQ(r.D.Re[i][k], kSentinel);
    EXPECT_NEAR(r.M.a[1], e[1], 1e-15);
  }
  {  // A zero start gives zero rows and a zero chain.
    Result r(4, 4, 3);
    ASSERT_EQ(Quietly([&] {
                return LanczosTriDiagonalizePlusDensity(H, MakeState(3, {}, false), 0, &r.M, &r.D, 0.1);
              }),
              0);
    for (unsigned i = 0; i < 4; ++i)
      for (unsigned k = 0; k < 3; ++k) EXPECT_EQ(r.D.Re[i][k], 0.0);
    for (unsigned i = 0; i <= 4; ++i) EXPECT_EQ(r.M.a[i], 0.0);
  }
  {  // Too few rows or columns, or no matrix: refused with everything untouched.
    Result rows(4, 3, 3), columns(2, 2, 2);
    std::string out = CapturedStdout([&] {
      EXPECT_EQ(
          LanczosTriDiagonalizePlusDensity(H, MakeState(3, {{1, 1.0}}, false), 0, &rows.M, &rows.D, 0.1), 2);
      EXPECT_EQ(LanczosTriDiagonalizePlusDensityRR(H, MakeState(3, {{1, 1.0}}, false), 0, &columns.M,
                                                   &columns.D, 0.1),
                2);
      EXPECT_EQ(
          LanczosTriDiagonalizePlusDensityCR(H, MakeState(3, {{1, 1.0}}, false), 0, &rows.M, nullptr, 0.1),
          2);
      EXPECT_EQ(LanczosTriDiagonalizePlusDensityRR(H, MakeState(3, {{1, 1.0}}, true), 0, &columns.M,
                                                   &columns.D, 0.1),
                2);
    });
    EXPECT_NE(out.find("Error in LanczosTriDiagonalizePlusDensity: the density matrix needs a row"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Error in LanczosTriDiagonalizePlusDensityRR: the density matrix needs a column"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Error in LanczosTriDiagonalizePlusDensityCC: the density matrix has no storage"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("Start of"), std::string::npos) << out;
    for (unsigned i = 0; i < 3; ++i)
      for (unsigned k = 0; k < 3; ++k) EXPECT_EQ(rows.D.Re[i][k], kSentinel);
  }
  {  // The start line names the family's kind.
    Result r(2, 2, 3);
    const std::string out = CapturedStdout([&] {
      ScopedVerbosity only(0x1);
      EXPECT_EQ(LanczosTriDiagonalizePlusDensity(H, MakeState(3, {{1, 1.0}}, true), 0, &r.M, &r.D, 0.1), 0);
    });
    EXPECT_EQ(out, "Start of LanczosTriDiagonalizePlusDensityRC\n");
  }
  FreeOperator(&H);
}

}  // namespace
