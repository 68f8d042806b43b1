// The test of energy windows as grids: what it refuses and why, and that every window it lets
// through has finite, strictly increasing points however they are rounded.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "spectra/EnergyWindow.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kEps = DBL_EPSILON;
const EnergyWindowNames kNames{"The window", "Emin2", "Emax2", "NE2"};

// Point i of the grid of NE steps in each way the spectrum functions write it.
double Point(int form, double Emin, double Emax, double NE, double i) {
  const double W = Emax - Emin;
  if (form == 0) return (W / NE) * i + Emin;
  if (form == 1) return Emin + W * (i / NE);
  return (i / NE) * W + Emin;
}

// Whether the NE + 1 points are finite and strictly increasing in every form.
bool GridHolds(double Emin, double Emax, unsigned NE) {
  for (int form = 0; form < 3; form++) {
    double last = -kInf;
    for (unsigned i = 0; i <= NE; i++) {
      const double x = Point(form, Emin, Emax, NE, i);
      if (!std::isfinite(x) || !(x > last)) return false;
      last = x;
    }
  }
  return true;
}

}  // namespace

TEST(EnergyWindow, RefusesWithTheReasonAndNamesTheOptions) {
  struct Case {
    double Emin, Emax, NE;
    const char* reason;  // empty: the window is a grid
  } cases[] = {
      {-5, 5, 1000, ""},
      {-8.9e307, 8.9e307, 4, ""},  // the widest that fits
      {-DBL_MAX / 2, DBL_MAX / 2, 3, ""},
      {DBL_MAX * (1 - 1e-10), DBL_MAX, 10, ""},  // at the largest double, the last point stays finite
      {1, 1 + 64 * kEps, 8, ""},                 // eight rounding units per step
      {3, 3, 0, ""},                             // one point
      {-9e307, 9e307, 4,
       "(Emin2=-9e+307, Emax2=9e+307) is wider than the doubles can hold: give Emin2 and Emax2"},
      {0, DBL_MAX, 4, "is wider than the doubles can hold"},  // the width fits, the last point may not
      {-kInf, 1, 4, "(Emin2=-inf, Emax2=1) is wider than the doubles can hold"},
      {kNaN, 1, 4, "(Emin2=nan, Emax2=1) has an end that is not a number: give numbers for Emin2 and Emax2"},
      {2, 1, 4, "(Emin2=2, Emax2=1) is empty: give Emin2 below Emax2"},
      {1, 1 + 1e-15, 8,
       "The window (Emin2=1, Emax2=1.000000000000001) is too narrow for NE2=8 steps: its points would not "
       "all be "
       "distinct doubles: give a wider window or a smaller NE2"},
      {1, 1, 2, "is too narrow for NE2=2 steps"},  // zero width with more than one point
      {1e6, 1e6 + 1e-9, 1000, "is too narrow"},
      {0, 1e-300, 4294967295.0, ""},     // tiny energies have tiny spacings
      {0, 1e-322, 16, "is too narrow"},  // steps of about one subnormal spacing
  };
  for (const Case& c : cases) {
    const std::string problem = EnergyWindowProblem(c.Emin, c.Emax, c.NE, kNames);
    if (*c.reason == '\0') {
      EXPECT_EQ(problem, "") << c.Emin << " " << c.Emax << " " << c.NE;
    } else {
      EXPECT_NE(problem.find(c.reason), std::string::npos)
          << c.Emin << " " << c.Emax << " " << c.NE << ": " << problem;
    }
  }
}

TEST(EnergyWindow, AcceptedWindowsHaveIncreasingPointsInEveryForm) {
  // Windows near the edge of acceptance, at every scale and sign, above and across zero.
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> unit(0, 1);
  int accepted = 0, refused = 0;
  for (int t = 0; t < 20000; t++) {
    const unsigned NE = 1 + static_cast<unsigned>(300 * unit(random) * unit(random));
    const double scale = std::ldexp(1 + unit(random), static_cast<int>(60 * unit(random)) - 30);
    const double Emin = (t % 3 == 0 ? -1 : 1) * scale * (t % 2 == 0 ? 1 : unit(random));
    const double step = (0.5 + 3 * unit(random)) * kEps * std::fabs(Emin);
    const double Emax = t % 5 == 0 ? -Emin * unit(random) : Emin + NE * step;
    if (!(Emax > Emin)) continue;
    if (EnergyWindowProblem(Emin, Emax, NE, kNames).empty()) {
      accepted++;
      EXPECT_TRUE(GridHolds(Emin, Emax, NE)) << std::hexfloat << Emin << " " << Emax << " " << NE;
    } else {
      refused++;
    }
  }
  EXPECT_GT(accepted, 1000);
  EXPECT_GT(refused, 1000);
}

TEST(EnergyWindow, StepGridsAndSpectrumGrids) {
  const EnergyWindowNames names{"the range", "Emin", "Emax", "dE"};
  EXPECT_EQ(EnergyStepProblem(0, 1, 0.25, names), "");
  EXPECT_EQ(EnergyStepProblem(1, 0, -0.25, names), "");      // falling
  EXPECT_EQ(EnergyStepProblem(1, 1 + 1e-15, 1, names), "");  // one point: nothing to keep apart
  EXPECT_NE(EnergyStepProblem(1, 1 + 1e-15, 1e-17, names)
                .find("(Emin=1, Emax=1.000000000000001) cannot be resolved in steps of dE=1e-17"),
            std::string::npos);
  EXPECT_NE(EnergyStepProblem(-1e308, 1e308, 1e300, names).find("is wider than the doubles can hold"),
            std::string::npos);

  SpectraType s{};
  s.NE = 4;
  s.Emin = 1;
  s.Emax = 0;
  s.dE = -0.25;  // listed downwards
  EXPECT_EQ(SpectrumGridProblem(s, "the grid"), "");
  s.Emin = s.Emax = 2;
  s.dE = 0;  // every listed energy the same
  EXPECT_EQ(SpectrumGridProblem(s, "the grid"), "");
  s.Emin = s.Emax = 1e300;
  s.dE = 0.25;  // a grid moved far beyond its step
  EXPECT_NE(
      SpectrumGridProblem(s, "the grid").find("the grid (Emin=1e+300, Emax=1e+300) is too narrow for NE=4"),
      std::string::npos);
}
