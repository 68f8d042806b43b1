// Gram-Schmidt on wave functions: projections in every basis form, and orthonormality of
// lists, including nearly dependent members, removal and mixed kinds.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "TestSupport.h"
#include "WaveFunctionTestUtil.h"
#include "wavefunction/GramSchmidt.h"
#include "wavefunction/WaveFunctionArithmetic.h"
#include "wavefunction/WaveFunctionNorms.h"

namespace {

using C = std::complex<double>;

// <i|j> = delta_ij for every pair of the list.
void ExpectOrthonormal(const WaveFunctionType* list, unsigned n, double tol) {
  for (unsigned i = 0; i < n; ++i) {
    for (unsigned j = i; j < n; ++j) {  // <j|i> is the conjugate
      EXPECT_NEAR(std::abs(TestDot(list[i], list[j]) - C(i == j ? 1 : 0)), 0, tol) << i << " " << j;
    }
  }
}

// phi0 = (d1 + i d2)/sqrt2, phi1 = (d1 - i d2)/sqrt2 for complex (d1 +- d2 for real), and
// psi = phi0 + 2 phi1: every projection form leaves zero.
TEST(GramSchmidt, ProjectionOfTheSpanLeavesZero) {
  const double h = std::sqrt(0.5);
  for (const uint32_t kind : {0u, 1u}) {
    const C second = kind ? C(0, h) : C(h);
    const TestCoefficients c0 = {{1, h}, {2, second}}, c1 = {{1, h}, {2, -second}};
    const TestCoefficients cpsi = {{1, 3 * h}, {2, second - 2.0 * second}};
    for (int form = 0; form < 3; ++form) {
      WaveFunctionType phi[2] = {TestFunction(kind, c0), TestFunction(kind, c1)};
      WaveFunctionType psi = TestFunction(kind, cpsi);
      WaveFunctionType shared[2];
      int rc;
      if (form == 0) {
        // Same basis: the phis as functions on psi's basis, in psi's element order.
        for (int i = 0; i < 2; ++i) {
          WaveFunctionInitCopyBasis(&shared[i], psi);
          for (uint32_t k = 1; k <= psi.N; ++k) {
            const C v = (i ? c1 : c0).at(TestKeyOf(psi, k));
            WaveFunctionRe(shared[i], k) = v.real();
            if (kind) WaveFunctionIm(shared[i], k) = v.imag();
          }
        }
        rc = WaveFunctionOrthogonalizeSameBasis(&psi, shared, 2);
        WaveFunctionFreeValues(&shared[0]);
        WaveFunctionFreeValues(&shared[1]);
      } else {
        rc = form == 1 ? WaveFunctionOrthogonalizeConserveBasis(&psi, phi, 2)
                       : WaveFunctionOrthogonalize(&psi, phi, 2);
      }
      ASSERT_EQ(rc, 0);
      EXPECT_EQ(psi.N, 2u);
      double norm;
      EXPECT_LT(WaveFunctionCalculateNorm(psi, &norm), 1e-15) << kind << form;
      ASSERT_EQ(WaveFunctionOrthogonalize(&psi, phi, 0), 0);  // an empty list changes nothing
      for (WaveFunctionType* f : {&phi[0], &phi[1], &psi}) WaveFunctionFree(f);
    }
  }
}

TEST(GramSchmidt, UnionProjectionGrowsTheBasisAndMixedKindsAreRefused) {
  WaveFunctionType phi = TestFunction(0, {{5, 0.6}, {6, 0.8}});
  WaveFunctionType psi = TestFunction(0, {{5, 1.0}, {7, 1.0}});
  ASSERT_EQ(WaveFunctionOrthogonalize(&psi, &phi, 1), 0);
  EXPECT_EQ(psi.N, 3u);
  EXPECT_NEAR(TestDot(phi, psi).real(), 0, 1e-15);
  WaveFunctionType z = TestFunction(1, {{5, C(1, 1)}});
  const std::string printed = CapturedStdout([&] {
    EXPECT_EQ(WaveFunctionOrthogonalize(&z, &phi, 1), 1);
    EXPECT_EQ(WaveFunctionOrthogonalizeConserveBasis(&z, &phi, 1), 1);
  });
  EXPECT_NE(printed.find("another kind"), std::string::npos);
  EXPECT_EQ(TestContents(z), (TestCoefficients{{5, C(1, 1)}}));
  for (WaveFunctionType* f : {&phi, &psi, &z}) WaveFunctionFree(f);
}

// Random-looking members and nearly dependent ones (the last two differ from earlier members
// by 1e-6 of their size) come out orthonormal in both list forms and kinds.
TEST(GramSchmidt, ListsBecomeOrthonormalIncludingNearlyDependentMembers) {
  for (const uint32_t kind : {0u, 1u}) {
    for (const bool sameBasis : {false, true}) {
      std::vector<WaveFunctionType> list;
      for (int m = 0; m < 4; ++m) list.push_back(TestFunction(kind, TestSpread(1000, 1 + 7 * m, 3, kind, m)));
      for (int m = 0; m < 2; ++m) {
        TestCoefficients near = TestContents(list[m]);
        for (auto& [key, value] : near) value += 1e-6 * std::sin(double(key));
        list.push_back(TestFunction(kind, near));
      }
      unsigned n = unsigned(list.size());
      if (sameBasis) {
        ASSERT_EQ(WaveFunctionArrayToSameBasis(list.data(), n), 0);
      }
      const int rc = sameBasis ? WaveFunctionListOrthogonalizeSameBasis(list.data(), &n, 1e-12, true)
                               : WaveFunctionListOrthogonalizeDifferentBasis(list.data(), &n, 1e-12, true);
      ASSERT_EQ(rc, 0);
      ASSERT_EQ(n, 6u);
      ExpectOrthonormal(list.data(), n, 1e-8);
      for (unsigned i = n; i-- > 0;) {
        sameBasis&& i > 0 ? WaveFunctionFreeValues(&list[i]) : WaveFunctionFree(&list[i]);
      }
    }
  }
}

TEST(GramSchmidt, DependentMemberIsRemovedOrZeroed) {
  const TestCoefficients a = {{1, 1.0}, {2, 2.0}}, b = {{2, 1.0}, {3, 1.0}};
  for (const bool sameBasis : {false, true}) {
    for (const bool reduce : {true, false}) {
      WaveFunctionType list[3] = {TestFunction(0, a), TestFunction(0, a), TestFunction(0, b)};
      unsigned n = 3;
      if (sameBasis) {
        ASSERT_EQ(WaveFunctionArrayToSameBasis(list, n), 0);
      }
      const WaveFunctionType third = list[2];
      const int rc = sameBasis ? WaveFunctionListOrthogonalizeSameBasis(list, &n, 1e-12, reduce)
                               : WaveFunctionListOrthogonalizeDifferentBasis(list, &n, 1e-12, reduce);
      ASSERT_EQ(rc, 0);
      if (reduce) {
        ASSERT_EQ(n, 2u);
        EXPECT_EQ(list[1].ValueRe, third.ValueRe);  // the third moved to position 1
        ExpectOrthonormal(list, 2, 1e-14);
      } else {
        ASSERT_EQ(n, 3u);
        double norm;
        EXPECT_EQ(WaveFunctionCalculateNorm(list[1], &norm), 0.0);
        EXPECT_EQ(list[1].N, sameBasis ? 3u : 0u);  // zero on the shared basis, else emptied
        EXPECT_NEAR(std::abs(TestDot(list[0], list[2])), 0, 1e-15);
      }
      for (unsigned i = n; i-- > 0;) {
        sameBasis&& i > 0 ? WaveFunctionFreeValues(&list[i]) : WaveFunctionFree(&list[i]);
      }
    }
  }
}

TEST(GramSchmidt, NormAtTheBoundAndMixedKinds) {
  // Norm exactly x: too small for a real member, kept for a complex one.
  for (const uint32_t kind : {0u, 1u}) {
    WaveFunctionType list[1] = {TestFunction(kind, {{1, 0.5}})};
    unsigned n = 1;
    ASSERT_EQ(WaveFunctionListOrthogonalizeDifferentBasis(list, &n, 0.5, true), 0);
    EXPECT_EQ(n, kind ? 1u : 0u);
    if (n) WaveFunctionFree(&list[0]);
  }
  // A real and a complex member end complex, each real again when its imaginary part is negligible.
  WaveFunctionType list[2] = {TestFunction(0, {{1, 1.0}, {2, 1.0}}),
                              TestFunction(1, {{1, C(1, 0)}, {2, C(0, 1)}})};
  unsigned n = 2;
  ASSERT_EQ(WaveFunctionListOrthogonalizeDifferentBasis(list, &n, 1e-12, true), 0);
  ASSERT_EQ(n, 2u);
  EXPECT_EQ(list[0].QComplex, 0u);
  EXPECT_EQ(list[1].QComplex, 1u);
  ExpectOrthonormal(list, 2, 1e-15);
  // Coefficients below norm * 2^-104 are gone after the different-basis form.
  WaveFunctionType tiny[1] = {TestFunction(0, {{1, 1.0}, {2, 1e-40}})};
  n = 1;
  ASSERT_EQ(WaveFunctionListOrthogonalize(tiny, &n, 1e-12, true), 0);
  EXPECT_EQ(TestContents(tiny[0]), (TestCoefficients{{1, 1.0}}));
  // The same function twice is refused before anything changes.
  WaveFunctionType twice[2] = {tiny[0], tiny[0]};
  n = 2;
  const std::string printed =
      CapturedStdout([&] { EXPECT_EQ(WaveFunctionListOrthogonalize(twice, &n, 1e-12, true), 1); });
  EXPECT_NE(printed.find("share their storage"), std::string::npos);
  EXPECT_EQ(n, 2u);
  for (WaveFunctionType* f : {&list[0], &list[1], &tiny[0]}) WaveFunctionFree(f);
}

}  // namespace
