// Pole lists: life cycle, arithmetic, ordering, cuts, chemical potential and broadening.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "greens/GreensTestHelpers.h"
#include "greens/ListOfPoles.h"

namespace {

// Lists with a few poles are built from literal values, changed by one operation, and compared
// with results worked out by hand. ExpectPoles compares energies and weights index by index, so
// the order of the poles matters, and its default tolerance of 0 asks for exact equality. Where
// single poles are less telling, Moment checks that total weight or mean energy survives. Refusals
// are tested by return value and captured message, and some also by the state left behind. A size
// mismatch ends ExpectPoles before it indexes, but the calling test goes on.
void ExpectPoles(const ListOfPoles& P, std::vector<std::pair<double, double>> want, double tol = 0) {
  ASSERT_EQ(P.N, want.size());
  for (size_t j = 0; j < want.size(); ++j) {
    EXPECT_NEAR(P.a[j], want[j].first, tol) << "pole " << j;
    EXPECT_NEAR(P.b[j], want[j].second, tol) << "pole " << j;
  }
}

// Sum of b[j] * a[j]^k, without the constant a0. std::pow(0, 0) is 1, so a pole at zero energy
// counts fully in the total weight Moment(P, 0).
double Moment(const ListOfPoles& P, int k) {
  double s = 0;
  for (uint32_t j = 0; j < P.N; ++j) s += P.b[j] * std::pow(P.a[j], k);
  return s;
}

}  // namespace

TEST(ListOfPoles, LifeCycleAndCopies) {
  ListOfPoles E, C;
  const std::string out = CapturedStdout([&] {
    // An empty list has its own return value, 2, and a message. The destination-first copy treats
    // that as a failed initialisation and returns 1.
    EXPECT_EQ(InitListOfPoles(&E), 2);
    EXPECT_EQ(ListOfPolesCopy(&C, E), 1);
  });
  EXPECT_NE(out.find("Initialized a ListOfPoles with size zero."), std::string::npos);
  EXPECT_NE(out.find("InitListOfPoles failed in ListOfPolesCopy"), std::string::npos);

  ListOfPoles P = MakePoles({1, 2}, {0.5, 0.25});
  std::snprintf(P.name, sizeof P.name, "%s", "spectrum");
  P.a0 = 0.3;
  P.mu = -0.2;
  ASSERT_EQ(ListOfPolesCopy(P, &C), 0);  // source-first form
  EXPECT_STREQ(C.name, "spectrum");
  EXPECT_EQ(C.a0, 0.3);
  EXPECT_EQ(C.mu, -0.2);
  ExpectPoles(C, {{1, 0.5}, {2, 0.25}});
  // Freeing also resets the constant a0, so the old 0.3 does not linger in the record.
  FreeListOfPoles(&C);
  EXPECT_EQ(C.a0, 0);

  ListOfPoles K;  // chopped copies keep order, name and constants
  // Poles with a weight below the threshold are dropped: 0.25 goes and 0.5 stays.
  ASSERT_EQ(ListOfPoleCopyChoped(P, &K, 0.3), 0);
  ExpectPoles(K, {{1, 0.5}});
  EXPECT_EQ(K.a0, 0.3);
  FreeListOfPoles(&K);
  // With the threshold above both weights nothing is left. This still counts as success, unlike
  // the plain copy of an empty list, and the result holds no storage to free.
  ASSERT_EQ(ListOfPoleCopyChoped(P, &K, 1.0), 0);
  EXPECT_EQ(K.N, 0u);
  EXPECT_EQ(K.a, nullptr);
  FreeListOfPoles(&P);
}

