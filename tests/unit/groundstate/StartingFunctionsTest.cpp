// Random starting states: their basis, their orthonormality and the refusals.
#include "TestSupport.h"
#include "groundstate/GroundStateTestUtil.h"
#include "groundstate/StartingFunctions.h"
#include "wavefunction/GramSchmidt.h"

namespace {

using namespace gstest;

// Below 25 modes the basis is every allowed determinant: C(8, 3) = 56 of 8 modes with 3 occupied.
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

// From 25 modes on the determinants are drawn; every one obeys the restrictions.
TEST(StartingFunctions, LargeSystemsDrawAllowedDeterminants) {
  ScopedVerbosity quiet(0);
  OperatorType H = kerneltest::BuildOperator(26, 0, Ring(26, 1));
  DeterminantRestrictionType r = ParticleNumber(26, 4);
  std::vector<WaveFunctionType> psi(2);
  ASSERT_EQ(CreateStartingFunctions(H, 2, r, psi.data(), 10), 0);
  EXPECT_GT(psi[0].N, 2u);
  for (uint32_t e = 1; e <= psi[0].N; ++e) {
    EXPECT_EQ(QDetNotRestricted(WaveFunctionDet(psi[0], e), 26, 0, psi[0].NWord, r), 1);
  }
  ExpectOrthonormal(psi.data(), 2, 1e-12);
  BlockWaveFunctionFree(psi.data(), 2);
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

// Restrictions nobody can satisfy, on both paths, and restrictions of the wrong size.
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
    EXPECT_NE(out.find(n < 25 ? "the restrictions allow no determinant" : "Cannot fullfill all restrictions"),
              std::string::npos)
        << out;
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
