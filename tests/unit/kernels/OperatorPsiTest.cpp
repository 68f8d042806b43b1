// O|psi> against a dense matrix built from the term list with an independent ladder: the
// result basis is exactly the set of determinants the terms reach, restricted application
// drops exactly the forbidden ones, and neither depends on the number of threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "KernelTestUtil.h"
#include "TestSupport.h"
#include "kernels/OperatorPsi.h"
#include "wavefunction/DeterminantRestriction.h"

namespace {

using namespace kerneltest;

// One row of the parameter table shared by both dense tests. The mode count also enters the random
// seeds, so rows of different size get different terms and states; hermitian is handed on to the
// term generator.
struct DenseCase {
  Kind kind;
  bool complexState;
  unsigned modes;
  bool hermitian;
};

class OperatorPsiDense : public testing::TestWithParam<DenseCase> {};

INSTANTIATE_TEST_SUITE_P(
    Kinds, OperatorPsiDense,
    testing::Values(DenseCase{Kind::Real, false, 6, true}, DenseCase{Kind::Real, true, 7, false},
                    DenseCase{Kind::Complex, false, 8, true}, DenseCase{Kind::Complex, true, 6, false},
                    DenseCase{Kind::Mixed, false, 7, false}, DenseCase{Kind::Mixed, true, 8, true}));

// The codes of an operator's QComplex: 0 real, 1 complex, 2 mixed. A wave function has no mixed
// code, so a mixed operator still gives a result of kind 1.
uint32_t ExpectedOperatorKind(Kind kind) {
  return kind == Kind::Real ? 0 : (kind == Kind::Complex ? 1 : 2);
}

TEST_P(OperatorPsiDense, MatchesDenseMatrixAndReachedBasisForAnyThreadCount) {
  const DenseCase c = GetParam();
  const auto terms = RandomOperatorTerms(c.modes, c.kind, 11 + c.modes, c.hermitian);
  const State psi = RandomState(c.modes, c.complexState, 5 + c.modes);
  const State dense = DenseApply(DenseMatrix(c.modes, terms), psi);
  // Found from the terms and not from nonzero entries of dense: contributions may cancel to zero,
  // and a determinant that was reached still belongs to the result.
  const std::set<Mask> reached = Reached(terms, psi);
  for (const Layout& layout : TestLayouts(c.modes)) {
    SCOPED_TRACE(testing::Message() << "stride " << layout.stride << ", " << layout.NFermion << " modes");
    // A layout may hold more modes than the terms use. The terms and the mask form of the state
    // stay the same, so one dense reference serves all layouts.
    OperatorType O = BuildOperator(c.modes, 0, terms, 4, layout);
    ASSERT_EQ(O.QComplex, ExpectedOperatorKind(c.kind));
    WaveFunctionType fn = MakeState(c.modes, psi, c.complexState, 3, layout);
    // Filled by the run with one thread, so 1 has to stay first in the list of thread counts.
    State single;
    for (int threads : {1, 3, 8}) {
      Threads scope(threads);
      WaveFunctionType result;
      ASSERT_EQ(OperatorPsi(O, fn, &result), 0);
      EXPECT_EQ(result.QComplex, (c.kind == Kind::Real && !c.complexState) ? 0u : 1u);
      // The key width of the result is inherited from psi.
      EXPECT_EQ(result.NBitsKey, fn.NBitsKey);
      const State got = ReadState(result, layout.stride);
      EXPECT_EQ(Basis(got), reached) << threads << " threads";
      ExpectStatesNear(got, dense, 1e-12);
      if (threads == 1) {
        single = got;
      } else {
        // This must stop the test on failure: single[m] in the loop below would otherwise insert a
        // zero for a determinant it lacks.
        ASSERT_EQ(Basis(got), Basis(single));
        // Sharper than the comparison with dense, because the error is measured against the single
        // coefficient. The 1e-300 leaves a bound above zero where the reference is exactly zero.
        for (const auto& [m, v] : got)
          EXPECT_LE(std::abs(v - single[m]), 1e-12 * std::abs(single[m]) + 1e-300);
      }
      WaveFunctionFree(&result);
    }
    WaveFunctionFree(&fn);
    FreeOperator(&O);
  }
}

// Modes 0..2 must hold one or two particles.
bool Allowed(Mask m) {
  // The mask 7 keeps modes 0 to 2 and ignores the rest: 0b1011 has two of them and passes, 0b0111
  // has three and 0b1000 none, so both fail.
  const int n = __builtin_popcount(m & 7u);
  return n >= 1 && n <= 2;
}

// The same rule as Allowed in the kernel's own form; the two must be changed together. The
// function returns void because ASSERT_EQ needs that, and a failed assertion leaves this helper
// only, not the calling test.
void MakeRestriction(DeterminantRestrictionType* r, const Layout& layout) {
  ASSERT_EQ(InitDeterminantRestriction(r, 1, layout.NFermion, 0), 0);
  const auto mask = MaskToDet(0b111, layout.NFermion, layout.stride);  // modes 0, 1, 2
  // The mask has the byte form of a determinant, so it must be made with the layout's mode count
  // and stride. Initialisation has to come first, as it provides masks[0].
  std::copy(mask.begin(), mask.end(), r->masks[0]);
  // Both bounds are inclusive, matching n >= 1 and n <= 2 above.
  r->minocc[0] = 1;
  r->maxocc[0] = 2;
}

TEST_P(OperatorPsiDense, RestrictedDropsExactlyTheForbiddenDeterminants) {
  const DenseCase c = GetParam();
  const auto terms = RandomOperatorTerms(c.modes, c.kind, 3 + c.modes, c.hermitian);
  // psi covers forbidden determinants too: only the result is filtered.
  const State psi = RandomState(c.modes, c.complexState, 9 + c.modes);
  // Filtered from the reached set, so that an allowed determinant whose value cancels is still
  // expected.
  std::set<Mask> expectedBasis;
  for (Mask m : Reached(terms, psi)) {
    if (Allowed(m)) expectedBasis.insert(m);
  }
  State expected;
  for (const auto& [m, v] : DenseApply(DenseMatrix(c.modes, terms), psi)) {
    if (Allowed(m)) expected[m] = v;
  }

  for (const Layout& layout : TestLayouts(c.modes)) {
    SCOPED_TRACE(testing::Message() << "stride " << layout.stride << ", " << layout.NFermion << " modes");
    OperatorType O = BuildOperator(c.modes, 0, terms, 4, layout);
    WaveFunctionType fn = MakeState(c.modes, psi, c.complexState, 3, layout);
    DeterminantRestrictionType R;
    MakeRestriction(&R, layout);

    WaveFunctionType restricted;
    // The operator carries no restriction at this point, so the filter can come only from R.
    ASSERT_EQ(OperatorPsiRestricted(O, fn, &restricted, R), 0);
    const State got = ReadState(restricted, layout.stride);
    EXPECT_EQ(Basis(got), expectedBasis);
    ExpectStatesNear(got, expected, 1e-12);

    // An operator that carries the restriction is applied in the restricted form.
    MakeRestriction(&O.Restrictions, layout);
    WaveFunctionType viaOperator;
    // The plain entry point is used on purpose: the restriction now sits in the operator, and the
    // result has to match the explicit form in basis and values. O.Restrictions gets no free of
    // its own here, unlike R.
    ASSERT_EQ(OperatorPsi(O, fn, &viaOperator), 0);
    const State gotViaOperator = ReadState(viaOperator, layout.stride);
    EXPECT_EQ(Basis(gotViaOperator), expectedBasis);
    ExpectStatesNear(gotViaOperator, expected, 1e-12);

    WaveFunctionFree(&viaOperator);
    WaveFunctionFree(&restricted);
    FreeDeterminantRestriction(&R);
    WaveFunctionFree(&fn);
    FreeOperator(&O);
  }
}

TEST(OperatorPsi, EmptyStateGivesEmptyResult) {
  OperatorType O = BuildOperator(4, 0, {{{An(0), Cr(1)}, cplx(1, 2), true}});
  for (bool complex : {false, true}) {
    WaveFunctionType fn = MakeState(4, {}, complex);
    // Eight threads with no determinant to share out, so all of them have an empty portion.
    Threads scope(8);
    WaveFunctionType result;
    ASSERT_EQ(OperatorPsi(O, fn, &result), 0);
    EXPECT_EQ(result.N, 0u);
    // The kind follows from operator and state even without elements: the complex term makes it 1
    // for the real empty state too.
    EXPECT_EQ(result.QComplex, 1u);
    WaveFunctionFree(&result);
    WaveFunctionFree(&fn);
  }
  FreeOperator(&O);
}

TEST(OperatorPsi, ConstantScalesEveryDeterminantAndKeepsZeroCoefficients) {
  // The middle coefficient is zero on purpose: its determinant has to stay in the result, since no
  // kernel step may prune by value.
  const State psi{{0b0011, 0.5}, {0b0101, 0.0}, {0b1000, -2.0}};
  WaveFunctionType fn = MakeState(4, psi, false);
  struct Case {
    cplx constant;
    bool complexTable;
    uint32_t resultKind;
  };
  for (const Case& k : {Case{cplx(3, 0), false, 0}, Case{cplx(1.5, -2), true, 1}}) {
    // A term without ladder factors is a constant. It maps a determinant to itself, so the basis
    // must not change.
    OperatorType O = BuildOperator(4, 0, {{{}, k.constant, k.complexTable}}, 0);
    WaveFunctionType result;
    ASSERT_EQ(OperatorPsi(O, fn, &result), 0);
    EXPECT_EQ(result.QComplex, k.resultKind);
    const State got = ReadState(result);
    EXPECT_EQ(Basis(got), Basis(psi));
    // Compared exactly, as a value is a single product: 3 * 0.5 = 1.5 in the real case and
    // (1.5-2i) * -2 = -3+4i in the complex one.
    for (const auto& [m, v] : psi) EXPECT_EQ(got.at(m), k.constant * v);
    WaveFunctionFree(&result);
    FreeOperator(&O);
  }
  WaveFunctionFree(&fn);
}

TEST(OperatorPsi, CancellingTermsKeepTheirDeterminantAndAnnihilatedTermsAddNothing) {
  // c+_2 c_0 |100> = |001> and c+_2 c_1 |010> = |001>, both with sign +1.
  const State psi{{0b001, 1.0}, {0b010, 1.0}};
  // The kets above list mode 0 first, while masks keep it in the lowest bit: |100> is 0b001 and
  // |001> is 0b100.
  WaveFunctionType fn = MakeState(3, psi, false);
  OperatorType O = BuildOperator(3, 0,
                                 {{{An(0), Cr(2)}, 1.0, false},
                                  {{An(1), Cr(2)}, -1.0, false},
                                  {{An(2)}, 5.0, false},  // mode 2 is empty in psi
                                  {{Cr(0), Cr(0)}, 7.0, false}});
  WaveFunctionType result;
  ASSERT_EQ(OperatorPsi(O, fn, &result), 0);
  const State got = ReadState(result);
  // The first two terms both reach 0b100 and add 1 * 1 and -1 * 1. The sum is exactly zero, but
  // the determinant stays. Emptying mode 2 and filling mode 0 twice give nothing, so no other
  // determinant may appear.
  ASSERT_EQ(Basis(got), std::set<Mask>{0b100});
  EXPECT_EQ(got.at(0b100), cplx(0));
  WaveFunctionFree(&result);
  FreeOperator(&O);

  // Nothing survives: an empty result and success.
  OperatorType none = BuildOperator(3, 0, {{{An(2)}, 1.0, false}});
  // The record is used again for output, which is why it was freed first: the call does not
  // release what it finds there.
  ASSERT_EQ(OperatorPsi(none, fn, &result), 0);
  EXPECT_EQ(result.N, 0u);
  WaveFunctionFree(&result);
  FreeOperator(&none);
  WaveFunctionFree(&fn);
}

// Two fermion modes and one boson mode: determinant bytes are (fermion byte, occupation).
TEST(OperatorPsi, BosonFactorsAndSigns) {
  // Built by hand because the mask helpers used elsewhere describe fermion modes only. The mode
  // counts and the key width must be set before WaveFunctionInit.
  WaveFunctionType fn{};
  fn.NFermion = 2;
  fn.NBoson = 1;
  fn.NBitsKey = 4;
  ASSERT_EQ(WaveFunctionInit(&fn), 0);
  // Mode 0 is the highest bit of the fermion byte, so 0x80 means mode 0 full and 0xc0 means modes
  // 0 and 1 full. A boson mode takes a whole byte, which makes 255 the largest occupation.
  const unsigned char full[2] = {0x80, 255};  // mode 0 occupied, 255 bosons
  const unsigned char three[2] = {0x80, 3};
  ASSERT_EQ(RealWaveFunctionAddElement(&fn, three, 2.0), 0);
  ASSERT_EQ(RealWaveFunctionAddElement(&fn, full, 1.0), 0);

  // n_b, b+ (refused at 255), and c+_1 b: the fermion sign of mode 1 is -1 (mode 0 occupied).
  OperatorType O = BuildOperator(
      2, 1, {{{An(2), Cr(2)}, 1.0, false}, {{Cr(2)}, 1.0, false}, {{An(2), Cr(1)}, 1.0, false}});
  // Fermion modes are numbered first, so mode 2 in these terms is the boson mode.
  WaveFunctionType result;
  ASSERT_EQ(OperatorPsi(O, fn, &result), 0);
  const unsigned char four[2] = {0x80, 4}, moved[2] = {0xc0, 2}, movedFull[2] = {0xc0, 254};
  struct Expect {
    const unsigned char* det;
    double value;
  };
  // From three with 2.0: the number term gives 3 * 2, b+ gives sqrt(4) * 2 = 4, and c+_1 b gives
  // -sqrt(3) * 2. From full with 1.0: 255 and -sqrt(255).
  const Expect expected[] = {{three, 3 * 2.0},
                             {full, 255 * 1.0},
                             {four, 2.0 * 2.0},
                             {moved, -std::sqrt(3.0) * 2.0},
                             {movedFull, -std::sqrt(255.0)}};
  // Two determinants times three terms would be six; raising 255 bosons is refused instead of
  // wrapping to 0, which leaves five.
  EXPECT_EQ(result.N, 5u);
  for (const Expect& e : expected) {
    // Indices start at 1 and 0 means not found, so the assertion has to come before the value is
    // read.
    const uint32_t i = WaveFunctionIndexDet(result, e.det);
    ASSERT_NE(i, 0u);
    EXPECT_NEAR(WaveFunctionRe(result, i), e.value, 1e-14 * std::fabs(e.value));
  }
  WaveFunctionFree(&result);
  FreeOperator(&O);
  WaveFunctionFree(&fn);
}

TEST(OperatorPsi, RefusesMismatchedArgumentsWithAMessage) {
  const State psi{{0b11, 1.0}};
  WaveFunctionType real8 = MakeState(8, psi, false);
  WaveFunctionType complex8 = MakeState(8, psi, true);
  OperatorType six = BuildOperator(6, 0, {{{An(0), Cr(5)}, 1.0, false}});
  // With eight fermion modes numbered 0 to 7, mode 8 is the boson mode. The fermion counts agree,
  // so the boson count alone causes the refusal.
  OperatorType withBoson = BuildOperator(8, 1, {{{An(0), Cr(8)}, 1.0, false}});
  OperatorType realOp = BuildOperator(8, 0, {{{An(0), Cr(7)}, 1.0, false}});
  OperatorType complexOp = BuildOperator(8, 0, {{{An(0), Cr(7)}, cplx(0, 1), true}});
  OperatorType freed = BuildOperator(8, 0, {{{An(0), Cr(7)}, 1.0, false}});
  // Released at once to get an operator without term tables; it is therefore missing from the
  // frees at the end.
  FreeOperator(&freed);
  DeterminantRestrictionType wrongLayout;
  ASSERT_EQ(InitDeterminantRestriction(&wrongLayout, 1, 16, 0), 0);

  // The call takes the result pointer as an argument so that the loop can hand in a record of its
  // own. The last two rows ignore it and pass a null pointer or psi itself.
  struct Case {
    const char* what;
    std::function<int(WaveFunctionType*)> call;
    std::string message;
  };
  // Messages name the typed variant, operator letter first: a real operator on complex8 reports as
  // RC. In the third row both the operator and the restriction are foreign; the message expected
  // is the operator's, so that check has to run first.
  const Case cases[] = {
      {"fewer fermion modes", [&](WaveFunctionType* r) { return OperatorPsi(six, real8, r); },
       "Error in OperatorPsiRR: the operator acts on 6 fermion and 0 boson modes"},
      {"extra boson mode", [&](WaveFunctionType* r) { return OperatorPsi(withBoson, complex8, r); },
       "Error in OperatorPsiRC: the operator acts on 8 fermion and 1 boson modes"},
      {"restricted, foreign modes",
       [&](WaveFunctionType* r) { return OperatorPsiRestricted(six, complex8, r, wrongLayout); },
       "Error in OperatorPsiRestrictedRC: the operator acts on 6"},
      {"complex operator in a real variant",
       [&](WaveFunctionType* r) { return OperatorPsiRR(complexOp, real8, r); },
       "Error in OperatorPsiRR: the kind of the operator"},
      {"real state in a complex-state variant",
       [&](WaveFunctionType* r) { return OperatorPsiCC(complexOp, real8, r); },
       "Error in OperatorPsiCC: the kind of the wave function"},
      {"freed operator", [&](WaveFunctionType* r) { return OperatorPsi(freed, real8, r); },
       "Error in OperatorPsiRR: the operator has no term tables"},
      {"restriction of another layout",
       [&](WaveFunctionType* r) { return OperatorPsiRestricted(realOp, real8, r, wrongLayout); },
       "Error in OperatorPsiRestrictedRR: the restrictions do not describe"},
      {"no result record", [&](WaveFunctionType*) { return OperatorPsi(realOp, real8, nullptr); },
       "Error in OperatorPsiRR: no result record"},
      {"result is psi", [&](WaveFunctionType*) { return OperatorPsi(realOp, real8, &real8); },
       "Error in OperatorPsiRR: the result record is the wave function itself"},
  };
  for (const Case& c : cases) {
    WaveFunctionType result;
    // The record counts as pure output: old pointers in it must be neither followed nor freed.
    result.KeyList = reinterpret_cast<uint32_t*>(0x1);  // garbage the call must not release
    const std::string out = CapturedStdout([&] { EXPECT_EQ(c.call(&result), 1) << c.what; });
    EXPECT_NE(out.find(c.message), std::string::npos) << c.what << ": " << out;
    // The two rows that ignore the record are recognised by their message text, so new wording of
    // those messages has to be matched here. In the other rows a refused call must have cleared
    // the garbage pointer.
    if (out.find("no result record") == std::string::npos && out.find("itself") == std::string::npos) {
      EXPECT_EQ(result.KeyList, nullptr) << c.what;
    }
  }
  // psi passed as its own result is untouched.
  EXPECT_EQ(ReadState(real8), psi);

  FreeDeterminantRestriction(&wrongLayout);
  FreeOperator(&six);
  FreeOperator(&withBoson);
  FreeOperator(&realOp);
  FreeOperator(&complexOp);
  WaveFunctionFree(&real8);
  WaveFunctionFree(&complex8);
}

}  // namespace
