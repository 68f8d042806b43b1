// Option lists: shape tests, case-insensitive matching, typed storage and the errors.
#include <gmock/gmock.h>

#include <cstdint>
#include <cstdlib>

#include "LuaTestState.h"
#include "script/LuaArrays.h"
#include "script/LuaOptions.h"

using ::testing::EndsWith;
using ::testing::HasSubstr;

using LuaOptions = LuaTestState;

// Runs Lua chunks against the option-list readers and checks what reaches the C++ variables. For
// LuaCheckOptions, a test builds a table of rows, each holding a name, a type string and the
// address of a variable, closed by an all-null row, and calls the reader from the body that Run
// installs as F. Run gives back an empty string on success and the Lua error text otherwise, so a
// refused list shows up as text to match. Arrays and vectors arrive as heap blocks that the test
// owns afterwards and releases with std::free.
TEST_F(LuaOptions, ListShapeTest) {
  const struct {
    const char* value;
    // 1 when every entry is a table of exactly two elements led by a string. The empty list passes
    // because no entry breaks the rule, and {'a', nil} fails because a nil leaves no second
    // element.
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
    // The chunk returns the value, so it stays in stack slot 1; the integer pushed next takes slot
    // 2, which makes -2 the value under test.
    const std::string chunk = std::string("return ") + c.value;
    ASSERT_EQ(luaL_dostring(L, chunk.c_str()), LUA_OK);
    lua_pushinteger(L, 99);  // the test must work at any index and leave the stack alone
    EXPECT_EQ(LuaTestOptionsList(L, -2), c.want) << c.value;
    EXPECT_EQ(lua_gettop(L), 2);
    // Empties the stack so that the next value lands in slot 1 again and the depth check of 2
    // holds.
    lua_settop(L, 0);
  }
}

TEST_F(LuaOptions, NamesMatchWithoutCaseLaterPairsWin) {
  // The starting values differ from the expected results, so a variable that was never written
  // fails its check.
  uint32_t nBits = 1, alias = 1;
  double tau = 0;
  bool flagZero = false, flagFalse = true;
  int32_t shift = 0;
  uint16_t small = 0;
  uint8_t tiny = 0;
  const char* file = "default";
  // The address carries no type of its own, so the type string in each row must agree with the
  // variable it points to.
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
  // Both spellings of the first name match both of the first two rows: 3 is overwritten by 5, and
  // nBits and alias each end at 5.
  const std::string error =
      Run("F({{'NBITSKEY', 3}, {'nBitsKey', 5}, {'tau', '0.5'}, {'zero', 0}, {'false', false}, {'shift', -2},"
          "  {'small', 65535}, {'tiny', '255'}, {'file', 12}})",
          [&](lua_State* S) { return LuaCheckOptions(S, 1, options); });
  EXPECT_EQ(error, "");
  EXPECT_EQ(nBits, 5u);
  EXPECT_EQ(alias, 5u);
  EXPECT_EQ(tau, 0.5);
  // Lua counts only nil and false as false, so the number 0 sets the flag.
  EXPECT_TRUE(flagZero);
  EXPECT_FALSE(flagFalse);
  EXPECT_EQ(shift, -2);
  EXPECT_EQ(small, 65535);
  EXPECT_EQ(tiny, 255);
  EXPECT_STREQ(file, "12");
  EXPECT_EQ(Run("F({})", [&](lua_State* S) { return LuaCheckOptions(S, 1, options); }), "");
}

