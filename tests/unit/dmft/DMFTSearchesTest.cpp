// DMFT ground-state searches: the rule of the shift search's tries, the mu search at mu = U/2
// and on target at its first try, the shift search on a small bath, and the refusal of the
// double loop without fixed mu.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "dmft/DMFTBath.h"
#include "dmft/DMFTRecords.h"
#include "dmft/DMFTSearches.h"
#include "dmft/DMFTStart.h"
#include "dmft/ImpurityHamiltonians.h"
#include "greens/GreensTestHelpers.h"
#include "kernels/KernelTestUtil.h"
#include "kernels/PsiOperatorPsi.h"
#include "wavefunction/WaveFunctionConstruction.h"
#include "wavefunction/WaveFunctionDensity.h"

namespace {

DMFTSettings Settings(int NBath, double U) {
  DMFTSettings s;
  s.NSpinOrbitalSites = 2;
  s.NBath = NBath;
  s.NBitsKey = 10;
  s.U = U;
  s.NGBath = 8;
  s.Teff = 0.01;
  s.Nelectron = 1;
  s.zeroLancWaveFunction = 1e-14;
  s.zeroLancEnergy = 1e-13;
  return s;
}

// A particle-hole symmetric bath cut to NBath + 1 sites per chain.
BADoubleTriDiagonalMatrixType SymmetricCutBath(const DMFTSettings& s) {
  ListOfPoles P = MakePoles({-2, -0.5, 0.5, 2}, {0.2, 0.3, 0.3, 0.2});
  BADoubleTriDiagonalMatrixType bath{}, cut{};
  EXPECT_EQ(Quietly([&] { return createGBathBA(s, P, &bath); }), 0);
  EXPECT_EQ(Quietly([&] { return createGBathBATrunc(s, bath, &cut); }), 0);
  FreeDMFTBath(&bath);
  FreeListOfPoles(&P);
  return cut;
}

// The rows of the occupation table that follows its header.
std::vector<std::vector<double>> TableRows(const std::string& text) {
  std::vector<std::vector<double>> rows;
  const std::string header = "  i    mu[i]                  Occupation             Difference\n";
  size_t at = text.find(header);
  if (at == std::string::npos) return rows;
  std::istringstream in(text.substr(at + header.size()));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream row(line);
    int i;
    double mu, n, d;
    if (!(row >> i >> mu >> n >> d) || i != static_cast<int>(rows.size())) break;
    rows.push_back({mu, n, d});
  }
  return rows;
}

}  // namespace

TEST(DMFTSearches, TriesOfTheShiftSearch) {
  DMFTShiftHistory h{};
  h.shift[0] = 0.3;
  h.mu[0] = 1.25;
  h.total[0] = 2.1;
  h.impurity[0] = 0.9;
  double s1 = 0, mu1 = 0;
  // First try: s0 - D (|U/2| + |b1|), mu kept, with or without fixed mu.
  for (bool fixedMu : {true, false}) {
    DMFTNextShiftTry(h, 0, fixedMu, -4, -0.5, 2, 1, &s1, &mu1);
    EXPECT_NEAR(s1, 0.3 - 0.1 * 2.5, 1e-15);
    EXPECT_EQ(mu1, 1.25);
  }
  // Later tries at fixed mu: the root of a total occupation linear in the shift.
  h.shift[1] = 0.05;
  h.total[1] = 2.1 + 0.4 * (0.05 - 0.3);
  h.mu[1] = 1.25;
  DMFTNextShiftTry(h, 1, true, -4, -0.5, 2, 1, &s1, &mu1);
  EXPECT_NEAR(s1, 0.3 - 0.1 / 0.4, 1e-12);
  EXPECT_EQ(mu1, 1.25);
}

