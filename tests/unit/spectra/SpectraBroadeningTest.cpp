// Broadening, the Kramers-Kronig transform and moments against analytic line shapes.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "spectra/SpectraBroadening.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

SpectraType Grid(uint32_t NE, double emin, double emax) {
  SpectraType s{};
  s.NE = NE;
  s.Emin = emin;
  s.Emax = emax;
  s.dE = (emax - emin) / NE;
  s.EminPole = emin;
  s.EmaxPole = emax;
  s.ResonantEnergy = NAN;
  EXPECT_EQ(SpectrumAllocate(s, &s), 0);
  return s;
}

double Energy(const SpectraType& s, uint32_t i) {
  return s.Emin + i * s.dE;
}

// The line of a unit-weight pole at e0: Im = -(1/pi) (Gamma/2) / ((E - e0)^2 + Gamma^2/4), the
// imaginary part of G/pi for G = 1/(E - e0 + i Gamma/2), and Re its real part.
SpectraType LorentzianLine(uint32_t NE, double emin, double emax, double e0, double gamma) {
  SpectraType s = Grid(NE, emin, emax);
  s.Gamma = gamma;
  s.ZerothMoment = -1;
  s.FirstMoment = e0;
  Lorentzian(&s);
  return s;
}

double Sum(const double* v, uint32_t n) {
  double t = 0;
  for (uint32_t i = 0; i <= n; i++) t += v[i];
  return t;
}

}  // namespace

TEST(SpectraBroadening, LorentzianHasItsWidthHeightAndWeight) {
  const double e0 = 0.5, gamma = 0.4, emin = -9.5, emax = 10.5;
  SpectraType s = LorentzianLine(2000, emin, emax, e0, gamma);  // dE = 0.01
  const uint32_t peak = 1000, half = 20;                        // e0 and e0 +- Gamma/2
  ASSERT_NEAR(Energy(s, peak), e0, 1e-12);
  const double height = -2 / (kPi * gamma);
  EXPECT_NEAR(s.Im[peak], height, 1e-12);
  EXPECT_NEAR(s.Im[peak - half], height / 2, 1e-12);
  EXPECT_NEAR(s.Im[peak + half], height / 2, 1e-12);
  EXPECT_NEAR(s.Re[peak + half], 1 / (kPi * gamma), 1e-12);  // dispersive maximum at e0 + Gamma/2
  // The weight inside the window is that of the Lorentzian between its edges.
  const double inside = (std::atan(2 * (emax - e0) / gamma) + std::atan(2 * (e0 - emin) / gamma)) / kPi;
  EXPECT_NEAR(CalculateZerothMoment(&s), -inside, 1e-6);
  // With its tails the full weight and the position come back.
  s.EminPole = -1;
  s.EmaxPole = 2;
  CalculateMoment(&s);
  EXPECT_NEAR(s.ZerothMoment, -1, 1e-6);
  EXPECT_NEAR(s.FirstMoment, e0, s.dE);
  SpectrumFree(&s);

  // Off the centre of the window the missing far tail pulls the smoothed peak inward; the
  // moments with tails put it back.
  SpectraType off = LorentzianLine(2000, emin, emax, 3.0, gamma);
  off.EminPole = -1;
  off.EmaxPole = 5;
  CalculateMoment(&off);
  EXPECT_NEAR(off.ZerothMoment, -1, 1e-4);
  EXPECT_NEAR(off.FirstMoment, 3.0, 1e-3);
  SpectrumFree(&off);
}

TEST(SpectraBroadening, KramersKronigOfLorentzianGivesItsRealPart) {
  const double e0 = 0.3, gamma = 0.5;
  SpectraType s = LorentzianLine(2000, -20, 20, e0, gamma);
  std::vector<double> want(s.Re, s.Re + s.NE + 1);
  for (uint32_t i = 0; i <= s.NE; i++) s.Re[i] = 0;
  KramersKronigImToRe(&s);
  const double peak = 1 / (kPi * gamma);
  double worst = 0;
  for (uint32_t i = 0; i <= s.NE; i++)
    if (std::fabs(Energy(s, i)) < 10) worst = std::max(worst, std::fabs(s.Re[i] - want[i]));
  EXPECT_LT(worst, 2e-3 * peak);
  SpectrumFree(&s);
}

