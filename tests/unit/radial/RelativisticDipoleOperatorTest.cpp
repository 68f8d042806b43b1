// Tests of the dipole operator between relativistic shells, with a stand-in dipole element:
// the empty frame for one shell, the terms of two shells and their antisymmetry, the order of
// the arguments handed to the element, and the refused inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "operator/Operator.h"
#include "operator/OperatorFixedLength.h"
#include "radial/CubicSpline.h"
#include "radial/MultipoleIntegrals.h"
#include "radial/RelativisticDipoleOperator.h"

namespace {

using Interpolation::CubicSpline;
using Interpolation::InterpolatingFunction;

// The top bit of a 16-bit operator code marks a creator and the low bits hold the mode: creating
// mode 4 is 0x8004, annihilating it is 4.
constexpr uint16_t kCr = 0x8000;

// Frees the operator at the end of the scope, also when an ASSERT returns early. op starts zeroed,
// which lets RefusedInputs see that a refused call left op.l null.
struct Built {
  OperatorType op{};
  ~Built() { FreeOperator(&op); }
};

// The coefficient of a+_i a_j.
double Hop(const OperatorType& op, uint16_t i, uint16_t j) {
  const uint16_t codes[] = {j, static_cast<uint16_t>(kCr | i)};
  return RealOperatorPrefactorLader(op, codes, 2);
}

// A stand-in element that encodes its arguments: distinct for every pair of modes.
double StandIn(double dE, double IG, double IF, unsigned mu, int ka, int kb, int twoMa, int twoMb) {
  // Each argument has its own decimal weight, so exchanged arguments show up in the sum. For mu =
  // 1, ka = -1, kb = 1, twoMa = -1, twoMb = 1 the integers give 1000 - 1e4 + 1e5 - 1e6 + 1e7 =
  // 9091000.
  return dE + 10 * IG + 100 * IF + 1000 * mu + 1e4 * ka + 1e5 * kb + 1e6 * twoMa + 1e7 * twoMb;
}

struct Shells {
  CubicSpline g1, g2, f1, f2;
};

// The base of a spline, as the callers of the radial integrals pass it.
const InterpolatingFunction& Base(const CubicSpline& s) {
  // Two CubicSpline arguments with int literals match no overload of GetMultipoleIntegral; through
  // the base reference the call reaches the form that takes a power and a quadrature rule.
  return s;
}

// All four splines share one grid, and the f values are a tenth of the g values. IF is thus IG /
// 100 up to rounding, and exchanging the two integrals turns 10 IG + 100 IF = 11 IG into 100.1 IG.
Shells TwoShells() {
  const std::vector<double> r = {0.0, 1.0, 2.0, 3.0, 4.0};
  return Shells{CubicSpline(r, {0, 1, 0.5, 0.2, 0}), CubicSpline(r, {0, 0.3, 0.9, 0.4, 0}),
                CubicSpline(r, {0, 0.1, 0.05, 0.02, 0}), CubicSpline(r, {0, 0.03, 0.09, 0.04, 0})};
}

TEST(RelativisticDipoleOperator, OneShellGivesTheEmptyNamedOperator) {
  Shells s = TwoShells();
  Built built;
  ASSERT_EQ(
      CreateRelativisticDipoleOperator(&built.op, {&s.g1}, {&s.f1}, {-1.0}, 3, {{0, 1}}, {-1}, 6, StandIn),
      0);
  EXPECT_STREQ(built.op.Name, "Dipole operator");
  EXPECT_EQ(built.op.NFermion, 6u);
  for (uint32_t length = 0; length <= built.op.MaxLength; ++length)
    EXPECT_EQ(built.op.l[length].N, 0u) << length;
}

TEST(RelativisticDipoleOperator, TwoShellsGiveAntisymmetricTermsForEveryPairOfModes) {
  Shells s = TwoShells();
  Built built;
  // The gap between the shells separates a mode's number from its position: the second shell
  // begins at mode 4, where a running count would give 2.
  const std::vector<std::vector<unsigned>> indices = {{0, 1}, {4, 5}};
  ASSERT_EQ(CreateRelativisticDipoleOperator(&built.op, {&s.g1, &s.g2}, {&s.f1, &s.f2}, {-2.0, -0.5}, 1,
                                             indices, {-1, 1}, 8, StandIn),
            0);
  EXPECT_STREQ(built.op.Name, "Dipole operator");
  EXPECT_EQ(built.op.l[2].N, 8u);  // 4 pairs of modes, two terms each
  const double IG = Quad::GetMultipoleIntegral(Base(s.g1), Base(s.g2), 1, 3),
               IF = Quad::GetMultipoleIntegral(Base(s.f1), Base(s.f2), 1, 3);
  for (unsigned p = 0; p < 2; ++p)
    for (unsigned q = 0; q < 2; ++q) {
      const uint16_t i = static_cast<uint16_t>(indices[0][p]), j = static_cast<uint16_t>(indices[1][q]);
      // |kappa| = 1: 2m = 2p + 1 - 2 = -1, +1.
      const double D =
          StandIn(-1.5, IG, IF, 1, -1, 1, 2 * static_cast<int>(p) - 1, 2 * static_cast<int>(q) - 1);
      EXPECT_EQ(Hop(built.op, i, j), D) << p << " " << q;
      // The reverse hop carries the same element with its sign changed. Calling the element with
      // the shells exchanged would not give this, since 1000 mu keeps its sign while dE changes.
      EXPECT_EQ(Hop(built.op, j, i), -D) << p << " " << q;
    }
  EXPECT_EQ(Hop(built.op, 0, 1), 0.0);  // no terms inside a shell
}

TEST(RelativisticDipoleOperator, RefusedInputs) {
  Shells s = TwoShells();
  struct Case {
    const char* name;
    std::vector<std::vector<unsigned>> indices;
    std::vector<int> kappas;
    unsigned mu, NF;
    const char* text;
  };
  // Each row breaks one rule. A shell needs 2|kappa| modes, so kappa -2 asks for 4, and with NF =
  // 4 the modes run from 0 to 3. The messages count shells from 1.
  const Case cases[] = {
      {"mu 0", {{0, 1}, {2, 3}}, {-1, 1}, 0, 4, "the component mu must be 1, 2 or 3, not 0"},
      {"mu 4", {{0, 1}, {2, 3}}, {-1, 1}, 4, 4, "the component mu must be 1, 2 or 3, not 4"},
      {"kappa 0", {{0, 1}, {2, 3}}, {0, 1}, 1, 4, "shell 1 has kappa 0"},
      {"index count", {{0, 1}, {2, 3}}, {-1, -2}, 1, 6, "shell 2 has 2 mode indices, kappa -2 needs 4"},
      {"mode beyond NF", {{0, 1}, {2, 4}}, {-1, 1}, 1, 4, "shell 2 has the mode index 4, not below NF = 4"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        RelativisticDipoleProblem({&s.g1, &s.g2}, {&s.f1, &s.f2}, {0, 1}, c.mu, c.indices, c.kappas, c.NF),
        c.text)
        << c.name;
    Built built;
    const std::string out = CapturedStdout([&] {
      EXPECT_EQ(CreateRelativisticDipoleOperator(&built.op, {&s.g1, &s.g2}, {&s.f1, &s.f2}, {0, 1}, c.mu,
                                                 c.indices, c.kappas, c.NF, StandIn),
                1)
          << c.name;
    });
    EXPECT_EQ(out, std::string("Error in CreateRelativisticDipoleOperator: ") + c.text + "\n") << c.name;
    EXPECT_EQ(built.op.l, nullptr) << c.name;
  }
  EXPECT_EQ(RelativisticDipoleProblem({&s.g1}, {&s.f1, &s.f2}, {0}, 1, {{0, 1}}, {-1}, 4),
            "the lists of functions, energies, indices and kappas differ in length");
}

}  // namespace
