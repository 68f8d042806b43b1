// Spectra of transitions: an analytic two-level line, the dense and the Lanczos route against
// each other on a Hubbard ring, the weights against <psi|T^dagger T|psi> from a dense
// reference, the eigenstates of the dense route, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <string>
#include <vector>

#include "../kernels/KernelTestUtil.h"
#include "TestSupport.h"
#include "kernels/OperatorPsi.h"
#include "kernels/PsiOperatorPsi.h"
#include "spectra/SpectraFromTransitions.h"
#include "wavefunction/WaveFunctionNorms.h"

namespace {

using namespace kerneltest;

// Everything one call needs; frees what it built.
struct Problem {
  OperatorType H{};
  std::vector<OperatorType> T;
  std::vector<WaveFunctionType> psi;
  SpectraFromTransitionsOptions options;
  SpectraFromTransitionsResult result;
  std::string error;

  Problem() = default;
  Problem(const Problem&) = delete;
  Problem& operator=(const Problem&) = delete;
  ~Problem() {
    FreeSpectraFromTransitionsResult(&result);
    FreeOperator(&H);
    for (OperatorType& t : T) FreeOperator(&t);
    for (WaveFunctionType& p : psi) WaveFunctionFree(&p);
  }

  int Run() {
    std::vector<const OperatorType*> t;
    for (const OperatorType& x : T) t.push_back(&x);
    std::vector<const WaveFunctionType*> p;
    for (const WaveFunctionType& x : psi) p.push_back(&x);
    int status = 0;
    CapturedStdout([&] { status = SpectraFromTransitions(H, t, p, options, &result, &error); });
    return status;
  }
};

// Two levels e1 (mode 0) and e2 (mode 1); T moves the electron up with amplitude amp.
constexpr double kE1 = 1.0, kE2 = 3.5, kAmp = 0.7;

void TwoLevel(Problem* p) {
  p->H = BuildOperator(2, 0, {{{An(0), Cr(0)}, kE1, false}, {{An(1), Cr(1)}, kE2, false}});
  p->T.push_back(BuildOperator(2, 0, {{{An(0), Cr(1)}, kAmp, false}}));
  p->psi.push_back(MakeState(2, {{Mask(1), 1.0}}, false));
  p->options.settings.Emin = 0;
  p->options.settings.Emax = 5;
  p->options.settings.NE = 200;
  p->options.settings.Gamma = 0.2;
}

constexpr unsigned kSites = 4, kModes = 2 * kSites;
// The sector of two up and one down electron.
constexpr size_t kSectorSize = kSites * (kSites - 1) / 2 * kSites;

// A ring of kSites sites (mode 2j spin up, 2j+1 spin down at site j) with hopping t, Hubbard U
// and uneven site energies.
std::vector<Term> HubbardRing() {
  const unsigned L = kSites;
  const double t = 1.0, U = 4.0;
  std::vector<Term> terms;
  for (unsigned j = 0; j < L; ++j) {
    const unsigned k = (j + 1) % L;
    for (unsigned s = 0; s < 2; ++s) {
      terms.push_back({{An(2 * j + s), Cr(2 * k + s)}, -t, false});
      terms.push_back({{An(2 * k + s), Cr(2 * j + s)}, -t, false});
      terms.push_back({{An(2 * j + s), Cr(2 * j + s)}, 0.15 * j * j, false});
    }
    terms.push_back({{An(2 * j + 1), Cr(2 * j + 1), An(2 * j), Cr(2 * j)}, U, false});
  }
  return terms;
}

// Two transition operators that add a spin-up electron, two states of one up and one down
// electron: each T|psi> lies among the 4 * 6 = 24 determinants of two up and one down
// electron, and the Krylov space of their random combination fills them.
const std::vector<std::vector<Term>> kAdd = {
    {{{Cr(0)}, 1.0, false}},
    {{{Cr(2)}, 0.6, false}, {{Cr(6)}, -0.8, false}},
};
const std::vector<State> kStates = {
    {{Mask(1) << 2 | Mask(1) << 3, 1.0}},
    {{Mask(1) << 2 | Mask(1) << 5, 0.6}, {Mask(1) << 4 | Mask(1) << 7, 0.8}},
};

void Hubbard(Problem* p) {
  p->H = BuildOperator(kModes, 0, HubbardRing());
  for (const std::vector<Term>& t : kAdd) p->T.push_back(BuildOperator(kModes, 0, t));
  for (const State& s : kStates) p->psi.push_back(MakeState(kModes, s, false));
  p->options.settings.Emin = -8;
  p->options.settings.Emax = 12;
  p->options.settings.NE = 800;
  p->options.settings.Gamma = 0.3;
  p->options.settings.Epsilon = 0;  // no truncation: the chain is exact
}

double NormSqr(const State& s) {
  double sum = 0;
  for (const auto& entry : s) sum += std::norm(entry.second);
  return sum;
}

std::complex<double> At(const SpectraType& s, uint32_t i) {
  return {s.Re[i], s.Im[i]};
}

}  // namespace

