// Fermi filling of one-particle levels and the self-consistent mean-field loop: occupation sum
// rules, idempotent density matrices, the restricted Hartree-Fock Hubbard dimer, the stop after
// four hits and the failed pass.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/CompactMatrixEigen.h"
#include "core/Owned.h"
#include "core/SpecialFunctions.h"
#include "operator/BasisTestSupport.h"
#include "operator/FockMatrix.h"
#include "operator/MeanFieldGroundstate.h"
#include "operator/NormalOrder.h"
#include "operator/OperatorRotation.h"

using namespace fock;

namespace {

using OwnedOperator = Owned<OperatorType, FreeOperator>;
using OwnedCompact = Owned<CompactMatrixType, FreeCompactMatrix>;

// Two sites, spin up on modes 0 and 2, spin down on 1 and 3: -t hopping and U n_up n_down.
OperatorType HubbardDimer(double t, double U) {
  OperatorType H = Make(4, 0, 4);
  for (unsigned spin = 0; spin < 2; ++spin) {
    EXPECT_EQ(Add(&H, Written({Cr(spin), An(2 + spin)}), -t), 0);
    EXPECT_EQ(Add(&H, Written({Cr(2 + spin), An(spin)}), -t), 0);
  }
  for (unsigned site = 0; site < 2; ++site) {
    const Codes c = Written({Cr(2 * site), An(2 * site), Cr(2 * site + 1), An(2 * site + 1)});
    EXPECT_EQ(OperatorAddLaderNormalOrder(&H, c.data(), 4, U, 0.0, QDetNotOrderedFcFaBcBa), 0);
  }
  return H;
}

CompactMatrixType DiagonalDensity(std::initializer_list<double> d) {
  CompactMatrixType rho =
      basis::Compact(static_cast<unsigned>(d.size()), static_cast<unsigned>(d.size()), false);
  unsigned i = 0;
  for (double x : d) basis::Set(&rho, i, i, Complex16{x, 0.0}), ++i;
  return rho;
}

// The number of loop lines the run printed under the mask 0x100.
template <typename F>
int LoopLines(F&& run) {
  ScopedVerbosity verbose(0x100);
  const std::string text = CapturedStdout(run);
  int lines = 0;
  for (size_t at = text.find("In MeanFieldGroundstate loop"); at != std::string::npos;
       at = text.find("In MeanFieldGroundstate loop", at + 1))
    ++lines;
  return lines;
}

}  // namespace

TEST(MeanFieldGroundstate, ChemicalPotentialByBisection) {
  double mu = 0, E = 0;
  // kT = 0: the first midpoint 0 holds the two degenerate levels at 1/2 each.
  const double levels[4] = {-1, 0, 0, 1};
  EXPECT_EQ(CalculateChemicalPotentialFromListOfEigenvalues(levels, 4, 0.0, 2.0, &mu, &E), 0);
  EXPECT_EQ(mu, 0.0);
  EXPECT_EQ(E, -1.0);
  // More electrons than levels: the upper bound keeps moving until the midpoints run out.
  const std::string text = CapturedStdout(
      [&] { EXPECT_EQ(CalculateChemicalPotentialFromListOfEigenvalues(levels, 4, 0.0, 5.0, &mu, &E), 1); });
  EXPECT_EQ(
      text.find("Warning: CalculateChemicalPotentialFromListOfEigenvalues did not converge in 64 steps"), 0u);
  EXPECT_NE(text.find("wheras it should be  5.000000000000000E+00\n"), std::string::npos);
  EXPECT_EQ(E, 0.0);  // every level full: -1 + 0 + 0 + 1

  // A finite temperature: the occupations sum to N and the energy is their weighted sum.
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-2.0, 2.0);
  std::vector<double> spread(9);
  for (double& e : spread) e = u(rng);
  for (double N : {0.4, 3.0, 8.7}) {
    ASSERT_EQ(CalculateChemicalPotentialFromListOfEigenvalues(spread.data(), 9, 0.3, N, &mu, &E), 0);
    double occupation = 0, energy = 0;
    for (double e : spread) occupation += FermiFunction(e, mu, 0.3), energy += FermiFunction(e, mu, 0.3) * e;
    EXPECT_NEAR(occupation, N, 1e-13);
    EXPECT_NEAR(E, energy, 1e-13);
    double total = 0;
    EXPECT_EQ(CalculateTotalEnergyFromListOfEigenvalues(spread.data(), 9, 0.3, mu, &total), 0);
    EXPECT_EQ(total, E);
  }
}

