// Operator products: checked against matrix products on a complete fermion Fock space, the
// adjoint rule (A B)^+ = B^+ A^+, idempotent fermion number operators and commutators with
// known results.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>

#include "TestSupport.h"
#include "operator/FockMatrix.h"
#include "operator/OperatorAlgebra.h"
#include "operator/OperatorProduct.h"

using namespace fock;

namespace {

// A random complex operator of terms up to length maxLength over nf fermions and nb bosons.
OperatorType RandomOperator(unsigned nf, unsigned nb, unsigned maxLength, unsigned seed) {
  // Strings have 1 to maxLength codes. Each code is a creator or an annihilator on one of nf + nb
  // modes, the bosons numbered after the fermions. Every second term gets an imaginary part, so
  // real and complex terms meet in one operator. Codes may repeat or stand in any order, which
  // gives normal ordering real work to do.
  std::mt19937 rng(seed);
  OperatorType O = Make(nf, nb, maxLength);
  EXPECT_EQ(Add(&O, {}, 0.5, -0.25), 0);
  for (int n = 0; n < 6; ++n) {
    Codes c(1 + rng() % maxLength);
    for (auto& code : c) code = static_cast<uint16_t>((rng() % 2 ? 0x8000 : 0) | rng() % (nf + nb));
    EXPECT_EQ(Add(&O, c, (rng() % 200) / 100.0 - 1.0, n % 2 ? (rng() % 200) / 100.0 - 1.0 : 0.0), 0);
  }
  return O;
}

// The matrix counterpart of a factor flag: 'D' takes the adjoint, and anything else leaves M as it
// is.
Matrix Op(const Matrix& M, char flag) {
  return flag == 'D' ? Adjoint(M) : M;
}

// [X, Y] = X Y - Y X, normal ordered and pruned.
OperatorType Commutator(const OperatorType& X, const OperatorType& Y) {
  // R first receives X Y, then Y X is subtracted by adding it with factor -1. Both products are
  // normal ordered before that, so equal strings meet in the same form and cancel. The chop then
  // removes what is left at rounding level. The caller frees R.
  OperatorType R;
  // The result must be sized for exactly these factors: the normal ordering product refuses an
  // output whose length does not match, as RefusedCalls shows.
  InitOperatorForMult(&R, 2, &X, &Y);
  EXPECT_EQ(OperatorMultiplyNormalOrder(&R, X, Y, QDetNotOrderedFcFaBcBa), 0);
  OperatorType YX;
  InitOperatorForMult(&YX, 2, &Y, &X);
  EXPECT_EQ(OperatorMultiplyNormalOrder(&YX, Y, X, QDetNotOrderedFcFaBcBa), 0);
  EXPECT_EQ(OperatorAdd(&R, YX, -1.0, 0.0), 0);
  EXPECT_EQ(OperatorChop(&R, 1e-14), 0);
  FreeOperator(&YX);
  return R;
}

// The longest string decides the table length. An empty list gives an operator of length 0 without
// terms, which stands for zero, and an empty code string is a constant.
OperatorType FromTerms(unsigned nf, unsigned nb, const std::vector<std::pair<Codes, Complex16>>& terms) {
  unsigned maxLength = 0;
  for (const auto& [codes, v] : terms) maxLength = std::max<unsigned>(maxLength, codes.size());
  OperatorType O = Make(nf, nb, maxLength);
  for (const auto& [codes, v] : terms) EXPECT_EQ(Add(&O, codes, v.re, v.im), 0);
  return O;
}

}  // namespace

