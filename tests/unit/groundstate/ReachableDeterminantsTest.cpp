// The determinants the ground-state solvers can reach: counted against closed forms (particle
// numbers of conserving and non-conserving operators) and against a brute-force walk over every
// determinant for overlapping restriction groups.
#include <random>

#include "TestSupport.h"
#include "groundstate/GroundStateTestUtil.h"
#include "groundstate/ReachableDeterminants.h"

namespace {

using namespace gstest;

// n modes with occupations between lo and hi.
DeterminantRestrictionType Occupation(unsigned n, unsigned lo, unsigned hi) {
  DeterminantRestrictionType r = ParticleNumber(n, lo);
  r.maxocc[0] = hi;
  return r;
}

uint32_t Count(const OperatorType& H, const DeterminantRestrictionType& start,
               const DeterminantRestrictionType& run, bool grow, uint32_t cap) {
  uint32_t count = 0;
  EXPECT_EQ(CountReachableDeterminants(H, start, run, grow, cap, &count), 0);
  return count;
}

TEST(ReachableDeterminants, ConservingAndNonConservingOperators) {
  // A ring of six modes keeps the particle number: two particles reach C(6, 2) = 15
  // determinants. With a particle added and removed at mode 0 every one of the 64 is reached,
  // or within 1 to 3 particles 6 + 15 + 20 = 41.
  OperatorType ring = kerneltest::BuildOperator(6, 0, Ring(6, 1));
  std::vector<kerneltest::Term> terms = Ring(6, 1);
  terms.push_back({{Cr(0)}, 0.3, false});
  terms.push_back({{An(0)}, 0.3, false});
  OperatorType open = kerneltest::BuildOperator(6, 0, terms);
  DeterminantRestrictionType two = ParticleNumber(6, 2), some = Occupation(6, 1, 3), none{};
  struct Case {
    const OperatorType& H;
    const DeterminantRestrictionType& run;
    bool grow;
    uint32_t cap, want;
  } cases[] = {
      {ring, none, true, 100, 15}, {ring, none, false, 100, 15}, {ring, none, true, 10, 10},
      {open, none, true, 100, 64}, {open, none, false, 100, 15}, {open, some, true, 100, 41},
      {open, none, true, 40, 40},  {open, none, true, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Count(c.H, two, c.run, c.grow, c.cap), c.want) << c.grow << " cap " << c.cap;
  // Boson modes and restrictions of other modes are left to the solver.
  DeterminantRestrictionType seven = ParticleNumber(7, 2);
  uint32_t count = 0;
  EXPECT_EQ(CountReachableDeterminants(ring, seven, none, true, 100, &count), 1);
  EXPECT_EQ(count, 100u);
  for (DeterminantRestrictionType* r : {&two, &some, &seven}) FreeDeterminantRestriction(r);
  FreeOperator(&ring);
  FreeOperator(&open);
}

TEST(ReachableDeterminants, OverlappingGroupsCountAsTheBruteForceWalk) {
  // Random groups on ten modes, each allowed determinant counted by QDetNotRestricted over all
  // 1024 determinants; an operator of no terms adds nothing to them.
  const unsigned n = 10;
  OperatorType H = kerneltest::BuildOperator(n, 0, {});
  std::mt19937 rng(5);
  for (int trial = 0; trial < 40; ++trial) {
    DeterminantRestrictionType r;
    const unsigned groups = 1 + rng() % 3;
    ASSERT_EQ(InitDeterminantRestriction(&r, groups, n, 0), 0);
    for (unsigned g = 0; g < groups; ++g) {
      unsigned size = 0;
      for (unsigned k = 0; k < n; ++k)
        if (rng() % 2) {
          r.masks[g][k / 8] |= static_cast<unsigned char>(0x80u >> (k % 8));
          ++size;
        }
      r.minocc[g] = rng() % (size + 2);
      r.maxocc[g] = r.minocc[g] + rng() % 3;
    }
    uint32_t want = 0;
    for (uint32_t pattern = 0; pattern < (1u << n); ++pattern)
      want += QDetNotRestricted(kerneltest::MaskToDet(pattern, n).data(), n, 0, r.NWord, r) ? 1 : 0;
    DeterminantRestrictionType none{};
    EXPECT_EQ(Count(H, r, none, true, 2000), want) << trial;
    FreeDeterminantRestriction(&r);
  }
  FreeOperator(&H);
}

}  // namespace
