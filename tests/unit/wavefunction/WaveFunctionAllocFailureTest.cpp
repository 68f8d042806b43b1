// Allocation failures of the store, made real by failing one chosen heap allocation: every
// step of the growth, of Init and of the promotion to complex must leave a usable function.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "WaveFunctionTestUtil.h"
#include "wavefunction/BlockWaveFunction.h"
#include "wavefunction/GramSchmidt.h"
#include "wavefunction/Lowdin.h"
#include "wavefunction/WaveFunction.h"
#include "wavefunction/WaveFunctionArithmetic.h"
#include "wavefunction/WaveFunctionNorms.h"

#if !defined(__SANITIZE_ADDRESS__)

extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);

namespace {
// Counts allocations down while armed; the one that reaches 0 fails and disarms.
std::atomic<long> g_allocationsBeforeFailure{-1};

bool FailThisAllocation() {
  if (g_allocationsBeforeFailure.load(std::memory_order_relaxed) < 0) return false;
  return g_allocationsBeforeFailure.fetch_sub(1) == 0;
}
}  // namespace

extern "C" void* malloc(size_t n) {
  return FailThisAllocation() ? nullptr : __libc_malloc(n);
}
extern "C" void* calloc(size_t n, size_t size) {
  return FailThisAllocation() ? nullptr : __libc_calloc(n, size);
}
extern "C" void* realloc(void* p, size_t n) {
  return FailThisAllocation() ? nullptr : __libc_realloc(p, n);
}

