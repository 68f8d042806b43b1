// Conversions among chain, star and pole forms: round trips that keep G(z) at complex energies,
// moment sum rules of a chain's poles, the orthogonal chain-to-star map, the hybridisation
// function of a star, and occupations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "greens/DoubleChainConversions.h"
#include "greens/GreensConversions.h"
#include "greens/GreensEvaluation.h"
#include "greens/GreensLanczos.h"
#include "greens/GreensTestHelpers.h"

TEST(GreensConversions, ChainPolesChainRoundTripAndMomentSumRules) {
  TriDiagonalMatrixType T = RandomChain(6, 3);
  T.mu = 0.4;
  std::snprintf(T.name, sizeof T.name, "G");
  ListOfPoles P;
  ASSERT_EQ(TriDiagonalMatrixToListOfPoles(T, &P), 0);
  ASSERT_EQ(P.N, 6u);
  EXPECT_EQ(P.a0, T.a[0]);
  EXPECT_EQ(P.mu, 0.4);
  EXPECT_STREQ(P.name, "G");
  // Moments of the spectral weight: b0^2 times (1, a1, a1^2 + b1^2).
  double m0 = 0, m1 = 0, m2 = 0;
  // In a pole list b holds weights and not couplings, so it enters the sums without being squared.
  // The constant a0 has no spectral weight and plays no part.
  for (uint32_t j = 0; j < P.N; ++j) {
    m0 += P.b[j];
    m1 += P.b[j] * P.a[j];
    m2 += P.b[j] * P.a[j] * P.a[j];
  }
  // The moments depend only on the first levels of the chain, so an error in the weights shows
  // here directly, without evaluating G.
  const double w = T.b[0] * T.b[0];
  EXPECT_NEAR(m0, w, 1e-13);
  EXPECT_NEAR(m1, w * T.a[1], 1e-13);
  EXPECT_NEAR(m2, w * (T.a[1] * T.a[1] + T.b[1] * T.b[1]), 1e-12);
  ExpectSameG([&](double o, double g) { return EvaluateTriDiagonalMatrix(&T, o, g); },
              [&](double o, double g) { return EvaluateListOfPoles(&P, o, g); });

  // Both recursions start from the same pole list and must recover all six levels.
  for (bool orthogonal : {true, false}) {
    TriDiagonalMatrixType back;
    ASSERT_EQ(orthogonal ? ListOfPolesToTridiagonalMatrix(P, &back, P.N)
                         : ListOfPolesToTridiagonalMatrixNonOrthogonal(P, &back, P.N),
              0);
    EXPECT_EQ(back.N, 6u);
    // The pole list has mu = 0.4, but neither conversion to a chain passes it on. A caller that
    // needs mu has to set it again.
    EXPECT_EQ(back.mu, 0);
    // The three-vector recursion does not carry the constant part.
    const double shift = orthogonal ? 0 : P.a0;
    ExpectSameG([&](double o, double g) { return EvaluateTriDiagonalMatrix(&back, o, g); },
                [&](double o, double g) {
                  Complex16 z = EvaluateListOfPoles(&P, o, g);
                  z.re -= shift;
                  return z;
                });
    FreeTriDiagonalMatrix(&back);
  }
  FreeListOfPoles(&P);
  FreeTriDiagonalMatrix(&T);
}