TEST_F(LuaOptions, ShapeAndNameErrors) {
  const char* file = nullptr;
  uint32_t nBits = 0;
  LuaOptionsType options[] = {
      {"file", "char*", &file}, {"NBitsKey", "uint32_t", &nBits}, {nullptr, nullptr, nullptr}};
  // The capitals in the first three messages mark the broken rule: an entry that is no list, a
  // wrong number of elements, or a first element that is no name. Option numbers count from 1.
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
      {"F({{'NBitsKey', 'x'}})", "bad argument #1 to 'F' (option \"NBitsKey\": number expected, got string)"},
      {"F({{'file', {}}})", "bad argument #1 to 'F' (option \"file\": string expected, got table)"},
      {"F(5)", "bad argument #1 to 'F' (table expected, got number)"},
  };
  // A substring match is needed because the message for an unknown name goes on with the list of
  // possible options.
  for (const auto& c : cases)
    EXPECT_THAT(Run(c.call, [&](lua_State* S) { return LuaCheckOptions(S, 1, options); }), HasSubstr(c.error))
        << c.call;

  // The sound first pair shows that the number in the message is the position of the failing pair.
  const std::string error =
      Run("F({{'file', 'a'}, {'Bits', 3}})", [&](lua_State* S) { return LuaCheckOptions(S, 1, options); });
  EXPECT_THAT(error,
              HasSubstr("F: Error in option 2, Unrecognized option \"Bits\"\n Possible values for options "
                        "are:\n"));
  // The listing keeps the order of the rows and ends before the null row.
  EXPECT_THAT(error, EndsWith("\nfile [char*]\nNBitsKey [uint32_t]\n"));
}

