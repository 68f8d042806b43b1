// The block ground-state search: exact spectra reached from made or given starts, with basis
// growth, on both fixed-basis paths, and its results at the loop limit and on bad input.
#include "TestSupport.h"
#include "groundstate/BlockGroundState.h"
#include "groundstate/GroundStateTestUtil.h"
#include "operator/OperatorFixedLength.h"

namespace {

using namespace gstest;

DeterminantRestrictionType NoRestriction() {
  DeterminantRestrictionType r;
  InitDeterminantRestriction(&r, 0, 0, 0);
  return r;
}

// A block of npsi members on a basis of the given determinants (occupation masks), random values.
std::vector<WaveFunctionType> BlockOn(unsigned n, const std::vector<kerneltest::Mask>& dets, unsigned npsi) {
  kerneltest::State s;
  for (kerneltest::Mask m : dets) s[m] = 1.0;
  std::vector<WaveFunctionType> block(npsi);
  block[0] = kerneltest::MakeState(n, s, false);
  for (unsigned i = 1; i < npsi; ++i) EXPECT_EQ(WaveFunctionInitCopyBasis(&block[i], block[0]), 0);
  for (unsigned i = 0; i < npsi; ++i) WaveFunctionRandomize(&block[i]);
  return block;
}

// Made starts (particle-number restriction) on both fixed-basis paths and with both shift
// schemes; a constant in H shifts every level.
TEST(BlockGroundState, HubbardDimerFromMadeStarts) {
  ScopedVerbosity quiet(0);
  const double c = 0.75;
  std::vector<Term> terms = HubbardDimer(1, 4);
  terms.push_back({{}, c, false});
  std::vector<double> levels = HubbardDimerLevels();
  for (double& e : levels) e += c;
  DeterminantRestrictionType two = ParticleNumber(4, 2), none = NoRestriction();
  for (unsigned border : {1000u, 0u}) {
    for (const char* scheme : {"Variance", "None"}) {
      for (unsigned npsi = 1; npsi <= 4; ++npsi) {
        SCOPED_TRACE(std::string(border ? "dense " : "krylov ") + scheme + " npsi " + std::to_string(npsi));
        OperatorType H = kerneltest::BuildOperator(4, 0, terms);
        ConvergenceSettingsType s = InitConvergenceSettings();
        s.DenseBorder = border;
        s.Zero = 1e-13;
        s.ShiftScheme = scheme;
        std::vector<WaveFunctionType> psi(npsi);
        EXPECT_EQ(BlockGroundState(H, npsi, &s, two, none, psi.data(), 8), kGroundStateConverged);
        EXPECT_EQ(RealOperatorPrefactorLader(H, nullptr, 0), c);
        ExpectLowestEigenstates(H, psi.data(), npsi, levels, 1e-8, 1e-10);
        BlockWaveFunctionFree(psi.data(), npsi);
        FreeOperator(&H);
      }
    }
  }
  FreeDeterminantRestriction(&two);
}

// Given starts on one or two determinants: the basis grows over the loops to the whole
// particle-number sector, passing from the dense to the Krylov path; a phase-carrying ring
// gives the spectrum of its gauge-equivalent real form.
TEST(BlockGroundState, RingOfTenGrowsFromFewDeterminants) {
  ScopedVerbosity quiet(0);
  const std::vector<double> levels = RingLevels(10, 5, 1);
  const std::vector<double> phases{0.5, -0.25, 1.0, 0.75, -2.0, 0.1, 0.2, -0.3, -0.05, 0.05};
  DeterminantRestrictionType none = NoRestriction();
  for (bool complex : {false, true}) {
    for (unsigned npsi : {1u, 3u}) {
      SCOPED_TRACE(std::string(complex ? "complex" : "real") + " npsi " + std::to_string(npsi));
      OperatorType H = kerneltest::BuildOperator(10, 0, complex ? Ring(10, 1, phases) : Ring(10, 1));
      std::vector<WaveFunctionType> psi = BlockOn(10, {0x1f, 0x3e0, 0x155}, npsi);
      ConvergenceSettingsType s = InitConvergenceSettings();
      s.DenseBorder = 40;
      s.NKrylovStart = 20;
      s.Zero = 1e-13;
      EXPECT_EQ(BlockGroundState(H, npsi, &s, none, none, psi.data(), 0), kGroundStateConverged);
      ExpectLowestEigenstates(H, psi.data(), npsi, levels, 1e-8, 1e-10);
      BlockWaveFunctionFree(psi.data(), npsi);
      FreeOperator(&H);
    }
  }
}

// Determinants longer than one machine word take the byte form of the ladder walk: the dimer
// spread over 80 modes (site modes 20 apart), started from one determinant.
TEST(BlockGroundState, LongDeterminants) {
  ScopedVerbosity quiet(0);
  const kerneltest::Layout layout{20, 80};
  DeterminantRestrictionType none = NoRestriction();
  for (unsigned border : {1000u, 0u}) {
    OperatorType H = kerneltest::BuildOperator(4, 0, HubbardDimer(1, 4), 4, layout);
    std::vector<WaveFunctionType> psi(1);
    psi[0] = kerneltest::MakeState(4, {{0x3, 1.0}}, false, 3, layout);
    ConvergenceSettingsType s = InitConvergenceSettings();
    s.DenseBorder = border;
    s.Zero = 1e-13;
    EXPECT_EQ(BlockGroundState(H, 1, &s, none, none, psi.data(), 0), kGroundStateConverged);
    EXPECT_EQ(psi[0].N, 4u);  // the singlet: two doubly and two singly occupied determinants
    ExpectLowestEigenstates(H, psi.data(), 1, HubbardDimerLevels(), 1e-8, 1e-10);
    WaveFunctionFree(&psi[0]);
    FreeOperator(&H);
  }
}

// Default settings: every residual below sqrt(Zero) times its level's distance to the next, so
// that the levels lie within about Zero times that distance of the exact ones.
TEST(BlockGroundState, DefaultSettingsConverge) {
  ScopedVerbosity quiet(0);
  OperatorType H = kerneltest::BuildOperator(10, 0, Ring(10, 1));
  DeterminantRestrictionType five = ParticleNumber(10, 5), none = NoRestriction();
  ConvergenceSettingsType s = InitConvergenceSettings();
  s.DenseBorder = 100;
  std::vector<WaveFunctionType> psi(2);
  EXPECT_EQ(BlockGroundState(H, 2, &s, five, none, psi.data(), 8), kGroundStateConverged);
  const std::vector<double> levels = RingLevels(10, 5, 1);
  ExpectLowestEigenstates(H, psi.data(), 2, levels, 1e-6, 1e-6);
  BlockWaveFunctionFree(psi.data(), 2);
  FreeOperator(&H);
  FreeDeterminantRestriction(&five);
}

// A Hubbard ring of five sites with site energies and a field: no degenerate level among the
// lowest of its 210 determinants of four electrons.
std::vector<Term> FieldRing() {
  return HubbardRing(5, 1, 3, {0.1, -0.2, 0.35, 0, -0.15}, 0.07);
}

// Three states of the model on ten modes at the default settings on the Krylov path, for H + c
// and for s H, whatever the shift scheme: search(H, settings, psi) runs the search into psi (three
// records owning nothing), and the states it returns must be orthonormal with the given levels
// (divided by s, less c).
template <class Search>
void ExpectLevelsFreeOfTheEnergyZeroAndTheUnit(const std::vector<Term>& model,
                                               const std::vector<double>& levels, double tolerance,
                                               Search&& search) {
  struct Case {
    double c, s;
  };
  const Case cases[] = {{0, 1}, {-64, 1}, {100, 1}, {1e4, 1}, {0, 1e-3}, {0, 1e3}};
  for (const char* scheme : {"Variance", "None", "Automatic"}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(scheme) + " c " + std::to_string(k.c) + " s " + std::to_string(k.s));
      std::vector<Term> terms = model;
      terms.push_back({{}, k.c, false});
      for (Term& term : terms) term.value *= k.s;
      OperatorType H = kerneltest::BuildOperator(10, 0, terms);
      ConvergenceSettingsType s = InitConvergenceSettings();
      s.DenseBorder = 0;
      s.ShiftScheme = scheme;
      std::vector<WaveFunctionType> psi(3);
      EXPECT_EQ(search(H, &s, &psi), kGroundStateConverged);
      ExpectOrthonormal(psi.data(), 3, 1e-12);
      for (unsigned i = 0; i < 3; ++i)
        EXPECT_NEAR(PsiHermitianOperatorPsi(H, psi[i]) / k.s - k.c, levels[i], tolerance) << "state " << i;
      BlockWaveFunctionFree(psi.data(), 3);
      FreeOperator(&H);
    }
  }
}

