// Pole-list reductions and subtraction: worked examples, and the zeroth and first moments that
// every merge must keep on random lists.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "TestSupport.h"
#include "greens/GreensTestHelpers.h"
#include "greens/PoleReduction.h"

namespace {

// Zeroth and first moment; amplitudes count squared.
std::pair<double, double> Moments(const ListOfPoles& P, bool amplitudes = false) {
  double m0 = 0, m1 = 0;
  for (uint32_t j = 0; j < P.N; ++j) {
    const double w = amplitudes ? P.b[j] * P.b[j] : P.b[j];
    m0 += w;
    m1 += w * P.a[j];
  }
  return {m0, m1};
}

ListOfPoles RandomPoles(uint32_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> e(-3, 3), w(0.01, 1);
  std::vector<double> a(n), b(n);
  for (uint32_t j = 0; j < n; ++j) a[j] = e(gen), b[j] = w(gen);
  return MakePoles(a, b);
}

bool Sorted(const ListOfPoles& P) {
  for (uint32_t j = 1; j < P.N; ++j)
    if (P.a[j - 1] > P.a[j]) return false;
  return true;
}

}  // namespace

TEST(PoleReduction, EveryReductionKeepsTheMoments) {
  struct Case {
    const char* name;
    void (*reduce)(ListOfPoles*, unsigned);
    bool amplitudes;
  };
  const Case cases[] = {
      {"number", ReduceListOfPolesNumber, false},
      {"moment", ReduceListOfPolesMoment, false},
      {"fermi", [](ListOfPoles* P, unsigned n) { ReduceListOfPolesNumberFermi(P, n, 0.1); }, false},
      {"sqrt number", ReduceSqrtListOfPolesNumber, true},
      {"sqrt moment", ReduceSqrtListOfPolesMoment, true},
      {"sqrt fermi", [](ListOfPoles* P, unsigned n) { ReduceSqrtListOfPolesNumberFermi(P, n, 0.1); }, true},
  };
  for (const Case& c : cases) {
    for (unsigned target : {1u, 2u, 5u}) {
      ListOfPoles P = RandomPoles(40, 11 + target);
      const auto before = Moments(P, c.amplitudes);
      c.reduce(&P, target);
      EXPECT_EQ(P.N, target) << c.name;
      EXPECT_TRUE(Sorted(P)) << c.name;
      const auto after = Moments(P, c.amplitudes);
      EXPECT_NEAR(after.first, before.first, 1e-12) << c.name << " to " << target;
      EXPECT_NEAR(after.second, before.second, 1e-12) << c.name << " to " << target;
      FreeListOfPoles(&P);
    }
  }
}

TEST(PoleReduction, ReductionByNumberWorkedExamples) {
  ListOfPoles P = MakePoles({0, 1, 2}, {1, 0.1, 1});
  ReduceListOfPolesNumber(&P, 2);
  ASSERT_EQ(P.N, 2u);
  EXPECT_NEAR(P.a[0], 0.05 / 1.05, 1e-15);
  EXPECT_NEAR(P.a[1], 2 - 0.05 / 1.05, 1e-15);
  EXPECT_NEAR(P.b[0], 1.05, 1e-15);
  EXPECT_NEAR(P.b[1], 1.05, 1e-15);
  FreeListOfPoles(&P);

  // mu = 0.5: the middle pole (above mu, its lower neighbour below) goes whole to the pole at 2.
  P = MakePoles({0, 1, 2}, {1, 0.1, 1});
  ReduceListOfPolesNumberFermi(&P, 2, 0.5);
  EXPECT_EQ(P.b[0], 1);
  EXPECT_EQ(P.a[0], 0);
  EXPECT_NEAR(P.b[1], 1.1, 1e-15);
  EXPECT_NEAR(P.a[1], 2 - 0.1 / 1.1, 1e-15);
  FreeListOfPoles(&P);

  // A pole of weight 0 is dropped without touching its neighbours; a pole on top of its upper
  // neighbour gives it all its weight without moving it.
  P = MakePoles({0, 1, 2}, {1, 0, 1});
  ReduceListOfPolesNumber(&P, 2);
  EXPECT_EQ(P.a[0], 0);
  EXPECT_EQ(P.a[1], 2);
  EXPECT_EQ(P.b[1], 1);
  FreeListOfPoles(&P);
  P = MakePoles({0, 2, 2}, {1, 0.1, 1});
  ReduceListOfPolesNumber(&P, 2);
  EXPECT_EQ(P.a[1], 2);
  EXPECT_NEAR(P.b[1], 1.1, 1e-15);
  EXPECT_EQ(P.b[0], 1);
  FreeListOfPoles(&P);

  // Moment reduction to one pole: the weight and the mean energy. To none: an empty list.
  P = MakePoles({0, 2}, {1, 3});
  ReduceListOfPolesMoment(&P, 1);
  ASSERT_EQ(P.N, 1u);
  EXPECT_EQ(P.a[0], 1.5);
  EXPECT_EQ(P.b[0], 4);
  ReduceListOfPolesNumber(&P, 0);
  EXPECT_EQ(P.N, 0u);
  EXPECT_EQ(P.a, nullptr);
  FreeListOfPoles(&P);

  // Fewer poles than the target: nothing changes, not even the order.
  P = MakePoles({1, 0}, {1, 1});
  ReduceListOfPolesNumber(&P, 3);
  EXPECT_EQ(P.a[0], 1);
  FreeListOfPoles(&P);
}

