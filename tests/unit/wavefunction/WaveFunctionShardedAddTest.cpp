// Batched sharded adds against the serial growing add of the same pairs in the same order.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <random>
#include <vector>

#include "TestSupport.h"
#include "WaveFunctionTestUtil.h"
#include "wavefunction/BlockWaveFunction.h"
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
  // A fixed seed makes the pairs repeatable, so a failing case can be run again with the same
  // input.
  std::mt19937 rng(seed);
  // Keys below existing are already in the function. With 700 existing and 3000 new keys, about
  // one draw in five hits an element that was there before.
  std::uniform_int_distribution<uint32_t> key(0, existing + c.newKeys - 1);
  std::uniform_real_distribution<double> value(-1, 1);
  std::vector<WaveFunctionAddBatch> batches(5);
  for (size_t b = 0; b < batches.size(); ++b) {
    if (b == 2) continue;
    // The batches differ in length on purpose. With 3000 new keys they have 5000, 8000, 14000 and
    // 17000 pairs, so a key is hit about twelve times on average.
    const uint32_t n = 2000 + 3000 * uint32_t(b) + c.newKeys;
    for (uint32_t s = 0; s < n; ++s) {
      const auto det = TestDet(TestKey(key(rng)));
      // The determinants lie one after another in a flat byte array, four bytes each, so pair s
      // starts at byte 4 * s.
      batches[b].dets.insert(batches[b].dets.end(), det.begin(), det.end());
      batches[b].re.push_back(value(rng));
      // For a real function the imaginary array stays empty. Widen relies on this to tell the two
      // kinds apart.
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
    // Key 0 gets the real part sin(0) = 0, so in the real cases an element with value 0 is also
    // part of the starting basis.
    WaveFunctionAddElement(&fn, det.data(), std::sin(0.3 * j), c.complex ? std::cos(0.7 * j) : 0.0);
  }
  return fn;
}

