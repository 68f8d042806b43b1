// Bath reductions of stars and chains, and the occupation searches against closed-form answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/Matrix.h"
#include "greens/GreensEvaluation.h"
#include "greens/GreensTestHelpers.h"
#include "greens/StarReduction.h"

// N counts the impurity as well as the bath, so a target of 3 leaves two bath levels. A target
// equal to the present size only warns and changes nothing, while a target of 1 is refused with
// code 1 because no bath level would remain.
TEST(StarReduction, NumberReductionsCheckTheirTarget) {
  AndersonMatrixType A = RandomStar(6, 21, 0.0, 1.0);
  std::string printed = CapturedStdout([&] { EXPECT_EQ(ReducePolesAndersonMatrixNumber(&A, 6), 0); });
  EXPECT_EQ(printed, "warning in ReducePolesAndersonMatrixNumber, A->N=6 and N is 6\n");
  EXPECT_EQ(A.N, 6u);
  printed = CapturedStdout([&] { EXPECT_EQ(ReducePolesAndersonMatrixMoment(&A, 1), 1); });
  EXPECT_EQ(printed, "Error in ReducePolesAndersonMatrixNumber N=1\n");
  // The sum starts at b[1] because b[0] is not a coupling to a bath level.
  double total = 0;
  for (uint32_t k = 1; k < A.N; ++k) total += A.b[k] * A.b[k];
  // Merging keeps the bath's total weight.
  for (int which = 0; which < 3; ++which) {
    // Each reduction rewrites its star in place, so each one gets a fresh copy of A.
    AndersonMatrixType C;
    ASSERT_EQ(AndersonMatrixCopy(&C, A), 0);
    const int code = which == 0   ? ReducePolesAndersonMatrixNumber(&C, 3)
                     : which == 1 ? ReducePolesAndersonMatrixMoment(&C, 3)
                                  : ReducePolesAndersonMatrixNumberFermi(&C, 3, 0.0);
    EXPECT_EQ(code, 0);
    ASSERT_EQ(C.N, 3u);
    EXPECT_NEAR(C.b[1] * C.b[1] + C.b[2] * C.b[2], total, 1e-12) << which;
    FreeAndersonMatrix(&C);
  }
  FreeAndersonMatrix(&A);
}

TEST(StarReduction, SweepClearsTinyCouplingsAndMergesWeakLevelsTowardsE) {
  const double tiny = 1e-310;
  // Coupling b[k] belongs to the level a[k + 1], so tiny couples the level at -1 and -0.3 the
  // level at 1. The square of tiny underflows to 0.
  AndersonMatrixType A = MakeStar({0, 0.5, -1, -2, 1, 2}, {1, tiny, 0.4, -0.3, 0.6});
  ASSERT_EQ(ReducePolesAndersonMatrix(&A, 0, 0), 0);
  ASSERT_EQ(A.N, 4u);  // the level of coupling -0.3 is gone; the first level stays, cleared
  const std::vector<double> a = {-1, -2, 2}, b = {0, 0.4, 0.6};
  for (uint32_t k = 1; k < 4; ++k) {
    EXPECT_EQ(A.a[k + 1], a[k - 1]);
    EXPECT_EQ(A.b[k], b[k - 1]);
  }
  FreeAndersonMatrix(&A);

  // The weak level at -1 merges into the level at -2, which lies below E = 0.
  AndersonMatrixType B = MakeStar({0, 0.5, -1, -2, 1}, {1, 0.1, 0.4, 0.6});
  ASSERT_EQ(ReducePolesAndersonMatrix(&B, 0.2, 0), 0);
  ASSERT_EQ(B.N, 4u);
  EXPECT_EQ(B.b[1], 0);
  // Weights are squared couplings and add up: 0.4^2 + 0.1^2 = 0.17. The energy becomes the
  // weighted mean, -0.33 / 0.17, about -1.94.
  EXPECT_NEAR(B.b[2], std::sqrt(0.17), 1e-15);
  EXPECT_NEAR(B.a[3], (-2 * 0.16 - 1 * 0.01) / 0.17, 1e-15);
  EXPECT_EQ(B.b[3], 0.6);
  FreeAndersonMatrix(&B);

  // A single site has no bath to reduce, so the call succeeds and leaves the chain as it is.
  TriDiagonalMatrixType one = MakeChain({0, 0.3}, {1});
  EXPECT_EQ(ReducePolesTriDiagonalMatrix(&one, 4, 0), 0);
  EXPECT_EQ(one.N, 1u);
  FreeTriDiagonalMatrix(&one);
}

