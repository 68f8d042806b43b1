// Resonant two-step spectra with self-energies: a table of intermediate self-energies that is a
// constant width reproduces the Lorentzian driver, one that varies per eigenstate and energy gives
// the closed form of a model with two intermediate and two final levels; final-state decay widths
// on the same model in closed form, also with complex non-orthogonal decay products, the pole
// sums of the final chains against their continued fractions, the automatic width, the failures
// and the thread counts.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "spectra/ResonantGrid.h"
#include "spectra/ResonantSpectra.h"
#include "spectra/ResonantSpectraDense.h"
#include "spectra/ResonantSpectrumCNSED.h"
#include "spectra/ResonantSpectrumWithSelfEnergy.h"
#include "spectra/ResonantTestModels.h"
#include "spectra/SpectraFromGreens.h"
#include "wavefunction/DeterminantRestriction.h"

namespace {

using namespace resonanttest;

using Table = std::vector<std::vector<Complex16>>;

// The outputs of one driver call, released at the end.
struct DriverRun {
  TriDiagonalMatrixType* chains = nullptr;
  SpectraType* spectra = nullptr;
  size_t count = 0;
  int status = -2;
  std::string text;
  template <class F>
  DriverRun(unsigned nT2, ConvergenceSettingsType* s, F call) {
    text = CapturedStdout([&] { status = call(&chains, &spectra); });
    if (status == 0) count = (size_t(s->NE1) + 1) * nT2;
  }
  DriverRun(const DriverRun&) = delete;
  DriverRun& operator=(const DriverRun&) = delete;
  ~DriverRun() {
    FreeResonantChains(chains, count);
    FreeResonantSpectra(spectra, count);
  }
};

DriverRun Lorentzian(const OperatorType& H1, const OperatorType& H2, const OperatorType& T1,
                     const OperatorType* T2, unsigned nT2, const WaveFunctionType& psi,
                     ConvergenceSettingsType* s) {
  return DriverRun(nT2, s, [&](TriDiagonalMatrixType** c, SpectraType** sp) {
    return ResonantSpectra(H1, H2, T1, T2, nT2, psi, c, sp, kResonantUnset, kResonantUnset, s);
  });
}

DriverRun WithTable(const OperatorType& H1, const OperatorType& H2, const OperatorType& T1,
                    const OperatorType* T2, unsigned nT2, const WaveFunctionType& psi,
                    ConvergenceSettingsType* s, const Table& Uk) {
  return DriverRun(nT2, s, [&](TriDiagonalMatrixType** c, SpectraType** sp) {
    return ResonantSpectrumCNSED(H1, H2, T1, T2, nT2, psi, c, sp, kResonantUnset, kResonantUnset, s, Uk);
  });
}

struct Decay {
  std::vector<std::vector<OperatorType>> groups;
  std::vector<std::vector<std::vector<double>>> coefficients;
  std::vector<std::vector<double>> energies;
  ~Decay() {
    for (auto& g : groups)
      for (OperatorType& O : g) FreeOperator(&O);
  }
};

DriverRun WithFinalSelfEnergy(const OperatorType& H1, const OperatorType& H2, const OperatorType& T1,
                              const OperatorType* T2, unsigned nT2, const WaveFunctionType& psi,
                              ConvergenceSettingsType* s, const Decay& d, double width) {
  return DriverRun(nT2, s, [&](TriDiagonalMatrixType** c, SpectraType** sp) {
    return ResonantSpectrumWithSelfEnergy(H1, H2, T1, T2, d.groups, d.coefficients, nT2, psi, c, sp,
                                          kResonantUnset, kResonantUnset, s, d.energies, width);
  });
}

Table ConstantTable(size_t lists, size_t values, Complex16 sigma) {
  return Table(lists, std::vector<Complex16>(values, sigma));
}

double Largest(const SpectraType* spectra, size_t count) {
  double m = 0;
  for (size_t k = 0; k < count; ++k)
    for (uint32_t j = 0; j <= spectra[k].NE; ++j)
      m = std::fmax(m, std::abs(cplx(spectra[k].Re[j], spectra[k].Im[j])));
  return m;
}

void ExpectSameMaps(const DriverRun& a, const DriverRun& b, double relative) {
  ASSERT_EQ(a.count, b.count);
  const double scale = Largest(a.spectra, a.count);
  ASSERT_GT(scale, 0);
  for (size_t k = 0; k < a.count; ++k) {
    const SpectraType &x = a.spectra[k], &y = b.spectra[k];
    EXPECT_STREQ(x.Name, y.Name);
    EXPECT_EQ(x.ResonantEnergy, y.ResonantEnergy);
    ASSERT_EQ(x.NE, y.NE);
    EXPECT_EQ(x.Emin, y.Emin);
    EXPECT_EQ(x.Emax, y.Emax);
    for (uint32_t j = 0; j <= x.NE; ++j) {
      EXPECT_NEAR(x.Re[j], y.Re[j], relative * scale) << k << " " << j;
      EXPECT_NEAR(x.Im[j], y.Im[j], relative * scale) << k << " " << j;
    }
  }
}

// A self-energy -i Gamma/2 for every eigenstate and energy is the Lorentzian width Gamma.
TEST(ResonantSpectrumCNSED, ConstantWidthTableEqualsTheLorentzianDriver) {
  for (Kind kind : {Kind::Real, Kind::Complex}) {
    SCOPED_TRACE(int(kind));
    RandomModel m(kind, 6);
    const double Gamma = 0.45;
    for (bool automatic : {false, true}) {
      SCOPED_TRACE(automatic);
      ConvergenceSettingsType a = Settings(30, 25);
      if (automatic) {
        a.NE1 = 7;
        a.Gamma1 = Gamma;
      } else {
        SetWindows(&a, -3, 3, 9, Gamma, -4, 4, 40, 0.3);
      }
      ConvergenceSettingsType b = a;
      DriverRun lorentzian = Lorentzian(m.H1, m.H2, m.T1, m.T2, 2, m.psi[0], &a);
      ASSERT_EQ(lorentzian.status, 0) << lorentzian.text;
      DriverRun table =
          WithTable(m.H1, m.H2, m.T1, m.T2, 2, m.psi[0], &b, ConstantTable(30, b.NE1 + 1, {0, -Gamma / 2}));
      ASSERT_EQ(table.status, 0) << table.text;
      EXPECT_EQ(a.NE1, b.NE1);
      EXPECT_EQ(a.Emin2, b.Emin2);
      EXPECT_EQ(a.Gamma2, b.Gamma2);
      ExpectSameMaps(lorentzian, table, 1e-12);
    }
  }
}

// Sigma_k(w_i) differing per eigenstate and energy: the amplitudes of the two-level model are
// sum over k of b_fk a_k / (w + E0_1 - e_k - Sigma_k(w)), and the map sums their squares over
// Lorentzians of the final levels.
TEST(ResonantSpectrumCNSED, VaryingSelfEnergiesGiveTheClosedForm) {
  for (bool complex : {false, true}) {
    TwoLevelModel m;
    m.Build(complex);
    ConvergenceSettingsType s = Settings(6, 6);
    SetWindows(&s, 0.5, 5, 6, 0.3, -3, 3, 50, 0.25);
    Table Uk(6, std::vector<Complex16>(7));
    for (size_t k = 0; k < 6; ++k)
      for (size_t i = 0; i <= 6; ++i)
        Uk[k][i] = {0.1 * double(k) - 0.05 * double(i), -0.2 - 0.1 * double(k + i)};
    DriverRun r = WithTable(m.H1, m.H2, m.T1, m.T2, 1, m.psi, &s, Uk);
    ASSERT_EQ(r.status, 0) << r.text;
    ASSERT_EQ(r.count, 7u);
    for (size_t i = 0; i <= 6; ++i) {
      const SpectraType& sp = r.spectra[i];
      const double w = 0.5 + 4.5 * double(i) / 6;
      EXPECT_NEAR(sp.ResonantEnergy, w, 1e-12);
      cplx A[2];
      for (int f = 0; f < 2; ++f) {
        A[f] = 0;
        for (int k = 0; k < 2; ++k)
          A[f] += m.b[f][k] * m.a[k] / (w + m.eg1 - m.e[k + 1] - cplx(Uk[k][i].re, Uk[k][i].im));
      }
      for (uint32_t j = 0; j <= sp.NE; ++j) {
        const double E = -3 + 6.0 * j / 50;
        cplx g = 0;
        for (int f = 0; f < 2; ++f) g += std::norm(A[f]) / cplx(E + m.eg2 - m.f[f], 0.125);
        EXPECT_NEAR(sp.Re[j], g.real(), 1e-10 * std::abs(g) + 1e-13) << i << " " << j;
        EXPECT_NEAR(sp.Im[j], g.imag(), 1e-10 * std::abs(g) + 1e-13) << i << " " << j;
      }
    }
  }
}

TEST(ResonantSpectrumCNSED, TablesTooSmallAndFailuresLeaveNoOutputs) {
  TwoLevelModel m;
  m.Build();
  struct Case {
    const char* what;
    size_t lists, values;
    const char* message;
  };
  // NTri1 = 4 and NE1 = 5: four lists of six values are needed.
  for (const Case& c :
       {Case{"one value short", 4, 5, "list 1 of the self-energy table holds 5 values but NE1 + 1 = 6"},
        Case{"one list short", 3, 6, "holds 3 lists but NTri1 = 4"}}) {
    SCOPED_TRACE(c.what);
    ConvergenceSettingsType s = Settings(4, 4);
    SetWindows(&s, 0, 4, 5, 0.3, -3, 3, 20, 0.25);
    DriverRun r =
        WithTable(m.H1, m.H2, m.T1, m.T2, 1, m.psi, &s, ConstantTable(c.lists, c.values, {0, -0.1}));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.text.find(c.message), std::string::npos) << r.text;
    EXPECT_EQ(r.chains, nullptr);
    EXPECT_EQ(r.spectra, nullptr);
  }
  // An automatic NE1 is settled before the table is compared: 5 (4 - 0)/2 = 10 intervals.
  {
    ConvergenceSettingsType s = Settings(4, 4);
    SetWindows(&s, 0, 4, 0, 2.0, -3, 3, 20, 0.25);
    DriverRun r = WithTable(m.H1, m.H2, m.T1, m.T2, 1, m.psi, &s, ConstantTable(4, 10, {0, -0.1}));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.text.find("NE1 + 1 = 11"), std::string::npos) << r.text;
    ConvergenceSettingsType t = Settings(4, 4);
    SetWindows(&t, 0, 4, 0, 2.0, -3, 3, 20, 0.25);
    DriverRun ok = WithTable(m.H1, m.H2, m.T1, m.T2, 1, m.psi, &t, ConstantTable(4, 11, {0, -0.1}));
    EXPECT_EQ(ok.status, 0) << ok.text;
    EXPECT_EQ(ok.count, 11u);
  }
  // A window of zero width is refused, and a window narrower than Gamma/5 leaves no points.
  for (double Gamma1 : {0.0, 30.0}) {
    ConvergenceSettingsType s = Settings(4, 4);
    SetWindows(&s, 1, Gamma1 == 0 ? 1 : 2, Gamma1 == 0 ? 5 : 0, Gamma1, -3, 3, 20, 0.25);
    DriverRun r = WithTable(m.H1, m.H2, m.T1, m.T2, 1, m.psi, &s, ConstantTable(4, 2000, {0, -0.1}));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.text.find(Gamma1 == 0 ? "give Emin1 below Emax1" : "give NE1"), std::string::npos) << r.text;
    EXPECT_EQ(r.spectra, nullptr);
  }
  // An absorption operator of another mode count cannot be applied.
  {
    OperatorType T1 = BuildOperator(6, 0, {{{An(0), Cr(1)}, 1.0, false}});
    ConvergenceSettingsType s = Settings(4, 4);
    SetWindows(&s, 0, 4, 5, 0.3, -3, 3, 20, 0.25);
    DriverRun r = WithTable(m.H1, m.H2, T1, m.T2, 1, m.psi, &s, ConstantTable(4, 6, {0, -0.1}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.spectra, nullptr);
    FreeOperator(&T1);
  }
}

