// Normal ordering: the (anti)commutation relations, the documented reorderings, and random
// strings whose normal-ordered form must act on every Fock state exactly as the raw string.
#include <gtest/gtest.h>

#include <random>

#include "TestSupport.h"
#include "operator/FockMatrix.h"
#include "operator/NormalOrder.h"

using namespace fock;

namespace {

struct NamedOrder {
  const char* name;
  NormalOrderPredicate order;
};
const NamedOrder kOrders[] = {{"FcFaBcBa", QDetNotOrderedFcFaBcBa},
                              {"FcFaBaBc", QDetNotOrderedFcFaBaBc},
                              {"FaFcBaBc", QDetNotOrderedFaFcBaBc},
                              {"FaFcBcBa", QDetNotOrderedFaFcBcBa}};

int AddNormal(OperatorType* O, const Codes& c, double re, double im, NormalOrderPredicate order) {
  return OperatorAddLaderNormalOrder(O, c.data(), static_cast<unsigned>(c.size()), re, im, order);
}

// The sum of the two written products x y + sign * y x, normal ordered.
std::map<Codes, Complex16> Bracket(unsigned nf, unsigned nb, uint16_t x, uint16_t y, double sign,
                                   NormalOrderPredicate order) {
  OperatorType O = Make(nf, nb, 2);
  EXPECT_EQ(AddNormal(&O, Written({x, y}), 1.0, 0.0, order), 0);
  EXPECT_EQ(AddNormal(&O, Written({y, x}), sign, 0.0, order), 0);
  EXPECT_EQ(OperatorChop(&O, 1e-14), 0);
  auto terms = Terms(O);
  FreeOperator(&O);
  return terms;
}

// The bracket is the constant 1 when delta is true, else nothing.
void ExpectDelta(const std::map<Codes, Complex16>& bracket, bool delta) {
  if (!delta) {
    EXPECT_TRUE(bracket.empty());
    return;
  }
  ASSERT_EQ(bracket.size(), 1u);
  EXPECT_EQ(bracket.begin()->first, Codes{});
  EXPECT_EQ(bracket.begin()->second.re, 1.0);
}

}  // namespace

TEST(NormalOrder, FermionAnticommutatorsAndBosonCommutators) {
  const unsigned nf = 3, nb = 2;
  for (const NamedOrder& p : kOrders) {
    SCOPED_TRACE(p.name);
    for (unsigned i = 0; i < nf; ++i) {
      for (unsigned j = 0; j < nf; ++j) {
        // {c_i, c+_j} = delta_ij, {c_i, c_j} = {c+_i, c+_j} = 0
        ExpectDelta(Bracket(nf, nb, An(i), Cr(j), 1.0, p.order), i == j);
        EXPECT_TRUE(Bracket(nf, nb, An(i), An(j), 1.0, p.order).empty());
        EXPECT_TRUE(Bracket(nf, nb, Cr(i), Cr(j), 1.0, p.order).empty());
        // A fermion and a boson commute.
        EXPECT_TRUE(Bracket(nf, nb, An(i), Cr(nf + j % nb), -1.0, p.order).empty());
      }
    }
    for (unsigned i = nf; i < nf + nb; ++i) {
      for (unsigned j = nf; j < nf + nb; ++j) {
        // [b_i, b+_j] = delta_ij, [b_i, b_j] = 0
        ExpectDelta(Bracket(nf, nb, An(i), Cr(j), -1.0, p.order), i == j);
        EXPECT_TRUE(Bracket(nf, nb, An(i), An(j), -1.0, p.order).empty());
      }
    }
  }
}

