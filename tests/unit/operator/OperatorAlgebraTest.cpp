// Operator sums, scaling, adjoints, the Hermiticity and equality tests, renumbering of modes
// and onsite averages, checked against Fock-space matrices and the (anti)commutation rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "TestSupport.h"
#include "operator/FockMatrix.h"
#include "operator/OperatorAlgebra.h"

using namespace fock;

namespace {

// A random operator of terms up to length 4 over nf fermions and nb bosons, strings unordered.
OperatorType RandomOperator(unsigned nf, unsigned nb, bool complexValues, unsigned seed) {
  std::mt19937 rng(seed);
  OperatorType O = Make(nf, nb, 4);
  EXPECT_EQ(Add(&O, {}, 0.75, complexValues ? 0.5 : 0.0), 0);
  for (int n = 0; n < 12; ++n) {
    Codes c(1 + rng() % 4);
    for (auto& code : c) code = static_cast<uint16_t>((rng() % 2 ? 0x8000 : 0) | rng() % (nf + nb));
    EXPECT_EQ(Add(&O, c, (rng() % 200) / 100.0 - 1.0, complexValues ? (rng() % 200) / 100.0 - 1.0 : 0.0), 0);
  }
  return O;
}

// Only the entries whose both determinants lie in the basis: the adjoint of a truncated
// boson space is only defined there.
Matrix Within(const Matrix& M, const std::vector<std::string>& basis) {
  Matrix R;
  for (const auto& [key, v] : M) {
    const auto in = [&](const std::string& d) {
      return std::find(basis.begin(), basis.end(), d) != basis.end();
    };
    if (in(key.first) && in(key.second)) R[key] = v;
  }
  return R;
}

}  // namespace

TEST(OperatorAlgebra, ScaleKindsAndValues) {
  OperatorType O = Make(2, 0, 2);
  ASSERT_EQ(Add(&O, {}, 1.5), 0);
  ASSERT_EQ(Add(&O, Written({Cr(1), An(0)}), 2.0), 0);
  ASSERT_EQ(OperatorScale(&O, 2.0, 0.0), 0);
  EXPECT_EQ(O.QComplex, 0u);
  EXPECT_EQ(Value(O, {}).re, 3.0);
  EXPECT_EQ(Value(O, Written({Cr(1), An(0)})).re, 4.0);
  ASSERT_EQ(OperatorScale(&O, 0.0, 1.0), 0);
  EXPECT_EQ(O.QComplex, 1u);
  EXPECT_EQ(O.l[0].QComplex, 1u);
  EXPECT_EQ(O.l[2].QComplex, 1u);
  EXPECT_EQ(Value(O, {}).im, 3.0);
  EXPECT_EQ(Value(O, {}).re, 0.0);
  ASSERT_EQ(OperatorScale(&O, 1.0, 1.0), 0);  // i(1 + i) 4 = -4 + 4i
  EXPECT_EQ(Value(O, Written({Cr(1), An(0)})).re, -4.0);
  EXPECT_EQ(Value(O, Written({Cr(1), An(0)})).im, 4.0);
  FreeOperator(&O);
}

TEST(OperatorAlgebra, SumsMatchTheSumOfMatrices) {
  const unsigned nf = 3, nb = 1;
  const auto basis = Basis(nf, nb, 2);
  for (bool complexValues : {false, true}) {
    OperatorType A = RandomOperator(nf, nb, false, 1);
    OperatorType B = RandomOperator(nf, nb, complexValues, 2);
    Matrix expected = OfOperator(A, basis);
    for (const auto& [key, v] : OfOperator(B, basis)) expected[key] += v * Complex16{0.5, -2.0};
    OperatorType plain, ordered;
    ASSERT_EQ(OperatorCopy(&plain, A), 0);
    ASSERT_EQ(OperatorCopy(&ordered, A), 0);
    ASSERT_EQ(OperatorAdd(&plain, B, 0.5, -2.0), 0);
    ASSERT_EQ(OperatorAddNormalOrder(&ordered, B, 0.5, -2.0, QDetNotOrderedFcFaBcBa), 0);
    ExpectSame(OfOperator(plain, basis), expected);
    ExpectSame(OfOperator(ordered, basis), expected);
    // Adding an operator to itself reads a stable copy of it.
    Matrix twice = OfOperator(A, basis);
    for (auto& [key, v] : twice) v = v * 2.0;
    ASSERT_EQ(OperatorAdd(&A, A), 0);
    ExpectSame(OfOperator(A, basis), twice);
    ASSERT_EQ(OperatorAddNormalOrder(&A, A, 0.0, 1.0, QDetNotOrderedFcFaBcBa), 0);
    for (auto& [key, v] : twice) v = v * Complex16{1.0, 1.0};
    ExpectSame(OfOperator(A, basis), twice);
    for (OperatorType* O : {&A, &B, &plain, &ordered}) FreeOperator(O);
  }
}

