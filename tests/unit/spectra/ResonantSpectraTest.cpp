// Resonant two-step spectra and fluorescence yields: a model with two intermediate and two final
// levels whose map and yield are known in closed form, the zeroth-moment sum rule tying the map
// to the yield, the Lanczos and dense drivers on random models of up to 256 determinants, the
// automatic windows and grids, the names and order, the failures and the thread counts.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "../kernels/KernelTestUtil.h"
#include "ResonantTestModels.h"
#include "TestSupport.h"
#include "core/CompactMatrixEigen.h"
#include "spectra/FluorescenceYield.h"
#include "spectra/ResonantGrid.h"
#include "spectra/ResonantSpectra.h"
#include "spectra/ResonantSpectraDense.h"
#include "wavefunction/WaveFunctionNorms.h"

namespace {

using namespace kerneltest;
using namespace resonanttest;

// The outputs of one Lanczos call, released at the end.
struct LanczosRun {
  // The driver allocates both arrays through these pointers and this object owns them. They start
  // null, which is also what the failure tests expect to find after a refused call.
  TriDiagonalMatrixType* chains = nullptr;
  SpectraType* spectra = nullptr;
  // Stays 0 unless the call succeeds, so after a failure the destructor passes a length of 0 to
  // the free functions.
  size_t count = 0;
  // Starts at a value that is neither the 0 of success nor the 1 of a refused input, so a driver
  // that never ran cannot pass for either.
  int status = -1;
  std::string text;
  LanczosRun(const OperatorType& H1, const OperatorType& H2, const OperatorType& T1, const OperatorType* T2,
             unsigned nT2, const WaveFunctionType& psi, ConvergenceSettingsType* s,
             double E0_1 = kResonantUnset, double E0_2 = kResonantUnset) {
    // The driver reports on stdout, so its output is kept: a failed assertion can show it and the
    // failure tests can search it for the message.
    text = CapturedStdout(
        [&] { status = ResonantSpectra(H1, H2, T1, T2, nT2, psi, &chains, &spectra, E0_1, E0_2, s); });
    // NE1 has to be read after the call, because the driver writes the values it chose back into
    // the settings. With NE1 = 0 on entry and 1000 on return, one emission operator gives 1001
    // spectra; the value from before the call would give 1.
    if (status == 0) count = (size_t(s->NE1) + 1) * nT2;
  }
  ~LanczosRun() {
    FreeResonantChains(chains, count);
    FreeResonantSpectra(spectra, count);
  }
};

// The same holder for the dense driver, which also takes the two determinant bases and arrays of
// T1 and psi. The count therefore gains the factors nT1 and npsi: NE1 = 2 with two T2, one T1 and
// two states gives 3 * 2 * 1 * 2 = 12. In that order the incident energy runs fastest, then T2,
// and the state runs slowest.
struct DenseRun {
  SpectraType* spectra = nullptr;
  size_t count = 0;
  int status = -1;
  std::string text;
  DenseRun(WaveFunctionType* b1, WaveFunctionType* b2, const OperatorType& H1, const OperatorType& H2,
           const OperatorType* T1, unsigned nT1, const OperatorType* T2, unsigned nT2,
           const WaveFunctionType* psi, unsigned npsi, ConvergenceSettingsType* s,
           double E0_1 = kResonantUnset, double E0_2 = kResonantUnset) {
    text = CapturedStdout([&] {
      status = ResonantSpectraDense(b1, b2, H1, H2, T1, nT1, T2, nT2, psi, npsi, &spectra, E0_1, E0_2, s);
    });
    if (status == 0) count = (size_t(s->NE1) + 1) * nT2 * nT1 * npsi;
  }
  ~DenseRun() { FreeResonantSpectra(spectra, count); }
};

// Here the caller supplies the array of spectra, one per emission operator, and the driver fills
// its entries. Construct first, then call Run once: the constructor places the requested grid in
// the entries and the destructor releases what the driver put there.
struct YieldRun {
  std::vector<SpectraType> spectra;
  int status = -1;
  std::string text;
  YieldRun(unsigned nT2, unsigned NE, double Emin, double Emax, double Gamma) : spectra(nT2) {
    for (SpectraType& sp : spectra) sp = SpectraType{};
    // The grid goes into the first entry alone, and the driver applies it to the whole array: the
    // tests read the second operator on the same energies without setting anything for it.
    spectra[0].NE = NE;
    spectra[0].Emin = Emin;
    spectra[0].Emax = Emax;
    spectra[0].Gamma = Gamma;
  }
  void Run(const OperatorType& H, const OperatorType& T1, const OperatorType* T2, const WaveFunctionType& psi,
           double E0, unsigned NTri) {
    text = CapturedStdout([&] {
      status = FluorescenceYield(H, T1, T2, unsigned(spectra.size()), psi, E0, 1e-12, NTri, spectra.data());
    });
  }
  ~YieldRun() {
    for (SpectraType& sp : spectra) SpectrumFree(&sp);
  }
};

// The largest modulus over the NE + 1 points of a spectrum. It serves as the scale for tolerances,
// where a relative error at a point between peaks would be too strict, and as an exact test that a
// spectrum is zero throughout.
double MaxAbs(const SpectraType& s) {
  double m = 0;
  for (uint32_t j = 0; j <= s.NE; ++j) m = std::fmax(m, std::abs(cplx(s.Re[j], s.Im[j])));
  return m;
}

TEST(ResonantSpectra, TwoLevelMapAndYieldMatchTheClosedForm) {
  TwoLevelModel m;
  m.Build();
  ConvergenceSettingsType s = Settings(6, 6);
  SetWindows(&s, 1.5, 5.0, 7, 0.3, -2, 1.5, 50, 0.2);
  // Neither reference energy is passed, so the driver must find eg1 and eg2 from psi itself; the
  // closed forms below agree only if it does. Chains of 6 are longer than the two-state spaces
  // need, so nothing is lost to truncation.
  LanczosRun r(m.H1, m.H2, m.T1, m.T2, 1, m.psi, &s);
  ASSERT_EQ(r.status, 0) << r.text;
  ASSERT_EQ(r.count, 8u);
  for (size_t i = 0; i < r.count; ++i) {
    const SpectraType& sp = r.spectra[i];
    // Eight energies 0.5 apart, both ends included: i = 3 gives 1.5 + 3.5 * 3 / 7 = 3.0.
    const double w = 1.5 + 3.5 * double(i) / 7;
    EXPECT_NEAR(sp.ResonantEnergy, w, 1e-14);
    EXPECT_EQ(std::string(sp.Name), "Spectrum wres " + std::to_string(i) + "/7 T2 0/1");
    EXPECT_EQ(sp.NE, 50u);
    // Final poles are measured from the reference energy of H2: -0.5 - 0.4 = -0.9 and 0.6 - 0.4 =
    // 0.2.
    EXPECT_NEAR(sp.EminPole, m.f[0] - m.eg2, 1e-12);
    EXPECT_NEAR(sp.EmaxPole, m.f[1] - m.eg2, 1e-12);
    // TailB[0] is the norm of the vector that starts the final chain, so its square is the summed
    // weight of both final levels. At w = 3.0 the denominators are -0.3 + 0.15i and -1.0 + 0.15i,
    // the two final levels get weights of about 2.339 and 0.296, and the yield is about 2.634.
    EXPECT_NEAR(sp.TailB[0] * sp.TailB[0], m.Yield(w, 0.3), 1e-12 * m.Yield(w, 0.3));
    for (uint32_t j = 0; j <= sp.NE; ++j) {
      const cplx g = m.Map(w, -2 + j * 3.5 / 50, 0.3, 0.2);
      EXPECT_NEAR(std::abs(cplx(sp.Re[j], sp.Im[j]) - g), 0, 1e-11 * std::abs(g)) << i << " " << j;
    }
  }
  // The yield on its own grid, for both emission operators.
  YieldRun y(2, 40, 1.0, 4.0, 0.3);
  y.Run(m.H1, m.T1, m.T2, m.psi, m.eg1, 5);
  ASSERT_EQ(y.status, 0) << y.text;
  for (unsigned t = 0; t < 2; ++t) {
    EXPECT_EQ(std::string(y.spectra[t].Name), "Spectrum " + std::to_string(t) + "/2");
    // A yield has the incident energy as its axis, so no single resonant energy belongs to it and
    // the field holds NaN.
    EXPECT_TRUE(std::isnan(y.spectra[t].ResonantEnergy));
    for (uint32_t i = 0; i <= 40; ++i) {
      const double w = 1.0 + i * 3.0 / 40;
      // The second emission operator moves mode 1 to mode 3 with amplitude 1, so one path remains
      // and nothing interferes. The imaginary part is half the width, 0.3 / 2. At w = 3.1 the real
      // part is -0.2 and the yield is 0.64 / (0.04 + 0.0225) = 10.24.
      const double fy = t == 0 ? m.Yield(w, 0.3) : std::norm(m.a[0] / cplx(w + m.eg1 - m.e[1], 0.15));
      EXPECT_NEAR(y.spectra[t].Re[i], fy, 1e-12 * fy) << t << " " << i;
      EXPECT_EQ(y.spectra[t].Im[i], 0.0);
    }
  }
}

TEST(ResonantSpectra, DenseTwoLevelMapMatchesTheClosedForm) {
  TwoLevelModel m;
  m.Build();
  // Determinants are bit masks with bit k for mode k, so 2 and 4 put the electron in the
  // intermediate modes 1 and 2, while 8 and 16 below put it in the final modes 3 and 4. These two
  // bases hold every state that T1 and T2 reach from psi, which makes the dense result exact.
  WaveFunctionType b1 = MakeState(5, {{2, 1.0}, {4, 1.0}}, false);
  WaveFunctionType b2 = MakeState(5, {{8, 1.0}, {16, 1.0}}, false);
  ConvergenceSettingsType s = Settings(6, 6);
  SetWindows(&s, 1.5, 5.0, 7, 0.3, -2, 1.5, 50, 0.2);
  DenseRun d(&b1, &b2, m.H1, m.H2, &m.T1, 1, m.T2, 1, &m.psi, 1, &s);
  ASSERT_EQ(d.status, 0) << d.text;
  for (size_t i = 0; i < d.count; ++i) {
    const SpectraType& sp = d.spectra[i];
    const double w = 1.5 + 3.5 * double(i) / 7;
    EXPECT_NEAR(sp.TailB[0] * sp.TailB[0], m.Yield(w, 0.3), 1e-12 * m.Yield(w, 0.3));
    for (uint32_t j = 0; j <= sp.NE; ++j) {
      const cplx g = m.Map(w, -2 + j * 3.5 / 50, 0.3, 0.2);
      EXPECT_NEAR(std::abs(cplx(sp.Re[j], sp.Im[j]) - g), 0, 1e-11 * std::abs(g)) << i << " " << j;
    }
  }
  WaveFunctionFree(&b1);
  WaveFunctionFree(&b2);
}

// One intermediate and one final level: the map is a product of two Lorentzians.
TEST(ResonantSpectra, OneLevelMapIsAProductOfLorentzians) {
  TwoLevelModel m;
  // The amplitudes must be changed before Build, which copies them into the operators. Yield and
  // Map read the members directly, so a later change would leave the closed form and the operators
  // describing different models.
  m.a[1] = 0;
  m.b[0][1] = m.b[1][0] = m.b[1][1] = 0;
  m.Build(true);  // complex tables of T1 and T2 with real values
  const double G1 = 0.4, G2 = 0.25;
  ConvergenceSettingsType s = Settings(3, 3);
  SetWindows(&s, 2.0, 4.0, 4, G1, -1.5, 0.5, 20, G2);
  LanczosRun r(m.H1, m.H2, m.T1, m.T2, 1, m.psi, &s);
  ASSERT_EQ(r.status, 0) << r.text;
  // One path is left, of amplitude 0.8 * 0.7 = 0.56, so the weight is 0.3136.
  const double weight = std::norm(m.a[0] * m.b[0][0]);
  for (size_t i = 0; i < r.count; ++i) {
    const double w = 2.0 + 0.5 * i, x1 = w + m.eg1 - m.e[1];
    for (uint32_t j = 0; j <= 20; ++j) {
      const double x2 = -1.5 + 0.1 * j + m.eg2 - m.f[0];
      // The last factor is the imaginary part of 1 / (x2 + i G2/2), hence the minus sign. At w =
      // 3.5, x1 = 0.2 and the first factor is 0.3136 / 0.08 = 3.92; at E = -0.9, x2 = 0 and the
      // second is 0.125 / 0.015625 = 8, so the expected value is -31.36.
      const double expected = -weight / (x1 * x1 + G1 * G1 / 4) * (G2 / 2) / (x2 * x2 + G2 * G2 / 4);
      EXPECT_NEAR(r.spectra[i].Im[j], expected, 1e-12 * std::fabs(expected));
    }
  }
  // Without a window the one intermediate pole leaves a window of zero width: refused, since every
  // point would stand at one energy.
  ConvergenceSettingsType open = Settings(3, 3);
  LanczosRun failed(m.H1, m.H2, m.T1, m.T2, 1, m.psi, &open);
  // With a[1] = 0 the lowest and highest poles are both e[1] - eg1 = 3.3, and 1.1 * 3.3 - 0.1 *
  // 3.3 puts both automatic bounds at 3.3 again.
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.chains, nullptr);
  EXPECT_EQ(failed.spectra, nullptr);
  EXPECT_NE(failed.text.find("has zero width: give Emin1 below Emax1 in ResonantSpectra"), std::string::npos)
      << failed.text;
}