// An integer option is read as luaL_checkinteger reads it (cut toward zero) within its type's range
// and its declared range: nothing is wrapped into the low bits, NaN and the infinities are refused
// naming the option, and a refused list changes nothing.
TEST_F(LuaOptions, IntegersAreCutAndRefusedOutsideTheirRange) {
  uint32_t nBits = 7, count = 9;
  int32_t shift = 5;
  uint16_t small = 3;
  uint8_t tiny = 4;
  // The last two values of the first row are its inclusive limits, 1 to 31. Rows without them are
  // held to the range of their type alone.
  LuaOptionsType options[] = {
      {"NBitsKey", "uint32_t", &nBits, 1, 31}, {"Count", "uint32_t", &count}, {"Shift", "int", &shift},
      {"Small", "uint16_t", &small},           {"Tiny", "uint8_t", &tiny},    {nullptr, nullptr, nullptr}};
  const auto apply = [&](const char* call) {
    return Run(call, [&](lua_State* S) { return LuaCheckOptions(S, 1, options); });
  };
  // Values on the limits themselves are accepted, such as 31 for NBitsKey and 0 for Tiny.
  EXPECT_EQ(apply("F({{'Count', 4294967295}, {'NBitsKey', 31}, {'Shift', -2147483648}, {'Small', 65535}, "
                  "{'Tiny', 0}})"),
            "");
  EXPECT_EQ(count, 4294967295u);
  EXPECT_EQ(nBits, 31u);
  EXPECT_EQ(shift, INT32_MIN);
  EXPECT_EQ(small, 65535);
  EXPECT_EQ(tiny, 0);
  // A count computed in floating point: (Emax - Emin) / dE with -2.3, -0.6, 0.01 is 169.99999999999997.
  EXPECT_EQ(
      apply("F({{'Count', (-0.6 - -2.3) / 0.01}, {'Shift', -1.5}, {'Small', '2.5'}, {'NBitsKey', 20.5}, "
            "{'Tiny', 255.9}})"),
      "");
  // Rounding to nearest would give 170 here.
  EXPECT_EQ(count, 169u);
  // Cutting toward zero turns -1.5 into -1, where a floor would give -2.
  EXPECT_EQ(shift, -1);
  EXPECT_EQ(small, 2);
  EXPECT_EQ(nBits, 20u);
  // The range applies to the cut value: 255.9 becomes 255 and passes, although it is above 255 as
  // written.
  EXPECT_EQ(tiny, 255);

  const char* uint32 = "(option \"Count\": integer expected, got ";
  // The message quotes the number as given, before the cut: 0.5 is cut to 0, which is below 1, yet
  // the text says 0.5. Several cases sit one step outside a range; 65536 kept in 16 bits, for
  // instance, would turn into 0.
  const struct {
    const char* pair;
    const char* option;
    const char* got;
  } cases[] = {
      {"{'Count', -1}", uint32, "-1 (outside 0..4294967295)"},
      {"{'Count', 2^32}", uint32, "4294967296 (outside 0..4294967295)"},
      {"{'Count', 0/0}", uint32, "nan (not a number)"},
      {"{'Count', 1/0}", uint32, "inf (infinite)"},
      {"{'Shift', 2^31}", "(option \"Shift\": integer expected, got ",
       "2147483648 (outside -2147483648..2147483647)"},
      {"{'Small', 65536}", "(option \"Small\": integer expected, got ", "65536 (outside 0..65535)"},
      {"{'Tiny', 256}", "(option \"Tiny\": integer expected, got ", "256 (outside 0..255)"},
      {"{'Tiny', -1}", "(option \"Tiny\": integer expected, got ", "-1 (outside 0..255)"},
      {"{'NBitsKey', 32}", "(option \"NBitsKey\": integer expected, got ", "32 (outside 1..31)"},
      {"{'NBitsKey', 0.5}", "(option \"NBitsKey\": integer expected, got ", "0.5 (outside 1..31)"},
  };
  for (const auto& c : cases) {
    // The first pair is sound: a refused list leaves every variable as it was.
    const std::string call = std::string("F({{'Count', 1}, ") + c.pair + "})";
    EXPECT_THAT(apply(call.c_str()),
                HasSubstr(std::string("bad argument #1 to 'F' ") + c.option + c.got + ")"))
        << c.pair;
  }
  // These are still the values of the last accepted list, although every refused list began with a
  // valid Count of 1.
  EXPECT_EQ(count, 169u);
  EXPECT_EQ(nBits, 20u);

  // The three-element arrays are unsigned reads (to nearest), refused alike; variables read alone too.
  uint32_t* triple = nullptr;
  LuaOptionsType arrays[] = {{"Nk", "array-uint32_t-3", &triple}, {nullptr, nullptr, nullptr}};
  // The bad value is placed second, so the message must name element 2, counted from 1.
  for (const char* bad : {"-1", "0/0", "2^32"}) {
    const std::string call = std::string("F({{'Nk', {1, ") + bad + ", 1}}})";
    EXPECT_THAT(Run(call.c_str(), [&](lua_State* S) { return LuaCheckOptions(S, 1, arrays); }),
                HasSubstr("bad argument #1 to 'F' (option \"Nk\", element 2: integer expected, got"))
        << bad;
  }
  // The valid first element leaves no partly filled block behind.
  EXPECT_EQ(triple, nullptr);
  ASSERT_EQ(Run("F({{'Nk', {1, 2.5, 3.5}}})", [&](lua_State* S) { return LuaCheckOptions(S, 1, arrays); }),
            "");
  ASSERT_NE(triple, nullptr);
  // Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4, where a cut would give 2 and 3.
  EXPECT_EQ(triple[1], 2u);
  EXPECT_EQ(triple[2], 4u);
  std::free(triple);
  EXPECT_THAT(Run("F(-1)",
                  [&](lua_State* S) {
                    // The read raises the error for -1, so control never gets to the free. With no
                    // option involved, the message names only the argument.
                    std::free(LuaReturnVariableType(S, 1, "uint16_t"));
                    return 0;
                  }),
              HasSubstr("bad argument #1 to 'F' (integer expected, got -1 (outside 0..65535))"));
}

