// The count, the enumeration and the mode-by-mode answers of the restriction counter, against a
// brute-force walk over every bit pattern of small systems, and its counts of large sectors
// against binomials.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "wavefunction/Determinant.h"
#include "wavefunction/DeterminantRestriction.h"
#include "wavefunction/RestrictionCounter.h"
#include "wavefunction/RestrictionTestUtil.h"

namespace {

using restrictiontest::Bound;
using restrictiontest::Restriction;

// A mask of the modes [from, to) of n fermion modes.
std::string Modes(uint32_t n, uint32_t from, uint32_t to) {
  std::string s(n, '0');
  for (uint32_t k = from; k < to; ++k) s[k] = '1';
  return s;
}

// A mask of the modes first, first + step, ... of n fermion modes.
std::string Periodic(uint32_t n, uint32_t first, uint32_t step) {
  std::string s(n, '0');
  for (uint32_t k = first; k < n; k += step) s[k] = '1';
  return s;
}

// Determinant bytes of a pattern of n <= 24 fermion modes (mode k is bit k of the pattern).
std::vector<unsigned char> PatternDet(uint32_t pattern, uint32_t n, uint32_t nword) {
  std::vector<unsigned char> det(nword, 0);
  for (uint32_t k = 0; k < n; ++k)
    if (pattern >> k & 1) det[k >> 3] |= static_cast<unsigned char>(0x80u >> (k & 7));
  return det;
}

// Every allowed pattern, by testing all 2^n of them (bosons empty).
std::set<uint32_t> BruteForce(const DeterminantRestrictionType& r, uint32_t n, uint32_t NBoson) {
  const uint32_t nword = DeterminantNWord(n, NBoson);
  std::set<uint32_t> allowed;
  for (uint32_t p = 0; p < (1u << n); ++p)
    if (QDetNotRestricted(PatternDet(p, n, nword).data(), n, NBoson, nword, r)) allowed.insert(p);
  return allowed;
}

std::set<uint32_t> Enumerated(const RestrictionCounter& counter, uint32_t n, uint32_t nword) {
  std::vector<unsigned char> det(nword, 0);
  std::set<uint32_t> found;
  size_t visits = 0;
  counter.Enumerate(det.data(), [&] {
    uint32_t p = 0;
    for (uint32_t k = 0; k < n; ++k)
      if (DetFermionOccupied(det.data(), k)) p |= 1u << k;
    found.insert(p);
    ++visits;
    return 0;
  });
  EXPECT_EQ(visits, found.size()) << "a determinant was visited twice";
  return found;
}

// Walks one path mode by mode with random allowed choices and checks at every mode that the
// counter allows a choice exactly when some allowed pattern extends the decisions with it.
void CheckPath(RestrictionCounter::Path& path, const std::set<uint32_t>& allowed, uint32_t n, bool undo,
               std::mt19937* random) {
  uint32_t prefix = 0;
  for (uint32_t k = 0; k < n; ++k) {
    ASSERT_EQ(path.next(), k);
    const uint32_t below = (1u << k) - 1;
    bool empty = false, occupied = false;
    for (uint32_t p : allowed) {
      if ((p & below) != prefix) continue;
      (p >> k & 1 ? occupied : empty) = true;
    }
    ASSERT_EQ(path.CanEmpty(), empty) << "mode " << k;
    ASSERT_EQ(path.CanOccupy(), occupied) << "mode " << k;
    ASSERT_TRUE(empty || occupied);
    const bool occupy = occupied && (!empty || (*random)() % 2 == 1);
    path.Decide(occupy);
    if (occupy) prefix |= 1u << k;
  }
  EXPECT_EQ(path.next(), n);
  EXPECT_EQ(allowed.count(prefix), 1u);
  if (!undo) return;
  // Undone to mode 0, the path answers as a new one.
  for (uint32_t k = n; k-- > 0;) path.Undo();
  EXPECT_EQ(path.next(), 0u);
  bool empty = false, occupied = false;
  for (uint32_t p : allowed) (p & 1 ? occupied : empty) = true;
  EXPECT_EQ(path.CanEmpty(), empty);
  EXPECT_EQ(path.CanOccupy(), occupied);
}

void CheckAgainstBruteForce(const DeterminantRestrictionType& r, uint32_t n, uint32_t NBoson,
                            std::mt19937* random) {
  const RestrictionCounter counter(r, n, NBoson);
  ASSERT_TRUE(counter.ok());
  const std::set<uint32_t> allowed = BruteForce(r, n, NBoson);
  ASSERT_EQ(counter.Count(), allowed.size());
  EXPECT_EQ(Enumerated(counter, n, DeterminantNWord(n, NBoson)), allowed);
  if (allowed.empty()) return;
  // The lowest one-body energies: the brute force's sorted, and each one given is the energy of
  // an allowed determinant given once.
  std::vector<double> energy(n);
  for (double& e : energy) e = double(int((*random)() % 9) - 4) * 0.25;
  std::vector<double> all;
  for (uint32_t p : allowed) {
    double e = 0;
    for (uint32_t k = 0; k < n; ++k)
      if (p >> k & 1) e += energy[k];
    all.push_back(e);
  }
  std::sort(all.begin(), all.end());
  const size_t most = 1 + (*random)() % (allowed.size() + 2);
  const std::vector<RestrictionCounter::Occupation> lowest = counter.Lowest(energy, most);
  ASSERT_EQ(lowest.size(), std::min(most, allowed.size()));
  std::set<uint32_t> given;
  for (size_t i = 0; i < lowest.size(); ++i) {
    uint32_t p = 0;
    double e = 0;
    for (uint32_t k : lowest[i].modes) p |= 1u << k, e += energy[k];
    EXPECT_EQ(allowed.count(p), 1u);
    EXPECT_TRUE(given.insert(p).second);
    EXPECT_DOUBLE_EQ(lowest[i].energy, e);
    EXPECT_NEAR(lowest[i].energy, all[i], 1e-12) << "place " << i;
  }
  // One path for every walk, taken back to mode 0 by Undo or by Restart in turn.
  RestrictionCounter::Path path(counter);
  for (int walk = 0; walk < 4; ++walk) {
    CheckPath(path, allowed, n, walk % 2 == 1, random);
    if (walk % 2 == 0) path.Restart();
  }
}

TEST(RestrictionCounter, CountsEnumeratesAndAnswersAsTheBruteForce) {
  struct Case {
    const char* what;
    uint32_t n, NBoson;
    std::vector<Bound> bounds;
  };
  const std::vector<Case> cases = {
      {"no restriction", 7, 0, {}},
      {"particle number", 10, 0, {{Modes(10, 0, 10), 4, 4}}},
      {"particle-number window", 10, 0, {{Modes(10, 0, 10), 2, 5}}},
      {"disjoint shells", 12, 0, {{Modes(12, 0, 5), 1, 3}, {Modes(12, 5, 12), 2, 2}}},
      // Total count and shell windows that cut each other: the d shell may hold 8..10 only where
      // the ligands keep their 28..30 in the full-size cluster.
      {"cluster shape", 12, 0, {{Modes(12, 0, 12), 9, 9}, {Modes(12, 0, 4), 2, 4}, {Modes(12, 4, 12), 6, 8}}},
      {"overlapping windows", 11, 0, {{Modes(11, 0, 7), 3, 3}, {Modes(11, 4, 11), 3, 4}}},
      {"interleaved spins",
       12,
       0,
       {{"101010101010", 3, 3}, {"010101010101", 2, 2}, {Modes(12, 0, 12), 0, 12}}},
      // Every group satisfiable alone, none together: dead ends for a walk that asks each group.
      {"dead ends", 8, 0, {{Modes(8, 0, 8), 3, 3}, {Modes(8, 0, 4), 0, 1}, {Modes(8, 4, 8), 0, 1}}},
      {"one mode forced", 9, 0, {{"000000001", 1, 1}, {Modes(9, 0, 9), 1, 3}}},
      {"empty only", 9, 0, {{Modes(9, 0, 9), 0, 0}}},
      {"cannot be met", 9, 0, {{Modes(9, 0, 3), 4, 5}}},
      {"minimum above maximum", 9, 0, {{Modes(9, 0, 9), 5, 4}}},
      {"group of no mode", 6, 0, {{Modes(6, 0, 0), 0, 0}, {Modes(6, 0, 6), 2, 2}}},
      {"a boson, left empty", 6, 1, {{Modes(6, 0, 6) + "ff", 2, 3}}},
      {"a boson group that needs occupation", 6, 1, {{Modes(6, 0, 0) + "ff", 1, 2}}},
  };
  std::mt19937 random(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Restriction restriction(c.n, c.NBoson, c.bounds);
    CheckAgainstBruteForce(restriction.r, c.n, c.NBoson, &random);
  }
}

// Random masks, overlapping at will, with random bounds.
TEST(RestrictionCounter, RandomOverlappingGroups) {
  std::mt19937 random(2024);
  for (int trial = 0; trial < 300; ++trial) {
    const uint32_t n = 1 + static_cast<uint32_t>(random() % 13);
    const uint32_t groups = static_cast<uint32_t>(random() % 5);
    std::vector<Bound> bounds;
    for (uint32_t g = 0; g < groups; ++g) {
      std::string mask(n, '0');
      uint32_t size = 0;
      for (uint32_t k = 0; k < n; ++k)
        if (random() % 2) mask[k] = '1', ++size;
      const uint32_t lo = static_cast<uint32_t>(random() % (size + 2));
      bounds.push_back({mask, lo, lo + static_cast<uint32_t>(random() % (size + 1))});
    }
    SCOPED_TRACE("trial " + std::to_string(trial));
    const Restriction restriction(n, 0, bounds);
    CheckAgainstBruteForce(restriction.r, n, 0, &random);
  }
}

// Sectors far beyond any bit-pattern loop: binomial counts, exact up to 2^64 - 1 and saturated
// above, and the sectors of the two reference clusters.
TEST(RestrictionCounter, LargeSectorsCountExactlyOrSaturate) {
  struct Case {
    const char* what;
    uint32_t n;
    std::vector<Bound> bounds;
    uint64_t count;
  };
  const std::vector<Case> cases = {
      {"24 of 30", 30, {{Modes(30, 0, 30), 24, 24}}, 593775},
      {"37 of 40 with 8..10 d and 28..30 ligand electrons",
       40,
       {{Modes(40, 0, 40), 37, 37}, {Modes(40, 0, 10), 8, 10}, {Modes(40, 10, 40), 28, 30}},
       5700},
      {"30 of 60", 60, {{Modes(60, 0, 60), 30, 30}}, 118264581564861424ull},
      {"no restriction on 63 modes", 63, {}, uint64_t(1) << 63},
      {"no restriction on 64 modes", 64, {}, kRestrictionCountSaturated},
      {"half of the largest operator",
       32768,
       {{Modes(32768, 0, 32768), 16384, 16384}},
       kRestrictionCountSaturated},
      {"one of the largest operator", 32768, {{Modes(32768, 0, 32768), 1, 1}}, 32768},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Restriction restriction(c.n, 0, c.bounds);
    const RestrictionCounter counter(restriction.r, c.n, 0);
    ASSERT_TRUE(counter.ok());
    EXPECT_EQ(counter.Count(), c.count);
  }
  // Enumerated, the 40-mode sector gives its 5700 distinct allowed determinants.
  const Restriction cluster(
      40, 0, {{Modes(40, 0, 40), 37, 37}, {Modes(40, 0, 10), 8, 10}, {Modes(40, 10, 40), 28, 30}});
  const RestrictionCounter counter(cluster.r, 40, 0);
  std::vector<unsigned char> det(5, 0);
  std::set<std::vector<unsigned char>> found;
  counter.Enumerate(det.data(), [&] {
    EXPECT_EQ(QDetNotRestricted(det.data(), 40, 0, 5, cluster.r), 1);
    found.insert(det);
    return 0;
  });
  EXPECT_EQ(found.size(), 5700u);
}

// Restrictions of other modes are refused, and so is a memo beyond its bound: three groups that
// interleave over hundreds of modes, tied together by a fourth over all of them, make millions of
// count combinations.
TEST(RestrictionCounter, RefusesWhatItCannotCount) {
  const Restriction other(12, 0, {{Modes(12, 0, 12), 2, 2}});
  EXPECT_FALSE(RestrictionCounter(other.r, 13, 0).ok());
  EXPECT_FALSE(RestrictionCounter(other.r, 12, 1).ok());
  const uint32_t n = 900;
  std::vector<Bound> bounds;
  for (uint32_t g = 0; g < 3; ++g) bounds.push_back({Periodic(n, g, 3), n / 6, n / 6});
  bounds.push_back({Modes(n, 0, n), n / 2, n / 2});
  const Restriction interleaved(n, 0, bounds);
  const RestrictionCounter counter(interleaved.r, n, 0);
  EXPECT_FALSE(counter.ok());
  EXPECT_EQ(counter.Count(), 0u);
}

// Groups that share no mode restrict independent parts, each counted alone however the groups
// interleave: the product of the parts' counts, where one walk over all of them would have to
// carry every group's count at once.
TEST(RestrictionCounter, IndependentPartsCountAlone) {
  struct Case {
    const char* what;
    uint32_t n;
    std::vector<Bound> bounds;
    uint64_t count;
  };
  std::vector<Case> cases;
  {
    // 44 groups of period 44 over 64 modes: 20 of modes {g, g + 44} and 24 of one mode; each pair
    // holds exactly one electron, each single mode at most one: 2^20 * 2^24.
    Case c{"periodic masks", 64, {}, uint64_t(1) << 44};
    for (uint32_t g = 0; g < 44; ++g) c.bounds.push_back({Periodic(64, g, 44), g + 44 < 64 ? 1u : 0u, 1});
    cases.push_back(c);
  }
  {
    // 300 groups of three interleaved modes {g, g + 300, g + 600}: two electrons in each gives
    // 3^300, saturated; one in each of the first 20 and none in the others gives 3^20.
    Case c{"interleaved triples", 900, {}, kRestrictionCountSaturated};
    for (uint32_t g = 0; g < 300; ++g) c.bounds.push_back({Periodic(900, g, 300), 2, 2});
    cases.push_back(c);
    Case d{"interleaved triples, few open", 900, {}, 3486784401ull};
    for (uint32_t g = 0; g < 300; ++g)
      d.bounds.push_back({Periodic(900, g, 300), g < 20 ? 1u : 0u, g < 20 ? 1u : 0u});
    cases.push_back(d);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Restriction restriction(c.n, 0, c.bounds);
    const RestrictionCounter counter(restriction.r, c.n, 0);
    ASSERT_TRUE(counter.ok());
    EXPECT_EQ(counter.Count(), c.count);
    // A path through all parts at once ends on an allowed determinant.
    RestrictionCounter::Path path(counter);
    std::vector<unsigned char> det((c.n + 7) / 8, 0);
    std::mt19937 random(3);
    while (path.next() < c.n) {
      const uint32_t k = path.next();
      const bool occupy = path.CanOccupy() && (!path.CanEmpty() || random() % 2 == 1);
      if (occupy) det[k >> 3] |= static_cast<unsigned char>(0x80u >> (k & 7));
      path.Decide(occupy);
    }
    EXPECT_EQ(QDetNotRestricted(det.data(), c.n, 0, static_cast<uint32_t>(det.size()), restriction.r), 1);
  }
}

// A sector of many modes: the search for the lowest one-body energies keeps a bounded number of
// nodes, so it may give fewer determinants than asked, but those it gives are the lowest, in
// order, also where one part of two is cut short. Three electrons among 20000 modes, at most two
// of them on the even modes (which cuts the modes into runs of one), and one among three more
// modes in a part of their own.
TEST(RestrictionCounter, LowestOfManyModesIsAnExactPrefix) {
  const uint32_t wide = 20000, n = wide + 3;
  std::mt19937 random(5);
  std::uniform_real_distribution<double> uniform(-1, 1);
  std::vector<double> energy(n);
  for (double& e : energy) e = uniform(random);
  // The lowest determinants of the wide part lie among its 60 lowest modes.
  std::vector<uint32_t> low(wide);
  std::iota(low.begin(), low.end(), 0u);
  std::sort(low.begin(), low.end(), [&](uint32_t a, uint32_t b) { return energy[a] < energy[b]; });
  low.resize(60);
  std::vector<double> sums;
  for (uint32_t a = 0; a < 60; ++a)
    for (uint32_t b = a + 1; b < 60; ++b)
      for (uint32_t c = b + 1; c < 60; ++c) {
        if (low[a] % 2 + low[b] % 2 + low[c] % 2 == 0) continue;  // three even modes
        for (uint32_t d = wide; d < n; ++d)
          sums.push_back(energy[low[a]] + energy[low[b]] + energy[low[c]] + energy[d]);
      }
  std::sort(sums.begin(), sums.end());
  const Restriction r(
      n, 0, {{Modes(n, 0, wide), 3, 3}, {Periodic(wide, 0, 2) + "000", 0, 2}, {Modes(n, wide, n), 1, 1}});
  const RestrictionCounter counter(r.r, n, 0);
  ASSERT_TRUE(counter.ok());
  const std::vector<RestrictionCounter::Occupation> lowest = counter.Lowest(energy, 500);
  EXPECT_GE(lowest.size(), 5u);
  EXPECT_LT(lowest.size(), 500u) << "the search bound was not reached";
  for (size_t i = 0; i < lowest.size(); ++i) {
    ASSERT_EQ(lowest[i].modes.size(), 4u);
    EXPECT_GE(lowest[i].modes[3], wide);
    EXPECT_DOUBLE_EQ(lowest[i].energy, sums[i]) << "place " << i;
  }
}

}  // namespace
