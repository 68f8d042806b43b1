// Single-value conversions: complex numbers, argument errors, range-checked integers,
// userdata records.
#include <gmock/gmock.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>

#include "LuaTestState.h"
#include "script/LuaConvert.h"
#include "script/ScriptTypeNames.h"

using ::testing::HasSubstr;

using LuaConvert = LuaTestState;

TEST_F(LuaConvert, ComplexIsPlainNumberOnlyForZeroImaginaryPart) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    Complex16 z;
    bool userdata;
  } cases[] = {{{2, 0}, false}, {{2, -0.0}, false}, {{2, 1e-300}, true}, {{0, nan}, true}, {{-1, 3}, true}};
  for (const auto& c : cases) {
    lua_push(L, c.z);
    EXPECT_EQ(luaL_isudata(L, -1, kComplexTypeName), c.userdata) << c.z.re << " " << c.z.im;
    EXPECT_EQ(lua_type(L, -1), c.userdata ? LUA_TUSERDATA : LUA_TNUMBER);
    Complex16 back{};
    ASSERT_TRUE(LuaToComplex(L, -1, &back));
    EXPECT_EQ(back.re, c.z.re);
    if (!std::isnan(c.z.im)) {
      EXPECT_EQ(back.im, c.z.im);
    }
    lua_pop(L, 1);
  }
}

TEST_F(LuaConvert, ComplexReadAtItsOwnIndex) {
  Complex16 a{}, b{};
  const std::string error = Run("F(3, C(1.5, -2), 'above')", [&](lua_State* S) {
    lua_check(S, 1, a);
    lua_check(S, 2, b);
    return 0;
  });
  EXPECT_EQ(error, "");
  EXPECT_EQ(a.re, 3);
  EXPECT_EQ(a.im, 0);
  EXPECT_EQ(b.re, 1.5);
  EXPECT_EQ(b.im, -2);
  EXPECT_THAT(Run("F({})",
                  [&](lua_State* S) {
                    lua_check(S, 1, a);
                    return 0;
                  }),
              HasSubstr("bad argument #1 to 'F' (number or Complex expected, got table)"));
}

TEST_F(LuaConvert, ArgumentErrorsNameTheFunction) {
  double x = 0;
  bool flag = false;
  std::string text;
  EXPECT_THAT(Run("F('abc')",
                  [&](lua_State* S) {
                    lua_check(S, 1, x);
                    return 0;
                  }),
              HasSubstr("bad argument #1 to 'F' (number expected, got string)"));
  EXPECT_THAT(Run("F(1, 1)",
                  [&](lua_State* S) {
                    lua_check(S, 2, flag);
                    return 0;
                  }),
              HasSubstr("F: Error: Expected a boolean at position 2"));
  EXPECT_THAT(Run("F(1, {})",
                  [&](lua_State* S) {
                    lua_check(S, 2, text);
                    return 0;
                  }),
              HasSubstr("bad argument #2 to 'F' (string expected, got table)"));
  // A method call counts the object as argument 0, as the interpreter does.
  EXPECT_THAT(Run("local t = {F = F}; t:F('x')",
                  [&](lua_State* S) {
                    lua_check(S, 2, x);
                    return 0;
                  }),
              HasSubstr("bad argument #1 to 'F' (number expected, got string)"));
}

