// The engine side of index dictionaries: the state count of a list of names.
#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"
#include "angular/AtomicIndices.h"

namespace {

TEST(AtomicIndices, StateCountSkipsUnreadableNames) {
  EXPECT_EQ(AtomicIndicesStateCount({"3d", "Fe", "2p3/2", "40000a", "L_30000a"}), 10 + 4 + 70000);
  EXPECT_EQ(firstStatelessOrbital({"3d", "2p"}), -1);
  EXPECT_EQ(firstStatelessOrbital({"3d", "Fe"}), 1);
}

}  // namespace