TEST(DMFTSearches, MuSearchWithOption8SolvesOnceAtHalfU) {
  DMFTSettings s = Settings(1, 4);
  s.SymmetrizationOptions = 8;
  BADoubleTriDiagonalMatrixType cut = SymmetricCutBath(s);
  WaveFunctionType psi{};
  ASSERT_EQ(CreateWaveFunctionDMFTSecond(&psi, 1, 1, 10), 0);
  double mu = -7;
  OperatorType HAnd{};
  const std::string printed =
      CapturedStdout([&] { EXPECT_EQ(FindGroundStateandMu(s, cut, &mu, &psi, &HAnd, nullptr), 0); });
  EXPECT_EQ(mu, -7);
  EXPECT_EQ(printed.find("Restarting Lanczos Loop"), std::string::npos);
  EXPECT_EQ(printed.find("occupation v.s. mu"), std::string::npos);
  // HAnd is the cluster Hamiltonian at mu = 2 shifted to a ground-state energy of 0.
  OperatorType H2{};
  ASSERT_EQ(BADoubleTriDiagonalMatrixToAndersonImpurityOperator(&H2, cut, cut, 4, 2), 0);
  const double E = PsiHermitianOperatorPsi(H2, psi);
  EXPECT_NEAR(PsiHermitianOperatorPsi(HAnd, psi), 0.0, 1e-10);
  const uint16_t n0[2] = {0, kLadderCreation | 0};
  EXPECT_EQ(RealOperatorPrefactorLader(HAnd, n0, 2), RealOperatorPrefactorLader(H2, n0, 2));
  EXPECT_NEAR(RealOperatorPrefactorLader(HAnd, nullptr, 0), -E, 1e-10);
  // At mu = U/2 the symmetric cluster holds one impurity electron.
  std::vector<double> rho(psi.NFermion);
  CalculateDensity(rho.data(), psi);
  EXPECT_NEAR(rho[0] + rho[1], 1.0, 1e-6);
  FreeOperator(&H2);
  FreeOperator(&HAnd);
  WaveFunctionFree(&psi);
  FreeDMFTBath(&cut);
}

TEST(DMFTSearches, MuSearchOnTargetAtItsFirstTryPrintsOneRow) {
  // The second run must reproduce the first run's occupation within 2.2e-13; sums merged in
  // the threads' order differ by more than that between runs, so both runs use one thread.
  kerneltest::Threads team(1);
  DMFTSettings s = Settings(1, 3);
  BADoubleTriDiagonalMatrixType cut = SymmetricCutBath(s);
  WaveFunctionType start{};
  ASSERT_EQ(CreateWaveFunctionDMFTSecond(&start, 1, 1, 10), 0);
  // A first run finds the occupation at mu = 0.4; a second with that target stops at once.
  s.Nelectron = 1;
  double n0 = 0;
  for (int run = 0; run < 2; ++run) {
    WaveFunctionType psi{};
    ASSERT_EQ(WaveFunctionCopy(start, &psi), 0);
    double mu = 0.4;
    OperatorType HAnd{};
    const std::string printed =
        CapturedStdout([&] { EXPECT_EQ(FindGroundStateandMu(s, cut, &mu, &psi, &HAnd, nullptr), 0); });
    const std::vector<std::vector<double>> rows = TableRows(printed);
    ASSERT_GE(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], 0.4);
    if (run == 0) {
      n0 = rows[0][1];
      if (rows.size() > 1) {
        EXPECT_NE(printed.find("Restarting Lanczos Loop for the 1-th time\n"), std::string::npos);
      }
      s.Nelectron = n0;
    } else {
      EXPECT_EQ(rows.size(), 1u);
      EXPECT_EQ(printed.find("Restarting"), std::string::npos);
      EXPECT_EQ(printed.find("WARNING! stop changing imu"), std::string::npos);
      EXPECT_EQ(mu, 0.4);
    }
    FreeOperator(&HAnd);
    WaveFunctionFree(&psi);
  }
  WaveFunctionFree(&start);
  FreeDMFTBath(&cut);
}