TEST(NormalOrder, DocumentedReorderings) {
  struct Case {
    const char* what;
    NormalOrderPredicate order;
    Codes input;  // stored order
    std::map<Codes, double> expected;
  };
  const Case cases[] = {
      {"c(1) c+(1)", QDetNotOrderedFcFaBcBa, {0x8001, 1}, {{{1, 0x8001}, -1.0}, {{}, 1.0}}},
      {"c+(1) c+(1)", QDetNotOrderedFcFaBcBa, {0x8001, 0x8001}, {}},
      {"c(1) c(1)", QDetNotOrderedFcFaBcBa, {1, 1}, {}},
      {"b(2) b+(2)", QDetNotOrderedFcFaBcBa, {0x8002, 2}, {{{2, 0x8002}, 1.0}, {{}, 1.0}}},
      {"b+(2) b(2)", QDetNotOrderedFcFaBaBc, {2, 0x8002}, {{{0x8002, 2}, 1.0}, {{}, -1.0}}},
      {"c(0) c+(1) c+(0)",
       QDetNotOrderedFcFaBcBa,
       {0x8000, 0x8001, 0},
       {{{0, 0x8000, 0x8001}, 1.0}, {{0x8001}, -1.0}}},
      // A boson moves right of a fermion without sign or contraction.
      {"b(2) c+(1)", QDetNotOrderedFcFaBcBa, {0x8001, 2}, {{{2, 0x8001}, 1.0}}},
      {"c+(0) c+(1)", QDetNotOrderedFcFaBcBa, {0x8001, 0x8000}, {{{0x8000, 0x8001}, -1.0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OperatorType O = Make(2, 1, 3);
    ASSERT_EQ(AddNormal(&O, c.input, 1.0, 0.0, c.order), 0);
    const auto got = Terms(O);
    ASSERT_EQ(got.size(), c.expected.size());
    for (const auto& [codes, value] : c.expected) {
      ASSERT_EQ(got.count(codes), 1u);
      EXPECT_EQ(got.at(codes).re, value);
    }
    FreeOperator(&O);
  }
}

// Random strings of every length up to 6 over 3 fermions and 2 bosons, real and complex: the
// ordered result must be the same operator as the raw string, and every stored term must be
// in the predicate's order (no adjacent pair the predicate would still move).
TEST(NormalOrder, RandomStringsKeepTheirMatrixAndComeOutOrdered) {
  const unsigned nf = 3, nb = 2;
  const auto basis = Basis(nf, nb, 2);
  std::mt19937 rng(7);
  for (const NamedOrder& p : kOrders) {
    SCOPED_TRACE(p.name);
    for (int trial = 0; trial < 60; ++trial) {
      const unsigned L = trial % 7;
      Codes c(L);
      for (auto& code : c) code = static_cast<uint16_t>((rng() % 2 ? 0x8000 : 0) | rng() % (nf + nb));
      const bool complexValue = trial % 2 == 1;
      const Complex16 value{0.5 + trial * 0.125, complexValue ? -0.75 : 0.0};
      OperatorType O = Make(nf, nb, 6);
      // A real term already in the contraction tables, so mixed kinds are exercised too; it
      // is in the order of every predicate.
      const Codes before = Written({An(0), An(nf)});
      ASSERT_EQ(Add(&O, before, 0.25), 0);
      ASSERT_EQ(AddNormal(&O, c, value.re, value.im, p.order), 0);
      Matrix expected = OfString(c, value, nf, basis);
      for (const auto& [key, v] : OfString(before, Complex16{0.25, 0.0}, nf, basis)) {
        expected[key] += v;
      }
      ExpectSame(OfOperator(O, basis), expected);
      for (const auto& [codes, v] : Terms(O)) {
        for (size_t j = 1; j < codes.size(); ++j) {
          EXPECT_EQ(p.order(codes[j], codes[j - 1], nf), 0u) << "unsorted pair at " << j;
        }
      }
      FreeOperator(&O);
    }
  }
}

TEST(NormalOrder, WholeOperatorIsOrderedIntoTheResult) {
  const unsigned nf = 3, nb = 1;
  OperatorType A = Make(nf, nb, 4);
  ASSERT_EQ(Add(&A, {}, 2.0), 0);
  ASSERT_EQ(Add(&A, Written({An(0), Cr(0)}), 1.0), 0);
  ASSERT_EQ(Add(&A, Written({An(3), Cr(3), An(1), Cr(2)}), 0.5, 1.0), 0);
  ASSERT_EQ(Add(&A, Written({An(2), Cr(1), Cr(3)}), -1.5), 0);
  OperatorType B;
  ASSERT_EQ(InitOperatorCopySettings(&B, A), 0);
  ASSERT_EQ(NormalOrderOperator(A, &B, QDetNotOrderedFcFaBcBa), 0);
  const auto basis = Basis(nf, nb, 2);
  ExpectSame(OfOperator(B, basis), OfOperator(A, basis));
  EXPECT_EQ(B.l[4].QComplex, 1u);
  EXPECT_EQ(B.QComplex, 2u);
  FreeOperator(&B);
  FreeOperator(&A);
}

TEST(NormalOrder, RefusedInput) {
  OperatorType O = Make(2, 1, 2);
  const Codes outside{0x8003, 0};  // mode 3 does not exist
  const Codes tooLong{0, 1, 2};
  StdoutCapture capture;
  EXPECT_EQ(AddNormal(&O, outside, 1.0, 0.0, QDetNotOrderedFcFaBcBa), 1);
  EXPECT_EQ(RealOperatorAddLaderNormalOrder(&O, tooLong.data(), 3, 1.0, QDetNotOrderedFcFaBcBa), 1);
  EXPECT_EQ(ComplexOperatorAddLaderNormalOrder(&O, outside.data(), 2, 1.0, 1.0, QDetNotOrderedFcFaBcBa), 1);
  EXPECT_EQ(AddNormal(&O, {0x8000, 1}, 1.0, 0.0, nullptr), 1);
  OperatorType small = Make(2, 1, 1);
  EXPECT_EQ(NormalOrderOperator(O, &small, QDetNotOrderedFcFaBcBa), 1);
  EXPECT_EQ(NormalOrderOperator(O, &O, QDetNotOrderedFcFaBcBa), 1);
  const std::string out = capture.Text();
  EXPECT_NE(out.find("addresses mode 3"), std::string::npos);
  EXPECT_NE(out.find("no term table of length 3"), std::string::npos);
  EXPECT_NE(out.find("no ordering predicate"), std::string::npos);
  EXPECT_NE(out.find("Error in NormalOrderOperator"), std::string::npos);
  EXPECT_TRUE(Terms(O).empty());
  FreeOperator(&small);
  FreeOperator(&O);
}