// Without decay groups each spectrum is the pole sum of its own final chain, which is the chain's
// continued fraction; with chains that span the final space it is also the dense driver's map.
TEST(ResonantSpectrumWithSelfEnergy, WithoutGroupsTheSpectraAreTheChainsContinuedFractions) {
  for (Kind kind : {Kind::Real, Kind::Complex}) {
    SCOPED_TRACE(int(kind));
    RandomModel m(kind, 5);
    ConvergenceSettingsType s = Settings(32, 32);
    SetWindows(&s, -3, 3, 4, 0.5, -4, 4, 40, 0.3);
    ConvergenceSettingsType a = s;
    Decay none;
    DriverRun r = WithFinalSelfEnergy(m.H1, m.H2, m.T1, m.T2, 2, m.psi[0], &s, none, 0.7);
    ASSERT_EQ(r.status, 0) << r.text;
    EXPECT_NE(r.text.find("Debug Mode: ResonantSpectrum\n"), std::string::npos);
    ASSERT_EQ(r.count, 10u);
    const double E0_2 = Quietly([&] { return ResonantEnergyReference(m.H2, m.psi[0]); });
    const double scale = Largest(r.spectra, r.count);
    for (size_t n = 0; n < r.count; ++n) {
      SpectraType ref{};
      ref = r.spectra[n];
      ref.Re = ref.Im = nullptr;
      ASSERT_EQ(SpectrumAllocate(ref, &ref), 0);
      ASSERT_EQ(Quietly([&] { return TriDiagonalMatrixToSpectrum(E0_2, r.chains[n], &ref); }), 0);
      EXPECT_TRUE(std::isnan(r.spectra[n].TailB[0]));
      for (uint32_t j = 0; j <= ref.NE; ++j) {
        EXPECT_NEAR(r.spectra[n].Re[j], ref.Re[j], 1e-12 * scale) << n << " " << j;
        EXPECT_NEAR(r.spectra[n].Im[j], ref.Im[j], 1e-12 * scale) << n << " " << j;
      }
      SpectrumFree(&ref);
    }
    // The dense driver places the final poles exactly.
    SpectraType* dense = nullptr;
    ASSERT_EQ(Quietly([&] {
                return ResonantSpectraDense(&m.all1, &m.all2, m.H1, m.H2, &m.T1, 1, m.T2, 2, m.psi, 1, &dense,
                                            kResonantUnset, kResonantUnset, &a);
              }),
              0);
    for (size_t n = 0; n < r.count; ++n) {
      EXPECT_EQ(std::string(r.spectra[n].Name) + " T1 0/1 psi 0/1", dense[n].Name);
      for (uint32_t j = 0; j <= dense[n].NE; ++j) {
        EXPECT_NEAR(r.spectra[n].Re[j], dense[n].Re[j], 1e-9 * scale) << n << " " << j;
        EXPECT_NEAR(r.spectra[n].Im[j], dense[n].Im[j], 1e-9 * scale) << n << " " << j;
      }
    }
    FreeResonantSpectra(dense, r.count);
  }
}