// An argument error about a value read out of nested tables names the argument that holds
// them and the path down to the value, whether the reader opened a scope at each level or
// only at the innermost; a value no argument holds gets no number rather than a wrong one.
TEST_F(LuaConvert, ElementErrorsNameTheArgumentAndThePath) {
  // Reads element j of element i of argument 2 as a number; scoped: a scope at both levels.
  const auto nested = [](lua_State* S, bool scoped, int i, int j) {
    if (scoped) {
      const LuaElementScope outer(S, 2, static_cast<size_t>(i));
      lua_rawgeti(S, 2, i);
      const LuaElementScope inner(S, -1, static_cast<size_t>(j));
      lua_rawgeti(S, -1, j);
      LuaCheckNumber(S, -1);
    } else {
      lua_rawgeti(S, 2, i);
      const LuaElementScope inner(S, -1, static_cast<size_t>(j));
      lua_rawgeti(S, -1, j);
      LuaCheckNumber(S, -1);
    }
    return 0;
  };
  for (bool scoped : {true, false})
    EXPECT_THAT(Run("F(1, {{0, 1}, {2, 'x'}}, 3)", [&](lua_State* S) { return nested(S, scoped, 2, 2); }),
                HasSubstr("bad argument #2 to 'F' (element 2, 2: number expected, got string)"))
        << scoped;

  const struct {
    const char* call;
    const char* error;
    std::function<int(lua_State*)> body;
  } cases[] = {
      // Another argument read while a scope is open is named alone.
      {"F({1}, 'x')", "bad argument #2 to 'F' (number expected, got string)",
       [](lua_State* S) {
         const LuaElementScope element(S, 1, 1);
         lua_rawgeti(S, 1, 1);
         LuaCheckNumber(S, 2);
         return 0;
       }},
      // A field read without a scope is found by its name.
      {"F(0, {kappas = {-1, 'x'}})", "bad argument #2 to 'F' (field \"kappas\", element 2: number expected",
       [](lua_State* S) {
         LuaRawField(S, 2, "kappas");
         const LuaElementScope element(S, -1, 2);
         lua_rawgeti(S, -1, 2);
         LuaCheckNumber(S, -1);
         return 0;
       }},
      // A plain value read without a scope cannot be traced to its argument.
      {"F({1, 'x'})", "bad argument to 'F' (number expected, got string)",
       [](lua_State* S) {
         lua_rawgeti(S, 1, 2);
         LuaCheckNumber(S, -1);
         return 0;
       }},
      // An argument left out keeps its number.
      {"F(1)", "bad argument #3 to 'F' (number expected, got no value)",
       [](lua_State* S) {
         lua_pushinteger(S, 7);
         LuaCheckNumber(S, 3);
         return 0;
       }},
      // A dispatcher that removed its own first argument shifts the numbers back.
      {"F('Name', 1, 'x')", "bad argument #3 to 'F' (number expected, got string)",
       [](lua_State* S) {
         lua_remove(S, 1);
         LuaShiftArgumentNumbers(S, 1);
         LuaCheckNumber(S, 2);
         return 0;
       }},
      // Called without a name (through pcall), the function is named as the globals hold it.
      {"Lib = {Read = F}; F = nil; local ok, e = pcall(Lib.Read, 'x'); error(e, 0)",
       "bad argument #1 to 'Read' (number expected",
       [](lua_State* S) {
         LuaCheckNumber(S, 1);
         return 0;
       }},
  };
  for (const auto& c : cases) EXPECT_THAT(Run(c.call, c.body), HasSubstr(c.error)) << c.call;
}

// Named fields come as the script reads them, __index included; a metamethod that raises becomes
// the argument's error after the reader's C++ objects have been destroyed, and a metamethod that
// calls a script function of ours leaves the element path of the running reader intact.
TEST_F(LuaConvert, FieldsComeThroughTheirMetamethods) {
  lua_register(L, "H", [](lua_State* S) -> int {
    return LuaCall(S, nullptr, [S] {
      lua_pushinteger(S, 5);
      return 1;
    });
  });
  const auto field = [](lua_State* S, int table, const char* key) {
    LuaField(S, table, key);
    const double x = lua_isnil(S, -1) ? -1 : lua_tonumber(S, -1);
    lua_pop(S, 1);
    return x;
  };
  double inherited = 0, own = 0, missing = 0, notTable = 0, called = 0;
  EXPECT_EQ(Run("F(setmetatable({own = 2}, {__index = {kappas = 3}}), 4, "
                "setmetatable({}, {__index = function() return H() end}))",
                [&](lua_State* S) {
                  const int top = lua_gettop(S);
                  inherited = field(S, 1, "kappas");
                  own = field(S, 1, "own");
                  missing = field(S, 1, "missing");
                  notTable = field(S, 2, "kappas");
                  called = field(S, 3, "anything");
                  EXPECT_EQ(lua_gettop(S), top);
                  return 0;
                }),
            "");
  EXPECT_EQ(inherited, 3);
  EXPECT_EQ(own, 2);
  EXPECT_EQ(missing, -1);
  EXPECT_EQ(notTable, -1);
  EXPECT_EQ(called, 5);

  int destroyed = 0;
  struct Owner {
    int* count;
    ~Owner() { ++*count; }
  };
  const struct {
    const char* raise;
    const char* error;
  } raising[] = {{"error('trap', 0)", "bad argument #2 to 'F' (field \"kappas\": trap)"},
                 {"error({})", "bad argument #2 to 'F' (field \"kappas\": error object is a table value)"}};
  for (const auto& c : raising) {
    const std::string chunk =
        std::string("F(0, setmetatable({}, {__index = function() ") + c.raise + " end}))";
    EXPECT_THAT(Run(chunk.c_str(),
                    [&](lua_State* S) {
                      const Owner owner{&destroyed};
                      LuaField(S, 2, "kappas");
                      return 0;
                    }),
                HasSubstr(c.error));
  }
  EXPECT_EQ(destroyed, 2);

  // The option's name comes only from the reader's own scope, which H's call must not drop.
  EXPECT_THAT(Run("F({{0, 'x'}}, setmetatable({}, {__index = function() return H() end}))",
                  [](lua_State* S) {
                    const LuaOptionScope option(S, 1, "Nk");
                    lua_rawgeti(S, 1, 1);
                    const int value = lua_gettop(S);
                    LuaField(S, 2, "anything");
                    lua_pop(S, 1);
                    const LuaElementScope element(S, value, 2);
                    lua_rawgeti(S, value, 2);
                    LuaCheckNumber(S, -1);
                    return 0;
                  }),
              HasSubstr("bad argument #1 to 'F' (option \"Nk\", element 2: number expected, got string)"));
}

