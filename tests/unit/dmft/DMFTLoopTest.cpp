// DMFT loop building blocks: start wave functions and their fit to a cut bath, the start-of-loop
// readers with their fall-backs and refusals, the bath cut and the Dyson perturbation on the
// modes of the cluster Hamiltonian, and the sum rules of the cluster Green's function.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "dmft/DMFTBath.h"
#include "dmft/DMFTCluster.h"
#include "dmft/DMFTRecords.h"
#include "dmft/DMFTStart.h"
#include "dmft/ImpurityHamiltonians.h"
#include "greens/DoubleChainConversions.h"
#include "greens/GreensFiles.h"
#include "greens/GreensTestHelpers.h"
#include "groundstate/LanczosGroundState.h"
#include "operator/OperatorFixedLength.h"
#include "wavefunction/WaveFunctionConstruction.h"
#include "wavefunction/WaveFunctionDensity.h"
#include "wavefunction/WaveFunctionFiles.h"
#include "wavefunction/WaveFunctionNorms.h"

namespace {

// Checks the steps of a DMFT loop on clusters small enough to verify by mode number: reading or
// inventing the start values, cutting the bath, fitting the wave function to the cut, and running
// the chains of the cluster Green's function. The parts must agree on one mode layout: modes 0 to
// 3 come before the bath, then val and con of spin up, then val and con of spin down, 2(con + val)
// + 4 in all. The bath counts of a wave function travel in its name, con first. Objects are plain
// records that the tests free by hand.
std::vector<double> Density(const WaveFunctionType& psi) {
  std::vector<double> rho(psi.NFermion + psi.NBoson);
  CalculateDensity(rho.data(), psi);
  double out = 0;
  const double n = WaveFunctionCalculateNormSqr(psi, &out);
  for (double& x : rho) x /= n;
  return rho;
}

// The modes whose density is 1 (single determinants).
std::vector<int> Occupied(const WaveFunctionType& psi) {
  std::vector<int> modes;
  const std::vector<double> rho = Density(psi);
  for (size_t m = 0; m < rho.size(); ++m)
    if (rho[m] > 0.5) modes.push_back(static_cast<int>(m));
  return modes;
}

// A bonding/antibonding double chain with val and con chains of the given lengths.
BADoubleTriDiagonalMatrixType MakeBath(unsigned nv, unsigned nc) {
  BADoubleTriDiagonalMatrixType B;
  // A chain of n sites has n + 1 entries in a, because sites count from 1 and a[0] is not one of
  // them.
  std::vector<double> av(nv + 1), bv(nv), ac(nc + 1), bc(nc);
  // Val energies lie below zero and con energies above: the first sites are at -0.5 - 0.25 = -0.75
  // and 0.4 + 0.3 = 0.7.
  for (unsigned k = 0; k <= nv; ++k) av[k] = k == 0 ? 0 : -0.5 - 0.25 * k;
  for (unsigned k = 0; k < nv; ++k) bv[k] = k == 0 ? 0.8 : 0.3 + 0.1 * k;
  for (unsigned k = 0; k <= nc; ++k) ac[k] = k == 0 ? 0 : 0.4 + 0.3 * k;
  // The leading entries of the two chains are 0.8 and 0.6, whose squares 0.64 and 0.36 add up to
  // 1.
  for (unsigned k = 0; k < nc; ++k) bc[k] = k == 0 ? 0.6 : 0.2 + 0.05 * k;
  B.val = MakeChain(av, bv);
  B.con = MakeChain(ac, bc);
  // This works on both chains, so it has to come after val and con are filled in.
  Quietly([&] { EXPECT_EQ(SetBADoubleTriDiagonalMatrixConVal(&B), 0); });
  return B;
}

// Common settings that the tests adjust afterwards. NBath is the number of bath levels kept per
// chain and spin, so a cut chain has up to NBath + 1 sites.
DMFTSettings Settings(int NBath) {
  DMFTSettings s;
  s.NSpinOrbitalSites = 2;
  s.NBath = NBath;
  s.NBitsKey = 10;
  s.U = 2;
  s.NTriDiag = 6;
  s.NGCluster = 1000;
  s.zeroLancWaveFunction = 1e-14;
  s.zeroLancEnergy = 1e-13;
  s.Gamma = 0;
  return s;
}

}  // namespace

