// Batched sharded adds against the serial growing add of the same pairs in the same order.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <random>
#include <vector>

#include "WaveFunctionTestUtil.h"
#include "wavefunction/WaveFunctionShardedAdd.h"

namespace {

struct ShardCase {
  uint32_t complex;
  uint32_t bits;     // key-list size: 3 bits give long chains shared by many shards' pairs
  uint32_t newKeys;  // distinct keys drawn beside the existing ones
};

// Batches of pairs whose keys repeat within and across batches and partly lie in the function
// already; batch 2 is empty.
std::vector<WaveFunctionAddBatch> RandomBatches(const ShardCase& c, uint32_t existing, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<uint32_t> key(0, existing + c.newKeys - 1);
  std::uniform_real_distribution<double> value(-1, 1);
  std::vector<WaveFunctionAddBatch> batches(5);
  for (size_t b = 0; b < batches.size(); ++b) {
    if (b == 2) continue;
    const uint32_t n = 2000 + 3000 * uint32_t(b) + c.newKeys;
    for (uint32_t s = 0; s < n; ++s) {
      const auto det = TestDet(TestKey(key(rng)));
      batches[b].dets.insert(batches[b].dets.end(), det.begin(), det.end());
      batches[b].re.push_back(value(rng));
      if (c.complex) batches[b].im.push_back(value(rng));
    }
  }
  return batches;
}

// A function holding the keys TestKey(0 .. existing-1) with smooth values.
WaveFunctionType Existing(const ShardCase& c, uint32_t existing) {
  WaveFunctionType fn = MakeTestFunction(c.complex, c.bits);
  for (uint32_t j = 0; j < existing; ++j) {
    const auto det = TestDet(TestKey(j));
    WaveFunctionAddElement(&fn, det.data(), std::sin(0.3 * j), c.complex ? std::cos(0.7 * j) : 0.0);
  }
  return fn;
}

void AddSerially(WaveFunctionType* fn, const std::vector<WaveFunctionAddBatch>& batches) {
  for (const WaveFunctionAddBatch& batch : batches) {
    for (size_t s = 0; s < batch.size(); ++s) {
      const unsigned char* det = batch.dets.data() + 4 * s;
      ASSERT_EQ(fn->QComplex ? ComplexWaveFunctionAddElement(fn, det, batch.re[s], batch.im[s])
                             : RealWaveFunctionAddElement(fn, det, batch.re[s]),
                0);
    }
  }
}

TEST(WaveFunctionAddBatches, SameElementsOrderAndSumsAsSerialAddsOnAnyThreadCount) {
  const ShardCase cases[] = {{0, 12, 3000}, {1, 12, 3000}, {0, 3, 500}, {1, 16, 20000}};
  const uint32_t existing = 700;
  for (const ShardCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "complex " << c.complex << ", bits " << c.bits);
    const auto batches = RandomBatches(c, existing, 17 + c.bits);
    WaveFunctionType serial = Existing(c, existing);
    AddSerially(&serial, batches);
    for (int threads : {1, 3, 8}) {
      SCOPED_TRACE(testing::Message() << threads << " threads");
      const int saved = omp_get_max_threads();
      omp_set_num_threads(threads);
      WaveFunctionType fn = Existing(c, existing);
      ASSERT_EQ(WaveFunctionAddBatches(&fn, batches), 0);
      omp_set_num_threads(saved);

      ASSERT_EQ(fn.N, serial.N);
      EXPECT_EQ(fn.NBlok, (fn.N >> kWaveFunctionBlockBits) + 1);
      for (uint32_t j = 1; j <= fn.N; ++j) {
        ASSERT_TRUE(WaveFunctionDetEqual(WaveFunctionDet(fn, j), WaveFunctionDet(serial, j), 4)) << j;
        // The same additions in the same order: equal to the last bit.
        EXPECT_EQ(WaveFunctionRe(fn, j), WaveFunctionRe(serial, j)) << j;
        if (c.complex) {
          EXPECT_EQ(WaveFunctionIm(fn, j), WaveFunctionIm(serial, j)) << j;
        }
        // Every element is found again through its chain.
        EXPECT_EQ(WaveFunctionIndexDet(fn, WaveFunctionDet(fn, j)), j);
      }
      WaveFunctionFree(&fn);
    }
    WaveFunctionFree(&serial);
  }
}

TEST(WaveFunctionAddBatches, NoBatchesOrOnlyPresentDeterminantsAddNothingNew) {
  WaveFunctionType fn = TestFunction(0, TestSpread(10, 5, 3, false));
  const TestCoefficients before = TestContents(fn);
  EXPECT_EQ(WaveFunctionAddBatches(&fn, {}), 0);
  EXPECT_EQ(TestContents(fn), before);

  std::vector<WaveFunctionAddBatch> batches(2);
  const auto det = TestDet(8);
  for (WaveFunctionAddBatch& batch : batches) {
    batch.dets.assign(det.begin(), det.end());
    batch.re.push_back(0.5);
  }
  EXPECT_EQ(WaveFunctionAddBatches(&fn, batches), 0);
  EXPECT_EQ(fn.N, 10u);
  EXPECT_DOUBLE_EQ(TestContents(fn)[8].real(), before.at(8).real() + 1.0);
  WaveFunctionFree(&fn);
}

}  // namespace
