// Vectors and maps read from, written to and tested on script values.
#include <gmock/gmock.h>

#include <map>
#include <vector>

#include "LuaTestState.h"
#include "script/ContainerConvert.h"

using ::testing::HasSubstr;

using ContainerConvert = LuaTestState;

namespace {
using Doubles = std::vector<double>;
using Nested = std::vector<std::vector<double>>;
using DoubleMap = std::map<std::string, std::vector<double>>;
}  // namespace

// Passes script values to C++ readers and type tests, and C++ containers back to script code. The
// reading tests build a call of F, whose body is the lambda given to Run; Run returns an empty
// string on success and the error text otherwise, so results are compared only after the call has
// ended. The type tests and the pushing test skip Run and work on the stack of the fixture's state
// L directly, which is why they keep track of stack positions.
TEST_F(ContainerConvert, VectorsFromOneValueOrAList) {
  const struct {
    const char* value;
    Doubles flat;
    Nested nested;
  } cases[] = {
      {"5", {5}, {{5}}},
      {"{1, 2, 3}", {1, 2, 3}, {{1}, {2}, {3}}},
      {"{}", {}, {}},
      {"{'1.5', 2}", {1.5, 2}, {{1.5}, {2}}},
  };
  for (const auto& c : cases) {
    Doubles flat = {42};  // previous contents are discarded
    Nested nested = {{42}};
    const std::string chunk = std::string("F(") + c.value + ")";
    ASSERT_EQ(Run(chunk.c_str(),
                  [&](lua_State* S) {
                    // The same argument is read twice, so the first read must leave it unchanged
                    // at index 1. As a nested vector, each plain number becomes a row of its own:
                    // {1, 2, 3} gives {{1}, {2}, {3}}.
                    lua_check(S, 1, flat);
                    lua_check(S, 1, nested);
                    return 0;
                  }),
              "")
        << c.value;
    EXPECT_EQ(flat, c.flat) << c.value;
    EXPECT_EQ(nested, c.nested) << c.value;
  }
  Nested nested;
  ASSERT_EQ(Run("F({{1, 2}, {3}})",
                [&](lua_State* S) {
                  lua_check(S, 1, nested);
                  return 0;
                }),
            "");
  EXPECT_EQ(nested, (Nested{{1, 2}, {3}}));
}

TEST_F(ContainerConvert, VectorsOfOtherElements) {
  std::vector<Complex16> z;
  std::vector<std::string> texts;
  std::vector<unsigned short> modes;
  std::vector<int> ints;
  // The four arguments cover a plain number among complex values, a number turned into text, the
  // largest unsigned short, and a single value that becomes a list of one.
  ASSERT_EQ(Run("F({1, C(0, 2)}, {'a', 3}, {65535, 2}, -4)",
                [&](lua_State* S) {
                  lua_check(S, 1, z);
                  lua_check(S, 2, texts);
                  lua_check(S, 3, modes);
                  lua_check(S, 4, ints);
                  return 0;
                }),
            "");
  ASSERT_EQ(z.size(), 2u);
  EXPECT_EQ(z[0].re, 1);
  EXPECT_EQ(z[1].im, 2);
  EXPECT_EQ(texts, (std::vector<std::string>{"a", "3"}));
  EXPECT_EQ(modes, (std::vector<unsigned short>{65535, 2}));
  EXPECT_EQ(ints, (std::vector<int>{-4}));
  // A value beyond the element type is refused, not cut to its low bits.
  EXPECT_THAT(
      Run("F({65537, 2})",
          [&](lua_State* S) {
            lua_check(S, 1, modes);
            return 0;
          }),
      HasSubstr("bad argument #1 to 'F' (element 1: integer expected, got 65537 (outside 0..65535))"));
  // The element number in the message counts from 1, as script code does, so the empty table is
  // element 2.
  EXPECT_THAT(Run("F({1, {}})",
                  [&](lua_State* S) {
                    lua_check(S, 1, z);
                    return 0;
                  }),
              HasSubstr("bad argument #1 to 'F' (element 2: number or Complex expected, got table)"));
}

TEST_F(ContainerConvert, MapsFromPairLists) {
  // A map is given as a list of pairs or as one bare pair. An empty pair is skipped, a numeric key
  // becomes text, a single number becomes a vector of one, and of two pairs with the same key the
  // first wins.
  const struct {
    const char* value;
    DoubleMap want;
  } cases[] = {
      {"{{'a', {1, 2}}, {}, {'b', 3}}", {{"a", {1, 2}}, {"b", {3}}}},
      {"{'a', {1, 2}}", {{"a", {1, 2}}}},
      {"{{'a', {1}}, {'a', {2}}}", {{"a", {1}}}},
      {"{{7, {1}}}", {{"7", {1}}}},
      {"{}", {}},
  };
  for (const auto& c : cases) {
    DoubleMap map;
    const std::string chunk = std::string("F(") + c.value + ")";
    ASSERT_EQ(Run(chunk.c_str(),
                  [&](lua_State* S) {
                    lua_check(S, 1, map);
                    return 0;
                  }),
              "")
        << c.value;
    EXPECT_EQ(map, c.want) << c.value;
  }
  DoubleMap kept = {{"a", {9}}};
  ASSERT_EQ(Run("F({'a', 1})",
                [&](lua_State* S) {
                  lua_check(S, 1, kept);
                  return 0;
                }),
            "");
  EXPECT_EQ(kept, (DoubleMap{{"a", {9}}}));  // previous entries are kept and win

  // A wrong pair is reported by its position, counted from 1, and its length; a bare pair has no
  // position, so {'a', 1, 2} gives just "Entry has 3 elements."
  const struct {
    const char* value;
    const char* error;
  } errors[] = {
      {"{{'a'}}", "Entry 1 has 1 elements."},
      {"{{'a', 1}, {'b', 2, 3}}", "Entry 2 has 3 elements."},
      {"{'a', 1, 2}", "Entry has 3 elements."},
      {"'a'", "bad argument #1 to 'F' (table expected, got string)"},
      {"{{'a', 'x'}}", "number expected, got string"},
  };
  for (const auto& c : errors) {
    DoubleMap map;
    const std::string chunk = std::string("F(") + c.value + ")";
    EXPECT_THAT(Run(chunk.c_str(),
                    [&](lua_State* S) {
                      lua_check(S, 1, map);
                      return 0;
                    }),
                HasSubstr(c.error))
        << c.value;
  }
}