TEST_F(LuaOptions, AllocatedValuesBelongToTheCallerOrAreUndone) {
  uint32_t* triple = nullptr;
  DeterminantRestrictionType restriction{};
  uint32_t nBits = 0;
  LuaOptionsType options[] = {{"Triple", "array-uint32_t-3", &triple},
                              {"Restrictions", "DeterminantRestrictionType", &restriction},
                              {"NBitsKey", "uint32_t", &nBits},
                              {nullptr, nullptr, nullptr}};
  // Triple is given twice, but the caller receives one pointer and frees one block, the one from
  // the later pair.
  EXPECT_EQ(Run("F({{'Triple', {9, 9, 9}}, {'Triple', {1, 2, 3}}, {'Restrictions', {2, 0, {'11', 1, 1}}}})",
                [&](lua_State* S) { return LuaCheckOptions(S, 1, options); }),
            "");
  ASSERT_NE(triple, nullptr);
  EXPECT_EQ(triple[0], 1u);
  EXPECT_EQ(triple[2], 3u);
  EXPECT_EQ(restriction.count, 1u);
  // The two characters of '11' fill the mask from the top bit down: 1100 0000 is 0xC0.
  EXPECT_EQ(restriction.masks[0][0], 0xC0);
  std::free(triple);
  LuaFreeRestrictionArrays(&restriction);

  // The pointer still holds the freed address; it must be null for the next check to mean
  // anything.
  triple = nullptr;
  // Two elements for a three-element array raise no error and store nothing.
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
  // Entries that are no pair, here 'junk' and the three-element table, are passed over without an
  // error, and the last matching pair supplies the value.
  ASSERT_EQ(Run("F({{'Tau', 1}, 'junk', {'tau', 2}, {'Tau', 3, 4}, {'Tau', 5}})",
                [&](lua_State* S) {
                  found = LuaFindOptionsInTable(S, 1, "Tau", "double");
                  return 0;
                }),
            "");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(*static_cast<double*>(found), 5);
  // The value comes back in a block of its own, which the caller releases.
  std::free(found);

  const char* text = nullptr;
  // The number 7 as a name matches the text "7", and 42 is read as a string. The second argument
  // is no table, which gives null instead of an error.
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
  // The copy is left on top of the stack, where lua_setglobal takes it.
  shallowtablecopy(L, 1);
  lua_setglobal(L, "copy");
  // Lua compares tables by identity, so the outer tables must differ while the nested one must be
  // the same object.
  ASSERT_EQ(luaL_dostring(L, "return copy ~= src and copy[2] == src[2] and copy[1] == 1 and copy.x == 'y'"),
            LUA_OK);
  EXPECT_TRUE(lua_toboolean(L, -1));
}

// A "Vector" option holds doubles while every imaginary part is negligible, else complex
// pairs; a later pair replaces (and releases) an earlier block, a failed list leaves none.
TEST_F(LuaOptions, VectorOptionKeepsItsKind) {
  LuaOptionsVector v{};
  LuaOptionsType options[] = {{"V", "Vector", &v}, {nullptr, nullptr, nullptr}};
  // C(2, 0) is a Complex value whose imaginary part is zero, so it does not force complex storage.
  ASSERT_EQ(Run("F({{'v', {1, C(2, 0)}}, {'V', {0, 12}}})",
                [&](lua_State* S) { return LuaCheckOptions(S, 1, options); }),
            "");
  ASSERT_EQ(v.count, 2u);
  // QComplex tells which element type data points to, so it is checked before the cast.
  EXPECT_EQ(v.QComplex, 0u);
  EXPECT_EQ(static_cast<double*>(v.data)[1], 12.0);
  std::free(v.data);
  // Drops the freed pointer and old count before the variable is filled again.
  v = LuaOptionsVector{};
  ASSERT_EQ(Run("F({{'V', {1, C(0, 1e-3)}}})", [&](lua_State* S) { return LuaCheckOptions(S, 1, options); }),
            "");
  // An imaginary part of 1e-3 is not negligible, so the real element 1 is stored as a complex pair
  // too.
  ASSERT_EQ(v.QComplex, 1u);
  EXPECT_EQ(static_cast<Complex16*>(v.data)[1].im, 1e-3);
  std::free(v.data);
  v = LuaOptionsVector{};
  EXPECT_THAT(
      Run("F({{'V', {1, 'x'}}})", [&](lua_State* S) { return LuaCheckOptions(S, 1, options); }),
      HasSubstr("bad argument #1 to 'F' (option \"V\", element 2: number or Complex expected, got string)"));
  EXPECT_EQ(v.data, nullptr);
  EXPECT_EQ(v.count, 0u);
}
