// Fixed-basis application against a dense matrix from an independent ladder: the result is
// O|psi> projected on the target basis, whatever the target held before and whatever the
// thread count; the one-determinant form gives a column of the matrix.
#include <gtest/gtest.h>

#include "KernelTestUtil.h"
#include "TestSupport.h"
#include "kernels/OperatorPsiConserveBasis.h"

namespace {

using namespace kerneltest;

// One row of the parameter table: the kind of the operator's coefficients and whether psi is
// complex. The preallocated target in the test below takes the opposite of complexState, so a row
// also fixes which conversion the target's value arrays go through.
struct KindCase {
  Kind kind;
  bool complexState;
};

class ConserveBasis : public testing::TestWithParam<KindCase> {};

// Three operator kinds times two state kinds. Only the first row, a real operator on a real state,
// has a real result; the other five must come out complex.
INSTANTIATE_TEST_SUITE_P(Kinds, ConserveBasis,
                         testing::Values(KindCase{Kind::Real, false}, KindCase{Kind::Real, true},
                                         KindCase{Kind::Complex, false}, KindCase{Kind::Complex, true},
                                         KindCase{Kind::Mixed, false}, KindCase{Kind::Mixed, true}));

// Only the keys of basis matter; its values are ignored. With full {1: a, 4: b} and basis {1: 7,
// 2: 8} the result is {1: a, 2: 0}: determinant 4 is dropped and determinant 2 stays with a zero.
State Project(const State& full, const State& basis) {
  State out;
  for (const auto& entry : basis) {
    auto it = full.find(entry.first);
    out[entry.first] = it == full.end() ? cplx(0) : it->second;
  }
  return out;
}

TEST_P(ConserveBasis, SharedAndPreAllocatedResultsAreTheProjectionForAnyThreadCount) {
  const KindCase c = GetParam();
  const unsigned n = 7;
  const auto terms = RandomOperatorTerms(n, c.kind, 3, false);
  const State psi = RandomState(n, c.complexState, 9);
  // The seed differs from the one for psi, so that the projection is not checked on psi's own
  // basis alone.
  const State target = RandomState(n, !c.complexState, 21);  // another basis, values to be overwritten
  const State dense = DenseApply(DenseMatrix(n, terms), psi);
  // A mixed operator counts as complex here, so the result is real only when both factors are
  // real.
  const bool resultComplex = c.kind != Kind::Real || c.complexState;
  for (const Layout& layout : TestLayouts(n)) {
    SCOPED_TRACE(testing::Message() << "stride " << layout.stride);
    // Operator and state are built from the same layout, because their determinant bytes have to
    // agree in length and stride. The dense reference works on masks and therefore serves all
    // layouts.
    OperatorType O = BuildOperator(n, 0, terms, 4, layout);
    WaveFunctionType fn = MakeState(n, psi, c.complexState, 3, layout);
    for (int threads : {1, 3, 8}) {
      Threads scope(threads);
      WaveFunctionType shared{};
      ASSERT_EQ(OperatorPsiConserveBasis(O, fn, &shared), kConserveBasisOk);
      EXPECT_EQ(shared.QComplex, resultComplex ? 1u : 0u);
      // The result points at the determinants of fn instead of copying them. That is why only its
      // values are released below: a full free would take the determinants away from fn, which the
      // next thread count still needs.
      EXPECT_EQ(shared.Determinant, fn.Determinant);
      ExpectStatesNear(ReadState(shared, layout.stride), Project(dense, psi), 1e-12);
      WaveFunctionFreeValues(&shared);

      // Built afresh for each thread count, since the call overwrites the values and may change
      // the kind. A real target has to become complex here, as psi is then complex. This record
      // has its own determinants and gets the full free.
      WaveFunctionType pre = MakeState(n, target, !c.complexState, 5, layout);
      ASSERT_EQ(OperatorPsiConserveBasisPreAllocated(O, fn, &pre), kConserveBasisOk);
      EXPECT_EQ(pre.QComplex, resultComplex ? 1u : 0u);
      ExpectStatesNear(ReadState(pre, layout.stride), Project(dense, target), 1e-12);
      WaveFunctionFree(&pre);
    }
    WaveFunctionFree(&fn);
    FreeOperator(&O);
  }
}

TEST(ConserveBasis, OperatorLeavingTheBasisGivesZerosOnPsisBasis) {
  // c+_0 c_1 moves every determinant of psi (mode 0 empty, mode 1 full) outside psi's basis.
  const std::vector<Term> terms{{{An(1), Cr(0)}, 1.5, false}};
  // Factors are listed in the order they act, so {An(1), Cr(0)} is c+_0 c_1. It takes 0b0010 to
  // 0b0001 and 0b0110 to 0b0101, and neither of these is in psi.
  const State psi{{0b0010, 1.0}, {0b0110, -2.0}};
  OperatorType O = BuildOperator(4, 0, terms);
  WaveFunctionType fn = MakeState(4, psi, false);
  WaveFunctionType out{};
  ASSERT_EQ(OperatorPsiConserveBasisRR(O, fn, &out), 0);
  // Determinants that receive nothing stay in the result with a zero value; the basis does not
  // shrink. The tolerance of 0.0 below asks for exact zeros.
  EXPECT_EQ(out.N, fn.N);
  ExpectStatesNear(ReadState(out), State{{0b0010, 0.0}, {0b0110, 0.0}}, 0.0);
  WaveFunctionFreeValues(&out);
  WaveFunctionFree(&fn);
  FreeOperator(&O);
}

TEST(ConserveBasis, RefusesMismatchedModesAndKindsLeavingTheTargetUntouched) {
  const auto terms = RandomOperatorTerms(5, Kind::Complex, 1);
  OperatorType O = BuildOperator(5, 0, terms);
  // The same terms on 12 modes: they touch modes 0 to 4 only, so the mode count alone is what
  // makes this operator unfit for the 5-mode state.
  OperatorType Owide = BuildOperator(12, 0, terms);
  const State psi = RandomState(5, false, 2);
  WaveFunctionType fn = MakeState(5, psi, false);
  WaveFunctionType wide = MakeState(12, psi, false);
  // Taken before the refused calls, to be compared exactly with the target after them.
  const State before = ReadState(wide);

  StdoutCapture capture;
  // A 12-mode operator on a 5-mode state; a 5-mode operator into a 12-mode target.
  EXPECT_EQ(OperatorPsiConserveBasisPreAllocated(Owide, fn, &wide), kConserveBasisRefused);
  EXPECT_EQ(OperatorPsiConserveBasisPreAllocated(O, fn, &wide), kConserveBasisRefused);
  // Typed variant of the wrong letters, psi as its own target, no target.
  EXPECT_EQ(OperatorPsiConserveBasisPreAllocatedRR(O, fn, &wide), kConserveBasisRefused);
  // Psi's values are read while the target's are written, so one record cannot play both parts.
  EXPECT_EQ(OperatorPsiConserveBasisPreAllocated(O, fn, &fn), kConserveBasisRefused);
  WaveFunctionType shared{};
  EXPECT_EQ(OperatorPsiConserveBasis(Owide, fn, &shared), kConserveBasisRefused);
  // After a refusal the record holds no value array, so the test has nothing to release for it.
  EXPECT_EQ(shared.ValueRe, nullptr);
  EXPECT_EQ(OperatorPsiConserveBasis(O, fn, nullptr), kConserveBasisRefused);
  const std::string out = capture.Text();
  // The general entry point reports under the name of the typed variant it picked: C for the
  // complex operator, R for the real state. The RR message comes from the direct call of that
  // variant.
  EXPECT_NE(out.find("Error in OperatorPsiConserveBasisPreAllocatedCR"), std::string::npos);
  EXPECT_NE(out.find("Error in OperatorPsiConserveBasisPreAllocatedRR"), std::string::npos);
  // A complex operator would have turned the target complex, so a kind of 0 shows that the refusal
  // came before any conversion.
  EXPECT_EQ(wide.QComplex, 0u);
  ExpectStatesNear(ReadState(wide), before, 0.0);
  WaveFunctionFree(&wide);
  WaveFunctionFree(&fn);
  FreeOperator(&O);
  FreeOperator(&Owide);
}

TEST(ConserveBasis, RealKernelDropsTheImaginaryPartsOfAComplexTarget) {
  const auto terms = RandomOperatorTerms(6, Kind::Real, 4);
  const State psi = RandomState(6, false, 5);
  OperatorType O = BuildOperator(6, 0, terms);
  WaveFunctionType fn = MakeState(6, psi, false);
  WaveFunctionType pre = MakeState(6, RandomState(6, true, 6), true);
  // The basis has to be read before the call, which replaces the values and removes the imaginary
  // array.
  const State basis = ReadState(pre);
  ASSERT_EQ(OperatorPsiConserveBasisPreAllocatedRR(O, fn, &pre), 0);
  EXPECT_EQ(pre.QComplex, 0u);
  EXPECT_EQ(pre.ValueIm, nullptr);
  ExpectStatesNear(ReadState(pre), Project(DenseApply(DenseMatrix(6, terms), psi), basis), 1e-12);
  WaveFunctionFree(&pre);
  WaveFunctionFree(&fn);
  FreeOperator(&O);
}

TEST(ConserveBasis, OneDeterminantGivesAColumnOfTheMatrix) {
  const unsigned n = 6;
  // Modes 1, 2 and 4 are occupied and mode 0 is empty, so this even mask is itself a member of the
  // half basis built below.
  const Mask column = 0b010110;
  for (Kind kind : {Kind::Real, Kind::Complex, Kind::Mixed}) {
    const auto terms = RandomOperatorTerms(n, kind, 8, false);
    const auto H = DenseMatrix(n, terms);
    OperatorType O = BuildOperator(n, 0, terms);
    State all;
    // Steps of 2 keep mode 0 empty, which gives 32 of the 64 determinants. An old value of 7+7i
    // that survived anywhere would show up against the matrix column.
    for (Mask m = 0; m < (Mask(1) << n); m += 2) all[m] = cplx(7.0, 7.0);  // a half basis, old values
    WaveFunctionType pre = MakeState(n, all, true);
    const auto det = MaskToDet(column, n);
    ASSERT_EQ(OperatorDeterminantPreAllocated(O, det.data(), &pre), 0);
    State expected;
    // The first index is the row, the determinant reached; the second is the determinant the
    // operator acts on.
    for (const auto& entry : all) expected[entry.first] = H[entry.first][column];
    ExpectStatesNear(ReadState(pre), expected, 1e-13);
    WaveFunctionFree(&pre);

    // A real target with a single determinant, so a real operator leaves just the diagonal element
    // H[column][column] in it.
    WaveFunctionType real = MakeState(n, State{{column, 3.0}}, false);
    StdoutCapture capture;
    const int code = OperatorDeterminantPreAllocated(O, det.data(), &real);
    const std::string out = capture.Text();
    if (kind == Kind::Real) {
      EXPECT_EQ(code, 0);
      ExpectStatesNear(ReadState(real), State{{column, H[column][column]}}, 1e-13);
    } else {
      // Unlike OperatorPsiConserveBasisPreAllocated, this form does not convert a real target to
      // complex. It returns 1 for complex and mixed operators and leaves the 3.0 in place.
      EXPECT_EQ(code, 1);
      EXPECT_NE(out.find("Can't store result of"), std::string::npos);
      ExpectStatesNear(ReadState(real), State{{column, 3.0}}, 0.0);
    }
    WaveFunctionFree(&real);
    FreeOperator(&O);
  }
}

}  // namespace
