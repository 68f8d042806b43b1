// Coulomb builders against textbook multiplet theory: the operator is turned into a dense matrix
// over the determinants of a few electrons here (own sign counting), diagonalised with LAPACK
// and compared with the term energies of p^2, d^2, d^3 and p p'; the j-jz builders must give the
// same spectra, and the one-integral builders every distinct shell order once.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "builders/CoulombOperators.h"
#include "core/Lapack.h"
#include "operator/Operator.h"

namespace {

using Modes = std::vector<uint16_t>;
using Matrix = std::vector<std::vector<double>>;
using TermMap = std::map<std::vector<uint16_t>, double>;

// All determinants of n electrons in nf modes, as bit masks.
std::vector<uint64_t> Determinants(unsigned nf, unsigned n) {
  // Bit k of a mask stands for mode k. The loop scans 0 to 2^nf - 1, so the work doubles with each
  // mode and nf must stay below 64. Masks come out ascending; n = 0 gives the single mask 0, and
  // nf = 10 with n = 3 gives 120 masks.
  std::vector<uint64_t> dets;
  for (uint64_t d = 0; d < (uint64_t{1} << nf); ++d)
    if (static_cast<unsigned>(__builtin_popcountll(d)) == n) dets.push_back(d);
  return dets;
}

// Applies a stored code string (element 0 acts first); sign (-1)^(occupied modes below).
double ApplyTerm(uint64_t* det, const uint16_t* codes, unsigned L) {
  // The low 15 bits of a code are the mode and the top bit marks a creator. With *det = 0b11 and
  // the single code 1, mode 0 is occupied below mode 1, so the sign turns to -1 and *det becomes
  // 0b01.
  double sign = 1.0;
  for (unsigned i = 0; i < L; ++i) {
    const unsigned mode = codes[i] & 0x7fff;
    const uint64_t bit = uint64_t{1} << mode;
    const bool create = (codes[i] & 0x8000) != 0;
    // Creating on an occupied mode or annihilating on an empty one gives zero. Earlier codes may
    // already have changed *det by then, so the caller must drop it when 0.0 comes back.
    if (create == ((*det & bit) != 0)) return 0.0;
    if (__builtin_popcountll(*det & (bit - 1)) % 2) sign = -sign;
    *det ^= bit;
  }
  return sign;
}

// <det_i|O|det_j> over the given determinants.
Matrix DenseMatrix(const OperatorType& op, const std::vector<uint64_t>& dets) {
  // Maps each determinant to its row, so the list may come in any order and may mix electron
  // counts, as the s-shell test does with {0, 1, 2, 3}.
  std::map<uint64_t, size_t> index;
  for (size_t i = 0; i < dets.size(); ++i) index[dets[i]] = i;
  Matrix H(dets.size(), std::vector<double>(dets.size(), 0.0));
  for (uint32_t L = 0; L <= op.MaxLength; ++L) {
    const OperatorFixedLengthType& T = op.l[L];
    // The sums below read only VRe, so a table with complex coefficients has to fail here.
    EXPECT_EQ(T.QComplex, 0u);
    for (uint32_t t = 0; t < T.N; ++t) {
      for (size_t j = 0; j < dets.size(); ++j) {
        uint64_t det = dets[j];
        // String t starts at element t * L; the cast keeps that product from wrapping in 32 bits.
        // For L = 0 no ladder acts and the sign stays 1, so a constant term lands on the diagonal.
        const double sign = ApplyTerm(&det, T.o + static_cast<size_t>(t) * L, L);
        if (sign == 0.0) continue;
        auto it = index.find(det);
        // A string that leads out of the given determinants is dropped, which makes H the
        // projection of the operator on that list.
        if (it != index.end()) H[it->second][j] += sign * T.VRe[t];
      }
    }
  }
  return H;
}

// Both matrices must be built over the same determinants in the same order; the size is taken from
// sum alone.
void AddTo(Matrix* sum, const Matrix& term) {
  for (size_t i = 0; i < sum->size(); ++i)
    for (size_t j = 0; j < sum->size(); ++j) (*sum)[i][j] += term[i][j];
}

// Returns the eigenvalues in ascending order, as dsyev_ delivers them. ExpectSpectrum and the
// ground term test compare by position and depend on that order.
std::vector<double> Eigenvalues(const Matrix& H) {
  const int n = static_cast<int>(H.size());
  std::vector<double> a(static_cast<size_t>(n) * n), w(n);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      // dsyev_ reads one triangle only, so an asymmetry would otherwise go unnoticed. The symmetry
      // also makes the row-wise filling below equal to the column-wise layout LAPACK expects.
      EXPECT_NEAR(H[i][j], H[j][i], 1e-12) << "not Hermitian at " << i << "," << j;
      a[static_cast<size_t>(i) * n + j] = H[i][j];
    }
  }
  // With lwork = -1 the first call only reports the best workspace size in query; the second call
  // does the diagonalisation.
  int lwork = -1, info = 0;
  double query = 0.0;
  dsyev_("N", "U", &n, a.data(), &n, w.data(), &query, &lwork, &info, 1, 1);
  lwork = static_cast<int>(query);
  std::vector<double> work(lwork);
  dsyev_("N", "U", &n, a.data(), &n, w.data(), work.data(), &lwork, &info, 1, 1);
  EXPECT_EQ(info, 0);
  return w;
}

