// Norms, scalar products, normalisation, randomising, truncation and key-list rebuilds of
// wave functions.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "TestSupport.h"
#include "WaveFunctionTestUtil.h"
#include "core/Random.h"
#include "wavefunction/WaveFunctionNorms.h"

namespace {

using C = std::complex<double>;

// <a|b> from the contents, independent of the kernels.
C ReferenceDot(const TestCoefficients& a, const TestCoefficients& b) {
  // The left factor is conjugated. A determinant present in only one of the two functions
  // contributes nothing, so walking through a alone is enough.
  C sum = 0;
  for (const auto& [key, value] : a) {
    auto it = b.find(key);
    if (it != b.end()) sum += std::conj(value) * it->second;
  }
  return sum;
}

// Every element reached from the key list exactly once.
void ExpectChainsValid(const WaveFunctionType& fn) {
  // KeyList holds the first element of each chain and index 0 ends it, so element numbers start at
  // 1. The bound on i is asserted before i is used as an index into seen.
  std::vector<int> seen(fn.N + 1, 0);
  for (size_t slot = 0; slot < WaveFunctionKeyListSize(fn); ++slot) {
    for (uint32_t i = fn.KeyList[slot]; i != 0; i = WaveFunctionNext(fn, i)) {
      ASSERT_LE(i, fn.N);
      // A look-up walks only the chain its hash selects, so an element linked into another slot
      // would never be found even though it is stored.
      ASSERT_EQ(hash(WaveFunctionDet(fn, i), fn.NWord, fn.NBitsKey), slot);
      ++seen[i];
    }
  }
  // A count of 0 is an element no chain reaches, and 2 or more is one linked more than once.
  for (uint32_t i = 1; i <= fn.N; ++i) ASSERT_EQ(seen[i], 1) << "element " << i;
}

TEST(WaveFunctionNorms, NormsAndNormalisation) {
  for (const uint32_t kind : {0u, 1u}) {
    WaveFunctionType empty = MakeTestFunction(kind, 4);
    // Starts at a value no norm can have, so the check below proves that the out parameter is
    // written too.
    double norm = -1;
    EXPECT_EQ(WaveFunctionCalculateNorm(empty, &norm), 0.0);
    EXPECT_EQ(norm, 0.0);
    // The norm is 0 here, and dividing by it would give NaN; the function must stay empty with a
    // clean 0 in slot 0.
    WaveFunctionNormalize(&empty);
    EXPECT_EQ(empty.N, 0u);
    EXPECT_EQ(WaveFunctionRe(empty, 0), 0.0);
    WaveFunctionFree(&empty);

    const TestCoefficients c = TestSpread(40000, 3, 1, kind);
    WaveFunctionType fn = TestFunction(kind, c, 14);
    // std::norm is the squared modulus, so this sum is compared with the squared norm and not with
    // its root.
    double want = 0;
    for (const auto& [key, value] : c) want += std::norm(value);
    EXPECT_NEAR(WaveFunctionCalculateNormSqr(fn, &norm), want, 1e-12 * want);
    WaveFunctionRe(fn, 0) = 99;  // the reserved slot must not count
    WaveFunctionNormalize(&fn);
    EXPECT_NEAR(WaveFunctionCalculateNorm(fn, &norm), 1.0, 1e-14);
    EXPECT_EQ(WaveFunctionRe(fn, 0), 0.0);
    WaveFunctionFree(&fn);
  }
  // The modulus of 3 + 4i is 5, which gives 0.6 and 0.8.
  WaveFunctionType z = TestFunction(1, {{1, C(3, 4)}});
  ComplexWaveFunctionNormalize(&z);
  EXPECT_DOUBLE_EQ(WaveFunctionRe(z, 1), 0.6);
  EXPECT_DOUBLE_EQ(WaveFunctionIm(z, 1), 0.8);
  WaveFunctionFree(&z);
}

// <a|b> = conj <b|a> whichever is larger, against the reference, for every pair of kinds,
// in the different-basis and (for shared bases) the same-basis forms.
TEST(WaveFunctionNorms, ScalarProductsAreConjugateSymmetric) {
  for (const uint32_t ka : {0u, 1u}) {
    for (const uint32_t kb : {0u, 1u}) {
      // Against 1000 elements in a, b is smaller, larger and then equal in number, so each operand
      // gets to be the larger one.
      for (const uint32_t nb : {500u, 3000u, 1000u}) {
        const TestCoefficients a = TestSpread(1000, 1, 2, ka);
        const TestCoefficients b = TestSpread(nb, 1, 3, kb, 0.5);
        WaveFunctionType fa = TestFunction(ka, a), fb = TestFunction(kb, b);
        const C ab = TestDot(fa, fb), ba = TestDot(fb, fa), want = ReferenceDot(a, b);
        EXPECT_NEAR(std::abs(ab - want), 0, 1e-12 * std::abs(want)) << ka << kb << nb;
        EXPECT_NEAR(std::abs(ab - std::conj(ba)), 0, 1e-12 * std::abs(want));
        // The same-basis dispatcher meets operands of different sizes with the look-up form.
        if (fa.N != fb.N) {
          double re, im;
          WaveFunctionDotProductSameBasis(fa, fb, &re, &im);
          EXPECT_NEAR(std::abs(C(re, im) - want), 0, 1e-12 * std::abs(want));
        }
        WaveFunctionFree(&fa);
        WaveFunctionFree(&fb);
      }
    }
  }
  // Shows which side is conjugated: <i|1> is conj(i) * 1 = -i, while <1|i> is i. The third
  // function shares no determinant with the first, so their product is exactly 0.
  WaveFunctionType i = TestFunction(1, {{7, C(0, 1)}}), one = TestFunction(0, {{7, 1.0}});
  EXPECT_EQ(TestDot(i, one), C(0, -1));
  EXPECT_EQ(TestDot(one, i), C(0, 1));
  WaveFunctionType other = TestFunction(1, {{8, C(1, 1)}});
  EXPECT_EQ(TestDot(i, other), C(0, 0));
  for (WaveFunctionType* f : {&i, &one, &other}) WaveFunctionFree(f);
}

TEST(WaveFunctionNorms, SameBasisProductsMatchTheLookUpForm) {
  for (const uint32_t ka : {0u, 1u}) {
    for (const uint32_t kb : {0u, 1u}) {
      WaveFunctionType a = TestFunction(ka, TestSpread(20000, 1, 1, ka), 12);
      WaveFunctionType b{};
      ASSERT_EQ(WaveFunctionInitCopyBasis(&b, a), 0);
      // b starts with the kind of a, so it is converted when the pair is meant to be mixed. This
      // comes before the values are written, because the loop writes imaginary parts only if b has
      // them.
      if (kb && !ka) MakeComplexWaveFunctionFromReal(&b, b);
      if (!kb && ka) MakeRealWaveFunctionFromComplex(b, &b);
      // Both functions have the same determinants in the same order, which is what lets the
      // same-basis form pair elements by index. The new values differ from a's, so the product is
      // not just a squared norm. The reference pairs the elements by key instead.
      for (uint32_t k = 1; k <= b.N; ++k) {
        WaveFunctionRe(b, k) = std::cos(0.01 * k);
        if (kb) WaveFunctionIm(b, k) = std::sin(0.02 * k);
      }
      double re, im;
      WaveFunctionDotProductSameBasis(a, b, &re, &im);
      const C want = ReferenceDot(TestContents(a), TestContents(b));
      EXPECT_NEAR(std::abs(C(re, im) - want), 0, 1e-12 * std::abs(want)) << ka << kb;
      WaveFunctionFreeValues(&b);
      WaveFunctionFree(&a);
    }
  }
}

TEST(WaveFunctionNorms, RandomisingDrawsBoundedValuesAndNormalises) {
  // A fixed seed, so every run draws from the same sequence.
  SharedSrand(7);
  for (const uint32_t kind : {0u, 1u}) {
    WaveFunctionType fn = TestFunction(kind, TestSpread(20000, 1, 1, kind), 12);
    WaveFunctionRandomize(&fn);
    double norm;
    EXPECT_NEAR(WaveFunctionCalculateNorm(fn, &norm), 1.0, 1e-14);
    EXPECT_EQ(fn.N, 20000u);
    EXPECT_EQ(WaveFunctionRe(fn, 0), 0.0);
    // Before the normalisation every part was an integer in -16383..16384: the ratio of
    // any two parts is a ratio of such integers, so a part's largest size is bounded.
    double largest = 0, smallest = 1;
    for (uint32_t k = 1; k <= fn.N; ++k) {
      largest = std::max(largest, std::fabs(WaveFunctionRe(fn, k)));
      // A part drawn as 0 is left out, since it would make the ratio infinite. After normalisation
      // no part exceeds 1 in size, so 1 is a valid start for the minimum.
      if (WaveFunctionRe(fn, k) != 0) smallest = std::min(smallest, std::fabs(WaveFunctionRe(fn, k)));
    }
    // The largest possible size is 16384 and the smallest non-zero one is 1. Normalisation scales
    // both alike, so the ratio keeps this bound, with a little room for rounding.
    EXPECT_LE(largest / smallest, 16384.0 + 1e-9);
    WaveFunctionFree(&fn);
  }
}

TEST(WaveFunctionNorms, TruncationThresholds) {
  WaveFunctionType r = TestFunction(0, {{1, 1e-3}, {2, 1e-6}, {3, -2e-3}});
  // An element stays only if its size is strictly above the threshold: 1e-3 equals it and goes,
  // 1e-6 goes, and -2e-3 stays by its absolute value.
  RealWaveFunctionTruncateBasis(&r, 1e-3);
  ASSERT_EQ(r.N, 1u);
  EXPECT_EQ(r.NBlok, 1u);
  // The survivor moves from element 3 to element 1, so the key list has to follow: determinant 3
  // must still be found, and a removed determinant must give index 0, which means absent.
  EXPECT_EQ(WaveFunctionRe(r, 1), -2e-3);
  EXPECT_EQ(RealWaveFunctionPrefactorDet(r, TestDet(3).data()), -2e-3);
  EXPECT_EQ(WaveFunctionIndexDet(r, TestDet(1).data()), 0u);
  ExpectChainsValid(r);
  WaveFunctionFree(&r);

  // A modulus above eps survives though neither part alone is above it.
  WaveFunctionType c = TestFunction(1, {{1, C(0.8e-3, 0.8e-3)}, {2, C(0.5e-3, 0)}, {3, C(2e-3, 0)}});
  // The modulus of the first is 0.8e-3 * sqrt(2), about 1.13e-3, so it stays; the second has
  // 0.5e-3 and goes.
  ComplexWaveFunctionTruncateBasis(&c, 1e-3);
  EXPECT_EQ(TestContents(c), (TestCoefficients{{1, C(0.8e-3, 0.8e-3)}, {3, C(2e-3, 0)}}));
  // All surviving imaginary parts at most eps: the allowing form turns it real.
  WaveFunctionType d = TestFunction(1, {{1, C(1, 1e-4)}, {2, C(1e-5, 1e-5)}});
  WaveFunctionType e = TestFunction(1, {{1, C(1, 1e-4)}, {2, C(1e-5, 1e-5)}});
  // The second element, with modulus about 1.4e-5, goes in both functions. The imaginary part left
  // is 1e-4, below 1e-3, so d becomes real and loses its imaginary array, while e keeps its kind.
  WaveFunctionTruncateBasis(&d, 1e-3);
  WaveFunctionTruncateBasisDisallowComplexToReal(&e, 1e-3);
  EXPECT_EQ(d.QComplex, 0u);
  EXPECT_EQ(d.ValueIm, nullptr);
  EXPECT_EQ(e.QComplex, 1u);
  EXPECT_EQ(d.N, 1u);
  EXPECT_EQ(e.N, 1u);
  // A negative threshold counts as 0: zeros go, the reserved slot never comes back.
  WaveFunctionType g = TestFunction(0, {{1, 0.0}, {2, 1e-300}});
  // The value 1e-300 has to survive a threshold of 0. Its square underflows to 0, so comparing
  // squares would lose it.
  RealWaveFunctionTruncateBasis(&g, -1);
  EXPECT_EQ(TestContents(g), (TestCoefficients{{2, 1e-300}}));
  for (WaveFunctionType* f : {&c, &d, &e, &g}) WaveFunctionFree(f);
}

TEST(WaveFunctionNorms, TruncationReleasesBlocksAndKeepsOrder) {
  TestCoefficients c;
  WaveFunctionType fn = MakeTestFunction(0, 12);
  for (uint32_t j = 1; j <= 40000; ++j) {
    // Every fourth element is large and the rest fall below 1e-6, so 10000 of 40000 remain.
    // Survivor i was added as number 4 * i, which lets the loop below check order and values
    // together.
    RealWaveFunctionAddElement(&fn, TestDet(TestKey(j)).data(), j % 4 == 0 ? 1.0 + j : 1e-9);
  }
  ASSERT_EQ(fn.NBlok, 3u);
  RealWaveFunctionTruncateBasis(&fn, 1e-6);
  ASSERT_EQ(fn.N, 10000u);
  EXPECT_EQ(fn.NBlok, 1u);
  for (uint32_t i = 1; i <= fn.N; ++i) {
    ASSERT_EQ(TestKeyOf(fn, i), TestKey(4 * i));
    ASSERT_EQ(WaveFunctionRe(fn, i), 1.0 + 4 * i);
  }
  ExpectChainsValid(fn);
  // The function still grows over block boundaries afterwards.
  for (uint32_t j = 1; j <= 20000; ++j)
    ASSERT_EQ(RealWaveFunctionAddElement(&fn, TestDet(TestKey(j)).data(), 0), 0);
  // Of the 20000 keys added again, the 5000 multiples of 4 are still present and 15000 are new:
  // 10000 + 15000 = 25000. A coefficient of 0 still creates an element, and this total runs past
  // the first block of 16384 slots.
  EXPECT_EQ(fn.N, 25000u);
  ExpectChainsValid(fn);
  WaveFunctionFree(&fn);
}

TEST(WaveFunctionNorms, KeyListRebuild) {
  for (const uint32_t kind : {0u, 1u}) {
    WaveFunctionType fn = MakeTestFunction(kind, 4);
    for (uint32_t j = 1; j <= 3000; ++j) {
      // Not zero, but small enough for the rebuild to drop it. That leaves 2999 elements, and
      // those from position 1500 on move down by one, which is why the key check uses i + 1 there.
      const double v = j == 1500 ? 1e-160 : 0.5 + j;
      ASSERT_EQ(WaveFunctionAddElement(&fn, TestDet(TestKey(j)).data(), v, 0), 0);
    }
    ASSERT_EQ(WaveFunctionResetKeylist(&fn, 20), 0);
    EXPECT_EQ(fn.NBitsKey, 20u);
    ASSERT_EQ(fn.N, 2999u);
    for (uint32_t i = 1; i <= fn.N; ++i) ASSERT_EQ(TestKeyOf(fn, i), TestKey(i < 1500 ? i : i + 1));
    ExpectChainsValid(fn);
    // A refused size must leave the function as it was, so NBitsKey still has the 20 of the
    // rebuild before.
    const std::string printed = CapturedStdout([&] { EXPECT_EQ(WaveFunctionResetKeylist(&fn, 40), 1); });
    EXPECT_NE(printed.find("at most 31"), std::string::npos);
    EXPECT_EQ(fn.NBitsKey, 20u);
    WaveFunctionFree(&fn);
  }
}

TEST(WaveFunctionNorms, ImaginaryPartDroppedOnlyBelowTheBound) {
  // The bound is strict: an imaginary part of 1e-9 is dropped, one equal to 1e-8 keeps the
  // function complex. The real part must stay exactly 1 in both cases.
  for (const auto& [im, real] : {std::pair{1e-9, true}, std::pair{1e-8, false}}) {
    WaveFunctionType fn = TestFunction(1, {{1, C(1, im)}});
    MakeComplexFunctionRealWhenNormSmall(&fn, 1e-8);
    EXPECT_EQ(fn.QComplex, real ? 0u : 1u) << im;
    EXPECT_EQ(WaveFunctionRe(fn, 1), 1.0);
    WaveFunctionFree(&fn);
  }
}

}  // namespace
