// Elementary operator builders: names, kinds, the number-operator square against its
// algebraic expansion and the Hermiticity of the random one-particle operator.
#include <gtest/gtest.h>

#include <cstring>

#include "builders/ElementaryOperators.h"
#include "core/Random.h"
#include "operator/OperatorAlgebra.h"

namespace {

// Owns a built operator for one test.
struct Built {
  // Value-initialised so the destructor has a defined record to free even when a failed ASSERT
  // leaves the test before this operator was built.
  OperatorType op{};
  ~Built() { FreeOperator(&op); }
};

// Codes are listed in stored order, rightmost ladder operator first, so {2, kCr | 1} reads the
// weight of a+_1 a_2.
double Coefficient(const OperatorType& op, std::initializer_list<uint16_t> codes) {
  return RealOperatorPrefactorLader(op, codes.begin(), static_cast<unsigned>(codes.size()));
}

// Set on a mode index to mark creation; a bare index means annihilation.
constexpr uint16_t kCr = 0x8000;

TEST(ElementaryOperators, NamesAndSingleTerms) {
  Built create, number, identity, empty;
  ASSERT_EQ(CreateOperatorCreate(4, 2, &create.op), 0);
  EXPECT_STREQ(create.op.Name, "Creation operator on site 2");
  EXPECT_EQ(Coefficient(create.op, {kCr | 2}), 1.0);
  ASSERT_EQ(CreateOperatorNumber(4, 1, 2, &number.op), 0);
  EXPECT_STREQ(number.op.Name, "Number operator a^{+}_(1) a_(2)");
  EXPECT_EQ(number.op.l[2].N, 1u);
  EXPECT_EQ(Coefficient(number.op, {2, kCr | 1}), 1.0);
  ASSERT_EQ(CreateOperatorIdentity(4, &identity.op), 0);
  // The identity has no ladder operators, so its single weight of 1 sits in the length-zero block.
  EXPECT_EQ(identity.op.MaxLength, 0u);
  EXPECT_EQ(identity.op.l[0].VRe[0], 1.0);
  EXPECT_EQ(identity.op.NWord, 1u);
  // An empty list, with null arrays and count 0, still succeeds and yields a length-one block
  // without terms.
  ASSERT_EQ(CreateOperatorCreateList(9, nullptr, nullptr, nullptr, 0, &empty.op), 0);
  EXPECT_STREQ(empty.op.Name, "Cr");
  EXPECT_EQ(empty.op.MaxLength, 1u);
  EXPECT_EQ(empty.op.l[1].N, 0u);
  EXPECT_EQ(empty.op.NWord, 2u);
}

TEST(ElementaryOperators, ListWeightsAccumulateAndDecideTheKind) {
  // Entries 0 and 1 name the same pair (1, 3), so their weights merge to 1.0 + 2.0 = 3.0 and three
  // entries leave two stored terms.
  const uint16_t cr[] = {1, 1, 2};
  const uint16_t an[] = {3, 3, 2};
  const double re[] = {1.0, 2.0, 0.5};
  // An imaginary part this small still has to give a real operator, while 1e-3 at the same
  // position makes it complex.
  const double tiny[] = {0.0, 1e-308, 0.0};
  const double small[] = {0.0, 1e-3, 0.0};
  Built real, complex;
  ASSERT_EQ(CreateOperatorCreateAnnihilateList(4, cr, an, re, tiny, 3, &real.op), 0);
  EXPECT_STREQ(real.op.Name, "CrAn");
  EXPECT_EQ(real.op.QComplex, 0u);
  EXPECT_EQ(real.op.l[2].N, 2u);
  EXPECT_EQ(Coefficient(real.op, {3, kCr | 1}), 3.0);
  EXPECT_EQ(Coefficient(real.op, {2, kCr | 2}), 0.5);
  ASSERT_EQ(CreateOperatorCreateAnnihilateList(4, cr, an, re, small, 3, &complex.op), 0);
  EXPECT_EQ(complex.op.l[2].QComplex, 1u);
  const uint16_t term[] = {3, kCr | 1};
  const Complex16 z = ComplexOperatorPrefactorLader(complex.op, term, 2);
  EXPECT_EQ(z.re, 3.0);
  EXPECT_EQ(z.im, 1e-3);
}

// N^2 = sum_a n_a + 2 sum_{a<b} n_a n_b for fermions (n_a^2 = n_a).
TEST(ElementaryOperators, NumberSquareMatchesItsExpansion) {
  // With one mode there is no pair a < b, so the square reduces to the number operator and the
  // length-four block stays empty.
  const uint16_t one[] = {3};
  Built single, number;
  ASSERT_EQ(CreateOperatorNumberShellSqr(4, 1, one, &single.op), 0);
  EXPECT_STREQ(single.op.Name, "Number operator squared");
  EXPECT_EQ(single.op.l[4].N, 0u);
  ASSERT_EQ(CreateOperatorNumberShell(4, 1, one, &number.op), 0);
  EXPECT_EQ(QOperatorEqual(&single.op, &number.op, 1e-14), 1u);

  const uint16_t two[] = {0, 2};
  Built square, expansion;
  ASSERT_EQ(CreateOperatorNumberShellSqr(4, 2, two, &square.op), 0);
  ASSERT_EQ(CreateOperatorNumberShell(4, 2, two, &expansion.op), 0);
  // The pair term has four ladder operators, so a block of that length is set up before the term
  // is added.
  ASSERT_EQ(InitOperatorFixedLength(&expansion.op, 4, 8), 0);
  // n_0 n_2 written c+_0 c_0 c+_2 c_2 is stored rightmost first.
  const uint16_t pair[] = {2, kCr | 2, 0, kCr | 0};
  // Two modes form one pair, which carries the factor 2: with both occupied, 1 + 1 + 2 = 4 = 2^2.
  ASSERT_EQ(RealOperatorAddLaderNormalOrder(&expansion.op, pair, 4, 2.0, QDetNotOrderedFcFaBcBa), 0);
  EXPECT_EQ(QOperatorEqual(&square.op, &expansion.op, 1e-14), 1u);
}

TEST(ElementaryOperators, RandomOperatorIsHermitian) {
  // The fixed seed makes a failing draw repeatable.
  SharedSrand(7);
  for (uint32_t complexFlag : {0u, 1u}) {
    Built random;
    ASSERT_EQ(CreateRandomTwoParticleOperator(5, complexFlag, &random.op), 0);
    EXPECT_EQ(random.op.l[2].QComplex, complexFlag);
    EXPECT_NE(QOperatorHermitian(random.op, 0.0), 0u) << complexFlag;
    // Each of the 5 x 5 creation-annihilation pairs has its own term.
    EXPECT_EQ(random.op.l[2].N, 25u);
    // The constant lies in V or VRe depending on that block's own QComplex, so the flag picks the
    // array to read. Its value is minus the number of modes.
    const double constant = random.op.l[0].QComplex ? random.op.l[0].V[0].re : random.op.l[0].VRe[0];
    EXPECT_EQ(constant, -5.0);
    // Diagonal weights are twice one draw's weight, so within [-1, 1].
    for (uint16_t i = 0; i < 5; ++i) EXPECT_LE(std::abs(Coefficient(random.op, {i, uint16_t(kCr | i)})), 1.0);
  }
  // Without modes no pairs remain, yet the constant term is still stored, with value 0.
  Built none;
  ASSERT_EQ(CreateRandomTwoParticleOperator(0, 0, &none.op), 0);
  EXPECT_EQ(none.op.l[2].N, 0u);
  EXPECT_EQ(none.op.l[0].N, 1u);
  EXPECT_EQ(none.op.l[0].VRe[0], 0.0);
}

}  // namespace