// One energy level and the number of states that share it.
struct Term {
  double energy;
  int degeneracy;
};

// Repeats each energy by its degeneracy, sorts, and compares level by level, so the terms may be
// listed in any order but the eigenvalues must already ascend. For p^2 the degeneracies 9, 5 and 1
// expand to 15 levels, the number of ways to put two electrons in six modes.
void ExpectSpectrum(const std::vector<double>& eigenvalues, std::vector<Term> terms) {
  std::vector<double> expected;
  for (const Term& t : terms) expected.insert(expected.end(), t.degeneracy, t.energy);
  std::sort(expected.begin(), expected.end());
  // Stops before the loop when the counts differ, since the loop indexes both vectors by the same
  // i.
  ASSERT_EQ(eigenvalues.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_NEAR(eigenvalues[i], expected[i], 1e-12) << "level " << i;
}

// Collects the real coefficients of an operator by code string. The string length is part of the
// key, so strings of different lengths cannot collide, and a string stored twice has its
// coefficients summed.
TermMap Terms(const OperatorType& op) {
  TermMap m;
  for (uint32_t L = 0; L <= op.MaxLength; ++L) {
    const OperatorFixedLengthType& T = op.l[L];
    for (uint32_t t = 0; t < T.N; ++t)
      m[std::vector<uint16_t>(T.o + static_cast<size_t>(t) * L, T.o + static_cast<size_t>(t) * L + L)] +=
          T.VRe[t];
  }
  return m;
}

// A string not yet in sum starts from 0, so operators with different sets of strings can be added
// up.
void AddTo(TermMap* sum, const TermMap& terms) {
  for (const auto& [codes, v] : terms) (*sum)[codes] += v;
}

// Compares two operators string by string. A string missing from one map counts as coefficient 0
// there, so a stored term that cancelled to zero is no difference.
void ExpectSameTerms(const TermMap& a, const TermMap& b) {
  // Both directions are needed: walking a alone would miss a string that occurs only in b.
  for (const auto* pair : {&a, &b}) {
    const TermMap& other = pair == &a ? b : a;
    for (const auto& [codes, v] : *pair) {
      auto it = other.find(codes);
      const double w = it == other.end() ? 0.0 : it->second;
      EXPECT_NEAR(v, w, 1e-12);
    }
  }
}

// A non-relativistic shell: l, first array A and second array B.
struct Shell {
  // A and B each hold 2l+1 modes, one array per spin, and the same position in both means the same
  // orbital.
  unsigned l;
  Modes A, B;
};

// Shell with spin-down modes at even and spin-up modes at odd numbers from `first`.
Shell InterleavedShell(unsigned l, uint16_t first) {
  // For l = 1 and first = 6 this gives A = 6, 8, 10 and B = 7, 9, 11, so the next shell can start
  // at 12.
  Shell s{l, {}, {}};
  for (unsigned m = 0; m < 2 * l + 1; ++m) {
    s.A.push_back(static_cast<uint16_t>(first + 2 * m));
    s.B.push_back(static_cast<uint16_t>(first + 2 * m + 1));
  }
  return s;
}

// A relativistic shell: kappa fixes both l and j, and M holds its 2|kappa| modes.
struct RelShell {
  int kappa;
  Modes M;
};

// Numbers the modes without gaps: kappa = -3 from 0 gives modes 0 to 5, and the next free mode is
// first + 2|kappa|.
RelShell ConsecutiveRelShell(int kappa, uint16_t first) {
  RelShell s{kappa, {}};
  for (int i = 0; i < 2 * std::abs(kappa); ++i) s.M.push_back(static_cast<uint16_t>(first + i));
  return s;
}

// Orbital quantum number from kappa: 2 and -3 both give l = 2, while 1 and -2 both give l = 1.
int LOf(int kappa) {
  return kappa > 0 ? kappa : -kappa - 1;
}
// Twice j, which keeps half-integers exact: kappa = 2 gives 3 for j = 3/2, and kappa = -3 gives 5
// for j = 5/2.
int J2Of(int kappa) {
  return 2 * std::abs(kappa) - 1;
}

// The radial integrals F^k of a relativistic quadruple, one per k that both the l values and
// the triangle rule of the j values allow.
std::vector<double> RelativisticIntegrals(const std::array<int, 4>& kappa, const std::vector<double>& Fk) {
  std::vector<double> R;
  const int l1 = LOf(kappa[0]), l2 = LOf(kappa[1]), l3 = LOf(kappa[2]), l4 = LOf(kappa[3]);
  const int j1 = J2Of(kappa[0]), j2 = J2Of(kappa[1]), j3 = J2Of(kappa[2]), j4 = J2Of(kappa[3]);
  // k runs in steps of 2 from the larger lower bound, and 2k is compared because the j values are
  // doubled. For four kappas of 2, k = 0 and 2 pass but k = 4 fails since 8 > 3 + 3, leaving {F0,
  // F2}. For 1, -2, -2, 1 the value k = 0 fails since 0 < 2, leaving {F2}. Fk[k / 2] needs even k,
  // which holds here because the four shells share one l.
  for (int k = std::max(std::abs(l1 - l3), std::abs(l2 - l4)); k <= std::min(l1 + l3, l2 + l4); k += 2)
    if (2 * k >= std::max(std::abs(j1 - j3), std::abs(j2 - j4)) && 2 * k <= std::min(j1 + j3, j2 + j4))
      R.push_back(Fk[k / 2]);
  return R;
}

// Sum over all 16 ordered quadruples of the relativistic shells of one l: the full Coulomb
// interaction of the orbital shell written in the j-jz basis.
Matrix FullRelativisticMatrix(const std::vector<RelShell>& shells, const std::vector<double>& Fk, unsigned nf,
                              const std::vector<uint64_t>& dets) {
  Matrix H(dets.size(), std::vector<double>(dets.size(), 0.0));
  // Each bit of q picks the low or high shell for one position, so shells must hold two entries.
  // For q = 6 the order is low, high, high, low, the exchange quadruple.
  for (int q = 0; q < 16; ++q) {
    const RelShell& s1 = shells[q & 1];
    const RelShell& s2 = shells[(q >> 1) & 1];
    const RelShell& s3 = shells[(q >> 2) & 1];
    const RelShell& s4 = shells[(q >> 3) & 1];
    // The list can be empty: kappas 1, 1, 1, -2 let no k through, and the builder must still
    // return 0 with a valid operator.
    const std::vector<double> R = RelativisticIntegrals({s1.kappa, s2.kappa, s3.kappa, s4.kappa}, Fk);
    OperatorType op;
    EXPECT_EQ(
        CreateOperatorCoulombFourRelativisticShells(nf, s1.kappa, s2.kappa, s3.kappa, s4.kappa, s1.M.data(),
                                                    s2.M.data(), s3.M.data(), s4.M.data(), R.data(), &op),
        0);
    AddTo(&H, DenseMatrix(op, dets));
    FreeOperator(&op);
  }
  return H;
}

// The three values differ, so an integral used at the wrong rank moves the levels.
constexpr double F0 = 3.1, F2 = 8.7, F4 = 5.3;

// The terms 3P, 1D and 1S of p^2, with 9 + 5 + 1 = 15 states; the values above put them at 1.36,
// 3.448 and 6.58.
std::vector<Term> PSquared() {
  return {{F0 - 5 * F2 / 25, 9}, {F0 + F2 / 25, 5}, {F0 + 10 * F2 / 25, 1}};
}
// The terms 3F, 1D, 3P, 1G and 1S of d^2, in this order, with 21 + 5 + 9 + 9 + 1 = 45 states, one
// for each pair of the ten modes.
std::vector<Term> DSquared() {
  return {{F0 - 8 * F2 / 49 - 9 * F4 / 441, 21},
          {F0 - 3 * F2 / 49 + 36 * F4 / 441, 5},
          {F0 + 7 * F2 / 49 - 84 * F4 / 441, 9},
          {F0 + 4 * F2 / 49 + F4 / 441, 9},
          {F0 + 14 * F2 / 49 + 126 * F4 / 441, 1}};
}

TEST(CoulombOperators, SShellIsTheProductOfTheTwoNumberOperators) {
  const double f[] = {2.5};
  const Modes up = {1}, dn = {0}, rel = {0, 1};
  OperatorType nonRel, relativistic;
  EXPECT_EQ(CreateOperatorCoulombSingleShell(2, 0, dn.data(), up.data(), f, &nonRel), 0);
  // kappa = -1 means l = 0 and j = 1/2, so this shell has the same two modes as the spin pair and
  // must give the same operator.
  EXPECT_EQ(CreateOperatorCoulombSingleRelativisticShell(2, -1, rel.data(), f, &relativistic), 0);
  for (const OperatorType* op : {&nonRel, &relativistic}) {
    EXPECT_STREQ(op->Name, "Coulomb Operator");
    EXPECT_EQ(op->NFermion, 2u);
    EXPECT_EQ(op->NWord, 1u);
    ASSERT_EQ(op->MaxLength, 4u);
    EXPECT_EQ(op->l[2].N, 0u);
    // One string of two creators and two annihilators is enough for n0 n1; the empty length-2
    // table shows that normal ordering left no one-particle remainder.
    EXPECT_EQ(op->l[4].N, 1u);
    // n0 n1 on the basis {}, {0}, {1}, {0, 1}: only the doubly occupied state sees F0.
    const Matrix H = DenseMatrix(*op, {0, 1, 2, 3});
    // The determinants are passed as 0, 1, 2, 3, so row i is mask i and row 3 is the doubly
    // occupied state.
    for (size_t i = 0; i < 4; ++i)
      for (size_t j = 0; j < 4; ++j) EXPECT_DOUBLE_EQ(H[i][j], i == 3 && j == 3 ? 2.5 : 0.0);
  }
  FreeOperator(&nonRel);
  FreeOperator(&relativistic);

  OperatorType empty;
  // kappa = 0 has 2|0| = 0 modes, so null arrays are allowed. The result is an initialised
  // operator without four-ladder strings, and it is freed like the others.
  EXPECT_EQ(CreateOperatorCoulombSingleRelativisticShell(4, 0, nullptr, nullptr, &empty), 0);
  EXPECT_STREQ(empty.Name, "Coulomb Operator");
  EXPECT_EQ(empty.NFermion, 4u);
  EXPECT_EQ(empty.l[4].N, 0u);
  FreeOperator(&empty);
}

// Two layouts of the modes: spins interleaved, and all of one spin before the other; the
// arrays are passed down-first as the script constructor does and also the other way round.
TEST(CoulombOperators, TwoElectronsInOneShellGiveTheTextbookTerms) {
  const double F[] = {F0, F2, F4};
  struct Case {
    unsigned l;
    std::vector<Term> terms;
  };
  for (const Case& c : {Case{1, PSquared()}, Case{2, DSquared()}}) {
    // Both spins of 2l+1 orbitals: 6 modes for p, 10 for d.
    const unsigned nf = 2 * (2 * c.l + 1);
    const Shell interleaved = InterleavedShell(c.l, 0);
    Shell blockedShell{c.l, {}, {}};
    // For l = 1 this gives A = 0, 1, 2 and B = 3, 4, 5. The mode numbering changes the signs of
    // single matrix elements, but the spectrum must stay the same.
    for (uint16_t m = 0; m < 2 * c.l + 1; ++m) {
      blockedShell.A.push_back(m);
      blockedShell.B.push_back(static_cast<uint16_t>(m + 2 * c.l + 1));
    }
    const Shell& blocked = blockedShell;
    for (const Shell* s : {&interleaved, &blocked}) {
      for (bool swapArrays : {false, true}) {
        SCOPED_TRACE("l=" + std::to_string(c.l) + (s == &blocked ? " blocked" : " interleaved") +
                     (swapArrays ? " swapped" : ""));
        OperatorType op;
        // Exchanging the arrays renames the two spins, to which the Coulomb interaction is blind,
        // so the same terms are expected.
        EXPECT_EQ(CreateOperatorCoulombSingleShell(nf, c.l, (swapArrays ? s->B : s->A).data(),
                                                   (swapArrays ? s->A : s->B).data(), F, &op),
                  0);
        ExpectSpectrum(Eigenvalues(DenseMatrix(op, Determinants(nf, 2))), c.terms);
        // No electron or one electron: no interaction.
        for (unsigned n : {0u, 1u})
          for (double e : Eigenvalues(DenseMatrix(op, Determinants(nf, n)))) EXPECT_NEAR(e, 0.0, 1e-13);
        FreeOperator(&op);
      }
    }
  }
}

TEST(CoulombOperators, HundsRuleGroundTermOfDThree) {
  const double F[] = {F0, F2, F4};
  const Shell d = InterleavedShell(2, 0);
  OperatorType op;
  EXPECT_EQ(CreateOperatorCoulombSingleShell(10, 2, d.B.data(), d.A.data(), F, &op), 0);
  const std::vector<double> e = Eigenvalues(DenseMatrix(op, Determinants(10, 3)));
  // Three electrons in ten modes have 120 determinants; this also guards the fixed indices up to
  // 28 used below.
  ASSERT_EQ(e.size(), 120u);
  // 4F: 3F0 - 15 F2/49 - 72 F4/441, seven L_z times four S_z states; 4P lies above it.
  const double ground = 3 * F0 - 15 * F2 / 49 - 72 * F4 / 441;
  for (int i = 0; i < 28; ++i) EXPECT_NEAR(e[i], ground, 1e-12);
  // e[28] is the 29th level, so the lowest one holds exactly the 28 states of 4F and no more.
  EXPECT_GT(e[28], ground + 0.1);
  // The trace over all n-electron states is C(10-2, n-2) times the sum of the pair energies,
  // and the pair energies of d^2 sum to the trace of the d^2 block.
  double trace3 = 0.0, trace2 = 0.0;
  for (double x : e) trace3 += x;
  for (const Term& t : DSquared()) trace2 += t.energy * t.degeneracy;
  // For n = 3 the factor is C(8, 1) = 8: a given pair of modes is completed to three electrons by
  // one of the 8 others.
  EXPECT_NEAR(trace3, 8 * trace2, 1e-10);
  FreeOperator(&op);
}

// p p': 1S F0+10F2+G0+10G2, 3S F0+10F2-G0-10G2, 1P F0-5F2-G0+5G2, 3P F0-5F2+G0-5G2,
// 1D F0+F2+G0+G2, 3D F0+F2-G0-G2, with F2 = F^2/25, G2 = G^2/25.
TEST(CoulombOperators, TwoShellsOfConstantOccupationGiveThePPPrimeTerms) {
  const double F[] = {F0, F2}, G[] = {1.7, 4.9};
  const double f2 = F2 / 25, g0 = G[0], g2 = G[1] / 25;
  // The first shell takes modes 0 to 5 and the second 6 to 11, so the mask 0x3f counts the
  // electrons of the first.
  const Shell p = InterleavedShell(1, 0), q = InterleavedShell(1, 6);
  OperatorType op;
  EXPECT_EQ(CreateOperatorCoulombTwoShellsConstantOccupation(12, 1, 1, p.B.data(), p.A.data(), q.B.data(),
                                                             q.A.data(), F, G, &op),
            0);
  std::vector<uint64_t> dets;
  // Keeps the determinants with one electron in each shell: 6 times 6 gives 36, matching the
  // degeneracies 1 + 3 + 3 + 9 + 5 + 15 below.
  for (uint64_t d : Determinants(12, 2))
    if (__builtin_popcountll(d & 0x3f) == 1) dets.push_back(d);
  ASSERT_EQ(dets.size(), 36u);
  ExpectSpectrum(Eigenvalues(DenseMatrix(op, dets)), {{F0 + 10 * f2 + g0 + 10 * g2, 1},
                                                      {F0 + 10 * f2 - g0 - 10 * g2, 3},
                                                      {F0 - 5 * f2 - g0 + 5 * g2, 3},
                                                      {F0 - 5 * f2 + g0 - 5 * g2, 9},
                                                      {F0 + f2 + g0 + g2, 5},
                                                      {F0 + f2 - g0 - g2, 15}});
  // Both electrons in one shell: the builder keeps only the terms that conserve each shell's
  // occupation, so those states do not mix with the p p' states and their block is zero.
  const std::vector<uint64_t> all = Determinants(12, 2);
  const Matrix H = DenseMatrix(op, all);
  for (size_t i = 0; i < all.size(); ++i)
    for (size_t j = 0; j < all.size(); ++j)
      if (__builtin_popcountll(all[i] & 0x3f) != 1 || __builtin_popcountll(all[j] & 0x3f) != 1) {
        // The comparison is exact because no string may reach these elements at all; a remainder
        // from cancelling terms would fail.
        EXPECT_EQ(H[i][j], 0.0);
      }
  FreeOperator(&op);
}

// l = 1: p1/2 (kappa 1) and p3/2 (kappa -2); l = 2: d3/2 (kappa 2) and d5/2 (kappa -3).
TEST(CoulombOperators, JjzBuildersGiveTheSameSpectraAsTheOrbitalShell) {
  const std::vector<double> Fk = {F0, F2, F4};
  struct Case {
    int kappaLow, kappaHigh;
    std::vector<Term> terms;
  };
  for (const Case& c : {Case{1, -2, PSquared()}, Case{2, -3, DSquared()}}) {
    SCOPED_TRACE("kappa " + std::to_string(c.kappaLow) + ", " + std::to_string(c.kappaHigh));
    const RelShell low = ConsecutiveRelShell(c.kappaLow, 0);
    // The high shell continues where the low one ends: 2 + 4 = 6 modes for p, 4 + 6 = 10 for d.
    const RelShell high = ConsecutiveRelShell(c.kappaHigh, static_cast<uint16_t>(low.M.size()));
    const unsigned nf = static_cast<unsigned>(low.M.size() + high.M.size());
    const std::vector<uint64_t> dets = Determinants(nf, 2);
    const Matrix full = FullRelativisticMatrix({low, high}, Fk, nf, dets);
    // Going from spin orbitals to j-jz states is a unitary change of basis, so the full
    // interaction keeps the orbital shell's terms.
    ExpectSpectrum(Eigenvalues(full), c.terms);

    // The single- and two-shell builders are the part of it that keeps each j shell's
    // occupation: equal to the full matrix inside each occupation block, zero between blocks.
    const std::vector<double> Flow =
        RelativisticIntegrals({c.kappaLow, c.kappaLow, c.kappaLow, c.kappaLow}, Fk);
    const std::vector<double> Fhigh =
        RelativisticIntegrals({c.kappaHigh, c.kappaHigh, c.kappaHigh, c.kappaHigh}, Fk);
    const std::vector<double> Fdirect =
        RelativisticIntegrals({c.kappaLow, c.kappaHigh, c.kappaLow, c.kappaHigh}, Fk);
    // In the exchange order the first and third positions hold different j shells, which shifts
    // the allowed k. For d3/2 and d5/2 the direct order low, high, low, high leaves {F0, F2},
    // while this one leaves {F2, F4}.
    const std::vector<double> Gexchange =
        RelativisticIntegrals({c.kappaLow, c.kappaHigh, c.kappaHigh, c.kappaLow}, Fk);
    const size_t minKappa = static_cast<size_t>(std::min(std::abs(c.kappaLow), std::abs(c.kappaHigh)));
    // The direct and exchange lists have the same length, the smaller |kappa|: one integral each
    // for the p pair, two each for the d pair.
    EXPECT_EQ(Fdirect.size(), minKappa);
    EXPECT_EQ(Gexchange.size(), minKappa);
    OperatorType one, two, both;
    EXPECT_EQ(CreateOperatorCoulombSingleRelativisticShell(nf, c.kappaLow, low.M.data(), Flow.data(), &one),
              0);
    EXPECT_EQ(
        CreateOperatorCoulombSingleRelativisticShell(nf, c.kappaHigh, high.M.data(), Fhigh.data(), &two), 0);
    EXPECT_EQ(CreateOperatorCoulombTwoRelativisticShellsConstantOccupation(
                  nf, c.kappaLow, c.kappaHigh, low.M.data(), high.M.data(), Fdirect.data(), Gexchange.data(),
                  &both),
              0);
    Matrix conserving = DenseMatrix(one, dets);
    AddTo(&conserving, DenseMatrix(two, dets));
    AddTo(&conserving, DenseMatrix(both, dets));
    // The low shell fills the lowest bits: 4 modes give the mask 15.
    const uint64_t lowMask = (uint64_t{1} << low.M.size()) - 1;
    for (size_t i = 0; i < dets.size(); ++i) {
      for (size_t j = 0; j < dets.size(); ++j) {
        // With two electrons in total, equal counts in the low shell mean equal counts in the high
        // one too, so one mask is enough to name the block.
        const bool sameBlock =
            __builtin_popcountll(dets[i] & lowMask) == __builtin_popcountll(dets[j] & lowMask);
        EXPECT_NEAR(conserving[i][j], sameBlock ? full[i][j] : 0.0, 1e-12) << i << "," << j;
      }
    }
    FreeOperator(&one);
    FreeOperator(&two);
    FreeOperator(&both);
  }
}

TEST(CoulombOperators, FourShellBuildersOnOneShellEqualTheSingleShellBuilders) {
  const double F[] = {F0, F2, F4};
  const Shell d = InterleavedShell(2, 0);
  OperatorType single, four;
  EXPECT_EQ(CreateOperatorCoulombSingleShell(10, 2, d.A.data(), d.B.data(), F, &single), 0);
  // The same shell stands in all four positions. Comparing strings is stricter than comparing
  // spectra, because each coefficient has to agree.
  EXPECT_EQ(CreateOperatorCoulombFourShells(10, 2, 2, 2, 2, d.A.data(), d.B.data(), d.A.data(), d.B.data(),
                                            d.A.data(), d.B.data(), d.A.data(), d.B.data(), F, &four),
            0);
  ExpectSameTerms(Terms(single), Terms(four));
  FreeOperator(&single);
  FreeOperator(&four);

  const RelShell d52 = ConsecutiveRelShell(-3, 0);
  // For j = 5/2 the ranks 0, 2 and 4 are all allowed, as 2k = 8 stays below 5 + 5, so F can be
  // passed without going through RelativisticIntegrals.
  EXPECT_EQ(CreateOperatorCoulombSingleRelativisticShell(6, -3, d52.M.data(), F, &single), 0);
  EXPECT_EQ(CreateOperatorCoulombFourRelativisticShells(6, -3, -3, -3, -3, d52.M.data(), d52.M.data(),
                                                        d52.M.data(), d52.M.data(), F, &four),
            0);
  ExpectSameTerms(Terms(single), Terms(four));
  FreeOperator(&single);
  FreeOperator(&four);
}

// The older single-shell form: its first sum alone is the single-shell operator of the large
// component; its second and third sums vanish when F2 and F3 are zero.
TEST(CoulombOperators, OlderRelativisticSingleShellReducesToTheLargeComponent) {
  const double F[] = {F0, F2, F4}, zeros[] = {0.0, 0.0, 0.0};
  const RelShell d52 = ConsecutiveRelShell(-3, 0);
  OperatorType current, old;
  EXPECT_EQ(CreateOperatorCoulombSingleRelativisticShell(6, -3, d52.M.data(), F, &current), 0);
  EXPECT_EQ(CreateOperatorCoulombSingleRelativisticShellOld(6, -3, d52.M.data(), F, zeros, zeros, &old), 0);
  // Strings that the two vanishing sums may leave with coefficient 0 do no harm, since an absent
  // string counts as 0.
  ExpectSameTerms(Terms(current), Terms(old));
  FreeOperator(&current);
  FreeOperator(&old);
}

using Quadruple = std::array<unsigned, 4>;

// The distinct members of the eight orders that share R^k(ab; cd), as positions into (a, b, c, d).
std::set<Quadruple> DistinctOrders(const Quadruple& idx) {
  static const Quadruple kOrders[8] = {{0, 1, 2, 3}, {2, 1, 0, 3}, {0, 3, 2, 1}, {2, 3, 0, 1},
                                       {1, 0, 3, 2}, {1, 2, 3, 0}, {3, 0, 1, 2}, {3, 2, 1, 0}};
  // Two orders are the same when they pick the same shells, so duplicates are found by shell index
  // while the positions are returned. For idx {0, 1, 0, 1} the eight orders read either 0101 or
  // 1010, and just {0, 1, 2, 3} and {1, 0, 3, 2} remain.
  std::set<Quadruple> byIndex;
  std::set<Quadruple> positions;
  for (const Quadruple& o : kOrders)
    if (byIndex.insert({idx[o[0]], idx[o[1]], idx[o[2]], idx[o[3]]}).second) positions.insert(o);
  return positions;
}

// The patterns range from one shell four times, with 1 distinct order, to four different shells
// with 8. {0, 0, 1, 1}, {0, 1, 1, 0} and {1, 0, 0, 1} are members of one family of 4, so the
// result must not depend on which member is passed.
const std::vector<Quadruple> kQuadruples = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 0, 0, 1}, {0, 1, 0, 2},
                                            {0, 1, 2, 1}, {0, 0, 1, 1}, {0, 1, 1, 0}, {1, 0, 0, 1},
                                            {0, 1, 1, 2}, {2, 0, 1, 0}, {0, 1, 2, 0}, {0, 1, 2, 3}};