namespace {

using C = std::complex<double>;

// Runs f with the k-th heap allocation (counted from 0) failing; returns what f printed.
template <typename F>
std::string WithFailingAllocation(long k, F f) {
  return CapturedStdout([&] {
    g_allocationsBeforeFailure = k;
    f();
    g_allocationsBeforeFailure = -1;
  });
}

struct GrowthCase {
  uint32_t complex, bits;
  std::vector<std::string> messages;  // one per allocation step of the growth
};

class GrowthFailure : public testing::TestWithParam<GrowthCase> {};

// 256 slots are all taken long before the boundary (the "chained" codes 1x); with 2^20 slots
// the new determinant gets a slot of its own (codes 0x).
INSTANTIATE_TEST_SUITE_P(
    Steps, GrowthFailure,
    testing::Values(GrowthCase{0, 20, {"01", "02", "03", "04", "05", "06"}},
                    GrowthCase{0, 8, {"11", "12", "13", "14", "15", "16"}},
                    GrowthCase{1, 20, {"01 Re", "01 Im", "02", "03", "04 Re", "04 Re", "05", "06"}},
                    GrowthCase{1, 8, {"11 Re", "11 Im", "12", "13", "14 Re", "14 Re", "15", "16"}}));

TEST_P(GrowthFailure, EveryStepRollsBackAndLaterAddsContinue) {
  const GrowthCase& c = GetParam();
  WaveFunctionType fn = MakeTestFunction(c.complex, c.bits);
  const uint32_t full = kWaveFunctionBlockSize - 1;  // the next new element opens block 1
  for (uint32_t j = 1; j <= full; ++j) {
    ASSERT_EQ(WaveFunctionAddElement(&fn, TestDet(TestKey(j)).data(), j, c.complex ? -1.0 : 0.0), 0);
  }
  // A determinant whose slot is empty or chained, as the case wants.
  uint32_t key = TestKey(full + 1);
  while ((fn.KeyList[hash(TestDet(key).data(), 4, c.bits)] != 0) != (c.bits == 8)) key += 977;
  const auto det = TestDet(key);

  for (size_t k = 0; k < c.messages.size(); ++k) {
    int result = 0;
    const std::string printed = WithFailingAllocation(static_cast<long>(k), [&] {
      result = c.complex ? ComplexWaveFunctionAddElement(&fn, det.data(), 3.0, 4.0)
                         : RealWaveFunctionAddElement(&fn, det.data(), 3.0);
    });
    ASSERT_EQ(result, 1) << "step " << k;
    EXPECT_EQ(printed, "alloc failed RealWaveFunctionAddElement " + c.messages[k] + "\n");
    ASSERT_EQ(fn.N, full);
    ASSERT_EQ(fn.NBlok, 1u);
    ASSERT_EQ(WaveFunctionIndexDet(fn, det.data()), 0u);
    for (uint32_t j = 1; j <= full; j += 97) {
      const auto present = TestDet(TestKey(j));
      ASSERT_EQ(WaveFunctionIndexDet(fn, present.data()), j);
      ASSERT_EQ(WaveFunctionRe(fn, j), double(j));
    }
  }
  // One more allocation than the growth needs: the add succeeds.
  int result = 1;
  WithFailingAllocation(static_cast<long>(c.messages.size()), [&] {
    result = c.complex ? ComplexWaveFunctionAddElement(&fn, det.data(), 3.0, 4.0)
                       : RealWaveFunctionAddElement(&fn, det.data(), 3.0);
  });
  ASSERT_EQ(result, 0);
  EXPECT_EQ(fn.N, full + 1);
  EXPECT_EQ(fn.NBlok, 2u);
  EXPECT_EQ(WaveFunctionIndexDet(fn, det.data()), full + 1);
  EXPECT_EQ(WaveFunctionIndexDet(fn, TestDet(TestKey(1)).data()), 1u);
  EXPECT_EQ(WaveFunctionRe(fn, full + 1), 3.0);
  WaveFunctionFree(&fn);
}

TEST(WaveFunctionAllocFailure, InitReportsEachStepAndOwnsNothing) {
  const std::vector<std::string> real = {
      "calloc failed in WaveFunctionInit 00", "malloc failed in WaveFunctionInit 01",
      "malloc failed in WaveFunctionInit 03", "malloc failed in WaveFunctionInit 04",
      "malloc failed in WaveFunctionInit 05", "malloc failed in WaveFunctionInit 07",
      "malloc failed in WaveFunctionInit 08"};
  const std::vector<std::string> complex = {
      "calloc failed in WaveFunctionInit 00", "malloc failed in WaveFunctionInit 01",
      "malloc failed in WaveFunctionInit 02", "malloc failed in WaveFunctionInit 03",
      "malloc failed in WaveFunctionInit 04", "malloc failed in WaveFunctionInit 05",
      "malloc failed in WaveFunctionInit 06", "malloc failed in WaveFunctionInit 07",
      "malloc failed in WaveFunctionInit 08"};
  for (const uint32_t kind : {0u, 1u}) {
    const auto& messages = kind ? complex : real;
    for (size_t k = 0; k < messages.size(); ++k) {
      WaveFunctionType fn{};
      fn.QComplex = kind;
      fn.NFermion = 10;
      fn.NBitsKey = 6;
      int result = 0;
      const std::string printed =
          WithFailingAllocation(static_cast<long>(k), [&] { result = WaveFunctionInit(&fn); });
      EXPECT_EQ(result, 1);
      EXPECT_EQ(printed, messages[k] + "\n");
      EXPECT_EQ(fn.NBlok, 0u);
      EXPECT_EQ(fn.NWord, 0u);
      EXPECT_EQ(fn.KeyList, nullptr);
    }
  }
}

TEST(WaveFunctionAllocFailure, FailedPromotionLeavesTheFunctionReal) {
  WaveFunctionType fn = MakeTestFunction(0, 10);
  for (uint32_t j = 1; j <= 2 * kWaveFunctionBlockSize; ++j) {
    ASSERT_EQ(RealWaveFunctionAddElement(&fn, TestDet(j).data(), j), 0);
  }
  ASSERT_EQ(fn.NBlok, 3u);
  const auto one = TestDet(1);  // made before any allocation is set to fail
  const std::pair<long, std::string> cases[] = {
      {0, "could not allocate memory in MakeComplexWaveFunctionFromReal 00\n"},
      {3, "could not allocate memory in MakeComplexWaveFunctionFromReal 2\n"}};
  for (const auto& [k, message] : cases) {
    int result = 0;
    std::string printed =
        WithFailingAllocation(k, [&] { result = MakeComplexWaveFunctionFromReal(&fn, fn); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(printed, message);
    EXPECT_EQ(fn.QComplex, 0u);
    EXPECT_EQ(fn.ValueIm, nullptr);
    printed = WithFailingAllocation(k, [&] { result = WaveFunctionAddElement(&fn, one.data(), 1.0, 1.0); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(printed, message + "MakeComplexWaveFunctionFromReal failed in WaveFunctionAddElement\n");
    EXPECT_EQ(RealWaveFunctionPrefactorDet(fn, one.data()), 1.0);
  }
  WaveFunctionFree(&fn);
}

TEST(WaveFunctionAllocFailure, CopyBasisReportsAndReleasesItsValues) {
  WaveFunctionType fn = MakeTestFunction(1, 6);
  const std::pair<long, std::string> cases[] = {{0, "alloc failed WaveFunctionInitCopyBasis 01 Re\n"},
                                                {1, "alloc failed WaveFunctionInitCopyBasis 02 Re\n"},
                                                {2, "alloc failed WaveFunctionInitCopyBasis 01 Im\n"},
                                                {3, "alloc failed WaveFunctionInitCopyBasis 02 Im\n"}};
  for (const auto& [k, message] : cases) {
    WaveFunctionType copy;
    int result = 0;
    const std::string printed =
        WithFailingAllocation(k, [&] { result = WaveFunctionInitCopyBasis(&copy, fn); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(printed, message);
    EXPECT_EQ(copy.ValueRe, nullptr);
    EXPECT_EQ(copy.ValueIm, nullptr);
  }
  WaveFunctionFree(&fn);
}

// A union-basis addition whose target cannot grow takes back what it added and reports 1;
// a list orthonormalisation meeting that failure reports it instead of passing a list that
// is not orthogonal as done.
TEST(WaveFunctionAllocFailure, FailedUnionGrowthIsUndoneAndReported) {
  for (const uint32_t kind : {0u, 1u}) {
    WaveFunctionType target = MakeTestFunction(kind, 12);
    const uint32_t full = kWaveFunctionBlockSize - 1;
    for (uint32_t j = 1; j <= full; ++j) {
      ASSERT_EQ(WaveFunctionAddElement(&target, TestDet(TestKey(j)).data(), 0.25 * j, kind ? 1.0 : 0.0), 0);
    }
    // Walked from its end: two present determinants (the larger keys), then the absent key 1,
    // which needs a new block.
    WaveFunctionType source =
        TestFunction(kind, {{1, 1.0}, {TestKey(3), 0.5}, {TestKey(7), C(2.0, kind ? 1.0 : 0.0)}});
    ASSERT_EQ(TestKeyOf(source, 1), 1u);
    const TestCoefficients before = TestContents(target);
    double ready;
    WaveFunctionCalculateNorm(target, &ready);  // the thread team exists before the failure is armed
    int rc = 0;
    const std::string printed = WithFailingAllocation(0, [&] {
      rc = kind ? ComplexWaveFunctionAddComplexMultipliedUnionBasis(&target, source, 1.5, -0.5)
                : RealWaveFunctionAddMultipliedUnionBasis(&target, source, 1.5);
    });
    EXPECT_EQ(rc, 1);
    EXPECT_NE(printed.find("alloc failed RealWaveFunctionAddElement"), std::string::npos);
    EXPECT_EQ(target.N, full);
    const TestCoefficients after = TestContents(target);
    for (const auto& [key, value] : before) ASSERT_NEAR(std::abs(after.at(key) - value), 0, 1e-12) << key;

    // The list: the second member is the full target, the first holds a determinant it lacks.
    WaveFunctionType list[2] = {TestFunction(kind, {{TestKey(full + 1), 1.0}, {TestKey(5), 1.0}}), target};
    unsigned n = 2;
    double warm;
    WaveFunctionCalculateNorm(list[0], &warm);  // the thread team exists before the failure is armed
    const std::string message = WithFailingAllocation(
        0, [&] { rc = WaveFunctionListOrthogonalizeDifferentBasis(list, &n, 1e-12, true); });
    EXPECT_EQ(rc, 1);
    EXPECT_NE(message.find(kind ? "failed in ComplexWaveFunctionListOrthogonalize"
                                : "failed in RealWaveFunctionListOrthogonalize"),
              std::string::npos)
        << message;
    for (WaveFunctionType* f : {&list[0], &list[1], &source}) WaveFunctionFree(f);
  }
}

// Whichever allocation of the symmetric orthonormalisation fails (an output that cannot grow
// among them), the call either reports the failure with every output released, or succeeds
// with an orthonormal list: it never passes a list that is not orthonormal as done.
TEST(WaveFunctionAllocFailure, LowdinNeverReturnsAListThatIsNotOrthonormal) {
  for (const uint32_t kind : {0u, 1u}) {
    TestCoefficients large;
    for (uint32_t j = 1; j <= kWaveFunctionBlockSize + 10; ++j) large[TestKey(j)] = std::sin(0.1 * j);
    WaveFunctionType in[2] = {TestFunction(kind, {{TestKey(1), 1.0}, {TestKey(2), C(0.5, kind ? 0.5 : 0.0)}}),
                              TestFunction(kind, large)};
    double warm;
    WaveFunctionCalculateNorm(in[1], &warm);
    int failures = 0;
    for (long k = 0; k < 200; ++k) {
      WaveFunctionType out[2];
      unsigned n = 2;
      int rc = 0;
      const std::string printed = WithFailingAllocation(k, [&] {
        rc = kind ? ComplexWaveFunctionListSVDOrthogonalize(in, out, &n, 1e-12, true)
                  : RealWaveFunctionListSVDOrthogonalize(in, out, &n, 1e-12, true);
      });
      if (rc == 1) {
        ++failures;
        EXPECT_NE(printed.find("failed in"), std::string::npos) << k;
        EXPECT_EQ(n, 2u);
        EXPECT_EQ(out[0].KeyList, nullptr) << k;
        EXPECT_EQ(out[1].KeyList, nullptr) << k;
        continue;
      }
      ASSERT_EQ(n, 2u);
      for (unsigned i = 0; i < 2; ++i) {
        for (unsigned j = 0; j < 2; ++j) {
          EXPECT_NEAR(std::abs(TestDot(out[i], out[j]) - C(i == j ? 1 : 0)), 0, 1e-12) << k;
        }
      }
      WaveFunctionFree(&out[0]);
      WaveFunctionFree(&out[1]);
      break;
    }
    EXPECT_GT(failures, 5);  // the growth of both outputs was reached
    for (auto& f : in) WaveFunctionFree(&f);
  }
}

// Every allocation step of a block's growth fails in turn: the block stays as it was, in step
// across its members, and the add succeeds once the allocations do.
TEST(WaveFunctionAllocFailure, BlockGrowthRollsBackEveryStep) {
  for (const uint32_t kind : {0u, 1u}) {
    WaveFunctionType block[2] = {MakeTestFunction(kind, 12)};
    WaveFunctionInitCopyBasis(&block[1], block[0]);
    const double re[2] = {1, 2}, im[2] = {3, 4};
    const uint32_t full = kWaveFunctionBlockSize - 1;
    for (uint32_t j = 1; j <= full; ++j) {
      ASSERT_EQ(BlockWaveFunctionAddElement(block, TestDet(TestKey(j)).data(), re, kind ? im : nullptr, 2),
                0);
    }
    const auto det = TestDet(1);
    int failures = 0;
    for (long k = 0; k < 40; ++k) {
      int rc = 0;
      const std::string printed = WithFailingAllocation(
          k, [&] { rc = BlockWaveFunctionAddElement(block, det.data(), re, kind ? im : nullptr, 2); });
      for (const auto& m : block) {
        ASSERT_EQ(m.Next, block[0].Next);
        ASSERT_EQ(m.Determinant, block[0].Determinant);
      }
      if (rc == 0) break;
      ++failures;
      EXPECT_EQ(printed.find(kind ? "alloc failed ComplexBlockWaveFunctionAddElement"
                                  : "alloc failed RealBlockWaveFunctionAddElement"),
                0u)
          << printed;
      for (const auto& m : block) {
        ASSERT_EQ(m.N, full);
        ASSERT_EQ(m.NBlok, 1u);
      }
      ASSERT_EQ(WaveFunctionIndexDet(block[1], det.data()), 0u);
    }
    // Two shared arrays and one value array per member and kind, then as many storage blocks.
    EXPECT_EQ(failures, kind ? 12 : 8);
    EXPECT_EQ(block[1].N, full + 1);
    EXPECT_EQ(block[1].NBlok, 2u);
    EXPECT_EQ(WaveFunctionRe(block[1], full + 1), 2.0);
    BlockWaveFunctionFree(block, 2);
  }
}

}  // namespace

#endif
