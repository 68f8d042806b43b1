// <psi|O O|psi> and <psi|O P O|psi> against psi^dagger H P H psi with dense matrices of the term
// list, the spread of exact eigenstates, and the number-operator identity n^2 = n.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "DenseEigen.h"
#include "KernelTestUtil.h"
#include "TestSupport.h"
#include "kernels/PsiOperatorPsi.h"
#include "kernels/Variance.h"
#include "wavefunction/DeterminantRestriction.h"

namespace {

using namespace kerneltest;

// psi^dagger H P H psi, P keeping the masks that allowed() accepts.
template <class Allowed>
cplx DenseSquare(unsigned n, const std::vector<Term>& terms, const State& psi, Allowed allowed) {
  // H is applied twice and P acts only between the two applications; with a predicate that accepts
  // every mask the same code yields the plain value psi^dagger H H psi.
  const auto H = DenseMatrix(n, terms);
  State Hpsi = DenseApply(H, psi);
  for (auto& [m, c] : Hpsi) {
    // Zeroing amplitudes of H psi is the projector P. Psi itself is not projected on either side,
    // so a state that breaks the restriction can still contribute through images that obey it.
    if (!allowed(m)) c = 0;
  }
  const State HHpsi = DenseApply(H, Hpsi);
  cplx s = 0;
  // H is not conjugated, so for a non-Hermitian term list this is psi^dagger H P H psi and not the
  // squared norm of P H psi. The lookup needs the product to hold an entry for each mask of psi.
  for (const auto& [m, c] : psi) s += std::conj(c) * HHpsi.at(m);
  return s;
}

// A restriction over n fermion modes: the modes of maskBits hold between lo and hi particles.
DeterminantRestrictionType Restriction(unsigned n, Mask maskBits, uint32_t lo, uint32_t hi) {
  // The caller owns the result and has to release it with FreeDeterminantRestriction.
  DeterminantRestrictionType R{};
  EXPECT_EQ(InitDeterminantRestriction(&R, 1, n, 0), 0);
  const auto det = MaskToDet(maskBits, n);
  for (size_t b = 0; b < det.size(); ++b) R.masks[0][b] = det[b];
  R.minocc[0] = lo;
  R.maxocc[0] = hi;
  return R;
}

struct SqrCase {
  Kind kind;
  bool complexState;
  bool hermitian;
};

class PsiOperatorSqrPsiDense : public testing::TestWithParam<SqrCase> {};

// Each operator kind runs once with a real and once with a complex state, and once with and once
// without the Hermitian flag, which keeps the list at six cases instead of twelve.
INSTANTIATE_TEST_SUITE_P(Kinds, PsiOperatorSqrPsiDense,
                         testing::Values(SqrCase{Kind::Real, false, true}, SqrCase{Kind::Real, true, false},
                                         SqrCase{Kind::Complex, false, false},
                                         SqrCase{Kind::Complex, true, true},
                                         SqrCase{Kind::Mixed, false, true},
                                         SqrCase{Kind::Mixed, true, false}));

TEST_P(PsiOperatorSqrPsiDense, PlainAndRestrictedEqualDenseFormsForAnyThreadCount) {
  const SqrCase c = GetParam();
  const unsigned n = 6;
  const auto terms = RandomOperatorTerms(n, c.kind, 40 + int(c.kind), c.hermitian);
  const State psi = RandomState(n, c.complexState, 7);
  // Modes 0..2 hold one or two particles.
  const Mask group = 0x7;
  // This predicate must state the same rule as the restriction R filled below, since it drives the
  // dense reference. Mask 0b001011 has two particles in the group and passes; 0b000111 has three
  // and 0b111000 has none, so both are dropped.
  auto allowed = [&](Mask m) {
    const unsigned k = __builtin_popcount(m & group);
    return k >= 1 && k <= 2;
  };
  const cplx plain = DenseSquare(n, terms, psi, [](Mask) { return true; });
  const cplx restricted = DenseSquare(n, terms, psi, allowed);
  // The added 1.0 keeps the tolerance from shrinking to nothing when the expectation value is
  // close to zero.
  const double scale = std::abs(plain) + 1.0;
  for (const Layout layout : TestLayouts(n)) {
    OperatorType O = BuildOperator(n, 0, terms, 4, layout);
    const WaveFunctionType fn = MakeState(n, psi, c.complexState, 3, layout);
    DeterminantRestrictionType R{};
    ASSERT_EQ(InitDeterminantRestriction(&R, 1, layout.NFermion, 0), 0);
    {
      // The group mask is laid out with the mode count and stride of the layout, because its bits
      // have to fall on the same positions as the modes of the states built for that layout.
      const auto det = MaskToDet(group, layout.NFermion, layout.stride);
      for (size_t b = 0; b < det.size(); ++b) R.masks[0][b] = det[b];
      R.minocc[0] = 1;
      R.maxocc[0] = 2;
    }
    cplx byThreads[2];
    for (int t = 0; t < 2; ++t) {
      Threads threads(t == 0 ? 1 : 3);
      // Starting from NaN makes a call that returns 0 without writing its outputs fail the
      // comparisons below.
      double re = NAN, im = NAN, h = NAN, rre = NAN, rim = NAN, rh = NAN;
      EXPECT_EQ(PsiOperatorSqrPsi(O, fn, &re, &im), 0);
      EXPECT_EQ(PsiHermitianOperatorSqrPsi(O, fn, &h), 0);
      EXPECT_EQ(PsiOperatorSqrPsiRestricted(O, fn, &rre, &rim, R), 0);
      EXPECT_EQ(PsiHermitianOperatorSqrPsiRestricted(O, fn, &rh, R), 0);
      EXPECT_NEAR(std::abs(cplx(re, im) - plain), 0.0, 1e-11 * scale);
      // The Hermitian form returns one number, the real part, and is compared with it for the
      // non-Hermitian operators too.
      EXPECT_NEAR(h, plain.real(), 1e-11 * scale);
      EXPECT_NEAR(std::abs(cplx(rre, rim) - restricted), 0.0, 1e-11 * scale);
      EXPECT_NEAR(rh, restricted.real(), 1e-11 * scale);
      byThreads[t] = cplx(re, im);
    }
    EXPECT_NEAR(std::abs(byThreads[0] - byThreads[1]), 0.0, 1e-12 * std::abs(byThreads[0]) + 1e-300);
    FreeDeterminantRestriction(&R);
    FreeOperator(&O);
    // WaveFunctionFree needs a non-const pointer, so a shallow copy releases the arrays that fn
    // refers to; fn must not be used after this.
    WaveFunctionType f = fn;
    WaveFunctionFree(&f);
  }
}

TEST(PsiOperatorSqrPsi, HopOnTwoModesAndItsRestrictions) {
  // psi = |10>, O = c+0 c1 + c+1 c0: <O> = 0 but <O O> = 1 through the unstored |01>.
  const std::vector<Term> hop = {{{An(1), Cr(0)}, 1.0, false}, {{An(0), Cr(1)}, 1.0, false}};
  // This is i times the hop above, so its square carries i * i = -1 and the expectation value
  // turns from 1 to -1. A negative value shows that the Hermitian form does not take the squared
  // norm of O psi.
  const std::vector<Term> hopI = {{{An(1), Cr(0)}, cplx(0, 1), true}, {{An(0), Cr(1)}, cplx(0, 1), true}};
  const State psi = {{0x1, 1.0}};
  WaveFunctionType fn = MakeState(2, psi, false);
  OperatorType O = BuildOperator(2, 0, hop);
  OperatorType Oi = BuildOperator(2, 0, hopI);
  double re = NAN, im = NAN;
  EXPECT_EQ(PsiOperatorSqrPsi(O, fn, &re, &im), 0);
  EXPECT_DOUBLE_EQ(re, 1.0);
  EXPECT_EQ(im, 0.0);
  EXPECT_EQ(PsiOperatorSqrPsi(Oi, fn, &re, &im), 0);
  EXPECT_DOUBLE_EQ(re, -1.0);
  EXPECT_DOUBLE_EQ(im, 0.0);
  EXPECT_DOUBLE_EQ(PsiHermitianOperatorSqrPsi(Oi, fn), -1.0);

  // The restriction is tested on the image |01>, mask 0x2. The first case demands that mode 1 is
  // empty, which psi fulfils but the image does not, giving 0. The second allows one particle in
  // both modes together, so the image stays and gives 1.
  struct {
    Mask group;
    uint32_t lo, hi;
    double expected;
  } cases[] = {{0x2, 0, 0, 0.0}, {0x3, 1, 1, 1.0}};
  for (const auto& c : cases) {
    DeterminantRestrictionType R = Restriction(2, c.group, c.lo, c.hi);
    EXPECT_DOUBLE_EQ(PsiHermitianOperatorSqrPsiRestricted(O, fn, R), c.expected) << c.group;
    EXPECT_EQ(PsiOperatorSqrPsiRestricted(O, fn, &re, &im, R), 0);
    EXPECT_DOUBLE_EQ(re, c.expected);
    EXPECT_EQ(im, 0.0);
    FreeDeterminantRestriction(&R);
  }
  // A zero-initialised restriction holds no conditions, so the restricted call has to reproduce
  // the plain value.
  DeterminantRestrictionType none{};
  EXPECT_DOUBLE_EQ(PsiHermitianOperatorSqrPsiRestricted(O, fn, none), 1.0);
  FreeOperator(&O);
  FreeOperator(&Oi);
  WaveFunctionFree(&fn);
}

TEST(PsiOperatorSqrPsi, NumberOperatorSquaresToItself) {
  const unsigned n = 7;
  for (bool complex : {false, true}) {
    const State psi = RandomState(n, complex, 3);
    WaveFunctionType fn = MakeState(n, psi, complex);
    for (unsigned mode : {0u, 3u, 6u}) {
      OperatorType N = BuildOperator(n, 0, {{{An(mode), Cr(mode)}, 1.0, false}});
      // Both sides scale alike with the norm of psi, so the random state does not have to be
      // normalised for this comparison.
      EXPECT_NEAR(PsiHermitianOperatorSqrPsi(N, fn), PsiHermitianOperatorPsi(N, fn), 1e-13);
      FreeOperator(&N);
    }
    WaveFunctionFree(&fn);
  }
}

TEST(PsiOperatorSqrPsi, ExactEigenstateHasNoSpread) {
  const auto terms = HubbardDimerTerms(1.0, 4.0);
  const Eigen e = SectorEigen(4, 2, terms);
  // The lowest two-particle energy is (U - sqrt(U^2 + 16 t^2)) / 2, which for t = 1 and U = 4 is 2
  // - 2 sqrt(2), about -0.828.
  EXPECT_NEAR(e.values[0], 2.0 - 2.0 * std::sqrt(2.0), 1e-12);
  OperatorType H = BuildOperator(4, 0, terms);
  for (unsigned k : {0u, 3u}) {
    WaveFunctionType fn = MakeState(4, EigenState(e, k), false);
    const double E = PsiHermitianOperatorPsi(H, fn);
    EXPECT_NEAR(E, e.values[k], 1e-12);
    EXPECT_NEAR(PsiHermitianOperatorSqrPsi(H, fn) - E * E, 0.0, 1e-12);
    WaveFunctionFree(&fn);
  }
  FreeOperator(&H);
}

TEST(PsiOperatorSqrPsi, RefusesMismatchedArgumentsWithNaN) {
  OperatorType O = BuildOperator(4, 0, {{{An(0), Cr(1)}, 1.0, false}});
  WaveFunctionType fn = MakeState(6, {{0x1, 1.0}}, false);
  WaveFunctionType empty = MakeState(4, {}, true);
  double re = 0, im = 0;
  const std::string out = CapturedStdout([&] {
    // Operator and state differ in their number of modes here; the next two calls lack an output
    // pointer and pass a real operator to the complex form.
    EXPECT_EQ(PsiOperatorSqrPsi(O, fn, &re, &im), 1);
    EXPECT_EQ(PsiOperatorSqrPsiRC(O, empty, nullptr, &im), 1);
    EXPECT_EQ(PsiOperatorSqrPsiCC(O, empty, &re, &im), 1);
  });
  EXPECT_TRUE(std::isnan(re));
  EXPECT_NE(out.find("Error in PsiOperatorSqrPsiRR"), std::string::npos) << out;
  EXPECT_NE(out.find("Error in PsiOperatorSqrPsiCC"), std::string::npos) << out;
  // An empty state gives zero.
  EXPECT_EQ(PsiOperatorSqrPsi(O, empty, &re, &im), 0);
  EXPECT_EQ(re, 0.0);
  EXPECT_EQ(im, 0.0);
  FreeOperator(&O);
  WaveFunctionFree(&fn);
  WaveFunctionFree(&empty);
}

}  // namespace