TEST(CoulombOperators, OneIntegralBuildersAddEveryDistinctOrderOnce) {
  // Two integrals serve both kinds of builder: l = 1 and j = 3/2 each allow k = 0 and k = 2.
  const double R[] = {1.3, 2.9};
  std::vector<Shell> p;
  std::vector<RelShell> p32;
  // Shell s starts at 6s in the orbital set and at 4s in the relativistic one, so four shells need
  // the 24 and 16 modes passed below.
  for (uint16_t s = 0; s < 4; ++s) {
    p.push_back(InterleavedShell(1, static_cast<uint16_t>(6 * s)));
    p32.push_back(ConsecutiveRelShell(-2, static_cast<uint16_t>(4 * s)));
  }
  for (const Quadruple& idx : kQuadruples) {
    SCOPED_TRACE(std::to_string(idx[0]) + std::to_string(idx[1]) + std::to_string(idx[2]) +
                 std::to_string(idx[3]));
    const Shell* s[4] = {&p[idx[0]], &p[idx[1]], &p[idx[2]], &p[idx[3]]};
    const RelShell* r[4] = {&p32[idx[0]], &p32[idx[1]], &p32[idx[2]], &p32[idx[3]]};
    TermMap expectedNonRel, expectedRel;
    // The expected operator is the sum of one four-shell operator per distinct order; adding a
    // repeated order would double its coefficients.
    for (const Quadruple& o : DistinctOrders(idx)) {
      OperatorType op;
      EXPECT_EQ(
          CreateOperatorCoulombFourShells(24, 1, 1, 1, 1, s[o[0]]->A.data(), s[o[0]]->B.data(),
                                          s[o[1]]->A.data(), s[o[1]]->B.data(), s[o[2]]->A.data(),
                                          s[o[2]]->B.data(), s[o[3]]->A.data(), s[o[3]]->B.data(), R, &op),
          0);
      AddTo(&expectedNonRel, Terms(op));
      FreeOperator(&op);
      EXPECT_EQ(CreateOperatorCoulombFourRelativisticShells(16, -2, -2, -2, -2, r[o[0]]->M.data(),
                                                            r[o[1]]->M.data(), r[o[2]]->M.data(),
                                                            r[o[3]]->M.data(), R, &op),
                0);
      AddTo(&expectedRel, Terms(op));
      FreeOperator(&op);
    }
    OperatorType nonRel, rel;
    EXPECT_EQ(
        CreateOperatorAtomicUNonRelOneIntegral(24, 1, 1, 1, 1, s[0]->A.data(), s[0]->B.data(), s[1]->A.data(),
                                               s[1]->B.data(), s[2]->A.data(), s[2]->B.data(), s[3]->A.data(),
                                               s[3]->B.data(), R, idx[0], idx[1], idx[2], idx[3], &nonRel),
        0);
    EXPECT_EQ(CreateOperatorAtomicURelativisticOneIntegral(16, -2, -2, -2, -2, r[0]->M.data(), r[1]->M.data(),
                                                           r[2]->M.data(), r[3]->M.data(), R, idx[0], idx[1],
                                                           idx[2], idx[3], &rel),
              0);
    EXPECT_STREQ(nonRel.Name, "Coulomb Operator");
    ExpectSameTerms(Terms(nonRel), expectedNonRel);
    ExpectSameTerms(Terms(rel), expectedRel);
    FreeOperator(&nonRel);
    FreeOperator(&rel);
  }
}