// One decay operator c+_0 c_3 takes the final level 3 back to the ground level (energy eg2) and
// annihilates level 4: Sigma_3(x) = sum over channels of W_a^2 / (x - c_a - eg2 + i width/2),
// Sigma_4 = 0, and the final Green's function is sum over f of |A_f|^2 / (E + E0_2 - f + i
// Gamma2/2 - i Im Sigma_f(E + E0_2)). width 0 with channel energies (1.0, 1.25) gives 1.5.
TEST(ResonantSpectrumWithSelfEnergy, DecayOfOneFinalLevelGivesTheClosedForm) {
  for (bool complex : {false, true}) {
    SCOPED_TRACE(complex);
    TwoLevelModel m;
    m.Build(complex);
    Decay d;
    d.groups = {{BuildOperator(5, 0, {{{An(3), Cr(0)}, 1.0, false}})}};
    d.coefficients = {{{0.7}, {0.4}}};
    d.energies = {{1.0, 1.25}};
    double width = 0;
    ASSERT_EQ(ResonantSelfEnergyWidth(d.energies, 0, "test", &width), 0);
    EXPECT_DOUBLE_EQ(width, 1.5);
    const double Gamma1 = 0.3, Gamma2 = 0.25;
    ConvergenceSettingsType s = Settings(6, 6);
    SetWindows(&s, 0.5, 5, 4, Gamma1, -3, 3, 60, Gamma2);
    ConvergenceSettingsType given = s;
    DriverRun r = WithFinalSelfEnergy(m.H1, m.H2, m.T1, m.T2, 1, m.psi, &s, d, 0);
    ASSERT_EQ(r.status, 0) << r.text;
    ASSERT_EQ(r.count, 5u);
    for (size_t i = 0; i <= 4; ++i) {
      const SpectraType& sp = r.spectra[i];
      EXPECT_EQ(std::string(sp.Name), "Spectrum wres " + std::to_string(i) + "/4 T2 0/1");
      const double w = 0.5 + 4.5 * double(i) / 4;
      for (uint32_t j = 0; j <= sp.NE; ++j) {
        const double E = -3 + 6.0 * j / 60, x = E + m.eg2;
        cplx sigma = 0;
        for (int a = 0; a < 2; ++a)
          sigma += std::pow(d.coefficients[0][a][0], 2) / cplx(x - d.energies[0][a] - m.eg2, width / 2);
        cplx g = 0;
        for (int f = 0; f < 2; ++f) {
          const double gammaF = f == 0 ? sigma.imag() : 0.0;
          g += std::norm(m.Amplitude(f, w, Gamma1)) / cplx(x - m.f[f], Gamma2 / 2 - gammaF);
        }
        EXPECT_NEAR(sp.Re[j], g.real(), 1e-10 * std::abs(g) + 1e-13) << i << " " << j;
        EXPECT_NEAR(sp.Im[j], g.imag(), 1e-10 * std::abs(g) + 1e-13) << i << " " << j;
      }
    }
    // The same width given explicitly gives the same spectra.
    DriverRun explicitWidth = WithFinalSelfEnergy(m.H1, m.H2, m.T1, m.T2, 1, m.psi, &given, d, 1.5);
    ASSERT_EQ(explicitWidth.status, 0) << explicitWidth.text;
    ExpectSameMaps(r, explicitWidth, 1e-14);
  }
}