TEST(ListOfPoles, AddMixAndSymmetrize) {
  ListOfPoles A = MakePoles({1, 2, 3}, {0.1, 0.2, 0.3}), B = MakePoles({-1, -2}, {0.4, 0.5});
  A.a0 = 1;
  B.a0 = 2;
  // The poles of B are appended behind those of A, neither sorted nor merged, and the constants
  // add up to 1 + 2 = 3.
  ASSERT_EQ(AddListOfPoles(&A, B), 0);
  ExpectPoles(A, {{1, 0.1}, {2, 0.2}, {3, 0.3}, {-1, 0.4}, {-2, 0.5}});
  EXPECT_EQ(A.a0, 3);
  ASSERT_EQ(AddListOfPoles(&A, A), 0);  // a list added to itself doubles, read before it grows
  EXPECT_EQ(A.N, 10u);
  EXPECT_EQ(A.a0, 6);
  // Index 9 is the last pole of the second copy, so it must repeat the pole at index 4.
  EXPECT_EQ(A.a[9], -2);
  EXPECT_EQ(A.b[9], 0.5);
  FreeListOfPoles(&A);

  ListOfPoles M = MakePoles({1, 2}, {0.5, 0.5});
  M.mu = 1;
  B.mu = 3;
  // The factor 0.25 belongs to M and the remaining 0.75 to B. Weights, a0 and mu are mixed and
  // energies are not: 0.25 * 0.5 = 0.125, 0.75 * 0.4 = 0.3, a0 = 0.75 * 2 = 1.5, and mu = 0.25 * 1
  // + 0.75 * 3 = 2.5.
  ASSERT_EQ(MixListOfPoles(&M, B, 0.25), 0);
  ExpectPoles(M, {{1, 0.125}, {2, 0.125}, {-1, 0.3}, {-2, 0.375}}, 1e-15);
  EXPECT_DOUBLE_EQ(M.a0, 1.5);
  EXPECT_DOUBLE_EQ(M.mu, 2.5);
  FreeListOfPoles(&M);

  ListOfPoles S = MakePoles({3}, {1});
  S.mu = 1;
  // The pole is mirrored about mu, not about zero: 2 * 1 - 3 = -1. Each of the two gets half the
  // weight.
  ASSERT_EQ(SymmetrizeListOfPoles(&S), 0);
  ExpectPoles(S, {{3, 0.5}, {-1, 0.5}});
  FreeListOfPoles(&S);
  FreeListOfPoles(&B);
}

TEST(ListOfPoles, Ordering) {
  ListOfPoles P = MakePoles({2, -1, 2, 0.5, -3}, {1, 2, 3, 4, 5});
  ListOfPoles Q;
  ASSERT_EQ(ListOfPolesCopy(&Q, P), 0);
  OrderListOfPolesOld(&P);  // stable: the two poles at 2 keep their order
  ExpectPoles(P, {{-3, 5}, {-1, 2}, {0.5, 4}, {2, 1}, {2, 3}});
  OrderListOfPoles(&Q);
  // Only the three distinct energies are compared one by one. The order of the two poles at 2 is
  // left open for this routine, so their weights are checked through the sum 1 + 3 = 4.
  for (uint32_t j = 0; j < 3; ++j) {
    EXPECT_EQ(Q.a[j], P.a[j]);
    EXPECT_EQ(Q.b[j], P.b[j]);
  }
  EXPECT_EQ(Q.b[3] + Q.b[4], 4);
  FreeListOfPoles(&P);
  FreeListOfPoles(&Q);
}

TEST(ListOfPoles, CutsAtAnOccupation) {
  // The poles are deliberately out of order. Filling 1.5 from the lowest energy takes all of the
  // pole at 0 and half of the pole at 1, so that pole appears in both parts with weight 0.5 and
  // its energy becomes Ef.
  ListOfPoles P = MakePoles({2, 0, 1}, {1, 1, 1});
  ListOfPoles V, C;
  double Ef = -9;
  ASSERT_EQ(ListOfPolesCopyValOccupation(&V, P, &Ef, 1.5), 0);
  ExpectPoles(V, {{0, 1}, {1, 0.5}});
  EXPECT_EQ(Ef, 1);
  // Set back to a value that is no pole energy, so the check after the call shows that the
  // conduction cut writes Ef as well.
  Ef = -9;
  ASSERT_EQ(ListOfPolesCopyConOccupation(&C, P, &Ef, 1.5), 0);
  ExpectPoles(C, {{1, 0.5}, {2, 1}});
  EXPECT_EQ(Ef, 1);
  FreeListOfPoles(&V);
  FreeListOfPoles(&C);

  StdoutCapture capture;
  // An occupation of 4 exceeds the total weight of 3. That is reported but not refused: the
  // valence part is the whole list and the conduction part is empty, both with return value 0.
  ASSERT_EQ(ListOfPolesCopyValOccupation(&V, P, &Ef, 4), 0);
  ASSERT_EQ(ListOfPolesCopyConOccupation(&C, P, &Ef, 4), 0);
  const std::string out = capture.Text();
  EXPECT_NE(out.find("The entire list is returned"), std::string::npos);
  EXPECT_NE(out.find("A zero list is returned"), std::string::npos);
  EXPECT_EQ(V.N, 3u);
  EXPECT_EQ(C.N, 0u);
  EXPECT_EQ(C.a, nullptr);  // the empty result holds no storage
  FreeListOfPoles(&V);
  FreeListOfPoles(&C);

  double occ = 0;
  // The pole lying exactly at mu = 1 is not counted, which leaves only the pole at 0 with weight
  // 1.
  ListOfPolesDetermineOccupation(P, 1, &occ);
  EXPECT_EQ(occ, 1);
  double mu = 0;
  ListOfPoles S = MakePoles({0, 1, 2}, {1, 1, 1});
  EXPECT_EQ(ListOfPolesCalculateChemicalPotential(S, 2, &mu), 0);  // exactly a running sum
  EXPECT_EQ(mu, 1);
  StdoutCapture refusals;
  // The list holds a weight of 3, so 3.5 cannot be reached. The call returns 1 but still sets mu
  // to the last pole energy, so a changed mu is no sign of success.
  EXPECT_EQ(ListOfPolesCalculateChemicalPotential(S, 3.5, &mu), 1);
  EXPECT_EQ(mu, 2);
  ListOfPoles E;
  EXPECT_EQ(ListOfPolesCalculateChemicalPotential(E, 0, &mu), 1);  // no poles: no energy to read
  EXPECT_NE(refusals.Text().find("that aint working"), std::string::npos);
  FreeListOfPoles(&S);
  FreeListOfPoles(&P);
}

