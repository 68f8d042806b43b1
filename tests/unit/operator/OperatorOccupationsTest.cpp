// The occupation classes of an operator against brute force on small systems: determinants that
// the operator connects share a class, and two determinants share a class exactly when every
// conserved occupation sum (and every such sum modulo m) agrees on them, with the conserved sums
// found by trying every small weight vector; for hops and density terms the classes are the
// connected blocks themselves. The diagonal split against <d|H|d> and the rows of H.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "kernels/KernelTestUtil.h"
#include "operator/OperatorOccupations.h"

namespace {

using kerneltest::An;
using kerneltest::Cr;
using kerneltest::Mask;
using kerneltest::Term;

// Blocks of the 2^n determinants that the terms connect, whatever the values: a label per mask.
std::vector<Mask> ConnectedBlocks(unsigned n, const std::vector<Term>& terms) {
  std::vector<Mask> parent(size_t(1) << n);
  std::iota(parent.begin(), parent.end(), 0u);
  std::function<Mask(Mask)> root = [&](Mask m) { return parent[m] == m ? m : parent[m] = root(parent[m]); };
  for (Mask i = 0; i < parent.size(); ++i) {
    for (const Term& t : terms) {
      Mask j = i;
      double sign;
      if (t.value != 0.0 && kerneltest::ReferenceApply(t.codes, &j, &sign)) parent[root(i)] = root(j);
    }
  }
  for (Mask i = 0; i < parent.size(); ++i) parent[i] = root(i);
  return parent;
}

// The occupation change of a term that acts on some determinant.
bool Change(unsigned n, const Term& t, std::vector<int>* delta) {
  for (Mask i = 0; i < (Mask(1) << n); ++i) {
    Mask j = i;
    double sign;
    if (!kerneltest::ReferenceApply(t.codes, &j, &sign)) continue;
    delta->assign(n, 0);
    for (unsigned k = 0; k < n; ++k) (*delta)[k] = int(j >> k & 1) - int(i >> k & 1);
    return true;
  }
  return false;
}

// Every pair (w, m), w in [-2, 2]^n and m in {0 (a plain sum), 2, 3, 4}, that no term changes:
// w . delta = 0, or = 0 modulo m. Two masks agree when every such sum is the same on both.
std::vector<std::vector<long>> ConservedSums(unsigned n, const std::vector<Term>& terms) {
  std::vector<std::vector<int>> deltas;
  for (const Term& t : terms) {
    std::vector<int> d;
    if (t.value != 0.0 && Change(n, t, &d)) deltas.push_back(d);
  }
  std::vector<std::vector<long>> labels(size_t(1) << n);
  std::vector<int> w(n, -2);
  for (;;) {
    for (int m : {0, 2, 3, 4}) {
      bool conserved = true;
      for (const auto& d : deltas) {
        long s = 0;
        for (unsigned k = 0; k < n; ++k) s += long(w[k]) * d[k];
        if (m == 0 ? s != 0 : s % m != 0) conserved = false;
      }
      if (!conserved) continue;
      for (Mask i = 0; i < labels.size(); ++i) {
        long s = 0;
        for (unsigned k = 0; k < n; ++k) s += long(i >> k & 1) * w[k];
        labels[i].push_back(m == 0 ? s : ((s % m) + m) % m);
      }
    }
    unsigned k = 0;
    while (k < n && w[k] == 2) w[k++] = -2;
    if (k == n) break;
    ++w[k];
  }
  return labels;
}

std::vector<Term> Hop(unsigned a, unsigned b, double t) {
  return {{{An(b), Cr(a)}, t, false}, {{An(a), Cr(b)}, t, false}};
}
std::vector<Term> Density(unsigned a, unsigned b, double u) {
  return {{{An(b), Cr(b), An(a), Cr(a)}, u, false}};
}
std::vector<Term> operator+(std::vector<Term> a, const std::vector<Term>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(OperatorOccupations, ClassesAgainstBruteForce) {
  // A d shell of one spin, modes m = -2..2 as 0..4: a cubic field moves m by 4, the two-body
  // terms keep the sum of m: Lz modulo 4 and N are conserved.
  std::vector<Term> cubic = Hop(0, 4, 0.3);
  for (unsigned a = 0; a < 5; ++a)
    for (unsigned b = a + 1; b < 5; ++b)
      for (unsigned c = 0; c < 5; ++c)
        for (unsigned d = c + 1; d < 5; ++d)
          if (a + b == c + d && (a != c || b != d))
            cubic.push_back({{An(d), An(c), Cr(b), Cr(a)}, 0.1 * (a + 1) + 0.01 * (c + 1), false});
  struct Case {
    const char* what;
    unsigned n;
    std::vector<Term> terms;
    bool blocksAreClasses;  // whether the classes are exactly the connected blocks
  };
  const std::vector<Case> cases = {
      {"a ring of six", 6,
       Hop(0, 1, 1) + Hop(1, 2, 1) + Hop(2, 3, 1) + Hop(3, 4, 1) + Hop(4, 5, 1) + Hop(5, 0, 1), true},
      {"two rings and an isolated level", 7,
       Hop(0, 1, 1) + Hop(1, 2, 1) + Hop(3, 4, 1) + Hop(4, 5, 1) + Density(0, 3, 0.5) + Density(6, 6, 2),
       true},
      {"Hubbard dimer", 4, Hop(0, 2, -1) + Hop(1, 3, -1) + Density(0, 1, 4) + Density(2, 3, 4), true},
      {"spin flips", 6,
       std::vector<Term>{{{An(0), Cr(1), An(3), Cr(2)}, 0.5, false},
                         {{An(2), Cr(3), An(1), Cr(0)}, 0.5, false}} +
           Hop(0, 4, 1) + Hop(1, 5, 1),
       true},
      {"a cubic field in a d shell", 5, cubic, true},
      // A hop that acts only beside an occupied mode 2: with mode 2 empty the determinants of one
      // class are not connected.
      {"a hop beside an occupied mode", 3,
       std::vector<Term>{{{An(0), An(2), Cr(2), Cr(1)}, 1, false}, {{An(1), An(2), Cr(2), Cr(0)}, 1, false}},
       false},
      // Terms that act on no determinant, or that are zero, do not connect anything.
      {"dead terms", 4,
       Hop(0, 1, 1) + std::vector<Term>{{{Cr(2), Cr(2)}, 1, false}, {{An(3), An(3), Cr(2)}, 1, false}} +
           Hop(2, 3, 0),
       true},
      {"no terms", 3, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OperatorType H = kerneltest::BuildOperator(c.n, 0, c.terms);
    const OccupationLattice lattice(H);
    ASSERT_TRUE(lattice.ok());
    const size_t dim = size_t(1) << c.n;
    std::vector<std::vector<int64_t>> classes(dim);
    for (Mask i = 0; i < dim; ++i) ASSERT_TRUE(lattice.Class(kerneltest::MaskModes(i, c.n), &classes[i]));
    const std::vector<Mask> blocks = ConnectedBlocks(c.n, c.terms);
    const std::vector<std::vector<long>> sums = ConservedSums(c.n, c.terms);
    bool blocksAreClasses = true;
    for (Mask i = 0; i < dim; ++i) {
      for (Mask j = 0; j < dim; ++j) {
        const bool same = classes[i] == classes[j];
        if (blocks[i] == blocks[j]) {
          ASSERT_TRUE(same) << i << " and " << j << " are connected";
        }
        ASSERT_EQ(same, sums[i] == sums[j]) << i << " and " << j;
        if (same != (blocks[i] == blocks[j])) blocksAreClasses = false;
      }
    }
    EXPECT_EQ(blocksAreClasses, c.blocksAreClasses);
    FreeOperator(&H);
  }
}

// Interacting fermions in momentum space, 100 momenta of a ring: every two-body term keeps the
// total momentum modulo 100, so the classes are exactly those of N and of the momentum modulo 100.
// The lattice of such terms on this many modes is found without its integers running away.
TEST(OperatorOccupations, MomentumConservingTermsOnManyModes) {
  const unsigned n = 100;
  std::mt19937 random(3);
  std::vector<Term> terms;
  while (terms.size() < 3000) {
    const unsigned a = random() % n, b = random() % n, c = random() % n, d = (a + b + 2 * n - c) % n;
    if (a != b && c != d) terms.push_back({{An(d), An(c), Cr(b), Cr(a)}, 0.01, false});
  }
  OperatorType H = kerneltest::BuildOperator(n, 0, terms);
  const OccupationLattice lattice(H);
  ASSERT_TRUE(lattice.ok());
  EXPECT_EQ(lattice.Rank(), n - 1);
  struct Determinant {
    std::vector<uint32_t> modes;
    unsigned momentum = 0;
    std::vector<int64_t> klass;
  };
  std::vector<Determinant> dets(300);
  for (Determinant& det : dets) {
    std::set<uint32_t> modes;
    while (modes.size() < 3 + random() % 2) modes.insert(random() % n);
    det.modes.assign(modes.begin(), modes.end());
    for (uint32_t k : det.modes) det.momentum = (det.momentum + k) % n;
    ASSERT_TRUE(lattice.Class(det.modes, &det.klass));
  }
  int same = 0;
  for (const Determinant& x : dets) {
    for (const Determinant& y : dets) {
      const bool conserved = x.modes.size() == y.modes.size() && x.momentum == y.momentum;
      same += conserved;
      ASSERT_EQ(x.klass == y.klass, conserved);
    }
  }
  EXPECT_GT(same, int(dets.size()) * 2);  // pairs of one class besides each with itself
  FreeOperator(&H);
}

// <d|H|d> = constant + onebody . n + rest with rest >= restLow, and no row of H's off-diagonal
// part larger than offDiagonal; terms in either order (c c+ is 1 - n), two-body density terms of
// both signs, and a complex hop.
TEST(OperatorOccupations, DiagonalSplit) {
  const unsigned n = 5;
  const std::vector<Term> terms =
      std::vector<Term>{{{An(0), Cr(0)}, -1.5, false},
                        {{Cr(1), An(1)}, 0.7, false},  // c_1 c+_1 = 1 - n_1
                        {{An(2), Cr(2)}, 0.2, false},
                        {{An(2), Cr(2), An(3), Cr(3)}, -0.9, false},
                        {{Cr(3), An(4), Cr(4), An(3)}, 0.4, false},  // n_4 (1 - n_3) up to sign
                        {{An(1), Cr(4)}, kerneltest::cplx(0.3, 0.4), true},
                        {{An(4), Cr(1)}, kerneltest::cplx(0.3, -0.4), true}} +
      Hop(0, 2, -0.25) + Density(0, 4, 0.6);
  OperatorType H = kerneltest::BuildOperator(n, 0, terms);
  ASSERT_EQ(RealOperatorAddLader(&H, nullptr, 0, 2.5), 0);
  const DiagonalSplit d = SplitDiagonal(H);
  const auto dense = kerneltest::DenseMatrix(n, terms);
  double largestRow = 0;
  for (Mask i = 0; i < (Mask(1) << n); ++i) {
    double diagonal = 2.5 + dense[i][i].real(), onebody = d.constant;
    for (uint32_t k : kerneltest::MaskModes(i, n)) onebody += d.onebody[k];
    EXPECT_GE(diagonal - onebody, d.restLow - 1e-12) << i;
    double row = 0;
    for (Mask j = 0; j < (Mask(1) << n); ++j)
      if (j != i) row += std::abs(dense[j][i]);
    largestRow = std::max(largestRow, row);
  }
  // n_0, 1 - n_1 and n_2 go to the one-body part; the rest reaches down to -0.9 - 0.4 at most.
  EXPECT_NEAR(d.constant, 2.5 + 0.7, 1e-15);
  EXPECT_NEAR(d.onebody[0], -1.5, 1e-15);
  EXPECT_NEAR(d.onebody[1], -0.7, 1e-15);
  EXPECT_NEAR(d.onebody[2], 0.2, 1e-15);
  EXPECT_GE(d.restLow, -1.3 - 1e-12);
  EXPECT_NEAR(d.offDiagonal, 2 * 0.5 + 2 * 0.25, 1e-15);
  EXPECT_LE(largestRow, d.offDiagonal + 1e-12);
  FreeOperator(&H);
}

}  // namespace
