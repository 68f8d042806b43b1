// Option lists: shape tests, case-insensitive matching, typed storage and the errors.
#include <gmock/gmock.h>

#include <cstdlib>

#include "LuaTestState.h"
#include "script/LuaArrays.h"
#include "script/LuaOptions.h"

using ::testing::EndsWith;
using ::testing::HasSubstr;

using LuaOptions = LuaTestState;

TEST_F(LuaOptions, ListShapeTest) {
  const struct {
    const char* value;
    int want;
  } cases[] = {{"{}", 1},
               {"{{'a', 1}}", 1},
               {"{{'a', 1}, {'b', {}}}", 1},
               {"{{1, 2}}", 0},
               {"{{'a', 1, 2}}", 0},
               {"{{'a', nil}}", 0},
               {"{'a', 1}", 0},
               {"5", 0}};
  for (const auto& c : cases) {
    const std::string chunk = std::string("return ") + c.value;
    ASSERT_EQ(luaL_dostring(L, chunk.c_str()), LUA_OK);
    lua_pushinteger(L, 99);  // the test must work at any index and leave the stack alone
    EXPECT_EQ(LuaTestOptionsList(L, -2), c.want) << c.value;
    EXPECT_EQ(lua_gettop(L), 2);
    lua_settop(L, 0);
  }
}

TEST_F(LuaOptions, NamesMatchWithoutCaseLaterPairsWin) {
  uint32_t nBits = 1, alias = 1;
  double tau = 0;
  bool flagZero = false, flagFalse = true;
  int32_t shift = 0;
  uint16_t small = 0;
  uint8_t tiny = 0;
  const char* file = "default";
  LuaOptionsType options[] = {{"NBitsKey", "uint32_t", &nBits},
                              {"nbitskey", "uint32_t", &alias},  // the same name twice: both written
                              {"Tau", "double", &tau},
                              {"Zero", "bool", &flagZero},
                              {"False", "bool", &flagFalse},
                              {"Shift", "int", &shift},
                              {"Small", "uint16_t", &small},
                              {"Tiny", "uint8_t", &tiny},
                              {"File", "char*", &file},
                              {nullptr, nullptr, nullptr}};
  const std::string error =
      Run("F({{'NBITSKEY', 3}, {'nBitsKey', 5}, {'tau', '0.5'}, {'zero', 0}, {'false', false}, {'shift', -2},"
          "  {'small', 65537}, {'tiny', 258}, {'file', 12}})",
          [&](lua_State* S) { return LuaCheckOptions(S, 1, options); });
  EXPECT_EQ(error, "");
  EXPECT_EQ(nBits, 5u);
  EXPECT_EQ(alias, 5u);
  EXPECT_EQ(tau, 0.5);
  EXPECT_TRUE(flagZero);
  EXPECT_FALSE(flagFalse);
  EXPECT_EQ(shift, -2);
  EXPECT_EQ(small, 1);
  EXPECT_EQ(tiny, 2);
  EXPECT_STREQ(file, "12");
  EXPECT_EQ(Run("F({})", [&](lua_State* S) { return LuaCheckOptions(S, 1, options); }), "");
}

TEST_F(LuaOptions, ShapeAndNameErrors) {
  const char* file = nullptr;
  uint32_t nBits = 0;
  LuaOptionsType options[] = {
      {"file", "char*", &file}, {"NBitsKey", "uint32_t", &nBits}, {nullptr, nullptr, nullptr}};
  const struct {
    const char* call;
    const char* error;
  } cases[] = {
      {"F({'file', 'x'})", "Error in option 1, Options should be a LIST of two elements"},
      {"F({{'file', 'x'}, {'NBitsKey', nil}})",
       "Error in option 2, Options should be a list of TWO elements"},
      {"F({{1, 'x'}})",
       "Error in option 1, Options should be a list of two elements of the form {\"NAME\",value}"},
      {"F({{'', 'x'}})", "Error in option 1, Unrecognized option \"\""},
      {"F({{'NBitsKey', 'x'}})", "bad argument #-1 to 'F' (number expected, got string)"},
      {"F(5)", "bad argument #1 to 'F' (table expected, got number)"},
  };
  for (const auto& c : cases)
    EXPECT_THAT(Run(c.call, [&](lua_State* S) { return LuaCheckOptions(S, 1, options); }), HasSubstr(c.error))
        << c.call;

  const std::string error =
      Run("F({{'file', 'a'}, {'Bits', 3}})", [&](lua_State* S) { return LuaCheckOptions(S, 1, options); });
  EXPECT_THAT(error,
              HasSubstr("F: Error in option 2, Unrecognized option \"Bits\"\n Possible values for options "
                        "are:\n"));
  EXPECT_THAT(error, EndsWith("\nfile [char*]\nNBitsKey [uint32_t]\n"));
}

TEST_F(LuaOptions, CountsCanBeRangeChecked) {
  uint32_t nBits = 7, mask = 0;
  LuaOptionsType options[] = {
      {"NBitsKey", "uint32_t", &nBits, 1, 31}, {"Mask", "uint32_t", &mask}, {nullptr, nullptr, nullptr}};
  EXPECT_EQ(Run("F({{'Mask', -1}, {'NBitsKey', 20}})",
                [&](lua_State* S) { return LuaCheckOptions(S, 1, options); }),
            "");
  EXPECT_EQ(mask, 4294967295u);
  EXPECT_EQ(nBits, 20u);
  for (const char* call : {"F({{'NBitsKey', -1}})", "F({{'NBitsKey', 32}})", "F({{'NBitsKey', 0/0}})"})
    EXPECT_THAT(Run(call, [&](lua_State* S) { return LuaCheckOptions(S, 1, options); }),
                HasSubstr("F: Error in option 1, \"NBitsKey\" should be an integer from 1 to 31"))
        << call;
  EXPECT_EQ(nBits, 20u);
}