// One pole at e2 - e1 (the shift is <psi|H|psi> = e1) of weight amp^2: on both routes the
// spectrum is amp^2 / (E + i Gamma/2 - (e2 - e1)) at every grid point.
TEST(SpectraFromTransitions, TwoLevelLineIsAnalyticOnBothRoutes) {
  for (const bool dense : {true, false}) {
    SCOPED_TRACE(dense ? "dense" : "Lanczos");
    Problem p;
    TwoLevel(&p);
    if (!dense) p.options.settings.DenseBorder = 0;
    p.options.settings.NTri = 4;
    ASSERT_EQ(p.Run(), 0) << p.error;
    const SpectraFromTransitionsResult& r = p.result;
    EXPECT_EQ(r.dense, dense);
    ASSERT_EQ(r.spectra.N, 1u);
    ASSERT_EQ(r.shift.size(), 1u);
    EXPECT_NEAR(r.shift[0], kE1, 1e-15);
    const SpectraType& s = r.spectra.Spectra[0];
    EXPECT_STREQ(s.Name, "Spectrum 0");
    EXPECT_NEAR(s.EminPole, kE2 - kE1, 1e-12);
    EXPECT_NEAR(s.EmaxPole, kE2 - kE1, 1e-12);
    EXPECT_NEAR(s.TailB[0] * s.TailB[0], kAmp * kAmp, 1e-14);
    for (uint32_t i = 0; i <= s.NE; ++i) {
      const double E = s.Emin + i * s.dE;
      const std::complex<double> exact = kAmp * kAmp / std::complex<double>(E - (kE2 - kE1), s.Gamma / 2);
      EXPECT_NEAR(std::abs(At(s, i) - exact), 0.0, 1e-12 * std::abs(exact)) << "E " << E;
    }
    // The Green's functions are given relative to the shift, like the spectra.
    if (dense) {
      ASSERT_EQ(r.poles.size(), 1u);
      ASSERT_EQ(r.poles[0].N, 1u);
      EXPECT_NEAR(r.poles[0].a[0], kE2 - kE1, 1e-12);
      EXPECT_NEAR(r.poles[0].b[0], kAmp * kAmp, 1e-14);
      EXPECT_TRUE(r.chains.empty());
    } else {
      ASSERT_EQ(r.chains.size(), 1u);
      EXPECT_NEAR(r.chains[0].a[1], kE2 - kE1, 1e-12);
      EXPECT_NEAR(r.chains[0].b[0], kAmp, 1e-14);
      EXPECT_TRUE(r.poles.empty());
    }
  }
}

// With NTri above the size of the Krylov space the chain is exact, so the dense and the
// Lanczos route give one spectrum per pair; pair k = t * 2 + p carries the weight
// <psi_p|T_t^dagger T_t|psi_p> of a dense reference.
TEST(SpectraFromTransitions, DenseAndLanczosRoutesAgreeOnAHubbardRing) {
  Problem dense, lanczos;
  Hubbard(&dense);
  Hubbard(&lanczos);
  lanczos.options.settings.DenseBorder = 0;
  lanczos.options.settings.NTri = kSectorSize + 10;
  ASSERT_EQ(dense.Run(), 0) << dense.error;
  ASSERT_EQ(lanczos.Run(), 0) << lanczos.error;
  ASSERT_TRUE(dense.result.dense);
  ASSERT_FALSE(lanczos.result.dense);
  ASSERT_EQ(dense.result.spectra.N, 4u);
  ASSERT_EQ(lanczos.result.spectra.N, 4u);
  for (uint32_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(testing::Message() << "pair " << k);
    const SpectraType& a = dense.result.spectra.Spectra[k];
    const SpectraType& b = lanczos.result.spectra.Spectra[k];
    ASSERT_EQ(a.NE, b.NE);
    double peak = 0, worst = 0;
    for (uint32_t i = 0; i <= a.NE; ++i) {
      peak = std::fmax(peak, std::abs(At(a, i)));
      worst = std::fmax(worst, std::abs(At(a, i) - At(b, i)));
    }
    EXPECT_GT(peak, 0.1);
    EXPECT_LE(worst, 1e-10 * peak);
    EXPECT_NEAR(a.EminPole, b.EminPole, 1e-9);
    EXPECT_NEAR(a.EmaxPole, b.EmaxPole, 1e-9);

    const std::vector<std::vector<cplx>> T = DenseMatrix(kModes, kAdd[k / 2]);
    const double weight = NormSqr(DenseApply(T, kStates[k % 2]));
    EXPECT_NEAR(a.TailB[0] * a.TailB[0], weight, 1e-12);
    EXPECT_NEAR(b.TailB[0] * b.TailB[0], weight, 1e-12);
    double poleSum = 0;
    for (uint32_t j = 0; j < dense.result.poles[k].N; ++j) poleSum += dense.result.poles[k].b[j];
    EXPECT_NEAR(poleSum, weight, 1e-12);
  }
}

