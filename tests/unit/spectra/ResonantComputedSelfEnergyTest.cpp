// Resonant two-step spectra with computed intermediate self-energies: decay products known by
// hand give a^2/(w - E - c + i gamma/2), groups add, the grid keeps every point, decay products
// of a block Krylov space that deflates and closes are exact eigenstates, the two-level model
// with decaying intermediate levels in closed form, and a self-energy matrix that vanishes gives
// the Lorentzian driver.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "kernels/OperatorPsi.h"
#include "spectra/ResonantComputedSelfEnergy.h"
#include "spectra/ResonantGrid.h"
#include "spectra/ResonantSpectra.h"
#include "spectra/ResonantSpectraSelfEnergy.h"
#include "spectra/ResonantTestModels.h"

namespace {

using namespace resonanttest;

using Table = std::vector<std::vector<Complex16>>;

struct States {
  std::vector<WaveFunctionType> list;
  ~States() {
    for (WaveFunctionType& w : list) WaveFunctionFree(&w);
  }
};

struct Operators {
  std::vector<std::vector<OperatorType>> groups;
  ~Operators() {
    for (auto& g : groups)
      for (OperatorType& O : g) FreeOperator(&O);
  }
};

struct Outputs {
  TriDiagonalMatrixType* chains = nullptr;
  SpectraType* spectra = nullptr;
  size_t count = 0;
  int status = -2;
  std::string text;
  ~Outputs() {
    FreeResonantChains(chains, count);
    FreeResonantSpectra(spectra, count);
  }
};

// Modes 0..3, one electron: H1 = E n_2 + E' n_3; phi = |1>; O_a = a c+_2 c_1, O_b = b c+_3 c_1.
struct HandModel {
  double E = 0.8, E3 = -0.4, a = 0.6, b = 0.35;
  OperatorType H1{}, Oa{}, Ob{};
  States phi;
  HandModel() {
    H1 = BuildOperator(4, 0, {{{An(2), Cr(2)}, E, false}, {{An(3), Cr(3)}, E3, false}});
    Oa = BuildOperator(4, 0, {{{An(1), Cr(2)}, a, false}});
    Ob = BuildOperator(4, 0, {{{An(1), Cr(3)}, b, false}});
    phi.list.push_back(MakeState(4, {{2, 1.0}}, false));
  }
  ~HandModel() {
    for (OperatorType* O : {&H1, &Oa, &Ob}) FreeOperator(O);
  }
};

int SelfEnergies(const HandModel& m, const std::vector<std::vector<OperatorType>>& groups,
                 const std::vector<std::vector<double>>& energies, double gamma,
                 const ConvergenceSettingsType& s, Table* SE, std::string* text) {
  std::vector<std::vector<std::vector<double>>> W;
  for (const auto& e : energies)
    W.push_back(std::vector<std::vector<double>>(e.size(), std::vector<double>{1.0}));
  int status = -1;
  *text = CapturedStdout([&] {
    status = ResonantIntermediateSelfEnergies(m.H1, m.phi.list, groups, W, energies, gamma, s, SE);
  });
  return status;
}

TEST(ResonantComputedSelfEnergy, AutomaticWidth) {
  double w = 0;
  EXPECT_EQ(ResonantDecayWidth({{0.0, 0.5}}, -1, 0.7, "test", &w), 0);
  EXPECT_DOUBLE_EQ(w, 1.5);
  EXPECT_EQ(ResonantDecayWidth({{0.2}}, -1, 0.7, "test", &w), 0);
  EXPECT_DOUBLE_EQ(w, 0.7);
  EXPECT_EQ(ResonantDecayWidth({{0.2}, {1.0, 3.0}}, 0.25, 0.7, "test", &w), 0);
  EXPECT_DOUBLE_EQ(w, 0.25);
  EXPECT_EQ(ResonantDecayWidth({}, -1, 0, "test", &w), 0);
  for (const auto& energies :
       std::vector<std::vector<std::vector<double>>>{{{0.2}}, {{0.5, 0.5}}, {{0.5, 0.1}}}) {
    std::string text = CapturedStdout([&] { EXPECT_EQ(ResonantDecayWidth(energies, -1, 0, "test", &w), 1); });
    EXPECT_NE(text.find("give gamma in test"), std::string::npos) << text;
  }
}

// One intermediate eigenstate, one decay product, one channel: Sigma(w) = a^2/(w - E - c + i
// gamma/2); two groups add. The window 0..10 with NE1 = 29 gives all 30 points.
TEST(ResonantComputedSelfEnergy, HandModelSelfEnergyAndSumOfGroups) {
  HandModel m;
  ConvergenceSettingsType s = Settings(4, 4);
  SetWindows(&s, 0, 10, 29, 0.3, -3, 3, 20, 0.25);
  s.NTri = 3;
  const double gamma = 0.4, ca = 0.3, cb = 1.1;
  // Shallow copies: the operators belong to the model.
  const std::vector<std::vector<OperatorType>> groups = {{m.Oa}, {m.Ob}};
  Table both, onlyA, onlyB;
  std::string text;
  ASSERT_EQ(SelfEnergies(m, groups, {{ca}, {cb}}, gamma, s, &both, &text), 0) << text;
  ASSERT_EQ(SelfEnergies(m, {{m.Oa}}, {{ca}}, gamma, s, &onlyA, &text), 0) << text;
  ASSERT_EQ(SelfEnergies(m, {{m.Ob}}, {{cb}}, gamma, s, &onlyB, &text), 0) << text;
  // The printed lines: the eigenvalues and their count twice, then the grid and the width.
  const size_t first = text.find("#Eauger = 1\n"), second = text.find("#Eauger = 1\n", first + 1);
  const size_t grid =
      text.find("wMin = 0.000000E+00\twMax = 1.000000E+01\tdw = 3.448276E-01\t gamma = 4.000000E-01\n");
  EXPECT_LT(first, second);
  EXPECT_NE(second, std::string::npos);
  EXPECT_LT(second, grid) << text;
  EXPECT_NE(grid, std::string::npos) << text;
  EXPECT_EQ(text.find("kzr test"), std::string::npos);
  ASSERT_EQ(both.size(), 1u);
  ASSERT_EQ(both[0].size(), 30u);
  for (size_t i = 0; i < 30; ++i) {
    const double w = 10.0 * double(i) / 29;
    const cplx sa = m.a * m.a / cplx(w - m.E - ca, gamma / 2),
               sb = m.b * m.b / cplx(w - m.E3 - cb, gamma / 2);
    EXPECT_NEAR(onlyA[0][i].re, sa.real(), 1e-12) << i;
    EXPECT_NEAR(onlyA[0][i].im, sa.imag(), 1e-12) << i;
    EXPECT_NEAR(onlyB[0][i].re, sb.real(), 1e-12) << i;
    EXPECT_NEAR(onlyB[0][i].im, sb.imag(), 1e-12) << i;
    EXPECT_NEAR(both[0][i].re, onlyA[0][i].re + onlyB[0][i].re, 1e-14) << i;
    EXPECT_NEAR(both[0][i].im, onlyA[0][i].im + onlyB[0][i].im, 1e-14) << i;
  }
}

// The decaying states |2>, |3> both couple to |4> only: the second level of the block Krylov space
// has one direction, and the space closes after it. The products are orthonormal eigenstates of H.
TEST(ResonantComputedSelfEnergy, DeflatedBlockGivesExactEigenstates) {
  const std::vector<Term> terms = {{{An(2), Cr(2)}, 0.3, false}, {{An(3), Cr(3)}, -0.2, false},
                                   {{An(4), Cr(4)}, 1.1, false}, {{An(2), Cr(4)}, 0.5, false},
                                   {{An(4), Cr(2)}, 0.5, false}, {{An(3), Cr(4)}, 0.7, false},
                                   {{An(4), Cr(3)}, 0.7, false}};
  OperatorType H = BuildOperator(5, 0, terms);
  OperatorType O = BuildOperator(5, 0, {{{An(0), Cr(2)}, 1.0, false}, {{An(1), Cr(3)}, 1.0, false}});
  States phi;
  phi.list.push_back(MakeState(5, {{1, 1.0}}, false));
  phi.list.push_back(MakeState(5, {{2, 1.0}}, false));
  ResonantDecayProducts products;
  std::string text =
      CapturedStdout([&] { EXPECT_EQ(ResonantGroupDecayProducts(H, phi.list, O, 6, 1e-14, &products), 0); });
  ASSERT_EQ(products.states.size(), 3u) << text;
  ASSERT_EQ(products.ev.size(), 3u);
  const auto dense = DenseMatrix(5, terms);
  std::vector<State> chi;
  for (const WaveFunctionType& w : products.states) chi.push_back(ReadState(w));
  for (size_t l = 0; l < 3; ++l) {
    for (size_t q = 0; q < 3; ++q) EXPECT_NEAR(std::abs(Dot(chi[l], chi[q])), l == q ? 1.0 : 0.0, 1e-12);
    const State Hchi = DenseApply(dense, chi[l]);
    double variance = 0;
    State residual = Hchi;
    for (const auto& [mask, c] : chi[l]) residual[mask] -= products.ev[l] * c;
    for (const auto& [mask, c] : residual) variance += std::norm(c);
    EXPECT_LT(variance, 1e-12) << l;
  }
  EXPECT_LE(products.ev[0], products.ev[1]);
  EXPECT_LE(products.ev[1], products.ev[2]);
  FreeOperator(&H);
  FreeOperator(&O);
}

// The two-level model whose intermediate levels 1 and 2 decay into the empty levels 3 and 4
// (energy 0 under H1) with coefficients W0, W1: Sigma_k(w) = W_k^2/(w - c + i gamma/2), and the
// map follows from the amplitudes sum over k of b_fk a_k / (w + eg1 - e_k - Sigma_k(w)).
TEST(ResonantComputedSelfEnergy, DecayingIntermediateLevelsGiveTheClosedForm) {
  TwoLevelModel m;
  m.Build();
  Operators decay;
  decay.groups = {{BuildOperator(5, 0, {{{An(1), Cr(3)}, 1.0, false}}),
                   BuildOperator(5, 0, {{{An(2), Cr(4)}, 1.0, false}})}};
  const double W0 = 0.5, W1 = 0.8, c = 0.2;
  const std::vector<std::vector<std::vector<double>>> W = {{{W0, W1}}};
  ConvergenceSettingsType s = Settings(6, 6);
  SetWindows(&s, 0.5, 5, 6, 0.3, -3, 3, 40, 0.25);
  s.NTri = 4;
  Outputs out;
  out.text = CapturedStdout([&] {
    out.status =
        ResonantSpectrumCNSED(m.H1, m.H2, m.T1, m.T2, 1, m.psi, &out.chains, &out.spectra, kResonantUnset,
                              kResonantUnset, &s, decay.groups, W, {{c, c + 0.1}}, -1);
  });
  ASSERT_EQ(out.status, 0) << out.text;
  out.count = 7;
  const double gamma = 0.3;  // 3 (c01 - c00)
  for (size_t i = 0; i <= 6; ++i) {
    const double w = 0.5 + 4.5 * double(i) / 6;
    const cplx sigma[2] = {W0 * W0 / cplx(w - c, gamma / 2), W1 * W1 / cplx(w - c, gamma / 2)};
    cplx A[2];
    for (int f = 0; f < 2; ++f) {
      A[f] = 0;
      for (int k = 0; k < 2; ++k) A[f] += m.b[f][k] * m.a[k] / (w + m.eg1 - m.e[k + 1] - sigma[k]);
    }
    const SpectraType& sp = out.spectra[i];
    for (uint32_t j = 0; j <= sp.NE; ++j) {
      const double E = -3 + 6.0 * j / 40;
      cplx g = 0;
      for (int f = 0; f < 2; ++f) g += std::norm(A[f]) / cplx(E + m.eg2 - m.f[f], 0.125);
      EXPECT_NEAR(sp.Re[j], g.real(), 1e-10 * std::abs(g) + 1e-13) << i << " " << j;
      EXPECT_NEAR(sp.Im[j], g.imag(), 1e-10 * std::abs(g) + 1e-13) << i << " " << j;
    }
    if (i == 0) {
      char line[128];
      std::snprintf(line, sizeof line, "%E\t%E\n", sigma[0].real(), sigma[0].imag());
      const size_t energy1 = out.text.find("energy1 = -1.300000E+00\n");
      const size_t grid = out.text.find("wMin = ");
      const size_t last = out.text.rfind(line);
      EXPECT_LT(energy1, grid) << out.text;
      EXPECT_LT(grid, last) << out.text;
      EXPECT_NE(last, std::string::npos) << out.text;
    }
  }
  // With no decays at all the automatic width needs nothing, and without a width the intermediate
  // propagator has none either: an unset Gamma2 and a single channel energy are refused.
  ConvergenceSettingsType t = Settings(6, 6);
  SetWindows(&t, 0.5, 5, 6, 0.3, -3, 3, 40, 0);
  Outputs refused;
  refused.text = CapturedStdout([&] {
    refused.status =
        ResonantSpectrumCNSED(m.H1, m.H2, m.T1, m.T2, 1, m.psi, &refused.chains, &refused.spectra,
                              kResonantUnset, kResonantUnset, &t, decay.groups, W, {{c}}, -1);
  });
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.text.find("give gamma"), std::string::npos) << refused.text;
  EXPECT_EQ(refused.spectra, nullptr);
}