TEST_F(LuaOptions, AllocatedValuesBelongToTheCallerOrAreUndone) {
  uint32_t* triple = nullptr;
  DeterminantRestrictionType restriction{};
  uint32_t nBits = 0;
  LuaOptionsType options[] = {{"Triple", "array-uint32_t-3", &triple},
                              {"Restrictions", "DeterminantRestrictionType", &restriction},
                              {"NBitsKey", "uint32_t", &nBits},
                              {nullptr, nullptr, nullptr}};
  EXPECT_EQ(Run("F({{'Triple', {9, 9, 9}}, {'Triple', {1, 2, 3}}, {'Restrictions', {2, 0, {'11', 1, 1}}}})",
                [&](lua_State* S) { return LuaCheckOptions(S, 1, options); }),
            "");
  ASSERT_NE(triple, nullptr);
  EXPECT_EQ(triple[0], 1u);
  EXPECT_EQ(triple[2], 3u);
  EXPECT_EQ(restriction.count, 1u);
  EXPECT_EQ(restriction.masks[0][0], 0xC0);
  std::free(triple);
  LuaFreeRestrictionArrays(&restriction);

  triple = nullptr;
  EXPECT_EQ(Run("F({{'Triple', {1, 2}}})", [&](lua_State* S) { return LuaCheckOptions(S, 1, options); }), "");
  EXPECT_EQ(triple, nullptr);

  // An error in a later pair restores what earlier pairs allocated (checked for leaks
  // under the sanitizer build).
  EXPECT_THAT(Run("F({{'Triple', {1, 2, 3}}, {'Restrictions', {2, 0, {'11', 1, 1}}}, {'NBitsKey', 'x'}})",
                  [&](lua_State* S) { return LuaCheckOptions(S, 1, options); }),
              HasSubstr("number expected"));
  EXPECT_EQ(triple, nullptr);
  EXPECT_EQ(restriction.count, 0u);
}

TEST_F(LuaOptions, FindOneOptionAndReadVariables) {
  void* found = nullptr;
  ASSERT_EQ(Run("F({{'Tau', 1}, 'junk', {'tau', 2}, {'Tau', 3, 4}, {'Tau', 5}})",
                [&](lua_State* S) {
                  found = LuaFindOptionsInTable(S, 1, "Tau", "double");
                  return 0;
                }),
            "");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(*static_cast<double*>(found), 5);
  std::free(found);

  const char* text = nullptr;
  ASSERT_EQ(Run("F({{7, 42}}, 5)",
                [&](lua_State* S) {
                  text = static_cast<const char*>(LuaFindOptionsInTable(S, 1, "7", "char*"));
                  found = LuaFindOptionsInTable(S, 2, "7", "char*");
                  return 0;
                }),
            "");
  EXPECT_STREQ(text, "42");
  EXPECT_EQ(found, nullptr);

  EXPECT_THAT(Run("F(1)",
                  [&](lua_State* S) {
                    LuaReturnVariableType(S, 1, "float");
                    return 0;
                  }),
              HasSubstr("Error while reading variable type from stack. Type \"float\" not recognized"));
}

TEST_F(LuaOptions, ShallowCopySharesNestedTables) {
  ASSERT_EQ(luaL_dostring(L, "src = {1, {2}, x = 'y'}"), LUA_OK);
  lua_getglobal(L, "src");
  shallowtablecopy(L, 1);
  lua_setglobal(L, "copy");
  ASSERT_EQ(luaL_dostring(L, "return copy ~= src and copy[2] == src[2] and copy[1] == 1 and copy.x == 'y'"),
            LUA_OK);
  EXPECT_TRUE(lua_toboolean(L, -1));
}

// A "Vector" option holds doubles while every imaginary part is negligible, else complex
// pairs; a later pair replaces (and releases) an earlier block, a failed list leaves none.
TEST_F(LuaOptions, VectorOptionKeepsItsKind) {
  LuaOptionsVector v{};
  LuaOptionsType options[] = {{"V", "Vector", &v}, {nullptr, nullptr, nullptr}};
  ASSERT_EQ(Run("F({{'v', {1, C(2, 0)}}, {'V', {0, 12}}})",
                [&](lua_State* S) { return LuaCheckOptions(S, 1, options); }),
            "");
  ASSERT_EQ(v.count, 2u);
  EXPECT_EQ(v.QComplex, 0u);
  EXPECT_EQ(static_cast<double*>(v.data)[1], 12.0);
  std::free(v.data);
  v = LuaOptionsVector{};
  ASSERT_EQ(Run("F({{'V', {1, C(0, 1e-3)}}})", [&](lua_State* S) { return LuaCheckOptions(S, 1, options); }),
            "");
  ASSERT_EQ(v.QComplex, 1u);
  EXPECT_EQ(static_cast<Complex16*>(v.data)[1].im, 1e-3);
  std::free(v.data);
  v = LuaOptionsVector{};
  EXPECT_THAT(Run("F({{'V', {1, 'x'}}})", [&](lua_State* S) { return LuaCheckOptions(S, 1, options); }),
              HasSubstr("Error in reading complex table"));
  EXPECT_EQ(v.data, nullptr);
  EXPECT_EQ(v.count, 0u);
}
