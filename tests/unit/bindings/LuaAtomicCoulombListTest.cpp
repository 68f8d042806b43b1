// The list builder of Slater integrals and unit operators: one operator per integral and k, each
// the terms of that k alone; weighted by the integrals they sum to the atomic Coulomb operator; the
// values-only form with its printed selection.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "bindings/LuaAtomicCoulombList.h"
#include "bindings/LuaOperator.h"
#include "builders/BuilderTestUtil.h"
#include "builders/CoulombOperators.h"
#include "operator/Operator.h"
#include "operator/OperatorAlgebra.h"
#include "script/ContainerConvert.h"
#include "script/LuaTestState.h"
#include "script/ScriptTypeNames.h"
#include "slater/AtomicCoulombOperators.h"

namespace {

using builder_test::Dense;
using builder_test::ManyBody;
using builder_test::MaxDiff;
using Vec = std::vector<double>;

// Prepares two radial functions on a common grid, with the modes that belong to each. The tests
// pass them with the values -1 and -2, which go with 2 and 4 modes, 6 in all.
class LuaAtomicCoulombList : public LuaTestState {
 protected:
  void SetUp() override {
    LuaTestState::SetUp();
    // Operators handed to Lua are recognised by this metatable, so it has to be registered before
    // a test pushes or checks one. The pop leaves the stack balanced.
    luaL_newmetatable(L, kOperatorTypeName);
    luaL_setfuncs(L, Operator_meta, 0);
    lua_pop(L, 1);
    // The quadratic spacing packs points near zero: the first step is about 0.005, the last about
    // 0.76, and the grid ends at 30.
    for (unsigned i = 0; i < grid.size(); ++i) grid[i] = 30.0 * (i / 79.0) * (i / 79.0);
    for (int f = 0; f < 2; ++f) {
      // Each table is twice as long as the grid. The loop fills the first half and the second half
      // stays zero.
      Vec t(2 * grid.size(), 0.0);
      for (std::size_t i = 0; i < grid.size(); ++i)
        t[i] = f == 0 ? 2 * grid[i] * std::exp(-grid[i]) : grid[i] * grid[i] * std::exp(-grid[i] / 2);
      tables.push_back(t);
    }
  }
  Vec grid = Vec(80);
  std::vector<Vec> tables;
  uint16_t s[2] = {0, 1}, p[4] = {2, 3, 4, 5};
  // These pointers refer to the arrays of this same object, so they are valid as long as the
  // fixture lives.
  uint16_t* modes[2] = {s, p};
};

TEST_F(LuaAtomicCoulombList, UnitOperatorsPerIntegralAndK) {
  std::vector<Vec> values;
  std::vector<Dense> units;
  ASSERT_EQ(
      Run("F()",
          [&](lua_State* S) {
            EXPECT_EQ(
                CreateListOperatorAtomicURelativistic(6, tables, grid, {-1, -2}, modes, false, S, false), 0);
            // Two lists are pushed, the integrals at index 1 and the unit operators at index 2.
            EXPECT_EQ(lua_gettop(S), 2);
            const std::size_t n = lua_rawlen(S, 1);
            for (std::size_t i = 1; i <= n; ++i) {
              lua_rawgeti(S, 1, static_cast<int>(i));
              std::vector<double> v;
              lua_check(S, -1, v);
              values.push_back(v);
              lua_pop(S, 1);
            }
            for (std::size_t i = 1; i <= lua_rawlen(S, 2); ++i) {
              lua_rawgeti(S, 2, static_cast<int>(i));
              // The operator is turned into a dense matrix while it is still on the stack, because
              // Lua may collect it once it is popped.
              units.push_back(ManyBody(*LuaCheckOperator(S, -1), 6, 2));
              lua_pop(S, 1);
            }
            return 0;
          }),
      "");
  ASSERT_EQ(values.size(), 4u);
  EXPECT_EQ(values[3].size(), 2u);
  // Three integrals have one k each and the last has two, so there are 3 + 2 = 5 operators for 4
  // lists of values.
  ASSERT_EQ(units.size(), 5u);
  // The last two belong to (1, 1, 1, 1) with k = 0 and k = 2.
  for (int m = 0; m < 2; ++m) {
    // A weight of one for a single k and zero for the other picks out that term: {1, 0} for k = 0
    // and {0, 1} for k = 2.
    const double unit[2] = {m == 0 ? 1.0 : 0.0, m == 1 ? 1.0 : 0.0};
    OperatorType op;
    EXPECT_EQ(
        CreateOperatorAtomicURelativisticOneIntegral(6, -2, -2, -2, -2, p, p, p, p, unit, 1, 1, 1, 1, &op),
        0);
    EXPECT_LT(MaxDiff(units[3 + m], ManyBody(op, 6, 2)), 1e-14);
    FreeOperator(&op);
  }
  // Weighted by their integrals they give the atomic Coulomb operator.
  OperatorType full;
  ASSERT_EQ(CreateOperatorAtomicURelativistic(6, tables, grid, {-1, -2}, modes, &full, false), 0);
  // The operators are numbered straight through while the values are grouped by integral, so
  // units[3] and units[4] take values[3][0] and values[3][1].
  Dense sum = builder_test::Lin(units[0], values[0][0], units[1], values[1][0]);
  sum = builder_test::Lin(sum, 1.0, units[2], values[2][0]);
  sum = builder_test::Lin(sum, 1.0, units[3], values[3][0]);
  sum = builder_test::Lin(sum, 1.0, units[4], values[3][1]);
  EXPECT_LT(MaxDiff(sum, ManyBody(full, 6, 2)), 1e-12);
  FreeOperator(&full);
}

TEST_F(LuaAtomicCoulombList, ValuesOnlyWithASelection) {
  std::string text;
  // The four numbers fill the first stack places, so that the selection is argument 5 and the
  // pushed list lands at index 6.
  ASSERT_EQ(
      Run("F(1, 2, 3, 4, {1, 2, 2, 1, 1})",
          [&](lua_State* S) {
            text = CapturedStdout([&] {
              EXPECT_EQ(
                  CreateListOperatorAtomicURelativistic(6, tables, grid, {-1, -2}, modes, false, S, true), 0);
            });
            EXPECT_EQ(lua_gettop(S), 6);
            // The selection affects the printed text, not the result: all four integrals are
            // returned.
            EXPECT_EQ(lua_rawlen(S, 6), 4u);
            return 0;
          }),
      "");
  // (0, 0, 1, 1) and (0, 1, 0, 1) hold both functions.
  EXPECT_EQ(text, "{2, 1\n 3, 1\n }\n");
  ASSERT_EQ(Run("F()",
                [&](lua_State* S) {
                  EXPECT_EQ(
                      CreateListOperatorAtomicURelativistic(6, tables, grid, {-1, -2}, modes, false, S, true),
                      0);
                  // With the last argument true the list of operators is left out, so a single
                  // list is pushed.
                  EXPECT_EQ(lua_gettop(S), 1);
                  return 0;
                }),
            "");
  // A list that cannot be made pushes nothing.
  ASSERT_EQ(Run("F()",
                [&](lua_State* S) {
                  // A grid of one point does not fit the tables, and the call reports this by
                  // returning 1. Its output is captured to keep it out of the test log.
                  CapturedStdout([&] {
                    EXPECT_EQ(CreateListOperatorAtomicURelativistic(6, tables, Vec{1.0}, {-1}, modes, false,
                                                                    S, false),
                              1);
                  });
                  EXPECT_EQ(lua_gettop(S), 0);
                  return 0;
                }),
            "");
}

}  // namespace
