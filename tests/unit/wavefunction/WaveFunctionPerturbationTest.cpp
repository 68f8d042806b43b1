// Perturbation-split wave functions: the numbering of the members of an order, the life cycle
// and the member-wise algebra of an expansion.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "TestSupport.h"
#include "WaveFunctionTestUtil.h"
#include "wavefunction/WaveFunctionConstruction.h"
#include "wavefunction/WaveFunctionNorms.h"
#include "wavefunction/WaveFunctionPerturbation.h"

namespace {

using List = std::vector<uint32_t>;

// The vector must already have n entries, because the numbering function writes through a bare
// pointer. The entries it gets back add up to the order k.
List ToList(uint32_t index, uint32_t n, uint32_t k) {
  List list(n);
  PerturbationOrderIndexToList(index, list.data(), n, k);
  return list;
}

uint32_t ToIndex(const List& list, uint32_t k) {
  // The preset value lies far above the member counts used here, of which the largest is 56 for
  // n=4 and k=5. A call that leaves the output unwritten therefore fails the comparison.
  uint32_t index = 12345;
  PerturbationOrderListToIndex(list.data(), &index, static_cast<uint32_t>(list.size()), k);
  return index;
}

// An expansion of 2 perturbations and 3 orders (1 + 2 + 3 members) with a few real elements.
WaveFunctionPerturbationType SmallExpansion(uint32_t complex) {
  // The record starts zeroed and both counts are set before the init call, which takes the number
  // of members of an order from them.
  WaveFunctionPerturbationType psi{};
  psi.NPerturbation = 2;
  psi.NOrder = 3;
  EXPECT_EQ(WaveFunctionPerturbationInitAll(&psi, 32, 0, complex, 6), 0);
  // A row is {order, key, member, real part}. Key 5 lies in both members of order 1, and key 7
  // lies in order 0 as well as in member 1 of order 2, so an add that reaches the wrong member
  // shows up. Member 0 of order 2 stays empty.
  const double values[][4] = {{1, 5, 0, 0}, {2, 7, 1, 3}, {2, 9, 2, -1}, {1, 5, 1, 0.5}, {0, 7, 0, 2}};
  for (const auto& v : values) {
    const auto det = TestDet(static_cast<uint32_t>(v[1]));
    // EXPECT is used because the ASSERT macros only compile in functions that return void.
    EXPECT_EQ(WaveFunctionPerturbationAddElement(&psi, det.data(), static_cast<uint32_t>(v[0]),
                                                 static_cast<uint32_t>(v[2]), v[3], complex ? 0.25 : 0.0),
              0);
  }
  return psi;
}

TEST(WaveFunctionPerturbation, OptionsAreBinomialCoefficients) {
  // Pascal's triangle: choose[a][b] = binomial(a, b).
  std::vector<std::vector<uint32_t>> choose(16, std::vector<uint32_t>(16, 0));
  // Sixteen rows are enough, since the largest row read below is k + n - 1 = 7 + 7 - 1 = 13.
  for (int a = 0; a < 16; ++a) {
    choose[a][0] = 1;
    // For a = 0 this loop does not run, so row -1 is not touched. For b = a the second term is the
    // zero left by the initialisation.
    for (int b = 1; b <= a; ++b) choose[a][b] = choose[a - 1][b - 1] + choose[a - 1][b];
  }
  for (uint32_t k = 0; k < 8; ++k) {
    // Without perturbations there is no member at all, not even for order 0. The binomial formula
    // would need column -1 here, so n = 0 is checked apart from the loop.
    EXPECT_EQ(PerturbationOptions(0, k), 0u);
    // The count is the number of ways to split k over n entries. For n=3 and k=2 it is
    // choose[4][2] = 6: 200, 110, 101, 020, 011 and 002.
    for (uint32_t n = 1; n < 8; ++n)
      EXPECT_EQ(PerturbationOptions(n, k), choose[k + n - 1][n - 1]) << n << " " << k;
  }
  // Literal values keep part of the check independent of the table built above.
  EXPECT_EQ(PerturbationOptions(2, 2), 3u);
  EXPECT_EQ(PerturbationOptions(3, 2), 6u);
}

TEST(WaveFunctionPerturbation, NumberingIsABijectionInDescendingOrder) {
  // These three literals fix the direction of the numbering. A round trip alone would also accept
  // an ascending order.
  EXPECT_EQ(ToList(0, 2, 2), (List{2, 0}));
  EXPECT_EQ(ToList(1, 2, 2), (List{1, 1}));
  EXPECT_EQ(ToList(2, 2, 2), (List{0, 2}));
  for (uint32_t n = 1; n <= 4; ++n) {
    for (uint32_t k = 0; k <= 5; ++k) {
      const uint32_t count = PerturbationOptions(n, k);
      std::set<List> seen;
      // The empty list is less than any other list, so the comparison below has to leave out index
      // 0.
      List previous;
      for (uint32_t index = 0; index < count; ++index) {
        const List list = ToList(index, n, k);
        uint32_t sum = 0;
        for (uint32_t e : list) sum += e;
        EXPECT_EQ(sum, k);
        EXPECT_EQ(ToIndex(list, k), index) << "n=" << n << " k=" << k;
        // First entry from k down, the rest by the same rule: lexicographically descending.
        if (index > 0) {
          // Vectors compare lexicographically. The strict comparison also rules out two
          // neighbouring indices with the same list.
          EXPECT_GT(previous, list);
        }
        previous = list;
        seen.insert(list);
      }
      // As many different lists as members, each with the sum k, means that no list of this order
      // is left out.
      EXPECT_EQ(seen.size(), count);
    }
  }
}

TEST(WaveFunctionPerturbation, RaisingAndLoweringAnEntry) {
  struct Case {
    uint32_t p, index, newIndex;
    int sign;
  };
  // With n=2 and k=2, index 0 is {2, 0}. Raising entry 1 gives {2, 1}, which is index 1 among
  // {3,0}, {2,1}, {1,2}, {0,3}, and raising entry 0 gives {3, 0}, index 0. Index 1 is {1, 1}, and
  // raising its entry 1 gives {1, 2}, index 2, with sign -1.
  for (const Case& c : {Case{1, 0, 1, 1}, Case{0, 0, 0, 1}, Case{1, 1, 2, -1}}) {
    // Neither 99 nor 5 is a possible answer, so an output left unwritten is noticed.
    uint32_t newIndex = 99;
    int sign = 5;
    AddPerturbationIndex(c.p, c.index, 2, 2, &newIndex, &sign);
    EXPECT_EQ(newIndex, c.newIndex);
    EXPECT_EQ(sign, c.sign);
  }
  uint32_t untouched = 77;
  int sign = 5;
  // Entry 1 of {2, 0} is already 0 and cannot be lowered. The sign 0 reports this and the index
  // keeps its old value, so a caller has to look at the sign before it uses the index.
  RemovePerturbationIndex(1, 0, 2, 2, &untouched, &sign);
  EXPECT_EQ(sign, 0);
  EXPECT_EQ(untouched, 77u);

  for (uint32_t n = 1; n <= 4; ++n) {
    for (uint32_t k = 0; k <= 4; ++k) {
      for (uint32_t index = 0; index < PerturbationOptions(n, k); ++index) {
        for (uint32_t p = 0; p < n; ++p) {
          uint32_t up = 0, back = 0;
          int s1 = 0, s2 = 0;
          AddPerturbationIndex(p, index, n, k, &up, &s1);
          List raised = ToList(index, n, k);
          ++raised[p];
          // The raised list belongs to order k + 1, so both its decoding here and the lowering
          // below take k + 1.
          EXPECT_EQ(ToList(up, n, k + 1), raised);
          RemovePerturbationIndex(p, up, n, k + 1, &back, &s2);
          EXPECT_EQ(back, index);
          // With integers the product is 1 only if both signs are 1 or both are -1. It also
          // excludes the sign 0 of a refused step, and the initial zeros if a sign was not
          // written.
          EXPECT_EQ(s1 * s2, 1);
        }
      }
    }
  }
}

TEST(WaveFunctionPerturbation, UniformDrawsLieInTheUnitInterval) {
  SeedSharedUniformRandom(7);
  const double first = SharedUniformRandom();
  for (int i = 0; i < 1000; ++i) {
    const double x = SharedUniformRandom();
    EXPECT_GE(x, 0.0);
    EXPECT_LT(x, 1.0);
    // The draws are multiples of 1/32768. Scaling by a power of two is exact in a double, so
    // comparing with the floor needs no tolerance.
    EXPECT_EQ(x * 32768, std::floor(x * 32768));
  }
  // After a thousand draws the same seed must bring back the first value, so seeding has to reset
  // the whole state of the generator.
  SeedSharedUniformRandom(7);
  EXPECT_EQ(SharedUniformRandom(), first);
}

TEST(WaveFunctionPerturbation, NormalisationMakesTheDotProductOne) {
  for (const uint32_t complex : {0u, 1u}) {
    WaveFunctionPerturbationType psi = SmallExpansion(complex);
    double squares = 0, value = 0;
    // In the real case the squares are 4 + 0 + 0.25 + 9 + 1 = 14.25. In the complex case each of
    // the five elements adds 0.25 * 0.25 to that.
    for (uint32_t k = 0; k < psi.NOrder; ++k)
      for (uint32_t j = 0; j < PerturbationOptions(2, k); ++j)
        squares += WaveFunctionCalculateNormSqr(psi.Order[k][j], &value);
    double before = 0, im = 0;
    const auto det = TestDet(7);
    // Member 1 of order 2 holds 3 on key 7. After normalising, the real case expects 3 /
    // sqrt(14.25), about 0.795, so one common factor is applied rather than one per member.
    WaveFunctionPerturbationPrefactorDet(psi, det.data(), 2, 1, &before, &im);
    ASSERT_EQ(WaveFunctionPerturbationNormalize(&psi), 0);
    double re = 0;
    WaveFunctionPerturbationDotProduct(psi, psi, &re, &im);
    EXPECT_NEAR(re, 1.0, 1e-14);
    EXPECT_NEAR(im, 0.0, 1e-14);
    // The same-basis form may be used because both arguments are the same expansion.
    WaveFunctionPerturbationDotProductSameBasis(psi, psi, &re, &im);
    EXPECT_NEAR(re, 1.0, 1e-14);
    double after = 0;
    WaveFunctionPerturbationPrefactorDet(psi, det.data(), 2, 1, &after, &im);
    EXPECT_NEAR(after, before / std::sqrt(squares), 1e-15);
    // The norm keeps its definition: the sum of the members' norms, here above 1.
    double norm = 0;
    double sumOfNorms = 0;
    for (uint32_t k = 0; k < psi.NOrder; ++k)
      for (uint32_t j = 0; j < PerturbationOptions(2, k); ++j)
        sumOfNorms += WaveFunctionCalculateNorm(psi.Order[k][j], &value);
    EXPECT_DOUBLE_EQ(WaveFunctionPerturbationCalculateNorm(psi, &norm), sumOfNorms);
    EXPECT_EQ(norm, sumOfNorms);
    EXPECT_GT(norm, 1.0);
    WaveFunctionPerturbationFree(&psi);
    // The second release checks that the first one leaves a record that can be released again.
    WaveFunctionPerturbationFree(&psi);
  }
}

TEST(WaveFunctionPerturbation, ZeroExpansionsAndNoPerturbations) {
  WaveFunctionPerturbationType zero{};
  zero.NPerturbation = 3;
  zero.NOrder = 2;
  ASSERT_EQ(WaveFunctionPerturbationInitAll(&zero, 8, 0, 0, 4), 0);
  // A zero expansion has no norm to divide by. The call still reports success, and the dot product
  // below stays exactly 0 instead of becoming NaN.
  EXPECT_EQ(WaveFunctionPerturbationNormalize(&zero), 0);
  double re = -1, im = -1;
  WaveFunctionPerturbationDotProduct(zero, zero, &re, &im);
  EXPECT_EQ(re, 0.0);
  EXPECT_EQ(QWaveFunctionPerturbationMinimumBloksAlocated(zero), 1);
  WaveFunctionPerturbationFree(&zero);

  WaveFunctionPerturbationType none{};
  none.NPerturbation = 0;
  none.NOrder = 3;
  ASSERT_EQ(WaveFunctionPerturbationInitAll(&none, 8, 0, 0, 4), 0);
  // The array of orders exists and can be indexed, but an order without members has a null
  // pointer.
  for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(none.Order[k], nullptr);
  double norm = -1;
  EXPECT_EQ(WaveFunctionPerturbationCalculateNorm(none, &norm), 0.0);
  EXPECT_EQ(norm, 0.0);
  // The member-wise operations have nothing to visit here and still succeed. Only the add further
  // down, which names a member, has to fail.
  EXPECT_EQ(WaveFunctionPerturbationMultiply(none, 2.0, 1.0), 0);
  EXPECT_EQ(WaveFunctionPerturbationNormalize(&none), 0);
  EXPECT_EQ(WaveFunctionPerturbationRandomize(&none), 0);
  WaveFunctionPerturbationTruncateBasis(&none, 0.1);
  const auto det = TestDet(1);
  const std::string out = CapturedStdout(
      [&] { EXPECT_EQ(WaveFunctionPerturbationAddElement(&none, det.data(), 0, 0, 1.0, 0.0), 1); });
  EXPECT_EQ(out, "Error in WaveFunctionPerturbationAddElement: no member 0 of order 0\n");
  WaveFunctionPerturbationFree(&none);
  EXPECT_EQ(none.Order, nullptr);
}

TEST(WaveFunctionPerturbation, KindConversionsAndModeChangesWorkMemberByMember) {
  WaveFunctionPerturbationType psi = SmallExpansion(0);
  const TestCoefficients member = TestContents(psi.Order[2][1]);
  // Source and target are the same record, so the conversion has to work in place.
  ASSERT_EQ(MakeComplexWaveFunctionPerturbationFromReal(&psi, psi), 0);
  for (uint32_t k = 0; k < psi.NOrder; ++k)
    for (uint32_t j = 0; j < PerturbationOptions(2, k); ++j) EXPECT_EQ(psi.Order[k][j].QComplex, 1u);
  // The contents compare as complex numbers, so a real member equals its complex form with zero
  // imaginary parts.
  EXPECT_EQ(TestContents(psi.Order[2][1]), member);
  ASSERT_EQ(MakeRealWaveFunctionPerturbationFromComplex(psi, &psi), 0);
  EXPECT_EQ(psi.Order[2][1].QComplex, 0u);

  // Inserting a mode and removing it again gives the members back.
  WaveFunctionPerturbationType wider{}, back{};
  // The modes are 0 to 31, so position 32 appends the new mode at the end and is still allowed.
  ASSERT_EQ(WaveFunctionPerturbationAddFermion(psi, &wider, 32, 0), 0);
  EXPECT_EQ(wider.Order[1][0].NFermion, 33u);
  ASSERT_EQ(WaveFunctionPerturbationRemoveFermion(wider, &back, 32), 0);
  double re = 0, im = 0, original = 0;
  // If the members came back unchanged, their overlap with the originals equals the original's
  // overlap with itself.
  WaveFunctionPerturbationDotProduct(back, psi, &re, &im);
  WaveFunctionPerturbationDotProduct(psi, psi, &original, &im);
  EXPECT_NEAR(re, original, 1e-14);
  WaveFunctionPerturbationFree(&back);
  WaveFunctionPerturbationFree(&wider);

  // Position 40 lies beyond the 32 modes, so the add fails. The target is released afterwards all
  // the same.
  const std::string out =
      CapturedStdout([&] { EXPECT_EQ(WaveFunctionPerturbationAddFermion(psi, &wider, 40, 0), 1); });
  EXPECT_NE(out.find("WaveFunctionAddFermion failed in WaveFunctionPerturbationAddFermion\n"),
            std::string::npos);
  WaveFunctionPerturbationFree(&wider);
  WaveFunctionPerturbationFree(&psi);
}

TEST(WaveFunctionPerturbation, SumsNotAvailableReportFailure) {
  WaveFunctionPerturbationType a = SmallExpansion(0);
  WaveFunctionPerturbationType b = SmallExpansion(0);
  double before = 0, im = 0;
  WaveFunctionPerturbationDotProduct(a, a, &before, &im);
  std::string out = CapturedStdout([&] {
    EXPECT_EQ(WaveFunctionPerturbationAddSameBasis(&a, b), 1);
    EXPECT_EQ(WaveFunctionPerturbationAddMultipliedConserveBasis(&a, b, 2.0), 1);
    EXPECT_EQ(WaveFunctionPerturbationAddComplexMultipliedUnionBasis(&a, b, 1.0, 1.0), 1);
  });
  EXPECT_EQ(out, "To do\nTo do\nTo do\n");
  out = CapturedStdout([&] {
    EXPECT_EQ(WaveFunctionPerturbationOrthogonalize(&a, &b, 1), 1);
    EXPECT_EQ(WaveFunctionPerturbationOrthogonalizeConserveBasis(&a, &b, 0), 0);
  });
  EXPECT_EQ(out, "To do\n");
  double after = 0;
  WaveFunctionPerturbationDotProduct(a, a, &after, &im);
  // The comparison is exact because a must not have been touched. Any added part of b, which has
  // the same contents as a, would change this value.
  EXPECT_EQ(after, before);
  WaveFunctionPerturbationFree(&a);
  WaveFunctionPerturbationFree(&b);
}

}  // namespace