// Four fermion modes span 2^4 = 16 determinants, so nothing is cut off and the matrix of a product
// equals the product of the matrices. The plain and the normal ordered result may hold different
// strings, which is why their matrices are compared and not their terms.
TEST(OperatorProduct, TwoFactorsMatchMatrixProducts) {
  const unsigned nf = 4;
  const auto basis = Basis(nf, 0, 0);
  OperatorType A = RandomOperator(nf, 0, 3, 1);
  OperatorType B = RandomOperator(nf, 0, 2, 2);
  const Matrix MA = OfOperator(A, basis), MB = OfOperator(B, basis);
  for (const char* flags : {"NN", "DN", "ND", "DD"}) {
    SCOPED_TRACE(flags);
    const Matrix expected = Product(Op(MA, flags[0]), Op(MB, flags[1]));
    OperatorType plain, ordered;
    InitOperatorForMult(&plain, 2, &A, &B);
    InitOperatorForMult(&ordered, 2, &A, &B);
    ASSERT_EQ(OperatorMultiply2(&plain, A, B, flags[0], flags[1]), 0);
    ASSERT_EQ(OperatorMultiply2NormalOrder(&ordered, A, B, flags[0], flags[1], QDetNotOrderedFcFaBcBa), 0);
    ExpectSame(OfOperator(plain, basis), expected);
    ExpectSame(OfOperator(ordered, basis), expected);
    FreeOperator(&plain);
    FreeOperator(&ordered);
  }
  FreeOperator(&A);
  FreeOperator(&B);
}

TEST(OperatorProduct, LongerProductsMatchMatrixProducts) {
  const unsigned nf = 4;
  const auto basis = Basis(nf, 0, 0);
  OperatorType F[5];
  Matrix M[5];
  for (unsigned k = 0; k < 5; ++k) {
    // The lengths alternate 1, 2, 1, 2, 1, which keeps even the five-factor product at 7 codes or
    // fewer.
    F[k] = RandomOperator(nf, 0, 1 + k % 2, 10 + k);
    M[k] = OfOperator(F[k], basis);
  }
  // The middle flag stays 'N' here, so M[1] enters the expected product without Op. The
  // combinations NDN and DND are refused, as RefusedCalls checks.
  for (const char* flags : {"NNN", "DNN", "NND"}) {
    SCOPED_TRACE(flags);
    const Matrix expected = Product(Product(Op(M[0], flags[0]), M[1]), Op(M[2], flags[2]));
    for (bool normalOrder : {false, true}) {
      OperatorType R;
      InitOperatorForMult(&R, 3, &F[0], &F[1], &F[2]);
      ASSERT_EQ(normalOrder ? OperatorMultiply3NormalOrder(&R, F[0], F[1], F[2], flags[0], flags[1], flags[2],
                                                           QDetNotOrderedFcFaBcBa)
                            : OperatorMultiply3(&R, F[0], F[1], F[2], flags[0], flags[1], flags[2]),
                0);
      ExpectSame(OfOperator(R, basis), expected);
      FreeOperator(&R);
    }
  }
  {
    // This string steers only the matrix side. The calls below repeat the four letters by hand, so
    // both places have to be changed together.
    const char* flags = "DNND";
    Matrix expected = Op(M[0], flags[0]);
    for (unsigned k = 1; k < 4; ++k) expected = Product(expected, Op(M[k], flags[k]));
    for (bool normalOrder : {false, true}) {
      OperatorType R;
      InitOperatorForMult(&R, 4, &F[0], &F[1], &F[2], &F[3]);
      ASSERT_EQ(normalOrder ? OperatorMultiply4NormalOrder(&R, F[0], F[1], F[2], F[3], 'D', 'N', 'N', 'D',
                                                           QDetNotOrderedFcFaBcBa)
                            : OperatorMultiply4(&R, F[0], F[1], F[2], F[3], 'D', 'N', 'N', 'D'),
                0);
      ExpectSame(OfOperator(R, basis), expected);
      FreeOperator(&R);
    }
  }
  {
    // As with four factors, the letters in the calls must match this string. The third factor
    // stays 'N', because a 'D' there is refused.
    const char* flags = "NDNDN";
    Matrix expected = Op(M[0], flags[0]);
    for (unsigned k = 1; k < 5; ++k) expected = Product(expected, Op(M[k], flags[k]));
    for (bool normalOrder : {false, true}) {
      OperatorType R;
      InitOperatorForMult(&R, 5, &F[0], &F[1], &F[2], &F[3], &F[4]);
      ASSERT_EQ(normalOrder ? OperatorMultiply5NormalOrder(&R, F[0], F[1], F[2], F[3], F[4], 'N', 'D', 'N',
                                                           'D', 'N', QDetNotOrderedFcFaBcBa)
                            : OperatorMultiply5(&R, F[0], F[1], F[2], F[3], F[4], 'N', 'D', 'N', 'D', 'N'),
                0);
      // The longest product adds up the most contributions, so its tolerance is given explicitly.
      ExpectSame(OfOperator(R, basis), expected, 1e-11);
      FreeOperator(&R);
    }
  }
  for (OperatorType& O : F) FreeOperator(&O);
}

