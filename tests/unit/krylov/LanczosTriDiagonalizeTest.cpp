// The Lanczos chain against analytic one-particle spectra, against moments <psi|H^k|psi>
// computed by repeated operator application, across thread counts, and its refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "../kernels/KernelTestUtil.h"
#include "TestSupport.h"
#include "greens/GreensEvaluation.h"
#include "kernels/OperatorPsi.h"
#include "krylov/LanczosTriDiagonalize.h"
#include "wavefunction/WaveFunctionNorms.h"

namespace {

using namespace kerneltest;

// The three-vector Lanczos chain is checked here through quantities that can also be obtained
// without it. EvaluateTriDiagonalMatrix turns a finished chain into a Green's function, which is
// compared with a sum over known poles, while ChainMoments works from the matrix alone and
// DirectMoments from the operator alone. Chain allocates a matrix for N levels that the calling
// test has to free, whereas a start passed to the recursion is not freed by the tests.
// FailingApply replaces the operator application in the two memory tests.
TriDiagonalMatrixType Chain(unsigned N) {
  TriDiagonalMatrixType M;
  M.N = N;
  EXPECT_EQ(InitTriDiagonalMatrix(&M), 0);
  return M;
}

// A ring (or open chain) of L sites: onsite e0, hopping -t e^{i phi} from site j to j+1.
std::vector<Term> Ring(unsigned L, double e0, double t, double phi, bool open) {
  std::vector<Term> terms;
  const bool complex = phi != 0;
  for (unsigned j = 0; j < L; ++j) terms.push_back({{An(j), Cr(j)}, e0, complex});
  // An open chain stops one bond early; a ring adds the bond from the last site back to site 0
  // through the modulo. Four sites give 3 bonds or 4. A ring of two sites would get its single
  // bond twice.
  for (unsigned j = 0; j + (open ? 1 : 0) < L; ++j) {
    const unsigned k = (j + 1) % L;
    const cplx h = -t * std::exp(cplx(0, phi));
    terms.push_back({{An(j), Cr(k)}, h, complex});
    terms.push_back({{An(k), Cr(j)}, std::conj(h), complex});
  }
  return terms;
}

// site is where the particle starts and N the number of levels requested; the remaining fields
// choose the operator and the storage of the start.
struct RingCase {
  unsigned L, site, N;
  double phi;
  bool open, complexState;
};

TEST(LanczosTriDiagonalize, OneParticleChainMatchesExactPoleSum) {
  const double e0 = 0.3, t = 1.0, Gamma = 0.2;
  // In the first four cases N equals L, which leaves room for the whole Krylov space of one
  // particle and makes the pole sum an exact reference. The last case asks for a single level.
  for (const RingCase& c : {RingCase{8, 0, 8, 0.0, false, false}, RingCase{7, 2, 7, 0.4, false, false},
                            RingCase{7, 2, 7, 0.4, false, true}, RingCase{6, 1, 6, 0.0, true, false},
                            RingCase{6, 0, 1, 0.0, true, false}}) {
    SCOPED_TRACE(testing::Message() << "L " << c.L << " phi " << c.phi << " open " << c.open);
    OperatorType H = BuildOperator(c.L, 0, Ring(c.L, e0, t, c.phi, c.open));
    WaveFunctionType psi = MakeState(c.L, {{Mask(1) << c.site, 2.0}}, c.complexState);
    TriDiagonalMatrixType M = Chain(c.N);
    ASSERT_EQ(Quietly([&] { return LanczosTriDiagonalize(H, psi, 1e-14, &M, Gamma); }), 0);
    EXPECT_NEAR(M.b[0], 2.0, 1e-14);
    // One level cannot reproduce several poles, so only the onsite energy is checked.
    if (c.N == 1) {
      EXPECT_NEAR(M.a[1], e0, 1e-14);
    } else {
      // The step 0.25 is exact in binary, so the loop visits 25 frequencies and includes both
      // ends.
      for (double w = -3; w <= 3; w += 0.25) {
        const double pi = std::acos(-1.0);
        cplx exact = 0;
        // Gamma is the full width, so the poles are evaluated at a distance of Gamma / 2 = 0.1
        // from the real axis.
        const cplx z(w, Gamma / 2);
        for (unsigned k = 0; k < c.L; ++k) {
          double e, weight;
          if (c.open) {
            // Standing waves of the open chain: sites count from 1 in the sine, and the weight is
            // the squared amplitude of the wave on the starting site.
            const double q = pi * (k + 1) / (c.L + 1);
            e = e0 - 2 * t * std::cos(q);
            weight = 2.0 / (c.L + 1) * std::pow(std::sin(q * (c.site + 1)), 2);
          } else {
            // On the ring each plane wave has the same weight 1/L on every site, so the starting
            // site drops out. The hopping phase shifts the momentum by phi.
            e = e0 - 2 * t * std::cos(2 * pi * k / c.L - c.phi);
            weight = 1.0 / c.L;
          }
          // The factor 4 is the squared norm of the start, whose amplitude is 2.
          exact += 4.0 * weight / (z - e);
        }
        const Complex16 g = EvaluateTriDiagonalMatrix(&M, w, Gamma);
        EXPECT_NEAR(std::abs(cplx(g.re, g.im) - exact), 0.0, 1e-9) << "omega " << w;
      }
    }
    FreeTriDiagonalMatrix(&M);
    FreeOperator(&H);
  }
}

// b0^2 (T^k)_11 of the chain matrix T.
std::vector<double> ChainMoments(const TriDiagonalMatrixType& M, unsigned count) {
  std::vector<double> x(M.N, 0.0), y(M.N);
  // Needs at least one level, since the first component is written without a check.
  x[0] = 1;
  std::vector<double> m;
  // Before each step x holds T^k applied to the first unit vector. Moment 0 is thus b[0]^2, and
  // moment 1 is b[0]^2 a[1].
  for (unsigned k = 0; k < count; ++k) {
    m.push_back(M.b[0] * M.b[0] * x[0]);
    RealTriDiagonalMatrixVector(M, x.data(), y.data());
    x = y;
  }
  return m;
}

// Keeps v = H^k psi and projects it on psi, so each moment costs one application. A null R selects
// the unrestricted kernel. Only the real part is stored, as moments of a Hermitian operator are
// real.
std::vector<double> DirectMoments(const OperatorType& H, unsigned n, const State& s, bool complex,
                                  unsigned count, const DeterminantRestrictionType* R) {
  std::vector<double> m;
  WaveFunctionType psi = MakeState(n, s, complex);
  // A second copy of the start, because v is freed and replaced in every round while psi has to
  // stay for the projections.
  WaveFunctionType v = MakeState(n, s, complex);
  for (unsigned k = 0; k < count; ++k) {
    double re, im;
    WaveFunctionDotProduct(psi, v, &re, &im);
    m.push_back(re);
    WaveFunctionType w;
    EXPECT_EQ(R ? OperatorPsiRestricted(H, v, &w, *R) : OperatorPsi(H, v, &w), 0);
    WaveFunctionFree(&v);
    // v takes over the storage of w, so w itself must not be freed; the old vector is released
    // first.
    v = w;
  }
  WaveFunctionFree(&v);
  WaveFunctionFree(&psi);
  return m;
}

TEST(LanczosTriDiagonalize, ChainMomentsEqualDirectMomentsForEveryKind) {
  // A chain of N levels reproduces the moments k = 0 to 2N - 1, as Gauss quadrature with N points
  // does, so N = 5 allows ten to be compared.
  const unsigned n = 6, N = 5;
  for (Kind kind : {Kind::Real, Kind::Complex, Kind::Mixed}) {
    for (bool complexState : {false, true}) {
      for (bool restricted : {false, true}) {
        SCOPED_TRACE(testing::Message() << int(kind) << complexState << restricted);
        OperatorType H = BuildOperator(n, 0, RandomOperatorTerms(n, kind, 7));
        DeterminantRestrictionType R{};
        if (restricted) {  // 2 or 3 electrons in all modes
          ASSERT_EQ(InitDeterminantRestriction(&R, 1, n, 0), 0);
          R.masks[0][0] = 0xfc;
          R.minocc[0] = 2;
          R.maxocc[0] = 3;
        }
        State s;
        for (const auto& [mask, c] : RandomState(n, complexState, 3)) {
          // Keeps the start inside the restricted space, so that both moment calculations begin
          // from the same allowed state.
          if (!restricted || (__builtin_popcount(mask) >= 2 && __builtin_popcount(mask) <= 3)) s[mask] = c;
        }
        const std::vector<double> direct =
            DirectMoments(H, n, s, complexState, 2 * N, restricted ? &R : nullptr);
        WaveFunctionType psi = MakeState(n, s, complexState);
        TriDiagonalMatrixType M = Chain(N);
        int status = -1;
        // The output is captured so that it can be shown if the status check fails.
        const std::string out = CapturedStdout([&] {
          status = restricted ? LanczosTriDiagonalizeRestricted(H, psi, R, 0.0, &M, 0.1)
                              : LanczosTriDiagonalize(H, psi, 0.0, &M, 0.1);
        });
        ASSERT_EQ(status, 0) << out;
        const std::vector<double> chain = ChainMoments(M, 2 * N);
        for (unsigned k = 0; k < 2 * N; ++k) {
          // Moments grow with powers of H, so the bound grows tenfold per order, measured in units
          // of the squared norm: 1e-10 for k = 0, 0.1 for k = 9.
          EXPECT_NEAR(chain[k], direct[k], 1e-10 * std::pow(10.0, k) * direct[0]) << "moment " << k;
        }
        FreeTriDiagonalMatrix(&M);
        FreeDeterminantRestriction(&R);
        FreeOperator(&H);
      }
    }
  }
}

TEST(LanczosTriDiagonalize, ChainDoesNotDependOnThreadCount) {
  const unsigned n = 9, N = 8;
  OperatorType H = BuildOperator(n, 0, RandomOperatorTerms(n, Kind::Mixed, 11));
  std::vector<std::vector<double>> results;
  for (int threads : {1, 2, 4}) {
    Threads scope(threads);
    // The start is built again in each round because the chain takes it over.
    WaveFunctionType psi = MakeState(n, RandomState(n, true, 5), true);
    TriDiagonalMatrixType M = Chain(N);
    ASSERT_EQ(Quietly([&] { return LanczosTriDiagonalize(H, psi, 0.0, &M, 0.1); }), 0);
    std::vector<double> r(M.a, M.a + N + 1);
    r.insert(r.end(), M.b, M.b + N);
    results.push_back(r);
    FreeTriDiagonalMatrix(&M);
  }
  // The run with one thread is the reference. Threads may change the order of summation, so
  // equality is asked for only up to a relative 1e-12.
  for (size_t t = 1; t < results.size(); ++t) {
    for (size_t i = 0; i < results[0].size(); ++i) {
      EXPECT_NEAR(results[t][i], results[0][i], 1e-12 * std::fabs(results[0][i]) + 1e-300) << i;
    }
  }
  FreeOperator(&H);
}

TEST(LanczosTriDiagonalize, ZeroStartAndClosedKrylovSpaceGiveZeroLevels) {
  // Uniform state on a 4-ring is an eigenstate: the chain closes after one level.
  OperatorType H = BuildOperator(4, 0, Ring(4, 0.0, 1.0, 0.0, false));
  WaveFunctionType eigen = MakeState(4, {{1, 0.5}, {2, 0.5}, {4, 0.5}, {8, 0.5}}, false);
  TriDiagonalMatrixType M = Chain(4);
  {
    QuietStdout quiet;
    ASSERT_EQ(LanczosTriDiagonalize(H, eigen, 1e-10, &M, 0.1), 0);
    // Each site has two neighbours of amplitude 0.5 and hopping -1, so H gives -1 = -2 x 0.5. The
    // remainder after subtracting -2 times the vector is exactly zero, which is why b[1] can be
    // compared without a tolerance.
    EXPECT_DOUBLE_EQ(M.a[1], -2.0);
    for (unsigned i = 1; i < 4; ++i) EXPECT_EQ(M.b[i], 0.0);
    for (unsigned i = 2; i <= 4; ++i) EXPECT_EQ(M.a[i], 0.0);
    WaveFunctionType empty = MakeState(4, {}, false);
    // M is reused uncleared and still holds a[1] = -2, so the zeros checked below show that a zero
    // start overwrites an earlier chain.
    ASSERT_EQ(LanczosTriDiagonalize(H, empty, 1e-10, &M, 0.1), 0);
  }
  for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(M.b[i], 0.0);
  for (unsigned i = 0; i <= 4; ++i) EXPECT_EQ(M.a[i], 0.0);
  FreeTriDiagonalMatrix(&M);
  FreeOperator(&H);
}

TEST(LanczosTriDiagonalize, RefusesMismatchedModesAndBadArguments) {
  OperatorType H = BuildOperator(4, 0, Ring(4, 0.0, 1.0, 0.0, false));
  TriDiagonalMatrixType M = Chain(3);
  // A marker that must survive the refusal of a five-mode start for a four-mode operator.
  M.a[1] = 7;
  std::string out = CapturedStdout([&] {
    EXPECT_EQ(LanczosTriDiagonalize(H, MakeState(5, {{1, 1.0}}, false), 1e-10, &M, 0.1), 2);
  });
  EXPECT_NE(out.find("Error in LanczosTriDiagonalize"), std::string::npos);
  EXPECT_EQ(M.a[1], 7.0);
  out = CapturedStdout([&] {
    // The variant for real operators and real states does not convert a start stored complex; it
    // refuses it.
    EXPECT_EQ(LanczosTriDiagonalizeRR(H, MakeState(4, {{1, 1.0}}, true), 1e-10, &M, 0.1), 2);
    EXPECT_EQ(LanczosTriDiagonalize(H, MakeState(4, {{1, 1.0}}, false), std::nan(""), &M, 0.1), 2);
    EXPECT_EQ(LanczosTriDiagonalize(H, MakeState(4, {{1, 1.0}}, false), 1e-10, nullptr, 0.1), 2);
    // A NaN amplitude sits in the data and not in the arguments, and is reported by status 3
    // instead of 2.
    EXPECT_EQ(LanczosTriDiagonalize(H, MakeState(4, {{1, NAN}}, false), 1e-10, &M, 0.1), 3);
  });
  EXPECT_NE(out.find("Error in LanczosTriDiagonalizeRR"), std::string::npos);
  FreeTriDiagonalMatrix(&M);
  FreeOperator(&H);
}

// Counts down to the application that fails; at 0 every call goes through, so the failure happens
// once and a retry succeeds.
int g_failuresLeft = 0;
int FailingApply(const OperatorType& H, const WaveFunctionType& psi, WaveFunctionType* out,
                 const DeterminantRestrictionType* R) {
  if (g_failuresLeft > 0 && --g_failuresLeft == 0) return 1;
  return LanczosKindOf(false, 'R').apply(H, psi, out, R);
}

TEST(LanczosTriDiagonalize, MemoryFailureOnOneBlockVectorReturnsFailureWithBothMessages) {
  OperatorType H = BuildOperator(4, 0, Ring(4, 0.0, 1.0, 0.0, false));
  LanczosKind kind = LanczosKindOf(false, 'R');
  kind.apply = FailingApply;
  TriDiagonalMatrixType M = Chain(3);
  g_failuresLeft = 2;  // the second application, of q(1)
  int status = -1;
  const std::string out = CapturedStdout([&] {
    ScopedVerbosity quiet(0);  // the memory lines are printed whatever the mask
    status = LanczosRecursion(kind, H, MakeState(4, {{1, 1.0}}, false), nullptr, 1e-10, &M, 0.1);
  });
  EXPECT_EQ(status, 1);
  EXPECT_NE(
      out.find("Allocation of new memory failed in LanczosTriDiagonalize for the function OperatorPsi\n"),
      std::string::npos);
  EXPECT_NE(
      out.find("reduce accuracy of the wave-function by a factor of two from  1.000000000000000E-10 to  "
               "2.000000000000000E-10"),
      std::string::npos);
  for (unsigned i = 0; i < 3; ++i) EXPECT_EQ(M.b[i], 0.0);  // no half-made chain
  FreeTriDiagonalMatrix(&M);
  FreeOperator(&H);
}

TEST(LanczosTriDiagonalize, MemoryFailureOnLargeVectorDoublesThresholdAndRetries) {
  const unsigned L = 17;  // 8 electrons: 24310 determinants, two blocks
  OperatorType H = BuildOperator(L, 0, Ring(L, 0.1, 1.0, 0.0, true));
  State s;
  for (Mask m = 0; m < (Mask(1) << L); ++m) {
    // The norm is at most 7 sqrt(24310), about 1091, so no normalised amplitude is below about
    // 9e-4. Doubling the threshold to 2e-10 therefore removes nothing from the start, and both
    // runs can be compared tightly.
    if (__builtin_popcount(m) == 8) s[m] = 1.0 + (m % 7);
  }
  LanczosKind kind = LanczosKindOf(false, 'R');
  kind.apply = FailingApply;
  std::vector<double> chains[2];
  for (int failing : {0, 1}) {
    TriDiagonalMatrixType M = Chain(3);
    // A value of 1 makes the very first application fail, and 0 disables the failure.
    g_failuresLeft = failing;
    int status = -1;
    const std::string out = CapturedStdout(
        [&] { status = LanczosRecursion(kind, H, MakeState(L, s, false, 12), nullptr, 1e-10, &M, 0.1); });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out.find("reduce accuracy") != std::string::npos, failing == 1);
    chains[failing].assign(M.a, M.a + 4);
    chains[failing].insert(chains[failing].end(), M.b, M.b + 3);
    FreeTriDiagonalMatrix(&M);
  }
  for (size_t i = 0; i < chains[0].size(); ++i)
    EXPECT_NEAR(chains[1][i], chains[0][i], 1e-12 * std::fabs(chains[0][i]));
  FreeOperator(&H);
}

}  // namespace