// The function returns void so that it can use ASSERT. A failed add ends this helper but not the
// test that called it.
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
  // Three bits leave only 8 chains for all keys, which makes them long. With 20000 new keys the
  // function outgrows one block of 16384 slots, so the adds have to allocate as well.
  const ShardCase cases[] = {{0, 12, 3000}, {1, 12, 3000}, {0, 3, 500}, {1, 16, 20000}};
  const uint32_t existing = 700;
  for (const ShardCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "complex " << c.complex << ", bits " << c.bits);
    const auto batches = RandomBatches(c, existing, 17 + c.bits);
    // The reference is built once per case, since it does not depend on the number of threads.
    WaveFunctionType serial = Existing(c, existing);
    AddSerially(&serial, batches);
    for (int threads : {1, 3, 8}) {
      SCOPED_TRACE(testing::Message() << threads << " threads");
      // The thread count is put back after the call. Otherwise the last value would carry over to
      // the tests that run later.
      const int saved = omp_get_max_threads();
      omp_set_num_threads(threads);
      // The batches are added into the function itself, so each thread count needs a fresh one.
      WaveFunctionType fn = Existing(c, existing);
      ASSERT_EQ(WaveFunctionAddBatches(&fn, batches), 0);
      omp_set_num_threads(saved);

      // This must hold before the loop, which reads both functions at the same element number.
      ASSERT_EQ(fn.N, serial.N);
      // Slot 0 of block 0 is not used for an element. 16383 elements therefore still fit into one
      // block, and 16384 need two.
      EXPECT_EQ(fn.NBlok, (fn.N >> kWaveFunctionBlockBits) + 1);
      for (uint32_t j = 1; j <= fn.N; ++j) {
        // Comparing at equal numbers checks the order of the new elements too, not only that the
        // same set was added.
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
  // An empty list of batches counts as success and changes nothing.
  EXPECT_EQ(WaveFunctionAddBatches(&fn, {}), 0);
  EXPECT_EQ(TestContents(fn), before);

  // Two batches with the same determinant, each adding 0.5, must raise the value by 1.0 in total.
  // Key 8 is already present, so the count stays at 10.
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

// A block of `width` members holding the keys TestKey(0 .. existing-1), member k's values
// scaled by k + 1.
std::vector<WaveFunctionType> ExistingBlock(const ShardCase& c, uint32_t existing, unsigned width) {
  std::vector<WaveFunctionType> block(width);
  block[0] = MakeTestFunction(c.complex, c.bits);
  // The other members take member 0's basis while it is still empty. From then on it may only grow
  // through the block functions, which keep the members in step.
  for (unsigned k = 1; k < width; ++k) EXPECT_EQ(WaveFunctionInitCopyBasis(&block[k], block[0]), 0);
  std::vector<double> re(width), im(width);
  for (uint32_t j = 0; j < existing; ++j) {
    for (unsigned k = 0; k < width; ++k) {
      re[k] = (k + 1) * std::sin(0.3 * j);
      im[k] = (k + 1) * std::cos(0.7 * j);
    }
    const auto det = TestDet(TestKey(j));
    // The block add takes one value per member for a single determinant. A null pointer stands for
    // no imaginary parts.
    EXPECT_EQ(BlockWaveFunctionAddElement(block.data(), det.data(), re.data(),
                                          c.complex ? im.data() : nullptr, width),
              0);
  }
  return block;
}

// Each pair of the single-function batches spread over `width` members with distinct values.
std::vector<WaveFunctionAddBatch> Widen(std::vector<WaveFunctionAddBatch> batches, unsigned width) {
  for (WaveFunctionAddBatch& batch : batches) {
    // The number of pairs is taken before the value arrays and the width are replaced.
    const size_t pairs = batch.size();
    std::vector<double> re, im;
    for (size_t s = 0; s < pairs; ++s) {
      for (unsigned k = 0; k < width; ++k) {
        // The value of member k for pair s ends up at s * width + k. For a pair with 0.5 and width
        // 3 the three values are 0.5, 1.1 and 1.7.
        re.push_back(batch.re[s] * (k + 1) + 0.1 * k);
        if (!batch.im.empty()) im.push_back(batch.im[s] - 0.2 * k);
      }
    }
    batch.re.swap(re);
    batch.im.swap(im);
    batch.width = width;
  }
  return batches;
}

// The block form against the block element add of the same pairs in the same order: the same new
// determinants in the same order and every member's sums equal to the last bit.
TEST(BlockWaveFunctionAddBatches, SameElementsOrderAndSumsAsSerialBlockAddsOnAnyThreadCount) {
  const ShardCase cases[] = {{0, 12, 3000}, {1, 3, 500}, {1, 16, 20000}};
  const uint32_t existing = 700;
  // Width 1 leaves the values unchanged and runs the block form on a single function.
  for (const unsigned width : {1u, 3u}) {
    for (const ShardCase& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << "width " << width << ", complex " << c.complex << ", bits " << c.bits);
      const auto batches = Widen(RandomBatches(c, existing, 29 + c.bits), width);
      std::vector<WaveFunctionType> serial = ExistingBlock(c, existing, width);
      for (const WaveFunctionAddBatch& batch : batches) {
        for (size_t s = 0; s < batch.size(); ++s) {
          // The pointers give the first of width consecutive values. The index s counts pairs, so
          // the values have to be reached with s * width.
          ASSERT_EQ(
              BlockWaveFunctionAddElement(serial.data(), batch.dets.data() + 4 * s, &batch.re[s * width],
                                          c.complex ? &batch.im[s * width] : nullptr, width),
              0);
        }
      }
      for (int threads : {1, 3, 8}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        const int saved = omp_get_max_threads();
        omp_set_num_threads(threads);
        std::vector<WaveFunctionType> block = ExistingBlock(c, existing, width);
        ASSERT_EQ(BlockWaveFunctionAddBatches(block.data(), width, batches), 0);
        omp_set_num_threads(saved);
        ASSERT_EQ(block[0].N, serial[0].N);
        for (unsigned k = 0; k < width; ++k) {
          // The members still share member 0's basis after growing.
          EXPECT_EQ(block[k].N, block[0].N);
          EXPECT_EQ(block[k].NBlok, block[0].NBlok);
          // These compare pointers, not contents: the members must use the very same arrays after
          // member 0 has grown.
          EXPECT_EQ(block[k].Determinant, block[0].Determinant);
          EXPECT_EQ(block[k].Next, block[0].Next);
        }
        for (uint32_t j = 1; j <= block[0].N; ++j) {
          // The determinants and chains are checked on member 0 alone because the members share
          // them.
          ASSERT_TRUE(WaveFunctionDetEqual(WaveFunctionDet(block[0], j), WaveFunctionDet(serial[0], j), 4))
              << j;
          EXPECT_EQ(WaveFunctionIndexDet(block[0], WaveFunctionDet(block[0], j)), j);
          for (unsigned k = 0; k < width; ++k) {
            EXPECT_EQ(WaveFunctionRe(block[k], j), WaveFunctionRe(serial[k], j)) << j << " member " << k;
            if (c.complex) {
              EXPECT_EQ(WaveFunctionIm(block[k], j), WaveFunctionIm(serial[k], j)) << j << " member " << k;
            }
          }
        }
        BlockWaveFunctionFree(block.data(), width);
      }
      BlockWaveFunctionFree(serial.data(), width);
    }
  }
}

TEST(BlockWaveFunctionAddBatches, BatchesOfAnotherWidthAreRefusedAndAddNothing) {
  const ShardCase c{0, 12, 10};
  std::vector<WaveFunctionType> block = ExistingBlock(c, 20, 2);
  const TestCoefficients before = TestContents(block[1]);
  std::vector<WaveFunctionAddBatch> batches(1);
  // Key 500 is not among the keys 0 to 19 of the block, so an add that went through would raise
  // the number of elements.
  const auto det = TestDet(TestKey(500));
  batches[0].dets.assign(det.begin(), det.end());
  // Three values for one determinant agree with the batch's own width of 3. Only the difference
  // from the block's 2 members is left as a reason to refuse.
  batches[0].re = {1.0, 2.0, 3.0};
  batches[0].width = 3;
  StdoutCapture capture;
  EXPECT_EQ(BlockWaveFunctionAddBatches(block.data(), 2, batches), 1);
  // The form for a single function takes one value per determinant, so it refuses this batch as
  // well.
  EXPECT_EQ(WaveFunctionAddBatches(&block[0], batches), 1);
  EXPECT_NE(capture.Text().find("width"), std::string::npos);
  EXPECT_EQ(block[0].N, 20u);
  EXPECT_EQ(TestContents(block[1]), before);
  BlockWaveFunctionFree(block.data(), 2);
}

}  // namespace