TEST(StarReduction, ImpurityShiftOfATwoLevelStar) {
  const double ed = -0.4, eb = 0.3, V = 0.5;
  for (double x : {0.2, 0.5, 0.7}) {
    AndersonMatrixType A = MakeStar({0, ed, eb}, {1, V});
    A.mu = eb;
    // With mu at eb only the lower of the two mixed states is filled, and its impurity share must
    // be x. For x = 0.2 the shift is 0.7 + 0.5 * 0.6 / 0.4 = 1.45.
    const double exact = eb - ed + V * (1 - 2 * x) / std::sqrt(x * (1 - x));
    double s = 0;
    Quietly([&] { EXPECT_EQ(DetermineImpurityShiftFromOccupationAndersonMatrix(A, x, &s), 0); });
    EXPECT_NEAR(s, exact, 1e-10) << x;
    EXPECT_EQ(A.a[1], ed);
    s = 0;
    Quietly([&] { EXPECT_EQ(AndersonMatrixFindOnsiteEnergyShift(A, x, &s), 0); });
    EXPECT_NEAR(s, exact, 1e-10) << x;
    // A first guess that is already right is printed once and returned.
    double guess = exact;
    // The guess is a shift relative to ed, so the level is put back before the last search.
    A.a[1] = ed;
    const std::string printed =
        CapturedStdout([&] { DetermineImpurityShiftFromOccupationAndersonMatrix(A, x, &guess); });
    EXPECT_LE(std::count(printed.begin(), printed.end(), '\n'), 2);
    FreeAndersonMatrix(&A);
  }
}

TEST(StarReduction, ChemicalPotentialOfOneLevel) {
  MatrixType V;
  V.Ni = V.Nj = 1;
  ASSERT_EQ(InitMatrix(&V), 0);
  // The only eigenvector lies wholly on the one orbital, so its occupation is the Fermi function
  // of E.
  V.Re[0][0] = 1;
  const double E = 0.4, kT = 0.1;
  double mu = 0.3;
  // The bracketing search closes in slowly from one side and may use all its steps.
  Quietly([&] { EXPECT_EQ(DetermineMuFromEigensystem(V, &E, 0.3, kT, &mu), 0); });
  // Inverting x = 1 / (1 + exp((E - mu) / kT)) gives this mu, about 0.315 for x = 0.3.
  EXPECT_NEAR(mu, E - kT * std::log(1 / 0.3 - 1), 1e-10);
  // No finite mu gives an exactly empty or full level, so the call succeeds and leaves mu at its
  // starting value.
  for (double x : {0.0, 1.0}) {
    mu = 0.25;
    EXPECT_EQ(DetermineMuFromEigensystem(V, &E, x, kT, &mu), 0);
    EXPECT_EQ(mu, 0.25);
  }
  FreeMatrix(&V);
}

TEST(StarReduction, ChainReducedThroughItsStarKeepsItsWeight) {
  TriDiagonalMatrixType T = RandomChain(6, 31);
  std::snprintf(T.name, sizeof T.name, "%s", "G");
  // Both values are saved first because the reduction overwrites T.
  const double b0 = T.b[0], b1 = T.b[1];
  std::string printed;
  printed = CapturedStdout([&] { EXPECT_EQ(ReducePolesTriDiagonalMatrix(&T, 2, 0.0), 0); });
  EXPECT_EQ(printed.rfind("For G,\nReduce Poles around 0.000000, from 6  to ", 0), 0u) << printed;
  char tail[128];
  // b1^2 is the whole bath weight; shared equally by 2 levels it gives each a coupling of b1 /
  // sqrt(2), the threshold in the message.
  std::snprintf(tail, sizeof tail, " by makeing all hybridizations larger than %lf\n", b1 / std::sqrt(2.0));
  EXPECT_NE(printed.find(tail), std::string::npos) << printed;
  // The threshold does not fix the final length, so only an upper bound is checked.
  EXPECT_LE(T.N, 6u);
  EXPECT_EQ(T.b[0], b0);
  FreeTriDiagonalMatrix(&T);
}