TEST(ResonantSpectra, AutomaticWindowsAndGrids) {
  Threads team(1);  // a thousand tiny spectra; threads are tested below
  TwoLevelModel m;
  m.Build();
  // The numbers behind the cases below: intermediate poles at 3.3 and 4.0, final poles at -0.9 and
  // 0.2.
  const double lo = m.e[1] - m.eg1, hi = m.e[2] - m.eg1;  // intermediate poles seen from E0_1
  const double flo = m.f[0] - m.eg2, fhi = m.f[1] - m.eg2;
  {  // everything unset
    ConvergenceSettingsType s = Settings(4, 4);
    s.NE2 = 30;
    ScopedVerbosity verbose(0x2);
    LanczosRun r(m.H1, m.H2, m.T1, m.T2, 1, m.psi, &s);
    ASSERT_EQ(r.status, 0) << r.text;
    // Each open bound lies a tenth of the pole range outside the outermost pole: 3.3 and 4.0 give
    // a window from 3.23 to 4.07. The open width is then five grid steps, 5 * 0.84 / 1000 =
    // 0.0042. The final window follows the same rule, from -1.01 to 0.31, with Gamma2 = 0.22 at 30
    // intervals.
    EXPECT_NEAR(s.Emin1, 1.1 * m.e[1] - 0.1 * m.e[2] - m.eg1, 1e-12);
    EXPECT_NEAR(s.Emax1, 1.1 * m.e[2] - 0.1 * m.e[1] - m.eg1, 1e-12);
    EXPECT_EQ(s.NE1, 1000u);
    EXPECT_NEAR(s.Gamma1, 5 * (s.Emax1 - s.Emin1) / 1000, 1e-14);
    EXPECT_EQ(r.count, 1001u);
    EXPECT_NEAR(s.Emin2, 1.1 * flo - 0.1 * fhi, 1e-12);
    EXPECT_NEAR(s.Emax2, 1.1 * fhi - 0.1 * flo, 1e-12);
    EXPECT_NEAR(s.Gamma2, 5 * (s.Emax2 - s.Emin2) / 30, 1e-14);
    EXPECT_EQ(r.spectra[0].ResonantEnergy, s.Emin1);
    EXPECT_NEAR(r.spectra[1000].ResonantEnergy, s.Emax1, 1e-14);
    EXPECT_NE(r.text.find("Automatically set energy range for intermediate states"), std::string::npos);
    EXPECT_NE(r.text.find("Automatically set lifetime (Gamma="), std::string::npos) << r.text;
  }
  {  // Emax2 alone; Emax1 alone; NE1 = 0 with Gamma1 given
    ConvergenceSettingsType s = Settings(4, 4);
    SetWindows(&s, kResonantUnset, 5.0, 0, 0.5, kResonantUnset, 2.0, 10, 0.1);
    LanczosRun r(m.H1, m.H2, m.T1, m.T2, 2, m.psi, &s);
    ASSERT_EQ(r.status, 0) << r.text;
    // A bound that is given takes the place of the pole on its side: 1.1 * 3.3 - 0.1 * 5.0 = 3.13.
    EXPECT_NEAR(s.Emin1, 1.1 * lo - 0.1 * 5.0, 1e-12);
    EXPECT_EQ(s.Emax1, 5.0);
    // With a width but no count, the grid gets five points per width, rounded down: 5 * 1.87 / 0.5
    // = 18.7 gives NE1 = 18, hence 19 energies per operator and 38 spectra. The second operator
    // starts at index 19.
    EXPECT_EQ(s.NE1, unsigned(5 * (5.0 - s.Emin1) / 0.5));
    EXPECT_EQ(r.count, (s.NE1 + 1) * 2u);
    EXPECT_EQ(s.Emax2, 2.0);
    EXPECT_NEAR(s.Emin2, 1.1 * flo - 0.1 * 2.0, 1e-12);
    // Index t (NE1+1) + i.
    EXPECT_EQ(std::string(r.spectra[s.NE1 + 1].Name), "Spectrum wres 0/" + std::to_string(s.NE1) + " T2 1/2");
  }
  {  // Emin1 given alone
    ConvergenceSettingsType s = Settings(4, 4);
    // An open upper bound is marked by the negative of the marker for an open lower bound. The
    // given 2.0 then stands in for the lowest pole, so Emax1 becomes 4.4 - 0.2 = 4.2.
    SetWindows(&s, 2.0, -kResonantUnset, 10, 0.5, -1, 1, 10, 0.1);
    LanczosRun r(m.H1, m.H2, m.T1, m.T2, 1, m.psi, &s);
    ASSERT_EQ(r.status, 0) << r.text;
    EXPECT_NEAR(s.Emax1, 1.1 * hi - 0.1 * 2.0, 1e-12);
  }
  {  // NE1 = 0 and Gamma1 = 0: 1000 points with the automatic width
    ConvergenceSettingsType s = Settings(4, 4);
    SetWindows(&s, 1.0, 6.0, 0, 0, -1, 1, 10, 0.1);
    ScopedVerbosity verbose(0x2);
    LanczosRun r(m.H1, m.H2, m.T1, m.T2, 1, m.psi, &s);
    ASSERT_EQ(r.status, 0) << r.text;
    EXPECT_EQ(s.NE1, 1000u);
    // Five steps of the window from 1 to 6: 5 * 5 / 1000.
    EXPECT_NEAR(s.Gamma1, 0.025, 1e-15);
    EXPECT_NE(r.text.find("Automatically set number of energy points (NE=1000) and lifetime (Gamma= "
                          "2.500000000000000E-02) for intermediate state\n"),
              std::string::npos)
        << r.text;
  }
  {  // a window narrower than Gamma1/5 with NE1 unset leaves no points
    ConvergenceSettingsType s = Settings(4, 4);
    // 5 * 0.01 / 1.0 = 0.05 rounds down to 0 points. Since 0 also means an open count, the driver
    // refuses the window rather than return a grid without intervals.
    SetWindows(&s, 3.0, 3.01, 0, 1.0, -1, 1, 10, 0.1);
    LanczosRun r(m.H1, m.H2, m.T1, m.T2, 1, m.psi, &s);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.spectra, nullptr);
    EXPECT_NE(r.text.find("give NE1 in ResonantSpectra"), std::string::npos) << r.text;
  }
  {  // a window of 5e12 Gamma1/5 with NE1 unset: more points than a spectrum can count
    ConvergenceSettingsType s = Settings(4, 4);
    // The count must be checked before it is narrowed to 32 bits. The limit named in the message
    // is one below the largest 32-bit value: at 4294967295, a loop over j <= NE with a 32-bit j,
    // as used in these tests, would never end.
    SetWindows(&s, 1.0, 2.0, 0, 1e-12, -1, 1, 10, 0.1);
    LanczosRun r(m.H1, m.H2, m.T1, m.T2, 1, m.psi, &s);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.spectra, nullptr);
    EXPECT_NE(
        r.text.find("The energy window of the intermediate states (Emin1=1, Emax1=2) at five points per "
                    "Gamma1=1e-12 gives 5000000000000 energy points, more than the 4294967294 a "
                    "spectrum can count: give NE1 or a larger Gamma1 in ResonantSpectra\n"),
        std::string::npos)
        << r.text;
  }
  {  // final-state chains end where their Krylov spaces close (32 determinants at most): the
     // largest NTri2 costs what the spaces hold and gives the spectra of NTri2 = 32
    ConvergenceSettingsType s = Settings(4, 4294967295u), t = Settings(4, 32);
    SetWindows(&s, 1.0, 2.0, 10, 0.1, -1, 1, 10, 0.1);
    SetWindows(&t, 1.0, 2.0, 10, 0.1, -1, 1, 10, 0.1);
    LanczosRun r(m.H1, m.H2, m.T1, m.T2, 2, m.psi, &s), q(m.H1, m.H2, m.T1, m.T2, 2, m.psi, &t);
    ASSERT_EQ(r.status, 0) << r.text;
    ASSERT_EQ(q.status, 0) << q.text;
    ASSERT_EQ(r.count, q.count);
    for (size_t n = 0; n < r.count; ++n) {
      // Five modes have 2^5 = 32 occupations, so no Krylov space here can hold more vectors than
      // that, whatever NTri2 asks for.
      EXPECT_LE(r.chains[n].N, 32u);
      for (uint32_t i = 0; i <= r.spectra[n].NE; ++i) {
        EXPECT_NEAR(r.spectra[n].Re[i], q.spectra[n].Re[i], 1e-12 * std::fabs(q.spectra[n].Re[i]) + 1e-300);
        EXPECT_NEAR(r.spectra[n].Im[i], q.spectra[n].Im[i], 1e-12 * std::fabs(q.spectra[n].Im[i]) + 1e-300);
      }
    }
  }
  {  // the fluorescence grid: 1000 points, an eighth of the pole range beyond, ten steps wide
    YieldRun y(1, 0, kResonantUnset, -kResonantUnset, 0);
    y.Run(m.H1, m.T1, m.T2, m.psi, m.eg1, 4);
    ASSERT_EQ(y.status, 0) << y.text;
    const SpectraType& g = y.spectra[0];
    EXPECT_EQ(g.NE, 1000u);
    EXPECT_NEAR(g.EminPole, lo, 1e-12);
    EXPECT_NEAR(g.EmaxPole, hi, 1e-12);
    // This margin and width differ from those of the two-step map: an eighth of 0.7 on each side
    // gives 3.2125 to 4.0875, and ten steps give Gamma = 10 * 0.875 / 1000 = 0.00875.
    EXPECT_NEAR(g.Emin, lo - 0.125 * (hi - lo), 1e-12);
    EXPECT_NEAR(g.Emax, hi + 0.125 * (hi - lo), 1e-12);
    EXPECT_NEAR(g.Gamma, 10 * (g.Emax - g.Emin) / 1000, 1e-14);
  }
  {  // a bound other than the exact marker is used as it is
    YieldRun y(1, 10, 1e306, -kResonantUnset, 0.2);
    y.Run(m.H1, m.T1, m.T2, m.psi, m.eg1, 4);
    EXPECT_EQ(y.status, 1);  // an inverted window
    EXPECT_EQ(y.spectra[0].Re, nullptr);
  }
}