TEST(GreensConversions, PolesToChainEdgeLengths) {
  ListOfPoles P = MakePoles({-1, 1}, {0.5, 0.5}, 0.2);
  TriDiagonalMatrixType T;
  // Equal weights at -1 and 1 have mean 0 and spread 1, which gives the levels 0 and 0 and the
  // coupling 1. The constant 0.2 goes to a[0] and not into the levels.
  ASSERT_EQ(ListOfPolesToTridiagonalMatrix(P, &T, 2), 0);
  ASSERT_EQ(T.N, 2u);
  EXPECT_NEAR(T.a[0], 0.2, 1e-15);
  EXPECT_NEAR(T.b[0], 1, 1e-15);
  EXPECT_NEAR(T.a[1], 0, 1e-15);
  EXPECT_NEAR(T.b[1], 1, 1e-15);
  EXPECT_NEAR(T.a[2], 0, 1e-15);
  FreeTriDiagonalMatrix(&T);

  // One level more than the poles support: a trailing zero level, decoupled, G unchanged.
  ASSERT_EQ(ListOfPolesToTridiagonalMatrix(P, &T, 3), 0);
  ASSERT_EQ(T.N, 3u);
  // The two poles are used up after two levels, so the coupling to the third is exactly zero. That
  // level cannot affect G, yet T.N still reports the requested length.
  EXPECT_EQ(T.b[2], 0);
  EXPECT_EQ(T.a[3], 0);
  ExpectSameG([&](double o, double g) { return EvaluateTriDiagonalMatrix(&T, o, g); },
              [&](double o, double g) { return EvaluateListOfPoles(&P, o, g); });
  FreeTriDiagonalMatrix(&T);

  // Length 0 is accepted: no sites remain, but a[0] and b[0] are still filled.
  ASSERT_EQ(Quietly([&] { return ListOfPolesToTridiagonalMatrix(P, &T, 0); }), 0);
  EXPECT_EQ(T.N, 0u);
  EXPECT_NEAR(T.a[0], 0.2, 1e-15);
  EXPECT_EQ(T.b[0], 1);
  Quietly([&] { FreeTriDiagonalMatrix(&T); });

  FreeListOfPoles(&P);
}

TEST(GreensConversions, NegativeWeightsHaveNoChainOrStar) {
  // Weights 1/2 and -1/2: G(z) = 1 / (z^2 - 1), which no chain (couplings sqrt(w)) can hold.
  ListOfPoles P = MakePoles({-1, 1}, {0.5, -0.5}, 0);
  TriDiagonalMatrixType T;
  AndersonMatrixType A;
  BADoubleTriDiagonalMatrixType B;
  // The message counts poles from zero, so the offending second pole is called pole 1.
  std::string text = CapturedStdout([&] { EXPECT_EQ(ListOfPolesToTridiagonalMatrix(P, &T, 2), 1); });
  EXPECT_NE(text.find("pole 1 (energy 1) has the negative weight -0.5"), std::string::npos) << text;
  // The other conversions to chain, star and double chain must refuse the same list, as each of
  // them would need the square root of a negative weight.
  Quietly([&] {
    EXPECT_EQ(ListOfPolesToTridiagonalMatrixNonOrthogonal(P, &T, 2), 1);
    EXPECT_EQ(ListOfPolesToAndersonMatrix(P, &A), 1);
    EXPECT_EQ(ListOfPolesToBADoubleTridiagonalMatrix(P, &B, 2, 2, 0, 0), 1);
  });
  // A negative weight of rounding size (A - B of equal poles) is no weight: G stays.
  P.b[1] = -1e-17;
  P.b[0] = 1;
  ASSERT_EQ(ListOfPolesToTridiagonalMatrix(P, &T, 2), 0);
  EXPECT_NEAR(T.b[0], 1, 1e-15);
  ExpectSameG([&](double o, double g) { return EvaluateTriDiagonalMatrix(&T, o, g); },
              [&](double o, double g) { return EvaluateListOfPoles(&P, o, g); });
  FreeTriDiagonalMatrix(&T);
  FreeListOfPoles(&P);
}