// A boson mode has no upper limit on its occupation, so no finite matrix represents it exactly.
// Both sides are brought to normal order instead, where equal operators have equal terms.
TEST(OperatorProduct, AdjointOfAProductWithBosons) {
  // (A B)^+ = B^+ A^+, compared term by term after normal ordering.
  OperatorType A = RandomOperator(3, 2, 3, 21);
  OperatorType B = RandomOperator(3, 2, 3, 22);
  OperatorType AB, BdAd, ABd;
  InitOperatorForMult(&AB, 2, &A, &B);
  InitOperatorForMult(&BdAd, 2, &B, &A);
  ASSERT_EQ(OperatorMultiplyNormalOrder(&AB, A, B, QDetNotOrderedFcFaBcBa), 0);
  // The flags belong to the argument positions: the first 'D' conjugates B and the second A.
  ASSERT_EQ(OperatorMultiply2NormalOrder(&BdAd, B, A, 'D', 'D', QDetNotOrderedFcFaBcBa), 0);
  ASSERT_EQ(OperatorConjugateTransposeNormalOrder(AB, &ABd, QDetNotOrderedFcFaBcBa), 0);
  EXPECT_EQ(QOperatorEqual(&ABd, &BdAd, 1e-12), 1u);
  // A B differs from its own adjoint, which shows that the comparison above can tell two operators
  // apart.
  EXPECT_EQ(QOperatorEqual(&AB, &BdAd, 1e-12), 0u);
  // A^+ A is Hermitian.
  OperatorType AdA;
  InitOperatorForMult(&AdA, 2, &A, &A);
  ASSERT_EQ(OperatorMultiply2NormalOrder(&AdA, A, A, 'D', 'N', QDetNotOrderedFcFaBcBa), 0);
  EXPECT_TRUE(isOperatorAlmostHermitian(AdA, 1e-12));
  for (OperatorType* O : {&A, &B, &AB, &BdAd, &ABd, &AdA}) FreeOperator(O);
}