// A random model on all 2^n occupations of n modes: H1, H2 Hermitian, T1, T2 not.
// At every incident energy the weight of the final chain is the yield ||T2 v_w||^2.
TEST(ResonantSpectra, ZerothMomentEqualsTheYieldInBothMethods) {
  for (Kind kind : {Kind::Real, Kind::Complex}) {
    SCOPED_TRACE(int(kind));
    RandomModel m(kind, 6);
    // One reference energy is shared by the three calls. The yield driver has to be given one, and
    // the weights can agree only if all the denominators w + E0 - H1 are the same.
    const double E0 = Quietly([&] { return ResonantEnergyReference(m.H1, m.psi[0]); });
    // Six modes give 64 determinants, so 70 intermediate vectors cover the whole space. The final
    // chain may be cut at 20, because its weight is fixed by its starting vector and not by its
    // length.
    ConvergenceSettingsType s = Settings(70, 20);
    SetWindows(&s, -3, 3, 12, 0.5, -4, 4, 20, 0.3);
    LanczosRun r(m.H1, m.H2, m.T1, m.T2, 2, m.psi[0], &s, E0);
    ASSERT_EQ(r.status, 0) << r.text;
    ConvergenceSettingsType d = s;
    DenseRun dense(&m.all1, &m.all2, m.H1, m.H2, &m.T1, 1, m.T2, 2, m.psi, 1, &d, E0);
    ASSERT_EQ(dense.status, 0) << dense.text;
    YieldRun y(2, 12, -3, 3, 0.5);
    y.Run(m.H1, m.T1, m.T2, m.psi[0], E0, 70);
    ASSERT_EQ(y.status, 0) << y.text;
    for (unsigned t = 0; t < 2; ++t) {
      for (unsigned i = 0; i <= 12; ++i) {
        const double fy = y.spectra[t].Re[i];
        EXPECT_GT(fy, 0);
        // Each operator has NE1 + 1 = 13 incident energies, which run fastest.
        const SpectraType& lanczos = r.spectra[t * 13 + i];
        EXPECT_NEAR(lanczos.TailB[0] * lanczos.TailB[0], fy, 1e-9 * fy) << t << " " << i;
        const SpectraType& dn = dense.spectra[t * 13 + i];
        EXPECT_NEAR(dn.TailB[0] * dn.TailB[0], fy, 1e-9 * fy) << t << " " << i;
      }
    }
  }
}

