// Slater integrals of hydrogen radial functions (Z = 1, hartree) against their closed forms, from
// relativistic tables with a zero small component, raw tables, caller-given tuples, cubic splines
// and relativistic B-splines; the independence of the lists from the thread count; the refusals
// of input the forms cannot read.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "kernels/KernelTestUtil.h"
#include "radial/CubicSpline.h"
#include "radial/TBSpline.h"
#include "slater/RadialQuadrature.h"
#include "slater/SlaterIntegralEvaluation.h"
#include "slater/SlaterTestSupport.h"
#include "slater/SlaterTuple.h"

namespace {

using kerneltest::Threads;
using slater_test::Hydrogen;
using slater_test::QuadraticGrid;
using Vec = std::vector<double>;

const std::vector<int> kKappas = {-1, -1, -2, -3};  // 1s 2s 2p 3d

// R^k(a b; c d) of hydrogen, Z = 1.
struct Exact {
  const char* name;
  int index[4];
  uint32_t k;
  double value;
};
// F^k(a, b) = R^k(a b; a b) is stored under (a, b, a, b), G^k(a, b) = R^k(a b; b a) under (a, a, b, b).
const Exact kExact[] = {
    {"F0(1s,1s)", {0, 0, 0, 0}, 0, 5.0 / 8},      {"F0(2s,2s)", {1, 1, 1, 1}, 0, 77.0 / 512},
    {"F0(2p,2p)", {2, 2, 2, 2}, 0, 93.0 / 512},   {"F2(2p,2p)", {2, 2, 2, 2}, 2, 45.0 / 512},
    {"F0(1s,2s)", {0, 1, 0, 1}, 0, 17.0 / 81},    {"G0(1s,2s)", {0, 0, 1, 1}, 0, 16.0 / 729},
    {"F0(1s,2p)", {0, 2, 0, 2}, 0, 59.0 / 243},   {"G1(1s,2p)", {0, 0, 2, 2}, 1, 112.0 / 2187},
    {"F0(3d,3d)", {3, 3, 3, 3}, 0, 793.0 / 9216}, {"F2(3d,3d)", {3, 3, 3, 3}, 2, 2093.0 / 46080},
    {"F4(3d,3d)", {3, 3, 3, 3}, 4, 91.0 / 3072},
};

// The value of R^k under the index tuple; NaN when the list has no such record or k.
double Find(const SSlaterIntegral* list, std::size_t n, const int (&index)[4], uint32_t k) {
  for (std::size_t i = 0; i < n; ++i) {
    const SSlaterIntegral& s = list[i];
    if (int(s.index[0]) != index[0] || int(s.index[1]) != index[1] || int(s.index[2]) != index[2] ||
        int(s.index[3]) != index[3])
      continue;
    for (uint32_t m = 0; m < s.count; ++m)
      if (s.k[m] == k) return s.values[m];
  }
  return std::nan("");
}

// The largest relative error of the closed forms, for charge Z (R^k scales with Z).
double LargestError(const SSlaterIntegral* list, std::size_t n, double Z = 1) {
  double worst = 0;
  for (const Exact& e : kExact) {
    const double v = Find(list, n, e.index, e.k);
    const double error = std::fabs(v / (Z * e.value) - 1);
    if (!(error <= worst)) worst = error;  // NaN wins
  }
  return worst;
}

// Relativistic tables: the hydrogen function as large component, a zero small component.
std::vector<Vec> Tables(const Vec& grid, double Z = 1) {
  std::vector<Vec> tables(4, Vec(2 * grid.size(), 0.0));
  for (int f = 0; f < 4; ++f)
    for (std::size_t i = 0; i < grid.size(); ++i) tables[f][i] = Hydrogen(f, grid[i], Z);
  return tables;
}

// The four hydrogen functions as natural cubic splines through the points x.
std::vector<Interpolation::CubicSpline> HydrogenSplines(const Vec& x) {
  std::vector<Interpolation::CubicSpline> splines;
  for (int f = 0; f < 4; ++f) {
    Vec y(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) y[i] = Hydrogen(f, x[i]);
    splines.emplace_back(x, y);
  }
  return splines;
}

std::vector<Interpolation::InterpolatingFunction*> Pointers(
    std::vector<Interpolation::CubicSpline>& splines) {
  std::vector<Interpolation::InterpolatingFunction*> p;
  for (auto& f : splines) p.push_back(&f);
  return p;
}

struct List {
  SSlaterIntegral* list = nullptr;
  unsigned count = 0;
  ~List() { FreeSlaterIntegrals(list, count); }
};

void ExpectSameBits(const List& a, const List& b, const std::string& what) {
  ASSERT_NE(a.list, nullptr) << what;
  ASSERT_NE(b.list, nullptr) << what;
  ASSERT_EQ(a.count, b.count) << what;
  for (unsigned i = 0; i < a.count; ++i) {
    ASSERT_EQ(a.list[i].count, b.list[i].count) << what;
    for (int m = 0; m < 4; ++m) ASSERT_EQ(a.list[i].index[m], b.list[i].index[m]) << what;
    for (uint32_t m = 0; m < a.list[i].count; ++m) {
      EXPECT_EQ(a.list[i].k[m], b.list[i].k[m]) << what;
      EXPECT_EQ(a.list[i].values[m], b.list[i].values[m]) << what << " integral " << i;
    }
  }
}

TEST(SlaterIntegralEvaluation, HydrogenFromRelativisticTables) {
  // A midpoint rule on a grid whose cells grow smoothly: second order in the cell width, so
  // doubling the points quarters the error. R^k scales with Z on the grid scaled by 1/Z.
  double previous = 0;
  for (unsigned N : {200u, 400u, 800u}) {
    const Vec grid = QuadraticGrid(N, 60);
    const double widest = grid[N - 1] - grid[N - 2];
    for (double Z : {1.0, 3.0}) {
      const Vec scaled = QuadraticGrid(N, 60 / Z);
      List l;
      l.list = GetSlaterIntegrals(Tables(scaled, Z), scaled, kKappas, l.count, false);
      ASSERT_NE(l.list, nullptr);
      const double error = LargestError(l.list, l.count, Z);
      EXPECT_LT(error, 0.01 * widest * widest) << N << " Z " << Z;
      if (Z == 1 && previous > 0) {
        EXPECT_LT(error, 0.3 * previous) << N;
      }
      if (Z == 1) previous = error;
    }
  }
}

TEST(SlaterIntegralEvaluation, RawTablesAndTuplesGiveTheSameBits) {
  const Vec grid = QuadraticGrid(150, 60);
  const unsigned N = static_cast<unsigned>(grid.size());
  std::vector<Vec> tables = Tables(grid);
  List vectorForm;
  vectorForm.list = GetSlaterIntegrals(tables, grid, kKappas, vectorForm.count, false);
  double* raw[4] = {tables[0].data(), tables[1].data(), tables[2].data(), tables[3].data()};
  List rawForm;
  rawForm.list = GetSlaterIntegrals(raw, 4, grid.data(), N, kKappas, rawForm.count);
  ExpectSameBits(vectorForm, rawForm, "raw tables");
  // The same tuples given by the caller, eight ints each.
  std::vector<std::vector<int>> tuples(vectorForm.count, std::vector<int>(8));
  std::vector<int*> pointers;
  for (unsigned i = 0; i < vectorForm.count; ++i) {
    for (int m = 0; m < 4; ++m) {
      tuples[i][2 * m] = int(vectorForm.list[i].index[m]);
      tuples[i][2 * m + 1] = vectorForm.list[i].kappa[m];
    }
    pointers.push_back(tuples[i].data());
  }
  List tupleForm;
  tupleForm.list = GetSlaterIntegrals(raw, 4, grid.data(), N, pointers.data(), vectorForm.count);
  tupleForm.count = vectorForm.count;
  ExpectSameBits(vectorForm, tupleForm, "caller-given tuples");
  // The evaluation on its own: one integral is (A .* C)^T K (B .* D).
  double** kernels = CreateAllKernels(0, N, grid.data());
  std::vector<Vec> duals;
  ASSERT_EQ(CreateDualFunctions(tables, grid, duals, true), 0);
  EXPECT_EQ(SlaterIntegral(int(2 * N), duals[0].data(), duals[1].data(), tables[0].data(), tables[1].data(),
                           kernels[0]),
            Find(vectorForm.list, vectorForm.count, kExact[4].index, 0));
  FreeRawArrays(kernels, 1);
}

TEST(SlaterIntegralEvaluation, GridFormsDoNotDependOnTheThreadCount) {
  const Vec grid = QuadraticGrid(120, 60);
  const std::vector<Vec> tables = Tables(grid);
  const Vec x = QuadraticGrid(60, 60);
  std::vector<Interpolation::CubicSpline> splines = HydrogenSplines(x);
  std::vector<Interpolation::InterpolatingFunction*> functions = Pointers(splines);
  std::vector<Vec> copies = tables;
  double* raw[4] = {copies[0].data(), copies[1].data(), copies[2].data(), copies[3].data()};
  const unsigned N = static_cast<unsigned>(grid.size());
  List one1, one4;
  {
    Threads t(1);
    one1.list = GetSlaterIntegrals(tables, grid, kKappas, one1.count, false);
    one4.list = GetSlaterIntegrals(functions, kKappas, one4.count, false);
  }
  for (int threads : {2, 4, 7}) {
    Threads t(threads);
    List many1, many2, many4;
    many1.list = GetSlaterIntegrals(tables, grid, kKappas, many1.count, false);
    many2.list = GetSlaterIntegrals(raw, 4, grid.data(), N, kKappas, many2.count);
    ExpectSameBits(one1, many2, "raw tables, threads " + std::to_string(threads));
    many4.list = GetSlaterIntegrals(functions, kKappas, many4.count, false);
    ExpectSameBits(one1, many1, "tables, threads " + std::to_string(threads));
    ExpectSameBits(one4, many4, "cubic splines, threads " + std::to_string(threads));
  }
}

TEST(SlaterIntegralEvaluation, HydrogenFromCubicSplines) {
  // Three Gauss points per interval with the kernel's kink inside the cells: second order in the
  // interval width down to the floor of the six-digit weights (near 1e-6).
  double previous = 0;
  for (unsigned n : {60u, 120u, 240u}) {
    const Vec x = QuadraticGrid(n, 60);
    std::vector<Interpolation::CubicSpline> splines = HydrogenSplines(x);
    std::vector<Interpolation::InterpolatingFunction*> functions = Pointers(splines);
    List l;
    l.list = GetSlaterIntegrals(functions, kKappas, l.count, false);
    ASSERT_NE(l.list, nullptr);
    const double error = LargestError(l.list, l.count);
    const double widest = x[n - 1] - x[n - 2];
    EXPECT_LT(error, 0.002 * widest * widest + 1e-5) << n;
    if (previous > 0) {
      EXPECT_LT(error, 0.3 * previous) << n;
    }
    previous = error;
  }
}

// The hydrogen functions fitted by degree-7 B-splines through one set of points (hence one knot
// vector), with zero small components.
struct BSplineSet {
  std::vector<BSpline::TBSpline> large, small;
  static std::vector<BSpline::TBSpline*> Pointers(std::vector<BSpline::TBSpline>& functions) {
    std::vector<BSpline::TBSpline*> p;
    for (auto& f : functions) p.push_back(&f);
    return p;
  }
  std::vector<BSpline::TBSpline*> Large() { return Pointers(large); }
  std::vector<BSpline::TBSpline*> Small() { return Pointers(small); }
};

BSplineSet& HydrogenBSplines() {
  static BSplineSet set = [] {
    BSplineSet s;
    const Vec r = QuadraticGrid(120, 80);
    for (int f = 0; f < 4; ++f) {
      Vec y(r.size());
      for (std::size_t i = 0; i < r.size(); ++i) y[i] = Hydrogen(f, r[i]);
      s.large.emplace_back();
      s.large.back().Create(r, y, 7);
      s.small.emplace_back();
      s.small.back().Create(r, Vec(r.size(), 0.0), 7);
    }
    return s;
  }();
  return set;
}

using RecordMap = std::map<std::vector<int>, std::vector<std::pair<uint32_t, double>>>;

// The records keyed by index tuple; each tuple must appear once.
RecordMap Keyed(const std::vector<SSlaterIntegral>& list) {
  RecordMap map;
  for (const SSlaterIntegral& s : list) {
    std::vector<int> key = {int(s.index[0]), int(s.index[1]), int(s.index[2]), int(s.index[3])};
    EXPECT_EQ(map.count(key), 0u);
    for (uint32_t m = 0; m < s.count; ++m) map[key].push_back({s.k[m], s.values[m]});
  }
  return map;
}

void FreeAll(std::vector<SSlaterIntegral>& list) {
  for (SSlaterIntegral& s : list) FreeSlaterIntegral(&s);
  list.clear();
}

TEST(SlaterIntegralEvaluation, HydrogenFromRelativisticBSplines) {
  BSplineSet& set = HydrogenBSplines();
  std::vector<SSlaterIntegral> list;
  ASSERT_EQ(GetSlaterIntegrals(set.Large(), set.Small(), kKappas, 8, list), 0);
  for (const Exact& e : kExact) {
    // The list holds a <= b, a <= c, b <= d; the tuples of kExact are of that form.
    double value = std::nan("");
    for (const SSlaterIntegral& s : list)
      if (int(s.index[0]) == e.index[0] && int(s.index[1]) == e.index[1] && int(s.index[2]) == e.index[2] &&
          int(s.index[3]) == e.index[3])
        for (uint32_t m = 0; m < s.count; ++m)
          if (s.k[m] == e.k) value = s.values[m];
    EXPECT_NEAR(value, e.value, 1e-9 * e.value) << e.name;
  }
  // Splitting each function into equal large and small parts (P^2 = L^2 + S^2 pointwise needs
  // L = S = P / sqrt 2) leaves every R^k as it was, up to rounding.
  BSplineSet halves = set;
  for (std::size_t f = 0; f < halves.large.size(); ++f) {
    for (double& c : halves.large[f].y) c /= std::sqrt(2.0);
    halves.small[f].y = halves.large[f].y;
  }
  std::vector<SSlaterIntegral> split;
  ASSERT_EQ(GetSlaterIntegrals(halves.Large(), halves.Small(), kKappas, 8, split), 0);
  const RecordMap a = Keyed(list), b = Keyed(split);
  ASSERT_EQ(a.size(), b.size());
  for (const auto& [key, values] : a)
    for (std::size_t m = 0; m < values.size(); ++m)
      EXPECT_NEAR(b.at(key)[m].second, values[m].second, 1e-12 * std::fabs(values[m].second) + 1e-15);
  FreeAll(list);
  FreeAll(split);
}

TEST(SlaterIntegralEvaluation, BSplineRecordsAreTheSameSetOnAnyThreadCount) {
  BSplineSet& set = HydrogenBSplines();
  std::vector<BSpline::TBSpline*> large = set.Large(), small = set.Small();
  // Two functions of one kappa: every tuple a <= b, a <= c, b <= d.
  std::vector<SSlaterIntegral> two;
  ASSERT_EQ(GetSlaterIntegrals({large[0], large[1]}, {small[0], small[1]}, {-1, -1}, 8, two), 0);
  const RecordMap pairs = Keyed(two);
  EXPECT_EQ(pairs.size(), 7u);
  for (const std::vector<int>& k : std::vector<std::vector<int>>{
           {0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 1, 0}, {0, 0, 1, 1}, {0, 1, 0, 1}, {0, 1, 1, 1}, {1, 1, 1, 1}})
    EXPECT_EQ(pairs.count(k), 1u);
  FreeAll(two);
  large.resize(3);
  small.resize(3);
  const std::vector<int> kappas = {-1, -1, -2};
  std::vector<SSlaterIntegral> serialList;
  {
    Threads one(1);
    ASSERT_EQ(GetSlaterIntegrals(large, small, kappas, 8, serialList), 0);
  }
  const RecordMap serial = Keyed(serialList);
  FreeAll(serialList);
  for (int threads : {2, 3, 4, 7}) {
    Threads t(threads);
    std::vector<SSlaterIntegral> list;
    ASSERT_EQ(GetSlaterIntegrals(large, small, kappas, 8, list), 0);
    const RecordMap many = Keyed(list);
    FreeAll(list);
    ASSERT_EQ(many.size(), serial.size());
    for (const auto& [key, values] : serial) {
      ASSERT_EQ(many.count(key), 1u);
      ASSERT_EQ(many.at(key).size(), values.size());
      for (std::size_t m = 0; m < values.size(); ++m) {
        EXPECT_EQ(many.at(key)[m].first, values[m].first);
        EXPECT_NEAR(many.at(key)[m].second, values[m].second, 1e-12 * std::fabs(values[m].second));
      }
    }
  }
}

TEST(SlaterIntegralEvaluation, InputThatCannotBeReadIsRefused) {
  BSplineSet& set = HydrogenBSplines();
  std::vector<SSlaterIntegral> list;
  std::string text = CapturedStdout([&] {
    EXPECT_EQ(GetSlaterIntegrals(std::vector<BSpline::TBSpline*>{}, {}, kKappas, 8, list), 1);
    EXPECT_EQ(GetSlaterIntegrals(set.Large(), set.Small(), {}, 8, list), 1);
    EXPECT_EQ(GetSlaterIntegrals(set.Large(), {set.Small()[0]}, kKappas, 8, list), 1);
    EXPECT_EQ(GetSlaterIntegrals(set.Large(), set.Small(), {-1, -1}, 8, list), 1);
  });
  EXPECT_TRUE(list.empty());
  EXPECT_NE(text.find("Error in GetSlaterIntegrals: no functions\n"), std::string::npos);
  EXPECT_NE(text.find("Error in GetSlaterIntegrals: no kappas\n"), std::string::npos);
  unsigned count = 9;
  text = CapturedStdout([&] {
    EXPECT_EQ(GetSlaterIntegrals(std::vector<Interpolation::InterpolatingFunction*>{}, kKappas, count, false),
              nullptr);
  });
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(text, "Error in GetSlaterIntegrals: no functions\n");
  // A function of one abscissa has no interval to put Gauss points in.
  Interpolation::InterpolatingFunction bare;
  bare.x = {1.0};
  text = CapturedStdout([&] {
    EXPECT_EQ(
        GetSlaterIntegrals(std::vector<Interpolation::InterpolatingFunction*>{&bare}, {-1}, count, false),
        nullptr);
  });
  EXPECT_NE(text.find("Error in GetSlaterIntegrals: a grid of 0 points"), std::string::npos);
  // A function that ends before the first function's abscissae would be extrapolated there; one
  // that no kappa names takes no part.
  Interpolation::CubicSpline full({0, 1, 2, 3}, {0, 1, 1, 0}), part({0, 1, 2}, {0, 1, 1});
  text = CapturedStdout([&] {
    EXPECT_EQ(GetSlaterIntegrals(std::vector<Interpolation::InterpolatingFunction*>{&full, &part}, {-1, -1},
                                 count, false),
              nullptr);
  });
  EXPECT_EQ(text,
            "Error in GetSlaterIntegrals: radial function 2 is given on r = 0 to 2, which does not cover the "
            "grid r = 0 to 3\n");
  List one;
  one.list = GetSlaterIntegrals(std::vector<Interpolation::InterpolatingFunction*>{&full, &part}, {-1},
                                one.count, false);
  EXPECT_NE(one.list, nullptr);
  EXPECT_EQ(one.count, 1u);
  // Tables shorter than the grid, tuples naming a function that is not there.
  const Vec grid = QuadraticGrid(10, 5);
  std::vector<Vec> shortTables(1, Vec(10, 1.0));
  text =
      CapturedStdout([&] { EXPECT_EQ(GetSlaterIntegrals(shortTables, grid, {-1}, count, false), nullptr); });
  EXPECT_EQ(text, "Error in GetSlaterIntegrals: table 1 holds 10 values, the grid needs 20\n");
  Vec table(20, 1.0);
  double* raw[1] = {table.data()};
  int tuple[8] = {0, -1, 0, -1, 1, -1, 0, -1};
  int* tuples[1] = {tuple};
  text = CapturedStdout([&] { EXPECT_EQ(GetSlaterIntegrals(raw, 1, grid.data(), 10, tuples, 1), nullptr); });
  EXPECT_EQ(text, "Error in GetSlaterIntegrals: tuple 1 names function 1 of 1\n");
  // An empty kappa list is an empty list, not a failure.
  List empty;
  empty.list = GetSlaterIntegrals(std::vector<Vec>{}, grid, {}, empty.count, false);
  EXPECT_NE(empty.list, nullptr);
  EXPECT_EQ(empty.count, 0u);
}

}  // namespace
