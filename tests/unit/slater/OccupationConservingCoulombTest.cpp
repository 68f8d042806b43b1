// Occupation-conserving Coulomb operators of relativistic shells: the tuple maps, equal diagonals
// with the full operator, conservation of the shell occupations, and the mean field of filled
// shells as the exchange-corrected interaction of one electron with them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "TestSupport.h"
#include "builders/BuilderTestUtil.h"
#include "operator/Operator.h"
#include "slater/AtomicCoulombOperators.h"
#include "slater/OccupationConservingCoulomb.h"
#include "slater/SlaterTestSupport.h"
#include "slater/SlaterTuple.h"

namespace {

using builder_test::Dense;
using builder_test::Determinants;
using builder_test::ManyBody;
using builder_test::OneParticle;
using slater_test::Hydrogen;
using slater_test::QuadraticGrid;
using Vec = std::vector<double>;

// Relativistic tables of hydrogen functions (0: 1s, 2: 2p, ...) with a small component of 5 %.
struct Shells {
  // The 160-point grid is shared by every shell; each table holds two values per grid point.
  Vec grid = QuadraticGrid(160, 50);
  std::vector<Vec> tables;
  std::vector<std::vector<uint16_t>> modes;
  // Raw pointers into the buffers of modes, one per shell. They stay valid while this object lives
  // and its modes are not resized; a copied Shells would still point into the source object.
  std::vector<uint16_t*> lists;
  // One shell per kappa, on the given hydrogen function, its modes following the previous ones.
  Shells(const std::vector<int>& kappas, const std::vector<int>& functions) {
    // Runs on across the shells, so mode numbers are contiguous: kappas {-1, 1, -2} give modes
    // 0-1, 2-3 and 4-7.
    uint16_t next = 0;
    for (std::size_t s = 0; s < kappas.size(); ++s) {
      // One table is the large component on the whole grid followed by the small component on the
      // same grid.
      Vec t(2 * grid.size());
      for (std::size_t i = 0; i < grid.size(); ++i) {
        t[i] = Hydrogen(functions[s], grid[i]);
        t[grid.size() + i] = 0.05 * t[i];
      }
      tables.push_back(t);
      std::vector<uint16_t> m;
      // A shell of kappa has 2|kappa| = 2j + 1 modes, for example 4 for kappa -2 (p3/2).
      for (int k = 0; k < 2 * std::abs(kappas[s]); ++k) m.push_back(next++);
      modes.push_back(m);
    }
    for (auto& m : modes) lists.push_back(m.data());
  }
  unsigned NF() const {
    unsigned n = 0;
    for (const auto& m : modes) n += static_cast<unsigned>(m.size());
    return n;
  }
};

// The keys come out in the order of the map, so the comparisons below fix the order of the tuples
// as well as their set.
std::vector<std::vector<int>> Keys(const std::map<myarray, myarray>& map) {
  std::vector<std::vector<int>> keys;
  for (const auto& entry : map) keys.push_back(entry.first.entries);
  return keys;
}

// The electrons of the modes [first, last) in the determinant.
int Count(uint64_t det, unsigned first, unsigned last) {
  int n = 0;
  for (unsigned m = first; m < last; ++m) n += (det >> m) & 1;
  return n;
}

TEST(OccupationConservingCoulomb, TupleMapsKeepDirectAndExchangePairs) {
  const auto two = CreateSlaterTupleTwoFilled({-1, 1});
  // A tuple (a, b, c, d) is direct when c = a and d = b, and exchange when c = b and d = a. For
  // equal shells both coincide, which leaves one tuple each for (0, 0, 0, 0) and (1, 1, 1, 1).
  EXPECT_EQ(Keys(two),
            (std::vector<std::vector<int>>{{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 1, 0}, {1, 1, 1, 1}}));
  // kmax starts at a value that no call here returns, so the checks below show that it is
  // overwritten and not merely raised.
  unsigned count = 0, kmax = 7;
  SSlaterIntegral* list = InitializeIntegralsTwoFilled({-1, 1}, count, &kmax);
  ASSERT_EQ(count, 4u);
  EXPECT_EQ(list[1].count, 1u);
  EXPECT_EQ(list[1].k[0], 0u);  // direct s1/2 - p1/2
  EXPECT_EQ(list[2].k[0], 1u);  // exchange s1/2 - p1/2
  EXPECT_EQ(kmax, 1u);
  FreeSlaterIntegrals(list, count);

  // With shell 0 filled and shell 1 empty, the pairs inside one set, (0, 0, 0, 0) and (1, 1, 1,
  // 1), drop out.
  EXPECT_EQ(Keys(CreateSlaterTupleOneFilled({-1}, {1})),
            (std::vector<std::vector<int>>{{0, 1, 0, 1}, {0, 1, 1, 0}}));
  // One filled s shell and the empty p1/2 and p3/2: only (0, b, 0, b') and (0, b, b', 0) with b <= b'.
  const auto keys = Keys(CreateSlaterTupleOneFilled({-1}, {1, -2}));
  // Without this check an empty map would pass the loop below.
  EXPECT_FALSE(keys.empty());
  for (const auto& key : keys) {
    // The inequality of the two flags also rejects (0, 0, 0, 0), which would count as direct and
    // exchange at once.
    const bool direct = key[2] == 0, exchange = key[3] == 0;
    EXPECT_TRUE(key[0] == 0 && (direct != exchange));
    // The shells of the second list are numbered after the first, here 1 and 2. Requiring b <= c
    // means that a pair is stored in one order.
    const int b = key[1], c = direct ? key[3] : key[2];
    EXPECT_TRUE(1 <= b && b <= c && c <= 2);
  }
  // count and kmax still hold 4 and 1 from the call above, so both must be reset even when there
  // is no tuple.
  list = InitializeIntegralsOneFilled({-1}, {}, count, &kmax);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(kmax, 0u);
  FreeSlaterIntegrals(list, count);
}

TEST(OccupationConservingCoulomb, OneListFormKeepsDiagonalAndShellOccupations) {
  Shells s({-1, -2}, {0, 2});  // s1/2 on modes 0, 1 and p3/2 on modes 2 ... 5
  OperatorType full, cons;
  ASSERT_EQ(
      CreateOperatorAtomicURelativistic(s.NF(), s.tables, s.grid, {-1, -2}, s.lists.data(), &full, false), 0);
  ASSERT_EQ(CreateOperatorAtomicURelativisticOccupationConserving(s.NF(), s.tables, s.grid, {-1, -2},
                                                                  s.lists.data(), &cons),
            0);
  EXPECT_STREQ(cons.Name, "Coulomb Operator");
  for (unsigned N = 1; N <= 6; ++N) {
    const std::vector<uint64_t> dets = Determinants(6, N);
    const Dense F = ManyBody(full, 6, N), C = ManyBody(cons, 6, N);
    // Guards the diagonal comparison against passing because both operators are zero.
    double largest = 0;
    for (unsigned i = 0; i < dets.size(); ++i) {
      // A diagonal element is built from direct and exchange pairs alone, and these are the tuples
      // the conserving form keeps.
      EXPECT_NEAR(C(i, i).real(), F(i, i).real(), 1e-13) << "N " << N << " determinant " << dets[i];
      largest = std::max(largest, std::abs(F(i, i)));
      for (unsigned j = 0; j < dets.size(); ++j)
        if (std::abs(C(i, j)) > 1e-14) {
          EXPECT_EQ(Count(dets[i], 0, 2), Count(dets[j], 0, 2));
          EXPECT_EQ(Count(dets[i], 2, 6), Count(dets[j], 2, 6));
        }
    }
    // A single electron has no partner to interact with, so a sizeable diagonal is expected from
    // two electrons on.
    if (N >= 2) {
      EXPECT_GT(largest, 0.1);
    }
  }
  FreeOperator(&full);
  FreeOperator(&cons);
}

TEST(OccupationConservingCoulomb, FilledEmptyFormKeepsFilledShellsAndMovesWithinB) {
  // A: s1/2 (modes 0, 1); B: p1/2 (2, 3) and p3/2 (4 ... 7) on the 2p function.
  Shells s({-1, 1, -2}, {0, 2, 2});
  OperatorType op;
  ASSERT_EQ(CreateOperatorAtomicURelativisticOccupationConserving(s.NF(), s.tables, s.grid, {-1}, {1, -2},
                                                                  s.lists.data(), &op),
            0);
  // Becomes true once an element links determinants with different p1/2 counts. As the total over
  // modes 2-7 is equal, p3/2 makes up the difference. This needs a singly occupied 1s, as from N =
  // 2 on: a filled 1s acts as a rotation-invariant field and cannot mix j = 1/2 with j = 3/2.
  bool movesWithinB = false;
  for (unsigned N = 1; N <= 4; ++N) {
    const std::vector<uint64_t> dets = Determinants(8, N);
    const Dense U = ManyBody(op, 8, N);
    for (unsigned i = 0; i < dets.size(); ++i)
      for (unsigned j = 0; j < dets.size(); ++j) {
        if (std::abs(U(i, j)) < 1e-14) continue;
        EXPECT_EQ(Count(dets[i], 0, 2), Count(dets[j], 0, 2));
        EXPECT_EQ(Count(dets[i], 2, 8), Count(dets[j], 2, 8));
        if (Count(dets[i], 2, 4) != Count(dets[j], 2, 4)) movesWithinB = true;
      }
  }
  EXPECT_TRUE(movesWithinB);
  FreeOperator(&op);

  // No empty shell: no tuple, an operator without terms.
  ASSERT_EQ(CreateOperatorAtomicURelativisticOccupationConserving(s.NF(), s.tables, s.grid, {-1}, {},
                                                                  s.lists.data(), &op),
            0);
  EXPECT_STREQ(op.Name, "Coulomb Operator");
  EXPECT_EQ(op.NFermion, 8u);
  for (unsigned L = 0; L <= op.MaxLength; ++L) EXPECT_EQ(op.l[L].N, 0u);
  FreeOperator(&op);
}

TEST(OccupationConservingCoulomb, MeanFieldIsTheInteractionWithTheFilledShells) {
  Shells s({-1, 1, -2}, {0, 2, 2});
  const unsigned NF = s.NF();
  OperatorType U, V;
  ASSERT_EQ(CreateOperatorAtomicURelativisticOccupationConserving(NF, s.tables, s.grid, {-1}, {1, -2},
                                                                  s.lists.data(), &U),
            0);
  ASSERT_EQ(CreateOperatorAtomicUOccupationConservingMeanField(NF, s.tables, s.grid, {-1}, {1, -2},
                                                               s.lists.data(), &V),
            0);
  EXPECT_LE(V.MaxLength, 2u);
  // No term within A: U vanishes on the filled pair alone.
  const Dense filledOnly = ManyBody(U, 2, 2);
  // Two electrons in two modes form one determinant, so this element is the whole matrix. Were it
  // not zero, it would shift the diagonal of the three-electron comparison below.
  EXPECT_LT(std::abs(filledOnly(0, 0)), 1e-15);
  const Dense one = OneParticle(V, NF);
  const std::vector<uint64_t> dets = Determinants(NF, 3);
  const Dense three = ManyBody(U, NF, 3);
  // Index of the determinant with modes 0 and 1 filled and one electron in b; b = 4 gives 0x3 |
  // 0x10 = 19. b must be at least 2, since a smaller one leaves two bits set and falls through to
  // index 0.
  auto at = [&](unsigned b) {
    const uint64_t d = 0x3 | (uint64_t{1} << b);
    for (unsigned i = 0; i < dets.size(); ++i)
      if (dets[i] == d) return i;
    return 0u;
  };
  double largest = 0;
  for (unsigned b = 2; b < NF; ++b)
    for (unsigned c = 2; c < NF; ++c) {
      // Both determinants hold the same filled pair, so moving the electron from c to b brings in
      // no fermion sign and the elements can be compared directly.
      EXPECT_NEAR(one(b, c).real(), three(at(b), at(c)).real(), 1e-13) << b << " " << c;
      largest = std::max(largest, std::abs(one(b, c)));
    }
  EXPECT_GT(largest, 0.1);
  // The field acts on the electrons of B alone: rows and columns of the filled modes vanish, so
  // the 1s electrons feel nothing from it.
  for (unsigned a = 0; a < 2; ++a)
    for (unsigned m = 0; m < NF; ++m) {
      EXPECT_LT(std::abs(one(a, m)), 1e-15);
      EXPECT_LT(std::abs(one(m, a)), 1e-15);
    }
  FreeOperator(&U);
  FreeOperator(&V);

  // Value-initialised, so that FreeOperator below has defined fields to read whatever the refused
  // call writes.
  OperatorType refused{};
  const std::string out = CapturedStdout([&] {
    // The shells need 2 + 2 + 4 = 8 modes, but the operator is given 4.
    EXPECT_EQ(CreateOperatorAtomicUOccupationConservingMeanField(4, s.tables, s.grid, {-1}, {1, -2},
                                                                 s.lists.data(), &refused),
              1);
  });
  EXPECT_NE(out.find("the shells hold 8 modes, the operator has 4"), std::string::npos);
  FreeOperator(&refused);
}

}  // namespace