TEST(ResonantSpectra, DenseAndLanczosMapsAgreeWithTheSameNamesAndOrder) {
  // Hundreds of levels of tiny vectors: on one thread, since the test sets every parallel
  // region to open and a loaded machine makes each opening slow; the thread count is tested below.
  Threads team(1);
  {
    RandomModel m(Kind::Mixed, 8);  // 256 determinants
    // Both lengths exceed the 256 determinants, so the chains are not cut short by the settings
    // and the two methods can be compared point by point.
    ConvergenceSettingsType s = Settings(260, 260);
    SetWindows(&s, -3, 3, 2, 0.5, -4, 4, 40, 0.4);
    DenseRun dense(&m.all1, &m.all2, m.H1, m.H2, &m.T1, 1, m.T2, 2, m.psi, 2, &s);
    ASSERT_EQ(dense.status, 0) << dense.text;
    ASSERT_EQ(dense.count, 12u);
    EXPECT_EQ(std::string(dense.spectra[0].Name), "Spectrum wres 0/2 T2 0/2 T1 0/1 psi 0/2");
    EXPECT_EQ(std::string(dense.spectra[3].Name), "Spectrum wres 0/2 T2 1/2 T1 0/1 psi 0/2");
    EXPECT_EQ(std::string(dense.spectra[6].Name), "Spectrum wres 0/2 T2 0/2 T1 0/1 psi 1/2");
    for (unsigned p = 0; p < 2; ++p) {
      ConvergenceSettingsType sp = s;
      LanczosRun r(m.H1, m.H2, m.T1, m.T2, 2, m.psi[p], &sp);
      ASSERT_EQ(r.status, 0) << r.text;
      ASSERT_EQ(r.count, 6u);
      for (size_t k = 0; k < 6; ++k) {
        const SpectraType& a = r.spectra[k];
        // Each state fills a block of 3 energies * 2 operators = 6 spectra, so state p starts at 6
        // * p, and inside the block the order is that of the Lanczos driver.
        const SpectraType& b = dense.spectra[6 * p + k];
        EXPECT_EQ(std::string(a.Name) + " T1 0/1 psi " + std::to_string(p) + "/2", b.Name);
        // Compared exactly: both drivers must compute the incident energies with the same
        // arithmetic, not merely close to each other.
        EXPECT_EQ(a.ResonantEnergy, b.ResonantEnergy);
        // Up to the truncation of the Lanczos vectors and the rounding of the three-vector chain.
        const double scale = MaxAbs(b);
        for (uint32_t j = 0; j <= a.NE; ++j)
          EXPECT_NEAR(std::abs(cplx(a.Re[j] - b.Re[j], a.Im[j] - b.Im[j])), 0, 1e-6 * scale) << k << " " << j;
      }
    }
  }
}