TEST(MeanFieldGroundstate, DensityMatrixOfFilledLevels) {
  for (bool complex : {false, true}) {
    OwnedCompact h(basis::RandomHermitian(5, complex, 9));
    OwnedCompact V;
    double e[5];
    ASSERT_EQ(CompactMatrixEigensystem(h.get(), V.get(), e), 0);
    OwnedCompact rho;
    double E = 0;
    ASSERT_EQ(CalculateDensityMatrixFromOneElectronEigensystem(*V, e, rho.get(), 0.0, 2.0, &E), 0);
    EXPECT_NEAR(E, e[0] + e[1], 1e-14);
    ASSERT_EQ(rho->IsComplex, complex ? 1 : 0);
    // Two filled orbitals: trace 2, rho^2 = rho, and <H> = sum_ij h_ij rho_ij is the energy.
    Complex16 trace{0, 0}, energy{0, 0};
    for (unsigned i = 0; i < 5; ++i) {
      trace += basis::At(*rho, i, i);
      for (unsigned j = 0; j < 5; ++j) {
        energy += basis::At(*h, i, j) * basis::At(*rho, i, j);
        Complex16 square{0, 0};
        for (unsigned k = 0; k < 5; ++k) square += basis::At(*rho, i, k) * basis::At(*rho, k, j);
        EXPECT_NEAR(square.re, basis::At(*rho, i, j).re, 1e-14);
        EXPECT_NEAR(square.im, basis::At(*rho, i, j).im, 1e-14);
      }
    }
    EXPECT_NEAR(trace.re, 2.0, 1e-14);
    EXPECT_NEAR(energy.re, E, 1e-14);
    EXPECT_NEAR(energy.im, 0.0, 1e-14);
  }
}

TEST(MeanFieldGroundstate, HubbardDimerGivesTheRestrictedHartreeFockEnergy) {
  OwnedOperator H(HubbardDimer(1.0, 1.0));
  OwnedCompact rho(DiagonalDensity({0.5, 0.5, 0.5, 0.5}));
  double E = 0;
  int status = -1;
  EXPECT_EQ(LoopLines([&] { status = MeanFieldGroundstate(*H, rho.get(), 0.0, &E); }), 5);  // k = 0..4
  EXPECT_EQ(status, 0);
  EXPECT_NEAR(E, -1.5, 1e-14);  // -2t + U/2
  for (unsigned i = 0; i < 4; ++i) EXPECT_NEAR(basis::At(*rho, i, i).re, 0.5, 1e-14);
  EXPECT_NEAR(basis::At(*rho, 0, 2).re, 0.5, 1e-14);  // the bonding orbital, each spin

  // From a magnetic start the loop mixes its way back to the same paramagnetic solution.
  OwnedCompact magnetic(DiagonalDensity({1, 0, 0, 1}));
  EXPECT_EQ(Quietly([&] { return MeanFieldGroundstate(*H, magnetic.get(), 0.0, &E); }), 0);
  EXPECT_NEAR(E, -1.5, 1e-12);
  for (unsigned i = 0; i < 4; ++i) EXPECT_NEAR(basis::At(*magnetic, i, i).re, 0.5, 1e-6);
}

TEST(MeanFieldGroundstate, WithoutInteractionTheLoopEndsAfterFourHits) {
  OwnedCompact h(basis::RandomHermitian(4, true, 13));
  OwnedOperator O;
  ASSERT_EQ(CompactMatrixToOneParticleOperator(*h, O.get()), 0);
  OwnedCompact rho(DiagonalDensity({1, 1, 0, 0}));
  OwnedCompact V;
  double e[4], E = 0;
  ASSERT_EQ(CompactMatrixEigensystem(h.get(), V.get(), e), 0);
  int status = -1;
  EXPECT_EQ(LoopLines([&] { status = MeanFieldGroundstate(*O, rho.get(), 0.0, &E); }), 5);
  EXPECT_EQ(status, 0);
  EXPECT_NEAR(E, e[0] + e[1], 1e-13);
}

TEST(MeanFieldGroundstate, AFailedPassEndsTheLoopWithTheLastDensityMatrix) {
  OwnedOperator single(Make(2, 0, 2));
  ASSERT_EQ(Add(single.get(), Written({Cr(0)}), 1.0), 0);
  OwnedOperator H(HubbardDimer(1.0, 1.0));
  struct Case {
    const OperatorType* O;
    CompactMatrixType rho;
  };
  for (Case c : {Case{single.get(), DiagonalDensity({1, 0})}, Case{H.get(), DiagonalDensity({1, 0, 1})}}) {
    OwnedCompact rho(c.rho);
    double E = 7.0;
    const std::string text =
        CapturedStdout([&] { EXPECT_EQ(MeanFieldGroundstate(*c.O, rho.get(), 0.0, &E), 2); });
    EXPECT_NE(text.find("MeanFieldOperatorOneElectronMatrix failed in MeanFieldGroundstate\n"),
              std::string::npos);
    EXPECT_EQ(E, 7.0);
    EXPECT_EQ(basis::At(*rho, 0, 0).re, 1.0);
    EXPECT_EQ(basis::At(*rho, 1, 1).re, 0.0);
  }
}
