// The number operators of every key of an index dictionary and the refusals of lists that no
// operator can hold, which the script functions check before calling.
#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"
#include "builders/AtomicNumberOperators.h"

namespace {

TEST(AtomicNumberOperators, NumberOperatorsOfEveryKey) {
  OrbitalGroupList groups{{"pd", {"2p_Up", "3d_Up"}}};
  AddAllOrbitalsGroups(groups, {"3d", "2p"});
  NumberOperatorMap ops;
  ASSERT_EQ(AtomicNumberOperators({"3d", "2p"}, groups, &ops), 0);
  std::string keys;
  for (const auto& entry : ops) keys += entry.first + " ";
  EXPECT_EQ(keys, "2p 2p_Dn 2p_Up 3d 3d_Dn 3d_Up All all pd ");
  for (const auto& entry : ops) {
    EXPECT_EQ(std::string(entry.second.Name), "N_" + entry.first);
    EXPECT_EQ(entry.second.NFermion, 16u);
  }
  EXPECT_EQ(ops.at("pd").l[2].N, 8u);
  EXPECT_EQ(ops.at("all").l[2].N, 16u);
  FreeNumberOperators(&ops);
  EXPECT_TRUE(ops.empty());
}

TEST(AtomicNumberOperators, GroupCountsSharedStatesOnce) {
  // 3d_Up lies inside 3d: the group holds the ten states of 3d, each once.
  const OrbitalGroupList groups{{"d", {"3d_Up", "3d", "3d_Dn"}}};
  NumberOperatorMap ops;
  ASSERT_EQ(AtomicNumberOperators({"2p", "3d"}, groups, &ops), 0);
  EXPECT_EQ(ops.at("d").l[2].N, 10u);
  FreeNumberOperators(&ops);
}

TEST(AtomicNumberOperators, NumberOperatorsRefuseListsNoOperatorHolds) {
  struct Case {
    std::vector<std::string> names;
    const char* message;
  };
  const Case cases[] = {
      {{"3d", "Fe"},
       "Error in AtomicNumberOperators: orbital \"Fe\" could not be interpreted as an orbital\n"},
      {{"0a"}, "Error in AtomicNumberOperators: orbital \"0a\" could not be interpreted as an orbital\n"},
      {{"32768a", "1a"}, "Error in AtomicNumberOperators: 32769 modes, an operator holds at most 32768\n"},
  };
  for (const Case& c : cases) {
    NumberOperatorMap ops;
    int status = 0;
    EXPECT_EQ(CapturedStdout([&] { status = AtomicNumberOperators(c.names, {}, &ops); }), c.message);
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(ops.empty());
  }
}

}  // namespace