TEST(ResonantSpectra, SeveralStatesSetTheDenseWindowFromAllReferences) {
  RandomModel m(Kind::Real, 6);
  // Chain lengths of 1 are harmless here. The window below is checked against exact eigenvalues to
  // 1e-11, which a chain of one vector could not supply, so the dense driver has to take its poles
  // from the matrices.
  ConvergenceSettingsType s = Settings(1, 1);
  s.NE1 = 3;
  s.NE2 = 5;
  DenseRun dense(&m.all1, &m.all2, m.H1, m.H2, &m.T1, 1, m.T2, 1, m.psi, 2, &s);
  ASSERT_EQ(dense.status, 0) << dense.text;
  double E1[2], E2[2];
  for (int p = 0; p < 2; ++p) {
    E1[p] = Quietly([&] { return ResonantEnergyReference(m.H1, m.psi[p]); });
    E2[p] = Quietly([&] { return ResonantEnergyReference(m.H2, m.psi[p]); });
  }
  // If the references were equal, the largest and smallest could not be told apart below, and the
  // shift between the two states would be zero.
  ASSERT_NE(E1[0], E1[1]);
  // The extreme eigenvalues of H1 over all occupations, from the reference matrix.
  const auto H = DenseMatrix(m.n, RandomOperatorTerms(m.n, Kind::Real, 11));
  CompactMatrixType A = CompactzeroMatrix(unsigned(H.size()), unsigned(H.size()));
  for (size_t r = 0; r < H.size(); ++r)
    for (size_t c = 0; c < H.size(); ++c) static_cast<double*>(A.Data)[r * H.size() + c] = H[r][c].real();
  CompactMatrixType V{};
  std::vector<double> e(H.size());
  ASSERT_EQ(Quietly([&] { return CompactMatrixEigensystem(&A, &V, e.data()); }), 0);
  const double e0 = e.front(), eN = e.back();
  FreeCompactMatrix(&A);
  FreeCompactMatrix(&V);
  // The lowest pole is seen from the highest reference and the highest pole from the lowest one,
  // so a single window covers both states. With eigenvalues from -4 to 4 and references -1 and 1,
  // it would run from -4.8 - 1 = -5.8 to 4.8 + 1 = 5.8.
  EXPECT_NEAR(s.Emin1, 1.1 * e0 - 0.1 * eN - std::fmax(E1[0], E1[1]), 1e-11);
  EXPECT_NEAR(s.Emax1, 1.1 * eN - 0.1 * e0 - std::fmin(E1[0], E1[1]), 1e-11);
  // The final poles as seen from each state.
  EXPECT_NEAR(dense.spectra[4].EminPole - dense.spectra[0].EminPole, E2[0] - E2[1], 1e-12);
}