// The ring with a field at four electrons from a made start: the levels of the dense
// diagonalisation of the sector. A constant of 1e4 or a unit of meV moved the tests that end the
// search and the solve when they compared squares of absolute energies.
TEST(BlockGroundState, LevelsFreeOfTheEnergyZeroAndTheUnit) {
  ScopedVerbosity quiet(0);
  const std::vector<Term> model = FieldRing();
  DeterminantRestrictionType four = ParticleNumber(10, 4), none = NoRestriction();
  ExpectLevelsFreeOfTheEnergyZeroAndTheUnit(
      model, kerneltest::SectorEigen(10, 4, model).values, 2e-6,
      [&](const OperatorType& H, ConvergenceSettingsType* s, std::vector<WaveFunctionType>* psi) {
        return BlockGroundState(H, 3, s, four, none, psi->data(), 8);
      });
  FreeDeterminantRestriction(&four);
}

// The same from states given in place on three determinants, with transverse fields of their own
// on the sites, which leave the sector of four electrons one block: the basis grows over the
// loops, and the search's own test (the variance against the spread of H) decides when they end.
// A variance bound that carried the energy zero (Zero times <H>^2 added) ended them early for
// every c here, with levels off by up to 2e-5.
TEST(BlockGroundState, GrowthFreeOfTheEnergyZeroAndTheUnit) {
  ScopedVerbosity quiet(0);
  std::vector<Term> model = FieldRing();
  for (unsigned i = 0; i < 5; ++i) {
    const double field = 0.05 * (1 + i);
    model.push_back({{An(2 * i + 1), Cr(2 * i)}, field, false});
    model.push_back({{An(2 * i), Cr(2 * i + 1)}, field, false});
  }
  DeterminantRestrictionType none = NoRestriction();
  ExpectLevelsFreeOfTheEnergyZeroAndTheUnit(
      model, kerneltest::SectorEigen(10, 4, model).values, 2e-6,
      [&](const OperatorType& H, ConvergenceSettingsType* s, std::vector<WaveFunctionType>* psi) {
        *psi = BlockOn(10, {0x0f, 0x33, 0x3c}, 3);
        return BlockGroundState(H, 3, s, none, none, psi->data(), 0);
      });
}

