// Wave-function arithmetic: identities of the additions in every basis form and kind,
// promotion bands, scaling, conjugation, and putting lists on one basis.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

#include "TestSupport.h"
#include "WaveFunctionTestUtil.h"
#include "wavefunction/WaveFunctionArithmetic.h"

namespace {

using C = std::complex<double>;

// Equal sizes plus a hit for each wanted key mean the two key sets are identical. The tolerance is
// absolute, so passing 0 demands exact equality. A failed ASSERT leaves only this helper, and the
// calling test goes on.
void ExpectNear(const TestCoefficients& got, const TestCoefficients& want, double tol = 1e-13) {
  ASSERT_EQ(got.size(), want.size());
  for (const auto& [key, value] : want) {
    auto it = got.find(key);
    ASSERT_NE(it, got.end()) << "key " << key;
    EXPECT_NEAR(it->second.real(), value.real(), tol) << "key " << key;
    EXPECT_NEAR(it->second.imag(), value.imag(), tol) << "key " << key;
  }
}

// Reference a + f*b on the union of the keys.
TestCoefficients Combine(const TestCoefficients& a, const TestCoefficients& b, C f, bool conserve = false) {
  // Starting from a copy of a keeps the determinants that b lacks. A key new to a is created as
  // zero by the map and ends as f * value, unless conserve skips it.
  TestCoefficients out = a;
  for (const auto& [key, value] : b) {
    if (conserve && !a.count(key)) continue;
    out[key] += f * value;
  }
  return out;
}

// 0 stands for a real function and 1 for a complex one, the same values that QComplex takes.
struct Kinds {
  uint32_t target, source;
};

class KindPairs : public testing::TestWithParam<Kinds> {};
INSTANTIATE_TEST_SUITE_P(All, KindPairs, testing::Values(Kinds{0, 0}, Kinds{0, 1}, Kinds{1, 0}, Kinds{1, 1}));

// a + f*b - f*b = a in the union basis, and a + f*b matches the reference in the union and
// conserved forms; the kind of the result follows the operands and the factor.
TEST_P(KindPairs, UnionAndConserveAdditionsMatchTheReference) {
  const Kinds k = GetParam();
  const TestCoefficients a = TestSpread(40000, 5, 3, k.target);           // three blocks
  const TestCoefficients b = TestSpread(30000, 50000, 2, k.source, 1.0);  // overlaps a partly
  // Each factor selects one entry point: 1 the plain sum, -0.75 the real multiple, 0.5 - 2i the
  // complex multiple.
  for (const C f : {C(1, 0), C(-0.75, 0), C(0.5, -2)}) {
    WaveFunctionType t = TestFunction(k.target, a, 14);
    WaveFunctionType s = TestFunction(k.source, b, 14);
    // Only two real operands with a real factor leave the result real. One complex operand or an
    // imaginary part in f is enough to promote it.
    const bool complexResult = k.target || k.source || f.imag() != 0;
    int rc = f == C(1, 0)    ? WaveFunctionAddUnionBasis(&t, s)
             : f.imag() == 0 ? WaveFunctionAddMultipliedUnionBasis(&t, s, f.real())
                             : WaveFunctionAddComplexMultipliedUnionBasis(&t, s, f.real(), f.imag());
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(t.QComplex, complexResult ? 1u : 0u);
    ExpectNear(TestContents(t), Combine(a, b, f));
    // The complex form undoes all three additions, also those made by the plain and the real form.
    // For a real f its imaginary argument is then a negative zero.
    ASSERT_EQ(WaveFunctionAddComplexMultipliedUnionBasis(&t, s, -f.real(), -f.imag()), 0);
    TestCoefficients back = a;
    for (const auto& [key, value] : b) back[key] += 0.0;  // the basis keeps b's determinants
    ExpectNear(TestContents(t), back);
    WaveFunctionFree(&t);

    // The conserved forms need a fresh target, because the union addition has already grown the
    // basis of the first one. The old storage is released before the struct is overwritten.
    t = TestFunction(k.target, a, 14);
    rc = f == C(1, 0)    ? WaveFunctionAddConserveBasis(&t, s)
         : f.imag() == 0 ? WaveFunctionAddMultipliedConserveBasis(&t, s, f.real())
                         : WaveFunctionAddComplexMultipliedConserveBasis(&t, s, f.real(), f.imag());
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(t.QComplex, complexResult ? 1u : 0u);
    ExpectNear(TestContents(t), Combine(a, b, f, true));
    WaveFunctionFree(&t);
    WaveFunctionFree(&s);
  }
}

// The same-basis forms on a shared basis give the same as the look-up forms.
TEST_P(KindPairs, SameBasisAdditionsMatchTheReference) {
  const Kinds k = GetParam();
  const TestCoefficients a = TestSpread(20000, 5, 3, k.target);
  const TestCoefficients b = TestSpread(20000, 5, 3, k.source, 2.0);
  for (const C f : {C(1, 0), C(2.5, 0), C(0.5, -2)}) {
    WaveFunctionType t = TestFunction(k.target, a, 12);
    WaveFunctionType s{};
    // s takes over t's basis instead of building its own, which is the precondition of the
    // same-basis forms.
    ASSERT_EQ(WaveFunctionInitCopyBasis(&s, t), 0);
    if (k.source) MakeComplexWaveFunctionFromReal(&s, s);
    for (uint32_t i = 1; i <= t.N; ++i) {
      // Those forms pair element i with element i and look nothing up, so b's values have to be
      // laid out in t's order. a and b cover the same keys, otherwise at() would throw.
      const C v = b.at(TestKeyOf(t, i));
      WaveFunctionRe(s, i) = v.real();
      if (k.source) WaveFunctionIm(s, i) = v.imag();
    }
    const int rc = f == C(1, 0)    ? WaveFunctionAddSameBasis(&t, s)
                   : f.imag() == 0 ? WaveFunctionAddMultipliedSameBasis(&t, s, f.real())
                                   : WaveFunctionAddComplexMultipliedSameBasis(&t, s, f.real(), f.imag());
    ASSERT_EQ(rc, 0);
    ExpectNear(TestContents(t), Combine(a, b, f));
    // Elements are numbered from 1. Entry 0 belongs to no determinant and must still be zero after
    // the addition.
    EXPECT_EQ(WaveFunctionRe(t, 0), 0.0);
    // s owns only its coefficients. The basis is t's and is released once, by the full free that
    // follows.
    WaveFunctionFreeValues(&s);
    WaveFunctionFree(&t);
  }
}

// The union add looks up on the team and appends on one thread: whatever the team, the
// coefficients match the reference and the grown basis is the union of the two, for sources
// below and above the size kept on the stack.
TEST(WaveFunctionArithmetic, UnionAddAgreesAcrossThreadCounts) {
  // omp_set_num_threads stays in force after this test, so the previous value is kept and set
  // again on the last line.
  const int saved = omp_get_max_threads();
  for (const uint32_t kind : {0u, 1u}) {
    for (const uint32_t n : {100u, 5000u}) {
      const TestCoefficients a = TestSpread(n, 5, 3, kind);
      const TestCoefficients b = TestSpread(n, 5 + 3 * (n / 2), 2, kind, 1.0);  // shares part of a
      // A real pair gets a factor with zero imaginary part, so the same entry point is run for
      // purely real and for purely complex data.
      const C f(0.5, kind ? -2.0 : 0.0);
      const TestCoefficients want = Combine(a, b, f);
      for (const int threads : {1, 3, 8}) {
        omp_set_num_threads(threads);
        // The addition changes its target in place, so each team size starts from newly built
        // operands.
        WaveFunctionType t = TestFunction(kind, a, 12);
        WaveFunctionType s = TestFunction(kind, b, 12);
        ASSERT_EQ(WaveFunctionAddComplexMultipliedUnionBasis(&t, s, f.real(), f.imag()), 0);
        // A determinant appended twice would count twice in t.N but collapse into one key of the
        // map. Only both size checks together rule that out.
        ASSERT_EQ(t.N, want.size());
        const TestCoefficients got = TestContents(t);
        ASSERT_EQ(got.size(), want.size());  // no determinant twice
        for (const auto& [key, value] : want) {
          // The bound is relative to the wanted value. The added 1e-300 keeps it above zero where
          // the value is 0, though at 1e-312 it still asks for practically exact agreement.
          EXPECT_NEAR(std::abs(got.at(key) - value), 0, 1e-12 * (std::abs(value) + 1e-300)) << key;
        }
        WaveFunctionFree(&t);
        WaveFunctionFree(&s);
      }
    }
  }
  omp_set_num_threads(saved);
}

TEST(WaveFunctionArithmetic, UnionFormEdgeCases) {
  const TestCoefficients a = {{1, 1.0}, {2, -2.0}, {3, 0.5}};
  WaveFunctionType t = TestFunction(0, a);
  // Target and source are the same function here, so the addition reads the coefficients it is
  // writing. Each must be doubled exactly once: 1, -2, 0.5 become 2, -4, 1.
  ASSERT_EQ(WaveFunctionAddUnionBasis(&t, t), 0);  // doubles, basis unchanged
  ExpectNear(TestContents(t), {{1, 2.0}, {2, -4.0}, {3, 1.0}});
  EXPECT_EQ(t.N, 3u);
  ASSERT_EQ(WaveFunctionAddMultipliedUnionBasis(&t, t, -1), 0);
  // Coefficients that cancel to zero do not remove their determinants. The three keys stay in the
  // basis.
  ExpectNear(TestContents(t), {{1, 0.0}, {2, 0.0}, {3, 0.0}});

  WaveFunctionType empty = MakeTestFunction(0, 4);
  // An empty source is valid input: the call succeeds and the target keeps its three determinants.
  ASSERT_EQ(WaveFunctionAddUnionBasis(&t, empty), 0);
  EXPECT_EQ(t.N, 3u);
  // Into an empty target: the source's determinants in reverse order, zeros included.
  WaveFunctionType s = TestFunction(0, {{7, 0.0}, {8, 1.0}, {9, 0.0}});
  ASSERT_EQ(WaveFunctionAddUnionBasis(&empty, s), 0);
  ASSERT_EQ(empty.N, 3u);
  EXPECT_EQ(TestKeyOf(empty, 1), 9u);
  EXPECT_EQ(TestKeyOf(empty, 3), 7u);
  for (WaveFunctionType* f : {&t, &empty, &s}) WaveFunctionFree(f);
}

TEST(WaveFunctionArithmetic, ConservedAddsDropAbsentAndTinyContributions) {
  WaveFunctionType t = TestFunction(0, {{1, 1.0}});
  WaveFunctionType disjoint = TestFunction(0, {{2, 5.0}});
  // Having no determinant in common is not an error. The call returns 0 and the target is
  // unchanged.
  EXPECT_EQ(WaveFunctionAddConserveBasis(&t, disjoint), 0);
  ExpectNear(TestContents(t), {{1, 1.0}}, 0);
  WaveFunctionType tiny = TestFunction(0, {{1, 1e-307}});
  // The target has to be zero for this check. Added to 1.0, a contribution of 1e-307 would vanish
  // in rounding, and a dropped term would look the same as an added one.
  WaveFunctionRe(t, 1) = 0;
  RealWaveFunctionAddConserveBasis(&t, tiny);
  EXPECT_EQ(WaveFunctionRe(t, 1), 0.0);
  WaveFunctionType ct = TestFunction(1, {{1, 0.0}});
  // 1e-154 is far larger than the 1e-307 of the real case, yet it is dropped too. Its square is
  // 1e-308, so the complex form cuts off at much larger coefficients than the real one.
  WaveFunctionType csmall = TestFunction(1, {{1, C(1e-154, 0)}});
  ComplexWaveFunctionAddConserveBasis(&ct, csmall);
  EXPECT_EQ(WaveFunctionRe(ct, 1), 0.0);
  for (WaveFunctionType* f : {&t, &disjoint, &tiny, &ct, &csmall}) WaveFunctionFree(f);
}

TEST(WaveFunctionArithmetic, PromotionBands) {
  const TestCoefficients a = {{1, 1.0}, {2, 2.0}};
  const TestCoefficients b = {{2, 3.0}, {4, -1.0}};
  WaveFunctionType t = TestFunction(0, a), s = TestFunction(0, b);
  // An imaginary part of 1e-20 beside a real part of 1 is ignored: the result stays real and
  // equals the sum with factor 1 exactly.
  ASSERT_EQ(WaveFunctionAddComplexMultipliedUnionBasis(&t, s, 1, 1e-20), 0);
  EXPECT_EQ(t.QComplex, 0u);
  ExpectNear(TestContents(t), Combine(a, b, 1), 0);
  WaveFunctionFree(&t);
  t = TestFunction(0, a);
  ASSERT_EQ(WaveFunctionAddComplexMultipliedUnionBasis(&t, s, 1, 1e-15), 0);
  EXPECT_EQ(t.QComplex, 1u);
  // The tolerance must be 0, since the default 1e-13 would hide the imaginary parts under test.
  // Key 2 holds 2 + 3 = 5 with an imaginary part of 3e-15.
  ExpectNear(TestContents(t), Combine(a, b, C(1, 1e-15)), 0);

  struct Case {
    double re, im;
    bool complex;
  };
  // Scaling has a wider band than adding: beside a real part of 1, 1e-15 still counts as real and
  // 3e-15 does not. With no real part even 1e-300 promotes, so the band is not a fixed absolute
  // size.
  for (const Case c : {Case{1, 1e-15, false}, Case{1, 3e-15, true}, Case{0, 1e-300, true}}) {
    WaveFunctionType m = TestFunction(0, a);
    ASSERT_EQ(WaveFunctionMultiply(&m, c.re, c.im), 0);
    EXPECT_EQ(m.QComplex, c.complex ? 1u : 0u) << c.im;
    WaveFunctionFree(&m);
  }
  // i * i = -1.
  WaveFunctionMultiply(&t, 0, 1);
  // One factor i turns x + iy into -y + ix, and the second gives -x - iy. Both old parts are
  // needed for each new part, so overwriting x before it is used would show up here.
  WaveFunctionMultiply(&t, 0, 1);
  TestCoefficients minus;
  for (const auto& [key, value] : Combine(a, b, C(1, 1e-15))) minus[key] = -value;
  ExpectNear(TestContents(t), minus, 1e-15);
  WaveFunctionFree(&t);
  WaveFunctionFree(&s);
}

TEST(WaveFunctionArithmetic, ComplexTargetKeepsImaginaryPartsOnRealSource) {
  WaveFunctionType t = TestFunction(1, {{1, C(1, 2)}, {2, C(3, -4)}});
  WaveFunctionType shared{};
  ASSERT_EQ(WaveFunctionInitCopyBasis(&shared, t), 0);
  // shared becomes real but stays on t's basis, which gives a real source for the same-basis form
  // with a complex target.
  MakeRealWaveFunctionFromComplex(shared, &shared);
  WaveFunctionRe(shared, 1) = 10;
  ASSERT_EQ(WaveFunctionAddSameBasis(&t, shared), 0);
  WaveFunctionType r = TestFunction(0, {{2, 5.0}});
  ASSERT_EQ(WaveFunctionAddConserveBasis(&t, r), 0);
  // Key 1 becomes 1 + 10 = 11 from the first addition, key 2 becomes 3 + 5 = 8 from the second.
  // The imaginary parts 2 and -4 must come through both untouched.
  ExpectNear(TestContents(t), {{1, C(11, 2)}, {2, C(8, -4)}}, 0);
  WaveFunctionFreeValues(&shared);
  WaveFunctionFree(&r);
  WaveFunctionFree(&t);
}

TEST(WaveFunctionArithmetic, ConjugationFlipsSignBitsAndRestoresThem) {
  WaveFunctionType t = TestFunction(1, {{1, C(1, 0)}, {2, C(3, -4)}});
  ASSERT_EQ(WaveFunctionConjugate(t), 0);
  // 0.0 and -0.0 compare equal, so only signbit can tell that a zero imaginary part was negated as
  // well.
  EXPECT_TRUE(std::signbit(WaveFunctionIm(t, 1)));
  EXPECT_EQ(WaveFunctionIm(t, 2), 4.0);
  WaveFunctionConjugate(t);
  EXPECT_FALSE(std::signbit(WaveFunctionIm(t, 1)));
  EXPECT_EQ(WaveFunctionIm(t, 2), -4.0);
  WaveFunctionFree(&t);
}

TEST(WaveFunctionArithmetic, MismatchedOperandsAreRefused) {
  WaveFunctionType a = TestFunction(0, {{1, 1.0}, {2, 1.0}});
  WaveFunctionType b = TestFunction(0, TestSpread(20000, 10, 1, false));
  // The capture has to start before the first refused call, because the messages are read from
  // standard output afterwards.
  StdoutCapture capture;
  EXPECT_EQ(WaveFunctionAddSameBasis(&a, b), 1);
  // Determinants of different width cannot be matched with those of a, so the call is refused with
  // the wide function as source and also as target.
  WaveFunctionType wide = MakeTestFunction(0, 4, 64);  // 8-byte determinants
  EXPECT_EQ(WaveFunctionAddUnionBasis(&a, wide), 1);
  EXPECT_EQ(WaveFunctionAddConserveBasis(&wide, a), 1);
  const std::string printed = capture.Text();
  EXPECT_NE(printed.find("Error in WaveFunctionAddSameBasis"), std::string::npos);
  EXPECT_NE(printed.find("Error in WaveFunctionAddUnionBasis"), std::string::npos);
  // Refusal comes before any change: a still holds its two determinants with their exact
  // coefficients.
  ExpectNear(TestContents(a), {{1, 1.0}, {2, 1.0}}, 0);
  for (WaveFunctionType* f : {&a, &b, &wide}) WaveFunctionFree(f);
}

TEST(WaveFunctionArithmetic, ArrayToSameBasis) {
  // The three key sets are disjoint and together give 1 to 6, so the common basis has six
  // determinants. One complex member is enough to make all three complex.
  const TestCoefficients parts[3] = {{{1, 1.0}, {2, 2.0}}, {{3, C(0, 3)}}, {{4, 4.0}, {5, 5.0}, {6, 6.0}}};
  WaveFunctionType list[3] = {TestFunction(0, parts[0]), TestFunction(1, parts[1]),
                              TestFunction(0, parts[2])};
  // A list of one is already on a common basis and keeps its two determinants.
  EXPECT_EQ(WaveFunctionArrayToSameBasis(list, 1), 0);
  EXPECT_EQ(list[0].N, 2u);
  // Twice in a row: the second call finds the members on list[0]'s basis already.
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(WaveFunctionArrayToSameBasis(list, 3), 0);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(list[i].N, 6u);
      EXPECT_EQ(list[i].QComplex, 1u);
      EXPECT_TRUE(QWaveFunctionSameBasis(list[0], list[i]));
      TestCoefficients want;
      // Determinants a member did not have before are present afterwards with coefficient zero.
      for (uint32_t key = 1; key <= 6; ++key) want[key] = parts[i].count(key) ? parts[i].at(key) : 0.0;
      ExpectNear(TestContents(list[i]), want, 0);
    }
  }
  // Copying the struct copies its pointers, so both entries refer to the same coefficients. Such a
  // list is refused.
  WaveFunctionType twice[2] = {list[1], list[1]};
  const std::string printed = CapturedStdout([&] { EXPECT_EQ(WaveFunctionArrayToSameBasis(twice, 2), 1); });
  EXPECT_NE(printed.find("share their storage"), std::string::npos);
  // All members now use the basis of list[0]. The others release only their values, and the basis
  // goes last, together with list[0].
  WaveFunctionFreeValues(&list[1]);
  WaveFunctionFreeValues(&list[2]);
  WaveFunctionFree(&list[0]);
}

}  // namespace