TEST(ResonantSpectra, AbsorptionThatVanishesGivesZeroSpectra) {
  TwoLevelModel m;
  m.Build();
  WaveFunctionType empty = MakeState(5, {{2, 1.0}}, false);  // g empty: T1 gives nothing
  ConvergenceSettingsType s = Settings(4, 4);
  SetWindows(&s, 1, 3, 3, 0.3, -1, 1, 10, 0.2);
  // A zero starting vector has no norm to divide by, yet the call must succeed, with spectra that
  // are exactly zero rather than NaN. Both reference energies are given as 0.
  LanczosRun r(m.H1, m.H2, m.T1, m.T2, 1, empty, &s, 0.0, 0.0);
  ASSERT_EQ(r.status, 0) << r.text;
  for (size_t i = 0; i < r.count; ++i) {
    EXPECT_EQ(MaxAbs(r.spectra[i]), 0.0);
    EXPECT_EQ(r.spectra[i].TailB[0], 0.0);
  }
  YieldRun y(1, 10, 1, 3, 0.3);
  y.Run(m.H1, m.T1, m.T2, empty, 0.0, 4);
  ASSERT_EQ(y.status, 0) << y.text;
  for (uint32_t i = 0; i <= 10; ++i) EXPECT_EQ(y.spectra[0].Re[i], 0.0);
  // All five one-electron determinants serve as both bases, so the zeros of the dense run come
  // from T1 acting on the state and not from a basis that lacks the states it needs.
  WaveFunctionType all = MakeState(5, {{2, 1.0}, {8, 1.0}, {16, 1.0}, {1, 1.0}, {4, 1.0}}, false);
  DenseRun dense(&all, &all, m.H1, m.H2, &m.T1, 1, m.T2, 1, &empty, 1, &s, 0.0, 0.0);
  ASSERT_EQ(dense.status, 0) << dense.text;
  for (size_t i = 0; i < dense.count; ++i) EXPECT_EQ(dense.spectra[i].TailB[0], 0.0);
  WaveFunctionFree(&empty);
  WaveFunctionFree(&all);
}