// States given in place, the ground state and a mixture 0.3 |2> + 0.954 |3> of the next two
// levels, on the whole sector: the mixture's variance is small, but it is no eigenstate, and the
// search returns the two lowest levels, on both fixed-basis paths.
TEST(BlockGroundState, StatesInPlaceThatMixLevelsAreRefined) {
  ScopedVerbosity quiet(0);
  const std::vector<Term> model = FieldRing();
  const kerneltest::Eigen exact = kerneltest::SectorEigen(10, 4, model);
  kerneltest::State mixture = kerneltest::EigenState(exact, 1);
  for (auto& [mask, value] : mixture) value *= 0.3;
  for (const auto& [mask, value] : kerneltest::EigenState(exact, 2)) mixture[mask] += 0.954 * value;
  DeterminantRestrictionType none = NoRestriction();
  for (unsigned border : {1513u, 0u}) {
    SCOPED_TRACE(border ? "dense" : "krylov");
    OperatorType H = kerneltest::BuildOperator(10, 0, model);
    std::vector<WaveFunctionType> psi(2);
    psi[0] = kerneltest::MakeState(10, kerneltest::EigenState(exact, 0), false, 6);
    psi[1] = kerneltest::MakeState(10, mixture, false, 6);
    ASSERT_EQ(WaveFunctionArrayToSameBasis(psi.data(), 2), 0);
    WaveFunctionNormalize(&psi[1]);
    ConvergenceSettingsType s = InitConvergenceSettings();
    s.DenseBorder = border;
    EXPECT_EQ(BlockGroundState(H, 2, &s, none, none, psi.data(), 0), kGroundStateConverged);
    ExpectLowestEigenstates(H, psi.data(), 2, exact.values, 1e-6, 1e-6);
    BlockWaveFunctionFree(psi.data(), 2);
    FreeOperator(&H);
  }
}

