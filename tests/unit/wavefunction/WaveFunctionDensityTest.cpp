// Mode densities, occupation histograms and coefficient-size histograms.
#include <gtest/gtest.h>
#include <omp.h>

#include <vector>

#include "TestSupport.h"
#include "WaveFunctionTestUtil.h"
#include "WaveFunctionTextTestUtil.h"
#include "wavefunction/WaveFunctionDensity.h"

namespace {

TEST(WaveFunctionDensity, DensitiesAndOccupations) {
  // 0.6|1100> + 0.8|1010>: mode 0 always occupied, modes 1 and 2 with the two weights.
  WaveFunctionType fn = MakeModesFunction(0, 4, 0, 4);
  const unsigned char a = 0xC0, b = 0xA0;
  RealWaveFunctionAddElement(&fn, &a, 0.6);
  RealWaveFunctionAddElement(&fn, &b, 0.8);
  std::vector<double> rho(4);
  CalculateDensity(rho.data(), fn);
  const double want[4] = {1, 0.36, 0.64, 0};
  for (int m = 0; m < 4; ++m) EXPECT_NEAR(rho[m], want[m], 1e-15) << m;

  const uint16_t modes[2] = {0, 1};
  std::vector<double> hist(3, -1);
  ASSERT_EQ(CalculateOccupationHistogram(hist.data(), fn, modes, 2), 0);
  EXPECT_NEAR(hist[0], 0, 1e-15);
  EXPECT_NEAR(hist[1], 0.64, 1e-15);
  EXPECT_NEAR(hist[2], 0.36, 1e-15);

  // A mode listed twice is counted once; a mode that is not a fermion mode is refused.
  const uint16_t twice[2] = {1, 1};
  ASSERT_EQ(CalculateOccupationHistogram(hist.data(), fn, twice, 2), 0);
  EXPECT_NEAR(hist[0], 0.64, 1e-15);
  EXPECT_NEAR(hist[1], 0.36, 1e-15);
  EXPECT_EQ(hist[2], 0);
  const uint16_t outside[1] = {4};
  const std::string printed =
      CapturedStdout([&] { EXPECT_EQ(CalculateOccupationHistogram(hist.data(), fn, outside, 1), 1); });
  EXPECT_NE(printed.find("CalculateOccupationHistogram"), std::string::npos);
  WaveFunctionFree(&fn);
}

TEST(WaveFunctionDensity, OneDeterminantGivesItsOccupations) {
  // Modes 1, 9 and 10 of 11 fermions, bosons with 3 and 0 quanta; a complex unit coefficient.
  WaveFunctionType fn = MakeModesFunction(1, 11, 2, 4);
  const unsigned char det[4] = {0x40, 0x60, 3, 0};
  ComplexWaveFunctionAddElement(&fn, det, 0.6, -0.8);
  std::vector<double> rho(13);
  CalculateDensity(rho.data(), fn);
  for (uint32_t m = 0; m < 11; ++m) EXPECT_NEAR(rho[m], (m == 1 || m == 9 || m == 10) ? 1 : 0, 1e-15) << m;
  EXPECT_NEAR(rho[11], 3, 1e-15);
  EXPECT_EQ(rho[12], 0);
  WaveFunctionFree(&fn);
}

TEST(WaveFunctionDensity, PrefactorBins) {
  struct Case {
    double magnitude;
    unsigned bin;  // base 10, 5 bins
  };
  const std::vector<Case> cases = {{0.5, 0}, {0.05, 1}, {1e-9, 4}, {1.0, 0},
                                   {2.0, 0}, {20.0, 4}, {0.0, 4},  {0.0099, 2}};
  for (const uint32_t complex : {0u, 1u}) {
    WaveFunctionType fn = MakeModesFunction(complex, 8, 0, 4);
    std::vector<double> want(5, 0);
    for (size_t j = 0; j < cases.size(); ++j) {
      const unsigned char det = static_cast<unsigned char>(j + 1);
      // The complex coefficient has the same modulus split over both parts.
      if (complex) {
        ComplexWaveFunctionAddElement(&fn, &det, 0.6 * cases[j].magnitude, -0.8 * cases[j].magnitude);
      } else {
        RealWaveFunctionAddElement(&fn, &det, -cases[j].magnitude);
      }
      want[cases[j].bin] += 1;
    }
    std::vector<double> bins(5);
    for (const int threads : {1, 2, 5}) {
      omp_set_num_threads(threads);
      ASSERT_EQ(CalculatePrefactorHistogram(bins.data(), fn, 10, 5), 0);
      EXPECT_EQ(bins, want) << "threads " << threads << " complex " << complex;
    }
    WaveFunctionFree(&fn);
  }
  omp_set_num_threads(4);
}

TEST(WaveFunctionDensity, PrefactorHistogramOverBlocksAndRefusals) {
  // Three blocks: every element counted once, element 0 never.
  const TestCoefficients c = TestSpread(40000, 7, 3, false);
  WaveFunctionType fn = TestFunction(0, c, 12);
  std::vector<double> want(4, 0);
  for (const auto& [key, value] : c) {
    // Truncated towards zero: magnitudes from 1 up to the base land in bin 0 as well.
    const double t = std::trunc(-std::log(std::abs(value)) / std::log(10.0));
    want[(t >= 0 && t < 4) ? unsigned(t) : 3] += 1;
  }
  std::vector<double> bins(4);
  for (const int threads : {1, 3, 4}) {
    omp_set_num_threads(threads);
    ASSERT_EQ(CalculatePrefactorHistogram(bins.data(), fn, 10, 4), 0);
    EXPECT_EQ(bins, want) << threads;
  }
  omp_set_num_threads(4);
  Quietly([&] {
    EXPECT_EQ(CalculatePrefactorHistogram(bins.data(), fn, 10, 0), 1);
    EXPECT_EQ(CalculatePrefactorHistogram(bins.data(), fn, 1.0, 4), 1);
    EXPECT_EQ(CalculatePrefactorHistogram(bins.data(), fn, std::nan(""), 4), 1);
  });
  WaveFunctionFree(&fn);
}

}  // namespace