TEST(DMFTLoop, StartWaveFunctions) {
  WaveFunctionType psi{};
  ASSERT_EQ(CreateWaveFunctionDMFTSecond(&psi, 2, 2, 10), 0);
  EXPECT_EQ(psi.NFermion, 12u);
  EXPECT_EQ(psi.N, 1u);
  EXPECT_STREQ(psi.Name, "DMFT 2 2");
  // Beside modes 0 and 1, the val levels 4, 5 (up) and 8, 9 (down) are filled; the con levels 6,
  // 7, 10 and 11 stay empty.
  EXPECT_EQ(Occupied(psi), (std::vector<int>{0, 1, 4, 5, 8, 9}));
  WaveFunctionFree(&psi);
  // The first form: nV = 2, nC = 1 on 8 modes, mode 0 empty.
  ASSERT_EQ(CreateWaveFunctionDMFT(&psi, 2, 1, 8), 0);
  EXPECT_EQ(psi.NFermion, 8u);
  // The name gives con before val, the reverse of the argument order of this form.
  EXPECT_STREQ(psi.Name, "DMFT 1 2");
  // This form has two modes before the bath: up val is 2 and 3, up con 4, down val 5 and 6, down
  // con 7.
  EXPECT_EQ(Occupied(psi), (std::vector<int>{1, 2, 3, 5, 6}));
  WaveFunctionFree(&psi);
}

TEST(DMFTLoop, PhotoemissionOperators) {
  // The code is the one ladder operator expected in the result: mode 0 for spin up or 1 for spin
  // down, with the creation flag where an electron is added.
  const struct {
    int (*make)(OperatorType*, unsigned);
    uint16_t code;
  } cases[] = {{CreatePESupOperatorDMFT, 0},
               {CreatePESdnOperatorDMFT, 1},
               {CreateIPESupOperatorDMFT, kLadderCreation | 0},
               {CreateIPESdnOperatorDMFT, kLadderCreation | 1}};
  for (const auto& c : cases) {
    OperatorType op{};
    ASSERT_EQ(c.make(&op, 9), 0);
    EXPECT_EQ(op.NFermion, 9u);
    EXPECT_EQ(op.NWord, 2u);
    EXPECT_EQ(OperatorTermCount(op), 1);
    EXPECT_EQ(RealOperatorPrefactorLader(op, &c.code, 1), 1.0);
    FreeOperator(&op);
    // A single mode has no room for the spin-down mode 1; the spin-up operators refuse it as well,
    // although they act on mode 0.
    EXPECT_EQ(Quietly([&] { return c.make(&op, 1); }), 1);
  }
}

