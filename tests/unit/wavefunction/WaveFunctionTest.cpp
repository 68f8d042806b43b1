// The wave-function store: growth over block boundaries, chains, look-ups, real and complex
// forms, shared bases, concurrent adds and the mixed overlaps.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <complex>
#include <map>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "WaveFunctionTestUtil.h"
#include "wavefunction/WaveFunction.h"

namespace {

// The value depends only on the index, so the tests can compute the expected number again instead
// of storing it. It lies between -0.5 and 1.5, so both signs occur.
double Value(uint32_t j) {
  return 0.5 + std::sin(0.1 * j);
}

// Every element reached from the key list exactly once, each chain in increasing order.
void ExpectChainsCoverElements(const WaveFunctionType& fn) {
  // Elements are numbered from 1, hence the extra entry. Entry 0 stays unused.
  std::vector<int> seen(fn.N + 1, 0);
  for (size_t slot = 0; slot < WaveFunctionKeyListSize(fn); ++slot) {
    uint32_t previous = 0;
    for (uint32_t i = fn.KeyList[slot]; i != 0; i = WaveFunctionNext(fn, i)) {
      // The bound is checked before the index is used to read the determinant and to count.
      ASSERT_LE(i, fn.N);
      // Strictly rising indices also guarantee an end to the walk: a chain that loops back fails
      // here instead of running forever.
      ASSERT_GT(i, previous);
      ASSERT_EQ(hash(WaveFunctionDet(fn, i), fn.NWord, fn.NBitsKey), slot);
      ++seen[i];
      previous = i;
    }
  }
  // A count of 0 would be an element that no chain reaches.
  for (uint32_t i = 1; i <= fn.N; ++i) ASSERT_EQ(seen[i], 1) << "element " << i;
}

// The parameter is the value of QComplex: 0 for a real and 1 for a complex function.
class StoreKinds : public testing::TestWithParam<uint32_t> {};
INSTANTIATE_TEST_SUITE_P(RealAndComplex, StoreKinds, testing::Values(0u, 1u));

TEST_P(StoreKinds, GrowsOverBlockBoundariesAndFindsEveryElement) {
  const uint32_t complex = GetParam();
  // The key list has 1, 64 or 65536 slots, which ranges from a single chain to mostly short ones.
  for (const uint32_t bits : {0u, 6u, 16u}) {
    // One chain for everything (bits 0) makes each add walk all elements: keep it short.
    const uint32_t count = bits == 0 ? 3000 : 3 * kWaveFunctionBlockSize + 17;
    WaveFunctionType fn = MakeTestFunction(complex, bits);
    EXPECT_STREQ(fn.Name, "Wave Function");
    for (uint32_t j = 1; j <= count; ++j) {
      const auto det = TestDet(TestKey(j));
      ASSERT_EQ(complex ? ComplexWaveFunctionAddElement(&fn, det.data(), Value(j), -double(j))
                        : RealWaveFunctionAddElement(&fn, det.data(), Value(j)),
                0);
      ASSERT_EQ(fn.N, j);
      // Index j lies in block j >> 14. One block therefore lasts up to j = 16383, and 16384 opens
      // the second.
      ASSERT_EQ(fn.NBlok, (j >> 14) + 1);
      if (j == kWaveFunctionBlockSize - 1) {
        EXPECT_EQ(fn.NBlok, 1u);  // the last slot of block 0
      }
      if (j == kWaveFunctionBlockSize) {
        EXPECT_EQ(fn.NBlok, 2u);
        EXPECT_EQ(std::memcmp(fn.Determinant[1], det.data(), 4), 0);  // slot 0 of block 1
        EXPECT_EQ(fn.ValueRe[1][0], Value(j));
      }
    }
    // The look-ups run again after all growth, so elements of the early blocks must still be found
    // once later blocks have been allocated.
    for (uint32_t j = 1; j <= count; ++j) {
      const auto det = TestDet(TestKey(j));
      ASSERT_EQ(WaveFunctionIndexDet(fn, det.data()), j);
      double re, im;
      WaveFunctionPrefactorDet(fn, det.data(), &re, &im);
      ASSERT_EQ(re, Value(j));
      ASSERT_EQ(im, complex ? -double(j) : 0.0);
    }
    const auto absent = TestDet(TestKey(count + 1));
    // Index 0 means absent, and no element has that number. The value stored at slot 0 must stay
    // 0, which is checked below.
    EXPECT_EQ(WaveFunctionIndexDet(fn, absent.data()), 0u);
    EXPECT_EQ(RealWaveFunctionPrefactorDet(fn, absent.data()), 0.0);
    EXPECT_EQ(fn.ValueRe[0][0], 0.0);
    ExpectChainsCoverElements(fn);
    WaveFunctionFree(&fn);
    WaveFunctionFree(&fn);  // a freed record is empty: a second release does nothing
  }
}

TEST_P(StoreKinds, RepeatedAddsAccumulateAndCancel) {
  const uint32_t complex = GetParam();
  WaveFunctionType fn = MakeTestFunction(complex, 4);
  const auto a = TestDet(1), b = TestDet(2);
  // The numbers used here are sums of powers of two, so 1.5 + 2.25 and 2.0 - 0.5 are exact and can
  // be compared without a tolerance.
  ASSERT_EQ(WaveFunctionAddElement(&fn, a.data(), 1.5, complex ? 2.0 : 0.0), 0);
  ASSERT_EQ(WaveFunctionAddElement(&fn, a.data(), 2.25, complex ? -0.5 : 0.0), 0);
  ASSERT_EQ(WaveFunctionAddElement(&fn, b.data(), 0.75, 0.0), 0);
  ASSERT_EQ(WaveFunctionAddElement(&fn, b.data(), -0.75, 0.0), 0);
  EXPECT_EQ(fn.N, 2u);
  double re, im;
  WaveFunctionPrefactorDet(fn, a.data(), &re, &im);
  EXPECT_EQ(re, 3.75);
  EXPECT_EQ(im, complex ? 1.5 : 0.0);
  WaveFunctionPrefactorDet(fn, b.data(), &re, &im);
  EXPECT_EQ(re, 0.0);  // cancelled but still in the basis
  EXPECT_EQ(WaveFunctionIndexDet(fn, b.data()), 2u);
  WaveFunctionFree(&fn);
}

TEST_P(StoreKinds, ResetKeepsOneBlockAndStartsAgainAtElementOne) {
  const uint32_t complex = GetParam();
  WaveFunctionType fn = MakeTestFunction(complex, 10);
  // 2 * 16384 + 5 = 32773 elements, which reach into a third block.
  for (uint32_t j = 1; j <= 2 * kWaveFunctionBlockSize + 5; ++j) {
    ASSERT_EQ(WaveFunctionAddElement(&fn, TestDet(TestKey(j)).data(), 1.0, 0.0), 0);
  }
  ASSERT_EQ(fn.NBlok, 3u);
  WaveFunctionReset(&fn);
  EXPECT_EQ(fn.N, 0u);
  EXPECT_EQ(fn.NBlok, 1u);
  // The chain heads have to be cleared along with the count. A head left behind would lead a
  // look-up to an element that no longer belongs to the function.
  for (size_t slot = 0; slot < WaveFunctionKeyListSize(fn); ++slot) ASSERT_EQ(fn.KeyList[slot], 0u);
  EXPECT_EQ(WaveFunctionIndexDet(fn, TestDet(TestKey(1)).data()), 0u);
  // This key was element 7 before the reset and now becomes element 1. Its value is 2.0 and not
  // 3.0, so nothing of the old sum is left.
  const auto det = TestDet(TestKey(7));
  ASSERT_EQ(WaveFunctionAddElement(&fn, det.data(), 2.0, 0.0), 0);
  EXPECT_EQ(WaveFunctionIndexDet(fn, det.data()), 1u);
  EXPECT_EQ(RealWaveFunctionPrefactorDet(fn, det.data()), 2.0);
  // Growing again after the reset reuses the kept pointer arrays.
  for (uint32_t j = 1; j <= kWaveFunctionBlockSize + 1; ++j) {
    ASSERT_EQ(WaveFunctionAddElement(&fn, TestDet(TestKey(j + 100)).data(), 1.0, 0.0), 0);
  }
  EXPECT_EQ(fn.NBlok, 2u);
  ExpectChainsCoverElements(fn);
  WaveFunctionFree(&fn);
}

TEST(WaveFunctionStore, TinyImaginaryPartKeepsARealFunctionReal) {
  WaveFunctionType fn = MakeTestFunction(0, 12);
  const uint32_t count = kWaveFunctionBlockSize + 10;  // promotion must cover two blocks
  for (uint32_t j = 1; j <= count; ++j)
    ASSERT_EQ(WaveFunctionAddElement(&fn, TestDet(j).data(), Value(j), 0), 0);
  // An imaginary part this small is dropped and only the real part is added. The bound lies
  // between this 1e-310 and the 1e-300 used next.
  ASSERT_EQ(WaveFunctionAddElement(&fn, TestDet(1).data(), 1.0, 1e-310), 0);
  EXPECT_EQ(fn.QComplex, 0u);
  EXPECT_EQ(RealWaveFunctionPrefactorDet(fn, TestDet(1).data()), Value(1) + 1.0);
  // Now the imaginary part counts, and the whole function turns complex even though the real part
  // of the add is 0.
  ASSERT_EQ(WaveFunctionAddElement(&fn, TestDet(2).data(), 0.0, 1e-300), 0);
  ASSERT_EQ(fn.QComplex, 1u);
  for (uint32_t j = 1; j <= count; ++j) {
    double re, im;
    WaveFunctionPrefactorDet(fn, TestDet(j).data(), &re, &im);
    ASSERT_EQ(re, j == 1 ? Value(1) + 1.0 : Value(j));
    // The elements that were there before the change get the imaginary part 0. The part dropped
    // for element 1 does not come back.
    ASSERT_EQ(im, j == 2 ? 1e-300 : 0.0);
  }
  EXPECT_EQ(fn.ValueIm[0][0], 0.0);
  // Source and target are the same function. The array of imaginary parts is given up and its
  // pointer becomes null.
  MakeRealWaveFunctionFromComplex(fn, &fn);
  EXPECT_EQ(fn.QComplex, 0u);
  EXPECT_EQ(fn.ValueIm, nullptr);
  EXPECT_EQ(RealWaveFunctionPrefactorDet(fn, TestDet(3).data()), Value(3));
  WaveFunctionFree(&fn);
}

TEST(WaveFunctionStore, ConserveBasisAddNeverChangesTheBasis) {
  WaveFunctionType fn = MakeTestFunction(0, 8);
  ASSERT_EQ(RealWaveFunctionAddElement(&fn, TestDet(1).data(), 1.0), 0);
  RealWaveFunctionAddElementConserveBasis(fn, TestDet(2).data(), 5.0);     // absent: nothing
  RealWaveFunctionAddElementConserveBasis(fn, TestDet(1).data(), 1e-308);  // below the bound
  RealWaveFunctionAddElementConserveBasis(fn, TestDet(1).data(), 0.25);
  EXPECT_EQ(fn.N, 1u);
  EXPECT_EQ(RealWaveFunctionPrefactorDet(fn, TestDet(1).data()), 1.25);
  // An imaginary part may still change the kind of the function. Only the set of determinants is
  // fixed.
  EXPECT_EQ(WaveFunctionAddElementConserveBasis(&fn, TestDet(1).data(), 0.5, 2.0), 0);
  ASSERT_EQ(fn.QComplex, 1u);
  // An absent determinant is not an error: the call returns 0 and adds nothing.
  EXPECT_EQ(WaveFunctionAddElementConserveBasis(&fn, TestDet(2).data(), 0.5, 2.0), 0);
  EXPECT_EQ(fn.N, 1u);
  double re, im;
  ComplexWaveFunctionPrefactorDet(fn, TestDet(1).data(), &re, &im);
  EXPECT_EQ(re, 1.75);
  EXPECT_EQ(im, 2.0);
  WaveFunctionFree(&fn);
}

TEST_P(StoreKinds, LockFreeAddOnAllThreadsEqualsTheSerialSum) {
  const uint32_t complex = GetParam();
  const uint32_t n = 40000, adds = 400000;
  WaveFunctionType serial = MakeTestFunction(complex, 14), parallel = MakeTestFunction(complex, 14);
  // The same basis in opposite orders: elements are compared by determinant.
  for (uint32_t j = 1; j <= n; ++j) {
    // The whole basis is entered with zeros beforehand. The adds in the parallel loop only change
    // values and never insert, which is why they need no critical section.
    ASSERT_EQ(WaveFunctionAddElement(&serial, TestDet(TestKey(j)).data(), 0.0, 0.0), 0);
    ASSERT_EQ(WaveFunctionAddElement(&parallel, TestDet(TestKey(n + 1 - j)).data(), 0.0, 0.0), 0);
  }
  // Many threads meet on the same few determinants (j % 7 == 0 hits element 1 of a cycle).
  auto target = [&](uint32_t a) { return TestKey(a % 7 == 0 ? 1 : 1 + (a * 7919u) % (n + 50)); };
  for (uint32_t a = 0; a < adds; ++a) {
    const auto det = TestDet(target(a));
    if (complex) {
      ComplexWaveFunctionAddElementConserveBasis(serial, det.data(), Value(a), -Value(a + 1));
    } else {
      RealWaveFunctionAddElementConserveBasis(serial, det.data(), Value(a));
    }
  }
#pragma omp parallel for schedule(dynamic, 97)
  for (uint32_t a = 0; a < adds; ++a) {
    const auto det = TestDet(target(a));
    if (complex) {
      ComplexWaveFunctionAddElementConserveBasis(parallel, det.data(), Value(a), -Value(a + 1));
    } else {
      RealWaveFunctionAddElementConserveBasis(parallel, det.data(), Value(a));
    }
  }
  // The absent keys must not have been inserted by any thread.
  EXPECT_EQ(parallel.N, n);
  for (uint32_t i = 1; i <= n; ++i) {
    double re, im, reP, imP;
    WaveFunctionPrefactorDet(serial, WaveFunctionDet(serial, i), &re, &im);
    // Element i is a different determinant in the two functions, so the parallel one is searched
    // with the determinant of the serial one.
    WaveFunctionPrefactorDet(parallel, WaveFunctionDet(serial, i), &reP, &imP);
    // The order of the additions varies with the threads and so does the rounding. The tolerance
    // is relative for large sums and absolute for those below 1.
    ASSERT_NEAR(reP, re, 1e-12 * std::max(1.0, std::fabs(re))) << i;
    ASSERT_NEAR(imP, im, 1e-12 * std::max(1.0, std::fabs(im))) << i;
  }
  WaveFunctionFree(&serial);
  WaveFunctionFree(&parallel);
}

// Threads that grow one function through a critical section give the serial basis as a set.
TEST(WaveFunctionStore, GrowthFedByManyThreadsGivesTheSerialBasisAsASet) {
  const uint32_t produced = 3 * kWaveFunctionBlockSize;
  // The 49152 adds fall on 30011 keys, so the first 19141 keys are hit twice. That many elements
  // need a second block, so the function also grows while the threads feed it.
  auto key = [](uint32_t a) { return TestKey(a % 30011); };  // repeats: adds accumulate
  WaveFunctionType serial = MakeTestFunction(0, 12), parallel = MakeTestFunction(0, 12);
  for (uint32_t a = 0; a < produced; ++a) {
    ASSERT_EQ(RealWaveFunctionAddElement(&serial, TestDet(key(a)).data(), Value(a)), 0);
  }
  // An ASSERT would return out of the parallel region, which OpenMP does not allow. The failures
  // are summed up and checked afterwards.
  int failures = 0;
#pragma omp parallel for schedule(dynamic, 64) reduction(+ : failures)
  for (uint32_t a = 0; a < produced; ++a) {
    // The determinant is built outside the critical section, and only the add that may insert an
    // element runs inside it.
    const auto det = TestDet(key(a));
#pragma omp critical(AddToPsi)
    failures += RealWaveFunctionAddElement(&parallel, det.data(), Value(a));
  }
  ASSERT_EQ(failures, 0);
  ASSERT_EQ(parallel.N, serial.N);
  for (uint32_t i = 1; i <= serial.N; ++i) {
    const double expected = WaveFunctionRe(serial, i);
    // The small constant keeps the tolerance above 0 if an expected sum is exactly 0.
    ASSERT_NEAR(RealWaveFunctionPrefactorDet(parallel, WaveFunctionDet(serial, i)), expected,
                1e-12 * std::fabs(expected) + 1e-300);
  }
  ExpectChainsCoverElements(parallel);
  WaveFunctionFree(&serial);
  WaveFunctionFree(&parallel);
}

TEST_P(StoreKinds, CopyBasisSharesDeterminantsWithValuesOfItsOwn) {
  const uint32_t complex = GetParam();
  WaveFunctionType fn = MakeTestFunction(complex, 10);
  for (uint32_t j = 1; j <= kWaveFunctionBlockSize + 3; ++j) {
    ASSERT_EQ(WaveFunctionAddElement(&fn, TestDet(j).data(), 1.0 + j, complex ? 1.0 : 0.0), 0);
  }
  // A name that is too long is cut to 255 characters, not refused.
  WavefunctionSetName(&fn, std::string(300, 'x').c_str());
  EXPECT_EQ(std::strlen(fn.Name), 255u);
  // The record is left uninitialised on purpose: the copy has to fill it without relying on what
  // it held.
  WaveFunctionType copy;
  ASSERT_EQ(WaveFunctionInitCopyBasis(&copy, fn), 0);
  EXPECT_EQ(QWaveFunctionSameBasis(copy, fn), 1);
  // Sharing the basis is not enough to be the same function, because the values lie in arrays of
  // their own.
  EXPECT_EQ(QWaveFunctionSame(copy, fn), 0);
  EXPECT_EQ(QWaveFunctionSame(fn, fn), 1);
  EXPECT_EQ(copy.N, fn.N);
  EXPECT_EQ(copy.NBlok, 2u);
  EXPECT_EQ(copy.QComplex, complex);
  EXPECT_STREQ(copy.Name, fn.Name);
  // The loop starts at 0 because slot 0 must be zero as well. The values begin at 0 and are not
  // taken over from the original.
  for (uint32_t i = 0; i <= copy.N; ++i) {
    ASSERT_EQ(WaveFunctionRe(copy, i), 0.0);
    if (complex) {
      ASSERT_EQ(WaveFunctionIm(copy, i), 0.0);
    }
  }
  RealWaveFunctionAddElementConserveBasis(copy, TestDet(5).data(), 2.5);
  EXPECT_EQ(RealWaveFunctionPrefactorDet(copy, TestDet(5).data()), 2.5);
  // The original keeps 1 + 5 = 6 for key 5, so the add to the copy did not reach it.
  EXPECT_EQ(RealWaveFunctionPrefactorDet(fn, TestDet(5).data()), 6.0);
  // The copy releases only its values. The determinants belong to fn, and a full release of both
  // would free them twice.
  WaveFunctionFreeValues(&copy);
  WaveFunctionFree(&fn);
}

// <a|b> from a reference sum over a map of coefficients.
TEST(WaveFunctionStore, MixedOverlapsMatchAReferenceSum) {
  // The key lists differ in size, so a determinant generally sits in different slots of the two
  // functions and has to be looked up by its bytes.
  WaveFunctionType a = MakeTestFunction(0, 9), b = MakeTestFunction(1, 11);
  std::map<uint32_t, double> ra;
  std::map<uint32_t, std::complex<double>> rb;
  for (uint32_t j = 1; j <= 20000; ++j) {
    const uint32_t ka = TestKey(j), kb = TestKey(j + 12000);  // 8000 determinants in common
    ASSERT_EQ(RealWaveFunctionAddElement(&a, TestDet(ka).data(), Value(j)), 0);
    ASSERT_EQ(ComplexWaveFunctionAddElement(&b, TestDet(kb).data(), Value(3 * j), Value(5 * j)), 0);
    ra[ka] = Value(j);
    rb[kb] = {Value(3 * j), Value(5 * j)};
  }
  std::complex<double> expected = 0;
  for (const auto& [key, x] : ra) {
    // Keys that occur in only one function add nothing. No conjugation is needed, since the left
    // factor is real.
    if (auto it = rb.find(key); it != rb.end()) expected += x * it->second;
  }
  double re, im;
  RealComplexWaveFunctionDotProduct(&a, &b, &re, &im);
  EXPECT_NEAR(re, expected.real(), 1e-12 * std::abs(expected));
  EXPECT_NEAR(im, expected.imag(), 1e-12 * std::abs(expected));
  ComplexRealWaveFunctionDotProduct(&b, &a, &re, &im);  // <b|a> = conj(<a|b>)
  EXPECT_NEAR(re, expected.real(), 1e-12 * std::abs(expected));
  EXPECT_NEAR(im, -expected.imag(), 1e-12 * std::abs(expected));

  // Same basis: a complex function on a's basis, overlap computed element by element.
  WaveFunctionType c;
  ASSERT_EQ(WaveFunctionInitCopyBasis(&c, a), 0);
  // The copy of a real function is real. It is made complex in place first, because imaginary
  // parts are written below.
  ASSERT_EQ(MakeComplexWaveFunctionFromReal(&c, c), 0);
  std::complex<double> same = 0;
  for (uint32_t i = 1; i <= c.N; ++i) {
    // The values are written straight to element i, which is the same determinant in a and c
    // because they share the basis.
    WaveFunctionRe(c, i) = Value(7 * i);
    WaveFunctionIm(c, i) = -Value(11 * i);
    same += WaveFunctionRe(a, i) * std::complex<double>(Value(7 * i), -Value(11 * i));
  }
  RealComplexWaveFunctionDotProductSameBasis(a, c, &re, &im);
  EXPECT_NEAR(re, same.real(), 1e-12 * std::abs(same));
  EXPECT_NEAR(im, same.imag(), 1e-12 * std::abs(same));
  WaveFunctionFreeValues(&c);
  WaveFunctionFree(&a);
  WaveFunctionFree(&b);
}

TEST(WaveFunctionStore, InitRefusesADeterminantSizeThatWraps) {
  WaveFunctionType fn{};
  fn.NFermion = 8;
  // One byte for the 8 fermion modes and one for each of the 4294967295 bosons make 2^32 bytes,
  // which a 32-bit count turns into 0.
  fn.NBoson = 0xFFFFFFFFu;
  const std::string printed = CapturedStdout([&] { EXPECT_EQ(WaveFunctionInit(&fn), 1); });
  EXPECT_NE(printed.find("too many modes"), std::string::npos);
  // A refused init must leave the record without any storage.
  EXPECT_EQ(fn.NBlok, 0u);
  EXPECT_EQ(fn.KeyList, nullptr);
  WaveFunctionFree(&fn);  // owns nothing: harmless
}

TEST(WaveFunctionStore, StaticSplitCoversTheRangeOnce) {
  for (const int64_t c : {0, 1, 3, 7, 8, 9, 100}) {
    int64_t next = 0;
    // The shares of 8 threads are checked in order. For c = 100 the first four get 13 and the rest
    // 12, and for c = 3 the last five get nothing.
    for (int t = 0; t < 8; ++t) {
      int64_t first, count;
      WaveFunctionStaticSplit(c, 8, t, &first, &count);
      // The start of an empty share covers nothing, so it is not checked.
      if (count > 0) {
        EXPECT_EQ(first, next);
      }
      EXPECT_EQ(count, c / 8 + (t < c % 8 ? 1 : 0));
      next += count;
    }
    // The shares follow each other without a gap and add up to c, so no index is left out or given
    // twice.
    EXPECT_EQ(next, c);
  }
}

}  // namespace