// A start that is an eigenstate goes through one solve and comes back as itself.
TEST(BlockGroundState, EigenstateStartComesBackAsItself) {
  ScopedVerbosity quiet(0);
  OperatorType H = kerneltest::BuildOperator(4, 0, HubbardDimer(1, 4));
  std::vector<WaveFunctionType> psi(1);
  psi[0] = kerneltest::MakeState(4, {{0xf, 1.0}}, false);  // both sites doubly occupied: E = 2U
  ConvergenceSettingsType s = InitConvergenceSettings();
  DeterminantRestrictionType none = NoRestriction();
  EXPECT_EQ(BlockGroundState(H, 1, &s, none, none, psi.data(), 0), kGroundStateConverged);
  EXPECT_EQ(psi[0].N, 1u);
  EXPECT_EQ(std::fabs(WaveFunctionRe(psi[0], 1)), 1.0);
  EXPECT_EQ(PsiHermitianOperatorPsi(H, psi[0]), 8.0);
  WaveFunctionFree(&psi[0]);
  FreeOperator(&H);
}

// A truncation that cuts every solution back keeps the variance up: the loop limit gives the
// "not converged" result, distinct from a failure, and the states stay a valid block.
TEST(BlockGroundState, LoopLimitReturnsValidUnconvergedStates) {
  OperatorType H = kerneltest::BuildOperator(4, 0, HubbardDimer(1, 4));
  DeterminantRestrictionType none = NoRestriction();
  ConvergenceSettingsType s = InitConvergenceSettings();
  s.Epsilon = 0.3;  // drops the doubly occupied parts (about 0.27) of the singlet every loop
  std::vector<WaveFunctionType> psi = BlockOn(4, {0x3}, 1);  // site 1 doubly occupied
  const std::string out = CapturedStdout([&] {
    ScopedVerbosity progress(0x2);
    EXPECT_EQ(BlockGroundState(H, 1, &s, none, none, psi.data(), 0), kGroundStateNotConverged);
  });
  EXPECT_NE(out.find("Reached maximum number of Loops. The algorithm did NOT converge!"), std::string::npos);
  EXPECT_NE(out.find("Outer loop  99,"), std::string::npos);
  EXPECT_EQ(out.find("Outer loop 100,"), std::string::npos);
  EXPECT_EQ(psi[0].N, 2u);  // the two singly occupied determinants survive
  EXPECT_NEAR(std::abs(Dot(psi[0], psi[0])), 1.0, 0.3);
  WaveFunctionFree(&psi[0]);
  FreeOperator(&H);
}

TEST(BlockGroundState, RefusesBadInput) {
  ScopedVerbosity quiet(0);
  OperatorType H = kerneltest::BuildOperator(4, 0, HubbardDimer(1, 4));
  DeterminantRestrictionType two = ParticleNumber(4, 2), none = NoRestriction();
  DeterminantRestrictionType wrong = ParticleNumber(6, 2);
  ConvergenceSettingsType s = InitConvergenceSettings();
  std::vector<WaveFunctionType> psi(1);
  StdoutCapture capture;
  EXPECT_EQ(BlockGroundState(H, 0, &s, two, none, psi.data(), 8), kGroundStateFailed);
  EXPECT_EQ(BlockGroundState(H, 1, nullptr, two, none, psi.data(), 8), kGroundStateFailed);
  EXPECT_EQ(BlockGroundState(H, 1, &s, wrong, none, psi.data(), 8), kGroundStateFailed);
  EXPECT_EQ(BlockGroundState(H, 1, &s, two, wrong, psi.data(), 8), kGroundStateFailed);
  ConvergenceSettingsType bad = s;
  bad.NKrylovStart = 600;
  EXPECT_EQ(BlockGroundState(H, 1, &bad, two, none, psi.data(), 8), kGroundStateFailed);
  const std::string out = capture.Text();
  EXPECT_NE(out.find("CreateStartingFunctions failed in BlockGroundState"), std::string::npos);
  EXPECT_NE(out.find("must not exceed NKrylovMax"), std::string::npos);
  FreeOperator(&H);
  FreeDeterminantRestriction(&two);
  FreeDeterminantRestriction(&wrong);
}

}  // namespace