TEST_F(ContainerConvert, TypeTestsLeaveTheStackAlone) {
  const struct {
    const char* value;
    // One expected answer per type test, in the order of the calls below. An empty table fails
    // them all, although the readers accept it as an empty container. The numeric text '2' passes
    // as a number while 'x' does not.
    bool doubles, complexes, nested, map, map3;
  } cases[] = {
      {"5", true, true, true, false, false},
      {"{}", false, false, false, false, false},
      {"{1, '2'}", true, true, true, true, false},  // also one pair {key, value}
      {"{1, 'x'}", false, false, false, false, false},
      {"{1, C(0, 1)}", false, true, false, false, false},
      {"{{1, 2}, 3}", false, false, true, false, false},
      {"{{'a', {1, 2}}}", false, false, false, true, false},
      {"{{'a', {1, 2, 3}}}", false, false, false, true, true},
      {"{'a', {1, 2, 3}}", false, false, false, true, true},
      {"{{'a', {1, 2, 3}}, {'b', 'x'}}", false, false, false, false, false},
      {"{{'a', 5}}", false, false, false, true, false},
  };
  for (const auto& c : cases) {
    // The value sits between two strings, so that index 2 and index -2 both name it and a test
    // that reads or pops a neighbour would show.
    const std::string chunk = std::string("return 'below', ") + c.value + ", 'above'";
    ASSERT_EQ(luaL_dostring(L, chunk.c_str()), LUA_OK);
    EXPECT_EQ(luaL_isType(L, 2, Doubles()), c.doubles) << c.value;
    EXPECT_EQ(luaL_isType(L, 2, std::vector<Complex16>()), c.complexes) << c.value;
    EXPECT_EQ(luaL_isType(L, 2, Nested()), c.nested) << c.value;
    EXPECT_EQ(luaL_isType(L, -2, DoubleMap()), c.map) << c.value;
    // The trailing 3 also constrains the length of the mapped vectors: {1, 2} and the single
    // number 5 fail here although they pass the plain map test, while {1, 2, 3} passes.
    EXPECT_EQ((luaL_isType<std::string, double>(L, 2, DoubleMap(), 3)), c.map3) << c.value;
    EXPECT_EQ(lua_gettop(L), 3);
    EXPECT_STREQ(lua_tostring(L, 3), "above");
    // Empties the stack, since index 2 in the next round counts from the bottom.
    lua_settop(L, 0);
  }
}

TEST_F(ContainerConvert, ContainersPushedAsTables) {
  // A complex value without an imaginary part arrives as a plain number and {0, 2} as a userdata;
  // the empty second row becomes an empty table.
  lua_push(L, std::vector<std::vector<Complex16>>{{{1, 0}, {0, 2}}, {}});
  lua_setglobal(L, "z");
  lua_push(L, std::map<std::string, std::vector<unsigned short>>{{"d", {0, 1}}, {"p", {2}}});
  lua_setglobal(L, "m");
  const double values[] = {0.5, 1.5};
  lua_push<double>(L, values, 2);
  lua_setglobal(L, "a");
  lua_push(L, std::vector<std::string>{"x", "y"});
  lua_setglobal(L, "s");
  // The entries of m are counted with pairs because # does not count text keys. The stack is empty
  // before this chunk, as each push was taken off by lua_setglobal, so the nine results stand at
  // indices 1 to 9.
  ASSERT_EQ(luaL_dostring(L,
                          "local n = 0; for _ in pairs(m) do n = n + 1 end\n"
                          "return #z, type(z[1][1]), type(z[1][2]), #z[2], n, m.d[2], #m.p, a[2], s[2]"),
            LUA_OK);
  EXPECT_EQ(lua_tointeger(L, 1), 2);
  EXPECT_STREQ(lua_tostring(L, 2), "number");
  EXPECT_STREQ(lua_tostring(L, 3), "userdata");
  EXPECT_EQ(lua_tointeger(L, 4), 0);
  EXPECT_EQ(lua_tointeger(L, 5), 2);
  EXPECT_EQ(lua_tointeger(L, 6), 1);
  EXPECT_EQ(lua_tointeger(L, 7), 1);
  EXPECT_EQ(lua_tonumber(L, 8), 1.5);
  EXPECT_STREQ(lua_tostring(L, 9), "y");
}