TEST(SpectraBroadening, GaussianKeepsTheIntegralLorentzianLosesItsTails) {
  const uint32_t NE = 400, mid = 200;
  struct Case {
    const char* name;
    int (*broaden)(SpectraType*, double);
    double fwhm, sum;
  } cases[] = {
      {"Gaussian", BroadenG, 0.5, 1.0},
      // A unit point spread over the grid half-width L = 2 plus half a step on each side.
      {"Lorentzian", BroadenL, 0.2, 2 / kPi * std::atan((2 * 2.0 + 0.01) / 0.2)},
  };
  for (const Case& c : cases) {
    SpectraType s = Grid(NE, -2, 2);
    s.Im[mid] = 1;
    s.Re[mid] = -2;
    ASSERT_EQ(c.broaden(&s, c.fwhm), 0);
    EXPECT_NEAR(Sum(s.Im, NE), c.sum, 1e-5) << c.name;
    EXPECT_NEAR(Sum(s.Re, NE), -2 * c.sum, 2e-5) << c.name;
    // Half the peak value at half the width from it.
    const uint32_t offset = uint32_t(std::lround(c.fwhm / 2 / s.dE));
    EXPECT_NEAR(s.Im[mid + offset] / s.Im[mid], 0.5, 2e-3) << c.name;
    EXPECT_NEAR(s.Im[mid - offset], s.Im[mid + offset], 1e-15) << c.name;
    SpectrumFree(&s);
  }
}

TEST(SpectraBroadening, SkipRuleAndVariableWidths) {
  // Fixed widths below dE/2 leave the spectrum alone; at dE/2 it is broadened.
  for (double fwhm : {0.0, -1.0, 0.049, double(NAN), 0.05}) {
    SpectraType s = Grid(20, 0, 2);
    s.Im[10] = 1;
    BroadenG(&s, fwhm);
    EXPECT_EQ(s.Im[10] == 1, fwhm != 0.05) << fwhm;
    SpectrumFree(&s);
  }
  // Equal widths everywhere give the fixed-width result; zero widths mean dE/2. The variable
  // forms sum directly, so on the long grid they are the slow reference of the transform that
  // the fixed forms use there.
  for (uint32_t NE : {50u, 3000u}) {
    for (double fwhm : {0.3, 0.0}) {
      for (bool gauss : {true, false}) {
        SpectraType a = Grid(NE, -1, 1), b = Grid(NE, -1, 1);
        for (uint32_t i = 0; i <= NE; i++) {
          a.Im[i] = b.Im[i] = std::sin(i * 0.3) - 0.5 * (i == NE / 2);
          a.Re[i] = b.Re[i] = std::cos(i * 0.01);
        }
        std::vector<double> widths(NE + 1, fwhm);
        const double fixed = fwhm > 0 ? fwhm : a.dE / 2;
        gauss ? BroadenG(&a, fixed) : BroadenL(&a, fixed);
        gauss ? BroadenGvar(&b, widths.data()) : BroadenLvar(&b, widths.data());
        for (uint32_t i = 0; i <= NE; i++) {
          EXPECT_NEAR(a.Im[i], b.Im[i], 1e-13) << NE;
          EXPECT_NEAR(a.Re[i], b.Re[i], 1e-13) << NE;
        }
        SpectrumFree(&a);
        SpectrumFree(&b);
      }
    }
  }
  SpectraType degenerate = Grid(1, 0, 1);
  degenerate.dE = 0;
  EXPECT_EQ(BroadenL(&degenerate, 1), 1);
  SpectrumFree(&degenerate);
  EXPECT_EQ(BroadenG(&degenerate, 1), 1);  // released: no values to broaden
}

TEST(SpectraBroadening, ThreadCountDoesNotChangeResults) {
  auto run = [](int threads) {
    omp_set_num_threads(threads);
    SpectraType s = LorentzianLine(301, -3, 3, 0.2, 0.3);
    BroadenG(&s, 0.2);
    KramersKronigImToRe(&s);
    std::vector<double> v(s.Re, s.Re + s.NE + 1);
    v.insert(v.end(), s.Im, s.Im + s.NE + 1);
    SpectrumFree(&s);
    return v;
  };
  const int threads = omp_get_max_threads();
  const std::vector<double> one = run(1), four = run(4);
  omp_set_num_threads(threads);
  for (size_t i = 0; i < one.size(); i++) EXPECT_NEAR(one[i], four[i], 1e-12 * (std::fabs(one[i]) + 1e-300));
}

TEST(SpectraBroadening, ReplaceLorentzianByGaussian) {
  const double w = 0.5;
  SpectraType s = LorentzianLine(1000, -10, 10, 0, w);
  std::vector<double> in(s.Im, s.Im + 1001), out(1001);
  ASSERT_EQ(ReplaceLorentzianByGaussian(-10, 10, 1000, w, in.data(), out.data()), 0);
  const double sigma = w / 2.3548200450309493;
  double worst = 0;
  for (uint32_t i = 0; i <= 1000; i++) {
    const double e = Energy(s, i);
    if (std::fabs(e) > 5) continue;
    const double gauss = -std::exp(-e * e / (2 * sigma * sigma)) / (sigma * std::sqrt(2 * kPi));
    worst = std::max(worst, std::fabs(out[i] - gauss));
  }
  EXPECT_LT(worst, 2e-4 * std::fabs(out[500]));
  EXPECT_EQ(ReplaceLorentzianByGaussian(-10, 10, 1000, 0, in.data(), out.data()), 1);
  EXPECT_EQ(out[7], in[7]);
  SpectrumFree(&s);
}