// Over two radial functions, the quadruples with ia <= ib, ia <= ic, ib <= id together give
// every one of the 16 ordered quadruples once.
TEST(CoulombOperators, BsplineEnumerationCoversEveryOrderOnce) {
  const double R[] = {1.3, 2.9};
  const std::vector<RelShell> shells = {ConsecutiveRelShell(-2, 0), ConsecutiveRelShell(-2, 4)};
  const uint16_t* M[2] = {shells[0].M.data(), shells[1].M.data()};
  TermMap all, enumerated;
  for (unsigned q = 0; q < 16; ++q) {
    const unsigned a = q & 1, b = (q >> 1) & 1, c = (q >> 2) & 1, d = (q >> 3) & 1;
    OperatorType op;
    EXPECT_EQ(CreateOperatorCoulombFourRelativisticShells(8, -2, -2, -2, -2, M[a], M[b], M[c], M[d], R, &op),
              0);
    AddTo(&all, Terms(op));
    FreeOperator(&op);
    // Keeps 7 of the 16 quadruples, six with a = 0 and the one with all indices 1. The seven calls
    // below must therefore supply the other nine orders as well. The sum in all is taken before
    // this line, so it covers the full 16.
    if (a > b || a > c || b > d) continue;
    EXPECT_EQ(CreateOperatorAtomicURelativisticOneIntegralBspline(8, -2, -2, -2, -2, M[a], M[b], M[c], M[d],
                                                                  R, a, b, c, d, &op),
              0);
    AddTo(&enumerated, Terms(op));
    FreeOperator(&op);
  }
  ExpectSameTerms(all, enumerated);
}