TEST(DMFTLoop, StoredWaveFunctionMustFitItsName) {
  DMFTSettings s = Settings(3);
  const std::string stem = TestTempPath("dmft_psi_");
  std::snprintf(s.WaveFunctionRootFileName, 256, "%s", stem.c_str());
  // The loop number is appended with three digits, so 4 gives the ending 004 of the file below.
  s.iStart = 4;
  TempFile file("dmft_psi_004");
  WaveFunctionType stored{};
  ASSERT_EQ(CreateWaveFunctionDMFTSecond(&stored, 3, 3, 10), 0);
  ASSERT_EQ(FilePrintWaveFunctionPlainBinary(stored, file.CPath(), "w"), 0);
  WaveFunctionType psi{};
  const std::string found = CapturedStdout([&] { EXPECT_EQ(initializeDMFTReadPsi(s, &psi), 0); });
  EXPECT_NE(
      found.find("Wave-function \"DMFT 3 3\" found has 3 conduction bath sites, 3 valence bath sites and 16 "
                 "Fermions in basis\n"),
      std::string::npos);
  EXPECT_EQ(psi.NFermion, 16u);
  WaveFunctionFree(&psi);
  WaveFunctionFree(&stored);
  // 14 modes under the name of 3 and 3 are refused.
  ASSERT_EQ(CreateWaveFunctionDMFTSecond(&stored, 3, 2, 10), 0);
  // The modes are 2(3 + 2) + 4 = 14, while the new name calls for 2(3 + 3) + 4 = 16.
  WavefunctionSetName(&stored, "DMFT 3 3");
  ASSERT_EQ(FilePrintWaveFunctionPlainBinary(stored, file.CPath(), "w"), 0);
  std::string refused = CapturedStdout([&] { EXPECT_EQ(initializeDMFTReadPsi(s, &psi), 1); });
  EXPECT_NE(refused.find(
                "The total number of Fermions is incompatible witht the bath sizes\nThis wave-function can "
                "not be used to start from\n"),
            std::string::npos);
  // A name without the counts is refused too.
  WavefunctionSetName(&stored, "DMFT 3");
  ASSERT_EQ(FilePrintWaveFunctionPlainBinary(stored, file.CPath(), "w"), 0);
  refused = CapturedStdout([&] { EXPECT_EQ(initializeDMFTReadPsi(s, &psi), 1); });
  EXPECT_NE(refused.find(
                "Error in initializeDMFTReadPsi: the wave function \"DMFT 3\" does not name its con and val "
                "bath sites\n"),
            std::string::npos);
  WaveFunctionFree(&stored);
  // Without a file: a new start function for NBath and NBath levels.
  std::remove(file.CPath());
  const std::string fresh = CapturedStdout([&] { EXPECT_EQ(initializeDMFTReadPsi(s, &psi), 0); });
  // A missing file is not an error: the call returns 0 and says that it starts from a new
  // function.
  EXPECT_EQ(fresh,
            "\nWave-function file: '" + file.Path() + "' does not excist\n Started from new function\n");
  EXPECT_EQ(psi.NFermion, 16u);
  WaveFunctionFree(&psi);
  // A stem that leaves no room for the loop number is refused.
  std::string longStem(254, 'p');
  // The 254 characters fit the field, but three digits more make 257, past the limit of 255.
  std::snprintf(s.WaveFunctionRootFileName, 256, "%s", longStem.c_str());
  refused = CapturedStdout([&] { EXPECT_EQ(initializeDMFTReadPsi(s, &psi), 1); });
  EXPECT_EQ(refused, "Error in initializeDMFTReadPsi: the file name of the stem " + longStem +
                         " and the loop 4 is longer than 255 characters\n");
}

TEST(DMFTLoop, FitsAWaveFunctionToTheCutBath) {
  // 3 con and 3 val levels against a cut chain of 4 con and 3 val sites: one occupied mode of
  // each spin goes.
  WaveFunctionType psi{};
  ASSERT_EQ(CreateWaveFunctionDMFTSecond(&psi, 3, 3, 10), 0);
  // A chain of N sites gives N - 1 levels: 4 con sites keep the 3 con levels, 3 val sites leave 2
  // val levels, so the function loses a val mode in each spin.
  BADoubleTriDiagonalMatrixType cut = MakeBath(3, 4);
  EXPECT_EQ(Quietly([&] { return TestIfPsiHasCorrectDimensions(cut, &psi); }), 0);
  EXPECT_EQ(psi.NFermion, 14u);
  EXPECT_STREQ(psi.Name, "DMFT 3 2");
  // With 2 val and 3 con levels the spin-down block starts at mode 9 instead of 10, so its filled
  // val modes move to 9 and 10.
  EXPECT_EQ(Occupied(psi), (std::vector<int>{0, 1, 4, 5, 9, 10}));
  WaveFunctionFree(&psi);
  FreeDMFTBath(&cut);

  // Added val modes go to the end of each spin's val block, so a hole keeps its place in both
  // spins; added con modes are empty.
  const uint16_t modes[] = {0, 1, 4, 8};
  // Modes 5 and 9, the second val level of each spin, are the holes. In the fitted function they
  // sit at 5 and 11, and the added val modes 6 and 12 are filled.
  ASSERT_EQ(CreateWaveFunctionFromString(&psi, modes, 4, 12, 0, 10), 0);
  // The fit takes the bath counts from the name, so a function built from a bare mode list needs
  // one first.
  WavefunctionSetName(&psi, "DMFT 2 2");
  cut = MakeBath(4, 4);  // 3 val and 3 con levels
  EXPECT_EQ(Quietly([&] { return TestIfPsiHasCorrectDimensions(cut, &psi); }), 0);
  EXPECT_EQ(psi.NFermion, 16u);
  EXPECT_STREQ(psi.Name, "DMFT 3 3");
  // up val 4..6, up con 7..9, down val 10..12, down con 13..15
  EXPECT_EQ(Occupied(psi), (std::vector<int>{0, 1, 4, 6, 10, 12}));
  FreeDMFTBath(&cut);
  // The HAnd of the cut bath has the fitted function's modes.
  cut = MakeBath(4, 4);
  OperatorType H{};
  ASSERT_EQ(BADoubleTriDiagonalMatrixToAndersonImpurityOperator(&H, cut, cut, 1, 0), 0);
  EXPECT_EQ(H.NFermion, psi.NFermion);
  FreeOperator(&H);
  FreeDMFTBath(&cut);
  // A name without counts, or counts that miss the modes, leave the function as it was.
  cut = MakeBath(2, 2);
  // The name now asks for 2(3 + 4) + 4 = 18 modes against the 16 present.
  WavefunctionSetName(&psi, "DMFT 3 4");
  EXPECT_EQ(
      CapturedStdout([&] { EXPECT_EQ(TestIfPsiHasCorrectDimensions(cut, &psi), 1); }),
      "Error in TestIfPsiHasCorrectDimensions: the wave function \"DMFT 3 4\" has 16 fermion modes, not the "
      "2(3 + 4) + 4 of its name\n");
  WavefunctionSetName(&psi, "Psi");
  EXPECT_EQ(Quietly([&] { return TestIfPsiHasCorrectDimensions(cut, &psi); }), 1);
  EXPECT_EQ(psi.NFermion, 16u);
  FreeDMFTBath(&cut);
  WaveFunctionFree(&psi);
}

