// Script index lists with kappas and tables of number lists for the Slater-integral functions:
// what they read, and the errors of malformed tables, with nothing left allocated.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bindings/LuaSlaterArrays.h"
#include "script/LuaTestState.h"

namespace {

class LuaSlaterArrays : public LuaTestState {};

TEST_F(LuaSlaterArrays, IndexListsWithKappas) {
  std::vector<int> kappas;
  uint16_t** indices = nullptr;
  unsigned count = 0;
  ASSERT_EQ(Run("F({{0, 1}, {2, 3, 4, 5}, {6, 65535}, kappas = {-1, -2, 1}})",
                [&](lua_State* S) {
                  count = GetIndices(S, 1, kappas, indices);
                  return 0;
                }),
            "");
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(kappas, (std::vector<int>{-1, -2, 1}));
  EXPECT_EQ(indices[1][3], 5u);
  EXPECT_EQ(indices[2][1], 65535u);
  for (unsigned i = 0; i < count; ++i) std::free(indices[i]);
  std::free(indices);
}

TEST_F(LuaSlaterArrays, MalformedIndexListsAreArgumentErrors) {
  const char* chunks[] = {
      "F({{0, 1}})",                           // no kappas
      "F({{0, 1}, kappas = {'x'}})",           // kappas not integers
      "F({{0, 1}, {2, 'y'}, kappas = {-1}})",  // a list with a word, after one list was read
      "F(3)",
  };
  for (const char* chunk : chunks) {
    std::vector<int> kappas;
    uint16_t** indices = nullptr;
    const std::string error = Run(chunk, [&](lua_State* S) {
      GetIndices(S, 1, kappas, indices);
      return 0;
    });
    EXPECT_NE(error, "") << chunk;
    EXPECT_EQ(indices, nullptr) << chunk;
  }
}

TEST_F(LuaSlaterArrays, TablesOfNumberLists) {
  std::vector<std::vector<double>> rows;
  ASSERT_EQ(Run("F({{1, 2.5}, {}, {-3}})",
                [&](lua_State* S) {
                  rows = luaL_check2DArray_double(S, 1);
                  return 0;
                }),
            "");
  EXPECT_EQ(rows, (std::vector<std::vector<double>>{{1, 2.5}, {}, {-3}}));
  EXPECT_NE(
      Run("F(1)", [&](lua_State* S) { return static_cast<int>(luaL_check2DArray_double(S, 1).size()); }), "");
  EXPECT_NE(Run("F({{1}, {'a'}})",
                [&](lua_State* S) { return static_cast<int>(luaL_check2DArray_double(S, 1).size()); }),
            "");
}

}  // namespace