TEST(OperatorAlgebra, SumKindsAndMissingTables) {
  const double zero = 2.2250738585072014e-307;
  OperatorType A = Make(4, 0, 2);
  OperatorType B = Make(4, 0, 2);
  ASSERT_EQ(Add(&B, Written({Cr(0), An(1)}), 1.0), 0);
  ASSERT_EQ(OperatorAdd(&A, B, 1.0, zero), 0);  // at the threshold: still a real add
  EXPECT_EQ(A.l[2].QComplex, 0u);
  ASSERT_EQ(OperatorAdd(&A, B, 1.0, std::nextafter(zero, 1.0)), 0);
  EXPECT_EQ(A.l[2].QComplex, 1u);
  EXPECT_EQ(Value(A, Written({Cr(0), An(1)})).re, 2.0);
  FreeOperator(&A);

  OperatorType Long = Make(4, 0, 0);
  ASSERT_EQ(InitOperatorFixedLength(&Long, 3, 5), 0);
  ASSERT_EQ(InitOperatorFixedLength(&Long, 4, 6), 0);
  ASSERT_EQ(Add(&Long, {0, 1, 2, 3}, 1.0), 0);
  ASSERT_EQ(OperatorAdd(&B, Long), 0);
  EXPECT_EQ(B.MaxLength, 4u);
  EXPECT_EQ(B.l[3].NBitsKey, 5u);
  EXPECT_EQ(B.l[4].NBitsKey, 6u);
  EXPECT_EQ(Value(B, {0, 1, 2, 3}).re, 1.0);

  // Modes beyond the target's are refused with the adder's message.
  OperatorType Wide = Make(6, 0, 1);
  ASSERT_EQ(Add(&Wide, {5}, 1.0), 0);
  const std::string printed = CapturedStdout([&] { EXPECT_EQ(OperatorAdd(&B, Wide), 1); });
  EXPECT_NE(printed.find("RealOperatorAddLader failed in OperatorAdd"), std::string::npos);
  for (OperatorType* O : {&B, &Long, &Wide}) FreeOperator(O);
}

TEST(OperatorAlgebra, TransposesAndAdjoints) {
  OperatorType O = Make(2, 0, 2);
  ASSERT_EQ(Add(&O, {0, 0x8001}, 0.0, 1.0), 0);  // i c+(1) c(0)
  OperatorType T, D;
  ASSERT_EQ(OperatorTranspose(O, &T), 0);
  ASSERT_EQ(OperatorConjugateTranspose(O, &D), 0);
  EXPECT_EQ(Value(T, {1, 0x8000}).im, 1.0);
  EXPECT_EQ(Value(D, {1, 0x8000}).im, -1.0);
  EXPECT_EQ(Terms(D).size(), 1u);
  FreeOperator(&T);
  FreeOperator(&D);
  FreeOperator(&O);

  // The adjoint's matrix is the conjugate transpose of the matrix, plain or normal ordered.
  const unsigned nf = 3, nb = 1;
  const auto basis = Basis(nf, nb, 2);
  OperatorType A = RandomOperator(nf, nb, true, 5);
  const Matrix expected = Within(Adjoint(OfOperator(A, basis)), basis);
  ASSERT_EQ(OperatorConjugateTranspose(A, &D), 0);
  ExpectSame(Within(OfOperator(D, basis), basis), expected);
  FreeOperator(&D);
  for (NormalOrderPredicate order : {QDetNotOrderedFcFaBcBa, QDetNotOrderedFcFaBaBc}) {
    ASSERT_EQ(OperatorConjugateTransposeNormalOrder(A, &D, order), 0);
    ExpectSame(Within(OfOperator(D, basis), basis), expected);
    FreeOperator(&D);
  }
  OperatorComplexConjugate(&A);
  ASSERT_EQ(OperatorTransposeNormalOrder(A, &T, QDetNotOrderedFcFaBcBa), 0);
  ExpectSame(Within(OfOperator(T, basis), basis), expected);
  FreeOperator(&T);
  FreeOperator(&A);
}