TEST(ResonantSpectra, FailuresEndWithOneAndNoOutputs) {
  TwoLevelModel m;
  m.Build();
  OperatorType wide = BuildOperator(7, 0, {{{An(0), Cr(1)}, 1.0, false}});  // other modes than psi
  ConvergenceSettingsType s = Settings(4, 4);
  SetWindows(&s, 1, 3, 3, 0.3, -1, 1, 10, 0.2);
  {
    LanczosRun r(m.H1, m.H2, wide, m.T2, 1, m.psi, &s);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.chains, nullptr);
    EXPECT_EQ(r.spectra, nullptr);
  }
  {
    LanczosRun r(m.H1, m.H2, m.T1, &wide, 1, m.psi, &s);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.spectra, nullptr);
  }
  {
    YieldRun y(2, 10, 1, 3, 0.3);
    y.Run(m.H1, m.T1, &wide, m.psi, m.eg1, 4);
    EXPECT_EQ(y.status, 1);
    for (const SpectraType& sp : y.spectra) EXPECT_EQ(sp.Re, nullptr);
  }
  {
    DenseRun d(&m.psi, &m.psi, m.H1, m.H2, &wide, 1, m.T2, 1, &m.psi, 1, &s);
    EXPECT_EQ(d.status, 1);
    EXPECT_EQ(d.spectra, nullptr);
    WaveFunctionType none = MakeState(5, {}, false);
    DenseRun e(&none, &m.psi, m.H1, m.H2, &m.T1, 1, m.T2, 1, &m.psi, 1, &s);
    EXPECT_EQ(e.status, 1);
    EXPECT_NE(e.text.find("both bases must hold determinants"), std::string::npos) << e.text;
    WaveFunctionFree(&none);
  }
  {  // the dense window of one intermediate pole: zero width
    // With a single determinant in the basis, its energy is both the lowest and the highest pole,
    // so the automatic bounds coincide as in the Lanczos case. The message must name the dense
    // driver.
    ConvergenceSettingsType open = Settings(4, 4);
    WaveFunctionType one = MakeState(5, {{2, 1.0}}, false);
    DenseRun d(&one, &one, m.H1, m.H2, &m.T1, 1, m.T2, 1, &m.psi, 1, &open);
    EXPECT_EQ(d.status, 1);
    EXPECT_NE(d.text.find("give Emin1 below Emax1 in ResonantSpectraDense"), std::string::npos) << d.text;
    WaveFunctionFree(&one);
  }
  // The output pointers start at real objects on the stack, so finding them null afterwards proves
  // that the call cleared them. Starting from null would prove nothing.
  TriDiagonalMatrixType someChain{};
  SpectraType someSpectrum{};
  TriDiagonalMatrixType* chains = &someChain;
  SpectraType* spectra = &someSpectrum;
  const std::string tensor = CapturedStdout([&] {
    EXPECT_EQ(ResonantSpectraTensor(m.H1, m.H2, &m.T1, 1, m.T2, 1, &m.psi, 1, &chains, &spectra, 0, 0, &s),
              1);
  });
  EXPECT_EQ(tensor, "ResonantSpectraTensor is not implemented\n");
  EXPECT_EQ(chains, nullptr);
  EXPECT_EQ(spectra, nullptr);
  const std::string partial = CapturedStdout([&] {
    EXPECT_EQ(
        ResonantSpectraPartialDense(m.H1, m.H2, &m.T1, 1, m.T2, 1, &m.psi, 1, &chains, &spectra, 0, 0, &s),
        1);
  });
  EXPECT_EQ(partial, "ResonantSpectraPartialDense is not implemented\n");
  FreeOperator(&wide);
}

