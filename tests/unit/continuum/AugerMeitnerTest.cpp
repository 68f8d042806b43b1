// Auger-Meitner operators and spectra: the unit operators weighted by the continuum integrals are
// the continuum Coulomb operator, the spectrum of a core hole decaying into one s channel is
// non-negative in -Im, the interpolated spectrum reproduces the direct one on equally spaced knots
// and scales by nc / (NE + 2), and the printout, transpose and refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../builders/BuilderTestUtil.h"
#include "../kernels/KernelTestUtil.h"
#include "../slater/SlaterTestSupport.h"
#include "TestSupport.h"
#include "continuum/AugerMeitner.h"
#include "operator/Operator.h"
#include "operator/OperatorAlgebra.h"
#include "radial/CubicSpline.h"
#include "slater/AtomicCoulombOperators.h"
#include "slater/ContinuumSlaterIntegrals.h"
#include "slater/RadialQuadrature.h"
#include "slater/SlaterTuple.h"

namespace {

using Functions = std::vector<Interpolation::InterpolatingFunction*>;

struct Splines {
  std::vector<std::unique_ptr<Interpolation::CubicSpline>> owned;
  const std::vector<double> x = slater_test::QuadraticGrid(121, 40);
  Interpolation::InterpolatingFunction* Add(double (*f)(double), double factor) {
    std::vector<double> y;
    for (double r : x) y.push_back(factor * f(r));
    owned.push_back(std::make_unique<Interpolation::CubicSpline>(x, y));
    return owned.back().get();
  }
  // A continuum-like s wave of momentum k.
  Interpolation::InterpolatingFunction* Wave(double k, double factor) {
    std::vector<double> y;
    for (double r : x) y.push_back(factor * std::sin(k * r) * (1 - std::exp(-r)) * std::exp(-r / 30));
    owned.push_back(std::make_unique<Interpolation::CubicSpline>(x, y));
    return owned.back().get();
  }
};

TEST(AugerMeitner, UnitOperatorsWeightedByTheIntegralsAreTheContinuumOperator) {
  Splines s;
  // 1s (modes 0, 1), 2p3/2 (2 .. 5) bound; the continuum p1/2 shell (6, 7) last.
  const Functions L = {s.Add(slater_test::P1s, 1), s.Add(slater_test::P2p, 1)},
                  S = {s.Add(slater_test::P1s, 0.03), s.Add(slater_test::P2p, 0.03)};
  const Functions Lc = {s.Add(slater_test::P2s, 1)}, Sc = {s.Add(slater_test::P2s, 0.03)};
  std::vector<int> kappas = {-1, -2};
  const int kappaC = 1;
  std::vector<std::vector<double>> values;
  ASSERT_EQ(Quietly([&] { return CreateContinuumSlaterIntegrals(L, S, Lc, Sc, kappas, kappaC, values); }), 0);
  ASSERT_EQ(values.size(), 1u);
  std::vector<uint16_t> m0 = {0, 1}, m1 = {2, 3, 4, 5}, mc = {6, 7};
  uint16_t* idx[3] = {m0.data(), m1.data(), mc.data()};
  std::vector<int> all = kappas;
  all.push_back(kappaC);
  std::vector<OperatorType> ops;
  ASSERT_EQ(CreateAugerMeitnerU(all, 8, idx, ops, true), 0);
  ASSERT_EQ(ops.size(), values[0].size());
  ASSERT_FALSE(ops.empty());
  OperatorType sum;
  OperatorCopy(&sum, ops[0]);
  OperatorScale(&sum, values[0][0], 0.0);
  for (std::size_t j = 1; j < ops.size(); ++j) OperatorAdd(&sum, ops[j], values[0][j], 0.0);
  // The ContinuumU operator of the same functions, the continuum one last.
  Functions Lall = L, Sall = S;
  Lall.push_back(Lc[0]);
  Sall.push_back(Sc[0]);
  const std::vector<double> grid = L[0]->GetX();
  const auto tables = PutRelativisticSplineOnGrid(Lall, Sall, grid, 0);
  OperatorType CU;
  ASSERT_EQ(Quietly([&] { return CreateOperatorAtomicURelativistic(8, tables, grid, all, idx, &CU, true); }),
            0);
  const builder_test::Dense A = builder_test::ManyBody(sum, 8, 2), B = builder_test::ManyBody(CU, 8, 2);
  double scale = 0;
  for (const auto& v : B.a) scale = std::max(scale, std::abs(v));
  EXPECT_GT(scale, 1e-6);
  EXPECT_LE(builder_test::MaxDiff(A, B), 1e-12 * scale);
  FreeOperator(&sum);
  FreeOperator(&CU);
  for (OperatorType& op : ops) FreeOperator(&op);
  ops.clear();
  // Non-relativistic: two lists per shell; one bound shell gives no continuum tuple.
  std::vector<uint16_t> up = {0}, down = {1}, cu = {2}, cd = {3};
  uint16_t* nr[4] = {up.data(), down.data(), cu.data(), cd.data()};
  ASSERT_EQ(CreateAugerMeitnerU({-1, -1}, 4, nr, ops, false), 0);
  EXPECT_TRUE(ops.empty());
  // Lists naming modes the operators do not have: the builders' failure is the call's.
  EXPECT_EQ(Quietly([&] { return CreateAugerMeitnerU(all, 7, idx, ops, true); }), 1);
  for (OperatorType& op : ops) FreeOperator(&op);
}

// A core hole in 1s (modes 0, 1; mode 0 empty) with a full 2s (2, 3) decays into the s continuum
// (4, 5): H holds one-particle energies.
struct CoreHoleModel {
  Splines s;
  Functions L, S;
  std::vector<int> kappas = {-1, -1, -1};
  std::vector<std::vector<uint16_t>> idx = {{0, 1}, {2, 3}, {4, 5}};
  OperatorType H;
  WaveFunctionType psi;