TEST(CoulombOperators, OccupationConservingOneIntegralBuildersAddTheirOrders) {
  const double R[] = {1.3, 2.9};
  std::vector<RelShell> p32;
  for (uint16_t s = 0; s < 3; ++s) p32.push_back(ConsecutiveRelShell(-2, static_cast<uint16_t>(4 * s)));
  struct Case {
    bool oneShell;
    Quadruple idx;
    std::vector<Quadruple> orders;  // positions into (a, b, c, d)
  };
  // Each name spells the shells in the order passed: badc swaps the two electrons, taking a with b
  // and c with d at once.
  const Quadruple abcd = {0, 1, 2, 3}, badc = {1, 0, 3, 2}, acbd = {0, 2, 1, 3}, cadb = {2, 0, 3, 1},
                  adcb = {0, 3, 2, 1}, dabc = {3, 0, 1, 2};
  // An order that repeats the shells of another is listed once: for {0, 0, 1, 1} badc reads 0011
  // again, so abcd stands alone. For {0, 1, 2, 0} the four orders read 0120, 1002, 0210 and 2001;
  // a and d are the same shell there, so acbd picks the same shells as dcba, one of the eight
  // symmetric orders.
  const std::vector<Case> cases = {{false, {0, 1, 0, 1}, {abcd, badc}},
                                   {false, {0, 0, 0, 0}, {abcd}},
                                   {false, {0, 0, 1, 1}, {abcd}},
                                   {true, {0, 1, 0, 1}, {abcd, badc}},
                                   {true, {0, 1, 2, 0}, {abcd, badc, acbd, cadb}},
                                   {true, {0, 1, 0, 2}, {abcd, badc, adcb, dabc}}};
  for (const Case& c : cases) {
    // Positions are turned into mode arrays here, so equal indices pass the same array.
    const uint16_t* M[4] = {p32[c.idx[0]].M.data(), p32[c.idx[1]].M.data(), p32[c.idx[2]].M.data(),
                            p32[c.idx[3]].M.data()};
    TermMap expected;
    OperatorType op;
    for (const Quadruple& o : c.orders) {
      EXPECT_EQ(CreateOperatorCoulombFourRelativisticShells(12, -2, -2, -2, -2, M[o[0]], M[o[1]], M[o[2]],
                                                            M[o[3]], R, &op),
                0);
      AddTo(&expected, Terms(op));
      FreeOperator(&op);
    }
    if (c.oneShell)
      EXPECT_EQ(
          CreateOperatorAtomicURelativisticOneIntegralOccupationConservingOneShell(
              12, -2, -2, -2, -2, M[0], M[1], M[2], M[3], R, c.idx[0], c.idx[1], c.idx[2], c.idx[3], &op),
          0);
    else
      EXPECT_EQ(
          CreateOperatorAtomicURelativisticOneIntegralOccupationConserving(
              12, -2, -2, -2, -2, M[0], M[1], M[2], M[3], R, c.idx[0], c.idx[1], c.idx[2], c.idx[3], &op),
          0);
    ExpectSameTerms(Terms(op), expected);
    FreeOperator(&op);
  }
}

