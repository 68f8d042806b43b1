// <psi|O|psi> against psi^dagger H psi with H the dense matrix of the term list, against
// <psi|O psi> from the growing application, and in the analytic small cases.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "KernelTestUtil.h"
#include "TestSupport.h"
#include "kernels/OperatorPsi.h"
#include "kernels/PsiOperatorPsi.h"
#include "wavefunction/DeterminantRestriction.h"

namespace {

using namespace kerneltest;

// The bra side is conjugated and nothing is divided by the norm. Lookup with at() throws if a
// determinant of psi is absent from H psi, so DenseApply must return an entry, even a zero one,
// for all of them.
cplx DenseExpectation(unsigned n, const std::vector<Term>& terms, const State& psi) {
  const State Hpsi = DenseApply(DenseMatrix(n, terms), psi);
  cplx s = 0;
  for (const auto& [m, c] : psi) s += std::conj(c) * Hpsi.at(m);
  return s;
}

cplx Expectation(const OperatorType& O, const WaveFunctionType& fn) {
  // Starting from NaN makes an output that the launcher failed to write fail the later
  // comparisons. EXPECT_EQ is used because ASSERT_EQ cannot stand in a function that returns a
  // value.
  double re = NAN, im = NAN;
  EXPECT_EQ(PsiOperatorPsi(O, fn, &re, &im), 0);
  return cplx(re, im);
}

// One row of the parameter table. The hermitian flag shapes the random terms and also decides
// whether the test asks for a vanishing imaginary part.
struct DenseCase {
  Kind kind;
  bool complexState;
  unsigned modes;
  bool hermitian;
};

class PsiOperatorPsiDense : public testing::TestWithParam<DenseCase> {};

// Rows without hermiticity are included for real, complex and mixed operators, so the imaginary
// part is also tested where it need not vanish.
INSTANTIATE_TEST_SUITE_P(
    Kinds, PsiOperatorPsiDense,
    testing::Values(DenseCase{Kind::Real, false, 6, true}, DenseCase{Kind::Real, true, 7, true},
                    DenseCase{Kind::Complex, false, 8, false}, DenseCase{Kind::Complex, true, 6, true},
                    DenseCase{Kind::Mixed, false, 7, true}, DenseCase{Kind::Mixed, true, 8, false},
                    DenseCase{Kind::Real, true, 8, false}, DenseCase{Kind::Complex, true, 7, false}));

TEST_P(PsiOperatorPsiDense, EqualsDenseFormAndOverlapWithAppliedStateForAnyThreadCount) {
  const DenseCase c = GetParam();
  const auto terms = RandomOperatorTerms(c.modes, c.kind, 21 + c.modes, c.hermitian);
  const State psi = RandomState(c.modes, c.complexState, 2 + c.modes);
  const cplx dense = DenseExpectation(c.modes, terms, psi);
  // The added 1 keeps the tolerance usable when the expectation value happens to be close to zero.
  const double scale = std::abs(dense) + 1.0;
  for (const Layout& layout : TestLayouts(c.modes)) {
    SCOPED_TRACE(testing::Message() << "stride " << layout.stride << ", " << layout.NFermion << " modes");
    OperatorType O = BuildOperator(c.modes, 0, terms, 4, layout);
    WaveFunctionType fn = MakeState(c.modes, psi, c.complexState, 3, layout);
    cplx single;
    for (int threads : {1, 4, 8}) {
      Threads scope(threads);
      const cplx value = Expectation(O, fn);
      EXPECT_NEAR(std::abs(value - dense), 0.0, 1e-12 * scale);
      if (c.hermitian) {
        EXPECT_NEAR(value.imag(), 0.0, 1e-12 * scale);
      }
      // The Hermitian form returns the real part only. It is checked for the rows that are not
      // Hermitian as well, where it must equal the real part of the full value. The two overloads
      // differ in how they deliver it: through a pointer with a status code, or as the return
      // value.
      double re = NAN;
      EXPECT_EQ(PsiHermitianOperatorPsi(O, fn, &re), 0);
      EXPECT_NEAR(re, dense.real(), 1e-12 * scale);
      EXPECT_NEAR(PsiHermitianOperatorPsi(O, fn), dense.real(), 1e-12 * scale);
      // The run with one thread comes first in the list and sets the reference for the others; it
      // is used once more after the loop.
      if (threads == 1) {
        single = value;
      } else {
        // Relative to the modulus: a Hermitian operator's imaginary part is rounding noise.
        EXPECT_LE(std::abs(value - single), 1e-12 * std::abs(single));
      }
    }

    // <psi|O|psi> = <psi|O psi> with O psi built by the growing kernel.
    WaveFunctionType applied;
    ASSERT_EQ(OperatorPsi(O, fn, &applied), 0);
    // The two routes share no result basis: the growing kernel also makes determinants outside
    // psi, and these drop out in the overlap with psi.
    EXPECT_NEAR(std::abs(Dot(psi, ReadState(applied, layout.stride)) - single), 0.0, 1e-12 * scale);
    WaveFunctionFree(&applied);
    WaveFunctionFree(&fn);
    FreeOperator(&O);
  }
}

// Two fermion modes and the hopping c+_0 c_1 + c+_1 c_0 on (|10> +- |01>)/sqrt(2).
TEST(PsiOperatorPsi, TwoModeHoppingGivesPlusMinusOne) {
  // With both coefficients of modulus h, the squared norm is 1 and the results are plain numbers.
  const double h = 1.0 / std::sqrt(2.0);
  struct Case {
    double second;  // coefficient of |01>
    cplx hopping;   // coefficient of both terms
    bool complexOp;
    cplx expected;
    double hermitian;
  };
  // The two cross terms add up to 2 * h * second * hopping: 2 * 0.5 = 1 for equal signs, -1 for
  // opposite signs, and i for a hopping of i. That last operator is not Hermitian, as both terms
  // carry i without conjugation, so the Hermitian form gives its real part, 0.
  const Case cases[] = {{h, 1.0, false, cplx(1, 0), 1.0},
                        {-h, 1.0, false, cplx(-1, 0), -1.0},
                        {h, cplx(0, 1), true, cplx(0, 1), 0.0}};
  for (const Case& k : cases) {
    OperatorType O = BuildOperator(
        2, 0, {{{An(1), Cr(0)}, k.hopping, k.complexOp}, {{An(0), Cr(1)}, k.hopping, k.complexOp}});
    WaveFunctionType fn = MakeState(2, {{0b01, h}, {0b10, k.second}}, false);
    const cplx value = Expectation(O, fn);
    EXPECT_NEAR(value.real(), k.expected.real(), 1e-15);
    EXPECT_NEAR(value.imag(), k.expected.imag(), 1e-15);
    EXPECT_NEAR(PsiHermitianOperatorPsi(O, fn), k.hermitian, 1e-15);
    WaveFunctionFree(&fn);
    FreeOperator(&O);
  }
}

TEST(PsiOperatorPsi, ConstantGivesItsValueTimesTheSquaredNorm) {
  // Squared norm 2: nothing is normalised.
  const State psi{{0b011, cplx(1, 0)}, {0b101, cplx(0, 0.6)}, {0b110, cplx(-0.8, 0)}};
  for (bool complexState : {false, true}) {
    State used = psi;
    // A real state cannot hold 0.6i. The replacement 0.6 has the same modulus, so the squared norm
    // stays 1 + 0.36 + 0.64 = 2 and both passes share the expected numbers.
    if (!complexState) used[0b101] = 0.6;
    WaveFunctionType fn = MakeState(3, used, complexState);
    // Twice the constant is expected: 2 * 2.5 = 5 for the real one, and 5 - 3i for 2.5 - 1.5i.
    OperatorType real = BuildOperator(3, 0, {{{}, 2.5, false}}, 0);
    OperatorType complex = BuildOperator(3, 0, {{{}, cplx(2.5, -1.5), true}}, 0);
    const cplx r = Expectation(real, fn), c = Expectation(complex, fn);
    EXPECT_NEAR(r.real(), 5.0, 1e-14);
    // Exact, because a real constant times squared moduli leaves no imaginary part to round, even
    // with a complex state.
    EXPECT_EQ(r.imag(), 0.0);
    EXPECT_NEAR(c.real(), 5.0, 1e-14);
    EXPECT_NEAR(c.imag(), -3.0, 1e-14);
    WaveFunctionFree(&fn);
    FreeOperator(&real);
    FreeOperator(&complex);
  }
}

TEST(PsiOperatorPsi, EmptyStateAndMoreThreadsThanElements) {
  OperatorType O = BuildOperator(4, 0, {{{}, cplx(1, 1), true}, {{An(0), Cr(0)}, cplx(2, 0), true}});
  // Eight threads meet first no determinant and then a single one, so most have no work and must
  // add nothing to the sum.
  Threads scope(8);
  WaveFunctionType empty = MakeState(4, {}, true);
  EXPECT_EQ(Expectation(O, empty), cplx(0, 0));
  // The coefficient i has modulus 1, so its phase drops out. The constant gives 1 + i and the
  // number term on the full mode 0 gives 2, together 3 + i.
  WaveFunctionType one = MakeState(4, {{0b0001, cplx(0, 1)}}, true);
  const cplx value = Expectation(O, one);
  EXPECT_NEAR(value.real(), 3.0, 1e-15);
  EXPECT_NEAR(value.imag(), 1.0, 1e-15);
  WaveFunctionFree(&empty);
  WaveFunctionFree(&one);
  FreeOperator(&O);
}

TEST(PsiOperatorPsi, MixedEqualsComplexWithTheSameCoefficients) {
  const auto terms = RandomOperatorTerms(6, Kind::Mixed, 77, false);
  auto allComplex = terms;
  // Only the table a term is stored in changes; its coefficient stays as it was. Both operators
  // are thus the same matrix in different storage.
  for (Term& t : allComplex) t.complexTable = true;
  OperatorType mixed = BuildOperator(6, 0, terms), complex = BuildOperator(6, 0, allComplex);
  // Without these two checks the comparison could pass with both operators stored the same way.
  ASSERT_EQ(mixed.QComplex, 2u);
  ASSERT_EQ(complex.QComplex, 1u);
  for (bool complexState : {false, true}) {
    WaveFunctionType fn = MakeState(6, RandomState(6, complexState, 4), complexState);
    const cplx a = Expectation(mixed, fn), b = Expectation(complex, fn);
    EXPECT_NEAR(std::abs(a - b), 0.0, 1e-12 * (std::abs(b) + 1));
    WaveFunctionFree(&fn);
  }
  FreeOperator(&mixed);
  FreeOperator(&complex);
}

TEST(PsiOperatorPsi, OperatorRestrictionsHaveNoEffect) {
  const auto terms = RandomOperatorTerms(6, Kind::Real, 5);
  OperatorType O = BuildOperator(6, 0, terms);
  WaveFunctionType fn = MakeState(6, RandomState(6, false, 8), false);
  // Taken before the restriction is set, as the value to compare with.
  const cplx free = Expectation(O, fn);
  // A restriction no determinant obeys.
  ASSERT_EQ(InitDeterminantRestriction(&O.Restrictions, 1, 6, 0), 0);
  // The byte 0xfc marks the six highest bits, which are modes 0 to 5. Asking for 7 particles in 6
  // modes cannot be met, so a kernel that applied the restriction would return 0. OperatorPsi does
  // filter by this field, so the two kernels differ here.
  O.Restrictions.masks[0][0] = 0xfc;
  O.Restrictions.minocc[0] = 7;
  O.Restrictions.maxocc[0] = 7;
  EXPECT_LE(std::abs(Expectation(O, fn) - free), 1e-12 * std::abs(free));
  WaveFunctionFree(&fn);
  FreeOperator(&O);
}

// One fermion and one boson mode; determinants are (fermion byte, occupation).
TEST(PsiOperatorPsi, BosonDisplacementAndNumber) {
  WaveFunctionType fn{};
  fn.NFermion = 1;
  fn.NBoson = 1;
  // The layout fields have to be set before WaveFunctionInit reads them.
  fn.NBitsKey = 4;
  ASSERT_EQ(WaveFunctionInit(&fn), 0);
  const unsigned char zero[2] = {0, 0}, one[2] = {0, 1};
  ASSERT_EQ(RealWaveFunctionAddElement(&fn, zero, 1.0 / std::sqrt(2.0)), 0);
  ASSERT_EQ(RealWaveFunctionAddElement(&fn, one, 1.0 / std::sqrt(2.0)), 0);
  // The single fermion mode is number 0, so mode 1 is the boson mode. The first operator is b +
  // b+, the second the boson number.
  OperatorType x = BuildOperator(1, 1, {{{An(1)}, 1.0, false}, {{Cr(1)}, 1.0, false}});
  OperatorType n = BuildOperator(1, 1, {{{An(1), Cr(1)}, 1.0, false}});
  // Both cross terms between 0 and 1 bosons give 1/2, in total 1. Raising the state with one boson
  // leads to two bosons, outside psi, and adds nothing. The number operator sees only the half
  // weight at one boson, hence 0.5.
  EXPECT_NEAR(PsiHermitianOperatorPsi(x, fn), 1.0, 1e-15);
  EXPECT_NEAR(PsiHermitianOperatorPsi(n, fn), 0.5, 1e-15);
  WaveFunctionFree(&fn);
  FreeOperator(&x);
  FreeOperator(&n);
}

TEST(PsiOperatorPsi, RefusesMismatchedArgumentsWithNaN) {
  WaveFunctionType real8 = MakeState(8, {{0b11, 1.0}}, false);
  WaveFunctionType complex8 = MakeState(8, {{0b11, 1.0}}, true);
  OperatorType six = BuildOperator(6, 0, {{{An(0), Cr(5)}, 1.0, false}});
  OperatorType withBoson = BuildOperator(8, 1, {{{An(0), Cr(8)}, 1.0, false}});
  OperatorType complexOp = BuildOperator(8, 0, {{{An(0), Cr(7)}, cplx(0, 1), true}});
  // The calls below capture these two by reference, so they must be declared first and outlive the
  // table.
  double re = 0, im = 0;

  struct Case {
    const char* what;
    std::function<int()> call;
    std::string message;
    // True when the call also has an imaginary output that must become NaN. The Hermitian forms
    // have none, and the last row passes a null pointer for it.
    bool pair;
  };
  // The names in the messages show the variant chosen: the Hermitian form of a real operator on a
  // complex state reports as RHC, with H between the two letters.
  const Case cases[] = {
      {"fewer fermion modes", [&] { return PsiOperatorPsi(six, real8, &re, &im); },
       "Error in PsiOperatorPsiRR: the operator acts on 6 fermion and 0 boson modes", true},
      {"extra boson mode", [&] { return PsiHermitianOperatorPsi(withBoson, complex8, &re); },
       "Error in PsiOperatorPsiRHC: the operator acts on 8 fermion and 1 boson modes", false},
      {"complex operator in a real launcher", [&] { return PsiOperatorPsiRHR(complexOp, real8, &re); },
       "Error in PsiOperatorPsiRHR: the kind of the operator", false},
      {"real state in a complex-state launcher", [&] { return PsiOperatorPsiCC(complexOp, real8, &re, &im); },
       "Error in PsiOperatorPsiCC: the kind of the wave function", true},
      {"no imaginary output", [&] { return PsiOperatorPsi(complexOp, complex8, &re, nullptr); },
       "Error in PsiOperatorPsiCC: no place for the result", false},
  };
  for (const Case& c : cases) {
    // Reset before the call, since a NaN left over from the previous row would let the checks
    // below pass.
    re = im = 0;
    const std::string out = CapturedStdout([&] { EXPECT_EQ(c.call(), 1) << c.what; });
    EXPECT_NE(out.find(c.message), std::string::npos) << c.what << ": " << out;
    EXPECT_TRUE(std::isnan(re)) << c.what;
    if (c.pair) {
      EXPECT_TRUE(std::isnan(im)) << c.what;
    }
  }
  // This overload has no status code, so NaN is the only sign of a refusal that a caller gets.
  EXPECT_TRUE(std::isnan(Quietly([&] { return PsiHermitianOperatorPsi(six, real8); })));

  FreeOperator(&six);
  FreeOperator(&withBoson);
  FreeOperator(&complexOp);
  WaveFunctionFree(&real8);
  WaveFunctionFree(&complex8);
}

}  // namespace