TEST(OperatorAlgebra, Hermiticity) {
  const unsigned nf = 3, nb = 1;
  const unsigned i = 0, j = 2, b = 3;
  struct Case {
    const char* what;
    std::vector<std::pair<Codes, Complex16>> terms;
    double tolerance;
    uint32_t answer;
  };
  const Case cases[] = {
      {"n_i", {{Written({Cr(i), An(i)}), {1.0, 0.0}}}, 1e-12, 1},
      {"c+_i c_j + c+_j c_i",
       {{Written({Cr(i), An(j)}), {1.0, 0.0}}, {Written({Cr(j), An(i)}), {1.0, 0.0}}},
       1e-12,
       1},
      {"i(c+_i c_j - c+_j c_i)",
       {{Written({Cr(i), An(j)}), {0.0, 1.0}}, {Written({Cr(j), An(i)}), {0.0, -1.0}}},
       1e-12,
       1},
      {"c+_i c_j", {{Written({Cr(i), An(j)}), {1.0, 0.0}}}, 1e-12, 0},
      {"i n_i", {{Written({Cr(i), An(i)}), {0.0, 1.0}}}, 1e-12, 0},
      // Hermitian only through the anticommutator: c_i c+_i = 1 - n_i.
      {"c_i c+_i", {{Written({An(i), Cr(i)}), {1.0, 0.0}}}, 1e-12, 1},
      {"b + b+ + b b+",
       {{{An(b)}, {1.0, 0.0}}, {{Cr(b)}, {1.0, 0.0}}, {Written({An(b), Cr(b)}), {1.0, 0.0}}},
       1e-12,
       1},
      {"c+_i c_j + (1 + 1e-9) c+_j c_i at 1e-12",
       {{Written({Cr(i), An(j)}), {1.0, 0.0}}, {Written({Cr(j), An(i)}), {1.0 + 1e-9, 0.0}}},
       1e-12,
       0},
      {"c+_i c_j + (1 + 1e-9) c+_j c_i at 1e-6",
       {{Written({Cr(i), An(j)}), {1.0, 0.0}}, {Written({Cr(j), An(i)}), {1.0 + 1e-9, 0.0}}},
       1e-6,
       2},
      {"constant 2 + 1e-9 i at 1e-6", {{{}, {2.0, 1e-9}}}, 1e-6, 2},
      // Rounding of the largest coefficient is no departure, at any scale; a constant shift
      // neither hides a departure nor sets the scale.
      {"c+_i c_j + (1 + 4 eps) c+_j c_i",
       {{Written({Cr(i), An(j)}), {1.0, 0.0}}, {Written({Cr(j), An(i)}), {1.0 + 8.9e-16, 0.0}}},
       1e-12,
       1},
      {"1e-200 (c+_i c_j + (1 + 4 eps) c+_j c_i) + 3e-216 i n_i",
       {{Written({Cr(i), An(j)}), {1e-200, 0.0}},
        {Written({Cr(j), An(i)}), {1e-200 * (1.0 + 8.9e-16), 0.0}},
        {Written({Cr(i), An(i)}), {2e-200, 3e-216}}},
       0,
       1},
      {"1e6 + c+_i c_j + (1 + 1e-9) c+_j c_i at 1e-12",
       {{{}, {1e6, 0.0}},
        {Written({Cr(i), An(j)}), {1.0, 0.0}},
        {Written({Cr(j), An(i)}), {1.0 + 1e-9, 0.0}}},
       1e-12,
       0},
      // A coefficient that is not a number, or infinite, equals no conjugate, however loose the
      // tolerance: its difference must not be pruned away as if it were small.
      {"NaN (c+_i c_j + c+_j c_i)",
       {{Written({Cr(i), An(j)}), {NAN, 0.0}}, {Written({Cr(j), An(i)}), {NAN, 0.0}}},
       1e300,
       0},
      {"n_i + a constant that is not a number",
       {{Written({Cr(i), An(i)}), {1.0, 0.0}}, {{}, {NAN, 0.0}}},
       1e300,
       0},
      {"an infinite onsite energy", {{Written({Cr(i), An(i)}), {INFINITY, 0.0}}}, 1e300, 0},
      {"c+_i c_j + c+_j c_i with an infinite imaginary part",
       {{Written({Cr(i), An(j)}), {1.0, INFINITY}}, {Written({Cr(j), An(i)}), {1.0, -INFINITY}}},
       1e300,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OperatorType O = Make(nf, nb, 2);
    for (const auto& [codes, v] : c.terms) ASSERT_EQ(Add(&O, codes, v.re, v.im), 0);
    EXPECT_EQ(QOperatorHermitian(O, c.tolerance), c.answer);
    EXPECT_EQ(isOperatorAlmostHermitian(O, c.tolerance), c.answer != 0);
    FreeOperator(&O);
  }
  // A + A^+ of any operator is Hermitian.
  OperatorType A = RandomOperator(nf, nb, true, 9);
  OperatorType D;
  ASSERT_EQ(OperatorConjugateTranspose(A, &D), 0);
  EXPECT_EQ(QOperatorHermitian(A, 1e-12), 0u);
  ASSERT_EQ(OperatorAdd(&D, A), 0);
  EXPECT_NE(QOperatorHermitian(D, 1e-12), 0u);
  StdoutCapture refusals;
  EXPECT_EQ(QOperatorHermitian(D, std::nan("")), 3u);
  EXPECT_EQ(QOperatorHermitian(D, -1.0), 3u);
  FreeOperator(&D);
  EXPECT_EQ(QOperatorHermitian(D, 1e-12), 3u);  // freed
  EXPECT_NE(refusals.Text().find("Error in QOperatorHermitian"), std::string::npos);
  FreeOperator(&A);
}

// Against its own scale: t c+_i c_j + t (1 + d) c+_j c_i + D (n_i - n_j) + c with t = 0.7 s and
// D = 1.3 s has the relative defect 0.54 d, and its answer at the tolerance 1.49e-6 depends on d
// alone: not on the unit s, nor on the constant c. The absolute test moves with s. An operator
// of a constant alone is measured against the constant.
TEST(OperatorAlgebra, RelativeHermiticityDoesNotMoveWithTheUnit) {
  const unsigned nf = 3, nb = 0, i = 0, j = 2;
  const double zero = 1.4901161193847656e-06;
  const std::pair<double, uint32_t> defects[] = {{0, 1}, {1e-14, 1}, {1e-9, 2}, {1e-6, 2}, {1e-3, 0}};
  for (double s : {1e-6, 1.0, 1e4}) {
    for (double c : {0.0, 1e3 * s}) {
      for (const auto& [d, answer] : defects) {
        SCOPED_TRACE(testing::Message() << "s " << s << ", c " << c << ", d " << d);
        const double t = 0.7 * s, D = 1.3 * s;
        OperatorType O = Make(nf, nb, 2);
        ASSERT_EQ(Add(&O, Written({Cr(i), An(j)}), t, 0), 0);
        ASSERT_EQ(Add(&O, Written({Cr(j), An(i)}), t * (1 + d), 0), 0);
        ASSERT_EQ(Add(&O, Written({Cr(i), An(i)}), D, 0), 0);
        ASSERT_EQ(Add(&O, Written({Cr(j), An(j)}), -D, 0), 0);
        if (c != 0) {
          ASSERT_EQ(Add(&O, {}, c, 0), 0);
        }
        EXPECT_EQ(QOperatorHermitianRelative(O, zero), answer);
        FreeOperator(&O);
      }
    }
  }
  for (const auto& [constant, answer] : {std::pair{Complex16{2e4, 1e-3}, 2u}, {Complex16{2e-4, 1e-3}, 0u}}) {
    OperatorType O = Make(nf, nb, 2);
    ASSERT_EQ(Add(&O, {}, constant.re, constant.im), 0);
    EXPECT_EQ(QOperatorHermitianRelative(O, zero), answer) << constant.re;
    FreeOperator(&O);
  }
  // A hopping that is not a number, or infinite, is no Hermitian pair against any scale.
  for (double bad : {static_cast<double>(NAN), static_cast<double>(INFINITY)}) {
    OperatorType O = Make(nf, nb, 2);
    ASSERT_EQ(Add(&O, Written({Cr(i), An(j)}), bad, 0), 0);
    ASSERT_EQ(Add(&O, Written({Cr(j), An(i)}), bad, 0), 0);
    ASSERT_EQ(Add(&O, Written({Cr(i), An(i)}), 1.0, 0), 0);
    EXPECT_EQ(QOperatorHermitianRelative(O, 1e300), 0u) << bad;
    FreeOperator(&O);
  }
  StdoutCapture refusals;
  OperatorType O = Make(nf, nb, 2);
  EXPECT_EQ(QOperatorHermitianRelative(O, std::nan("")), 3u);
  FreeOperator(&O);
}

TEST(OperatorAlgebra, Equality) {
  const unsigned nf = 2, nb = 1;
  // The same operator written in two orders: c_0 c+_0 b b+ = (1 - n_0)(b+ b + 1).
  OperatorType A = Make(nf, nb, 4);
  OperatorType B = Make(nf, nb, 4);
  ASSERT_EQ(Add(&A, Written({An(0), Cr(0), An(2), Cr(2)}), 1.0), 0);
  ASSERT_EQ(Add(&B, {}, 1.0), 0);
  ASSERT_EQ(Add(&B, Written({Cr(2), An(2)}), 1.0), 0);
  ASSERT_EQ(Add(&B, Written({Cr(0), An(0)}), -1.0), 0);
  ASSERT_EQ(Add(&B, Written({Cr(0), An(0), Cr(2), An(2)}), -1.0), 0);
  EXPECT_EQ(QOperatorEqual(&A, &B, 1e-12), 1u);
  EXPECT_EQ(QOperatorEqual(&B, &A, 1e-12), 1u);
  // An operator equals itself also after ordering its bosons the other way.
  OperatorType C;
  ASSERT_EQ(InitOperatorCopySettings(&C, A), 0);
  ASSERT_EQ(NormalOrderOperator(A, &C, QDetNotOrderedFcFaBcBa), 0);
  EXPECT_EQ(QOperatorEqual(&C, &C, 0.0), 1u);  // the cancelled constant is exactly 0
  EXPECT_EQ(QOperatorEqual(&C, &A, 1e-12), 1u);
  ASSERT_EQ(Add(&B, {}, 1e-9), 0);
  EXPECT_EQ(QOperatorEqual(&A, &B, 1e-12), 0u);
  EXPECT_EQ(QOperatorEqual(&A, &B, 1e-6), 1u);
  Quietly([&] { EXPECT_EQ(QOperatorEqual(&A, nullptr, 1e-6), 3u); });
  for (OperatorType* O : {&A, &B, &C}) FreeOperator(O);
}

TEST(OperatorAlgebra, ChangingModeCountsKeepsAndRenumbersBosons) {
  // 10 fermions, bosons 10 and 11.
  OperatorType O = Make(10, 2, 2);
  ASSERT_EQ(Add(&O, {}, 3.0), 0);
  ASSERT_EQ(Add(&O, Written({Cr(1), An(2)}), 1.0), 0);
  ASSERT_EQ(Add(&O, Written({Cr(8), An(2)}), 2.0), 0);
  ASSERT_EQ(Add(&O, Written({Cr(9)}), 4.0), 0);
  ASSERT_EQ(Add(&O, Written({Cr(10), An(10)}), 5.0), 0);
  ASSERT_EQ(Add(&O, Written({Cr(3), An(11)}), 0.0, 6.0), 0);
  ASSERT_EQ(Add(&O, Written({Cr(9), An(11)}), 7.0), 0);

  ASSERT_EQ(OperatorChangeNFandNB(&O, 8, 2), 0);
  EXPECT_EQ(O.NFermion, 8u);
  EXPECT_EQ(O.NWord, 3u);
  std::map<Codes, Complex16> expected = {{{}, {3.0, 0.0}},
                                         {Written({Cr(1), An(2)}), {1.0, 0.0}},
                                         {Written({Cr(8), An(8)}), {5.0, 0.0}},
                                         {Written({Cr(3), An(9)}), {0.0, 6.0}}};
  auto got = Terms(O);
  ASSERT_EQ(got.size(), expected.size());
  for (const auto& [codes, v] : expected) {
    ASSERT_EQ(got.count(codes), 1u);
    EXPECT_EQ(got[codes].re, v.re);
    EXPECT_EQ(got[codes].im, v.im);
  }
  // Moved terms are found by their new codes: adding one again merges with it.
  ASSERT_EQ(Add(&O, Written({Cr(8), An(8)}), 1.0), 0);
  EXPECT_EQ(Value(O, Written({Cr(8), An(8)})).re, 6.0);
  EXPECT_EQ(Terms(O).size(), expected.size());

  // Back up to 10 fermions: the bosons return to 10 and 11.
  ASSERT_EQ(OperatorChangeNFandNB(&O, 10, 2), 0);
  EXPECT_EQ(Value(O, Written({Cr(10), An(10)})).re, 6.0);
  EXPECT_EQ(Value(O, Written({Cr(3), An(11)})).im, 6.0);
  // One boson fewer drops the terms on the last one.
  ASSERT_EQ(OperatorChangeNFandNB(&O, 10, 1), 0);
  EXPECT_EQ(Terms(O).size(), 3u);
  EXPECT_EQ(O.l[2].QComplex, 0u);  // the only complex term is gone
  EXPECT_EQ(O.NWord, 3u);

  const std::string printed = CapturedStdout([&] { EXPECT_EQ(OperatorChangeNFandNB(&O, 32760, 9), 1); });
  EXPECT_NE(printed.find("32769"), std::string::npos);
  EXPECT_EQ(O.NFermion, 10u);
  EXPECT_EQ(OperatorChangeNFandNB(&O, 32760, 8), 0);
  EXPECT_EQ(Value(O, Written({Cr(32760), An(32760)})).re, 6.0);
  FreeOperator(&O);
}

TEST(OperatorAlgebra, TraceAverageAndDiagonalOffset) {
  OperatorType O = Make(3, 1, 2);
  ASSERT_EQ(Add(&O, Written({Cr(0), An(0)}), 0.5), 0);
  ASSERT_EQ(Add(&O, Written({Cr(1), An(1)}), 1.5), 0);
  ASSERT_EQ(Add(&O, Written({Cr(0), An(1)}), 7.0), 0);
  const uint16_t modes[] = {0, 1};
  EXPECT_EQ(OperatorTraceAverage(O, modes, 2).re, 1.0);
  const uint16_t twice[] = {1, 1, 0};
  EXPECT_DOUBLE_EQ(RealOperatorTraceAverage(O, twice, 3), 3.5 / 3.0);
  EXPECT_EQ(OperatorTraceAverage(O, modes, 0).re, 0.0);
  // Unordered number terms count by their commutation rule: c c+ = 1 - n, b b+ = n_b + 1.
  ASSERT_EQ(Add(&O, Written({An(2), Cr(2)}), 2.0), 0);
  ASSERT_EQ(Add(&O, Written({An(3), Cr(3)}), 4.0), 0);
  const uint16_t two[] = {2};
  const uint16_t boson[] = {3};
  EXPECT_EQ(RealOperatorTraceAverage(O, two, 1), -2.0);
  EXPECT_EQ(RealOperatorTraceAverage(O, boson, 1), 4.0);

  ASSERT_EQ(RealOperatorAddDiagonalOffset(&O, modes, 2, 0.25), 0);
  EXPECT_EQ(OperatorTraceAverage(O, modes, 2).re, 1.25);
  ASSERT_EQ(ComplexOperatorAddDiagonalOffset(&O, modes, 2, Complex16{0.0, 1.0}), 0);
  const Complex16 average = OperatorTraceAverage(O, modes, 2);
  EXPECT_EQ(average.re, 1.25);
  EXPECT_EQ(average.im, 1.0);
  EXPECT_EQ(Value(O, Written({Cr(0), An(0)})).im, 1.0);
  FreeOperator(&O);
}