TEST(GreensConversions, StarChainStarRoundTripKeepsG) {
  AndersonMatrixType S = MakeStar({0.25, 0.1, -1.5, -0.3, 0.7, 2.0}, {1.2, 0.4, 0.9, 0.3, 0.6});
  // mu is set because, unlike the conversion from poles to a chain, the star to chain and chain to
  // star steps must both carry it through.
  S.mu = 0.1;
  TriDiagonalMatrixType T;
  ASSERT_EQ(AndersonMatrixToTriDiagonalMatrix(S, &T, S.N), 0);
  ExpectSameG([&](double o, double g) { return EvaluateAndersonMatrix(&S, o, g); },
              [&](double o, double g) { return EvaluateTriDiagonalMatrix(&T, o, g); });
  AndersonMatrixType back;
  MatrixType U;
  // This variant also returns the matrix of the basis change, which is checked further down.
  ASSERT_EQ(TriDiagonalMatrixToAndersonMatrixPlusT(T, &U, &back), 0);
  EXPECT_EQ(back.mu, 0.1);
  ExpectSameG([&](double o, double g) { return EvaluateAndersonMatrix(&S, o, g); },
              [&](double o, double g) { return EvaluateAndersonMatrix(&back, o, g); });
  // The bath comes out sorted with non-negative couplings: the same bath as S's, as a set.
  std::vector<std::pair<double, double>> want, got;
  // A level sits one index above its coupling, and index 1 is the impurity, so the bath pairs are
  // (a[k + 1], b[k]) from k = 1. The sign of a coupling is lost on the way through the chain, so
  // the expected pairs use magnitudes.
  for (uint32_t k = 1; k < S.N; ++k) want.emplace_back(S.a[k + 1], std::fabs(S.b[k]));
  // The returned pairs are neither sorted nor made positive here. The comparison below therefore
  // also proves the order and the signs of the output.
  for (uint32_t k = 1; k < back.N; ++k) got.emplace_back(back.a[k + 1], back.b[k]);
  std::sort(want.begin(), want.end());
  for (size_t k = 0; k < want.size(); ++k) {
    EXPECT_NEAR(got[k].first, want[k].first, 1e-12);
    EXPECT_NEAR(got[k].second, want[k].second, 1e-12);
  }
  // U is orthogonal and carries the chain matrix into the arrow matrix: U M U^T = arrow.
  MatrixType Mc, Ma;
  ASSERT_EQ(TriDiagonalMatrixToMatrix(T, &Mc), 0);
  ASSERT_EQ(AndersonMatrixToMatrix(back, &Ma), 0);
  // The matrices cover levels 1 to N only. The constant and the outer coupling at index 0 are not
  // sites.
  const uint32_t n = T.N;
  for (uint32_t i = 0; i < n; ++i)
    for (uint32_t j = 0; j < n; ++j) {
      double uu = 0, umu = 0;
      for (uint32_t k = 0; k < n; ++k) {
        // Rows of U are star states and columns are chain sites. Summing products of two rows
        // tests orthogonality, and putting the chain matrix between the rows has to give the arrow
        // matrix element by element, including its zeros.
        uu += U.Re[i][k] * U.Re[j][k];
        for (uint32_t l = 0; l < n; ++l) umu += U.Re[i][k] * Mc.Re[k][l] * U.Re[j][l];
      }
      // The comparison i == j converts to 1 on the diagonal and 0 elsewhere, which is the unit
      // matrix.
      EXPECT_NEAR(uu, i == j, 1e-12);
      EXPECT_NEAR(umu, Ma.Re[i][j], 1e-12);
    }
  EXPECT_STREQ(U.Name, "T_Matrix");
  // What the matrix itself cannot hold is kept beside it. Weight is b[0] as it stands, not its
  // square.
  EXPECT_EQ(Mc.ConstantPart, T.a[0]);
  EXPECT_EQ(Mc.Weight, T.b[0]);
  FreeMatrix(&U);
  FreeMatrix(&Mc);
  FreeMatrix(&Ma);
  FreeAndersonMatrix(&back);
  FreeTriDiagonalMatrix(&T);
  FreeAndersonMatrix(&S);
}

TEST(GreensConversions, ShortChainIsAlreadyAStar) {
  TriDiagonalMatrixType T = MakeChain({0.5, 1, 2}, {0.8, 0.3});
  T.mu = 0.7;
  AndersonMatrixType A;
  // With two levels there is one site and one neighbour, which is the same layout in both forms.
  // The values must be passed on unchanged, so they are compared exactly.
  ASSERT_EQ(TriDiagonalMatrixToAndersonMatrix(T, &A), 0);
  EXPECT_EQ(A.N, 2u);
  EXPECT_EQ(A.a[0], 0.5);
  EXPECT_EQ(A.a[1], 1);
  EXPECT_EQ(A.a[2], 2);
  EXPECT_EQ(A.b[0], 0.8);
  EXPECT_EQ(A.b[1], 0.3);
  EXPECT_EQ(A.mu, 0.7);
  FreeAndersonMatrix(&A);
  FreeTriDiagonalMatrix(&T);
}