TEST(CoulombOperators, BuildersRunConcurrentlyOnTheirOwnRecords) {
  const double F[] = {F0, F2, F4};
  const Shell d = InterleavedShell(2, 0);
  // The d shell fills modes 0 to 9, d3/2 takes 10 to 13 and d5/2 14 to 19, which gives the 20
  // modes passed to both builders.
  const RelShell d32 = ConsecutiveRelShell(2, 10), d52 = ConsecutiveRelShell(-3, 14);
  // Each call works on its own op and writes only through out; the shells and F are shared but
  // only read.
  auto build = [&](TermMap* out) {
    OperatorType op;
    EXPECT_EQ(CreateOperatorCoulombSingleShell(20, 2, d.A.data(), d.B.data(), F, &op), 0);
    *out = Terms(op);
    FreeOperator(&op);
    // The order d3/2, d5/2, d3/2, d5/2 allows k = 0 and k = 2, hence two integrals.
    const double R[] = {F0, F2};
    EXPECT_EQ(CreateOperatorAtomicURelativisticOneIntegral(20, 2, -3, 2, -3, d32.M.data(), d52.M.data(),
                                                           d32.M.data(), d52.M.data(), R, 0, 1, 0, 1, &op),
              0);
    AddTo(out, Terms(op));
    FreeOperator(&op);
  };
  TermMap serial;
  build(&serial);
  // Sized before the parallel loop, so no thread moves the vector and each one writes its own
  // element.
  std::vector<TermMap> results(8);
#pragma omp parallel for num_threads(4)
  for (int i = 0; i < 8; ++i) build(&results[i]);
  // Compared without a tolerance: a build running beside others must give exactly the strings and
  // coefficients of the serial one.
  for (const TermMap& r : results) EXPECT_EQ(r, serial);
}

}  // namespace
