// The single-state Lanczos search against the exact spectrum of the Hubbard dimer, with and
// without lower states, in the growing and the fixed-basis form.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../kernels/DenseEigen.h"
#include "TestSupport.h"
#include "groundstate/LanczosGroundState.h"
#include "kernels/PsiOperatorPsi.h"
#include "wavefunction/DeterminantRestriction.h"
#include "wavefunction/WaveFunctionNorms.h"

namespace {

using namespace kerneltest;

constexpr double kZero = 2.220446049250313e-14;

double Overlap(const WaveFunctionType& a, const WaveFunctionType& b) {
  return RealWaveFunctionDotProduct(&a, &b);
}

TEST(LanczosGroundState, HubbardDimerGroundStateFromOneDeterminantGrowsItsBasis) {
  // t = 1, U = 4, two electrons: E0 = (U - sqrt(U^2 + 16 t^2)) / 2 = 2 - 2 sqrt(2). Two
  // threads: thousands of tiny parallel regions suffer from a full team on a busy machine.
  Threads threads(2);
  OperatorType H = BuildOperator(4, 0, HubbardDimerTerms(1.0, 4.0));
  WaveFunctionType psi = MakeState(4, {{0x3, 1.0}}, false);
  double eps = 2.220446049250313e-12;
  StdoutCapture capture;
  ASSERT_EQ(LanczosGroundState(H, &psi, &eps, kZero, 0.0, nullptr, 0), 0);
  const std::string out = capture.Text();
  EXPECT_NEAR(PsiHermitianOperatorPsi(H, psi), 2.0 - 2.0 * std::sqrt(2.0), 1e-10);
  EXPECT_NEAR(RealWaveFunctionCalculateNorm(psi), 1.0, 1e-12);
  EXPECT_GT(psi.N, 1u);
  EXPECT_NE(out.find("BasisSetSize After Expansion:"), std::string::npos) << out;
  EXPECT_NE(out.find("NumberOfLaczosCycles:"), std::string::npos);

  // With the ground state as the lower state, a doublon on site 0 reaches the antisymmetric
  // doublon state at U = 4 (the covalent triplet has no weight on it), orthogonal to psi.
  WaveFunctionType next = MakeState(4, {{0x3, 1.0}}, false);
  ASSERT_EQ(Quietly([&] { return LanczosGroundStateRR(H, &next, &eps, kZero, 0.0, &psi, 1); }), 0);
  EXPECT_NEAR(PsiHermitianOperatorPsi(H, next), 4.0, 1e-9);
  EXPECT_NEAR(Overlap(psi, next), 0.0, 1e-10);
  FreeOperator(&H);
  WaveFunctionFree(&psi);
  WaveFunctionFree(&next);
}

TEST(LanczosGroundState, FixedBasisSolvesInsideTheGivenSectorAndEigenstatesStopAtOnce) {
  const auto terms = HubbardDimerTerms(1.0, 4.0);
  const Eigen exact = SectorEigen(4, 2, terms);
  Threads threads(2);
  OperatorType H = BuildOperator(4, 0, terms);
  // Every determinant of the sector, none of the others.
  State start;
  for (size_t b = 0; b < exact.basis.size(); ++b) start[exact.basis[b]] = 0.1 * double(b + 1);
  WaveFunctionType psi = MakeState(4, start, false);
  const uint32_t N = psi.N;
  double eps = 2.220446049250313e-12;
  ASSERT_EQ(Quietly([&] { return LanczosGroundStateConserveBasisRR(H, &psi, &eps, kZero, 0.0, nullptr, 0); }),
            0);
  EXPECT_EQ(psi.N, N);
  EXPECT_NEAR(PsiHermitianOperatorPsi(H, psi), exact.values[0], 1e-10);

  // An exact eigenstate passes the first test: no growth line is printed.
  WaveFunctionType eigen = MakeState(4, EigenState(exact, 0), false);
  StdoutCapture capture;
  ASSERT_EQ(LanczosGroundStateRR(H, &eigen, &eps, kZero, 0.0, nullptr, 0), 0);
  const std::string out = capture.Text();
  EXPECT_EQ(out.find("BasisSetSize"), std::string::npos) << out;
  FreeOperator(&H);
  WaveFunctionFree(&psi);
  WaveFunctionFree(&eigen);
}

// A phase on the hopping of the dimer can be gauged away: the complex and the mixed operator
// have the real operator's ground energy. Restricting the growth to one up and one down
// electron keeps that energy and every determinant inside the restriction.
TEST(LanczosGroundState, ComplexKindsAndRestrictedGrowth) {
  Threads threads(2);
  const cplx phase = std::polar(1.0, 0.7);
  std::vector<Term> complexTerms, mixedTerms;
  for (unsigned s = 0; s < 2; ++s) {
    complexTerms.push_back({{An(2 + s), Cr(s)}, -phase, true});
    complexTerms.push_back({{An(s), Cr(2 + s)}, -std::conj(phase), true});
  }
  mixedTerms = complexTerms;
  for (unsigned site = 0; site < 2; ++site) {
    const Term u = {{An(2 * site + 1), Cr(2 * site + 1), An(2 * site), Cr(2 * site)}, cplx(4.0), true};
    complexTerms.push_back(u);
    mixedTerms.push_back({u.codes, u.value, false});
  }
  const double E0 = 2.0 - 2.0 * std::sqrt(2.0);
  for (const auto* terms : {&complexTerms, &mixedTerms}) {
    OperatorType H = BuildOperator(4, 0, *terms);
    ASSERT_EQ(H.QComplex, terms == &complexTerms ? 1u : 2u);
    for (bool complexStart : {false, true}) {
      WaveFunctionType psi = MakeState(4, {{0x3, 1.0}}, complexStart);
      double eps = 2.220446049250313e-12;
      StdoutCapture capture;
      ASSERT_EQ(LanczosGroundState(H, &psi, &eps, kZero, 0.0, nullptr, 0), 0);
      const std::string out = capture.Text();
      // Only the complex/complex solver reports its extra energy lines.
      EXPECT_EQ(out.find("Extra: E ") != std::string::npos, terms == &complexTerms) << out;
      EXPECT_EQ(psi.QComplex, 1u);
      EXPECT_NEAR(PsiHermitianOperatorPsi(H, psi), E0, 1e-10);
      WaveFunctionFree(&psi);
    }
    FreeOperator(&H);
  }

  OperatorType H = BuildOperator(4, 0, HubbardDimerTerms(1.0, 4.0));
  DeterminantRestrictionType R{};
  ASSERT_EQ(InitDeterminantRestriction(&R, 2, 4, 0), 0);
  R.masks[0][0] = MaskToDet(0x5, 4)[0];  // up modes 0 and 2
  R.masks[1][0] = MaskToDet(0xA, 4)[0];  // down modes 1 and 3
  for (unsigned g = 0; g < 2; ++g) R.minocc[g] = R.maxocc[g] = 1;
  WaveFunctionType psi = MakeState(4, {{0x3, 1.0}}, false);
  double eps = 2.220446049250313e-12;
  ASSERT_EQ(Quietly([&] { return LanczosGroundStateRestricted(H, &psi, R, &eps, kZero, 0.0, nullptr, 0); }),
            0);
  EXPECT_NEAR(PsiHermitianOperatorPsi(H, psi), E0, 1e-10);
  for (uint32_t e = 1; e <= psi.N; ++e) EXPECT_EQ(QDetNotRestricted(WaveFunctionDet(psi, e), 4, 0, 1, R), 1);
  FreeDeterminantRestriction(&R);
  FreeOperator(&H);
  WaveFunctionFree(&psi);
}

// The Sz = 0 states of two electrons on the dimer have the distinct energies 2 - 2 sqrt(2), 0
// (the triplet), U = 4 and 2 + 2 sqrt(2); a start on them alone finds the lowest three in
// turn. (Degenerate levels would not do: one start vector sees one state of each level.) The
// four-state sector is used up within every Lanczos cycle, so the cycle must stop where its
// Krylov space closes: the rounding left there differs from run to run on several threads,
// and a cycle that went on with it ended on a wrong state about once in a hundred runs.
TEST(LanczosEigenSystem, LowestStatesOfTheSectorOneAfterTheOtherOnAnyThreadCount) {
  OperatorType H = BuildOperator(4, 0, HubbardDimerTerms(1.0, 4.0));
  WaveFunctionType psi = MakeState(4, {{0x3, 1.0}, {0x6, 0.7}, {0x9, -0.4}, {0xC, 0.2}}, false);
  const double expected[3] = {2.0 - 2.0 * std::sqrt(2.0), 0.0, 4.0};
  for (int run = 0; run < 200; ++run) {
    Threads threads(run < 100 ? 2 : 4);
    WaveFunctionType out[3];
    double eps = 2.220446049250313e-12;
    const int status = Quietly([&] { return LanczosEigenSystem(H, psi, out, &eps, kZero, 3); });
    ASSERT_EQ(status, 0) << "run " << run;
    for (unsigned i = 0; i < 3; ++i) {
      ASSERT_NEAR(PsiHermitianOperatorPsi(H, out[i]), expected[i], 1e-9) << "run " << run << " state " << i;
      for (unsigned j = 0; j < i; ++j) ASSERT_NEAR(Overlap(out[i], out[j]), 0.0, 1e-9) << "run " << run;
    }
    for (auto& f : out) WaveFunctionFree(&f);
  }
  WaveFunctionFree(&psi);
  FreeOperator(&H);
}

TEST(LanczosGroundState, RefusesBadArguments) {
  OperatorType H = BuildOperator(4, 0, HubbardDimerTerms(1.0, 4.0));
  WaveFunctionType wide = MakeState(6, {{0x3, 1.0}}, false);
  WaveFunctionType empty = MakeState(4, {}, false);
  WaveFunctionType complexPsi = MakeState(4, {{0x3, 1.0}}, true);
  double eps = 1e-12;
  StdoutCapture capture;
  EXPECT_EQ(LanczosGroundStateRR(H, &wide, &eps, kZero, 0.0, nullptr, 0), 1);
  EXPECT_EQ(LanczosGroundStateRR(H, &empty, &eps, kZero, 0.0, nullptr, 0), 1);
  EXPECT_EQ(LanczosGroundStateCC(H, &complexPsi, &eps, kZero, 0.0, nullptr, 0), 1);
  EXPECT_EQ(LanczosGroundStateRR(H, &empty, nullptr, kZero, 0.0, nullptr, 0), 1);
  const std::string out = capture.Text();
  EXPECT_NE(out.find("Error in LanczosGroundStateRR"), std::string::npos) << out;
  EXPECT_NE(out.find("Error in LanczosGroundStateCC"), std::string::npos) << out;
  FreeOperator(&H);
  for (WaveFunctionType* f : {&wide, &empty, &complexPsi}) WaveFunctionFree(f);
}

}  // namespace