TEST(DMFTLoop, MissingSelfEnergyAndBathFiles) {
  DMFTSettings s = Settings(2);
  const std::string stem = TestTempPath("dmft_loop_");
  std::snprintf(s.RootFileName, 256, "%s", stem.c_str());
  s.iStart = 12;
  ListOfPoles Sigma{};
  const std::string printed = CapturedStdout([&] { EXPECT_EQ(initializeDMFTReadSigma(s, &Sigma), 0); });
  // A backward search from position 0 can match nowhere but at the start, so this tests the
  // beginning of the output and allows more text after it.
  EXPECT_EQ(printed.rfind("File for the selfenergy " + stem +
                              "Sigma012 does not excist\nStart from the situation "
                              "where Sigma=0\n",
                          0),
            0u);
  // A zero self-energy is one pole of weight 0 at energy 0, not an empty list.
  ASSERT_EQ(Sigma.N, 1u);
  EXPECT_EQ(Sigma.a[0], 0.0);
  EXPECT_EQ(Sigma.b[0], 0.0);
  EXPECT_EQ(Sigma.a0, 0.0);
  EXPECT_STREQ(Sigma.name, "Sigma");
  FreeListOfPoles(&Sigma);

  // No bath file: the bath is G0, as a star and as poles; an unreadable G0 fails.
  TempFile g0("dmft_g0.dat");
  std::snprintf(s.G0FileName, 256, "%s", g0.CPath());
  AndersonMatrixType A{};
  ListOfPoles P{};
  // G0 has not been written yet, and without a bath file there is nothing else to start from.
  EXPECT_EQ(Quietly([&] { return initializeDMFTReadGBath(s, &A, &P); }), 1);
  // The first site at 0.1 couples with 0.5 to sites at -1 and 1. Three sites give three poles, and
  // their weights add up to the square of the leading 1.
  AndersonMatrixType G0 = MakeStar({0, 0.1, -1, 1}, {1, 0.5, 0.5});
  ASSERT_EQ(Quietly([&] { return FilePrintPlainAndersonMatrix(G0, g0.CPath(), "w"); }), 0);
  s.mu0 = 0.3;
  ASSERT_EQ(Quietly([&] { return initializeDMFTReadGBath(s, &A, &P); }), 0);
  EXPECT_STREQ(A.name, "GBath");
  EXPECT_STREQ(P.name, "GBath");
  EXPECT_EQ(A.N, 3u);
  EXPECT_EQ(P.N, 3u);
  EXPECT_EQ(A.mu, 0.3);
  double weight = 0;
  for (uint32_t j = 0; j < P.N; ++j) weight += P.b[j];
  EXPECT_NEAR(weight, 1.0, 1e-13);
  FreeAndersonMatrix(&A);
  FreeListOfPoles(&P);
  FreeAndersonMatrix(&G0);
}

