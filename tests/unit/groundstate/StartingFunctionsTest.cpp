// Random starting states: their basis, their orthonormality and the refusals.
#include <set>

#include "TestSupport.h"
#include "core/Random.h"
#include "groundstate/GroundStateTestUtil.h"
#include "groundstate/StartingFunctions.h"
#include "wavefunction/GramSchmidt.h"

namespace {

using namespace gstest;

// The basis is every allowed determinant: C(8, 3) = 56 of 8 modes with 3 occupied.
TEST(StartingFunctions, SmallSystemsHoldEveryAllowedDeterminant) {
  ScopedVerbosity quiet(0);
  for (bool complex : {false, true}) {
    OperatorType H =
        kerneltest::BuildOperator(8, 0, complex ? Ring(8, 1, {1, -1, 0, 0, 0, 0, 0, 0}) : Ring(8, 1));
    DeterminantRestrictionType r = ParticleNumber(8, 3);
    std::vector<WaveFunctionType> psi(3);
    ASSERT_EQ(CreateStartingFunctions(H, 3, r, psi.data(), 5), 0);
    EXPECT_EQ(psi[0].N, 56u);
    EXPECT_EQ(psi[0].NBitsKey, 5u);
    EXPECT_EQ(psi[0].QComplex != 0, complex);
    for (uint32_t e = 1; e <= psi[0].N; ++e) {
      EXPECT_EQ(__builtin_popcount(kerneltest::DetToMask(WaveFunctionDet(psi[0], e), 8)), 3);
    }
    for (unsigned i = 1; i < 3; ++i) EXPECT_EQ(psi[i].Determinant, psi[0].Determinant);
    ExpectOrthonormal(psi.data(), 3, 1e-12);
    BlockWaveFunctionFree(psi.data(), 3);
    FreeDeterminantRestriction(&r);
    FreeOperator(&H);
  }
}

// A lowered budget of the complete start, restored when the scope ends.
class ScopedCompleteStartBudget {
 public:
  explicit ScopedCompleteStartBudget(size_t bytes) { SetCompleteStartBudget(bytes); }
  ~ScopedCompleteStartBudget() { SetCompleteStartBudget(0); }
};

// Whatever the number of modes, a sector the solve can carry is started from all of it:
// C(26, 4) = 14950 determinants, beyond the bit patterns of the small-system enumeration.
TEST(StartingFunctions, EverySectorThatFitsStartsComplete) {
  ScopedVerbosity quiet(0);
  OperatorType H = kerneltest::BuildOperator(26, 0, Ring(26, 1));
  DeterminantRestrictionType r = ParticleNumber(26, 4);
  std::vector<WaveFunctionType> psi(2);
  ASSERT_EQ(CreateStartingFunctions(H, 2, r, psi.data(), 10), 0);
  EXPECT_EQ(psi[0].N, 14950u);
  // 14950 determinants on 2^10 heads would be chains of 15: the key list grows to eight a head.
  EXPECT_EQ(psi[0].NBitsKey, 11u);
  std::set<kerneltest::Mask> basis;
  for (uint32_t e = 1; e <= psi[0].N; ++e) {
    const kerneltest::Mask m = kerneltest::DetToMask(WaveFunctionDet(psi[0], e), 26);
    EXPECT_EQ(__builtin_popcountll(m), 4);
    basis.insert(m);
  }
  EXPECT_EQ(basis.size(), 14950u);
  ExpectOrthonormal(psi.data(), 2, 1e-12);
  BlockWaveFunctionFree(psi.data(), 2);
  FreeDeterminantRestriction(&r);
  FreeOperator(&H);
}

// Beyond the bound the determinants are drawn, with one warning that the start holds only part
// of the sector, where H has several blocks there: a ring over the first eight modes and levels
// of their own on the last four. The draw asks the counter: total 9 of 12 modes with 2..4 in the
// first four and 6..8 in the other eight (the shape of a charge-transfer cluster) cannot be met
// by filling the first group while the others allow it, so no draw fails, and every drawn
// determinant and its image under H obey the restrictions.
TEST(StartingFunctions, BeyondTheBoundDeterminantsAreDrawnWithinTheRestrictions) {
  ScopedCompleteStartBudget budget(1);
  ScopedVerbosity stages(0x2);
  std::vector<kerneltest::Term> terms = Ring(8, 1);
  for (unsigned k = 8; k < 12; ++k) terms.push_back({{kerneltest::An(k), kerneltest::Cr(k)}, 0.1 * k, false});
  OperatorType H = kerneltest::BuildOperator(12, 0, terms);
  DeterminantRestrictionType r;
  ASSERT_EQ(InitDeterminantRestriction(&r, 3, 12, 0), 0);
  r.masks[0][0] = 0xff, r.masks[0][1] = 0xf0, r.minocc[0] = r.maxocc[0] = 9;
  r.masks[1][0] = 0xf0, r.minocc[1] = 2, r.maxocc[1] = 4;
  r.masks[2][0] = 0x0f, r.masks[2][1] = 0xf0, r.minocc[2] = 6, r.maxocc[2] = 8;
  for (unsigned seed : {1u, 2u, 3u}) {
    SharedSrand(seed);
    std::vector<WaveFunctionType> psi(2);
    StdoutCapture capture;
    ASSERT_EQ(CreateStartingFunctions(H, 2, r, psi.data(), 6), 0);
    const std::string out = capture.Text();
    const std::string warning = "the start holds a random part of them";
    ASSERT_NE(out.find("the start restrictions allow 160 determinants"), std::string::npos) << out;
    EXPECT_EQ(out.find(warning), out.rfind(warning)) << "warned more than once";
    EXPECT_GT(psi[0].N, 2u);
    for (uint32_t e = 1; e <= psi[0].N; ++e)
      EXPECT_EQ(QDetNotRestricted(WaveFunctionDet(psi[0], e), 12, 0, psi[0].NWord, r), 1);
    ExpectOrthonormal(psi.data(), 2, 1e-12);
    BlockWaveFunctionFree(psi.data(), 2);
  }
  FreeDeterminantRestriction(&r);
  FreeOperator(&H);
}

// More states than determinants: a warning, and the surplus states are zero.
TEST(StartingFunctions, MoreStatesThanDeterminants) {
  OperatorType H = kerneltest::BuildOperator(4, 0, HubbardDimer(1, 4));
  DeterminantRestrictionType r = ParticleNumber(4, 1);  // 4 determinants
  std::vector<WaveFunctionType> psi(6);
  StdoutCapture capture;
  ASSERT_EQ(CreateStartingFunctions(H, 6, r, psi.data(), 4), 0);
  EXPECT_NE(capture.Text().find("Warning: Number of states to find larger"), std::string::npos);
  ExpectOrthonormal(psi.data(), 4, 1e-12);
  for (unsigned i = 4; i < 6; ++i) EXPECT_EQ(Dot(psi[i], psi[i]).real(), 0.0);
  BlockWaveFunctionFree(psi.data(), 6);
  FreeDeterminantRestriction(&r);
  FreeOperator(&H);
}

// Restrictions nobody can satisfy, whatever the number of modes, and restrictions of the wrong
// size.
TEST(StartingFunctions, RefusesImpossibleRestrictions) {
  ScopedVerbosity quiet(0);
  for (unsigned n : {8u, 26u}) {
    OperatorType H = kerneltest::BuildOperator(n, 0, Ring(n, 1));
    // Modes 0 and 1 both occupied, yet mode 0 empty.
    DeterminantRestrictionType r;
    ASSERT_EQ(InitDeterminantRestriction(&r, 2, n, 0), 0);
    r.masks[0][0] = 0xc0;
    r.minocc[0] = r.maxocc[0] = 2;
    r.masks[1][0] = 0x80;
    r.minocc[1] = r.maxocc[1] = 0;
    std::vector<WaveFunctionType> psi(1);
    const std::string out =
        CapturedStdout([&] { EXPECT_EQ(CreateStartingFunctions(H, 1, r, psi.data(), 4), 1); });
    EXPECT_NE(out.find("the restrictions allow no determinant"), std::string::npos) << out;
    DeterminantRestrictionType wrong = ParticleNumber(n + 1, 2);
    Quietly([&] {
      EXPECT_EQ(CreateStartingFunctions(H, 1, wrong, psi.data(), 4), 1);
      EXPECT_EQ(CreateStartingFunctions(H, 1, r, psi.data(), 40), 1);
    });
    EXPECT_EQ(CreateStartingFunctions(H, 0, r, nullptr, 4), 0);
    FreeDeterminantRestriction(&wrong);
    FreeDeterminantRestriction(&r);
    FreeOperator(&H);
  }
}

}  // namespace