TEST(ListOfPoles, ChemicalPotentialShifts) {
  ListOfPoles M = MakePoles({1, 0}, {1, 1});
  const double m1 = Moment(M, 1);
  // The pole at 1 is half filled, so the energies shift by 1 and that pole is split into a filled
  // half just below zero and an empty half just above it.
  ASSERT_EQ(ShiftListOfPolesToMakeChemPotZeroMetal(&M, 1.5), 0);
  ExpectPoles(M, {{-1, 1}, {-1.1102230246251565e-13, 0.5}, {1.1102230246251565e-13, 0.5}}, 1e-27);
  // Undoing the shift on the first moment: -1 + 2 * 1 = 1, the value before the call.
  EXPECT_NEAR(Moment(M, 1) + Moment(M, 0) * 1.0, m1, 1e-15);  // shifted by E = 1, moment kept
  FreeListOfPoles(&M);

  // Filled half of the pole at 1 merges into the pole at 0: (0*1 + 1*0.5) / 1.5 = 1/3; the gap
  // between 1/3 and 1 is centred on zero.
  ListOfPoles I = MakePoles({3, 0, 1}, {1, 1, 1});
  // The middle of the gap is (1/3 + 1) / 2 = 2/3. Subtracting it gives -1/3, 1/3 and 7/3, and the
  // list comes back sorted although it went in unsorted.
  ASSERT_EQ(ShiftListOfPolesToMakeChemPotZeroInsulator(&I, 1.5), 0);
  ExpectPoles(I, {{-1.0 / 3, 1.5}, {1.0 / 3, 0.5}, {7.0 / 3, 1}}, 1e-15);
  FreeListOfPoles(&I);

  // Refusals: negative or excess occupation, an empty list, and no pole below the partly
  // filled one for the insulator.
  ListOfPoles E, L = MakePoles({0, 1}, {1, 1});
  // L holds a total weight of 2, so 2.5 is too much. At an occupation of 0.5 its partly filled
  // pole is the lowest one, which leaves the insulator form nothing to merge the filled half into.
  struct Case {
    ListOfPoles* P;
    double occ;
    bool metal;
    const char* text;
  } cases[] = {
      {&L, -0.1, true, "occupation negative"},
      {&L, 2.5, true, "occupation larger than available in ShiftListOfPolesToMakeChemPotZeroMetal"},
      {&L, 2.5, false, "occupation larger than available in ShiftListOfPolesToMakeChemPotZeroInsulator"},
      {&E, 0, true, "empty list"},
      {&E, 0, false, "empty list"},
      {&L, 0.5, false, "no pole below"},
      {&L, 0, false, "no pole below"},
  };
  for (const Case& c : cases) {
    // A new capture for each case keeps the message of one refusal from satisfying the check of
    // the next.
    StdoutCapture refusal;
    const int r = c.metal ? ShiftListOfPolesToMakeChemPotZeroMetal(c.P, c.occ)
                          : ShiftListOfPolesToMakeChemPotZeroInsulator(c.P, c.occ);
    EXPECT_EQ(r, 1) << c.text;
    EXPECT_NE(refusal.Text().find(c.text), std::string::npos) << c.text;
  }
  // The refused calls must leave the list as it was, because the same L is passed to several cases
  // in a row.
  ExpectPoles(L, {{0, 1}, {1, 1}});
  FreeListOfPoles(&L);
}