// Decay operators that annihilate every intermediate eigenstate leave Sigma = 0: the map is the
// Lorentzian driver's with the same Gamma1.
TEST(ResonantSpectraSelfEnergy, VanishingSelfEnergyMatrixGivesTheLorentzianDriver) {
  for (bool complex : {false, true}) {
    SCOPED_TRACE(complex);
    TwoLevelModel m;
    m.Build(complex);
    OperatorType V = BuildOperator(5, 0, {{{An(0), Cr(4)}, 1.0, false}});
    ConvergenceSettingsType a = Settings(6, 6);
    SetWindows(&a, 0.5, 5, 6, 0.3, -3, 3, 40, 0.25);
    ConvergenceSettingsType b = a;
    Outputs plain, coupled;
    plain.text = CapturedStdout([&] {
      plain.status = ResonantSpectra(m.H1, m.H2, m.T1, m.T2, 2, m.psi, &plain.chains, &plain.spectra,
                                     kResonantUnset, kResonantUnset, &a);
    });
    ASSERT_EQ(plain.status, 0) << plain.text;
    plain.count = 14;
    coupled.text = CapturedStdout([&] {
      coupled.status =
          ResonantSpectraSelfEnergy(m.H1, m.H2, m.T1, m.T2, {&V}, 2, m.psi, &coupled.chains, &coupled.spectra,
                                    kResonantUnset, kResonantUnset, &b, {0.4}, 3);
    });
    ASSERT_EQ(coupled.status, 0) << coupled.text;
    coupled.count = 14;
    EXPECT_NE(coupled.text.find("NumberOf stuff : 6\nEV[0] = 2.000000\n"), std::string::npos) << coupled.text;
    double scale = 0;
    for (size_t n = 0; n < 14; ++n)
      for (uint32_t j = 0; j <= 40; ++j)
        scale = std::fmax(scale, std::hypot(plain.spectra[n].Re[j], plain.spectra[n].Im[j]));
    ASSERT_GT(scale, 0);
    for (size_t n = 0; n < 14; ++n) {
      EXPECT_STREQ(plain.spectra[n].Name, coupled.spectra[n].Name);
      for (uint32_t j = 0; j <= 40; ++j) {
        EXPECT_NEAR(plain.spectra[n].Re[j], coupled.spectra[n].Re[j], 1e-12 * scale) << n << " " << j;
        EXPECT_NEAR(plain.spectra[n].Im[j], coupled.spectra[n].Im[j], 1e-12 * scale) << n << " " << j;
      }
    }
    FreeOperator(&V);
  }
}