TEST(GreensConversions, StarToPolesKeepsTheConstantPart) {
  AndersonMatrixType S = MakeStar({0.5, -0.2, 1.0, -1.0}, {1.3, 0.6, 0.8});
  S.mu = 0.2;
  std::snprintf(S.name, sizeof S.name, "Hyb");
  ListOfPoles P;
  ASSERT_EQ(AndersonMatrixToListOfPoles(S, &P), 0);
  EXPECT_EQ(P.a0, 0.5);
  EXPECT_EQ(P.mu, 0.2);
  EXPECT_STREQ(P.name, "Hyb");
  ExpectSameG([&](double o, double g) { return EvaluateAndersonMatrix(&S, o, g); },
              [&](double o, double g) { return EvaluateListOfPoles(&P, o, g); });
  AndersonMatrixType back;
  ASSERT_EQ(ListOfPolesToAndersonMatrix(P, &back), 0);
  // This conversion does hand on mu, in contrast to the one from poles to a chain.
  EXPECT_EQ(back.mu, 0.2);
  ExpectSameG([&](double o, double g) { return EvaluateAndersonMatrix(&S, o, g); },
              [&](double o, double g) { return EvaluateAndersonMatrix(&back, o, g); });
  FreeAndersonMatrix(&back);
  FreeListOfPoles(&P);

  // The bath as poles: b0^2 / (G - a0) = z - a1 - Delta(z), with Delta the bath pole sum.
  ASSERT_EQ(AndersonMatrixInverseToListOfPoles(S, &P), 0);
  // The constant of the inverse list is the impurity level and not the constant 0.5 of the star,
  // so the list evaluates to a1 + Delta(z).
  EXPECT_EQ(P.a0, S.a[1]);
  for (const auto& [omega, Gamma] : Energies()) {
    const cplx z(omega, Gamma / 2);
    // The constant is removed before inverting, because only the remaining part has the form b0^2
    // / (z - a1 - Delta). The energy uses half of Gamma, as the evaluation functions do.
    const cplx g = ToStd(EvaluateAndersonMatrix(&S, omega, Gamma)) - 0.5;
    const cplx d = ToStd(EvaluateListOfPoles(&P, omega, Gamma));
    EXPECT_NEAR(std::abs(S.b[0] * S.b[0] / g - (z - d)), 0, 1e-12);
  }
  FreeListOfPoles(&P);
  FreeAndersonMatrix(&S);
}

TEST(GreensConversions, DecoupledBathLevelGivesAZeroWeightPole) {
  // The last bath level, at 2, has coupling zero, so it cannot contribute to G. A division by that
  // coupling or by a vanishing vector element would produce an infinity or a NaN, which the loop
  // below looks for.
  AndersonMatrixType S = MakeStar({0, 0.3, -1, 2}, {1, 0.5, 0});
  ListOfPoles P;
  ASSERT_EQ(AndersonMatrixToListOfPoles(S, &P), 0);
  for (uint32_t j = 0; j < P.N; ++j) {
    EXPECT_TRUE(std::isfinite(P.a[j]) && std::isfinite(P.b[j]));
  }
  ExpectSameG([&](double o, double g) { return EvaluateAndersonMatrix(&S, o, g); },
              [&](double o, double g) { return EvaluateListOfPoles(&P, o, g); });
  FreeListOfPoles(&P);
  FreeAndersonMatrix(&S);
}

