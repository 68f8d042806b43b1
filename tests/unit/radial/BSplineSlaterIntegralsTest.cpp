// Tests of the B-spline Slater-integral tables, their assemblies and the list builder
// GetSlaterIntegrals: hydrogen integrals, the symmetries of R^k, fast forms against slow ones,
// thread counts, and the refusals of the builder.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/Timing.h"
#include "radial/BSpline.h"
#include "radial/BSplineSlaterIntegrals.h"
#include "radial/HartreeFockMatrices.h"
#include "radial/HydrogenSplines.h"

namespace {

using Vec = std::vector<double>;
using hydrogen_test::Hydrogen;

// The three tables that the assemblies need for one k, all cut for the same knots and degree p.
// With P = p + 1, L and U hold P * P entries per knot interval and W holds P^4.
// CalcOffDiagSlaterInts fills L and U, CalcDiagSlaterInts fills W.
struct Tables {
  Vec L, U, W;
};

// The table forms for k = 0 ... kmax with nQ points per cell.
std::vector<Tables> TableForms(const Vec& t, unsigned p, unsigned nQ, int kmax) {
  // The B-spline values depend on the knots, the degree and nQ but not on k, so one value table
  // serves the kernels of all k.
  Vec values;
  HartreeFock::PutBSplinesOnQuadGrid(t, p, nQ, values);
  std::vector<Tables> tables(kmax + 1);
  for (int k = 0; k <= kmax; ++k) {
    HartreeFock::CalcOffDiagSlaterInts(t, values, nQ, tables[k].L, tables[k].U, k, p);
    HartreeFock::CalcDiagSlaterInts(t, values, nQ, tables[k].W, k, p);
  }
  return tables;
}

// Built on the first call and shared by the tests of this file, since the static lives as long as
// the process. It holds k = 0, 1 and 2 alone, and the 7 must be the degree of the hydrogen
// functions.
const std::vector<Tables>& HydrogenTables() {
  static const std::vector<Tables> tables = TableForms(Hydrogen().s1.knots, 7, 11, 2);
  return tables;
}

// R^k with the functions paired as (a, c) and (b, d): F^k(x, y) is R(k, x, y, x, y) and G^k(x, y)
// is R(k, x, y, y, x). The index k is not checked, so it must lie in 0 ... 2.
double R(int k, const Vec& a, const Vec& b, const Vec& c, const Vec& d) {
  const Tables& T = HydrogenTables()[k];
  return HartreeFock::AssembleSlaterInts2(a, b, c, d, T.L, T.U, T.W, 7);
}

// A small clamped knot vector of degree p with uneven cells (and a double inner knot).
Vec SmallKnots(unsigned p) {
  // Gives 2p + 9 knots and hence p + 8 B-splines; p = 3 means 15 knots, 11 B-splines and 14
  // intervals. The double 0.9 makes interval p + 3 one of zero length, and the repeated end knots
  // give further empty intervals on both sides.
  Vec t(p + 1, 0.0);
  for (double x : {0.2, 0.5, 0.9, 0.9, 1.6, 2.5, 4.0}) t.push_back(x);
  t.insert(t.end(), p + 1, 6.0);
  return t;
}

// The fixed seed makes a run repeatable. Both signs occur, so sums over these coefficients can
// cancel, and the tests scale their tolerances with Abs for that reason.
Vec RandomVector(std::size_t n, unsigned seed) {
  std::mt19937 engine(seed);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  Vec y(n);
  for (double& x : y) x = uniform(engine);
  return y;
}

// Takes its argument by value, so the caller's vector keeps its signs. An integral over such
// coefficients adds non-negative terms only, which bounds the size of the terms in the signed sum
// and so its rounding error.
Vec Abs(Vec y) {
  for (double& x : y) x = std::fabs(x);
  return y;
}

// Entry by entry within a relative 1e-12 (every table entry is an integral of non-negative terms).
void ExpectSameTable(const Vec& a, const Vec& b, const char* what) {
  // The sizes come first because the loop reads b with the indices of a. A failing ASSERT leaves
  // this helper only; the calling test goes on. Where both entries are 0 the tolerance is 0 too.
  ASSERT_EQ(a.size(), b.size()) << what;
  for (std::size_t i = 0; i < a.size(); ++i)
    ASSERT_NEAR(a[i], b[i], 1e-12 * std::max(std::fabs(a[i]), std::fabs(b[i]))) << what << " entry " << i;
}

TEST(BSplineSlaterIntegrals, HydrogenIntegrals) {
  const Vec& s1 = Hydrogen().s1.y;
  const Vec& s2 = Hydrogen().s2.y;
  const Vec& p2 = Hydrogen().p2.y;
  struct Case {
    const char* name;
    double value, exact;
  };
  // The exchange integrals put different functions into the pair (a, c): G0(1s,2s) is R(0, s1, s2,
  // s2, s1), while F0(1s,2s) keeps 1s at a and c. The exact values are those of nuclear charge 1
  // in atomic units.
  const Case cases[] = {
      {"F0(1s,1s)", R(0, s1, s1, s1, s1), 5.0 / 8},      {"F0(1s,2s)", R(0, s1, s2, s1, s2), 17.0 / 81},
      {"G0(1s,2s)", R(0, s1, s2, s2, s1), 16.0 / 729},   {"F0(1s,2p)", R(0, s1, p2, s1, p2), 59.0 / 243},
      {"G1(1s,2p)", R(1, s1, p2, p2, s1), 112.0 / 2187}, {"F2(2p,2p)", R(2, p2, p2, p2, p2), 45.0 / 512},
  };
  for (const Case& c : cases) EXPECT_NEAR(c.value, c.exact, 1e-6) << c.name;
}

TEST(BSplineSlaterIntegrals, SymmetriesOfRk) {
  const std::size_t n = Hydrogen().s1.y.size();
  const Vec a = Hydrogen().s2.y, b = Hydrogen().p2.y, c = RandomVector(n, 1), d = RandomVector(n, 2);
  for (int k = 0; k <= 2; ++k) {
    SCOPED_TRACE("k = " + std::to_string(k));
    const double r = R(k, a, b, c, d);
    // The random c and d may leave r close to 0, where a tolerance relative to r would be too
    // strict. The integral over the absolute coefficients gives the size of the terms instead.
    const double scale = R(k, Abs(a), Abs(b), Abs(c), Abs(d));
    // Three exchanges leave R^k unchanged: a with c inside the first pair, b with d inside the
    // second, and the two pairs with each other, which is the exchange of the two radial
    // coordinates.
    EXPECT_NEAR(R(k, c, b, a, d), r, 1e-12 * scale);
    EXPECT_NEAR(R(k, a, d, c, b), r, 1e-12 * scale);
    EXPECT_NEAR(R(k, b, a, d, c), r, 1e-12 * scale);
  }
}

TEST(BSplineSlaterIntegrals, CellContractionsEqualTheSumOfElements) {
  for (unsigned p : {3u, 7u}) {
    SCOPED_TRACE("p = " + std::to_string(p));
    const Vec t = SmallKnots(p);
    const std::size_t n = t.size() - p - 1;
    const Vec y1 = RandomVector(n, 3), y2 = RandomVector(n, 4), y3 = RandomVector(n, 5),
              y4 = RandomVector(n, 6);
    for (const Tables& T : TableForms(t, p, p + 4, 2)) {
      // AssembleSlaterInts2 contracts the tables cell by cell, AssembleSlaterInts sums over the
      // single elements. Both read the same tables, so they may differ by rounding only.
      const double fast = HartreeFock::AssembleSlaterInts2(y1, y2, y3, y4, T.L, T.U, T.W, p);
      const double slow = HartreeFock::AssembleSlaterInts(y1, y2, y3, y4, T.L, T.U, T.W, p);
      const double scale =
          HartreeFock::AssembleSlaterInts2(Abs(y1), Abs(y2), Abs(y3), Abs(y4), T.L, T.U, T.W, p);
      // With tables full of zeros both forms would give 0 and agree, so a positive scale shows
      // that the comparison has content.
      EXPECT_GT(scale, 0.0);
      EXPECT_NEAR(fast, slow, 1e-12 * scale);
      // One B-spline per function: the element form itself.
      Vec e1(n), e2(n), e3(n), e4(n);
      // Unit vectors pick B_2, B_3, B_4 and B_3, so the contraction collapses to the one element
      // (2, 3, 4, 3) that the index form returns.
      e1[2] = e2[3] = e3[4] = e4[3] = 1;
      EXPECT_NEAR(HartreeFock::AssembleSlaterInts2(e1, e2, e3, e4, T.L, T.U, T.W, p),
                  HartreeFock::AssembleSlaterInts(2, 3, 4, 3, T.L, T.U, T.W, p), 1e-14);
    }
  }
}

TEST(BSplineSlaterIntegrals, TableKernelsEqualDirectKernelsOnAnyThreadCount) {
  // The thread count is a setting of the whole process, so the value found here is put back at the
  // end for the tests that run later.
  const int threads = omp_get_max_threads();
  for (unsigned p : {3u, 7u}) {
    SCOPED_TRACE("p = " + std::to_string(p));
    const Vec t = SmallKnots(p);
    const unsigned nQ = p + 4;
    omp_set_num_threads(1);
    Vec values1;
    HartreeFock::PutBSplinesOnQuadGrid(t, p, nQ, values1);
    for (int k = 0; k <= 2; ++k) {
      SCOPED_TRACE("k = " + std::to_string(k));
      omp_set_num_threads(1);
      Tables direct;
      // The overloads without a value table and nQ serve as the reference. They run on one thread
      // here, before the teams of 1 and 4 are compared with them.
      HartreeFock::CalcOffDiagSlaterInts(t, direct.L, direct.U, k, p);
      HartreeFock::CalcDiagSlaterInts(t, direct.W, k, p);
      for (int team : {1, 4}) {
        SCOPED_TRACE("threads = " + std::to_string(team));
        omp_set_num_threads(team);
        Vec values;
        HartreeFock::PutBSplinesOnQuadGrid(t, p, nQ, values);
        // Exact equality: the value table must not depend on the team at all, while the integral
        // tables below are allowed a relative 1e-12.
        EXPECT_EQ(values, values1);
        Tables table;
        HartreeFock::CalcOffDiagSlaterInts(t, values, nQ, table.L, table.U, k, p);
        HartreeFock::CalcDiagSlaterInts(t, values, nQ, table.W, k, p);
        ExpectSameTable(table.L, direct.L, "L");
        ExpectSameTable(table.U, direct.U, "U");
        ExpectSameTable(table.W, direct.W, "W");
        Tables again;
        HartreeFock::CalcOffDiagSlaterInts(t, again.L, again.U, k, p);
        HartreeFock::CalcDiagSlaterInts(t, again.W, k, p);
        ExpectSameTable(again.W, direct.W, "direct W");
      }
    }
  }
  omp_set_num_threads(threads);
}

TEST(BSplineSlaterIntegrals, TablesHoldTheirSizesAndSymmetries) {
  const unsigned p = 3, P = p + 1;
  const Vec t = SmallKnots(p);
  const std::size_t cells = t.size() - 1;
  const Tables T = TableForms(t, p, 6, 1)[1];
  // With P = 4 and 14 intervals, L and U have 4 * 4 * 14 = 224 entries and W has 256 * 14 = 3584.
  // The size checks must stop the test, since the loops below index without bounds checks.
  ASSERT_EQ(T.L.size(), P * P * cells);
  ASSERT_EQ(T.U.size(), P * P * cells);
  ASSERT_EQ(T.W.size(), P * P * P * P * cells);
  for (std::size_t c = 0; c < cells; ++c)
    for (std::size_t s = 0; s < P; ++s)
      for (std::size_t u = 0; u < P; ++u) {
        // The interval runs slowest, then the two local B-spline numbers. For c = 3, s = 1, u = 2
        // the entry is (3 * 4 + 1) * 4 + 2 = 54 and its mirror is (3 * 4 + 2) * 4 + 1 = 57.
        const std::size_t at = (c * P + s) * P + u, mirror = (c * P + u) * P + s;
        // The cells below p and the cell of zero length stay 0.
        if (c < p || t[c] == t[c + 1]) {
          EXPECT_EQ(T.L[at], 0.0);
          EXPECT_EQ(T.U[at], 0.0);
        }
        EXPECT_EQ(T.L[at], T.L[mirror]);
        EXPECT_EQ(T.U[at], T.U[mirror]);
      }
  auto W = [&](std::size_t c, std::size_t a, std::size_t b, std::size_t d, std::size_t e) {
    return T.W[(((c * P + a) * P + b) * P + d) * P + e];
  };
  for (std::size_t c = p; c < cells; ++c)
    for (std::size_t a = 0; a < P; ++a)
      for (std::size_t b = 0; b < P; ++b)
        for (std::size_t d = 0; d < P; ++d)
          for (std::size_t e = 0; e < P; ++e) {
            // The first and third local index belong to one pair and the second and fourth to the
            // other, as a, c and b, d do in R. Swapping inside a pair must give the identical
            // number, not just a close one.
            EXPECT_EQ(W(c, a, b, d, e), W(c, d, b, a, e));
            EXPECT_EQ(W(c, a, b, d, e), W(c, a, e, d, b));
          }
}

TEST(BSplineSlaterIntegrals, CellMomentsOfOrderZeroSumToTheOverlap) {
  for (unsigned p : {3u, 7u}) {
    const Vec t = SmallKnots(p);
    const std::size_t P = p + 1, cells = t.size() - 1, n = t.size() - p - 1;
    const Tables T = TableForms(t, p, p + 1, 0)[0];
    for (unsigned i = 0; i < n; ++i)
      for (unsigned j = i; j < std::min<std::size_t>(n, i + P); ++j) {
        double sum = 0;
        // Only intervals where both B-splines are non-zero count: j >= i, so they run from j to i
        // + p. In interval c the B-spline i has the local number i + p - c; for p = 3, i = 2, j =
        // 4, c = 4 these are 1 and 3. The bounds keep the unsigned differences from wrapping.
        for (std::size_t c = std::max(i, j); c <= std::min<std::size_t>(i + p, cells - 1); ++c) {
          if (c >= p) sum += T.L[(c * P + (i + p - c)) * P + (j + p - c)];
        }
        EXPECT_NEAR(sum, HartreeFock::OverlapMatrix(i, j, p, t), 1e-14) << "p " << p << ": " << i << " " << j;
      }
  }
}

// One expected record: the positions of its four functions in the list given to the builder, and
// the orders k it must carry, in ascending order.
struct Expected {
  unsigned a, b, c, d;
  std::vector<unsigned> k;
};

// Compares the records position by position, so the order of the list is tested too. The kappas of
// a record must be those of the functions it names.
void ExpectRecords(const std::vector<SSlaterIntegral>& list, const std::vector<Expected>& expected,
                   const std::vector<int>& kappas) {
  ASSERT_EQ(list.size(), expected.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    const SSlaterIntegral& r = list[i];
    const Expected& e = expected[i];
    SCOPED_TRACE("record " + std::to_string(i));
    EXPECT_EQ(std::vector<unsigned>(r.index, r.index + 4), (std::vector<unsigned>{e.a, e.b, e.c, e.d}));
    // Only the first count entries of r.k belong to the record.
    EXPECT_EQ(std::vector<unsigned>(r.k, r.k + r.count), e.k);
    EXPECT_EQ(std::vector<int>(r.kappa, r.kappa + 4),
              (std::vector<int>{kappas[e.a], kappas[e.b], kappas[e.c], kappas[e.d]}));
  }
}

// Looks a timing section up by name. A section that has not run yet is not listed and counts as 0,
// so a difference of two calls is right even when the section first appears between them.
int Runs(const char* name) {
  for (uint32_t i = 0; i < GlobalTime.N; ++i)
    if (std::strcmp(GlobalTime.Name[i], name) == 0) return GlobalTime.NumberOfRuns[i];
  return 0;
}

TEST(BSplineSlaterIntegrals, RecordListsOfSAndPFunctions) {
  BSpline::TBSpline s1 = Hydrogen().s1, p2 = Hydrogen().p2;
  const uint32_t timeOn = GlobalTimeOn;
  GlobalTimeOn = 0;  // the builder times its sections whatever the mask holds
  // The counters belong to the process and other tests may have raised them, so the test checks
  // the increase from here.
  const int init = Runs("Slater Init"), calculate = Runs("Slater Calculate");

  std::vector<SSlaterIntegral> one;
  ASSERT_EQ(GetSlaterIntegrals({&s1}, {-1}, 11, one), 0);
  ExpectRecords(one, {{0, 0, 0, 0, {0}}}, {-1});
  EXPECT_NEAR(one[0].values[0], 5.0 / 8, 1e-6);

  // 1s and 2p: (0, 0, 1, 0) and (0, 1, 1, 1) pass the parity of the pair (a, c) alone; (0, 0, 0, 1)
  // has an empty k range, and (0, 1, 1, 0) is never visited.
  const std::vector<int> kappas = {-1, -2};
  std::vector<SSlaterIntegral> two;
  ASSERT_EQ(GetSlaterIntegrals({&s1, &p2}, kappas, 11, two), 0);
  // The lists follow from kappa -1 (l = 0, j = 1/2) and -2 (l = 1, j = 3/2). For (1, 1, 1, 1) the
  // pair allows k = 0 ... 3 and even parity leaves 0 and 2; for (0, 0, 1, 1) it allows 1 ... 2 and
  // odd parity leaves 1.
  ExpectRecords(two,
                {{0, 0, 0, 0, {0}},
                 {0, 0, 1, 0, {1}},
                 {0, 0, 1, 1, {1}},
                 {0, 1, 0, 1, {0}},
                 {0, 1, 1, 1, {1}},
                 {1, 1, 1, 1, {0, 2}}},
                kappas);
  EXPECT_NEAR(two[0].values[0], 5.0 / 8, 1e-6);
  EXPECT_NEAR(two[2].values[0], 112.0 / 2187, 1e-6);  // R^1(1s 1s; 2p 2p) = G^1(1s, 2p)
  EXPECT_NEAR(two[3].values[0], 59.0 / 243, 1e-6);
  EXPECT_NEAR(two[5].values[0], 93.0 / 512, 1e-6);
  EXPECT_NEAR(two[5].values[1], 45.0 / 512, 1e-6);
  // Every value is the cell contraction of the same tables.
  const Vec* y[2] = {&s1.y, &p2.y};
  // R uses degree 7 and 11 points per cell, the same as the builder was given, so the values must
  // agree to a few units in the last place.
  for (const SSlaterIntegral& r : two)
    for (uint32_t n = 0; n < r.count; ++n)
      EXPECT_DOUBLE_EQ(r.values[n],
                       R(r.k[n], *y[r.index[0]], *y[r.index[1]], *y[r.index[2]], *y[r.index[3]]));

  // Two builder calls, one for each list, and each runs both sections once.
  EXPECT_EQ(Runs("Slater Init"), init + 2);
  EXPECT_EQ(Runs("Slater Calculate"), calculate + 2);
  GlobalTimeOn = timeOn;
  // The caller owns the records and releases them one by one; clearing the vector is not used for
  // this.
  for (SSlaterIntegral& r : one) FreeSlaterIntegral(&r);
  for (SSlaterIntegral& r : two) FreeSlaterIntegral(&r);
}

TEST(BSplineSlaterIntegrals, ListBuilderRefusesWhatItCannotRead) {
  BSpline::TBSpline s1 = Hydrogen().s1, p2 = Hydrogen().p2;
  // Each copy is spoiled in one respect, so that each case meets exactly one refusal. The
  // originals stay intact and serve as function 1.
  BSpline::TBSpline shortCoefficients = s1, otherKnots = s1, otherDegree = s1, tooFewKnots = s1;
  shortCoefficients.y.pop_back();
  otherKnots.knots[10] *= 1.01;
  otherDegree.degree = 6;
  // A clamped basis of degree 7 needs 2 * (7 + 1) = 16 knots, so 15 is the largest count that must
  // be refused.
  tooFewKnots.knots.resize(15);
  const std::size_t nB = s1.y.size();
  struct Case {
    const char* name;
    std::vector<BSpline::TBSpline*> splines;
    std::vector<int> kappas;
    std::string message;
  };
  const std::string prefix = "Error in GetSlaterIntegrals: ";
  const Case cases[] = {
      {"no functions", {}, {-1}, "no functions"},
      {"no kappas", {&s1}, {}, "0 kappas for 1 functions"},
      {"kappas short", {&s1, &p2}, {-1}, "1 kappas for 2 functions"},
      {"missing function", {&s1, nullptr}, {-1, -2}, "function 2 is missing"},
      {"other knots",
       {&s1, &otherKnots},
       {-1, -1},
       "function 2 does not share the knot vector and degree of function 1"},
      {"other degree",
       {&s1, &otherDegree},
       {-1, -1},
       "function 2 does not share the knot vector and degree of function 1"},
      {"short coefficients",
       {&s1, &shortCoefficients},
       {-1, -1},
       "function 2 has " + std::to_string(nB - 1) + " coefficients, the knots carry " + std::to_string(nB) +
           " B-splines"},
      {"too few knots", {&tooFewKnots}, {-1}, "15 knots, degree 7 needs at least 16"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The list starts with one empty record, so the size check below shows that a refusal neither
    // clears nor extends what the caller passed.
    std::vector<SSlaterIntegral> list(1, SSlaterIntegral{});
    int status = 0;
    // The whole output is compared, so a refusal prints this one line and nothing more. The status
    // leaves the lambda by reference because CapturedStdout returns the text.
    EXPECT_EQ(CapturedStdout([&] { status = GetSlaterIntegrals(c.splines, c.kappas, 11, list); }),
              prefix + c.message + "\n");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(list.size(), 1u);
  }
}

TEST(BSplineSlaterIntegrals, AssembliesRefuseTablesAndVectorsThatDoNotFit) {
  const unsigned p = 3;
  const Vec t = SmallKnots(p);
  const Tables T = TableForms(t, p, 7, 0)[0];
  // For p = 3 the knots carry 11 B-splines; shortY has 10 coefficients, one too few.
  const Vec y(t.size() - p - 1, 1.0), shortY(t.size() - p - 2, 1.0);
  double value = 0;
  EXPECT_EQ(
      CapturedStdout([&] { value = HartreeFock::AssembleSlaterInts2(y, y, shortY, y, T.L, T.U, T.W, p); }),
      "error in AssembleSlaterInts2: " + std::to_string(shortY.size()) + " coefficients, the tables carry " +
          std::to_string(y.size()) + " B-splines\n");
  EXPECT_TRUE(std::isnan(value));
  // The tables were built for degree 3, and the call claims degree 4. Only the start of the
  // message is fixed here.
  const std::string text =
      CapturedStdout([&] { value = HartreeFock::AssembleSlaterInts2(y, y, y, y, T.L, T.U, T.W, 4); });
  EXPECT_EQ(text.rfind("error in AssembleSlaterInts2: tables of ", 0), 0u) << text;
  EXPECT_TRUE(std::isnan(value));
  EXPECT_TRUE(
      std::isnan(Quietly([&] { return HartreeFock::AssembleSlaterInts(1, 1, 1, 1, T.L, T.U, Vec(3), p); })));
  Vec L, U;
  // The needed size is nQ values for each of the p + 1 B-splines on each interval: 7 * 4 * 14 =
  // 392 against the 5 given.
  EXPECT_EQ(CapturedStdout([&] { HartreeFock::CalcOffDiagSlaterInts(t, Vec(5), 7, L, U, 0, p); }),
            "error in CalcOffDiagSlaterInts: a value table of 5 entries, the knots need " +
                std::to_string(7 * (p + 1) * (t.size() - 1)) + "\n");
  // After the refusal L still has its full size, 4 * 4 * 14 = 224, filled with zeros.
  EXPECT_EQ(L, Vec((p + 1) * (p + 1) * (t.size() - 1), 0.0));
}

}  // namespace