TEST(DMFTLoop, CutBathAndDysonPerturbation) {
  DMFTSettings s = Settings(5);
  // NBath = 5 asks for 6 sites per chain. The 8 val sites are cut to 6; the con chain has just 4,
  // so it stays whole and the warning is printed.
  BADoubleTriDiagonalMatrixType bath = MakeBath(8, 4);
  BADoubleTriDiagonalMatrixType cut{};
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(createGBathBATrunc(s, bath, &cut), 0); }),
            "Warning: GBathBA.con.N(4)<DMFTSettings.NBath+1(5+1)\n");
  EXPECT_EQ(cut.con.N, 4u);
  EXPECT_EQ(cut.val.N, 6u);
  EXPECT_STREQ(cut.name, "GBath for ground-state");
  EXPECT_EQ(cut.acvBA, bath.acvBA);
  FreeDMFTBath(&cut);
  FreeDMFTBath(&bath);

  // NBath = 1, val of 4 sites and con of 3: the cluster has 8 modes, and the perturbations
  // act on the last kept bath level of each chain and spin.
  s = Settings(1);
  bath = MakeBath(4, 3);
  DMFTOperators V(4);
  DMFTChains tails(4);
  // The perturbation is made from the uncut bath, since it needs the couplings and sites that the
  // cut drops.
  ASSERT_EQ(createVPerturbation(s, bath, V.data(), tails.data()), 0);
  ASSERT_EQ(Quietly([&] { return createGBathBATrunc(s, bath, &cut); }), 0);
  OperatorType H{};
  ASSERT_EQ(BADoubleTriDiagonalMatrixToAndersonImpurityOperator(&H, cut, cut, 1, 0), 0);
  EXPECT_EQ(H.NFermion, 8u);
  // The order is val up, val down, con up, con down. The val operators create and the con
  // operators annihilate on the last kept level.
  const uint16_t codes[4] = {kLadderCreation | 4, kLadderCreation | 6, 5, 7};
  // b[k] joins sites k and k + 1, so b[2] is the link between the last kept site, 2, and the first
  // dropped one, 3.
  const double b[4] = {bath.val.b[2], bath.val.b[2], bath.con.b[2], bath.con.b[2]};
  for (int j = 0; j < 4; ++j) {
    EXPECT_EQ(V[j].NFermion, 8u);
    EXPECT_EQ(OperatorTermCount(V[j]), 1);
    EXPECT_EQ(RealOperatorPrefactorLader(V[j], &codes[j], 1), b[j]);
  }
  // The cut level of each chain: modes 4 (val up), 5 (con up), 6 (val down), 7 (con down) are the
  // ones the Hamiltonian couples to the impurity orbitals' partners last.
  const uint16_t hop[2] = {4, kLadderCreation | 4};
  // Both operators of the word act on mode 4, so this reads the level's own energy: a[2] = -0.5 -
  // 0.25*2 = -1.
  EXPECT_EQ(RealOperatorPrefactorLader(H, hop, 2), bath.val.a[2]);
  // The tail is what the cut removes: val sites 3 and 4. Val energies change sign there, so -1.25
  // and -1.5 become 1.25 and 1.5, while the coupling b[3] is kept as it is.
  ASSERT_EQ(tails[0].N, 2u);
  EXPECT_EQ(tails[0].a[1], -bath.val.a[3]);
  EXPECT_EQ(tails[0].a[2], -bath.val.a[4]);
  EXPECT_EQ(tails[0].b[1], bath.val.b[3]);
  // The con chain loses one site of its 3, and its energy keeps its sign: 0.4 + 0.3*3 = 1.3.
  ASSERT_EQ(tails[3].N, 1u);
  EXPECT_EQ(tails[3].a[1], bath.con.a[3]);
  FreeOperator(&H);
  FreeDMFTBath(&cut);

  // Chains that the cut leaves whole get no perturbation.
  s = Settings(3);
  DMFTOperators W(4);
  DMFTChains none(4);
  ASSERT_EQ(createVPerturbation(s, bath, W.data(), none.data()), 0);
  for (int j = 0; j < 4; ++j) {
    EXPECT_EQ(OperatorTermCount(W[j]), 0);
    ASSERT_EQ(none[j].N, 1u);
    EXPECT_EQ(none[j].a[1], 0.0);
  }
  s.NSpinOrbitalSites = 1;
  EXPECT_EQ(Quietly([&] { return createVPerturbation(s, bath, W.data(), none.data()); }), 1);
  FreeDMFTBath(&bath);
}