TEST(SpectraBroadening, RepairsTerminateAndConserve) {
  // A small positive bump next to a negative line: it is absorbed, the sum is kept.
  std::vector<double> v = {-1, -2, 0.3, -0.5, 0.2, -3, -1, 0.1};
  const double sum = Sum(v.data(), 7);
  SpectraType s = Grid(7, 0, 7);
  std::copy(v.begin(), v.end(), s.Im);
  EXPECT_EQ(RemovePositiveImPart(&s), 0);
  double largest = -1e300, smallest = 1e300;
  for (uint32_t i = 0; i <= 7; i++) {
    largest = std::max(largest, s.Im[i]);
    smallest = std::min(smallest, s.Im[i]);
  }
  EXPECT_LE(largest * 1e10, -smallest);
  EXPECT_NEAR(Sum(s.Im, 7), sum, 1e-12);
  SpectrumFree(&s);

  struct Case {
    std::vector<double> values;
    int result;
    bool unchanged;
  } cases[] = {
      {{-1, -2, -3}, 0, true},      // nothing positive
      {{1, 2, 3, 4}, 1, true},      // nothing negative to absorb it: it still ends
      {{5, 1, -0.1, 2}, 1, false},  // more positive than negative weight: ends all the same
      {{2}, 1, true},
      {{-2}, 0, true},
      {{0.5, -1}, 0, false},
  };
  for (const Case& c : cases) {
    const uint32_t n = uint32_t(c.values.size() - 1);
    SpectraType t = Grid(n ? n : 1, 0, 1);
    t.NE = n;
    std::copy(c.values.begin(), c.values.end(), t.Im);
    EXPECT_EQ(RemovePositiveImPart(&t), c.result) << c.values[0];
    // The mirrored repair on the negated values mirrors the result.
    std::vector<double> negated;
    for (double x : c.values) negated.push_back(-x);
    EXPECT_EQ(RemoveNegativePart(negated.data(), n), c.result);
    for (uint32_t i = 0; i <= n; i++) {
      if (c.unchanged) {
        EXPECT_EQ(t.Im[i], c.values[i]);
      }
      EXPECT_EQ(negated[i], -t.Im[i]);
    }
    EXPECT_NEAR(Sum(t.Im, n), Sum(c.values.data(), n), 1e-12);
    SpectrumFree(&t);
  }
}

TEST(SpectraBroadening, SigmaRepairKeepsTheMeanOfRe) {
  SpectraType s = LorentzianLine(200, -4, 4, 0.5, 0.4);
  s.EminPole = -1;
  s.EmaxPole = 2;
  for (uint32_t i = 0; i <= 200; i++) s.Re[i] = 3 + 0.01 * i;
  s.Im[3] = 0.01;  // an unphysical positive point
  const double mean = Sum(s.Re, 200) / 201;
  const std::string printed = CapturedStdout([&] { MakeSigmaPhysical(&s); });
  EXPECT_EQ(printed.rfind("Constant Re ofset of Sigma ", 0), 0u);
  EXPECT_NEAR(Sum(s.Re, 200) / 201, mean, 1e-12);
  for (uint32_t i = 0; i <= 200; i++) EXPECT_LE(s.Im[i], 1e-10);
  SpectrumFree(&s);
}

TEST(SpectraBroadening, FermiEnergySplitsTheWeight) {
  const double e0 = 0.25, gamma = 0.5;
  SpectraType s = LorentzianLine(1000, -5, 5, e0, gamma);
  s.ZerothMoment = -1;  // the integral of Im, weight 1
  // Half the weight lies below e0, a quarter below e0 - Gamma/2.
  EXPECT_NEAR(SpectraCalculateFermiEnergy(s, 0.5), e0, 1e-4);
  EXPECT_NEAR(SpectraCalculateFermiEnergy(s, 0.25), e0 - gamma / 2, 1e-3);
  EXPECT_TRUE(std::isfinite(SpectraCalculateFermiEnergy(s, 5.0)));
  SpectrumFree(&s);
}

TEST(SpectraBroadening, VectorIntegral) {
  struct Case {
    std::vector<double> v;
    double h, want;
  } cases[] = {
      {{2, 2, 2, 2, 2}, 0.5, 2 * 4 * 0.5},
      {{2, 2, 2}, 1, 4},
      {{1, 3}, 0.5, 1},  // one interval: the trapezoid
      {{7}, 1, 7},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(VectorCalculateIntegral(c.v.data(), c.h, uint32_t(c.v.size() - 1)), c.want);
}
