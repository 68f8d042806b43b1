// Symmetric orthonormalisation of wave-function lists: orthonormality, the closest-set
// property through the polar identity, reduction of dependent lists, thresholds, dispatch over
// kinds, shared bases and thread-count independence.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <complex>
#include <vector>

#include "TestSupport.h"
#include "WaveFunctionTestUtil.h"
#include "wavefunction/Lowdin.h"
#include "wavefunction/WaveFunctionArithmetic.h"
#include "wavefunction/WaveFunctionNorms.h"

namespace {

using C = std::complex<double>;

void ExpectOrthonormal(const WaveFunctionType* list, unsigned n, double tol) {
  for (unsigned i = 0; i < n; ++i) {
    for (unsigned j = i; j < n; ++j) {
      EXPECT_NEAR(std::abs(TestDot(list[i], list[j]) - C(i == j ? 1 : 0)), 0, tol) << i << " " << j;
    }
  }
}

// Three functions on partly shared determinants, of the given kind.
std::vector<WaveFunctionType> GenericList(uint32_t kind) {
  std::vector<WaveFunctionType> in;
  for (int m = 0; m < 3; ++m)
    in.push_back(TestFunction(kind, TestSpread(7 + m, 3 * m + 1, 2, kind, 0.9 * m)));
  return in;
}

// The symmetric result satisfies M = S^(1/2) for M_ij = <out_i|in_j>: M is Hermitian, its
// square is S (both as it must be for out_i = sum_c (S^-1/2)_ci in_c), and it is positive.
// That is the polar-decomposition identity which makes the outputs the closest orthonormal set.
void ExpectPolarIdentity(const std::vector<WaveFunctionType>& in, const WaveFunctionType* out) {
  const unsigned n = unsigned(in.size());
  std::vector<C> M(n * n), S(n * n);
  for (unsigned i = 0; i < n; ++i) {
    for (unsigned j = 0; j < n; ++j) {
      M[i * n + j] = TestDot(out[i], in[j]);
      S[i * n + j] = TestDot(in[i], in[j]);
    }
  }
  for (unsigned i = 0; i < n; ++i) {
    EXPECT_GT(M[i * n + i].real(), 0);
    for (unsigned j = 0; j < n; ++j) {
      EXPECT_NEAR(std::abs(M[i * n + j] - std::conj(M[j * n + i])), 0, 1e-12) << i << j;
      C square = 0;
      for (unsigned k = 0; k < n; ++k) square += M[i * n + k] * M[k * n + j];
      EXPECT_NEAR(std::abs(square - S[i * n + j]), 0, 1e-12) << i << j;
    }
  }
}

double Distance(const std::vector<WaveFunctionType>& in, const WaveFunctionType* out) {
  double sum = 0;
  for (size_t i = 0; i < in.size(); ++i) {
    sum += (TestDot(in[i], in[i]) + TestDot(out[i], out[i]) - 2.0 * TestDot(in[i], out[i]).real()).real();
  }
  return sum;
}

void FreeAll(std::vector<WaveFunctionType>& list) {
  for (auto& f : list) WaveFunctionFree(&f);
}

TEST(Lowdin, OrthonormalAndClosestToTheInputs) {
  for (const uint32_t kind : {0u, 1u}) {
    std::vector<WaveFunctionType> in = GenericList(kind);
    WaveFunctionType out[3];
    unsigned n = 3;
    ASSERT_EQ(WaveFunctionListSVDOrthogonalizeDifferentBasis(in.data(), out, &n, 1e-12, true), 0);
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(out[0].QComplex, kind);
    ExpectOrthonormal(out, 3, 1e-13);
    ExpectPolarIdentity(in, out);
    // Any rotation of the result within the span is orthonormal too, and farther away.
    const double best = Distance(in, out);
    for (const double angle : {1e-3, -1e-3, 0.2}) {
      // turned_0 = c out_0 + s out_1, turned_1 = -s out_0 + c out_1, turned_2 = out_2.
      const double c = std::cos(angle), s = std::sin(angle);
      const double coefficients[3][3] = {{c, s, 0}, {-s, c, 0}, {0, 0, 1}};
      WaveFunctionType turned[3];
      for (int i = 0; i < 3; ++i) {
        turned[i] = MakeTestFunction(kind, 10);
        for (int j = 0; j < 3; ++j)
          WaveFunctionAddMultipliedUnionBasis(&turned[i], out[j], coefficients[i][j]);
      }
      ExpectOrthonormal(turned, 3, 1e-12);
      EXPECT_GT(Distance(in, turned), best) << angle;
      for (auto& f : turned) WaveFunctionFree(&f);
    }
    for (auto& f : out) WaveFunctionFree(&f);
    FreeAll(in);
  }
}

TEST(Lowdin, OrthonormalInputsComeBackUnchanged) {
  const double h = std::sqrt(0.5);
  std::vector<WaveFunctionType> in = {TestFunction(1, {{1, h}, {2, C(0, h)}}),
                                      TestFunction(1, {{1, h}, {2, C(0, -h)}})};
  WaveFunctionType out[2];
  unsigned n = 2;
  ASSERT_EQ(ComplexWaveFunctionListSVDOrthogonalize(in.data(), out, &n, 1e-12, true), 0);
  ASSERT_EQ(n, 2u);
  for (int i = 0; i < 2; ++i) {
    const TestCoefficients a = TestContents(in[i]), b = TestContents(out[i]);
    for (const auto& [key, value] : a) EXPECT_NEAR(std::abs(b.at(key) - value), 0, 1e-15);
    WaveFunctionFree(&out[i]);
  }
  FreeAll(in);
}

// in_2 = in_0 + in_1: one direction has eigenvalue 0. Reduced, two orthonormal functions span
// all three inputs; unreduced, the three outputs are not orthonormal.
TEST(Lowdin, DependentListIsReducedToItsSpan) {
  for (const uint32_t kind : {0u, 1u}) {
    for (const bool reduce : {true, false}) {
      TestCoefficients c0 = TestSpread(5, 1, 1, kind), c1 = TestSpread(5, 4, 1, kind, 1.3), c2 = c0;
      for (const auto& [key, value] : c1) c2[key] += value;
      std::vector<WaveFunctionType> in = {TestFunction(kind, c0), TestFunction(kind, c1),
                                          TestFunction(kind, c2)};
      WaveFunctionType out[3];
      unsigned n = 3;
      ASSERT_EQ(WaveFunctionListSVDOrthogonalize(in.data(), out, &n, 1e-12, reduce), 0);
      if (reduce) {
        ASSERT_EQ(n, 2u);
        ExpectOrthonormal(out, 2, 1e-12);
        for (const auto& f : in) {  // nothing of any input lies outside the two outputs
          const double kept = std::norm(TestDot(out[0], f)) + std::norm(TestDot(out[1], f));
          EXPECT_NEAR(kept, TestDot(f, f).real(), 1e-11);
        }
      } else {
        ASSERT_EQ(n, 3u);
        EXPECT_GT(std::abs(TestDot(out[2], out[2]) - 1.0), 0.1);
      }
      for (unsigned i = 0; i < n; ++i) WaveFunctionFree(&out[i]);
      FreeAll(in);
    }
  }
}

// S = [[1, c], [c, 1]] with c = 1 - 1e-13: its small eigenvalue 1e-13 is below x = 1e-12 and
// the direction is dropped, for real and complex lists alike; at x = 1e-14 it is kept.
TEST(Lowdin, ThresholdIsOnTheOverlapEigenvalues) {
  const double c = 1 - 1e-13, s = std::sqrt(1 - c * c);
  for (const uint32_t kind : {0u, 1u}) {
    for (const double x : {1e-12, 1e-14}) {
      std::vector<WaveFunctionType> in = {TestFunction(kind, {{1, 1.0}}),
                                          TestFunction(kind, {{1, c}, {2, s}})};
      WaveFunctionType out[2];
      unsigned n = 2;
      ASSERT_EQ(WaveFunctionListSVDOrthogonalizeDifferentBasis(in.data(), out, &n, x, true), 0);
      EXPECT_EQ(n, x > 1e-13 ? 1u : 2u) << kind << " " << x;
      for (unsigned i = 0; i < n; ++i) WaveFunctionFree(&out[i]);
      FreeAll(in);
    }
  }
}

TEST(Lowdin, AllZeroInputsLeaveNothing) {
  for (const uint32_t kind : {0u, 1u}) {
    std::vector<WaveFunctionType> in = {TestFunction(kind, {{1, 0.0}}), TestFunction(kind, {{2, 0.0}})};
    WaveFunctionType out[2];
    unsigned n = 2;
    ASSERT_EQ(WaveFunctionListSVDOrthogonalize(in.data(), out, &n, 1e-12, true), 0);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(out[0].KeyList, nullptr);
    EXPECT_EQ(out[1].KeyList, nullptr);
    FreeAll(in);
  }
}

// One complex member makes all inputs complex; outputs whose imaginary part vanishes are
// made real again, genuinely complex ones stay complex.
TEST(Lowdin, MixedKindsAreMadeComplexAndRealOutputsReturn) {
  for (const double im : {0.0, 0.5}) {
    std::vector<WaveFunctionType> in = {TestFunction(0, {{1, 1.0}, {2, 0.5}}),
                                        TestFunction(1, {{2, C(1.0, im)}})};
    WaveFunctionType out[2];
    unsigned n = 2;
    ASSERT_EQ(WaveFunctionListSVDOrthogonalizeDifferentBasis(in.data(), out, &n, 1e-12, true), 0);
    EXPECT_EQ(in[0].QComplex, 1u);
    ASSERT_EQ(n, 2u);
    ExpectOrthonormal(out, 2, 1e-13);
    EXPECT_EQ(out[0].QComplex, 0u);  // the phase of in_1 cancels in out_0 = T_00 in_0 + T_10 in_1
    EXPECT_EQ(out[1].QComplex, im == 0 ? 0u : 1u);
    for (auto& f : out) WaveFunctionFree(&f);
    FreeAll(in);
  }
}

// Inputs on one basis: outputs share it, are orthonormal, and dependent members are reduced.
TEST(Lowdin, SameBasisListsKeepTheirBasis) {
  for (const uint32_t kind : {0u, 1u}) {
    WaveFunctionType base = TestFunction(kind, TestSpread(6, 1, 1, kind));
    WaveFunctionType in[4];
    for (int m = 0; m < 4; ++m) {
      WaveFunctionInitCopyBasis(&in[m], base);
      for (uint32_t i = 1; i <= base.N; ++i) {
        WaveFunctionRe(in[m], i) = std::sin(1.1 * i * (m + 1)) + (m == 3 ? 0 : 0.2);
        if (kind) WaveFunctionIm(in[m], i) = std::cos(0.7 * i + m);
      }
    }
    // Member 3 becomes the sum of members 0 and 1.
    for (uint32_t i = 1; i <= base.N; ++i) {
      WaveFunctionRe(in[3], i) = WaveFunctionRe(in[0], i) + WaveFunctionRe(in[1], i);
      if (kind) WaveFunctionIm(in[3], i) = WaveFunctionIm(in[0], i) + WaveFunctionIm(in[1], i);
    }
    WaveFunctionType out[4];
    unsigned n = 4;
    ASSERT_EQ(WaveFunctionListSVDOrthogonalizeSameBasis(in, out, &n, 1e-12, true), 0);
    ASSERT_EQ(n, 3u);
    ExpectOrthonormal(out, 3, 1e-12);
    for (unsigned i = 0; i < n; ++i) {
      EXPECT_TRUE(QWaveFunctionSameBasis(out[i], base));
      WaveFunctionFreeValues(&out[i]);
    }
    for (auto& f : in) WaveFunctionFreeValues(&f);
    WaveFunctionFree(&base);
  }
}

TEST(Lowdin, ResultIndependentOfTheThreadCount) {
  const int saved = omp_get_max_threads();
  std::vector<TestCoefficients> results[2];
  for (int run = 0; run < 2; ++run) {
    omp_set_num_threads(run == 0 ? 1 : 5);
    std::vector<WaveFunctionType> in;
    for (int m = 0; m < 3; ++m) in.push_back(TestFunction(1, TestSpread(20000, 7 * m + 1, 3, true, m)));
    WaveFunctionType out[3];
    unsigned n = 3;
    ASSERT_EQ(ComplexWaveFunctionListSVDOrthogonalize(in.data(), out, &n, 1e-12, true), 0);
    for (unsigned i = 0; i < n; ++i) {
      results[run].push_back(TestContents(out[i]));
      WaveFunctionFree(&out[i]);
    }
    FreeAll(in);
  }
  omp_set_num_threads(saved);
  ASSERT_EQ(results[0].size(), results[1].size());
  for (size_t i = 0; i < results[0].size(); ++i) {
    ASSERT_EQ(results[0][i].size(), results[1][i].size());
    for (const auto& [key, value] : results[0][i]) {
      EXPECT_NEAR(std::abs(results[1][i].at(key) - value), 0, 1e-12 * (std::abs(value) + 1e-3)) << key;
    }
  }
}

TEST(Lowdin, MisfitListsAreRefused) {
  WaveFunctionType small = TestFunction(0, {{1, 1.0}});
  WaveFunctionType large = TestFunction(0, TestSpread(3, 1, 1, false));
  WaveFunctionType complex = TestFunction(1, {{1, 1.0}});
  WaveFunctionType in[2] = {small, large};
  WaveFunctionType out[2];
  unsigned n = 2;
  WaveFunctionType mixed[2] = {small, complex};
  const std::string printed = CapturedStdout([&] {
    EXPECT_EQ(RealWaveFunctionListSVDOrthogonalizeSameBasis(in, out, &n, 1e-12, true), 1);
    EXPECT_EQ(RealWaveFunctionListSVDOrthogonalize(mixed, out, &n, 1e-12, true), 1);
    EXPECT_EQ(ComplexWaveFunctionListSVDOrthogonalize(mixed, out, &n, 1e-12, true), 1);
  });
  EXPECT_NE(printed.find("Error in RealWaveFunctionListSVDOrthogonalizeSameBasis"), std::string::npos);
  EXPECT_NE(printed.find("Error in ComplexWaveFunctionListSVDOrthogonalize: function 0 of the list is real"),
            std::string::npos);
  EXPECT_EQ(n, 2u);
  for (WaveFunctionType* f : {&small, &large, &complex}) WaveFunctionFree(f);
}

TEST(Lowdin, ComparatorOrdersDescendingAndNeverAnswersEqual) {
  const struct {
    double a, b;
    int expected;
  } cases[] = {{1, 2, 1}, {2, 1, -1}, {3, 3, -1}, {-0.0, 0.0, -1}};
  for (const auto& c : cases) EXPECT_EQ(cmpdouble(&c.a, &c.b), c.expected) << c.a << " " << c.b;
}

}  // namespace
