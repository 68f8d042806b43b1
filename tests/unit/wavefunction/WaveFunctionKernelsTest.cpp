// The parallel layouts of the wave-function kernels: coverage of the slot ranges, results
// independent of the number of threads, and the buffered flush under "AddToPsi".
#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

#include "WaveFunctionTestUtil.h"
#include "wavefunction/WaveFunctionArithmetic.h"
#include "wavefunction/WaveFunctionKernels.h"
#include "wavefunction/WaveFunctionNorms.h"

namespace {

using C = std::complex<double>;

// Restores the team size after a test that changes it.
struct Threads {
  // Saved on construction and restored by the destructor, so the old team size returns even when a
  // failed ASSERT leaves the test early. Declare it before the first omp_set_num_threads of a
  // test.
  int saved = omp_get_max_threads();
  ~Threads() { omp_set_num_threads(saved); }
};

// The two regions together visit every slot 0..N exactly once, whatever the team size.
TEST(WaveFunctionKernels, TwoRegionLayoutCoversSlotsZeroToN) {
  Threads restore;
  struct Case {
    uint32_t n;
    int threads;
  };
  // The cases are slot 0 alone, more threads than slots, a last slot that ends the first block
  // (16383), a second block with a single slot (16384), and three blocks: 40000 >> 14 is 2, plus
  // 1.
  for (const Case c : {Case{0, 4}, Case{5, 16}, Case{16383, 3}, Case{16384, 4}, Case{40000, 7}}) {
    omp_set_num_threads(c.threads);
    // Only N and NBlok are set. The visitor writes to seen and not to the function, so no storage
    // is allocated and there is nothing to free.
    WaveFunctionType fn{};
    fn.N = c.n;
    fn.NBlok = (c.n >> kWaveFunctionBlockBits) + 1;
    // Sized for whole blocks rather than N + 1 slots, so a visit past N in the last block is
    // counted and reported instead of writing out of range. The counters are atomic because the
    // visitor runs on several threads, and a slot visited twice may be hit by two of them at once.
    std::vector<std::atomic<int>> seen(size_t(fn.NBlok) * kWaveFunctionBlockSize);
    WaveFunctionElementwise(fn, [&](uint32_t b, uint32_t from, uint32_t to) {
      for (uint32_t s = from; s < to; ++s) ++seen[(size_t(b) << kWaveFunctionBlockBits) + s];
    });
    for (size_t i = 0; i < seen.size(); ++i)
      ASSERT_EQ(seen[i].load(), i <= c.n ? 1 : 0) << c.n << " slot " << i;
  }
}

TEST(WaveFunctionKernels, ResultsDoNotDependOnTheTeamSize) {
  Threads restore;
  const TestCoefficients ca = TestSpread(50000, 1, 1, true);
  const TestCoefficients cb = TestSpread(45000, 20001, 1, true, 0.3);
  WaveFunctionType ra = TestFunction(0, ca, 14), rb = TestFunction(0, cb, 14);
  WaveFunctionType za = TestFunction(1, ca, 14), zb = TestFunction(1, cb, 14);
  struct Result {
    double norm, realDot;
    C complexDot;
    TestCoefficients conserved, united;
  };
  // The first entry comes from a single thread and is the reference for the larger teams.
  std::vector<Result> results;
  for (const int threads : {1, 2, 3, 8}) {
    omp_set_num_threads(threads);
    Result r;
    r.norm = ComplexWaveFunctionCalculateNorm(za);
    r.realDot = RealWaveFunctionDotProduct(&ra, &rb);
    double re, im;
    ComplexWaveFunctionDotProduct(&za, &zb, &re, &im);
    r.complexDot = {re, im};
    // Both additions change t in place, so each team size starts from a fresh copy. The first
    // result is read out before the second call, and united therefore contains the effect of both
    // additions.
    WaveFunctionType t = TestFunction(1, ca, 14);
    ComplexWaveFunctionAddComplexMultipliedConserveBasis(&t, zb, 0.5, -1.5);
    r.conserved = TestContents(t);
    ComplexWaveFunctionAddUnionBasis(&t, zb);
    r.united = TestContents(t);
    WaveFunctionFree(&t);
    results.push_back(r);
  }
  // Another team size splits the sums differently and rounds them in another order, so the results
  // agree only up to a small relative error. Two zeros pass, as 0 <= 0.
  auto near = [](C x, C y) { return std::abs(x - y) <= 1e-12 * std::max(std::abs(x), std::abs(y)); };
  for (const Result& r : results) {
    EXPECT_TRUE(near(r.norm, results[0].norm));
    EXPECT_TRUE(near(r.realDot, results[0].realDot));
    EXPECT_TRUE(near(r.complexDot, results[0].complexDot));
    ASSERT_EQ(r.united.size(), results[0].united.size());
    for (const auto& [key, value] : results[0].united) ASSERT_TRUE(near(r.united.at(key), value)) << key;
    for (const auto& [key, value] : results[0].conserved)
      ASSERT_TRUE(near(r.conserved.at(key), value)) << key;
  }
  for (WaveFunctionType* f : {&ra, &rb, &za, &zb}) WaveFunctionFree(f);
}

TEST(WaveFunctionKernels, FlushAddsBufferedEntries) {
  WaveFunctionType fn = MakeTestFunction(1, 8);
  unsigned count = 0;
  // With a count of 0 the buffers are not read, so null pointers are accepted. Producers rely on
  // this when their last flush finds nothing left.
  EXPECT_EQ(ComplexWaveFunctionAddElementOMPMiniFlush(&fn, &count, nullptr, nullptr, nullptr), 0);
  // 128 entries of one absent determinant: appended once, the values summed.
  std::vector<unsigned char> dets(kWaveFunctionFlushBuffer * 4);
  std::vector<double> re(kWaveFunctionFlushBuffer), im(kWaveFunctionFlushBuffer);
  for (unsigned i = 0; i < kWaveFunctionFlushBuffer; ++i) {
    std::memcpy(&dets[i * 4], TestDet(42).data(), 4);
    re[i] = i;
    im[i] = -1;
  }
  count = kWaveFunctionFlushBuffer;
  // The count goes in as the number of entries and comes back as 0, so the caller can refill the
  // buffer from its start. The expected sums are 0 + 1 + ... + 127 = 8128 and 128 times -1; whole
  // numbers of this size add without rounding, so equality holds in whatever order they are
  // summed.
  EXPECT_EQ(ComplexWaveFunctionAddElementOMPMiniFlush(&fn, &count, dets.data(), re.data(), im.data()), 0);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(TestContents(fn), (TestCoefficients{{42, C(127 * 128 / 2, -128)}}));
  WaveFunctionFree(&fn);
}

// Producers on all threads, each flushing its own buffer: the same set as a serial build.
TEST(WaveFunctionKernels, ParallelProducersBuildTheSerialSet) {
  constexpr uint32_t kItems = 100000;
  WaveFunctionType fn = MakeTestFunction(0, 12);
  int failures = 0;
#pragma omp parallel reduction(+ : failures)
  {
    // Declared inside the parallel region, so each thread has its own buffer and counter. Only fn
    // is shared, and with no lock here the flush itself has to keep concurrent calls apart.
    unsigned char dets[kWaveFunctionFlushBuffer * 4];
    double values[kWaveFunctionFlushBuffer];
    unsigned count = 0;
#pragma omp for schedule(static)
    for (uint32_t j = 0; j < kItems; ++j) {
      std::memcpy(&dets[count * 4], TestDet(j % 30000).data(), 4);  // repeats meet across threads
      values[count++] = 1.0;
      if (count == kWaveFunctionFlushBuffer)
        failures += RealWaveFunctionAddElementOMPMiniFlush(&fn, &count, dets, values);
    }
    // Each thread still holds up to 127 entries after the loop; without this call they would be
    // missing from the sums.
    failures += RealWaveFunctionAddElementOMPMiniFlush(&fn, &count, dets, values);
  }
  EXPECT_EQ(failures, 0);
  ASSERT_EQ(fn.N, 30000u);
  // 100000 items over 30000 keys make three full rounds and 10000 more, so keys below 10000 are
  // added four times and the others three times.
  for (const auto& [key, value] : TestContents(fn))
    ASSERT_EQ(value.real(), key < kItems % 30000 ? 4.0 : 3.0) << key;
  WaveFunctionFree(&fn);
}

}  // namespace