// The raw lookups run no metamethod.
TEST_F(LuaConvert, RawReadsRunNoMetamethod) {
  ASSERT_EQ(luaL_dostring(L,
                          "trap = setmetatable({kappas = 1}, {__index = function() error('trap') end})\n"
                          "setmetatable(_G, {__index = function(_, k) error('undeclared ' .. k) end})"),
            LUA_OK);
  lua_getglobal(L, "trap");
  LuaRawField(L, -1, "kappas");
  EXPECT_EQ(lua_tonumber(L, -1), 1);
  LuaRawField(L, -2, "missing");
  EXPECT_TRUE(lua_isnil(L, -1));
  LuaRawField(L, -1, "not a table");
  EXPECT_TRUE(lua_isnil(L, -1));
  LuaRawGlobal(L, "undeclared");
  EXPECT_TRUE(lua_isnil(L, -1));
  LuaRawGlobal(L, "trap");
  EXPECT_TRUE(lua_rawequal(L, -1, 1));
  lua_settop(L, 0);
}

TEST_F(LuaConvert, PlainValuesConvert) {
  double x = 0;
  int i = 0;
  unsigned u = 0;
  unsigned short s = 0;
  bool flag = false;
  std::string text;
  const std::string error = Run("F('2.5', -7, 2^32 - 1, 65535, false, 12)", [&](lua_State* S) {
    lua_check(S, 1, x);
    lua_check(S, 2, i);
    lua_check(S, 3, u);
    lua_check(S, 4, s);
    lua_check(S, 5, flag);
    lua_check(S, 6, text);
    return 0;
  });
  EXPECT_EQ(error, "");
  EXPECT_EQ(x, 2.5);
  EXPECT_EQ(i, -7);
  EXPECT_EQ(u, 4294967295u);
  EXPECT_EQ(s, 65535);
  EXPECT_FALSE(flag);
  EXPECT_EQ(text, "12");

  lua_pushlstring(L, "ab\0cd", 5);
  lua_check(L, -1, text);  // no error possible: a string
  EXPECT_EQ(text, "ab");
  lua_pop(L, 1);

  // Integers keep the interpreter's conversions (a signed read cuts toward zero, an unsigned one
  // rounds to nearest) and are refused outside their type instead of wrapping into its low bits.
  const struct {
    const char* call;
    const char* error;
  } refused[] = {
      {"F(-1, 0, 0, 0)", "bad argument #1 to 'F' (integer expected, got -1 (outside 0..4294967295))"},
      {"F(0, 2^32 + 3, 0, 0)",
       "bad argument #2 to 'F' (integer expected, got 4294967299 (outside "
       "-2147483648..2147483647))"},
      {"F(0, 0, 65539, 0)", "bad argument #3 to 'F' (integer expected, got 65539 (outside 0..65535))"},
      {"F(0, 0, 0, 0/0)", "bad argument #4 to 'F' (integer expected, got nan (not a number))"},
      {"F(0, 0, 0, -1/0)", "bad argument #4 to 'F' (integer expected, got -inf (infinite))"},
      {"F(0, 0, 0, 2^63)",
       "bad argument #4 to 'F' (integer expected, got 9.223372036854776e+18 (outside "
       "-9007199254740992..9007199254740992))"},
      {"F(-0.7, 0, 0, 0)",
       "bad argument #1 to 'F' (integer expected, got -0.7 (outside "
       "0..4294967295))"},
  };
  for (const auto& c : refused)
    EXPECT_THAT(Run(c.call,
                    [&](lua_State* S) {
                      lua_check(S, 1, u);
                      lua_check(S, 2, i);
                      lua_check(S, 3, s);
                      LuaCheckInteger(S, 4);
                      return 0;
                    }),
                HasSubstr(c.error))
        << c.call;
  // int cuts, the unsigned types round, as luaL_checkinteger and luaL_checkunsigned do here.
  ASSERT_EQ(Run("F(127.5, -2.5, 2.5, 169.99999999999997)",
                [&](lua_State* S) {
                  lua_check(S, 1, u);
                  lua_check(S, 2, i);
                  lua_check(S, 3, s);
                  EXPECT_EQ(LuaCheckInteger(S, 4), 169);
                  return 0;
                }),
            "");
  EXPECT_EQ(u, 128u);
  EXPECT_EQ(i, -2);
  EXPECT_EQ(s, 2);
}

