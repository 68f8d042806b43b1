// Block wave functions: members kept in step through adds, growth, flushes, key-list
// rebuilds, truncation, restriction and promotion.
#include <gtest/gtest.h>
#include <omp.h>

#include <complex>
#include <vector>

#include "TestSupport.h"
#include "WaveFunctionTestUtil.h"
#include "wavefunction/BlockWaveFunction.h"
#include "wavefunction/DeterminantRestriction.h"
#include "wavefunction/WaveFunctionKernels.h"

namespace {

using C = std::complex<double>;

// An empty block of n members. Member 0 creates the basis with the given key width and the others
// borrow it, so the block must be freed as a whole and not member by member.
std::vector<WaveFunctionType> MakeBlock(uint32_t kind, unsigned n, uint32_t bits = 10) {
  std::vector<WaveFunctionType> block(n);
  block[0] = MakeTestFunction(kind, bits);
  for (unsigned k = 1; k < n; ++k) WaveFunctionInitCopyBasis(&block[k], block[0]);
  return block;
}

// Every member has member 0's counts and basis pointers.
void ExpectInStep(const std::vector<WaveFunctionType>& block) {
  // Comparing the pointers, and not what they point to, shows that members share one basis. After
  // a reallocation a member left behind would still hold the old address.
  for (const auto& m : block) {
    EXPECT_EQ(m.N, block[0].N);
    EXPECT_EQ(m.NBlok, block[0].NBlok);
    EXPECT_EQ(m.NBitsKey, block[0].NBitsKey);
    EXPECT_EQ(m.QComplex, block[0].QComplex);
    EXPECT_EQ(m.Next, block[0].Next);
    EXPECT_EQ(m.Determinant, block[0].Determinant);
    EXPECT_EQ(m.KeyList, block[0].KeyList);
  }
}

// Member k's coefficient of key j is (j + k, j - k) (imaginary part only when complex).
void FillBlock(std::vector<WaveFunctionType>& block, uint32_t count) {
  const unsigned n = unsigned(block.size());
  std::vector<double> re(n), im(n);
  for (uint32_t j = 1; j <= count; ++j) {
    for (unsigned k = 0; k < n; ++k) {
      re[k] = double(j + k);
      // j is converted before k is subtracted, because the unsigned difference would wrap: j = 1,
      // k = 2 has to give -1.
      im[k] = double(j) - k;
    }
    // Member 0's kind stands for the whole block and selects the routine. The real one takes no
    // imaginary array at all.
    ASSERT_EQ(block[0].QComplex
                  ? ComplexBlockWaveFunctionAddElement(block.data(), TestDet(TestKey(j)).data(), re.data(),
                                                       im.data(), n)
                  : RealBlockWaveFunctionAddElement(block.data(), TestDet(TestKey(j)).data(), re.data(), n),
              0);
  }
}

TEST(BlockWaveFunction, AddsGrowAllMembersTogether) {
  for (const uint32_t kind : {0u, 1u}) {
    auto block = MakeBlock(kind, 3);
    // Five elements more than one storage block holds, so the arrays of all three members have to
    // grow during the fill.
    FillBlock(block, kWaveFunctionBlockSize + 5);  // opens storage block 1
    ExpectInStep(block);
    EXPECT_EQ(block[0].N, kWaveFunctionBlockSize + 5);
    EXPECT_EQ(block[2].NBlok, 2u);
    // An existing determinant: the values add, N stays.
    const double re[3] = {1, 2, 3}, im[3] = {-1, -2, -3};
    ASSERT_EQ(
        BlockWaveFunctionAddElement(block.data(), TestDet(TestKey(7)).data(), re, kind ? im : nullptr, 3), 0);
    EXPECT_EQ(block[1].N, kWaveFunctionBlockSize + 5);
    for (unsigned k = 0; k < 3; ++k) {
      // Looked up separately through each member, which works because they share the key list; the
      // index must fit each member's own coefficients.
      const uint32_t i = WaveFunctionIndexDet(block[k], TestDet(TestKey(7)).data());
      // Key number 7 held 7 + k and gains re[k]: member 2 goes from 9 to 12. Its imaginary part
      // goes from 5 to 2.
      EXPECT_EQ(WaveFunctionRe(block[k], i), 7.0 + k + re[k]);
      if (kind) {
        EXPECT_EQ(WaveFunctionIm(block[k], i), 7.0 - k + im[k]);
      }
    }
    // This element lies in the second storage block, so its value shows that member 2's
    // coefficients were stored properly beyond the first one.
    const uint32_t j = WaveFunctionIndexDet(block[0], TestDet(TestKey(kWaveFunctionBlockSize + 3)).data());
    EXPECT_EQ(WaveFunctionRe(block[2], j), double(kWaveFunctionBlockSize + 3 + 2));
    BlockWaveFunctionFree(block.data(), 3);
  }
}

// Whether a real block given an imaginary array becomes complex.
TEST(BlockWaveFunction, ImaginaryPartsDecideThePromotion) {
  // A clearly nonzero imaginary part in a single member promotes the whole block, while 2e-15
  // beside a real part of 1 counts as zero. A pair of all-zero arrays also promotes, and a missing
  // imaginary array leaves the block real.
  const struct {
    double re[2], im[2];
    bool withIm;
    uint32_t complex;
  } cases[] = {{{1, 0}, {0, 0}, true, 0},
               {{1, 0}, {0, 1e-7}, true, 1},
               {{0, 0}, {0, 0}, true, 1},
               {{1, 2}, {0, 0}, false, 0},
               {{1, 0}, {2e-15, 0}, true, 0}};
  for (const auto& c : cases) {
    auto block = MakeBlock(0, 2);
    // Three elements are present before the add, so the new determinant is number 4 and elements 1
    // to 3 show what a promotion does to older data.
    FillBlock(block, 3);
    ASSERT_EQ(
        BlockWaveFunctionAddElement(block.data(), TestDet(99).data(), c.re, c.withIm ? c.im : nullptr, 2), 0);
    ExpectInStep(block);
    EXPECT_EQ(block[0].QComplex, c.complex) << c.im[1];
    EXPECT_EQ(block[1].N, 4u);
    if (c.complex) {
      EXPECT_EQ(WaveFunctionIm(block[1], 4), c.im[1]);
      EXPECT_EQ(WaveFunctionIm(block[1], 2), 0.0);  // earlier elements got zero imaginary parts
      // Member 1 holds 2 + 1 = 3 at key number 2; the promotion must not disturb the real parts.
      EXPECT_EQ(WaveFunctionRe(block[1], 2), 3.0);
    }
    BlockWaveFunctionFree(block.data(), 2);
  }
}

// Parallel producers: conserve-basis adds and buffered flushes from every thread give the
// same sums as a serial count, and the grown basis holds every determinant once.
TEST(BlockWaveFunction, ParallelAddsAndFlushesLoseNothing) {
  for (const uint32_t kind : {0u, 1u}) {
    auto block = MakeBlock(kind, 2);
    FillBlock(block, 100);
    const unsigned rounds = 1000;
    WaveFunctionType* b = block.data();
#pragma omp parallel
    {
      const double re[2] = {1, 2}, im[2] = {0.5, -0.5};
      for (unsigned r = 0; r < rounds; ++r) {
        // r % 10 sends 1000 rounds to ten determinants, so each thread adds to each of them 100
        // times and the threads collide constantly. A lost update would show in the sums.
        const auto det = TestDet(TestKey(1 + r % 10));
        kind ? ComplexBlockWaveFunctionAddElementConserveBasis(b, det.data(), re, im, 2)
             : RealBlockWaveFunctionAddElementConserveBasis(b, det.data(), re, 2);
        RealBlockWaveFunctionAddElementConserveBasis(b, TestDet(5000).data(), re, 2);  // absent: ignored
      }
      // Keys 1000.. are new; each thread adds each once with value 1 (member 1: 2).
      std::vector<unsigned char> dets(4 * kWaveFunctionFlushBuffer);
      // The buffers are declared inside the parallel region, so each thread fills its own. A
      // determinant takes 4 bytes and one value per member, with the members of one determinant
      // side by side: determinant c has its values at 2c and 2c + 1.
      std::vector<double> values(2 * kWaveFunctionFlushBuffer), imag(2 * kWaveFunctionFlushBuffer);
      unsigned count = 0;
      for (uint32_t key = 1000; key < 1300; ++key) {
        const auto det = TestDet(key);
        std::copy(det.begin(), det.end(), dets.begin() + 4 * count);
        values[2 * count] = 1;
        values[2 * count + 1] = 2;
        imag[2 * count] = imag[2 * count + 1] = 0;
        // A full buffer must be flushed before the next determinant is written, or the write would
        // run past its end. The flush sets count back to 0 itself, so filling restarts at the
        // front.
        if (++count == kWaveFunctionFlushBuffer) {
          kind ? ComplexBlockWaveFunctionAddElementOMPMiniFlush(b, &count, dets.data(), values.data(),
                                                                imag.data(), 2)
               : RealBlockWaveFunctionAddElementOMPMiniFlush(b, &count, dets.data(), values.data(), 2, true);
          EXPECT_EQ(count, 0u);
        }
      }
      // Hands over what is left after the loop. Without it the last, partly filled buffer of every
      // thread would be lost; if 300 is a multiple of the buffer size, count is 0 here.
      kind ? ComplexBlockWaveFunctionAddElementOMPMiniFlush(b, &count, dets.data(), values.data(),
                                                            imag.data(), 2)
           : RealBlockWaveFunctionAddElementOMPMiniFlush(b, &count, dets.data(), values.data(), 2, true);
    }
    const int threads = omp_get_max_threads();
    ExpectInStep(block);
    // The 100 filled determinants plus the 300 new ones. All threads offer the same 300, so a
    // larger count would mean that two of them appended the same determinant.
    EXPECT_EQ(block[0].N, 400u);
    const TestCoefficients m0 = TestContents(block[0]), m1 = TestContents(block[1]);
    EXPECT_EQ(m0.size(), 400u);
    for (uint32_t j = 1; j <= 10; ++j) {
      // Four threads give 4 * 1000 / 10 = 400 additions per determinant. Key number 1 then holds 1
      // + 400 = 401 in member 0 and 2 + 800 = 802 in member 1, whose imaginary part is 0 - 200.
      // Such sums of whole and half numbers are exact, so the order in which threads add does not
      // matter.
      const double extra = double(threads) * rounds / 10;
      EXPECT_EQ(m0.at(TestKey(j)).real(), j + extra);
      EXPECT_EQ(m1.at(TestKey(j)).real(), j + 1 + 2 * extra);
      if (kind) {
        EXPECT_EQ(m1.at(TestKey(j)).imag(), j - 1 - 0.5 * extra);
      }
    }
    for (uint32_t key = 1000; key < 1300; ++key) EXPECT_EQ(m1.at(key).real(), 2.0 * threads);
    // Without extension the flush only adds to present determinants.
    unsigned count = 2;
    // One determinant of the basis and one outside it share a buffer, so a single flush shows both
    // outcomes: the first gains 1, the second is dropped and N stays at 400.
    const auto present = TestDet(1000), absent = TestDet(7);
    std::vector<unsigned char> dets(present);
    dets.insert(dets.end(), absent.begin(), absent.end());
    const double values[4] = {1, 1, 1, 1};
    if (!kind) {
      EXPECT_EQ(RealBlockWaveFunctionAddElementOMPMiniFlush(b, &count, dets.data(), values, 2, false), 0);
      EXPECT_EQ(block[0].N, 400u);
      EXPECT_EQ(TestContents(block[0]).at(1000).real(), threads + 1.0);
    }
    BlockWaveFunctionFree(block.data(), 2);
  }
}

TEST(BlockWaveFunction, KeyListRebuildKeepsElementsOrderAndValues) {
  for (const uint32_t kind : {0u, 1u}) {
    // The block starts with 10 bits, so these widths rebuild the list at the same size, a smaller
    // one and a larger one.
    for (const unsigned bits : {10u, 3u, 16u}) {
      auto block = MakeBlock(kind, 2);
      FillBlock(block, 2000);
      std::vector<TestCoefficients> before = {TestContents(block[0]), TestContents(block[1])};
      std::vector<uint32_t> order;
      // Records which key sits at each position. The rebuild may change how determinants are found
      // but not where they are stored.
      for (uint32_t i = 1; i <= block[0].N; ++i) order.push_back(TestKeyOf(block[0], i));
      ASSERT_EQ(BlockWaveFunctionResetKeylist(block.data(), bits, 2), 0);
      ExpectInStep(block);
      EXPECT_EQ(block[1].NBitsKey, bits);
      for (uint32_t i = 1; i <= block[0].N; ++i) {
        ASSERT_EQ(TestKeyOf(block[0], i), order[i - 1]);
        // The stored position and the position found through the new key list have to agree, and
        // the lookup goes through member 1 to show that it received the new list too.
        ASSERT_EQ(WaveFunctionIndexDet(block[1], TestDet(order[i - 1]).data()), i);
      }
      EXPECT_EQ(TestContents(block[0]), before[0]);
      EXPECT_EQ(TestContents(block[1]), before[1]);
      BlockWaveFunctionFree(block.data(), 2);
    }
  }
  auto block = MakeBlock(0, 1);
  // A key width of 40 is refused with return value 1 and a message naming the limit.
  const std::string printed =
      CapturedStdout([&] { EXPECT_EQ(BlockWaveFunctionResetKeylist(block.data(), 40, 1), 1); });
  EXPECT_NE(printed.find("at most 31"), std::string::npos);
  BlockWaveFunctionFree(block.data(), 1);
}

// eps = 0.1: (0.05, 0.2) keeps the determinant as (0, 0.2), (0.05, 0.05) removes it, a
// coefficient of exactly 0.1 survives.
TEST(BlockWaveFunction, TruncationDropsDeterminantsSmallInEveryMember) {
  for (const uint32_t kind : {0u, 1u}) {
    auto block = MakeBlock(kind, 2);
    const struct {
      uint32_t key;
      double a, b;
      bool survives;
    } cases[] = {{11, 0.05, 0.2, true}, {12, 0.05, 0.05, false}, {13, 0.1, 0.0, true}, {14, -0.3, 0.0, true}};
    // The complex variant receives imaginary parts that are all zero; the block must nevertheless
    // still be complex after the truncation.
    for (const auto& c : cases) {
      const double re[2] = {c.a, c.b}, im[2] = {0, 0};
      ASSERT_EQ(BlockWaveFunctionAddElement(block.data(), TestDet(c.key).data(), re, kind ? im : nullptr, 2),
                0);
    }
    BlockWaveFunctionTruncateBasis(block.data(), 2, 0.1);
    ExpectInStep(block);
    EXPECT_EQ(block[0].QComplex, kind);
    EXPECT_EQ(block[0].N, 3u);
    const TestCoefficients m0 = TestContents(block[0]), m1 = TestContents(block[1]);
    for (const auto& c : cases) {
      ASSERT_EQ(m0.count(c.key), c.survives ? 1u : 0u) << c.key;
      // A removed key is absent from the maps, so at() would throw on it.
      if (!c.survives) continue;
      // Survival is decided per determinant, but values are cleared per member: key 11 stays
      // because of b = 0.2 while its a = 0.05 becomes 0. The test is on magnitude, so -0.3 is
      // kept.
      EXPECT_EQ(m0.at(c.key).real(), c.a < 0.1 && c.a > -0.1 ? 0.0 : c.a);
      // No b in the table is negative, so the one-sided comparison is enough.
      EXPECT_EQ(m1.at(c.key).real(), c.b < 0.1 ? 0.0 : c.b);
    }
    EXPECT_EQ(TestKeyOf(block[1], 1), 11u);  // survivors keep their order
    EXPECT_EQ(TestKeyOf(block[1], 3), 14u);
    BlockWaveFunctionFree(block.data(), 2);
  }
}

TEST(BlockWaveFunction, TruncationReleasesSurplusStorage) {
  auto block = MakeBlock(0, 2);
  FillBlock(block, 40000);
  ASSERT_EQ(block[0].NBlok, 3u);
  // Member 1 holds j + 1 at key j: keys 39991..40000 survive through it.
  BlockWaveFunctionTruncateBasis(block.data(), 2, 39991.5);
  ExpectInStep(block);
  EXPECT_EQ(block[1].N, 10u);
  EXPECT_EQ(block[1].NBlok, 1u);
  const double re[2] = {1, 1};
  ASSERT_EQ(BlockWaveFunctionAddElement(block.data(), TestDet(1).data(), re, nullptr, 2), 0);
  // The ten survivors take positions 1 to 10, so the next determinant is appended as number 11.
  // This shows that the shrunk arrays and the key list can still be added to.
  EXPECT_EQ(WaveFunctionIndexDet(block[1], TestDet(1).data()), 11u);
  EXPECT_EQ(TestContents(block[1]).at(TestKey(40000)), C(40001));
  EXPECT_EQ(TestContents(block[0]).at(TestKey(39991)), C(0));
  BlockWaveFunctionFree(block.data(), 2);
}

TEST(BlockWaveFunction, RestrictionKeepsAllowedDeterminantsInOrder) {
  for (const uint32_t kind : {0u, 1u}) {
    auto block = MakeBlock(kind, 3);
    // Keys with at most one of the two top bits set are allowed.
    const uint32_t keys[] = {0x80000000u, 0xC0000000u, 0x40000001u, 0x00000003u, 0xC0000001u};
    for (uint32_t j = 0; j < 5; ++j) {
      const double re[3] = {1.0 + j, 2.0 + j, 3.0 + j}, im[3] = {-1, -2, -3};
      ASSERT_EQ(
          BlockWaveFunctionAddElement(block.data(), TestDet(keys[j]).data(), re, kind ? im : nullptr, 3), 0);
    }
    DeterminantRestrictionType r;
    ASSERT_EQ(InitDeterminantRestriction(&r, 1, 32, 0), 0);
    // The mask covers the two top bits of the first byte, and at most one of them may be set.
    // 0xC0000000 and 0xC0000001 have both and must go; the low bits, such as those of 0x00000003,
    // are not counted.
    r.masks[0][0] = 0xC0;
    r.minocc[0] = 0;
    r.maxocc[0] = 1;
    BlockWaveFunctionRestrict(block.data(), 3, r);
    ExpectInStep(block);
    ASSERT_EQ(block[0].N, 3u);
    const uint32_t expected[] = {keys[0], keys[2], keys[3]};
    // These are member 0's values for keys j = 0, 2 and 3. Member 2 lies 2 higher, so it holds 3,
    // 5 and 6: the coefficients must move together with their determinants.
    const double values[] = {1, 3, 4};
    for (uint32_t i = 1; i <= 3; ++i) {
      EXPECT_EQ(TestKeyOf(block[2], i), expected[i - 1]);
      EXPECT_EQ(WaveFunctionRe(block[2], i), 2.0 + values[i - 1]);
      if (kind) {
        EXPECT_EQ(WaveFunctionIm(block[2], i), -3.0);
      }
    }
    FreeDeterminantRestriction(&r);
    BlockWaveFunctionFree(block.data(), 3);
  }
}

TEST(BlockWaveFunction, EmptyAndBrokenBlocksAreHarmless) {
  auto block = MakeBlock(0, 1);
  const double v[1] = {1};
  // With zero members the call succeeds and changes nothing, not even member 0, which is still
  // passed.
  EXPECT_EQ(RealBlockWaveFunctionAddElement(block.data(), TestDet(1).data(), v, 0), 0);
  EXPECT_EQ(block[0].N, 0u);
  WaveFunctionFree(&block[0]);  // a member that owns nothing
  // Once the storage is gone, an add reports 1, as does the promotion below. The block was already
  // released by WaveFunctionFree, so it is not freed again at the end.
  EXPECT_EQ(BlockWaveFunctionAddElement(block.data(), TestDet(1).data(), v, nullptr, 1), 1);
  BlockWaveFunctionTruncateBasis(block.data(), 1, 0.1);
  EXPECT_EQ(MakeComplexBlockWaveFunctionFromReal(block.data(), 1), 1);
  BlockWaveFunctionFree(nullptr, 0);
}

}  // namespace