TEST(ListOfPoles, PolesOnTheWrongSide) {
  // Poles on the wrong side of mu land just beyond it, on its side; the others stay.
  const double eps = 2.220446049250313e-16, dmin = 2.2250738585072014e-308;
  for (bool negative : {true, false}) {
    ListOfPoles P = MakePoles({-2, 1, -0.5, 3}, {0.1, 0.4, 0.2, 0.3});
    const std::string out = CapturedStdout([&] {
      negative ? ListOfPolesMoveNegativeEnergyToMu(&P, 0.5) : ListOfPolesMovePositiveEnergyToMu(&P, 0.5);
    });
    const double moved = negative ? 0.5 * (1 + 10 * eps) + 10 * dmin : 0.5 * (1 - 10 * eps) - 10 * dmin;
    // Poles keep their index when moved. With mu = 0.5 the negative form moves indices 0 and 2 (-2
    // and -0.5), and the positive form moves 1 and 3 (1 and 3).
    EXPECT_EQ(P.a[negative ? 0 : 1], moved);
    EXPECT_EQ(P.a[negative ? 2 : 3], moved);
    EXPECT_EQ(P.a[negative ? 1 : 0], negative ? 1 : -2);
    EXPECT_NE(out.find(negative ? "2 are incorrectly at negative energies"
                                : "2 are incorrectly at positive energies"),
              std::string::npos);
    FreeListOfPoles(&P);
  }

  // Removing one side keeps the total weight; the removed count names the removed poles.
  for (bool negative : {true, false}) {
    // The pole exactly at mu = 0 counts for neither side, so one pole is reported as negative and
    // two as positive.
    ListOfPoles R = MakePoles({-2, 1, 0, 3}, {0.1, 0.4, 0.2, 0.3});
    const std::string out = CapturedStdout(
        [&] { negative ? ListOfPolesRemoveNegativeEnergy(&R, 0) : ListOfPolesRemovePositiveEnergy(&R, 0); });
    EXPECT_NEAR(Moment(R, 0), 1.0, 1e-15);
    // A removed pole stays in the list with weight 0, so the indices do not shift. Its weight must
    // go to the remaining poles for the total to stay 1.
    EXPECT_EQ(R.b[negative ? 0 : 1], 0);
    EXPECT_NE(out.find(negative ? "1 are incorrectly at negative" : "2 are incorrectly at positive"),
              std::string::npos)
        << out;
    FreeListOfPoles(&R);
  }
}

TEST(ListOfPoles, GaussianBroadeningKeepsMoments) {
  // The profile is symmetric and normalised: total weight and first moment stay, the second
  // moment grows by the profile's variance.
  ListOfPoles P = MakePoles({-1, 2}, {0.3, 0.7});
  const double m0 = Moment(P, 0), m1 = Moment(P, 1), m2 = Moment(P, 2);
  ASSERT_EQ(GaussianBroadenListOfPoles(&P, 0.4, 2), 0);
  // Each pole becomes 2n + 1 poles, here 2 * (2 * 2 + 1) = 10. The two originals stay in front
  // with reduced weight, followed by four sub-poles for each of them.
  EXPECT_EQ(P.N, 10u);
  EXPECT_EQ(P.a[0], -1);
  double sub = P.b[0];
  for (uint32_t k = 2; k < 6; ++k) sub += P.b[k];  // the four sub-poles of the first pole
  EXPECT_NEAR(sub, 0.3, 1e-15);
  EXPECT_NEAR(Moment(P, 0), m0, 1e-15);
  EXPECT_NEAR(Moment(P, 1), m1, 1e-14);
  EXPECT_GT(Moment(P, 2), m2);
  // The first sub-pole lies one spacing below its pole, with 3 * 0.4 / (2 * 2) = 0.3.
  EXPECT_NEAR(P.a[2], -1 - 0.3, 1e-15);  // spacing 3 fwhm / (2n)
  FreeListOfPoles(&P);

  ListOfPoles Q = MakePoles({1}, {1}), E;
  EXPECT_EQ(GaussianBroadenListOfPoles(&Q, 0.4, 0), 0);  // no sub-poles: unchanged
  EXPECT_EQ(GaussianBroadenListOfPoles(&Q, 0, 3), 0);    // no width: unchanged
  ExpectPoles(Q, {{1, 1}});
  EXPECT_EQ(GaussianBroadenListOfPoles(&E, 0.4, 3), 0);  // empty: unchanged
  EXPECT_EQ(E.N, 0u);
  // A width that is not a number is refused with 1, not treated like the zero width above.
  Quietly([&] { EXPECT_EQ(GaussianBroadenListOfPoles(&Q, NAN, 3), 1); });
  FreeListOfPoles(&Q);
}

TEST(ListOfPoles, HermitianMatrixShapesAreChecked) {
  CompactMatrixType H, T;
  H.Ni = 3;
  H.Nj = 3;
  T.Ni = 2;
  T.Nj = 2;  // one column short
  ASSERT_EQ(InitCompactMatrix(&H), 0);
  ASSERT_EQ(InitCompactMatrix(&T), 0);
  ListOfPoles lists[2];
  const std::string printed =
      CapturedStdout([&] { EXPECT_EQ(HermitianCompactMatrixToListOfPoles(&H, lists, &T), 1); });
  EXPECT_NE(printed.find("HermitianCompactMatrixToListOfPoles"), std::string::npos);
  // The refusal comes before the lists receive storage, so there is nothing to free in them.
  EXPECT_EQ(lists[0].a, nullptr);
  FreeCompactMatrix(&H);
  FreeCompactMatrix(&T);
}