namespace {

// The ground state of the cluster of a particle-hole symmetric bath cut to NBath + 1 sites.
struct Cluster {
  // The cut bath, the Hamiltonian and the state live as long as the struct, and the destructor
  // frees them.
  DMFTSettings s;
  BADoubleTriDiagonalMatrixType cut{};
  OperatorType H{};
  WaveFunctionType psi{};

  explicit Cluster(int NBath) : s(Settings(NBath)) {
    // The four weights add up to 1, half of it below zero energy and half above.
    ListOfPoles P = MakePoles({-2, -0.7, 0.6, 2.1}, {0.2, 0.3, 0.3, 0.2});
    BADoubleTriDiagonalMatrixType bath{};
    EXPECT_EQ(Quietly([&] { return createGBathBA(s, P, &bath); }), 0);
    EXPECT_EQ(Quietly([&] { return createGBathBATrunc(s, bath, &cut); }), 0);
    EXPECT_EQ(BADoubleTriDiagonalMatrixToAndersonImpurityOperator(&H, cut, cut, s.U, 0.7), 0);
    // The start function needs as many modes as H, so it takes NBath levels for con and for val;
    // for NBath = 1 both have 8 modes.
    EXPECT_EQ(CreateWaveFunctionDMFTSecond(&psi, NBath, NBath, 10), 0);
    double eps = 1e-14;
    // The Lanczos run replaces the start determinant in psi with the ground state, so the tests
    // read their densities from it.
    EXPECT_EQ(Quietly([&] { return LanczosGroundState(H, &psi, &eps, 1e-13, 0, nullptr, 0); }), 0);
    // The full bath and its poles are needed just to build the cut, so they are released here
    // rather than in the destructor.
    FreeDMFTBath(&bath);
    FreeListOfPoles(&P);
  }
  ~Cluster() {
    FreeDMFTBath(&cut);
    FreeOperator(&H);
    WaveFunctionFree(&psi);
  }
};

}  // namespace

TEST(DMFTLoop, ClusterChainsCarryTheOccupationsOnAnyThreadCount) {
  Cluster c(1);
  const std::vector<double> rho = Density(c.psi);
  // A chain starts from c|psi> or c+|psi>, and b[0] is the norm of that vector. Its square is
  // therefore the occupation n for removal and 1 - n for addition, in the order up, down, up,
  // down.
  const double expected[4] = {rho[0], rho[1], 1 - rho[0], 1 - rho[1]};
  const int threads = omp_get_max_threads();
  std::vector<std::vector<double>> runs;
  // One thread and four may add up in a different order, so the runs are compared within a
  // tolerance and not bit by bit.
  for (int t : {1, 4}) {
    omp_set_num_threads(t);
    DMFTChains chains(4);
    ASSERT_EQ(Quietly([&] {
                return DMFTClusterChains(c.s, c.H, c.psi, nullptr, nullptr, 0.25, chains.data(), nullptr);
              }),
              0);
    std::vector<double> numbers;
    for (int j = 0; j < 4; ++j) {
      EXPECT_NEAR(chains[j].b[0] * chains[j].b[0], expected[j], 1e-12);
      EXPECT_EQ(chains[j].mu, 0.25);
      for (uint32_t k = 1; k <= chains[j].N; ++k) numbers.push_back(chains[j].a[k]);
    }
    EXPECT_STREQ(chains[0].name, "Gcluster-Min-Up");
    EXPECT_STREQ(chains[3].name, "Gcluster-Plus-Dn");
    runs.push_back(numbers);
  }
  omp_set_num_threads(threads);
  // Equal lengths are asserted first, because the loop indexes both runs with the size of the
  // first.
  ASSERT_EQ(runs[0].size(), runs[1].size());
  for (size_t k = 0; k < runs[0].size(); ++k)
    EXPECT_NEAR(runs[0][k], runs[1][k], 1e-12 * std::max(1.0, std::fabs(runs[0][k])));
}