// Decay products that are complex and not orthogonal: V_1 = c+_1 c_3 and V_2 = (al c+_1 + be c+_2)
// c_3 take final level 3 to u_1 = |1> and u_2 = al|1> + be|2>, on which H2 is the complex block
// h = [[e1, t], [conj t, e2]]. Channel a decays through w_a = sum_o c_ao u_o, so
// Sigma_3(x) = sum_a <w_a|(x - eps_a + i width/2 - h)^-1|w_a> without any eigenproblem.
TEST(ResonantSpectrumWithSelfEnergy, ComplexDecayProductsGiveTheClosedForm) {
  TwoLevelModel m;
  m.Build(true);
  const double e1 = 0.3, e2 = 0.9;
  const cplx t(0.25, 0.4), al(0.6, -0.5), be(0.2, 0.7);
  FreeOperator(&m.H2);
  m.H2 = BuildOperator(5, 0,
                       {{{An(0), Cr(0)}, m.eg2, true},
                        {{An(3), Cr(3)}, m.f[0], true},
                        {{An(4), Cr(4)}, m.f[1], true},
                        {{An(1), Cr(1)}, e1, true},
                        {{An(2), Cr(2)}, e2, true},
                        {{An(2), Cr(1)}, t, true},
                        {{An(1), Cr(2)}, std::conj(t), true}});
  Decay d;
  d.groups = {{BuildOperator(5, 0, {{{An(3), Cr(1)}, 1.0, true}}),
               BuildOperator(5, 0, {{{An(3), Cr(1)}, al, true}, {{An(3), Cr(2)}, be, true}})}};
  d.coefficients = {{{0.7, -0.4}, {0.3, 0.5}}};
  d.energies = {{-0.2, 0.35}};
  const double width = 0.6, Gamma1 = 0.3, Gamma2 = 0.25;
  ConvergenceSettingsType s = Settings(6, 6);
  SetWindows(&s, 0.5, 5, 3, Gamma1, -3, 3, 60, Gamma2);
  DriverRun r = WithFinalSelfEnergy(m.H1, m.H2, m.T1, m.T2, 1, m.psi, &s, d, width);
  ASSERT_EQ(r.status, 0) << r.text;
  ASSERT_EQ(r.count, 4u);
  const cplx u[2][2] = {{1.0, 0.0}, {al, be}};  // u_o in the basis |1>, |2>
  for (size_t i = 0; i <= 3; ++i) {
    const SpectraType& sp = r.spectra[i];
    const double w = 0.5 + 4.5 * double(i) / 3;
    for (uint32_t j = 0; j <= sp.NE; ++j) {
      const double E = -3 + 6.0 * j / 60, x = E + m.eg2;
      cplx sigma = 0;
      for (int a = 0; a < 2; ++a) {
        cplx v[2];
        for (int q = 0; q < 2; ++q)
          v[q] = d.coefficients[0][a][0] * u[0][q] + d.coefficients[0][a][1] * u[1][q];
        // (z - h)^-1 of the 2 x 2 block.
        const cplx z(x - d.energies[0][a], width / 2), p = z - e1, q = z - e2;
        const cplx det = p * q - t * std::conj(t);
        const cplx R[2][2] = {{q / det, t / det}, {std::conj(t) / det, p / det}};
        for (int k = 0; k < 2; ++k)
          for (int l = 0; l < 2; ++l) sigma += std::conj(v[k]) * R[k][l] * v[l];
      }
      cplx g = 0;
      for (int f = 0; f < 2; ++f) {
        const double gammaF = f == 0 ? sigma.imag() : 0.0;
        g += std::norm(m.Amplitude(f, w, Gamma1)) / cplx(x - m.f[f], Gamma2 / 2 - gammaF);
      }
      EXPECT_NEAR(sp.Re[j], g.real(), 1e-10 * std::abs(g) + 1e-13) << i << " " << j;
      EXPECT_NEAR(sp.Im[j], g.imag(), 1e-10 * std::abs(g) + 1e-13) << i << " " << j;
    }
  }
}

