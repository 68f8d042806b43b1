// The single-state Lanczos search against the exact spectrum of the Hubbard dimer, with and
// without lower states, in the growing and the fixed-basis form.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../kernels/DenseEigen.h"
#include "groundstate/LanczosGroundState.h"
#include "kernels/PsiOperatorPsi.h"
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
  testing::internal::CaptureStdout();
  ASSERT_EQ(LanczosGroundState(H, &psi, &eps, kZero, 0.0, nullptr, 0), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NEAR(PsiHermitianOperatorPsi(H, psi), 2.0 - 2.0 * std::sqrt(2.0), 1e-10);
  EXPECT_NEAR(RealWaveFunctionCalculateNorm(psi), 1.0, 1e-12);
  EXPECT_GT(psi.N, 1u);
  EXPECT_NE(out.find("BasisSetSize After Expansion:"), std::string::npos) << out;
  EXPECT_NE(out.find("NumberOfLaczosCycles:"), std::string::npos);

  // With the ground state as the lower state, a doublon on site 0 reaches the antisymmetric
  // doublon state at U = 4 (the covalent triplet has no weight on it), orthogonal to psi.
  WaveFunctionType next = MakeState(4, {{0x3, 1.0}}, false);
  testing::internal::CaptureStdout();
  ASSERT_EQ(LanczosGroundStateRR(H, &next, &eps, kZero, 0.0, &psi, 1), 0);
  testing::internal::GetCapturedStdout();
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
  testing::internal::CaptureStdout();
  ASSERT_EQ(LanczosGroundStateConserveBasisRR(H, &psi, &eps, kZero, 0.0, nullptr, 0), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(psi.N, N);
  EXPECT_NEAR(PsiHermitianOperatorPsi(H, psi), exact.values[0], 1e-10);

  // An exact eigenstate passes the first test: no growth line is printed.
  WaveFunctionType eigen = MakeState(4, EigenState(exact, 0), false);
  testing::internal::CaptureStdout();
  ASSERT_EQ(LanczosGroundStateRR(H, &eigen, &eps, kZero, 0.0, nullptr, 0), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("BasisSetSize"), std::string::npos) << out;
  FreeOperator(&H);
  WaveFunctionFree(&psi);
  WaveFunctionFree(&eigen);
}

TEST(LanczosGroundState, RefusesBadArguments) {
  OperatorType H = BuildOperator(4, 0, HubbardDimerTerms(1.0, 4.0));
  WaveFunctionType wide = MakeState(6, {{0x3, 1.0}}, false);
  WaveFunctionType empty = MakeState(4, {}, false);
  WaveFunctionType complexPsi = MakeState(4, {{0x3, 1.0}}, true);
  double eps = 1e-12;
  testing::internal::CaptureStdout();
  EXPECT_EQ(LanczosGroundStateRR(H, &wide, &eps, kZero, 0.0, nullptr, 0), 1);
  EXPECT_EQ(LanczosGroundStateRR(H, &empty, &eps, kZero, 0.0, nullptr, 0), 1);
  EXPECT_EQ(LanczosGroundState(H, &complexPsi, &eps, kZero, 0.0, nullptr, 0), 1);
  EXPECT_EQ(LanczosGroundStateRR(H, &empty, nullptr, kZero, 0.0, nullptr, 0), 1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Error in LanczosGroundStateRR"), std::string::npos) << out;
  EXPECT_NE(out.find("Error in LanczosGroundState:"), std::string::npos) << out;
  FreeOperator(&H);
  for (WaveFunctionType* f : {&wide, &empty, &complexPsi}) WaveFunctionFree(f);
}

}  // namespace
