// The Lanczos chain with its Krylov basis: an open tight-binding chain (analytic chain and
// closure), agreement with the three-vector chain on every kind, orthonormality of the basis,
// the edge cases and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "../kernels/KernelTestUtil.h"
#include "TestSupport.h"
#include "kernels/PsiOperatorPsi.h"
#include "krylov/LanczosTriDiagonalize.h"
#include "krylov/LanczosTriDiagonalizeKrylov.h"
#include "wavefunction/WaveFunctionNorms.h"

namespace {

using namespace kerneltest;

// The Krylov chain fills a tridiagonal matrix and an array of its Lanczos vectors, and the tests
// here compare both with closed-form values, with the three-vector chain and with runs on varied
// input. Chain holds the two outputs of one run and releases them when it leaves scope,
// TightBinding builds an operator whose chain is known beforehand, and OrthonormalityError reduces
// a basis to one number. A start handed to a chain is not freed by the tests. FailingApply stands
// in for the operator application where a memory failure has to be provoked.
struct Chain {
  TriDiagonalMatrixType M{};
  std::vector<WaveFunctionType> basis;
  explicit Chain(unsigned N) : basis(N) {
    M.N = N;
    EXPECT_EQ(InitTriDiagonalMatrix(&M), 0);
  }
  ~Chain() {
    for (WaveFunctionType& v : basis) WaveFunctionFree(&v);
    FreeTriDiagonalMatrix(&M);
  }
};

// An open chain of L sites: onsite e0, hopping -t e^{i phi}; a constant c0 (stored complex) makes
// the operator mixed.
OperatorType TightBinding(unsigned L, double e0, double t, double phi, bool mixed, double c0) {
  std::vector<Term> terms;
  // A non-zero phase stores every term as complex, the real onsite ones included, so phi alone
  // decides between a wholly real and a wholly complex operator before the constant is added.
  const bool complex = phi != 0;
  for (unsigned j = 0; j < L; ++j) terms.push_back({{An(j), Cr(j)}, e0, complex});
  // Written as j + 1 < L because L - 1 would wrap around for an unsigned L of 0.
  for (unsigned j = 0; j + 1 < L; ++j) {
    const cplx h = -t * std::exp(cplx(0, phi));
    terms.push_back({{An(j), Cr(j + 1)}, h, complex});
    // The backward hop carries the conjugate amplitude. This keeps the operator Hermitian, which
    // the recursion needs for real coefficients.
    terms.push_back({{An(j + 1), Cr(j)}, std::conj(h), complex});
  }
  if (mixed) terms.push_back({{}, c0, true});
  return BuildOperator(L, 0, terms);
}

// Largest |<q_i|q_j> - delta_ij| over the non-empty vectors.
double OrthonormalityError(const std::vector<WaveFunctionType>& q) {
  double worst = 0;
  for (size_t i = 0; i < q.size(); ++i) {
    // A closed chain leaves empty vectors behind. Their product with themselves is 0 instead of 1,
    // so counting them would report an error of 1 for a correct basis. With no filled vector at
    // all the result is 0.
    if (q[i].N == 0) continue;
    // Pairs with j > i are left out because swapping the two vectors only conjugates the product
    // and leaves its modulus unchanged.
    for (size_t j = 0; j <= i; ++j) {
      if (q[j].N == 0) continue;
      double re, im;
      WaveFunctionDotProduct(q[j], q[i], &re, &im);
      worst = std::fmax(worst, std::abs(cplx(re, im) - (i == j ? 1.0 : 0.0)));
    }
  }
  return worst;
}

// phi and mixed choose the operator, while complexState only sets how the start is stored; what
// labels the case in failure messages.
struct ChainCase {
  const char* what;
  double phi;
  bool mixed, complexState;
};

TEST(LanczosTriDiagonalizeKrylov, OpenChainGivesOnsiteAndHoppingAndClosesAtItsLength) {
  // N is larger than L on purpose: the chain closes after 6 levels, and the remaining 3 show what
  // is left in the unused slots.
  const unsigned L = 6, N = 9;
  const double e0 = 0.4, t = 0.7, c0 = 0.25;
  for (const ChainCase& c :
       {ChainCase{"RR", 0, false, false}, ChainCase{"RC", 0, false, true}, ChainCase{"CC", 0.3, false, true},
        ChainCase{"CC from a real start", 0.3, false, false}, ChainCase{"MC", 0, true, true},
        ChainCase{"MC from a real start", 0, true, false}}) {
    SCOPED_TRACE(c.what);
    OperatorType H = TightBinding(L, e0, t, c.phi, c.mixed, c0);
    // The constant multiplies the identity, so it shifts each diagonal entry and leaves the
    // couplings alone: 0.4 + 0.25 = 0.65 in the mixed cases.
    const double onsite = e0 + (c.mixed ? c0 : 0.0);
    Chain k(N);
    ASSERT_EQ(Quietly([&] {
                return LanczosTriDiagonalizeKrylov(H, MakeState(L, {{1, 3.0}}, c.complexState), 1e-12, &k.M,
                                                   k.basis.data());
              }),
              0);
    // Slot 0 of b holds the norm of the start, here the single amplitude 3.
    EXPECT_NEAR(k.M.b[0], 3.0, 1e-14);
    // Levels count from 1 in a but from 0 in the basis, so a[i] belongs to basis[i - 1], and b[i]
    // couples levels i and i + 1.
    for (unsigned i = 1; i <= L; ++i) EXPECT_NEAR(k.M.a[i], onsite, 1e-12) << "a " << i;
    // The couplings are norms and therefore positive: the hopping -t e^{i phi} appears as its
    // modulus 0.7, and its sign and phase move into the vectors.
    for (unsigned i = 1; i < L; ++i) EXPECT_NEAR(k.M.b[i], t, 1e-12) << "b " << i;
    // Level i holds one electron on site i up to a phase.
    for (unsigned i = 0; i < L; ++i) {
      ASSERT_EQ(k.basis[i].N, 1u) << i;
      // The start sits on site 0, and each application reaches one site further, as the part on
      // earlier sites is projected out. Level 2, for example, has mask 4.
      EXPECT_EQ(ReadState(k.basis[i]).begin()->first, Mask(1) << i);
      EXPECT_EQ(k.basis[i].QComplex != 0, c.complexState || c.phi != 0 || c.mixed);
    }
    // b[L] is the norm of the remainder on which the chain closes and may hold round-off, so it
    // gets a tolerance. The slots after it are never reached by the recursion and must be exactly
    // zero.
    EXPECT_NEAR(k.M.b[L], 0.0, 1e-12);
    for (unsigned i = L + 1; i <= N; ++i) EXPECT_EQ(k.M.a[i], 0.0) << i;
    for (unsigned i = L + 1; i < N; ++i) EXPECT_EQ(k.M.b[i], 0.0) << i;
    for (unsigned i = L; i < N; ++i) EXPECT_EQ(k.basis[i].N, 0u) << i;
    EXPECT_LT(OrthonormalityError(k.basis), 1e-14);
    FreeOperator(&H);
  }
}

// Without truncation the Krylov chain is the three-vector chain, whatever the kinds.
TEST(LanczosTriDiagonalizeKrylov, ChainEqualsThreeVectorChainAndBasisIsOrthonormal) {
  const unsigned n = 7, N = 8;
  for (Kind kind : {Kind::Real, Kind::Complex, Kind::Mixed}) {
    for (bool complexState : {false, true}) {
      for (bool restricted : {false, true}) {
        SCOPED_TRACE(testing::Message() << int(kind) << complexState << restricted);
        OperatorType H = BuildOperator(n, 0, RandomOperatorTerms(n, kind, 5));
        // Value-initialised because FreeDeterminantRestriction runs at the end of each round, also
        // when no restriction was set up.
        DeterminantRestrictionType R{};
        if (restricted) {  // 3 or 4 electrons in all modes
          ASSERT_EQ(InitDeterminantRestriction(&R, 1, n, 0), 0);
          // 0xfe has seven set bits, one for each of the n = 7 modes, so a different n needs a
          // different mask.
          R.masks[0][0] = 0xfe;
          R.minocc[0] = 3;
          R.maxocc[0] = 4;
        }
        State s;
        for (const auto& [mask, value] : RandomState(n, complexState, 9)) {
          const int occ = __builtin_popcount(mask);
          // The start has to obey the restriction itself. Otherwise the first vector would contain
          // determinants that lie outside the space in which the restricted chain works.
          if (!restricted || (occ >= 3 && occ <= 4)) s[mask] = value;
        }
        TriDiagonalMatrixType plain{};
        plain.N = N;
        ASSERT_EQ(InitTriDiagonalMatrix(&plain), 0);
        Chain k(N);
        // Both begin at -1, so a call that never ran cannot pass for a success. They are checked
        // after the block, when output is no longer silenced.
        int statusPlain = -1, statusKrylov = -1;
        {
          QuietStdout quiet;
          // Each chain gets a start of its own, since a chain takes over the one it is given.
          const WaveFunctionType a = MakeState(n, s, complexState), b = MakeState(n, s, complexState);
          statusPlain = restricted ? LanczosTriDiagonalizeRestricted(H, a, R, 0.0, &plain, 1e-3)
                                   : LanczosTriDiagonalize(H, a, 0.0, &plain, 1e-3);
          statusKrylov = restricted
                             ? LanczosTriDiagonalizeKrylovRestricted(H, b, R, 1e-13, &k.M, k.basis.data())
                             : LanczosTriDiagonalizeKrylov(H, b, 1e-13, &k.M, k.basis.data());
        }
        ASSERT_EQ(statusPlain, 0);
        ASSERT_EQ(statusKrylov, 0);
        for (unsigned i = 0; i <= N; ++i) EXPECT_NEAR(k.M.a[i], plain.a[i], 1e-9) << "a " << i;
        for (unsigned i = 0; i < N; ++i) EXPECT_NEAR(k.M.b[i], plain.b[i], 1e-9) << "b " << i;
        EXPECT_LT(OrthonormalityError(k.basis), 1e-6);
        // One complex ingredient, in the operator or in the start, is enough to make every basis
        // vector complex, and this holds for vectors of any level.
        for (const WaveFunctionType& v : k.basis)
          EXPECT_EQ(v.QComplex != 0, complexState || kind != Kind::Real);
        FreeTriDiagonalMatrix(&plain);
        FreeDeterminantRestriction(&R);
        FreeOperator(&H);
      }
    }
  }
}

TEST(LanczosTriDiagonalizeKrylov, OneLevelZeroStartRealViewAndIgnoredRestrictions) {
  const unsigned n = 6;
  OperatorType H = BuildOperator(n, 0, RandomOperatorTerms(n, Kind::Complex, 3));
  const State s = RandomState(n, false, 4);
  {  // N = 1: the normalised start and its energy.
    Chain k(1);
    ASSERT_EQ(Quietly([&] {
                return LanczosTriDiagonalizeKrylov(H, MakeState(n, s, false), 0, &k.M, k.basis.data());
              }),
              0);
    // Stored complex although the chain received a real start: the amplitudes are equal, so the
    // norm is too.
    WaveFunctionType start = MakeState(n, s, true);
    double norm = 0;
    WaveFunctionCalculateNorm(start, &norm);
    EXPECT_NEAR(k.M.b[0], norm, 1e-13);
    State q0;
    for (const auto& [m, c] : s) q0[m] = c / norm;
    ExpectStatesNear(ReadState(k.basis[0]), q0, 1e-14);
    double e = 0;
    // The first diagonal entry is the expectation value of H in the normalised start, computed
    // here by a separate kernel as a cross-check.
    ASSERT_EQ(PsiHermitianOperatorPsi(H, k.basis[0], &e), 0);
    EXPECT_NEAR(k.M.a[1], e, 1e-13);
    WaveFunctionFree(&start);
  }
  {  // A zero start: every level 0, every vector empty.
    // A zero norm cannot be divided by, yet this input counts as a success with status 0 and not
    // as a refusal.
    Chain k(4);
    ASSERT_EQ(Quietly([&] {
                return LanczosTriDiagonalizeKrylov(H, MakeState(n, {}, false), 0, &k.M, k.basis.data());
              }),
              0);
    for (unsigned i = 0; i <= 4; ++i) EXPECT_EQ(k.M.a[i], 0.0);
    for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(k.M.b[i], 0.0);
    for (const WaveFunctionType& v : k.basis) EXPECT_EQ(v.N, 0u);
  }
  // A real start with a complex operator is the same start stored complex; the operator's own
  // restrictions are not consulted.
  DeterminantRestrictionType R{};
  ASSERT_EQ(InitDeterminantRestriction(&R, 1, n, 0), 0);
  R.masks[0][0] = 0xfc;
  R.minocc[0] = 2;
  // Minimum and maximum are both 2, so a chain that honoured this restriction would drop any
  // determinant with another electron number and no longer match fromComplex.
  R.maxocc[0] = 2;
  // Only H and R are freed at the end; restrictedH shares their contents and gets no release of
  // its own.
  OperatorType restrictedH = H;
  restrictedH.Restrictions = R;
  Chain fromReal(5), fromComplex(5), withRestrictions(5);
  {
    QuietStdout quiet;
    ASSERT_EQ(
        LanczosTriDiagonalizeKrylov(H, MakeState(n, s, false), 1e-12, &fromReal.M, fromReal.basis.data()), 0);
    ASSERT_EQ(LanczosTriDiagonalizeKrylov(H, MakeState(n, s, true), 1e-12, &fromComplex.M,
                                          fromComplex.basis.data()),
              0);
    ASSERT_EQ(LanczosTriDiagonalizeKrylov(restrictedH, MakeState(n, s, true), 1e-12, &withRestrictions.M,
                                          withRestrictions.basis.data()),
              0);
  }
  for (unsigned i = 0; i < 5; ++i) {
    ASSERT_TRUE(fromReal.basis[i].QComplex);
    ExpectStatesNear(ReadState(fromReal.basis[i]), ReadState(fromComplex.basis[i]), 1e-12);
    ExpectStatesNear(ReadState(withRestrictions.basis[i]), ReadState(fromComplex.basis[i]), 1e-12);
    EXPECT_NEAR(fromReal.M.a[i + 1], fromComplex.M.a[i + 1], 1e-12);
    EXPECT_NEAR(withRestrictions.M.b[i], fromComplex.M.b[i], 1e-12);
  }
  FreeDeterminantRestriction(&R);
  FreeOperator(&H);
}

TEST(LanczosTriDiagonalizeKrylov, RefusesBeforeTakingTheStartOver) {
  OperatorType H = TightBinding(4, 0, 1, 0, false, 0);
  Chain k(3);
  // A marker value: finding it again after the refusals shows that they happen before the matrix
  // is reset.
  k.M.a[1] = 7;
  // A copy with the level count set to 0; the arrays still belong to k.M, which Chain frees.
  TriDiagonalMatrixType empty = k.M;
  empty.N = 0;
  std::string out = CapturedStdout([&] {
    // The start has five modes and the operator four.
    EXPECT_EQ(LanczosTriDiagonalizeKrylov(H, MakeState(5, {{1, 1.0}}, false), 1e-10, &k.M, k.basis.data()),
              2);
    EXPECT_EQ(LanczosTriDiagonalizeKrylov(H, MakeState(4, {{1, 1.0}}, false), 1e-10, &empty, k.basis.data()),
              2);
    // Comparisons with NaN are false, so a plain test for Epsilon < 0 would let this value
    // through.
    EXPECT_EQ(
        LanczosTriDiagonalizeKrylov(H, MakeState(4, {{1, 1.0}}, false), std::nan(""), &k.M, k.basis.data()),
        2);
    EXPECT_EQ(LanczosTriDiagonalizeKrylov(H, MakeState(4, {{1, 1.0}}, false), -1e-3, &k.M, k.basis.data()),
              2);
    EXPECT_EQ(LanczosTriDiagonalizeKrylov(H, MakeState(4, {{1, 1.0}}, false), 1e-10, &k.M, nullptr), 2);
    EXPECT_EQ(
        LanczosTriDiagonalizeKrylovRestrictedCC(H, MakeState(4, {{1, 1.0}}, true),
                                                DeterminantRestrictionType{}, 1e-10, &k.M, k.basis.data()),
        2);
  });
  EXPECT_NE(out.find("Error in LanczosTriDiagonalizeKrylov: "), std::string::npos) << out;
  EXPECT_NE(out.find("Error in LanczosTriDiagonalizeKrylov: the chain needs at least one level\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Error in LanczosTriDiagonalizeKrylov: Epsilon must be a non-negative number\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Error in LanczosTriDiagonalizeKrylov: there is no array for the basis\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Error in LanczosTriDiagonalizeKrylovRestrictedCC: "), std::string::npos) << out;
  EXPECT_EQ(k.M.a[1], 7.0);
  for (const WaveFunctionType& v : k.basis) EXPECT_EQ(v.ValueRe, nullptr);
  FreeOperator(&H);
}

// Number of applications up to and including the one that fails. With 2 the first call passes and
// the second fails; afterwards the counter stays at 0, which lets every call through.
int g_failuresLeft = 0;
// Has the signature of the apply member it replaces. It fetches the genuine function anew on each
// call, so it does not call itself, and it suits only a real operator on a real state.
int FailingApply(const OperatorType& H, const WaveFunctionType& psi, WaveFunctionType* out,
                 const DeterminantRestrictionType* R) {
  if (g_failuresLeft > 0 && --g_failuresLeft == 0) return 1;
  return LanczosKindOf(false, 'R').apply(H, psi, out, R);
}

TEST(LanczosTriDiagonalizeKrylov, MemoryFailureShrinksTheBasisOrEndsWhenNothingCanShrink) {
  // kind is a local copy, so replacing its apply member does not affect the other tests.
  LanczosKind kind = LanczosKrylovKindOf(false, 'R', 'R');
  kind.apply = FailingApply;
  {  // One-block vectors: both lines, then failure with everything released.
    OperatorType H = TightBinding(4, 0, 1, 0, false, 0);
    Chain k(3);
    g_failuresLeft = 2;
    int status = -1;
    const std::string out = CapturedStdout([&] {
      ScopedVerbosity quiet(0);
      status = LanczosKrylovRecursion(kind, H, MakeState(4, {{1, 1.0}}, false), nullptr, 1e-10, &k.M,
                                      k.basis.data());
    });
    EXPECT_EQ(status, 1);
    // The text announces the doubled threshold, 2 x 1e-10, even though a one-block vector cannot
    // shrink and the run then ends with status 1. Verbosity is 0 here, so these lines must not
    // depend on it.
    EXPECT_NE(out.find("Allocation of new memory failed in LanczosTriDiagonalizeKrylovRR for the function "
                       "OperatorPsi\nreduce accuracy of the wave-function by a factor of two from  "
                       "1.000000000000000E-10 to  2.000000000000000E-10\n\n"),
              std::string::npos)
        << out;
    for (const WaveFunctionType& v : k.basis) EXPECT_EQ(v.ValueRe, nullptr);
    for (unsigned i = 0; i < 3; ++i) EXPECT_EQ(k.M.b[i], 0.0);
    FreeOperator(&H);
  }
  {  // A start of two blocks: it is truncated at the doubled threshold and the run goes on.
    const unsigned L = 17;
    OperatorType H = TightBinding(L, 0.1, 1.0, 0, false, 0);
    State s;
    // Of the 2^17 = 131072 masks, the 24310 with eight electrons are kept, with amplitudes from 1
    // to 7.
    for (Mask m = 0; m < (Mask(1) << L); ++m)
      if (__builtin_popcount(m) == 8) s[m] = 1.0 + (m % 7);
    // Index 0 is the undisturbed run and index 1 the one with a failure; each collects a[0..3]
    // followed by b[0..2].
    std::vector<double> chains[2];
    for (int failing : {0, 1}) {
      Chain k(3);
      g_failuresLeft = failing == 1 ? 2 : 0;
      int status = -1;
      const std::string out = CapturedStdout([&] {
        status =
            LanczosKrylovRecursion(kind, H, MakeState(L, s, false, 12), nullptr, 1e-10, &k.M, k.basis.data());
      });
      EXPECT_EQ(status, 0);
      // The retry message must appear in the disturbed run and must be absent from the other.
      EXPECT_EQ(out.find("reduce accuracy") != std::string::npos, failing == 1);
      chains[failing].assign(k.M.a, k.M.a + 4);
      chains[failing].insert(chains[failing].end(), k.M.b, k.M.b + 3);
      EXPECT_LT(OrthonormalityError(k.basis), 1e-8);
    }
    for (size_t i = 0; i < chains[0].size(); ++i) EXPECT_NEAR(chains[1][i], chains[0][i], 1e-8);
    FreeOperator(&H);
  }
}

// With both thresholds at 0 the two recursions should agree almost to round-off. Orthogonality
// gets a looser bound of 1e-8, because a three-term recurrence loses it gradually as levels are
// added; five levels are few enough to stay within it.
TEST(LanczosTriDiagonalizeKrylov, NonOrthoKeepsEveryVectorOfTheThreeTermChain) {
  const unsigned n = 6, N = 5;
  OperatorType H = BuildOperator(n, 0, RandomOperatorTerms(n, Kind::Real, 8));
  const State s = RandomState(n, false, 2);
  TriDiagonalMatrixType plain{};
  plain.N = N;
  ASSERT_EQ(InitTriDiagonalMatrix(&plain), 0);
  Chain k(N);
  {
    QuietStdout quiet;
    ASSERT_EQ(LanczosTriDiagonalize(H, MakeState(n, s, false), 0.0, &plain, 0.1), 0);
    ASSERT_EQ(
        LanczosTriDiagonalizeKrylovRRNonOrtho(H, MakeState(n, s, false), 0.0, &k.M, k.basis.data(), 0.1), 0);
  }
  for (unsigned i = 0; i <= N; ++i) EXPECT_NEAR(k.M.a[i], plain.a[i], 1e-12) << i;
  for (unsigned i = 0; i < N; ++i) EXPECT_NEAR(k.M.b[i], plain.b[i], 1e-12) << i;
  EXPECT_LT(OrthonormalityError(k.basis), 1e-8);
  FreeTriDiagonalMatrix(&plain);
  FreeOperator(&H);
}

}  // namespace
