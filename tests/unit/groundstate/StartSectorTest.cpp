// The survey of a start's sector against dense diagonalisation: where it says that the lowest
// levels lie in one block, the exact lowest eigenstates of H in the sector have no weight outside
// the occupation class of its lowest determinant; random models give both verdicts.
#include <gtest/gtest.h>

#include <bitset>
#include <random>
#include <vector>

#include "TestSupport.h"
#include "groundstate/GroundStateTestUtil.h"
#include "groundstate/StartSector.h"
#include "kernels/DenseEigen.h"
#include "operator/OperatorOccupations.h"

namespace {

using kerneltest::An;
using kerneltest::Cr;
using kerneltest::Mask;
using kerneltest::Term;

// Levels spread over a few units, weak hops between some pairs (some modes keep their
// occupation), density terms of either sign, and a shift and a unit that must not matter.
std::vector<Term> RandomModel(unsigned n, std::mt19937* random, double shift, double unit) {
  std::uniform_real_distribution<double> uniform(-1, 1);
  std::vector<Term> terms;
  const double spread = 1 + 4 * (uniform(*random) + 1);
  for (unsigned k = 0; k < n; ++k)
    terms.push_back({{An(k), Cr(k)}, unit * (spread * uniform(*random) + shift), false});
  const double hop = 0.05 + 0.6 * (uniform(*random) + 1);
  for (unsigned a = 0; a < n; ++a) {
    for (unsigned b = a + 1; b < n; ++b) {
      if ((*random)() % 5 != 0) continue;
      const double t = unit * hop * uniform(*random);
      terms.push_back({{An(b), Cr(a)}, t, false});
      terms.push_back({{An(a), Cr(b)}, t, false});
    }
  }
  for (int i = 0; i < 3; ++i) {
    const unsigned a = (*random)() % n, b = (*random)() % n;
    if (a != b) terms.push_back({{An(b), Cr(b), An(a), Cr(a)}, unit * 0.5 * uniform(*random), false});
  }
  return terms;
}

TEST(StartSector, OneBlockHoldsTheExactLowestLevels) {
  ScopedVerbosity quiet(0);
  const unsigned n = 9, particles = 4;
  std::mt19937 random(11);
  int oneBlock = 0, trials = 0;
  for (int trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const unsigned npsi = 1 + trial % 3;
    // The same model shifted and in another unit gets the same verdict.
    std::mt19937 copy = random;
    const std::vector<Term> terms = RandomModel(n, &random, 0, 1);
    const std::vector<Term> moved = RandomModel(n, &copy, 0.37, 1000);
    OperatorType H = kerneltest::BuildOperator(n, 0, terms), M = kerneltest::BuildOperator(n, 0, moved);
    DeterminantRestrictionType r = gstest::ParticleNumber(n, particles);
    const RestrictionCounter counter(r, n, 0);
    const SectorSurvey s = SurveySector(H, counter, npsi);
    EXPECT_EQ(SurveySector(M, counter, npsi).oneBlock, s.oneBlock);
    ASSERT_EQ(s.lowest.size(), counter.Count());
    ++trials;
    if (s.oneBlock) {
      ++oneBlock;
      EXPECT_GE(s.anchors, npsi);
      const OccupationLattice lattice(H);
      std::vector<int64_t> home, c;
      ASSERT_TRUE(lattice.Class(s.lowest[0].modes, &home));
      const kerneltest::Eigen e = kerneltest::SectorEigen(n, particles, terms);
      for (unsigned k = 0; k < npsi; ++k) {
        double outside = 0;
        for (size_t b = 0; b < e.basis.size(); ++b) {
          ASSERT_TRUE(lattice.Class(kerneltest::MaskModes(e.basis[b], n), &c));
          if (c != home) outside += e.vecs[k][b] * e.vecs[k][b];
        }
        EXPECT_LT(outside, 1e-20) << "level " << k << " lies outside the block";
      }
    }
    FreeDeterminantRestriction(&r);
    FreeOperator(&H);
    FreeOperator(&M);
  }
  // Both verdicts occur.
  EXPECT_GT(oneBlock, trials / 5);
  EXPECT_LT(oneBlock, trials - trials / 5);
}

}  // namespace
