// The operator of a perturbation expansion on expansions: member-wise application, the start
// expansion, and the products that are not available yet.
#include <gtest/gtest.h>

#include "KernelTestUtil.h"
#include "TestSupport.h"
#include "kernels/OperatorPsiPerturbation.h"
#include "operator/StartWaveFunctionOnsiteEnergy.h"
#include "wavefunction/WaveFunctionConstruction.h"

namespace {

using namespace kerneltest;

// Onsite energies e_m n_m on four fermion modes.
OperatorPerturbationType OnsiteOperator(uint32_t perturbations) {
  // Indexed by mode. The expected numbers in the tests are sums of these over the occupied modes,
  // so a change here has to be carried over to them.
  const double energies[] = {3.0, 1.0, 2.0, 0.5};
  std::vector<Term> terms;
  // Annihilation acts first, then creation on the same mode, which is the number operator: a term
  // gives its energy if the mode is full and nothing if it is empty.
  for (unsigned m = 0; m < 4; ++m) terms.push_back(Term{{An(m), Cr(m)}, energies[m], false});
  return OperatorPerturbationType{perturbations, BuildOperator(4, 0, terms, 2)};
}

TEST(OperatorPsiPerturbation, AppliesTheOperatorToEveryMemberInItsBasis) {
  OperatorPerturbationType O = OnsiteOperator(2);
  WaveFunctionPerturbationType psi{};
  // Both sizes must be set before WaveFunctionPerturbationInitAll, which takes only the record and
  // the layout numbers and so has to read them from the record.
  psi.NPerturbation = 2;
  psi.NOrder = 2;
  ASSERT_EQ(WaveFunctionPerturbationInitAll(&psi, 4, 0, 0, 3), 0);
  // Member (1, 1) holds modes {0, 2} with 0.5 and {3} with -1; member (0, 0) mode {1} with 2.
  const auto d02 = MaskToDet(0b0101, 4), d3 = MaskToDet(0b1000, 4), d1 = MaskToDet(0b0010, 4);
  ASSERT_EQ(WaveFunctionPerturbationAddElement(&psi, d02.data(), 1, 1, 0.5, 0), 0);
  ASSERT_EQ(WaveFunctionPerturbationAddElement(&psi, d3.data(), 1, 1, -1.0, 0), 0);
  ASSERT_EQ(WaveFunctionPerturbationAddElement(&psi, d1.data(), 0, 0, 2.0, 0), 0);

  WaveFunctionPerturbationType out{};
  // The operator is diagonal, so a member's basis is closed under it and the projection loses
  // nothing.
  ASSERT_EQ(OperatorPsiPerturbationConserveBasis(O, psi, &out), 0);
  ASSERT_EQ(out.NPerturbation, 2u);
  ASSERT_EQ(out.NOrder, 2u);
  double re = 0, im = 0;
  WaveFunctionPerturbationPrefactorDet(out, d02.data(), 1, 1, &re, &im);
  // Modes 0 and 2 cost 3.0 + 2.0 = 5.0, so 0.5 becomes 2.5. Mode 3 costs 0.5 and turns -1 into
  // -0.5; mode 1 costs 1.0 and leaves 2 unchanged.
  EXPECT_DOUBLE_EQ(re, 0.5 * (3.0 + 2.0));
  WaveFunctionPerturbationPrefactorDet(out, d3.data(), 1, 1, &re, &im);
  EXPECT_DOUBLE_EQ(re, -0.5);
  WaveFunctionPerturbationPrefactorDet(out, d1.data(), 0, 0, &re, &im);
  EXPECT_DOUBLE_EQ(re, 2.0);
  // No element was added to member (1, 0), so it has to come out empty rather than be skipped or
  // filled from a neighbour.
  EXPECT_EQ(out.Order[1][0].N, 0u);
  // The output goes in two steps, values and then framework, while psi, built element by element,
  // gets the full free afterwards.
  WaveFunctionPerturbationFreeValues(&out);
  WaveFunctionPerturbationFreeFramework(&out);
  WaveFunctionPerturbationFree(&psi);
  FreeOperator(&O.O);
}

TEST(OperatorPsiPerturbation, StartExpansionHoldsTheOnsiteStartState) {
  OperatorPerturbationType O = OnsiteOperator(3);
  WaveFunctionPerturbationType psi{};
  // The order count 3 is passed in, whereas the number of perturbations is taken from the
  // operator.
  ASSERT_EQ(CreateStartWaveFunctionPerturbationOnsiteEnergy(O, &psi, 3, 2, 0, 5), 0);
  EXPECT_EQ(psi.NPerturbation, 3u);
  EXPECT_EQ(psi.NOrder, 3u);
  WaveFunctionType reference{};
  ASSERT_EQ(CreateStartWaveFunctionOnsiteEnergy(O.O, &reference, 2, 0, 5), 0);
  // The plain start state is made with the same trailing arguments 2, 0, 5, so the two must agree
  // with tolerance 0.0.
  EXPECT_EQ(QWaveFunctionEqual(psi.Order[0][0], reference, 0.0), 1);
  // Order 0 was compared above. The members of the higher orders are empty but already carry the
  // mode count and the real kind, ready to take elements.
  for (uint32_t k = 1; k < 3; ++k) {
    for (uint32_t j = 0; j < PerturbationOptions(3, k); ++j) {
      EXPECT_EQ(psi.Order[k][j].N, 0u);
      EXPECT_EQ(psi.Order[k][j].NFermion, 4u);
      EXPECT_EQ(psi.Order[k][j].QComplex, 0u);
    }
  }
  WaveFunctionFree(&reference);
  WaveFunctionPerturbationFree(&psi);

  // Zero orders are refused with code 1 and a message. The record is still passed to the full free
  // afterwards, so the failed call must leave it in a state that can be released.
  WaveFunctionPerturbationType empty{};
  const std::string out = CapturedStdout(
      [&] { EXPECT_EQ(CreateStartWaveFunctionPerturbationOnsiteEnergy(O, &empty, 0, 2, 0, 5), 1); });
  EXPECT_NE(out.find("Error in CreateStartWaveFunctionPerturbationOnsiteEnergy"), std::string::npos);
  WaveFunctionPerturbationFree(&empty);
  FreeOperator(&O.O);
}

TEST(OperatorPsiPerturbation, ProductsNotAvailableReportFailure) {
  OperatorPerturbationType O = OnsiteOperator(1);
  WaveFunctionPerturbationType psi{};
  psi.NPerturbation = 1;
  psi.NOrder = 1;
  ASSERT_EQ(WaveFunctionPerturbationInitAll(&psi, 4, 0, 0, 3), 0);
  WaveFunctionPerturbationType out{};
  double re = 0, im = 0;
  const std::string text = CapturedStdout([&] {
    EXPECT_EQ(OperatorPsiPerturbation(O, psi, &out), 1);
    EXPECT_EQ(PsiOperatorPsiPerturbation(O, psi, &re, &im), 1);
    EXPECT_EQ(PsiHermitianOperatorSqrPsiPerturbation(O, psi, &re), 1);
    EXPECT_EQ(PsiOperatorPsiPerturbationMatrix(O, &psi, 1, nullptr), 1);
  });
  // The whole output is compared, so a call prints its single line and nothing more. A product
  // that becomes available has to leave this test.
  EXPECT_EQ(text, "to do\nto do\nto do\nto do\n");
  // The refused product builds no framework, hence no free for out.
  EXPECT_EQ(out.Order, nullptr);
  WaveFunctionPerturbationFree(&psi);
  FreeOperator(&O.O);
}

}  // namespace