TEST(ResonantSpectra, FixedGridFormBroadensTheFinalSpectra) {
  TwoLevelModel m;
  m.Build();
  // The energies lie 0.3 below and above the pole at 3.3 and away from the one at 4.0. The
  // zero-width case below depends on this, since on a pole the bare resolvent would diverge.
  const double wres[2] = {3.0, 3.6};
  // This form writes into rows that the caller owns, indexed by operator first and incident energy
  // second. The spectra must be released after each successful call, because the same rows are
  // filled again.
  std::vector<SpectraType> rows[2] = {std::vector<SpectraType>(2), std::vector<SpectraType>(2)};
  SpectraType* spectra[2] = {rows[0].data(), rows[1].data()};
  int status = -1;
  const std::string text = CapturedStdout([&] {
    status = ResonantSpectraOrig(m.H1, m.H2, m.T1, m.T2, 2, m.psi, m.eg1, 1e-12, 2, spectra,
                                 const_cast<double*>(wres), 0.3, 0.2, 0.1, 4, 4);
  });
  ASSERT_EQ(status, 0) << text;
  for (unsigned t = 0; t < 2; ++t) {
    for (unsigned r = 0; r < 2; ++r) {
      SpectraType& sp = spectra[t][r];
      EXPECT_EQ(std::string(sp.Name), std::to_string(t));
      EXPECT_EQ(sp.NE, 2000u);
      EXPECT_EQ(sp.Emin, -5.0);
      EXPECT_EQ(sp.Emax, 15.0);
      // The weight of the final chain survives the Gaussian: the integral of -Im/pi.
      double integral = 0;
      for (uint32_t j = 0; j <= sp.NE; ++j) integral -= sp.Im[j] * sp.dE / M_PI;
      const double fy =
          t == 0 ? m.Yield(wres[r], 0.3) : std::norm(m.a[0] / cplx(wres[r] + m.eg1 - m.e[1], 0.15));
      // The Lorentzian tails beyond the fixed window from -5 to 15 are missing from the sum, so
      // the tolerance is 2 percent and not rounding error.
      EXPECT_NEAR(integral, fy, 0.02 * fy);
      SpectrumFree(&sp);
    }
  }
  // A width of 0 is the bare resolvent between the poles; negative and NaN widths are refused.
  for (double Gamma1 : {0.0, -0.1, std::nan("")}) {
    SCOPED_TRACE(Gamma1);
    const std::string out = CapturedStdout([&] {
      status = ResonantSpectraOrig(m.H1, m.H2, m.T1, m.T2, 2, m.psi, m.eg1, 1e-12, 2, spectra,
                                   const_cast<double*>(wres), Gamma1, 0.2, 0.1, 4, 4);
    });
    if (Gamma1 == 0) {
      ASSERT_EQ(status, 0) << out;
      double integral = 0;
      const SpectraType& sp = spectra[1][0];
      for (uint32_t j = 0; j <= sp.NE; ++j) integral -= sp.Im[j] * sp.dE / M_PI;
      // Without a width the denominator is real: at 3.0 it is -0.3, so the weight is 0.64 / 0.09 =
      // 7.11, against 0.64 / 0.1125 = 5.69 at the width 0.3.
      const double fy = std::norm(m.a[0] / (wres[0] + m.eg1 - m.e[1]));
      EXPECT_NEAR(integral, fy, 0.02 * fy);
      for (unsigned t = 0; t < 2; ++t)
        for (unsigned r = 0; r < 2; ++r) SpectrumFree(&spectra[t][r]);
    } else {
      EXPECT_EQ(status, 1);
      EXPECT_NE(out.find("Gamma1 and Gamma2 must not be negative"), std::string::npos) << out;
    }
  }
}

TEST(ResonantSpectra, ResultsDoNotDependOnTheThreadCount) {
  RandomModel m(Kind::Complex, 6);
  // Runs the three drivers on the given number of threads and appends their numbers in a fixed
  // order, so that equal positions in two runs hold the same quantity. An ASSERT inside leaves the
  // lambda alone and not the test, which is why the sizes are compared afterwards.
  auto runAll = [&](int threads, std::vector<double>* values) {
    Threads team(threads);
    ConvergenceSettingsType s = Settings(30, 30);
    SetWindows(&s, -3, 3, 3, 0.5, -4, 4, 30, 0.3);
    LanczosRun r(m.H1, m.H2, m.T1, m.T2, 1, m.psi[0], &s);
    ASSERT_EQ(r.status, 0) << r.text;
    ConvergenceSettingsType d = s;
    DenseRun dense(&m.all1, &m.all2, m.H1, m.H2, &m.T1, 1, m.T2, 1, m.psi, 2, &d);
    ASSERT_EQ(dense.status, 0) << dense.text;
    YieldRun y(1, 20, -3, 3, 0.5);
    y.Run(m.H1, m.T1, m.T2, m.psi[0], 0.1, 30);
    ASSERT_EQ(y.status, 0) << y.text;
    for (size_t k = 0; k < r.count; ++k)
      for (uint32_t j = 0; j <= 30; ++j)
        values->insert(values->end(), {r.spectra[k].Re[j], r.spectra[k].Im[j]});
    for (size_t k = 0; k < dense.count; ++k)
      for (uint32_t j = 0; j <= 30; ++j)
        values->insert(values->end(), {dense.spectra[k].Re[j], dense.spectra[k].Im[j]});
    // The 21 points are NE + 1. The imaginary part is left out because it is zero for a yield. A
    // full run holds 4 * 31 * 2 + 8 * 31 * 2 + 21 = 765 values.
    values->insert(values->end(), y.spectra[0].Re, y.spectra[0].Re + 21);
  };
  std::vector<double> one, four;
  runAll(1, &one);
  runAll(4, &four);
  ASSERT_EQ(one.size(), four.size());
  double scale = 0;
  for (double x : one) scale = std::fmax(scale, std::fabs(x));
  // Sums split among threads may add in another order and round differently, so the runs are
  // compared within a tolerance scaled by the largest value and not bit for bit.
  for (size_t k = 0; k < one.size(); ++k) EXPECT_NEAR(one[k], four[k], 1e-12 * scale) << k;
}

}  // namespace
