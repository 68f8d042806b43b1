// Slater-integral tuples: the k lists and contribution rule of kappa tuples, the ordered tuple maps
// of kappa lists, the integral lists made from them, kappas from orbital names, kappa groups and
// the selections and copies of integral lists.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "slater/SlaterIntegralLists.h"
#include "slater/SlaterTuple.h"

namespace {

std::vector<uint32_t> KList(int ka, int kb, int kc, int kd) {
  int count = -1;
  uint32_t* k = GetK(ka, kb, kc, kd, count);
  std::vector<uint32_t> list(k, k + (k != nullptr ? count : 0));
  std::free(k);
  return list;
}

struct MapEntry {
  myarray index;
  std::vector<uint32_t> k;
};

// The map's keys in iteration order with the k lists of their kappas.
std::vector<MapEntry> Entries(const std::map<myarray, myarray>& map) {
  std::vector<MapEntry> entries;
  for (const auto& [index, kappa] : map)
    entries.push_back({index, KList(kappa[0], kappa[1], kappa[2], kappa[3])});
  return entries;
}

TEST(SlaterTuple, MultipoleOrdersAndContribution) {
  struct Case {
    myarray kappa;
    std::vector<uint32_t> k;
    bool contributes;
  };
  const Case cases[] = {
      {{-1, -1, -1, -1}, {0}, true},       {{-2, -2, -2, -2}, {0, 2}, true}, {{1, 1, 1, 1}, {0}, true},
      {{-1, -1, 1, 1}, {1}, true},    // kTri 0 raised to the parity of l = 0 and l = 1
      {{-1, -1, 1, -1}, {1}, false},  // odd sum of l: the k list alone does not decide
      {{-3, -3, -3, -3}, {0, 2, 4}, true}, {{-3, -3, -3, 2}, {2, 4}, true},  // d5/2 d5/2 d5/2 d3/2
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KList(c.kappa[0], c.kappa[1], c.kappa[2], c.kappa[3]), c.k) << c.kappa[0] << c.kappa[3];
    EXPECT_EQ(TupleContributes(c.kappa), c.contributes) << c.kappa[0] << " " << c.kappa[2];
  }
}

TEST(SlaterTuple, EmptyKRangeWarns) {
  int count = -1;
  // s1/2 with d5/2 on electron 1 needs k >= 2, s1/2 with s1/2 on electron 2 allows k <= 1.
  const std::string text = CapturedStdout([&] { EXPECT_EQ(GetK(-1, -1, -3, -1, count), nullptr); });
  EXPECT_EQ(count, 0);
  EXPECT_EQ(text, "Warning: k0(2) > k1(1)\n This has to be fixed...");
}

TEST(SlaterTuple, TupleMapsOfKappaLists) {
  using Keys = std::vector<myarray>;
  auto keys = [](const std::map<myarray, myarray>& m) {
    Keys k;
    for (const auto& e : m) k.push_back(e.first);
    return k;
  };
  const std::vector<MapEntry> sp = Entries(CreateSlaterTuple({-1, -2}));
  ASSERT_EQ(sp.size(), 4u);
  const MapEntry expected[] = {
      {{0, 0, 0, 0}, {0}}, {{0, 0, 1, 1}, {1}}, {{0, 1, 0, 1}, {0}}, {{1, 1, 1, 1}, {0, 2}}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(sp[i].index, expected[i].index) << i;
    EXPECT_EQ(sp[i].k, expected[i].k) << i;
  }
  EXPECT_EQ(keys(CreateSlaterTuple({-1, 1, -2})), (Keys{{0, 0, 0, 0},
                                                        {0, 0, 1, 1},
                                                        {0, 0, 1, 2},
                                                        {0, 0, 2, 2},
                                                        {0, 1, 0, 1},
                                                        {0, 2, 0, 2},
                                                        {1, 1, 1, 1},
                                                        {1, 1, 2, 2},
                                                        {1, 2, 1, 2},
                                                        {1, 2, 2, 2},
                                                        {2, 2, 2, 2}}));
  const std::map<myarray, myarray> dd = CreateSlaterTuple({-3, 2});
  EXPECT_EQ(dd.size(), 6u);
  const myarray& k0001 = dd.at(myarray{0, 0, 0, 1});
  const myarray& k0111 = dd.at(myarray{0, 1, 1, 1});
  EXPECT_EQ(KList(k0001[0], k0001[1], k0001[2], k0001[3]), (std::vector<uint32_t>{2, 4}));
  EXPECT_EQ(KList(k0111[0], k0111[1], k0111[2], k0111[3]), (std::vector<uint32_t>{2}));
  EXPECT_TRUE(CreateSlaterTuple({}).empty());
}

// Every contributing tuple of the full loop lies in exactly one stored class, and no two stored keys
// share a class: the map is a set of representatives.
TEST(SlaterTuple, EachSymmetryClassStoredOnce) {
  const std::vector<int> kappas = {-1, 1, -2, 2, -3};
  const std::map<myarray, myarray> map = CreateSlaterTuple(kappas);
  const int n = static_cast<int>(kappas.size());
  for (int a = 0; a < n; ++a)
    for (int b = 0; b < n; ++b)
      for (int c = 0; c < n; ++c)
        for (int d = 0; d < n; ++d) {
          if (!TupleContributes({kappas[a], kappas[b], kappas[c], kappas[d]})) continue;
          const std::vector<myarray> members = {{a, b, c, d}, {c, b, a, d}, {a, d, c, b}, {c, d, a, b},
                                                {b, a, d, c}, {b, c, d, a}, {d, a, b, c}, {d, c, b, a}};
          std::set<myarray> found;
          for (const myarray& m : members)
            if (map.count(m) != 0) found.insert(m);
          ASSERT_EQ(found.size(), 1u) << a << b << c << d;
          // Stored under the smallest member.
          for (const myarray& m : members) EXPECT_FALSE(m < *found.begin());
        }
  EXPECT_EQ(CreateKappaTuple({-1, -2}).size(), 8u);  // (s s s s), four of (s s p p)/(s p s p) kinds, p p p p
}

