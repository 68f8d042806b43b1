// Extension of a Krylov basis: the identity reproduces an orthonormal basis, a vector in the span
// of the new vectors before it is dropped, the new vectors are orthonormal and do not depend on
// the thread count, and the memory rule ends with its lines when nothing can shrink.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "../kernels/KernelTestUtil.h"
#include "TestSupport.h"
#include "kernels/OperatorPsi.h"
#include "krylov/ExtendKrylovBasis.h"
#include "krylov/LanczosTriDiagonalizeKrylov.h"

namespace {

using namespace kerneltest;

// Owns n wave functions and frees them when the scope ends, also after a failed ASSERT. Members
// that were never filled or were dropped go through the same free.
struct Vectors {
  std::vector<WaveFunctionType> v;
  explicit Vectors(unsigned n) : v(n) {}
  ~Vectors() {
    for (WaveFunctionType& w : v) WaveFunctionFree(&w);
  }
};

// The orthonormal Krylov basis of a random operator and start, N vectors.
void KrylovBasis(unsigned modes, bool complex, unsigned N, Vectors* out) {
  // The seeds are fixed, so repeated calls with equal arguments start from the same operator and
  // state. The chain is a by-product of the Lanczos run and is thrown away; the function returns
  // void because ASSERT_EQ requires it.
  OperatorType H =
      BuildOperator(modes, 0, RandomOperatorTerms(modes, complex ? Kind::Complex : Kind::Real, 17));
  TriDiagonalMatrixType M{};
  M.N = N;
  ASSERT_EQ(InitTriDiagonalMatrix(&M), 0);
  ASSERT_EQ(Quietly([&] {
              return LanczosTriDiagonalizeKrylov(H, MakeState(modes, RandomState(modes, complex, 3), complex),
                                                 1e-13, &M, out->v.data());
            }),
            0);
  FreeTriDiagonalMatrix(&M);
  FreeOperator(&H);
}

// Largest deviation of the overlap matrix from the unit matrix. Pairs with j <= i suffice, as the
// other half is the conjugate. Vectors with N equal to 0 count as dropped and are skipped, since
// they have no norm to compare with 1.
double OrthonormalityError(const std::vector<WaveFunctionType>& q) {
  double worst = 0;
  for (size_t i = 0; i < q.size(); ++i) {
    if (q[i].N == 0) continue;
    for (size_t j = 0; j <= i; ++j) {
      if (q[j].N == 0) continue;
      const cplx d = Dot(ReadState(q[j]), ReadState(q[i]));
      worst = std::fmax(worst, std::abs(d - (i == j ? 1.0 : 0.0)));
    }
  }
  return worst;
}

TEST(ExtendKrylovBasis, IdentityReproducesAnOrthonormalBasis) {
  const unsigned modes = 6, n = 4;
  for (bool complex : {false, true}) {
    SCOPED_TRACE(complex ? "complex" : "real");
    Vectors basis(n), made(n);
    KrylovBasis(modes, complex, n, &basis);
    // A term without any ladder operator and with coefficient 1 is the identity, so each image is
    // the basis vector itself and orthogonalisation has nothing to remove.
    OperatorType one = BuildOperator(modes, 0, {{{}, 1.0, false}});
    std::string out = CapturedStdout([&] {
      // The whole captured text is compared, so this mask must let the four norm lines through and
      // nothing else.
      ScopedVerbosity lines(0x100);
      EXPECT_EQ(ExtendKrylovBasis(one, basis.v.data(), made.v.data(), n, 1e-14), 0);
    });
    EXPECT_EQ(out,
              "In ExtendKrylov Norm0=1.000000\nIn ExtendKrylov Norm1=1.000000\nIn ExtendKrylov "
              "Norm2=1.000000\nIn ExtendKrylov Norm3=1.000000\n");
    for (unsigned i = 0; i < n; ++i) {
      // The kind is checked separately, because a real vector in complex storage would still pass
      // the comparison of its coefficients.
      EXPECT_EQ(made.v[i].QComplex, basis.v[i].QComplex);
      ExpectStatesNear(ReadState(made.v[i]), ReadState(basis.v[i]), 1e-12);
    }
    FreeOperator(&one);
  }
}

// O maps e_0 and e_1 onto multiples of one state of ten determinants, e_2 onto zero and e_3 onto
// e_14. The multiples differ by rounding, so the first sweep leaves noise of the second image.
TEST(ExtendKrylovBasis, DropsEveryVectorInTheSpanOfTheEarlierOnes) {
  // Modes 0 to 3 carry the four start vectors, modes 4 to 13 the ten spread determinants, and mode
  // 14 is the target of e_3: 4 + 10 + 1 = 15.
  const unsigned modes = 15, spread = 10;
  std::vector<double> v(spread);
  std::vector<Term> terms;
  for (unsigned k = 0; k < spread; ++k) {
    v[k] = std::sin(1.3 * k + 0.2);
    // Moves the electron from mode 0 to mode 4 + k with weight v[k]; the next line does the same
    // from mode 1 with 0.37 times the weight. There is no term that empties mode 2, so e_2 is
    // mapped to zero.
    terms.push_back({{An(0), Cr(4 + k)}, v[k], false});
    terms.push_back({{An(1), Cr(4 + k)}, 0.37 * v[k], false});
  }
  terms.push_back({{An(3), Cr(14)}, 2.5, false});
  OperatorType O = BuildOperator(modes, 0, terms);
  for (bool complex : {false, true}) {
    SCOPED_TRACE(complex ? "complex" : "real");
    Vectors basis(4), made(4);
    for (unsigned i = 0; i < 4; ++i) basis.v[i] = MakeState(modes, {{Mask(1) << i, 1.0}}, complex);
    ASSERT_EQ(Quietly([&] { return ExtendKrylovBasis(O, basis.v.data(), made.v.data(), 4, 1e-14); }), 0);
    double norm2 = 0;
    for (double x : v) norm2 += x * x;
    State expected;
    // The expected first vector is the image divided by its norm, with the sign of the image kept.
    for (unsigned k = 0; k < spread; ++k) expected[Mask(1) << (4 + k)] = v[k] / std::sqrt(norm2);
    ExpectStatesNear(ReadState(made.v[0]), expected, 1e-14);
    EXPECT_EQ(made.v[1].N, 0u) << "the second image repeats the first";
    EXPECT_EQ(made.v[2].N, 0u) << "the third image is zero";
    // The fourth image has norm 2.5 and comes out normalised at index 3: dropped vectors leave
    // their places empty and the later ones do not move up.
    ExpectStatesNear(ReadState(made.v[3]), {{Mask(1) << 14, 1.0}}, 1e-14);
    // The dropped, empty vectors are included, so they must carry the kind of the basis as well.
    for (const WaveFunctionType& w : made.v) EXPECT_EQ(w.QComplex != 0, complex);
  }
  FreeOperator(&O);
}

TEST(ExtendKrylovBasis, NewVectorsAreOrthonormalOnEveryThreadCount) {
  const unsigned modes = 6, n = 5;
  for (Kind kind : {Kind::Real, Kind::Complex, Kind::Mixed}) {
    SCOPED_TRACE(int(kind));
    const bool complex = kind != Kind::Real;
    Vectors basis(n);
    KrylovBasis(modes, complex, n, &basis);
    OperatorType O = BuildOperator(modes, 0, RandomOperatorTerms(modes, kind, 29, false));
    std::vector<State> byThreads[2];
    // Pass 0 uses one thread and pass 1 four, with a fresh output array each time.
    for (int t = 0; t < 2; ++t) {
      Threads team(t == 0 ? 1 : 4);
      Vectors made(n);
      // A threshold of 0 is valid; the refusal test below shows that negative ones are not.
      ASSERT_EQ(Quietly([&] { return ExtendKrylovBasis(O, basis.v.data(), made.v.data(), n, 0); }), 0);
      EXPECT_LT(OrthonormalityError(made.v), 1e-12);
      // The states are copied out here because `made` frees its vectors at the end of the pass.
      for (const WaveFunctionType& w : made.v) byThreads[t].push_back(ReadState(w));
    }
    for (unsigned i = 0; i < n; ++i) {
      // The determinants are compared as well as the coefficients, so a run that keeps an extra,
      // negligible determinant on four threads is noticed.
      EXPECT_EQ(Basis(byThreads[1][i]), Basis(byThreads[0][i])) << i;
      ExpectStatesNear(byThreads[1][i], byThreads[0][i], 1e-12);
    }
    FreeOperator(&O);
  }
}

int g_appliesLeft = 0;
// Lets g_appliesLeft applications succeed and fails all later ones. Started at 1, the first call
// works, the second sees 0 and fails, and the retry sees -1 and fails again, so lowering the
// accuracy cannot rescue the run.
int FailingApply(const OperatorType& O, const WaveFunctionType& psi, WaveFunctionType* out) {
  if (g_appliesLeft-- <= 0) return 1;
  return OperatorPsi(O, psi, out);
}

TEST(ExtendKrylovBasis, NothingForNoVectorsAndTheEndOfTheMemoryRule) {
  OperatorType one = BuildOperator(4, 0, {{{}, 1.0, false}});
  // With n = 0 the arrays are not needed, so null pointers are accepted and nothing is printed.
  std::string out = CapturedStdout([&] { EXPECT_EQ(ExtendKrylovBasis(one, nullptr, nullptr, 0, 1e-10), 0); });
  EXPECT_EQ(out, "");
  Vectors basis(2), made(2);
  basis.v[0] = MakeState(4, {{1, 1.0}}, false);
  basis.v[1] = MakeState(4, {{2, 1.0}}, false);
  // The first vector is made and the second fails, which gives the index i=1 in the last message.
  // The threshold is doubled once, from 1e-10 to 2e-10, before the rule gives up.
  g_appliesLeft = 1;
  out = CapturedStdout([&] {
    EXPECT_EQ(ExtendKrylovBasisApplying(FailingApply, one, basis.v.data(), made.v.data(), 2, 1e-10), 1);
  });
  EXPECT_EQ(
      out,
      "OperatorPsi failed in ExtendKrylovBasis\nReduce accuracy from 1e-10 to 2e-10OperatorPsi failed in "
      "ExtendKrylovBasis\nReducing accuracy does not help as all functions have NBlok=1\nStop at i=1 in "
      "ExtendKrylovBasis\n");
  // The first new vector had already been made when the second failed; it must be released too, so
  // that a failure hands back no partial result.
  for (const WaveFunctionType& w : made.v) EXPECT_EQ(w.ValueRe, nullptr);
  EXPECT_EQ(basis.v[0].N, 1u);
  // A basis of two kinds, or on other modes than the operator, is refused.
  WaveFunctionType mixed[2] = {basis.v[0], MakeState(4, {{2, 1.0}}, true)};
  WaveFunctionType other[1] = {MakeState(5, {{2, 1.0}}, false)};
  // The refusals return 2, while the failed application above returned 1. They cover a complex
  // vector after a real one, a vector on 5 modes for an operator on 4, and a negative threshold.
  out = CapturedStdout([&] {
    EXPECT_EQ(ExtendKrylovBasis(one, mixed, made.v.data(), 2, 1e-10), 2);
    EXPECT_EQ(ExtendKrylovBasis(one, other, made.v.data(), 1, 1e-10), 2);
    EXPECT_EQ(ExtendKrylovBasis(one, basis.v.data(), made.v.data(), 2, -1), 2);
  });
  EXPECT_NE(out.find("Error in ExtendKrylovBasis: basis vector 1 is of another kind than the first"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Error in ExtendKrylovBasis: Epsilon must be"), std::string::npos) << out;
  for (const WaveFunctionType& w : made.v) EXPECT_EQ(w.ValueRe, nullptr);
  // mixed[0] is basis.v[0], which `basis` frees at the end of the test, so just the second entry
  // is released here.
  WaveFunctionFree(&mixed[1]);
  WaveFunctionFree(&other[0]);
  FreeOperator(&one);
}

}  // namespace