TEST(ResonantSpectrumWithSelfEnergy, RefusalsAndFailures) {
  TwoLevelModel m;
  m.Build();
  // Restrictions2 cannot be applied: -1 before any final chain is built.
  {
    ConvergenceSettingsType s = Settings(6, 6);
    SetWindows(&s, 0.5, 5, 4, 0.3, -3, 3, 20, 0.25);
    ASSERT_EQ(InitDeterminantRestriction(&s.Restrictions2, 1, 5, 0), 0);
    Decay none;
    DriverRun r = WithFinalSelfEnergy(m.H1, m.H2, m.T1, m.T2, 1, m.psi, &s, none, 0.5);
    EXPECT_EQ(r.status, -1);
    EXPECT_NE(r.text.find("error: Restrictions for ResonantSpectrumWithSelfenergy not yet implementd \n"),
              std::string::npos)
        << r.text;
    EXPECT_EQ(r.text.find("Lanczos"), std::string::npos) << r.text;
    EXPECT_EQ(r.chains, nullptr);
    EXPECT_EQ(r.spectra, nullptr);
    FreeDeterminantRestriction(&s.Restrictions2);
  }
  // The automatic width needs two different channel energies in the first group.
  struct Case {
    std::vector<std::vector<double>> energies;
    const char* message;
  };
  for (const Case& c : {Case{{{1.0}}, "needs two channel energies in the first group, which has 1"},
                        Case{{{1.0, 1.0}}, "leave no automatic width"}}) {
    Decay d;
    d.groups = {{BuildOperator(5, 0, {{{An(3), Cr(0)}, 1.0, false}})}};
    d.energies = c.energies;
    d.coefficients = {std::vector<std::vector<double>>(c.energies[0].size(), std::vector<double>{1.0})};
    ConvergenceSettingsType s = Settings(6, 6);
    SetWindows(&s, 0.5, 5, 4, 0.3, -3, 3, 20, 0.25);
    DriverRun r = WithFinalSelfEnergy(m.H1, m.H2, m.T1, m.T2, 1, m.psi, &s, d, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.text.find(c.message), std::string::npos) << r.text;
    EXPECT_EQ(r.spectra, nullptr);
  }
  // Without groups an unset width is never used.
  double width = -1;
  EXPECT_EQ(ResonantSelfEnergyWidth({}, 0, "test", &width), 0);
  EXPECT_EQ(width, 0);
  // Coefficient rows that do not fit their group are refused.
  {
    Decay d;
    d.groups = {{BuildOperator(5, 0, {{{An(3), Cr(0)}, 1.0, false}})}};
    d.energies = {{1.0, 2.0}};
    d.coefficients = {{{1.0}, {1.0, 2.0}}};
    ConvergenceSettingsType s = Settings(6, 6);
    SetWindows(&s, 0.5, 5, 4, 0.3, -3, 3, 20, 0.25);
    DriverRun r = WithFinalSelfEnergy(m.H1, m.H2, m.T1, m.T2, 1, m.psi, &s, d, 0.5);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.text.find("coefficient row 2 of group 1 has 2 values for 1 operators"), std::string::npos)
        << r.text;
  }
}