TEST(GreensConversions, OccupationsAndChemicalPotential) {
  // Chain of two sites at 0 coupled by 1: eigenvalues -1, 1, site 1 holds half of each.
  TriDiagonalMatrixType T = MakeChain({0, 0, 0}, {2, 1});
  double n = -1;
  ASSERT_EQ(TriDiagonalMatrixFindOnsiteOccupation(T, &n), 0);
  EXPECT_NEAR(n, 0.5, 1e-14);  // b[0] does not enter
  // With mu above both eigenvalues the site is completely filled. The factor b[0] = 2 would have
  // given 4 if it were counted.
  T.mu = 2;
  ASSERT_EQ(TriDiagonalMatrixFindOnsiteOccupation(T, &n), 0);
  EXPECT_NEAR(n, 1, 1e-14);
  FreeTriDiagonalMatrix(&T);

  // A pole exactly at mu: counted fully by the chain, half by the star.
  TriDiagonalMatrixType one = MakeChain({0, 0.5}, {1});
  one.mu = 0.5;
  ASSERT_EQ(TriDiagonalMatrixFindOnsiteOccupation(one, &n), 0);
  EXPECT_EQ(n, 1);
  FreeTriDiagonalMatrix(&one);
  AndersonMatrixType S = MakeStar({0, 0.5}, {2});
  S.mu = 0.5;
  ASSERT_EQ(CalculateImpurityOccupationAndersonMatrix(S, &n), 0);
  // The star occupation includes the weight b[0] squared, here 4, and a pole at mu counts half,
  // which gives 2. The chain function leaves b[0] out, so the two results are not interchangeable.
  EXPECT_EQ(n, 2);
  FreeAndersonMatrix(&S);

  // The star has poles at -1 and 1 with weight 1/2 each.
  AndersonMatrixType H = MakeStar({0, 0, 0}, {1, 1});
  double mu = 0;
  // An occupation of 0.3 is reached within the first pole, so mu is -1. For 0.7 the first pole
  // gives only 0.5 and mu moves on to 1. The value 5 exceeds the total weight 1 and is refused.
  ASSERT_EQ(AndersonMatrixCalculateChemicalPotential(H, 0.3, &mu), 0);
  EXPECT_NEAR(mu, -1, 1e-14);
  ASSERT_EQ(AndersonMatrixCalculateChemicalPotential(H, 0.7, &mu), 0);
  EXPECT_NEAR(mu, 1, 1e-14);
  Quietly([&] { EXPECT_EQ(AndersonMatrixCalculateChemicalPotential(H, 5, &mu), 1); });
  FreeAndersonMatrix(&H);
}

TEST(GreensConversions, FailuresAreReportedAsFailures) {
  AndersonMatrixType empty;  // owns nothing
  TriDiagonalMatrixType none;
  // A start value of 7 shows that the failing call writes a zero into n rather than leaving it
  // alone.
  double n = 7;
  ListOfPoles P;
  AndersonMatrixType A;
  MatrixType M;
  // The capture covers the failing calls that follow, so their messages can be read back as one
  // text.
  StdoutCapture capture;
  EXPECT_EQ(CalculateImpurityOccupationAndersonMatrix(empty, &n), 1);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(AndersonMatrixToListOfPoles(empty, &P), 1);
  EXPECT_EQ(AndersonMatrixToMatrix(empty, &M), 1);
  EXPECT_EQ(TriDiagonalMatrixToListOfPoles(none, &P), 1);
  EXPECT_EQ(TriDiagonalMatrixFindOnsiteOccupation(none, &n), 1);
  EXPECT_EQ(TriDiagonalMatrixToAndersonMatrix(none, &A), 1);
  // This star has its impurity level and nothing else, so its inverse would be a list without
  // poles, which counts as a failure.
  AndersonMatrixType single = MakeStar({0, 1}, {1});
  EXPECT_EQ(AndersonMatrixInverseToListOfPoles(single, &P), 1);  // no bath
  const std::string out = capture.Text();
  // The outer function must name both itself and the conversion that failed inside it, which shows
  // that the inner failure is passed upwards.
  EXPECT_NE(out.find("AndersonMatrixToListOfPoles failed in CalculateImpurityOccupationAndersonMatrix"),
            std::string::npos);
  FreeAndersonMatrix(&single);
}
