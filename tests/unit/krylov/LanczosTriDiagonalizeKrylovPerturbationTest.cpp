// The perturbation-expansion chain: level 0 (norm, normalisation, truncation, progress line),
// then the stop with everything released; refusals.
#include <gtest/gtest.h>

#include <string>

#include "../kernels/KernelTestUtil.h"
#include "TestSupport.h"
#include "krylov/LanczosTriDiagonalizeKrylovPerturbation.h"

namespace {

using namespace kerneltest;

// The perturbation chain runs on an expansion with a single member, and the test compares its
// whole printed text, its return value and the state it leaves in the outputs. Any change of
// wording or column width therefore fails here as well. The same operator, matrix and basis array
// then serve two calls that must return 2 with one error line each.
TEST(LanczosTriDiagonalizeKrylovPerturbation, BuildsLevelZeroThenStops) {
  WaveFunctionPerturbationType psi{1, 1, nullptr};
  ASSERT_EQ(WaveFunctionPerturbationInitAll(&psi, 4, 0, 0, 3), 0);
  // The amplitudes 3 and -4 give a norm of 5, and 1e-12 becomes 2e-13 after normalisation, far
  // under the threshold of 1e-10. That is why the expected progress line shows 3 determinants and
  // then 2.
  for (const auto& [mask, c] : State{{1, 3.0}, {2, -4.0}, {4, 1e-12}}) {
    const auto det = MaskToDet(mask, 4);
    ASSERT_EQ(WaveFunctionPerturbationAddElement(&psi, det.data(), 0, 0, c.real(), 0), 0);
  }
  OperatorPerturbationType H{1, {}};
  ASSERT_EQ(InitOperator(&H.O), 0);
  TriDiagonalMatrixType M{};
  M.N = 3;
  ASSERT_EQ(InitTriDiagonalMatrix(&M), 0);
  // Non-zero leftovers, so that the zeros checked further down must have been written by the call.
  M.a[2] = M.b[1] = 9;
  WaveFunctionPerturbationType basis[3] = {};
  const std::string out = CapturedStdout([&] {
    ScopedVerbosity lines(0x100);
    EXPECT_EQ(LanczosTriDiagonalizeKrylovPerturbation(H, psi, 1e-10, &M, basis), 1);
  });
  EXPECT_EQ(
      out,
      "Start of LanczosTriDiagonalizeKrylovPerturbation\nStill to correct for complex systems\n"
      "BasisSetSize:            3            2 | M.a[  0]         :  0.00000E+00\n"
      "Error in LanczosTriDiagonalizeKrylovPerturbation: the chain beyond level 0 is not implemented\n");
  for (const WaveFunctionPerturbationType& b : basis) EXPECT_EQ(b.Order, nullptr);
  // For N levels, a has N + 1 entries and b has N, hence the different loop bounds.
  for (unsigned i = 0; i <= 3; ++i) EXPECT_EQ(M.a[i], 0.0);
  for (unsigned i = 0; i < 3; ++i) EXPECT_EQ(M.b[i], 0.0);
  // Refused: no member of order 0, a negative threshold.
  WaveFunctionPerturbationType none{1, 0, nullptr};
  WaveFunctionPerturbationType start{2, 2, nullptr};
  ASSERT_EQ(WaveFunctionPerturbationInitAll(&start, 4, 0, 0, 3), 0);
  const std::string refused = CapturedStdout([&] {
    EXPECT_EQ(LanczosTriDiagonalizeKrylovPerturbation(H, none, 1e-10, &M, basis), 2);
    EXPECT_EQ(LanczosTriDiagonalizeKrylovPerturbation(H, start, -1, &M, basis), 2);
  });
  EXPECT_EQ(refused,
            "Error in LanczosTriDiagonalizeKrylovPerturbation: the expansion has no member of order 0\n"
            "Error in LanczosTriDiagonalizeKrylovPerturbation: Epsilon must be a non-negative number\n");
  FreeTriDiagonalMatrix(&M);
  FreeOperator(&H.O);
}

}  // namespace