TEST(DMFTLoop, ClusterGreensFunctionHasWeightOne) {
  Cluster c(1);
  for (int fixedMu : {0, 2}) {
    SCOPED_TRACE(fixedMu);
    c.s.ChemicalPotentialOptions = fixedMu;
    DMFTChains chains(4);
    ASSERT_EQ(Quietly([&] {
                return DMFTClusterChains(c.s, c.H, c.psi, nullptr, nullptr, 0.0, chains.data(), nullptr);
              }),
              0);
    ListOfPoles G{};
    ListOfPoles lists[4] = {};
    ASSERT_EQ(Quietly([&] { return DMFTClusterPoles(c.s, chains.data(), 0.0, &G, lists); }), 0);
    // The four chains carry n_up + n_dn + (1 - n_up) + (1 - n_dn) = 2, so a total of 1 means that
    // G averages over the two spins.
    double weight = 0;
    for (uint32_t j = 0; j < G.N; ++j) weight += G.b[j];
    EXPECT_NEAR(weight, 1.0, 1e-12);
    EXPECT_STREQ(G.name, "Gcluster");
    // With option 2 the removal poles must not lie above zero and the addition poles not below it;
    // lists 0 and 2 are the spin-up ones of each kind.
    if (fixedMu) {
      for (uint32_t j = 0; j < lists[0].N; ++j) EXPECT_LE(lists[0].a[j], 0.0);
      for (uint32_t j = 0; j < lists[2].N; ++j) EXPECT_GE(lists[2].a[j], 0.0);
    }
    FreeListOfPoles(&G);
    for (ListOfPoles& l : lists) FreeListOfPoles(&l);
  }
  // The same road in one call, from the chains to a single matrix whose leading entry is exactly
  // 1.
  AndersonMatrixType Gcl{};
  const std::string printed = CapturedStdout(
      [&] { EXPECT_EQ(CreateGclDMFT(c.s, c.H, c.psi, nullptr, nullptr, 0.0, &Gcl, nullptr), 0); });
  EXPECT_NE(printed.find("Start SumGreensfunctionsTriDiagonalRepresentation\n"), std::string::npos);
  EXPECT_NE(printed.find("Cluster Green function created of size"), std::string::npos);
  EXPECT_STREQ(Gcl.name, "Gcluster");
  EXPECT_EQ(Gcl.b[0], 1.0);
  FreeAndersonMatrix(&Gcl);
  // A chain length of 0 is refused before any run.
  c.s.NTriDiag = 0;
  EXPECT_EQ(Quietly([&] { return CreateGclDMFT(c.s, c.H, c.psi, nullptr, nullptr, 0.0, &Gcl, nullptr); }), 1);
}

TEST(DMFTLoop, DysonRoadNeedsItsPerturbation) {
  Cluster c(1);
  c.s.DysonPerturbation = 1;
  DMFTChains none(4);
  // Null operators and tails must be refused with a message once the Dyson option is on, instead
  // of being used.
  EXPECT_EQ(CapturedStdout([&] {
              EXPECT_EQ(DMFTClusterChains(c.s, c.H, c.psi, nullptr, nullptr, 0, none.data(), nullptr), 1);
            }),
            "Error in DMFTClusterChains: the Dyson perturbation needs its operators and chains\n");
}

TEST(DMFTLoop, DysonPerturbationChainsKeepTheOccupations) {
  // A bath of 3 val and 3 con levels cut to one level per chain: the tails go to the Dyson
  // Lanczos, which still starts from c|psi> and c+|psi>.
  DMFTSettings s = Settings(1);
  s.DysonPerturbation = 1;
  s.NGCluster = 6;
  BADoubleTriDiagonalMatrixType bath = MakeBath(4, 4);
  BADoubleTriDiagonalMatrixType cut{};
  DMFTOperators V(4);
  DMFTChains tails(4);
  ASSERT_EQ(
      Quietly([&] { return createGBathBATruncandVPerturbation(s, bath, &cut, V.data(), tails.data()); }), 0);
  OperatorType H{};
  ASSERT_EQ(BADoubleTriDiagonalMatrixToAndersonImpurityOperator(&H, cut, cut, s.U, 0.3), 0);
  WaveFunctionType psi{};
  // One con and one val level match the bath cut with NBath = 1, so psi and H share 8 modes.
  ASSERT_EQ(CreateWaveFunctionDMFTSecond(&psi, 1, 1, 10), 0);
  double eps = 1e-14;
  ASSERT_EQ(Quietly([&] { return LanczosGroundState(H, &psi, &eps, 1e-13, 0, nullptr, 0); }), 0);
  const std::vector<double> rho = Density(psi);
  DMFTChains chains(4);
  ASSERT_EQ(Quietly([&] {
              return DMFTClusterChains(s, H, psi, V.data(), tails.data(), 0, chains.data(), nullptr);
            }),
            0);
  // The tails alter the later chain entries but not the start vectors, so b[0] squared still gives
  // n and 1 - n as it does without the perturbation.
  const double expected[4] = {rho[0], rho[1], 1 - rho[0], 1 - rho[1]};
  for (int j = 0; j < 4; ++j) EXPECT_NEAR(chains[j].b[0] * chains[j].b[0], expected[j], 1e-10);
  FreeOperator(&H);
  WaveFunctionFree(&psi);
  FreeDMFTBath(&cut);
  FreeDMFTBath(&bath);
}