// Decays of the two intermediate levels into levels 3 and 4 of energy 0 under H1: with V = c+_3
// c_1 + c+_4 c_2 the self-energy matrix is the identity over z = w' - eps + i Gamma1/2; with V =
// c+_3 c_1 + c+_3 c_2 both levels decay into one state and every element is 1/z. The map follows
// from the amplitudes sum over k, k' of b_fk [(w' - e + i Gamma1/2 - Sigma)^-1]_kk' a_k'.
TEST(ResonantSpectraSelfEnergy, SelfEnergyMatrixOfKnownDecaysGivesTheClosedForm) {
  for (bool shared : {false, true}) {
    SCOPED_TRACE(shared);
    TwoLevelModel m;
    m.Build();
    OperatorType V =
        BuildOperator(5, 0, {{{An(1), Cr(3)}, 1.0, false}, {{An(2), Cr(shared ? 3 : 4)}, 1.0, false}});
    const double eps = 0.35, Gamma1 = 0.3;
    ConvergenceSettingsType s = Settings(6, 6);
    SetWindows(&s, 0.5, 5, 6, Gamma1, -3, 3, 40, 0.25);
    Outputs out;
    out.text = CapturedStdout([&] {
      out.status = ResonantSpectraSelfEnergy(m.H1, m.H2, m.T1, m.T2, {&V}, 1, m.psi, &out.chains,
                                             &out.spectra, kResonantUnset, kResonantUnset, &s, {eps}, 4);
    });
    ASSERT_EQ(out.status, 0) << out.text;
    out.count = 7;
    for (size_t i = 0; i <= 6; ++i) {
      const double w = 0.5 + 4.5 * double(i) / 6, x = w + m.eg1;
      const cplx sigma = 1.0 / cplx(x - eps, Gamma1 / 2);
      cplx M[2][2];
      for (int k = 0; k < 2; ++k)
        for (int q = 0; q < 2; ++q)
          M[k][q] = (k == q ? cplx(x - m.e[k + 1], Gamma1 / 2) : 0.0) - (k == q || shared ? sigma : 0.0);
      const cplx det = M[0][0] * M[1][1] - M[0][1] * M[1][0];
      const cplx Minv[2][2] = {{M[1][1] / det, -M[0][1] / det}, {-M[1][0] / det, M[0][0] / det}};
      cplx A[2];
      for (int f = 0; f < 2; ++f) {
        A[f] = 0;
        for (int k = 0; k < 2; ++k)
          for (int q = 0; q < 2; ++q) A[f] += m.b[f][k] * Minv[k][q] * m.a[q];
      }
      const SpectraType& sp = out.spectra[i];
      for (uint32_t j = 0; j <= sp.NE; ++j) {
        const double E = -3 + 6.0 * j / 40;
        cplx g = 0;
        for (int f = 0; f < 2; ++f) g += std::norm(A[f]) / cplx(E + m.eg2 - m.f[f], 0.125);
        EXPECT_NEAR(sp.Re[j], g.real(), 1e-10 * std::abs(g) + 1e-13) << i << " " << j;
        EXPECT_NEAR(sp.Im[j], g.imag(), 1e-10 * std::abs(g) + 1e-13) << i << " " << j;
      }
    }
    FreeOperator(&V);
  }
}