// The one integer reader: a table of numbers through every rule, with the value each gives or the
// fault each is refused for. Refusals print the number so that it reads back as the same double.
TEST_F(LuaConvert, IntegersConvertAsTheInterpreterDoes) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const long long kU32 = 4294967295LL;
  const struct {
    double value;
    IntegerRule rule;
    long long lo, hi;
    IntegerFault fault;
    long long expected;
  } cases[] = {
      // (Emax - Emin) / dE for -2.3, -0.6, 0.01: a count that floating point left just below 170.
      {(-0.6 - -2.3) / 0.01, IntegerRule::kCut, 1, kU32 - 1, IntegerFault::kNone, 169},
      {600.5, IntegerRule::kCut, 1, kU32 - 1, IntegerFault::kNone, 600},
      {-2.5, IntegerRule::kCut, -10, 10, IntegerFault::kNone, -2},
      {0.5, IntegerRule::kCut, 1, 10, IntegerFault::kOutside, 0},
      // Ties go to even, as the interpreter's unsigned conversion does on this platform.
      {127.5, IntegerRule::kNearest, 0, kU32, IntegerFault::kNone, 128},
      {1.5, IntegerRule::kNearest, 0, kU32, IntegerFault::kNone, 2},
      {2.5, IntegerRule::kNearest, 0, kU32, IntegerFault::kNone, 2},
      {-0.5, IntegerRule::kNearest, 0, kU32, IntegerFault::kNone, 0},
      {-0.7, IntegerRule::kNearest, 0, kU32, IntegerFault::kOutside, 0},
      {kU32 + 1.0, IntegerRule::kNearest, 0, kU32, IntegerFault::kOutside, 0},
      {nan, IntegerRule::kCut, 0, 10, IntegerFault::kNotANumber, 0},
      {-inf, IntegerRule::kNearest, 0, 10, IntegerFault::kInfinite, 0},
      // Bounds beyond 2^53 are clamped: 2^63 is refused, never converted to the most negative integer.
      {9223372036854775808.0, IntegerRule::kCut, LLONG_MIN, LLONG_MAX, IntegerFault::kOutside, 0},
      {9007199254740992.0, IntegerRule::kCut, LLONG_MIN, LLONG_MAX, IntegerFault::kNone, 9007199254740992LL},
      // The strict index reads: rounding noise above an integer passes, a fraction does not, and
      // the range is named first.
      {1.000000000000001, IntegerRule::kLadderIndex, 0, 3, IntegerFault::kNone, 1},
      {0.9999999999999999, IntegerRule::kLadderIndex, 0, 3, IntegerFault::kNotWhole, 0},
      {4.5, IntegerRule::kLadderIndex, 0, 3, IntegerFault::kOutside, 0},
      {3 + 1e-15, IntegerRule::kArrayKey, 0, kU32, IntegerFault::kNone, 3},
      {2.5, IntegerRule::kArrayKey, 0, kU32, IntegerFault::kNotWhole, 0},
  };
  for (const auto& c : cases) {
    long long got = -999;
    EXPECT_EQ(ScriptInteger(c.value, c.rule, c.lo, c.hi, &got), c.fault) << c.value;
    if (c.fault == IntegerFault::kNone) {
      EXPECT_EQ(got, c.expected) << c.value;
    }
  }

  // The texts: the number as given (round-tripping) and what is wrong with it.
  const struct {
    const char* value;
    IntegerRule rule;
    long long lo, hi;
    const char* error;
  } texts[] = {
      {"169.99999999999997", IntegerRule::kCut, 170, 180, "got 169.99999999999997 (outside 170..180)"},
      {"0/0", IntegerRule::kNearest, 0, 10, "got nan (not a number)"},
      {"1/0", IntegerRule::kCut, 0, 10, "got inf (infinite)"},
      {"0.1*3", IntegerRule::kArrayKey, 0, 10, "got 0.30000000000000004 (not a whole number)"},
      {"2^63", IntegerRule::kCut, 0, LLONG_MAX, "got 9.223372036854776e+18 (outside 0..9007199254740992)"},
  };
  for (const auto& t : texts) {
    const std::string chunk = std::string("F(") + t.value + ")";
    EXPECT_THAT(Run(chunk.c_str(),
                    [&](lua_State* S) {
                      LuaCheckInteger(S, 1, t.rule, t.lo, t.hi);
                      return 0;
                    }),
                HasSubstr(std::string("bad argument #1 to 'F' (integer expected, ") + t.error + ")"))
        << t.value;
  }

  // Seeds are read as the standard randomseed reads them: to nearest and modulo 2^32.
  const struct {
    const char* value;
    lua_Unsigned seed;
  } seeds[] = {{"-1", 4294967295u}, {"1.5", 2u}, {"2.5", 2u}, {"2^32 + 7", 7u}, {"-2^40 - 1", 4294967295u}};
  for (const auto& c : seeds) {
    lua_Unsigned seed = 0;
    const std::string chunk = std::string("F(") + c.value + ")";
    ASSERT_EQ(Run(chunk.c_str(),
                  [&](lua_State* S) {
                    seed = LuaCheckUnsignedModular(S, 1);
                    return 0;
                  }),
              "")
        << c.value;
    EXPECT_EQ(seed, c.seed) << c.value;
  }
  EXPECT_THAT(Run("F(0/0)",
                  [&](lua_State* S) {
                    LuaCheckUnsignedModular(S, 1);
                    return 0;
                  }),
              HasSubstr("(integer expected, got nan (not a number))"));
}

