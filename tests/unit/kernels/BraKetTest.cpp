// Overlaps and matrix elements between states against sums over occupation maps, on every
// path (one state, a shared basis, two bases), and the overlap matrix with and without the
// Gram shortcut.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KernelTestUtil.h"
#include "TestSupport.h"
#include "kernels/BraKet.h"

namespace {

using namespace kerneltest;

cplx Z(Complex16 z) {
  return {z.re, z.im};
}

}  // namespace

TEST(StateOverlap, EqualsTheSumOverDeterminantsOnEveryPath) {
  const unsigned n = 6;
  for (const bool ca : {false, true}) {
    for (const bool cb : {false, true}) {
      SCOPED_TRACE(testing::Message() << "complex " << ca << cb);
      const State sa = RandomState(n, ca, 3), sb = RandomState(n, cb, 4);
      WaveFunctionType a = MakeState(n, sa, ca), b = MakeState(n, sb, cb);
      EXPECT_NEAR(std::abs(Z(StateOverlap(a, b)) - Dot(sa, sb)), 0.0, 1e-13);
      EXPECT_NEAR(std::abs(Z(StateOverlap(b, a)) - Dot(sb, sa)), 0.0, 1e-13);
      const Complex16 self = StateOverlap(a, a);
      EXPECT_NEAR(self.re, Dot(sa, sa).real(), 1e-13);
      EXPECT_EQ(self.im, 0.0);
      // A state on a's basis with values of its own: the product over the shared basis.
      WaveFunctionType c{};
      ASSERT_EQ(WaveFunctionInitCopyBasis(&c, a), 0);
      for (uint32_t i = 1; i <= c.N; ++i) {
        WaveFunctionRe(c, i) = 0.1 * i - 0.4;
        if (c.QComplex) WaveFunctionIm(c, i) = 0.03 * i;
      }
      EXPECT_NEAR(std::abs(Z(StateOverlap(a, c)) - Dot(sa, ReadState(c))), 0.0, 1e-13);
      WaveFunctionFreeValues(&c);
      WaveFunctionFree(&a);
      WaveFunctionFree(&b);
    }
  }
}

TEST(StateMatrixElement, EqualsTheDenseElementAndTheExpectationValue) {
  const unsigned n = 5;
  const std::vector<Term> terms = RandomOperatorTerms(n, Kind::Mixed, 11);
  const auto dense = DenseMatrix(n, terms);
  OperatorType O = BuildOperator(n, 0, terms);
  const State sa = RandomState(n, true, 5), sb = RandomState(n, false, 6);
  WaveFunctionType a = MakeState(n, sa, true), b = MakeState(n, sb, false);
  Complex16 z{};
  ASSERT_EQ(StateMatrixElement(O, a, b, &z), 0);
  EXPECT_NEAR(std::abs(Z(z) - Dot(sa, DenseApply(dense, sb))), 0.0, 1e-12);
  ASSERT_EQ(StateMatrixElement(O, a, a, &z), 0);
  EXPECT_NEAR(std::abs(Z(z) - Dot(sa, DenseApply(dense, sa))), 0.0, 1e-12);
  // The expectation value of an operator on other modes cannot be had.
  OperatorType wide = BuildOperator(n + 1, 0, RandomOperatorTerms(n + 1, Kind::Real, 12));
  EXPECT_EQ(Quietly([&] { return StateMatrixElement(wide, a, a, &z); }), 1);
  EXPECT_EQ(z.re, 0.0);
  EXPECT_EQ(z.im, 0.0);
  FreeOperator(&wide);
  FreeOperator(&O);
  WaveFunctionFree(&a);
  WaveFunctionFree(&b);
}

// The Gram shortcut fills the lower triangle by conjugation and the diagonal by norms: the
// same matrix as element by element, and that matrix is the one of the maps.
TEST(OverlapMatrix, GramShortcutEqualsTheFullMatrix) {
  const unsigned n = 5;
  std::vector<State> maps;
  std::vector<WaveFunctionType> list;
  for (unsigned k = 0; k < 3; ++k) {
    maps.push_back(RandomState(n, k != 1, 20 + k));
    list.push_back(MakeState(n, maps.back(), k != 1));
  }
  CompactMatrixType full, gram;
  ASSERT_EQ(OverlapMatrix(list, list, false, &full), 0);
  ASSERT_EQ(OverlapMatrix(list, list, true, &gram), 0);
  ASSERT_EQ(gram.Ni, 3u);
  ASSERT_EQ(gram.Nj, 3u);
  EXPECT_EQ(gram.IsComplex, 1);
  const auto* f = static_cast<const Complex16*>(full.Data);
  const auto* g = static_cast<const Complex16*>(gram.Data);
  for (unsigned i = 0; i < 3; ++i) {
    EXPECT_EQ(g[i * 3 + i].im, 0.0);
    for (unsigned j = 0; j < 3; ++j) {
      const cplx want = Dot(maps[i], maps[j]);
      EXPECT_NEAR(std::abs(Z(f[i * 3 + j]) - want), 0.0, 1e-13) << i << " " << j;
      EXPECT_NEAR(std::abs(Z(g[i * 3 + j]) - want), 0.0, 1e-13) << i << " " << j;
    }
  }
  FreeCompactMatrix(&full);
  FreeCompactMatrix(&gram);
  // Two lists of different lengths are no Gram matrix; a rectangular overlap matrix they give.
  const std::vector<WaveFunctionType> two(list.begin(), list.begin() + 2);
  CompactMatrixType refused;
  EXPECT_EQ(OverlapMatrix(list, two, true, &refused), 1);
  EXPECT_EQ(refused.Data, nullptr);
  EXPECT_EQ(refused.Name, nullptr);
  CompactMatrixType rect;
  ASSERT_EQ(OverlapMatrix(two, list, false, &rect), 0);
  EXPECT_EQ(rect.Ni, 2u);
  EXPECT_EQ(rect.Nj, 3u);
  EXPECT_NEAR(std::abs(Z(static_cast<const Complex16*>(rect.Data)[1 * 3 + 2]) - Dot(maps[1], maps[2])), 0.0,
              1e-13);
  FreeCompactMatrix(&rect);
  for (WaveFunctionType& psi : list) WaveFunctionFree(&psi);
}