TEST(DMFTSearches, ShiftSearchAtFixedMuOnASmallBath) {
  DMFTSettings s = Settings(1, 2);
  s.ChemicalPotentialOptions = 2;
  AndersonMatrixType G0 = MakeStar({0, 0, -1.5, -0.4, 0.4, 1.5}, {1, 0.4, 0.5, 0.5, 0.4});
  G0.mu = 0;
  ListOfPoles Sigma = MakePoles({0}, {0});
  WaveFunctionType psi{};
  ASSERT_EQ(CreateWaveFunctionDMFTSecond(&psi, 1, 1, 10), 0);
  double mu = 0, shift = 0;
  BADoubleTriDiagonalMatrixType bath{};
  AndersonMatrixType star{};
  const std::string printed = CapturedStdout([&] {
    EXPECT_EQ(FindGroundStateFromG0andSigma(s, G0, Sigma, &mu, 1, &psi, &bath, &star, nullptr, &shift), 0);
  });
  EXPECT_EQ(mu, 0);
  // Either the total occupation of the cluster orbitals reached 2, or the table of the tries
  // shows the second shift as s0 - D (|U/2| + |b1|) = -D (1 + 0.4).
  const std::string header =
      "loop   onsiteshift            total occupation       mu                     impurity occupation\n";
  const size_t at = printed.find(header);
  if (at == std::string::npos) {
    std::vector<double> rho(psi.NFermion);
    CalculateDensity(rho.data(), psi);
    EXPECT_NEAR(rho[0] + rho[1] + rho[2] + rho[3], 2.0, 1e-13);
  } else {
    std::istringstream rows(printed.substr(at + header.size()));
    int k0, k1;
    double s0, T0, mu0, I0, s1, T1, mu1, I1;
    ASSERT_TRUE(rows >> k0 >> s0 >> T0 >> mu0 >> I0 >> k1 >> s1 >> T1 >> mu1 >> I1);
    EXPECT_EQ(k1, 1);
    EXPECT_EQ(s0, 0.0);
    EXPECT_NEAR(s1, -(T0 - 2) * 1.4, 1e-14);
    EXPECT_EQ(mu1, 0.0);
    EXPECT_NE(
        printed.find("occupation of bath and impurity green function did not converge in 50 itterations\n"),
        std::string::npos);
  }
  EXPECT_NE(printed.find("Energy                  <psi|H^2|psi>/(<psi|H|psi>^2)\n"), std::string::npos);
  EXPECT_NE(
      printed.find("                               G0v                    G0c                    GBathv"),
      std::string::npos);
  EXPECT_GT(bath.val.N, 0u);
  EXPECT_GT(star.N, 0u);
  EXPECT_STREQ(psi.Name, "DMFT 1 1");
  FreeDMFTBath(&bath);
  FreeAndersonMatrix(&star);
  WaveFunctionFree(&psi);
  FreeListOfPoles(&Sigma);
  FreeAndersonMatrix(&G0);
}

TEST(DMFTSearches, DoubleLoopWithoutFixedMuStopsBeforeItsFirstTry) {
  DMFTSettings s = Settings(1, 2);
  AndersonMatrixType G0 = MakeStar({0, 0, -1, 1}, {1, 0.5, 0.5});
  ListOfPoles Sigma = MakePoles({0}, {0});
  WaveFunctionType psi{};
  ASSERT_EQ(CreateWaveFunctionDMFTSecond(&psi, 1, 1, 10), 0);
  double nbath = 1;
  BADoubleTriDiagonalMatrixType bath{};
  AndersonMatrixType star{};
  EXPECT_EQ(
      CapturedStdout([&] {
        EXPECT_EQ(
            FindGroundStateFromG0andSigmaDoubleLoop(s, G0, Sigma, 0, &nbath, &psi, &bath, &star, nullptr), 1);
      }),
      "Not jet implemented\n");
  EXPECT_EQ(psi.N, 1u);  // no ground state was sought
  EXPECT_EQ(nbath, 1);
  EXPECT_EQ(bath.val.a, nullptr);
  EXPECT_EQ(star.a, nullptr);
  WaveFunctionFree(&psi);
  FreeListOfPoles(&Sigma);
  FreeAndersonMatrix(&G0);
}

TEST(DMFTSearches, DoubleLoopAtFixedMuGivesTheBathOfItsLastTry) {
  DMFTSettings s = Settings(1, 2);
  s.ChemicalPotentialOptions = 2;
  AndersonMatrixType G0 = MakeStar({0, 0, -1.5, -0.4, 0.4, 1.5}, {1, 0.4, 0.5, 0.5, 0.4});
  ListOfPoles Sigma = MakePoles({0}, {0});
  WaveFunctionType psi{};
  ASSERT_EQ(CreateWaveFunctionDMFTSecond(&psi, 2, 2, 10), 0);
  double nbath = 1;
  BADoubleTriDiagonalMatrixType bath{};
  AndersonMatrixType star{};
  const std::string printed = CapturedStdout([&] {
    EXPECT_EQ(FindGroundStateFromG0andSigmaDoubleLoop(s, G0, Sigma, 0, &nbath, &psi, &bath, &star, nullptr),
              0);
  });
  EXPECT_NE(printed.find("Energy                  <psi|H^2|psi>/(<psi|H|psi>^2)\n"), std::string::npos);
  // The function was fitted to the cut bath of one level per chain.
  EXPECT_STREQ(psi.Name, "DMFT 1 1");
  EXPECT_EQ(psi.NFermion, 8u);
  EXPECT_GT(bath.val.N, 0u);
  EXPECT_GT(star.N, 0u);
  EXPECT_TRUE(std::isfinite(nbath));
  FreeDMFTBath(&bath);
  FreeAndersonMatrix(&star);
  WaveFunctionFree(&psi);
  FreeListOfPoles(&Sigma);
  FreeAndersonMatrix(&G0);
}