// The eigenstates of the dense route: one per pole, normalised, and eigenvectors of H with
// the pole energies (relative to the shift).
TEST(SpectraFromTransitions, DenseRouteEigenstatesAreEigenvectorsOfH) {
  Problem p;
  Hubbard(&p);
  p.options.krylovBasis = true;
  ASSERT_EQ(p.Run(), 0) << p.error;
  const SpectraFromTransitionsResult& r = p.result;
  ASSERT_TRUE(r.dense);
  ASSERT_EQ(r.eigenstates.size(), r.poles[0].N);
  EXPECT_EQ(r.eigenstates.size(), kSectorSize);
  for (size_t j = 0; j < r.eigenstates.size(); ++j) {
    const WaveFunctionType& v = r.eigenstates[j];
    double norm = 0;
    WaveFunctionCalculateNormSqr(v, &norm);
    EXPECT_NEAR(norm, 1.0, 1e-12) << "eigenstate " << j;
    WaveFunctionType Hv{};
    ASSERT_EQ(OperatorPsi(p.H, v, &Hv), 0);
    const double e = r.poles[0].a[j] + r.shift[0];
    State residual = ReadState(Hv);
    for (const auto& [mask, c] : ReadState(v)) residual[mask] -= e * c;
    EXPECT_LE(NormSqr(residual), 1e-20) << "eigenstate " << j;
    WaveFunctionFree(&Hv);
  }
}

// Refusals, each with its message and an empty result; the window that comes out empty is
// found only after the diagonalisation.
TEST(SpectraFromTransitions, RefusalsGiveTheirMessageAndLeaveNothing) {
  struct Case {
    const char* what;
    std::function<void(Problem*)> change;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"Emin above Emax",
       [](Problem* p) {
         p->options.settings.Emin = 5;
         p->options.settings.Emax = 1;
       },
       "the option Emin (5) must lie below the option Emax (1)\n"},
      {"Emin at Emax",
       [](Problem* p) {
         p->options.settings.Emin = 1;
         p->options.settings.Emax = 1;
       },
       "the option Emin (1) must lie below the option Emax (1)\n"},
      {"negative Gamma", [](Problem* p) { p->options.settings.Gamma = -0.2; },
       "the option Gamma must be a width of 0 or more, not -0.2\n"},
      {"window beyond the poles",
       [](Problem* p) {
         p->options.settings.Emin = 50;
         p->options.settings.Emax = -kSpectraEnergyUnset;
       },
       "the window from Emin 50 to Emax 5.3125 is empty (the poles lie between 2.5 and 2.5); give Emin below "
       "Emax\n"},
      {"transition operator on other modes",
       [](Problem* p) {
         FreeOperator(&p->T[0]);
         p->T[0] = BuildOperator(3, 0, {});
       },
       "Wave-functions have different number of Fermions (2) than transition operators (3)"},
      {"H not Hermitian",
       [](Problem* p) {
         FreeOperator(&p->H);
         p->H = BuildOperator(2, 0, {{{An(0), Cr(1)}, 1.0, false}});
       },
       "CreateSpectra called with an operator that is not Hermitian\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Problem p;
    TwoLevel(&p);
    c.change(&p);
    EXPECT_EQ(p.Run(), 1);
    EXPECT_EQ(p.error, c.message);
    EXPECT_EQ(p.result.spectra.N, 0u);
    EXPECT_EQ(p.result.spectra.Spectra, nullptr);
    EXPECT_TRUE(p.result.poles.empty() && p.result.chains.empty() && p.result.shift.empty());
  }
}