TEST(ResonantComputedSelfEnergy, BothDriversDoNotDependOnTheThreadCount) {
  RandomModel m(Kind::Complex, 5);
  Operators decay;
  decay.groups = {{BuildOperator(5, 0, RandomOperatorTerms(5, Kind::Complex, 41, false)),
                   BuildOperator(5, 0, RandomOperatorTerms(5, Kind::Real, 42, false))}};
  auto runAll = [&](int threads, std::vector<double>* values) {
    Threads team(threads);
    ConvergenceSettingsType a = Settings(12, 10);
    SetWindows(&a, -3, 3, 3, 0.5, -4, 4, 30, 0.3);
    a.NTri = 3;
    ConvergenceSettingsType b = a;
    Outputs first, second;
    first.text = CapturedStdout([&] {
      first.status = ResonantSpectrumCNSED(m.H1, m.H2, m.T1, m.T2, 2, m.psi[0], &first.chains, &first.spectra,
                                           kResonantUnset, kResonantUnset, &a, decay.groups,
                                           {{{0.5, -0.3}, {0.2, 0.7}}}, {{0.5, 1.0}}, -1);
    });
    ASSERT_EQ(first.status, 0) << first.text;
    first.count = 8;
    std::vector<OperatorType*> V = {&decay.groups[0][0], &decay.groups[0][1]};
    second.text = CapturedStdout([&] {
      second.status =
          ResonantSpectraSelfEnergy(m.H1, m.H2, m.T1, m.T2, V, 2, m.psi[0], &second.chains, &second.spectra,
                                    kResonantUnset, kResonantUnset, &b, {0.3, 0.9}, 3);
    });
    ASSERT_EQ(second.status, 0) << second.text;
    second.count = 8;
    for (const Outputs* r : {&first, &second}) AppendValues(r->spectra, r->count, values);
  };
  std::vector<double> one, four;
  runAll(1, &one);
  runAll(4, &four);
  ExpectSameOnThreadCounts(one, four);
}

}  // namespace
