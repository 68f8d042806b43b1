// Single-value conversions: complex numbers, argument errors, range-checked integers,
// userdata records.
#include <gmock/gmock.h>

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

  // Integers are read whole and within their type: the interpreter's own conversion would wrap
  // -1 into an unsigned, keep the low bits of 2^32 + 3 and turn NaN into the most negative integer.
  const struct {
    const char* call;
    const char* error;
  } refused[] = {
      {"F(-1, 0, 0, 0)", "bad argument #1 to 'F' (integer from 0 to 4294967295 expected, got -1)"},
      {"F(0, 2^32 + 3, 0, 0)", "bad argument #2 to 'F' (integer from -2147483648 to 2147483647 expected"},
      {"F(0, 0, 65539, 0)", "bad argument #3 to 'F' (integer from 0 to 65535 expected, got 65539)"},
      {"F(0, 0, 0, 0/0)", "bad argument #4 to 'F' (integer expected, got"},
      {"F(0, 0, 0, 2^63)", "bad argument #4 to 'F' (integer expected, got 9.2233720368548e+18)"},
      {"F(0, 0, 0, 0.5)", "bad argument #4 to 'F' (integer expected, got 0.5)"},
      {"F(0.5, 0, 0, 0)", "bad argument #1 to 'F' (integer from 0 to 4294967295 expected, got 0.5)"},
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
  // Seeds and bit masks keep their low bits.
  lua_Unsigned seed = 0;
  ASSERT_EQ(Run("F(-1)",
                [&](lua_State* S) {
                  seed = LuaCheckUnsignedModular(S, 1);
                  return 0;
                }),
            "");
  EXPECT_EQ(seed, 4294967295u);
}

TEST_F(LuaConvert, IntegerInRangeRefusesWrappingValues) {
  const struct {
    const char* value;
    long long lo, hi;
    long long expected;  // -999: an error
  } cases[] = {
      {"65535", 0, 65535, 65535},
      {"65536 + 3", 0, 65535, -999},
      {"-1", 0, 4294967295LL, -999},
      {"2.9", 0, 10, -999},
      {"3.0", 0, 10, 3},
      {"0/0", 0, 10, -999},
      {"1/0", 0, 10, -999},
      {"-0.5", 0, 10, -999},
      {"'7'", 0, 10, 7},
      {"4294967296", 0, 4294967295LL, -999},
  };
  for (const auto& c : cases) {
    long long got = -1;
    const std::string chunk = std::string("F(") + c.value + ")";
    const std::string error = Run(chunk.c_str(), [&](lua_State* S) {
      got = LuaCheckIntegerInRange(S, 1, c.lo, c.hi);
      return 0;
    });
    if (c.expected == -999) {
      EXPECT_THAT(error, HasSubstr("bad argument #1 to 'F' (integer from")) << c.value;
    } else {
      EXPECT_EQ(error, "") << c.value;
      EXPECT_EQ(got, c.expected) << c.value;
    }
  }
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
              HasSubstr("bad argument #1 to 'F' (Record_Type expected, got userdata)"));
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