TEST(SlaterTuple, ContinuumTuples) {
  using Keys = std::vector<myarray>;
  Keys keys;
  for (const auto& e : CreateContinuumTuple({-1, -1, -1})) keys.push_back(e.first);
  EXPECT_EQ(keys, (Keys{{2, 0, 0, 1}, {2, 0, 1, 1}}));
  EXPECT_TRUE(CreateContinuumTuple({-1}).empty());
  EXPECT_TRUE(CreateContinuumTuple({}).empty());
  // s, p bound and a d continuum: (d s; s p) has odd l and drops out, (d s; p p) stays.
  keys.clear();
  for (const auto& e : CreateContinuumTuple({-1, -2, -3})) keys.push_back(e.first);
  EXPECT_EQ(keys, (Keys{{2, 0, 1, 1}}));
}

TEST(SlaterTuple, IntegralListsInMapOrder) {
  unsigned count = 7, kmax = 7;
  SSlaterIntegral* list = InitializeIntegrals({-1, -2}, count, kmax, false);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(count, 4u);
  EXPECT_EQ(kmax, 2u);
  const uint32_t counts[] = {1, 1, 1, 2};
  for (unsigned i = 0; i < count; ++i) EXPECT_EQ(list[i].count, counts[i]);
  EXPECT_EQ(list[1].index[2], 1u);
  EXPECT_EQ(list[1].kappa[2], -2);
  FreeSlaterIntegrals(list, count);

  list = InitializeIntegrals({}, count, kmax, false);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(kmax, 0u);
  FreeSlaterIntegrals(list, count);

  // Caller-given tuples are taken as given; one without k keeps count 0 and no part in kmax.
  int t0[8] = {0, -2, 1, -2, 0, -2, 1, -2}, t1[8] = {0, -1, 0, -1, 1, -3, 0, -1};
  int* tuples[2] = {t0, t1};
  std::string text = CapturedStdout([&] { list = InitializeIntegrals(tuples, 2, kmax); });
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list[0].count, 2u);
  EXPECT_EQ(list[1].count, 0u);
  EXPECT_EQ(kmax, 2u);
  EXPECT_NE(text.find("Warning: k0("), std::string::npos);
  FreeSlaterIntegrals(list, 2);
}

TEST(SlaterTuple, KappasFromNames) {
  const std::vector<std::string> names = {"1s",    "2p",    "2p1/2", "2p3/2", "3d3/2", "3d5/2",
                                          "4f5/2", "4f7/2", "5g7/2", "5g9/2", "xyz"};
  std::vector<int> kappas;
  const std::string text = CapturedStdout([&] { kappas = NamesToKappa(names); });
  EXPECT_EQ(kappas, (std::vector<int>{-1, -2, 1, -2, 2, -3, 3, -4, 4, -5, 0}));
  EXPECT_EQ(text, "Error: No valid name for an orbital\n");
}

TEST(SlaterTuple, KappaGroups) {
  std::vector<SKappaGroup> groups;
  GroupIndicesAccordingToKappa({-1, -2, -1, 2, -2}, groups);
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(CapturedStdout([&] { Print(groups); }),
            "kappa = -1\t0\t2\t\nkappa = -2\t1\t4\t\nkappa = 2\t3\t\n");
  AddIndex(9, 2, groups);
  EXPECT_EQ(groups[2].count, 2u);
  EXPECT_EQ(groups[2].items[1], 9u);
  FreeKappaGroups(groups);
  EXPECT_TRUE(groups.empty());
}

TEST(SlaterTuple, SelectionsAndCopies) {
  double v0[] = {0.5}, v1[] = {-2.0, 1.0}, v2[] = {2.0, 3.0}, v3[] = {std::nan("")};
  SSlaterIntegral list[4] = {};
  double* values[] = {v0, v1, v2, v3};
  const uint32_t counts[] = {1, 2, 2, 1};
  for (int i = 0; i < 4; ++i) {
    list[i].values = values[i];
    list[i].count = counts[i];
  }
  EXPECT_EQ(GetIndexMaxSlaterIntegral(list, 4), 1u);  // the first of the equal magnitudes; NaN never wins
  EXPECT_EQ(GetIndexMaxSlaterIntegral(list, 0), 0u);
  EXPECT_EQ(GetMaxSlaterIntegrals(list, 4, 1.0), (std::vector<int>{1, 2}));
  std::vector<double> flat(6);
  FlattenSlaterIntegrals(list, 3, flat);
  EXPECT_EQ(flat, (std::vector<double>{0.5, -2, 1, 2, 3, 0}));
  std::vector<std::vector<double>> lists = {{9}};
  SlaterIntegralsToList(list, 3, lists);
  EXPECT_EQ(lists, (std::vector<std::vector<double>>{{0.5}, {-2, 1}, {2, 3}}));
  std::vector<double> appended = {7};
  SlaterIntegralsToList(list, 2, appended);
  EXPECT_EQ(appended, (std::vector<double>{7, 0.5, -2, 1}));
  const uint16_t modes[] = {65535, 2};
  EXPECT_EQ(ConvertArray(modes, 2), (std::vector<int>{-1, 2}));
  EXPECT_EQ(ConvertArray(v1, 2), (std::vector<double>{-2, 1}));
}

}  // namespace
