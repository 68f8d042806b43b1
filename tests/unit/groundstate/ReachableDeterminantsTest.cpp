// The determinants the ground-state solvers can reach: counted against closed forms (particle
// numbers of conserving and non-conserving operators) and against a brute-force walk over every
// determinant for overlapping restriction groups.
#include <array>
#include <random>

#include "TestSupport.h"
#include "core/Random.h"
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

// Groups of modes given as {first mode, mode count, lo, hi} on n modes.
DeterminantRestrictionType Groups(unsigned n, const std::vector<std::array<unsigned, 4>>& groups) {
  DeterminantRestrictionType r;
  EXPECT_EQ(InitDeterminantRestriction(&r, static_cast<uint32_t>(groups.size()), n, 0), 0);
  for (size_t g = 0; g < groups.size(); ++g) {
    for (unsigned k = groups[g][0]; k < groups[g][0] + groups[g][1]; ++k)
      r.masks[g][k / 8] |= static_cast<unsigned char>(0x80u >> (k % 8));
    r.minocc[g] = groups[g][2];
    r.maxocc[g] = groups[g][3];
  }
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

TEST(ReachableDeterminants, CountsPathsThatCancelAndDrawsNoRandomNumbers) {
  // H = t (1 - n2) (c+1 c0 + h.c.) written as two hops of opposite sign per direction: from the
  // one start determinant {0, 2} the two paths to {1, 2} cancel exactly, yet the solver's basis
  // (whose kernels keep images of value 0) holds {1, 2}, so two states can be asked for.
  const double t = 0.7;
  OperatorType H = kerneltest::BuildOperator(3, 0,
                                             {{{An(0), Cr(1)}, t, false},
                                              {{An(1), Cr(0)}, t, false},
                                              {{An(0), An(2), Cr(2), Cr(1)}, -t, false},
                                              {{An(1), An(2), Cr(2), Cr(0)}, -t, false}});
  DeterminantRestrictionType start = Groups(3, {{0, 1, 1, 1}, {1, 1, 0, 0}, {2, 1, 1, 1}}), none{};
  // The count leaves the shared generator where it was.
  SharedSrand(12345);
  const int first = SharedRand();
  SharedSrand(12345);
  EXPECT_EQ(Count(H, start, none, true, 10), 2u);
  EXPECT_EQ(SharedRand(), first);
  EXPECT_EQ(Count(H, start, none, false, 10), 1u);
  FreeDeterminantRestriction(&start);
  FreeOperator(&H);
}

TEST(ReachableDeterminants, StopsOnceTheCapIsReached) {
  // Half filling of a 40-site ring reaches C(40, 20) ~ 1.4e11 determinants from the one start
  // determinant with the first 20 modes filled; the walk must stop at the cap, not enumerate them.
  OperatorType ring = kerneltest::BuildOperator(40, 0, Ring(40, 1));
  DeterminantRestrictionType start = Groups(40, {{0, 20, 20, 20}, {20, 20, 0, 0}}), none{};
  for (uint32_t cap : {1u, 21u, 5000u}) EXPECT_EQ(Count(ring, start, none, true, cap), cap);
  // With at most one particle moved to the second half: the start and every hole among the first
  // 20 sites with the particle on any of the last 20, 1 + 20 * 20 = 401.
  DeterminantRestrictionType oneMoved = Groups(40, {{0, 20, 19, 20}, {20, 20, 0, 1}});
  EXPECT_EQ(Count(ring, start, oneMoved, true, 1000), 401u);
  EXPECT_EQ(Count(ring, start, oneMoved, true, 401), 401u);
  for (DeterminantRestrictionType* r : {&start, &oneMoved}) FreeDeterminantRestriction(r);
  FreeOperator(&ring);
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