TEST(ResonantSelfEnergySpectra, ResultsDoNotDependOnTheThreadCount) {
  RandomModel m(Kind::Complex, 5);
  auto runAll = [&](int threads, std::vector<double>* values) {
    Threads team(threads);
    ConvergenceSettingsType a = Settings(16, 12);
    SetWindows(&a, -3, 3, 2, 0.5, -4, 4, 30, 0.3);
    ConvergenceSettingsType b = a;
    Table Uk(16, std::vector<Complex16>(3));
    for (size_t k = 0; k < 16; ++k)
      for (size_t i = 0; i < 3; ++i) Uk[k][i] = {0.01 * double(k), -0.2 - 0.05 * double(i)};
    DriverRun table = WithTable(m.H1, m.H2, m.T1, m.T2, 2, m.psi[0], &a, Uk);
    ASSERT_EQ(table.status, 0) << table.text;
    Decay d;
    d.groups = {{BuildOperator(5, 0, RandomOperatorTerms(5, Kind::Complex, 31, false)),
                 BuildOperator(5, 0, RandomOperatorTerms(5, Kind::Complex, 32, false))}};
    d.coefficients = {{{0.5, 0.2}, {-0.3, 0.6}}};
    d.energies = {{0.5, 1.0}};
    DriverRun final = WithFinalSelfEnergy(m.H1, m.H2, m.T1, m.T2, 2, m.psi[0], &b, d, 0);
    ASSERT_EQ(final.status, 0) << final.text;
    for (const DriverRun* r : {&table, &final}) AppendValues(r->spectra, r->count, values);
  };
  std::vector<double> one, four;
  runAll(1, &one);
  runAll(4, &four);
  ExpectSameOnThreadCounts(one, four);
}

}  // namespace
