// Atomic Coulomb operators from Slater-integral lists: the two-electron levels of the hydrogen 2p
// shell (3P, 1D, 1S at F0 - F2/5, F0 + F2/25, F0 + 2 F2/5) in LS form and in jj form (p1/2 and p3/2
// sharing one radial function span the same operator), the terms of single tuples, the selection by
// threshold and the empty operator of an empty list.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "builders/BuilderTestUtil.h"
#include "builders/CoulombOperators.h"
#include "operator/Operator.h"
#include "operator/OperatorAlgebra.h"
#include "radial/CubicSpline.h"
#include "slater/ArrayCoulombBuilders.h"
#include "slater/AtomicCoulombOperators.h"
#include "slater/SlaterIntegralEvaluation.h"
#include "slater/SlaterTestSupport.h"
#include "slater/SlaterTuple.h"

namespace {

using builder_test::Dense;
using builder_test::LevelCounts;
using builder_test::ManyBody;
using builder_test::MaxDiff;
using builder_test::Spectrum;
using slater_test::P1s;
using slater_test::P2p;
using slater_test::P2s;
using slater_test::QuadraticGrid;
using Vec = std::vector<double>;

// The 3P, 1D and 1S levels of p^2 and their multiplicities 9, 5, 1.
void ExpectP2Levels(const OperatorType& op, double F0, double F2) {
  const std::vector<double> w = Spectrum(ManyBody(op, 6, 2));
  ASSERT_EQ(w.size(), 15u);
  const std::vector<unsigned> counts = LevelCounts(w, {F0 - F2 / 5, F0 + F2 / 25, F0 + 2 * F2 / 5}, 1e-12);
  EXPECT_EQ(counts, (std::vector<unsigned>{9, 5, 1}));
}

TEST(AtomicCoulombOperators, P2MultipletsInLSAndJJCoupling) {
  // The hydrogen 2p function as a cubic spline: F0 = 93/512, F2 = 45/512 within the quadrature.
  const Vec x = QuadraticGrid(240, 60);
  Vec y(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) y[i] = P2p(x[i]);
  Interpolation::CubicSpline p(x, y);
  unsigned count = 0;
  SSlaterIntegral* list = GetSlaterIntegrals({&p}, {-2}, count, false);
  ASSERT_EQ(count, 1u);
  const double F0 = list[0].values[0], F2 = list[0].values[1];
  EXPECT_NEAR(F0, 93.0 / 512, 1e-4);
  EXPECT_NEAR(F2, 45.0 / 512, 1e-4);
  FreeSlaterIntegrals(list, count);
  uint16_t up[3] = {0, 1, 2}, dn[3] = {3, 4, 5};
  uint16_t* lsModes[2] = {up, dn};
  OperatorType ls;
  ASSERT_EQ(CreateOperatorAtomicUNonRel(6, {&p}, {-2}, lsModes, &ls, false), 0);
  ExpectP2Levels(ls, F0, F2);
  FreeOperator(&ls);

  // p1/2 and p3/2 with the same large component and no small one, on tables.
  const Vec grid = QuadraticGrid(300, 60);
  Vec table(2 * grid.size(), 0.0);
  for (std::size_t i = 0; i < grid.size(); ++i) table[i] = P2p(grid[i]);
  list = GetSlaterIntegrals(std::vector<Vec>{table}, grid, {-2}, count, false);
  const double G0 = list[0].values[0], G2 = list[0].values[1];
  FreeSlaterIntegrals(list, count);
  uint16_t half[2] = {0, 1}, threeHalves[4] = {2, 3, 4, 5};
  uint16_t* jjModes[2] = {half, threeHalves};
  OperatorType jj;
  ASSERT_EQ(CreateOperatorAtomicURelativistic(6, {table, table}, grid, {1, -2}, jjModes, &jj, false), 0);
  ExpectP2Levels(jj, G0, G2);
  FreeOperator(&jj);
}

// Two s functions on raw tables; modes 2i and 2i + 1 for function i.
struct RawS {
  Vec grid = QuadraticGrid(200, 60);
  std::vector<Vec> tables;
  std::vector<double*> raw;
  std::vector<std::vector<uint16_t>> modes;
  std::vector<uint16_t*> lists;
  explicit RawS(unsigned n) {
    for (unsigned f = 0; f < n; ++f) {
      Vec t(2 * grid.size(), 0.0);
      for (std::size_t i = 0; i < grid.size(); ++i)
        t[i] = f % 2 == 0 ? P1s(grid[i] * (1 + 0.3 * f)) : P2s(grid[i] * (1 + 0.2 * f));
      tables.push_back(t);
      modes.push_back({uint16_t(2 * f), uint16_t(2 * f + 1)});
    }
    for (unsigned f = 0; f < n; ++f) {
      raw.push_back(tables[f].data());
      lists.push_back(modes[f].data());
    }
  }
  unsigned N() const { return static_cast<unsigned>(grid.size()); }
};

TEST(AtomicCoulombOperators, SingleTuplesExpandedAndPlain) {
  RawS s(4);
  int tuple[8] = {0, -1, 1, -1, 2, -1, 3, -1};
  int* tuples[1] = {tuple};
  OperatorType fast, full;
  std::string text = CapturedStdout([&] {
    ASSERT_EQ(CreateOperatorFastCoulombRelativistic(8, s.raw.data(), 4, s.grid.data(), s.N(), tuples, 1,
                                                    s.lists.data(), &fast),
              0);
    ASSERT_EQ(CreateOperatorFullCoulombRelativistic(8, s.raw.data(), 4, s.grid.data(), s.N(), tuples, 1,
                                                    s.lists.data(), &full),
              0);
  });
  SSlaterIntegral* list = GetSlaterIntegrals(s.raw.data(), 4, s.grid.data(), s.N(), tuples, 1);
  const double R = list[0].values[0];
  FreeSlaterIntegrals(list, 1);
  char first[64];
  std::snprintf(first, sizeof first, "%E\n", R);
  EXPECT_EQ(text.rfind(first, 0), 0u);  // the fast builder's line comes first
  // The eight members of the class of (0, 1, 2, 3), each a four-shell term of its own.
  const int orders[8][4] = {{0, 1, 2, 3}, {2, 1, 0, 3}, {0, 3, 2, 1}, {2, 3, 0, 1},
                            {1, 0, 3, 2}, {1, 2, 3, 0}, {3, 0, 1, 2}, {3, 2, 1, 0}};
  Dense eight(0), one(0);
  for (int o = 0; o < 8; ++o) {
    OperatorType term;
    EXPECT_EQ(CreateOperatorCoulombFourRelativisticShells(8, -1, -1, -1, -1, s.lists[orders[o][0]],
                                                          s.lists[orders[o][1]], s.lists[orders[o][2]],
                                                          s.lists[orders[o][3]], &R, &term),
              0);
    const Dense m = ManyBody(term, 8, 2);
    if (o == 0) one = m;
    eight = o == 0 ? m : builder_test::Lin(eight, 1.0, m, 1.0);
    FreeOperator(&term);
  }
  EXPECT_LT(MaxDiff(ManyBody(fast, 8, 2), eight), 1e-14);
  EXPECT_LT(MaxDiff(ManyBody(full, 8, 2), one), 1e-14);
  FreeOperator(&fast);
  FreeOperator(&full);
}

TEST(AtomicCoulombOperators, ExchangeTupleOfEitherOrderGivesOneOperator) {
  RawS s(2);
  int t1[8] = {0, -1, 1, -1, 1, -1, 0, -1}, t2[8] = {0, -1, 0, -1, 1, -1, 1, -1};
  int* a[1] = {t1};
  int* b[1] = {t2};
  OperatorType A, B;
  CapturedStdout([&] {
    ASSERT_EQ(CreateOperatorFastCoulombRelativistic(4, s.raw.data(), 2, s.grid.data(), s.N(), a, 1,
                                                    s.lists.data(), &A),
              0);
    ASSERT_EQ(CreateOperatorFastCoulombRelativistic(4, s.raw.data(), 2, s.grid.data(), s.N(), b, 1,
                                                    s.lists.data(), &B),
              0);
  });
  EXPECT_LT(MaxDiff(ManyBody(A, 4, 2), ManyBody(B, 4, 2)), 1e-14);
  // R(a a; a a) is one term set: the operator of one integral of one shell.
  int t0[8] = {0, -1, 0, -1, 0, -1, 0, -1};
  int* c[1] = {t0};
  OperatorType S;
  CapturedStdout([&] {
    EXPECT_EQ(CreateOperatorFastCoulombRelativistic(4, s.raw.data(), 2, s.grid.data(), s.N(), c, 1,
                                                    s.lists.data(), &S),
              0);
  });
  SSlaterIntegral* list = GetSlaterIntegrals(s.raw.data(), 2, s.grid.data(), s.N(), c, 1);
  OperatorType T;
  EXPECT_EQ(CreateOperatorCoulombFourRelativisticShells(4, -1, -1, -1, -1, s.lists[0], s.lists[0], s.lists[0],
                                                        s.lists[0], list[0].values, &T),
            0);
  EXPECT_LT(MaxDiff(ManyBody(S, 4, 2), ManyBody(T, 4, 2)), 1e-14);
  FreeSlaterIntegrals(list, 1);
  for (OperatorType* o : {&A, &B, &S, &T}) FreeOperator(o);
}

TEST(AtomicCoulombOperators, KappaListsThresholdsAndEmptyLists) {
  RawS s(2);
  // The kappa-list form equals the sum of its tuples given one by one.
  OperatorType all;
  ASSERT_EQ(CreateOperatorFastCoulombRelativistic(4, s.raw.data(), 2, s.grid.data(), s.N(),
                                                  std::vector<int>{-1, -1}, s.lists.data(), &all),
            0);
  unsigned count = 0;
  SSlaterIntegral* list = GetSlaterIntegrals(s.raw.data(), 2, s.grid.data(), s.N(), {-1, -1}, count);
  ASSERT_EQ(count, 6u);
  std::vector<std::vector<int>> tuples;
  std::vector<int*> pointers;
  for (unsigned i = 0; i < count; ++i) {
    std::vector<int> t;
    for (int m = 0; m < 4; ++m) {
      t.push_back(int(list[i].index[m]));
      t.push_back(-1);
    }
    tuples.push_back(t);
  }
  for (auto& t : tuples) pointers.push_back(t.data());
  OperatorType kept;
  ASSERT_EQ(CreateOperatorSingleCoulombRelativistic(4, s.raw.data(), 2, s.grid.data(), s.N(), pointers.data(),
                                                    count, s.lists.data(), &kept, 0.0),
            0);
  EXPECT_LT(MaxDiff(ManyBody(all, 4, 2), ManyBody(kept, 4, 2)), 1e-14);
  FreeOperator(&kept);
  // A threshold above every integral keeps none: an operator on the modes without terms.
  ASSERT_EQ(CreateOperatorSingleCoulombRelativistic(4, s.raw.data(), 2, s.grid.data(), s.N(), pointers.data(),
                                                    count, s.lists.data(), &kept, 1e9),
            0);
  EXPECT_EQ(std::string(kept.Name), "Coulomb Operator");
  EXPECT_EQ(kept.NFermion, 4u);
  EXPECT_LT(MaxDiff(ManyBody(kept, 4, 2), Dense(6)), 1e-300);
  FreeOperator(&kept);
  FreeSlaterIntegrals(list, count);
  FreeOperator(&all);
  // No tuple at all; the continuum tuples of a single bound shell.
  OperatorType none;
  ASSERT_EQ(CreateOperatorFastCoulombRelativistic(4, s.raw.data(), 2, s.grid.data(), s.N(), nullptr, 0,
                                                  s.lists.data(), &none),
            0);
  EXPECT_EQ(none.NFermion, 4u);
  FreeOperator(&none);
  ASSERT_EQ(CreateOperatorAtomicURelativistic(4, s.tables, s.grid, {-1, -1}, s.lists.data(), &none, true), 0);
  EXPECT_EQ(std::string(none.Name), "Coulomb Operator");
  FreeOperator(&none);
  // A list that cannot be made is a failure.
  const std::string text = CapturedStdout([&] {
    EXPECT_EQ(CreateOperatorAtomicURelativistic(4, s.tables, Vec{1.0}, {-1}, s.lists.data(), &none, false),
              1);
  });
  EXPECT_NE(text.find("Error in GetSlaterIntegrals"), std::string::npos);
}

TEST(AtomicCoulombOperators, AnOperatorThatCannotBeBuiltIsAFailure) {
  // Mode lists naming mode 3 of an operator on 3 modes: the term adder refuses the terms, and the
  // sum reports it instead of handing back the terms it could add.
  RawS s(2);
  OperatorType op;
  const std::string text = CapturedStdout([&] {
    EXPECT_EQ(CreateOperatorFastCoulombRelativistic(3, s.raw.data(), 2, s.grid.data(), s.N(),
                                                    std::vector<int>{-1, -1}, s.lists.data(), &op),
              1);
  });
  EXPECT_EQ(op.l, nullptr);
  EXPECT_NE(text.find("mode"), std::string::npos) << text;
  FreeOperator(&op);
  // The sum stops at the first record whose build fails and releases what it built.
  unsigned count = 0;
  SSlaterIntegral* list = GetSlaterIntegrals(s.raw.data(), 2, s.grid.data(), s.N(), {-1, -1}, count);
  ASSERT_GE(count, 3u);
  unsigned built = 0;
  const int failed =
      SumIntegralOperators(4, list, count, &op, [&](const SSlaterIntegral& r, OperatorType* target) {
        const int status = CreateOperatorCoulombRelativisticOneIntegral(
            4, r.kappa[0], r.kappa[1], r.kappa[2], r.kappa[3], s.lists[r.index[0]], s.lists[r.index[1]],
            s.lists[r.index[2]], s.lists[r.index[3]], r.values, r.index[0], r.index[1], r.index[2],
            r.index[3], target);
        return ++built == 2 ? 1 : status;
      });
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(built, 2u);
  EXPECT_EQ(op.l, nullptr);
  FreeOperator(&op);
  FreeSlaterIntegrals(list, count);
}

}  // namespace
