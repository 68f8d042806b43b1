// The mean onsite energy of chosen modes set by OperatorSetOnsiteEnergy: terms written c c+ count
// with the opposite sign, complex tables get a complex shift, and nothing else changes.
#include <gtest/gtest.h>

#include "core/Owned.h"
#include "operator/FockMatrix.h"
#include "operator/OnsiteEnergy.h"
#include "operator/OperatorAlgebra.h"
#include "operator/OperatorRotation.h"

using namespace fock;

namespace {

using OwnedOperator = Owned<OperatorType, FreeOperator>;

TEST(OnsiteEnergy, MeanOfListedModesBecomesE) {
  struct Case {
    bool complex;
    const char* what;
  };
  for (const Case& c : {Case{false, "real"}, Case{true, "complex"}}) {
    OwnedOperator O(Make(4, 0, 2));
    ASSERT_EQ(Add(O.get(), Written({Cr(0), An(0)}), 1.0, c.complex ? 2.0 : 0.0), 0);
    // c(1) c+(1) = 1 - n(1): its coefficient 3 counts as -3 in the mean.
    ASSERT_EQ(Add(O.get(), Written({An(1), Cr(1)}), 3.0), 0);
    ASSERT_EQ(Add(O.get(), Written({Cr(2), An(2)}), 7.0), 0);
    ASSERT_EQ(Add(O.get(), Written({Cr(0), An(3)}), 0.5), 0);
    const uint16_t modes[2] = {0, 1};
    const Complex16 before = OperatorTraceAverage(*O, modes, 2);
    EXPECT_DOUBLE_EQ(before.re, (1.0 - 3.0) / 2) << c.what;
    ASSERT_EQ(OperatorSetOnsiteEnergy(O.get(), 2.5, modes, 2), 0);
    const Complex16 after = OperatorTraceAverage(*O, modes, 2);
    EXPECT_NEAR(after.re, 2.5, 1e-15) << c.what;
    EXPECT_NEAR(after.im, 0.0, 1e-15) << c.what;
    // The shift 2.5 - avg lands on the c+ c terms; the c c+ term, mode 2 and the hopping stay.
    const Complex16 shift{2.5 - before.re, -before.im};
    const Complex16 n0 = Value(*O, Written({Cr(0), An(0)}));
    EXPECT_NEAR(n0.re, 1.0 + shift.re, 1e-15) << c.what;
    EXPECT_NEAR(n0.im, (c.complex ? 2.0 : 0.0) + shift.im, 1e-15) << c.what;
    EXPECT_NEAR(Value(*O, Written({Cr(1), An(1)})).re, shift.re, 1e-15) << c.what;
    EXPECT_EQ(Value(*O, Written({An(1), Cr(1)})).re, 3.0) << c.what;
    EXPECT_EQ(Value(*O, Written({Cr(2), An(2)})).re, 7.0) << c.what;
    EXPECT_EQ(Value(*O, Written({Cr(0), An(3)})).re, 0.5) << c.what;
  }
}

TEST(OnsiteEnergy, OperatorsWithoutPairTermsAndEmptyListsStayUnchanged) {
  OwnedOperator constant(Make(2, 0, 1));
  ASSERT_EQ(Add(constant.get(), {}, 4.0), 0);
  const uint16_t modes[1] = {0};
  ASSERT_EQ(OperatorSetOnsiteEnergy(constant.get(), 1.0, modes, 1), 0);
  EXPECT_EQ(Terms(*constant).size(), 1u);
  OwnedOperator O(Make(2, 0, 2));
  ASSERT_EQ(Add(O.get(), Written({Cr(0), An(0)}), 1.0), 0);
  ASSERT_EQ(OperatorSetOnsiteEnergy(O.get(), 5.0, modes, 0), 0);
  EXPECT_EQ(Value(*O, Written({Cr(0), An(0)})).re, 1.0);
}

TEST(OperatorRotation, BosonTermsAreFound) {
  OwnedOperator fermions(Make(2, 1, 2));
  ASSERT_EQ(Add(fermions.get(), Written({Cr(0), An(1)}), 1.0), 0);
  EXPECT_FALSE(OperatorHasBosonTerms(*fermions));
  OwnedOperator bosons(Make(2, 1, 2));
  ASSERT_EQ(Add(bosons.get(), Written({Cr(0), An(1)}), 1.0), 0);
  ASSERT_EQ(Add(bosons.get(), Written({An(2)}), 1.0), 0);
  EXPECT_TRUE(OperatorHasBosonTerms(*bosons));
}

}  // namespace