TEST(OperatorProduct, NumberOperatorsAndCommutators) {
  // Fermions take modes 0 to 3, so the boson is mode 4.
  const unsigned nf = 4, nb = 1, b = 4;
  // n n = n for a fermion.
  OperatorType n = FromTerms(nf, nb, {{Written({Cr(1), An(1)}), {1.0, 0.0}}});
  OperatorType nn;
  InitOperatorForMult(&nn, 2, &n, &n);
  ASSERT_EQ(OperatorMultiplyNormalOrder(&nn, n, n, QDetNotOrderedFcFaBcBa), 0);
  OperatorChop(&nn, 1e-14);
  // A tolerance of zero is possible because the coefficients are products of ones. n n = c+ c c+ c
  // = c+ c - c+ c+ c c, and the last string vanishes because it creates the same fermion twice.
  EXPECT_EQ(QOperatorEqual(&nn, &n, 0.0), 1u);
  FreeOperator(&nn);

  struct Case {
    const char* what;
    std::vector<std::pair<Codes, Complex16>> x, y, expected;
  };
  // Written takes a string in the order it is read on paper, while strings of a single code need
  // no conversion. Example for the boson: b b+ b+ = b+ b+ b + 2 b+, so after subtracting b+ b+ b
  // only 2 b+ remains.
  const Case cases[] = {
      {"[n_1, c+_1] = c+_1", {{Written({Cr(1), An(1)}), {1, 0}}}, {{{Cr(1)}, {1, 0}}}, {{{Cr(1)}, {1, 0}}}},
      {"[n_1, c+_2] = 0", {{Written({Cr(1), An(1)}), {1, 0}}}, {{{Cr(2)}, {1, 0}}}, {}},
      // [c+_i c_j, c+_k c_l] = delta_jk c+_i c_l - delta_il c+_k c_j with i=0, j=1, k=1, l=0
      {"[c+_0 c_1, c+_1 c_0] = n_0 - n_1",
       {{Written({Cr(0), An(1)}), {1, 0}}},
       {{Written({Cr(1), An(0)}), {1, 0}}},
       {{Written({Cr(0), An(0)}), {1, 0}}, {Written({Cr(1), An(1)}), {-1, 0}}}},
      // Spin of one orbital (0 up, 1 down): [S+, S-] = 2 Sz.
      {"[S+, S-] = 2 Sz",
       {{Written({Cr(0), An(1)}), {1, 0}}},
       {{Written({Cr(1), An(0)}), {1, 0}}},
       {{Written({Cr(0), An(0)}), {1, 0}}, {Written({Cr(1), An(1)}), {-1, 0}}}},
      {"[Sz, S+] = S+",
       {{Written({Cr(0), An(0)}), {0.5, 0}}, {Written({Cr(1), An(1)}), {-0.5, 0}}},
       {{Written({Cr(0), An(1)}), {1, 0}}},
       {{Written({Cr(0), An(1)}), {1, 0}}}},
      {"[b, b+ b] = b", {{{An(b)}, {1, 0}}}, {{Written({Cr(b), An(b)}), {1, 0}}}, {{{An(b)}, {1, 0}}}},
      {"[b, b+ b+] = 2 b+", {{{An(b)}, {1, 0}}}, {{Written({Cr(b), Cr(b)}), {1, 0}}}, {{{Cr(b)}, {2, 0}}}},
      {"[i c+_2 c_3, c+_3] = i c+_2",
       {{Written({Cr(2), An(3)}), {0, 1}}},
       {{{Cr(3)}, {1, 0}}},
       {{{Cr(2)}, {0, 1}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OperatorType X = FromTerms(nf, nb, c.x), Y = FromTerms(nf, nb, c.y), E = FromTerms(nf, nb, c.expected);
    OperatorType R = Commutator(X, Y);
    // R has room for strings as long as both factors together and E only for its own longest one,
    // so equality has to depend on the terms and not on the table sizes.
    EXPECT_EQ(QOperatorEqual(&R, &E, 1e-14), 1u);
    for (OperatorType* O : {&X, &Y, &E, &R}) FreeOperator(O);
  }
  FreeOperator(&n);
}

TEST(OperatorProduct, DocumentedStringsAndCoefficients) {
  OperatorType A = FromTerms(4, 0, {{{2, 0x8001}, {2, 0}}});  // 2 c+_1 c_2
  OperatorType B = FromTerms(4, 0, {{{0x8003}, {1, 0}}});     // c+_3
  for (char aset : {'N', 'D'}) {
    OperatorType R;
    InitOperatorForMult(&R, 2, &A, &B);
    ASSERT_EQ(OperatorMultiply2(&R, A, B, aset, 'N'), 0);
    const auto terms = Terms(R);
    ASSERT_EQ(terms.size(), 1u);
    // The codes of the right factor come first because it acts first. Conjugating A reverses its
    // string and flips the top bit of each code: {2, 0x8001} becomes {1, 0x8002}, that is c+_2
    // c_1. The real coefficient 2 * 1 stays 2 in both cases.
    EXPECT_EQ(terms.begin()->first, aset == 'N' ? Codes({0x8003, 2, 0x8001}) : Codes({0x8003, 1, 0x8002}));
    EXPECT_EQ(terms.begin()->second.re, 2.0);
    FreeOperator(&R);
  }
  FreeOperator(&A);
  FreeOperator(&B);

  // (1 + 2i) c_0 times 3 (a constant): 3 + 6i, conjugated 3 - 6i (and the string conjugated).
  OperatorType C = FromTerms(2, 0, {{{0}, {1, 2}}});
  OperatorType K = FromTerms(2, 0, {{{}, {3, 0}}});
  for (char aset : {'N', 'D'}) {
    OperatorType R;
    InitOperatorForMult(&R, 2, &C, &K);
    ASSERT_EQ(OperatorMultiply2(&R, C, K, aset, 'N'), 0);
    const Complex16 v = Value(R, {static_cast<uint16_t>(aset == 'N' ? 0 : 0x8000)});
    EXPECT_EQ(v.re, 3.0);
    EXPECT_EQ(v.im, aset == 'N' ? 6.0 : -6.0);
    EXPECT_EQ(R.l[1].QComplex, 1u);
    // The single term has length 1 + 0 = 1, so the one table in use is complex and the operator
    // counts as complex, not mixed.
    EXPECT_EQ(R.QComplex, 1u);
    FreeOperator(&R);
  }
  // A factor without terms adds nothing.
  OperatorType Empty = Make(2, 0, 1);
  // This R serves the rest of the test. It is freed before each new InitOperatorForMult.
  OperatorType R;
  InitOperatorForMult(&R, 2, &C, &Empty);
  ASSERT_EQ(OperatorMultiply(&R, C, Empty), 0);
  EXPECT_TRUE(Terms(R).empty());
  FreeOperator(&R);

  // c_1 c+_1 normal ordered: the contraction lands in the constant.
  OperatorType c1 = FromTerms(2, 0, {{{1}, {1, 0}}});
  OperatorType cd1 = FromTerms(2, 0, {{{0x8001}, {1, 0}}});
  InitOperatorForMult(&R, 2, &c1, &cd1);
  ASSERT_EQ(OperatorMultiplyNormalOrder(&R, c1, cd1, QDetNotOrderedFcFaBcBa), 0);
  // c_1 c+_1 = 1 - c+_1 c_1 gives two terms, the constant 1 and the string {1, 0x8001} with -1.
  EXPECT_EQ(Terms(R).size(), 2u);
  EXPECT_EQ(Value(R, {}).re, 1.0);
  EXPECT_EQ(Value(R, {1, 0x8001}).re, -1.0);
  // The scaled product scales what R held before, too: (1 - n + 1 - n) * 0.5.
  ASSERT_EQ(OperatorMultiplyScaledNormalOrder(&R, c1, cd1, 0.5, 0.0, QDetNotOrderedFcFaBcBa), 0);
  // The constant is (1 + 1) * 0.5 = 1 and the string (-1 - 1) * 0.5 = -1, the same values as
  // before the call. Scaling the new product alone would give 1.5 and -1.5.
  EXPECT_EQ(Value(R, {}).re, 1.0);
  EXPECT_EQ(Value(R, {1, 0x8001}).re, -1.0);
  FreeOperator(&R);
  for (OperatorType* O : {&C, &K, &Empty, &c1, &cd1}) FreeOperator(O);
}

TEST(OperatorProduct, RefusedCalls) {
  OperatorType A = FromTerms(2, 0, {{{0x8000}, {1, 0}}});
  OperatorType B = FromTerms(2, 0, {{{1}, {1, 0}}});
  // Length 3 is too long for A B but fits A B A exactly, so the three-factor cases below fail on
  // their flags and not on the length.
  OperatorType R = Make(2, 0, 3);  // one longer than A B needs
  struct Case {
    const char* says;
    // A lambda without captures converts to this plain function pointer, so each case receives R,
    // A and B as arguments.
    int (*call)(OperatorType*, const OperatorType&, const OperatorType&);
  };
  const Case cases[] = {
      {"Length of output operator does not match in OperatorMultiply2NormalOrder",
       [](OperatorType* r, const OperatorType& a, const OperatorType& b) {
         return OperatorMultiplyNormalOrder(r, a, b, QDetNotOrderedFcFaBcBa);
       }},
      {"in OperatorMultiply2 unrecognized input for Aset and or Bset",
       [](OperatorType* r, const OperatorType& a, const OperatorType& b) {
         // Flags are case sensitive: a lower case 'n' is refused like any other unknown letter.
         return OperatorMultiply2(r, a, b, 'n', 'N');
       }},
      {"in OperatorMultiply3 Still to do",
       [](OperatorType* r, const OperatorType& a, const OperatorType& b) {
         // Each letter is valid on its own here; it is the combination that is refused, with a
         // different message than the unknown letter 'X' gets.
         return OperatorMultiply3(r, a, b, a, 'N', 'D', 'N');
       }},
      {"in OperatorMultiply3 Still to do",
       [](OperatorType* r, const OperatorType& a, const OperatorType& b) {
         return OperatorMultiply3(r, a, b, a, 'D', 'N', 'D');
       }},
      {"in OperatorMultiply3 unrecognized input for Aset Bset and or Cset",
       [](OperatorType* r, const OperatorType& a, const OperatorType& b) {
         return OperatorMultiply3(r, a, b, a, 'N', 'N', 'X');
       }},
      {"shares its term tables", [](OperatorType* r, const OperatorType&,
                                    const OperatorType& b) { return OperatorMultiply(r, *r, b); }},
  };
  // All cases share one R. Each call must return 1, name its reason and leave R without terms, so
  // no case can affect the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    const std::string printed = CapturedStdout([&] { EXPECT_EQ(c.call(&R, A, B), 1); });
    EXPECT_NE(printed.find(c.says), std::string::npos);
    EXPECT_TRUE(Terms(R).empty());
  }
  ASSERT_EQ(OperatorMultiply(&R, A, B), 0);  // the plain product accepts a longer result
  EXPECT_EQ(Terms(R).size(), 1u);
  FreeOperator(&R);

  // A conjugated middle factor of a five-factor product is refused by the three-factor step.
  InitOperatorForMult(&R, 5, &A, &A, &A, &A, &A);
  const std::string printed =
      CapturedStdout([&] { EXPECT_EQ(OperatorMultiply5(&R, A, A, A, A, A, 'N', 'N', 'D', 'N', 'N'), 1); });
  // The outer function adds its own message, so the log names both the step that failed and the
  // product it belonged to.
  EXPECT_NE(printed.find("OperatorMultiply3 failed in OperatorMultiply5"), std::string::npos);
  FreeOperator(&R);
  FreeOperator(&A);
  FreeOperator(&B);
}

TEST(OperatorProduct, InPlaceProducts) {
  OperatorType A = FromTerms(3, 0, {{{0x8000}, {1, 0}}, {{}, {2, 0}}});  // c+_0 + 2
  OperatorType B = FromTerms(3, 0, {{{0}, {1, 0}}});                     // c_0
  OperatorSetName(&A, "Hop");
  // A restriction is filled in by hand so that the product has something to drop. One mask byte is
  // enough for 3 modes. The test does not free these arrays itself.
  A.Restrictions.count = 1;
  A.Restrictions.NFermion = 3;
  A.Restrictions.NWord = 1;
  A.Restrictions.minocc = static_cast<uint32_t*>(std::calloc(1, sizeof(uint32_t)));
  A.Restrictions.maxocc = static_cast<uint32_t*>(std::calloc(1, sizeof(uint32_t)));
  A.Restrictions.masks = static_cast<unsigned char**>(std::calloc(1, sizeof(unsigned char*)));
  A.Restrictions.masks[0] = static_cast<unsigned char*>(std::calloc(1, 1));
  // (c+_0 + 2) c_0 = c+_0 c_0 + 2 c_0, with length 1 + 1 = 2. The result replaces A under its old
  // name, but the restrictions are gone.
  ASSERT_EQ(OperatorMultiplyNormalOrderInline(&A, B, QDetNotOrderedFcFaBcBa), 0);
  EXPECT_STREQ(A.Name, "Hop");
  EXPECT_EQ(A.Restrictions.count, 0u);
  EXPECT_EQ(A.MaxLength, 2u);
  EXPECT_EQ(Value(A, {0, 0x8000}).re, 1.0);  // c+_0 c_0
  EXPECT_EQ(Value(A, {0}).re, 2.0);
  // A A with A itself as the second factor.
  const auto basis = Basis(3, 0, 0);
  // The matrix has to be taken now, because the next call overwrites A.
  const Matrix M = OfOperator(A, basis);
  // Both factors and the result are the same object, so the product must be complete before A is
  // replaced.
  ASSERT_EQ(OperatorMultiplyInline(&A, A), 0);
  ExpectSame(OfOperator(A, basis), Product(M, M));
  // A failed product leaves the operand as it was.
  OperatorType Wide = FromTerms(5, 0, {{{4}, {1, 0}}});
  const auto before = Terms(A);
  Quietly([&] { EXPECT_EQ(OperatorMultiplyInline(&A, Wide), 1); });
  EXPECT_EQ(Terms(A).size(), before.size());
  // A has held strings of up to 2 + 2 = 4 codes since it was squared; a product that went through
  // would have raised this to 5.
  EXPECT_EQ(A.MaxLength, 4u);
  for (OperatorType* O : {&A, &B, &Wide}) FreeOperator(O);
}
