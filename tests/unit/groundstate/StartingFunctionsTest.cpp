// Random starting states: their basis, their orthonormality, the part of a sector they hold and
// the levels a search finds from it, their independence of the thread count, and the refusals.
#include <omp.h>

#include <cmath>
#include <map>
#include <numeric>
#include <set>

#include "TestSupport.h"
#include "core/Lapack.h"
#include "core/Random.h"
#include "groundstate/BlockGroundState.h"
#include "groundstate/GroundStateTestUtil.h"
#include "groundstate/StartingFunctions.h"
#include "wavefunction/GramSchmidt.h"
#include "wavefunction/RestrictionCounter.h"

namespace {

using namespace gstest;

// The basis is every allowed determinant: C(8, 3) = 56 of 8 modes with 3 occupied.
TEST(StartingFunctions, SmallSystemsHoldEveryAllowedDeterminant) {
  ScopedVerbosity quiet(0);
  for (bool complex : {false, true}) {
    OperatorType H =
        kerneltest::BuildOperator(8, 0, complex ? Ring(8, 1, {1, -1, 0, 0, 0, 0, 0, 0}) : Ring(8, 1));
    DeterminantRestrictionType r = ParticleNumber(8, 3);
    std::vector<WaveFunctionType> psi(3);
    ASSERT_EQ(CreateStartingFunctions(H, 3, r, psi.data(), 5), 0);
    EXPECT_EQ(psi[0].N, 56u);
    EXPECT_EQ(psi[0].NBitsKey, 5u);
    EXPECT_EQ(psi[0].QComplex != 0, complex);
    for (uint32_t e = 1; e <= psi[0].N; ++e) {
      EXPECT_EQ(__builtin_popcount(kerneltest::DetToMask(WaveFunctionDet(psi[0], e), 8)), 3);
    }
    for (unsigned i = 1; i < 3; ++i) EXPECT_EQ(psi[i].Determinant, psi[0].Determinant);
    ExpectOrthonormal(psi.data(), 3, 1e-12);
    BlockWaveFunctionFree(psi.data(), 3);
    FreeDeterminantRestriction(&r);
    FreeOperator(&H);
  }
}

// A lowered budget of the complete start, restored when the scope ends.
class ScopedCompleteStartBudget {
 public:
  explicit ScopedCompleteStartBudget(size_t bytes) { SetCompleteStartBudget(bytes); }
  ~ScopedCompleteStartBudget() { SetCompleteStartBudget(0); }
};

// Whatever the number of modes, a sector the solve can carry is started from all of it:
// C(26, 4) = 14950 determinants, beyond the bit patterns of the small-system enumeration.
TEST(StartingFunctions, EverySectorThatFitsStartsComplete) {
  ScopedVerbosity quiet(0);
  OperatorType H = kerneltest::BuildOperator(26, 0, Ring(26, 1));
  DeterminantRestrictionType r = ParticleNumber(26, 4);
  std::vector<WaveFunctionType> psi(2);
  ASSERT_EQ(CreateStartingFunctions(H, 2, r, psi.data(), 10), 0);
  EXPECT_EQ(psi[0].N, 14950u);
  // 14950 determinants on 2^10 heads would be chains of 15: the key list grows to eight a head.
  EXPECT_EQ(psi[0].NBitsKey, 11u);
  std::set<kerneltest::Mask> basis;
  for (uint32_t e = 1; e <= psi[0].N; ++e) {
    const kerneltest::Mask m = kerneltest::DetToMask(WaveFunctionDet(psi[0], e), 26);
    EXPECT_EQ(__builtin_popcountll(m), 4);
    basis.insert(m);
  }
  EXPECT_EQ(basis.size(), 14950u);
  ExpectOrthonormal(psi.data(), 2, 1e-12);
  BlockWaveFunctionFree(psi.data(), 2);
  FreeDeterminantRestriction(&r);
  FreeOperator(&H);
}

// Beyond the bound the determinants are drawn, with one warning that the start holds only part
// of the sector, where H has several blocks there: a ring over the first eight modes and levels
// of their own on the last four. The draw asks the counter: total 9 of 12 modes with 2..4 in the
// first four and 6..8 in the other eight (the shape of a charge-transfer cluster) cannot be met
// by filling the first group while the others allow it, so no draw fails, and every drawn
// determinant and its image under H obey the restrictions.
TEST(StartingFunctions, BeyondTheBoundDeterminantsAreDrawnWithinTheRestrictions) {
  ScopedCompleteStartBudget budget(1);
  ScopedVerbosity stages(0x2);
  std::vector<kerneltest::Term> terms = Ring(8, 1);
  for (unsigned k = 8; k < 12; ++k) terms.push_back({{kerneltest::An(k), kerneltest::Cr(k)}, 0.1 * k, false});
  OperatorType H = kerneltest::BuildOperator(12, 0, terms);
  DeterminantRestrictionType r;
  ASSERT_EQ(InitDeterminantRestriction(&r, 3, 12, 0), 0);
  r.masks[0][0] = 0xff, r.masks[0][1] = 0xf0, r.minocc[0] = r.maxocc[0] = 9;
  r.masks[1][0] = 0xf0, r.minocc[1] = 2, r.maxocc[1] = 4;
  r.masks[2][0] = 0x0f, r.masks[2][1] = 0xf0, r.minocc[2] = 6, r.maxocc[2] = 8;
  for (unsigned seed : {1u, 2u, 3u}) {
    SharedSrand(seed);
    std::vector<WaveFunctionType> psi(2);
    StdoutCapture capture;
    ASSERT_EQ(CreateStartingFunctions(H, 2, r, psi.data(), 6), 0);
    const std::string out = capture.Text();
    const std::string warning = "the start holds a random part of them";
    ASSERT_NE(out.find("the start restrictions allow 160 determinants"), std::string::npos) << out;
    EXPECT_EQ(out.find(warning), out.rfind(warning)) << "warned more than once";
    EXPECT_GT(psi[0].N, 2u);
    for (uint32_t e = 1; e <= psi[0].N; ++e)
      EXPECT_EQ(QDetNotRestricted(WaveFunctionDet(psi[0], e), 12, 0, psi[0].NWord, r), 1);
    ExpectOrthonormal(psi.data(), 2, 1e-12);
    BlockWaveFunctionFree(psi.data(), 2);
  }
  FreeDeterminantRestriction(&r);
  FreeOperator(&H);
}

// More states than determinants: a warning, and the surplus states are zero.
TEST(StartingFunctions, MoreStatesThanDeterminants) {
  OperatorType H = kerneltest::BuildOperator(4, 0, HubbardDimer(1, 4));
  DeterminantRestrictionType r = ParticleNumber(4, 1);  // 4 determinants
  std::vector<WaveFunctionType> psi(6);
  StdoutCapture capture;
  ASSERT_EQ(CreateStartingFunctions(H, 6, r, psi.data(), 4), 0);
  EXPECT_NE(capture.Text().find("Warning: Number of states to find larger"), std::string::npos);
  ExpectOrthonormal(psi.data(), 4, 1e-12);
  for (unsigned i = 4; i < 6; ++i) EXPECT_EQ(Dot(psi[i], psi[i]).real(), 0.0);
  BlockWaveFunctionFree(psi.data(), 6);
  FreeDeterminantRestriction(&r);
  FreeOperator(&H);
}

// Restrictions nobody can satisfy, whatever the number of modes, and restrictions of the wrong
// size.
TEST(StartingFunctions, RefusesImpossibleRestrictions) {
  ScopedVerbosity quiet(0);
  for (unsigned n : {8u, 26u}) {
    OperatorType H = kerneltest::BuildOperator(n, 0, Ring(n, 1));
    // Modes 0 and 1 both occupied, yet mode 0 empty.
    DeterminantRestrictionType r;
    ASSERT_EQ(InitDeterminantRestriction(&r, 2, n, 0), 0);
    r.masks[0][0] = 0xc0;
    r.minocc[0] = r.maxocc[0] = 2;
    r.masks[1][0] = 0x80;
    r.minocc[1] = r.maxocc[1] = 0;
    std::vector<WaveFunctionType> psi(1);
    const std::string out =
        CapturedStdout([&] { EXPECT_EQ(CreateStartingFunctions(H, 1, r, psi.data(), 4), 1); });
    EXPECT_NE(out.find("the restrictions allow no determinant"), std::string::npos) << out;
    DeterminantRestrictionType wrong = ParticleNumber(n + 1, 2);
    Quietly([&] {
      EXPECT_EQ(CreateStartingFunctions(H, 1, wrong, psi.data(), 4), 1);
      EXPECT_EQ(CreateStartingFunctions(H, 1, r, psi.data(), 40), 1);
    });
    EXPECT_EQ(CreateStartingFunctions(H, 0, r, nullptr, 4), 0);
    FreeDeterminantRestriction(&wrong);
    FreeDeterminantRestriction(&r);
    FreeOperator(&H);
  }
}

using kerneltest::An;
using kerneltest::Cr;
using kerneltest::Term;

// Free fermions on 20 modes, six deep levels near -5 spread over the modes with no hop at all and
// the others near +5, weak hops between some of those: the sector of six electrons holds 38760
// determinants, every occupation of the deep levels is a block of its own, the ground state is
// the one determinant with all of them filled, which a few hundred random determinants almost
// never hold, and the levels are sums of single-particle levels.
std::vector<Term> DeepLevels(std::vector<double>* single) {
  const unsigned n = 20;
  std::vector<Term> terms;
  std::vector<double> h(n * n, 0.0);
  for (unsigned k = 0; k < n; ++k) {
    h[k * n + k] = k % 7 == 1 || k % 7 == 4 ? -5.0 + 0.01 * k : 5.0 + 0.05 * k;
    terms.push_back({{An(k), Cr(k)}, h[k * n + k], false});
  }
  const unsigned pairs[][2] = {{0, 2}, {2, 3}, {3, 6}, {5, 13}, {7, 9}, {10, 12}, {14, 16}, {16, 17}};
  for (const auto& p : pairs) {
    terms.push_back({{An(p[1]), Cr(p[0])}, 0.1, false});
    terms.push_back({{An(p[0]), Cr(p[1])}, 0.1, false});
    h[p[0] * n + p[1]] = h[p[1] * n + p[0]] = 0.1;
  }
  single->assign(n, 0.0);
  const int d = n;
  int info = 0, lwork = 8 * n;
  std::vector<double> work(lwork);
  dsyev_("N", "U", &d, h.data(), &d, single->data(), work.data(), &lwork, &info, 1, 1);
  EXPECT_EQ(info, 0);
  return terms;
}

std::map<kerneltest::Mask, double> Coefficients(const WaveFunctionType& psi, unsigned n) {
  std::map<kerneltest::Mask, double> c;
  for (uint32_t e = 1; e <= psi.N; ++e)
    c[kerneltest::DetToMask(WaveFunctionDet(psi, e), n)] = WaveFunctionRe(psi, e);
  return c;
}

// A large sector whose lowest levels H's terms place in one block starts from a part of it, the
// determinants of lowest one-body energy among them; where the levels asked for lie in several
// blocks it starts whole. The search finds the exact levels either way.
TEST(StartingFunctions, OneBlockOfALargeSectorStartsFromAPart) {
  ScopedVerbosity quiet(0);
  std::vector<double> single;
  OperatorType H = kerneltest::BuildOperator(20, 0, DeepLevels(&single));
  DeterminantRestrictionType r = ParticleNumber(20, 6);
  const std::vector<double> levels = FreeFermionLevels(single, 6);
  for (unsigned npsi : {1u, 2u}) {
    SCOPED_TRACE("states " + std::to_string(npsi));
    std::vector<WaveFunctionType> psi(npsi);
    ASSERT_EQ(RestrictionCounter(r, 20, 0).Count(), 38760u);
    ASSERT_EQ(CreateStartingFunctions(H, npsi, r, psi.data(), 10), 0);
    if (npsi == 1) {
      EXPECT_LT(psi[0].N, 38760u / 4);
    } else {
      // The next level moves an electron off an isolated deep level, out of the block.
      EXPECT_EQ(psi[0].N, 38760u);
    }
    BlockWaveFunctionFree(psi.data(), npsi);
    ConvergenceSettingsType s = InitConvergenceSettings();
    s.Zero = 1e-12;
    const DeterminantRestrictionType none{};
    ASSERT_EQ(BlockGroundState(H, npsi, &s, r, none, psi.data(), 10), kGroundStateConverged);
    ExpectLowestEigenstates(H, psi.data(), npsi, levels, 1e-9, 1e-8);
    BlockWaveFunctionFree(psi.data(), npsi);
  }
  FreeDeterminantRestriction(&r);
  FreeOperator(&H);
}

// Pairs of modes that hold at most one electron each, hops inside the pairs only: every choice of
// occupied pairs is a block of its own, far too many for the start to reach them all. Its
// determinants of lowest diagonal energy lead the search to the block of the lowest pair levels.
TEST(StartingFunctions, ManyBlocksBeyondTheBoundStartAtTheLowestDiagonal) {
  ScopedCompleteStartBudget budget(1);
  ScopedVerbosity quiet(0);
  const unsigned pairs = 20, n = 2 * pairs, ne = 6;
  std::vector<Term> terms;
  std::vector<double> pairLevels;
  for (unsigned p = 0; p < pairs; ++p) {
    const unsigned a = 2 * p, b = a + 1;
    const double ea = std::sin(1.7 * a + 0.3), eb = std::sin(1.7 * b + 0.3);
    terms.push_back({{An(a), Cr(a)}, ea, false});
    terms.push_back({{An(b), Cr(b)}, eb, false});
    terms.push_back({{An(b), Cr(a)}, 0.2, false});
    terms.push_back({{An(a), Cr(b)}, 0.2, false});
    pairLevels.push_back((ea + eb) / 2 - std::sqrt((ea - eb) * (ea - eb) / 4 + 0.04));
  }
  std::sort(pairLevels.begin(), pairLevels.end());
  const double exact = std::accumulate(pairLevels.begin(), pairLevels.begin() + ne, 0.0);
  OperatorType H = kerneltest::BuildOperator(n, 0, terms);
  DeterminantRestrictionType r;
  ASSERT_EQ(InitDeterminantRestriction(&r, pairs + 1, n, 0), 0);
  for (unsigned k = 0; k < n; ++k) r.masks[0][k / 8] |= static_cast<unsigned char>(0x80u >> (k % 8));
  r.minocc[0] = r.maxocc[0] = ne;
  for (unsigned p = 0; p < pairs; ++p) {
    for (unsigned k = 2 * p; k < 2 * p + 2; ++k)
      r.masks[p + 1][k / 8] |= static_cast<unsigned char>(0x80u >> (k % 8));
    r.maxocc[p + 1] = 1;
  }
  for (unsigned seed : {1u, 2u}) {
    SharedSrand(seed);
    std::vector<WaveFunctionType> psi(1);
    ConvergenceSettingsType s = InitConvergenceSettings();
    s.Zero = 1e-12;
    const DeterminantRestrictionType none{};
    ASSERT_EQ(BlockGroundState(H, 1, &s, r, none, psi.data(), 10), kGroundStateConverged);
    EXPECT_NEAR(PsiHermitianOperatorPsi(H, psi[0]), exact, 1e-9) << "seed " << seed;
    BlockWaveFunctionFree(psi.data(), 1);
  }
  FreeDeterminantRestriction(&r);
  FreeOperator(&H);
}

// The start is the same on one thread and on several: the same determinants with the same
// coefficients, to rounding, for a complete and for a partial start.
TEST(StartingFunctions, SameOnEveryNumberOfThreads) {
  ScopedVerbosity quiet(0);
  std::vector<double> single;
  OperatorType H = kerneltest::BuildOperator(20, 0, DeepLevels(&single));
  DeterminantRestrictionType large = ParticleNumber(20, 6), small = ParticleNumber(20, 3);
  const int team = omp_get_max_threads();
  for (const DeterminantRestrictionType* r : {&large, &small}) {
    std::vector<std::map<kerneltest::Mask, double>> starts[2];
    for (int t = 0; t < 2; ++t) {
      omp_set_num_threads(t == 0 ? 1 : 3);
      SharedSrand(5);
      std::vector<WaveFunctionType> psi(2);
      ASSERT_EQ(CreateStartingFunctions(H, 2, *r, psi.data(), 10), 0);
      for (unsigned i = 0; i < 2; ++i) starts[t].push_back(Coefficients(psi[i], 20));
      BlockWaveFunctionFree(psi.data(), 2);
    }
    omp_set_num_threads(team);
    for (unsigned i = 0; i < 2; ++i) {
      ASSERT_EQ(starts[0][i].size(), starts[1][i].size());
      for (const auto& [mask, c] : starts[0][i]) {
        const auto found = starts[1][i].find(mask);
        ASSERT_NE(found, starts[1][i].end());
        EXPECT_NEAR(found->second, c, 1e-12 * std::fabs(c) + 1e-15);
      }
    }
  }
  FreeDeterminantRestriction(&large);
  FreeDeterminantRestriction(&small);
  FreeOperator(&H);
}

}  // namespace
