// Energy grids from their ends and step, the tolerance of listed energies against such a
// grid, and the weight of a spectrum from its imaginary part.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "spectra/SpectraFromTable.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace

TEST(SpectraFromTable, GridSizeIsTheFlooredQuotientPlusOne) {
  struct Case {
    double emin, emax, dE;
    long long size;
  } cases[] = {
      {0, 1, 0.25, 5},    {0, 0.3, 0.1, 3},  // 0.3/0.1 rounds below 3 and is floored without tolerance
      {1, 0, -0.25, 5},                      // downwards
      {2, 2, 1, 1},       {1, 0.5, 1, 0},    // a quotient between -1 and 0: an empty grid
      {0, -1, 1, 0},      {0, -1.5, 1, -1},  // a negative count
      {0, 1, 0, -1},      {0, 1, kNaN, -1},   {0, 1, kInf, -1},
      {kNaN, 1, 0.1, -1}, {0, kInf, 0.1, -1}, {0, 1e10, 1e-3, -1},  // more points than a spectrum can count
  };
  for (const Case& c : cases)
    EXPECT_EQ(SpectrumGridSize(c.emin, c.emax, c.dE), c.size) << c.emin << " " << c.emax << " " << c.dE;
}

TEST(SpectraFromTable, GridPointsReplaceTheListWithZeroValues) {
  std::vector<mypoint> points(7, mypoint{9, Complex16{9, 9}});
  SpectrumGridPoints(0, 0.25, SpectrumGridSize(0, 1, 0.25), &points);
  ASSERT_EQ(points.size(), 5u);
  for (size_t i = 0; i < points.size(); i++) {
    EXPECT_EQ(points[i].Energy, 0.25 * i);
    EXPECT_EQ(points[i].Value.re, 0);
    EXPECT_EQ(points[i].Value.im, 0);
  }
  SpectrumGridPoints(0, 1, 0, &points);
  EXPECT_TRUE(points.empty());
}

TEST(SpectraFromTable, ListedEnergiesOfOffsetGridsStayInsideTheTolerance) {
  // Around zero the tolerance is NE rounding units of the width of the grid.
  EXPECT_EQ(SpectrumGridTolerance(-1, 3, 100), 100 * std::ldexp(4.0, -52));
  // Far from zero the energies' own rounding counts: an L edge near 850 eV listed as
  // Emin + k dE or summed step by step, then read back against the grid of its two ends.
  const double emin = 850, emax = 870;
  const uint32_t NE = 2000;
  const double dE = (emax - emin) / NE;
  const double last = emin + NE * dE;
  const double readStep = (last - emin) / NE;
  const double tolerance = SpectrumGridTolerance(emin, last, NE);
  double summed = emin;
  for (uint32_t k = 0; k <= NE; k++, summed += dE) {
    const double grid = SpectrumGridEnergy(emin, readStep, k);
    ASSERT_LE(std::fabs(emin + k * dE - grid), tolerance) << k;
    ASSERT_LE(std::fabs(summed - grid), tolerance) << k;
  }
  // A step off by a part in 1e9 is not a rounding error.
  EXPECT_GT(std::fabs(SpectrumGridEnergy(emin, readStep * (1 + 1e-9), NE / 2) - (emin + NE / 2 * dE)),
            tolerance);
  EXPECT_EQ(SpectrumGridEnergy(3, kNaN, 0), 3);  // one point: no step, still its energy
}

TEST(SpectraFromTable, TailFromImaginaryPartIsTheRootOfTheWeight) {
  SpectraType s{};
  s.NE = 9;
  s.dE = 0.1;
  ASSERT_EQ(SpectrumAllocate(s, &s), 0);
  // -Im/pi of height 1/(dE (NE+1)) over NE+1 points has the weight 1.
  for (uint32_t k = 0; k <= s.NE; k++) s.Im[k] = -M_PI / (s.dE * (s.NE + 1));
  EXPECT_NEAR(SpectrumTailB0FromImaginaryPart(s), 1, 1e-15);
  for (uint32_t k = 0; k <= s.NE; k++) s.Im[k] = -4 * M_PI / (s.dE * (s.NE + 1));
  EXPECT_NEAR(SpectrumTailB0FromImaginaryPart(s), 2, 1e-15);
  s.Im[0] = 1000;  // a negative weight has no root
  EXPECT_TRUE(std::isnan(SpectrumTailB0FromImaginaryPart(s)));
  SpectrumFree(&s);
}