TEST_F(LuaConvert, RecordsLiveInUserdata) {
  struct Record {
    int a;
    double b;
  };
  luaL_newmetatable(L, "Record_Type");
  lua_pop(L, 1);
  Record* held = LuaPushRecord(L, Record{4, 0.5}, "Record_Type");
  lua_setglobal(L, "r");
  Record* seen = nullptr;
  Record copy{};
  EXPECT_EQ(Run("F(r)",
                [&](lua_State* S) {
                  seen = LuaCheckRecord<Record>(S, 1, "Record_Type");
                  copy = LuaBorrowRecord<Record>(S, 1, "Record_Type");
                  return 0;
                }),
            "");
  EXPECT_EQ(seen, held);
  EXPECT_EQ(copy.a, 4);
  EXPECT_EQ(copy.b, 0.5);
  EXPECT_THAT(Run("F(C(1, 1))",
                  [&](lua_State* S) {
                    LuaCheckRecord<Record>(S, 1, "Record_Type");
                    return 0;
                  }),
              HasSubstr("bad argument #1 to 'F' (Record_Type expected, got Complex)"));
}

TEST_F(LuaConvert, TablesAndTests) {
  luaL_dostring(L, "return {1, 2, x = 3}");
  EXPECT_EQ(luaKZR_fulltablelen(L, -1), 3);
  EXPECT_EQ(lua_gettop(L), 1);
  lua_settop(L, 0);

  luaL_dostring(L, "return 1, '2', 'x', C(0, 1), {}");
  const double d = 0;
  const Complex16 z{};
  const std::string s;
  const bool isDouble[] = {true, true, false, false, false};
  const bool isComplex[] = {true, true, false, true, false};
  const bool isString[] = {true, true, true, false, false};
  for (int i = 1; i <= 5; ++i) {
    EXPECT_EQ(luaL_isType(L, i, d), isDouble[i - 1]) << i;
    EXPECT_EQ(luaL_isType(L, i, z), isComplex[i - 1]) << i;
    EXPECT_EQ(luaL_isType(L, i, s), isString[i - 1]) << i;
  }
}