TEST(PoleReduction, ReductionByWeightAndSpacing) {
  ListOfPoles P = MakePoles({0, 0.3, 0.6, 2.0}, {1, 1, 1, 1});
  ReduceListOfPolesSpacing(&P, 1);
  ASSERT_EQ(P.N, 3u);
  EXPECT_NEAR(P.a[0], 0.15, 1e-15);
  EXPECT_EQ(P.b[0], 2);
  EXPECT_EQ(P.a[1], 0.6);
  EXPECT_EQ(P.a[2], 2.0);
  EXPECT_EQ(P.b[2], 1);
  FreeListOfPoles(&P);

  P = RandomPoles(30, 5);
  const auto before = Moments(P);
  Quietly([&] { ReduceListOfPolesWeigth(&P, 0.3, 0.0); });
  EXPECT_LT(P.N, 30u);
  EXPECT_TRUE(Sorted(P));
  EXPECT_NEAR(Moments(P).first, before.first, 1e-12);
  EXPECT_NEAR(Moments(P).second, before.second, 1e-12);
  FreeListOfPoles(&P);

  // The lowest pole, alone below Ef, goes to the pole above with a message.
  P = MakePoles({-1, 1, 2}, {0.01, 1, 1});
  const std::string printed = CapturedStdout([&] { ReduceListOfPolesWeigth(&P, 0.1, 0.0); });
  EXPECT_NE(printed.find("below Ef, removed pole"), std::string::npos);
  ASSERT_EQ(P.N, 2u);
  EXPECT_NEAR(P.b[0], 1.01, 1e-15);
  EXPECT_NEAR(P.a[0], (-0.01 + 1) / 1.01, 1e-15);
  FreeListOfPoles(&P);

  P = MakePoles({0.5}, {0.01});
  ReduceListOfPolesWeigth(&P, 0.1, 0.0);
  EXPECT_EQ(P.N, 0u);
  FreeListOfPoles(&P);
}

TEST(PoleReduction, SubtractionKeepsMomentsAndReportsDeficits) {
  ListOfPoles A = MakePoles({1, 2}, {1, 1});
  ListOfPoles B = MakePoles({1.5}, {0.5});
  ASSERT_EQ(SubtractListOfPoles(&A, B), 0);
  EXPECT_NEAR(A.b[0], 0.75, 1e-15);
  EXPECT_NEAR(A.b[1], 0.75, 1e-15);
  FreeListOfPoles(&A);
  FreeListOfPoles(&B);

  // B inside the range of A: zeroth and first moments subtract exactly.
  A = RandomPoles(20, 3);
  for (uint32_t j = 0; j < A.N; ++j) A.b[j] += 1;
  A.a0 = 0.4;
  B = MakePoles({-1, 0.2, 1.3}, {0.1, 0.2, 0.15}, 0.1);
  const auto ma = Moments(A), mb = Moments(B);
  ASSERT_EQ(SubtractListOfPoles(&A, B), 0);
  EXPECT_NEAR(A.a0, 0.3, 1e-15);
  EXPECT_NEAR(Moments(A).first, ma.first - mb.first, 1e-12);
  EXPECT_NEAR(Moments(A).second, ma.second - mb.second, 1e-12);
  FreeListOfPoles(&A);
  FreeListOfPoles(&B);

  // Taking more than there is leaves a negative leading weight: code 2. An empty A: code 1.
  A = MakePoles({0, 1}, {0.1, 0.1});
  B = MakePoles({0.5}, {1});
  StdoutCapture capture;
  EXPECT_EQ(SubtractListOfPoles(&A, B), 2);
  for (uint32_t j = 0; j < A.N; ++j) EXPECT_TRUE(std::isfinite(A.a[j]) && std::isfinite(A.b[j]));
  ListOfPoles none;
  EXPECT_EQ(SubtractListOfPoles(&none, B), 1);
  EXPECT_EQ(capture.Text().substr(0, 35), "SubtractListOfPoles returned with A");
  FreeListOfPoles(&A);
  FreeListOfPoles(&B);
}

TEST(PoleReduction, ValenceAndConductionCutsShareTheWeight) {
  ListOfPoles S = MakePoles({-2, -0.3, 0.1, 0.4, 1.5}, {1, 0.5, 0.8, 0.6, 1});
  ListOfPoles V, C;
  ASSERT_EQ(ListOfPolesCopyVal(&V, S, 0.0, 0.5), 0);
  ASSERT_EQ(ListOfPolesCopyCon(&C, S, 0.0, 0.5), 0);
  EXPECT_EQ(V.N, 4u);
  EXPECT_EQ(C.N, 4u);
  EXPECT_TRUE(Sorted(V) && Sorted(C));
  const auto ms = Moments(S), mv = Moments(V), mc = Moments(C);
  EXPECT_NEAR(mv.first + mc.first, ms.first, 1e-14);
  EXPECT_NEAR(mv.second + mc.second, ms.second, 1e-14);
  // The pole at -0.3 keeps (0.5 + 0.3) / 1 of its weight in the valence part.
  EXPECT_NEAR(V.b[1], 0.4, 1e-15);
  FreeListOfPoles(&V);
  FreeListOfPoles(&C);
  FreeListOfPoles(&S);
}