  CoreHoleModel() {
    L = {s.Add(slater_test::P1s, 1), s.Add(slater_test::P2s, 1)};
    S = {s.Add(slater_test::P1s, 0.03), s.Add(slater_test::P2s, 0.03)};
    using kerneltest::An;
    using kerneltest::Cr;
    std::vector<kerneltest::Term> terms;
    const double e[6] = {-20, -20, -2, -2, 0, 0};
    for (unsigned m = 0; m < 6; ++m) terms.push_back({{An(m), Cr(m)}, e[m], false});
    H = kerneltest::BuildOperator(6, 0, terms);
    psi = kerneltest::MakeState(6, {{0b001110, 1.0}}, false);
  }
  ~CoreHoleModel() {
    FreeOperator(&H);
    WaveFunctionFree(&psi);
  }
  // The spectrum on -40 .. 40 for the continuum functions and energies.
  std::vector<mypoint> Spectrum(const Functions& Lc, const Functions& Sc, const std::vector<double>& E,
                                unsigned NE, int* status = nullptr) {
    std::vector<mypoint> points;
    SpectrumGridPoints(-40, 0.25, 321, &points);
    const int r = Quietly([&] {
      return AugerMeitnerSelfEnergy(L, S, Lc, Sc, kappas, idx, 6, H, psi, 0.0, 1.0, E, points, NE);
    });
    if (status != nullptr)
      *status = r;
    else
      EXPECT_EQ(r, 0);
    return points;
  }
};

double MaxAbs(const std::vector<mypoint>& p) {
  double m = 0;
  for (const mypoint& q : p) m = std::max(m, std::hypot(q.Value.re, q.Value.im));
  return m;
}

TEST(AugerMeitner, CoreHoleSpectrumIsNonNegativeAndInterpolationReproducesKnots) {
  CoreHoleModel model;
  Functions Lc, Sc;
  for (double k : {1.0, 1.5, 2.0}) {
    Lc.push_back(model.s.Wave(k, 0.2));
    Sc.push_back(model.s.Wave(k, 0.006));
  }
  const std::vector<double> E = {5, 10, 15};
  std::string printed;
  std::vector<mypoint> direct;
  printed = CapturedStdout([&] {
    direct.assign(321, mypoint{});
    SpectrumGridPoints(-40, 0.25, 321, &direct);
    EXPECT_EQ(AugerMeitnerSelfEnergy(model.L, model.S, Lc, Sc, model.kappas, model.idx, 6, model.H, model.psi,
                                     0.0, 1.0, E, direct, 0),
              0);
  });
  EXPECT_NE(printed.find("Opp created\n"), std::string::npos);
  EXPECT_NE(printed.find("SE calculated\n"), std::string::npos);
  EXPECT_GT(MaxAbs(direct), 1e-8);
  for (const mypoint& p : direct) EXPECT_GE(-p.Value.im, 0.0) << p.Energy;
  // Equally spaced energies and NE + 2 = nc: the splines meet their knots and the factor is 1.
  const std::vector<mypoint> interpolated = model.Spectrum(Lc, Sc, E, 1);
  ASSERT_EQ(interpolated.size(), direct.size());
  const double scale = MaxAbs(direct);
  for (std::size_t i = 0; i < direct.size(); ++i) {
    EXPECT_NEAR(interpolated[i].Value.re, direct[i].Value.re, 1e-10 * scale);
    EXPECT_NEAR(interpolated[i].Value.im, direct[i].Value.im, 1e-10 * scale);
  }
}

// With one continuum function at every energy the integrals do not depend on the energy: NE = 1
// over five energies is 5/3 times the direct sum at the first, middle and last energy.
TEST(AugerMeitner, OneInterpolatedEnergyUsesThreeEnergiesAndTheFactorNcOverThree) {
  CoreHoleModel model;
  Interpolation::InterpolatingFunction* l = model.s.Wave(1.3, 0.2);
  Interpolation::InterpolatingFunction* s = model.s.Wave(1.3, 0.006);
  const std::vector<mypoint> five = model.Spectrum({l, l, l, l, l}, {s, s, s, s, s}, {2, 3, 7, 8, 12}, 1);
  const std::vector<mypoint> three = model.Spectrum({l, l, l}, {s, s, s}, {2, 7, 12}, 0);
  const double scale = MaxAbs(three);
  EXPECT_GT(scale, 1e-8);
  for (std::size_t i = 0; i < three.size(); ++i) {
    EXPECT_NEAR(five[i].Value.re, 5.0 / 3.0 * three[i].Value.re, 1e-10 * scale);
    EXPECT_NEAR(five[i].Value.im, 5.0 / 3.0 * three[i].Value.im, 1e-10 * scale);
  }
}

TEST(AugerMeitner, RefusesListsThatDoNotMatch) {
  CoreHoleModel model;
  Interpolation::InterpolatingFunction* l = model.s.Wave(1.3, 0.2);
  Interpolation::InterpolatingFunction* s = model.s.Wave(1.3, 0.006);
  int status = 0;
  model.Spectrum({l, l}, {s, s}, {1}, 0, &status);
  EXPECT_EQ(status, 1) << "one energy for two continuum functions";
  model.Spectrum({l, l, l}, {s, s, s}, {1, 3, 2}, 1, &status);
  EXPECT_EQ(status, 1) << "energies that do not ascend";
  model.Spectrum({l, l}, {s, s}, {1, 2}, 1, &status);
  EXPECT_EQ(status, 1) << "two continuum functions cannot be interpolated";
  model.kappas.pop_back();
  model.Spectrum({l}, {s}, {1}, 0, &status);
  EXPECT_EQ(status, 1) << "kappa list without the continuum";
  model.kappas.push_back(-1);
  model.idx[2] = {4, 6};
  model.Spectrum({l}, {s}, {1}, 0, &status);
  EXPECT_EQ(status, 1) << "mode 6 of 6";
}

TEST(AugerMeitner, PrintMaxSlaterIntegralAndTranspose) {
  double v[4] = {0.5, -2.0, 2.0, 1.0};
  SSlaterIntegral list[4] = {};
  for (int i = 0; i < 4; ++i) {
    list[i].values = &v[i];
    list[i].count = 1;
  }
  int written = 0;
  const std::string out = CapturedStdout([&] { written = PrintMaxSlaterIntegral(list, 4); });
  EXPECT_EQ(out, "5.000000e-01\n-2.000000e+00\n2.000000e+00\n1.000000e+00\n2.000000e+00\t1\n");
  EXPECT_EQ(written, static_cast<int>(std::string("2.000000e+00\t1\n").size()));
  std::vector<std::vector<double>> B;
  Transpose({{1, 2, 3}, {4, 5, 6}}, B);
  EXPECT_EQ(B, (std::vector<std::vector<double>>{{1, 4}, {2, 5}, {3, 6}}));
  Transpose({}, B);
  EXPECT_TRUE(B.empty());
}

}  // namespace