TEST(DMFTLoop, InitializeReadsSettingsG0AndStartValues) {
  TempFile settings("dmft_init_settings.txt");
  TempFile g0("dmft_init_g0.dat");
  const std::string stem = TestTempPath("dmft_init_");
  {
    FILE* f = std::fopen(settings.CPath(), "w");
    ASSERT_NE(f, nullptr);
    // The settings are read by position: the G0 file first, then three file stems, then the
    // numbers. Inserting or dropping a line shifts all that follow.
    std::fprintf(f, "%s\n%s\n%s\n%s\n", g0.CPath(), stem.c_str(), stem.c_str(), stem.c_str());
    std::fputs(
        "1\n0.2\n0\n0.01\n0\n2\n1\n10\n0\n0\n30\n8\n0.5\n2\n1\n1\n100\n-5\n5\n0.1\n1e-12\n1e-12\n50\n10\n",
        f);
    // Closing writes out the buffered text before initializeDMFT opens the file.
    std::fclose(f);
  }
  DMFTSettings s;
  AndersonMatrixType G0{};
  ListOfPoles Sigma{};
  WaveFunctionType psi{};
  std::string printed =
      CapturedStdout([&] { EXPECT_EQ(initializeDMFT(settings.CPath(), &s, &G0, &Sigma, &psi), 1); });
  EXPECT_NE(
      printed.find("Fatal Error in initializeDMFTReadG0\n Failed to read G0 from file " + g0.Path() + "\n"),
      std::string::npos);
  // After the failure G0 holds no memory, so the same record can be passed to the next call.
  EXPECT_EQ(G0.a, nullptr);
  AndersonMatrixType star = MakeStar({0, 0.1, -1, 1}, {1, 0.5, 0.5});
  ASSERT_EQ(Quietly([&] { return FilePrintPlainAndersonMatrix(star, g0.CPath(), "w"); }), 0);
  // Now that G0 exists the call succeeds. No self-energy or wave function is stored under the
  // stem, so both come from the fall-backs: one zero pole and a new function of 2(1 + 1) + 4 = 8
  // modes.
  printed = CapturedStdout([&] { EXPECT_EQ(initializeDMFT(settings.CPath(), &s, &G0, &Sigma, &psi), 0); });
  EXPECT_NE(printed.find("\nSettings of self-consistent DMFT calculation\n"), std::string::npos);
  EXPECT_STREQ(G0.name, "G0");
  // The chemical potential comes from the second number of the settings file, 0.2.
  EXPECT_EQ(G0.mu, 0.2);
  EXPECT_EQ(Sigma.N, 1u);
  EXPECT_EQ(psi.NFermion, 8u);
  FreeAndersonMatrix(&G0);
  FreeListOfPoles(&Sigma);
  WaveFunctionFree(&psi);
  FreeAndersonMatrix(&star);
  FreeDMFTSettings(&s);
  TempFile missing("dmft_init_missing.txt");
  printed = CapturedStdout([&] { EXPECT_EQ(initializeDMFT(missing.CPath(), &s, &G0, &Sigma, &psi), 1); });
  EXPECT_NE(printed.find("Fatal Error in initializeDMFT\n Failed to read DMFT Settings from file " +
                         missing.Path()),
            std::string::npos);
}
