// Tables read into arrays, arrays pushed as tables, and restriction lists.
#include <gmock/gmock.h>

#include <cstdlib>
#include <vector>

#include "LuaTestState.h"
#include "script/LuaArrays.h"
#include "script/ScriptTypeNames.h"

using ::testing::HasSubstr;

using LuaArrays = LuaTestState;

namespace {
// Reads script tables into C arrays, vectors and restriction structs, and pushes C arrays back as
// tables. Most readers run inside F, whose body is the lambda given to Run, and hand their results
// out through captured variables that are checked after the call; an empty string from Run means
// success. The C arrays that the readers return belong to the test, which releases them with
// std::free, while the arrays inside a restriction struct go through LuaFreeRestrictionArrays.
// Refusals are matched by their text, which names the argument and the element at fault.
struct ExpectedRestriction {
  uint32_t nFermion, nBoson, nWord;
  // One mask of nWord bytes per restriction; minocc and maxocc run parallel to it.
  std::vector<std::vector<unsigned char>> masks;
  std::vector<uint32_t> minocc, maxocc;
};
}  // namespace

// Fermion modes fill each byte from its highest bit, so '1100' is 1100 0000 = 0xC0, the same mask
// as the byte 192 given in a table. Ten modes need two bytes: ten ones give 0xFF, 0xC0, and a one
// on the tenth mode alone gives 0x00, 0x40. Each boson mode adds one whole byte, written as two
// hexadecimal digits, so '10 FF0a' gives 0x80, 0xFF, 0x0A and NWord = 3. Without fermions there is
// no fermion byte.
TEST_F(LuaArrays, RestrictionListsAreRead) {
  const struct {
    const char* list;
    ExpectedRestriction want;
  } cases[] = {
      {"{4, 0, {'1100', 1, 2}}", {4, 0, 1, {{0xC0}}, {1}, {2}}},
      {"{4, 0, {{192}, 1, 2}}", {4, 0, 1, {{0xC0}}, {1}, {2}}},
      {"{4, 0, {1100, 1, 2}}", {4, 0, 1, {{0xC0}}, {1}, {2}}},
      {"{4, 0, {'1 1 0 0', 1, 2}}", {4, 0, 1, {{0xC0}}, {1}, {2}}},
      {"{10, 0, {'1111111111', 9, 9}, {'0000000001', 0, 1}}",
       {10, 0, 2, {{0xFF, 0xC0}, {0x00, 0x40}}, {9, 0}, {9, 1}}},
      {"{2, 2, {'10 FF0a', 0, 3}}", {2, 2, 3, {{0x80, 0xFF, 0x0A}}, {0}, {3}}},
      {"{0, 1, {' 03', 0, 2}}", {0, 1, 1, {{0x03}}, {0}, {2}}},
  };
  for (const auto& c : cases) {
    DeterminantRestrictionType r{};
    const std::string chunk = std::string("F(") + c.list + ")";
    ASSERT_EQ(Run(chunk.c_str(),
                  [&](lua_State* S) {
                    luaL_setarray_DeterminatRestrictionType(S, 1, &r);
                    return 0;
                  }),
              "")
        << c.list;
    EXPECT_EQ(r.count, c.want.masks.size()) << c.list;
    EXPECT_EQ(r.NFermion, c.want.nFermion);
    EXPECT_EQ(r.NBoson, c.want.nBoson);
    EXPECT_EQ(r.NWord, c.want.nWord);
    // The count check above does not stop the test, so the loop is bounded by both lengths to stay
    // inside either array.
    for (uint32_t i = 0; i < r.count && i < c.want.masks.size(); ++i) {
      EXPECT_EQ(std::vector<unsigned char>(r.masks[i], r.masks[i] + r.NWord), c.want.masks[i]) << c.list;
      EXPECT_EQ(r.minocc[i], c.want.minocc[i]);
      EXPECT_EQ(r.maxocc[i], c.want.maxocc[i]);
    }
    // The struct itself is a local variable; only the arrays that the reader hung on it are
    // released, once per round.
    LuaFreeRestrictionArrays(&r);
  }
}

// Counts and bounds that are not whole are converted as the interpreter converts an unsigned
// argument (its own bit32 functions read them so): to nearest, ties to even, so 1.5 and 2.5
// both give 2; they are not refused.
TEST_F(LuaArrays, RestrictionCountsAreReadAsTheInterpreterReadsUnsignedNumbers) {
  for (const char* x : {"0.5", "1.5", "2.5", "3.5", "2.4999999999999996", "1e-300"}) {
    DeterminantRestrictionType r{};
    // The script computes the expected integers with bit32.bor and builds the mask text from them,
    // so its length fits the converted counts and not the fractions. For x = 1.5, 4 + x = 5.5
    // gives 6 and x gives 2: six ones followed by two ' 00' bytes, with occupation bounds 2 and 6.
    const std::string chunk = std::string("local x = ") + x +
                              "\nwant = {bit32.bor(4 + x), bit32.bor(x), bit32.bor(x), bit32.bor(4 + x)}\n" +
                              "F({4 + x, x, {('1'):rep(want[1]) .. (' 00'):rep(want[2]), x, 4 + x}})";
    ASSERT_EQ(Run(chunk.c_str(),
                  [&](lua_State* S) {
                    luaL_setarray_DeterminatRestrictionType(S, 1, &r);
                    return 0;
                  }),
              "")
        << x;
    lua_getglobal(L, "want");
    uint32_t want[4];
    for (int k = 0; k < 4; ++k) {
      lua_rawgeti(L, -1, k + 1);
      want[k] = static_cast<uint32_t>(lua_tointeger(L, -1));
      // Each number is popped at once, so that index -1 is the table again in the next round.
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
    EXPECT_EQ(r.NFermion, want[0]) << x;
    EXPECT_EQ(r.NBoson, want[1]) << x;
    ASSERT_EQ(r.count, 1u);
    EXPECT_EQ(r.minocc[0], want[2]) << x;
    EXPECT_EQ(r.maxocc[0], want[3]) << x;
    LuaFreeRestrictionArrays(&r);
  }
}

TEST_F(LuaArrays, RestrictionErrors) {
  const char* format = "F: Restrictions should be given in the format {NFermion,NBoson,";
  // Two ways of counting meet in these messages: the determinant number starts at 0, the element
  // path at 1. In "element 4, 3" the fourth list element is the second restriction, and 3 is its
  // upper bound. Mode counts are limited to 0..32768, occupation bounds only to 32 bits. Four
  // fermion modes make one-byte masks, which is why {192, 0} is refused as one word too many.
  const struct {
    const char* list;
    const char* error;
  } cases[] = {
      {"{4, 0, {{192, 0}, 1, 2}}",
       "F: Error in Restrictions, determinant number 0 should be a table of 1 words"},
      {"{4, 0, {'1100', 1, 2}, {{1, 2}, 0, 1}}",
       "F: Error in Restrictions, determinant number 1 should be a table of 1 words"},
      {"{4, 0}", format},
      {"{4, 0, {'1100', 1}}", format},
      {"{4, 0, 7}", "bad argument #1 to 'F' (element 3: table expected, got number)"},
      {"'x'", "bad argument #1 to 'F' (table expected, got string)"},
      {"{4, 0, {'11x0', 1, 2}}",
       "determinant number 0 (\"11x0\"): expected \"1\", \"0\" or \" \" on position 2"},
      {"{4, 0, {'110', 1, 2}}", "the text ends after 3 of 4 fermion modes"},
      {"{4, 0, {'11000', 1, 2}}", "the text is longer than 4 fermion modes"},
      {"{2, 1, {'10 F', 0, 2}}", "boson mode 0 needs two hexadecimal digits"},
      {"{2, 1, {'10 G0', 0, 2}}", "boson mode 0 needs two hexadecimal digits"},
      {"{-1, 0, {'1', 1, 2}}",
       "bad argument #1 to 'F' (element 1: integer expected, got -1 (outside 0..32768))"},
      {"{4, 65536 + 1, {'1100', 1, 2}}", "(element 2: integer expected, got 65537 (outside 0..32768))"},
      {"{4, 0, {'1100', 1, 2}, {'1100', 1, -1}}",
       "(element 4, 3: integer expected, got -1 (outside 0..4294967295))"},
      {"{4, 0, {{192, 'x'}, 1, 2}}", "(element 3, 1, 2: number expected, got string)"},
  };
  for (const auto& c : cases) {
    DeterminantRestrictionType r{};
    r.count = 77;  // left alone on an error
    const std::string chunk = std::string("F(") + c.list + ")";
    EXPECT_THAT(Run(chunk.c_str(),
                    [&](lua_State* S) {
                      luaL_setarray_DeterminatRestrictionType(S, 1, &r);
                      return 0;
                    }),
                HasSubstr(c.error))
        << c.list;
    EXPECT_EQ(r.count, 77u) << c.list;
  }
}

TEST_F(LuaArrays, NilMeansNoRestriction) {
  DeterminantRestrictionType* r = nullptr;
  ASSERT_EQ(Run("F(nil)",
                [&](lua_State* S) {
                  // For nil the reader still returns a struct, with a count of 0, and not a null
                  // pointer.
                  r = luaL_checkarray_DeterminantRestrictionType(S, 1);
                  return 0;
                }),
            "");
  EXPECT_EQ(r->count, 0u);
  // The arrays go first, because their pointers are read from the struct that the next line frees.
  LuaFreeRestrictionArrays(r);
  std::free(r);
  // A missing argument is not nil: it must be a table.
  EXPECT_THAT(Run("F()",
                  [&](lua_State* S) {
                    luaL_checkarray_DeterminantRestrictionType(S, 1);
                    return 0;
                  }),
              HasSubstr("table expected, got no value"));
}

TEST_F(LuaArrays, NumberArraysReadWholeValuesOfTheirType) {
  // nEmpty starts at 9 so that the zero checked below must have been written by the reader.
  unsigned n8 = 0, n32 = 0, nEmpty = 9;
  uint8_t* bytes = nullptr;
  uint32_t* words = nullptr;
  double* empty = nullptr;
  ASSERT_EQ(Run("F({7, 255, '3'}, {2^32 - 1, 5}, {})",
                [&](lua_State* S) {
                  bytes = luaL_checkarray_unit8_t(S, 1, &n8);
                  words = luaL_checkarray_unit32_t(S, 2, &n32);
                  empty = luaL_checkarray_double(S, 3, &nEmpty);
                  return 0;
                }),
            "");
  ASSERT_EQ(n8, 3u);
  EXPECT_EQ(bytes[0], 7);
  EXPECT_EQ(bytes[1], 255);
  EXPECT_EQ(bytes[2], 3);
  ASSERT_EQ(n32, 2u);
  EXPECT_EQ(words[0], 4294967295u);
  EXPECT_EQ(words[1], 5u);
  EXPECT_EQ(nEmpty, 0u);
  // An empty table still gives a pointer that is not null, which the test frees like the others.
  EXPECT_NE(empty, nullptr);
  std::free(bytes);
  std::free(words);
  std::free(empty);
  // Fractions round to nearest, as unsigned reads do; values beyond the element type and negative
  // ones are refused, not wrapped.
  ASSERT_EQ(Run("F({2.5, 254.5, 0.7}, {127.5})",
                [&](lua_State* S) {
                  bytes = luaL_checkarray_unit8_t(S, 1, &n8);
                  words = luaL_checkarray_unit32_t(S, 2, &n32);
                  return 0;
                }),
            "");
  // A tie goes to the even neighbour: 2.5 gives 2 and 254.5 gives 254, while 127.5 below gives
  // 128.
  EXPECT_EQ(bytes[0], 2);
  EXPECT_EQ(bytes[1], 254);
  EXPECT_EQ(bytes[2], 1);
  EXPECT_EQ(words[0], 128u);
  std::free(bytes);
  std::free(words);
  // Cut to their low bits, 263 would pass as 7 and 2^32 + 5 as 5. 255.5 is refused because its
  // nearest even integer is 256, beyond the range.
  const struct {
    const char* call;
    const char* error;
  } refused[] = {
      {"F({1, 263})", "(element 2: integer expected, got 263 (outside 0..255))"},
      {"F({-1})", "(element 1: integer expected, got -1 (outside 0..255))"},
      {"F({255.5})", "(element 1: integer expected, got 255.5 (outside 0..255))"},
      {"F({}, {2^32 + 5})", "bad argument #2 to 'F' (element 1: integer expected, got 4294967301 (outside"},
      {"F({}, {0/0})", "bad argument #2 to 'F' (element 1: integer expected, got nan (not a number))"},
  };
  for (const auto& c : refused)
    EXPECT_THAT(Run(c.call,
                    [&](lua_State* S) {
                      // The first array is freed before the second read, since that read raises an
                      // error in the rows with an empty first table and nothing after it would
                      // run.
                      std::free(luaL_checkarray_unit8_t(S, 1, &n8));
                      std::free(luaL_checkarray_unit32_t(S, 2, &n32));
                      return 0;
                    }),
                HasSubstr(c.error))
        << c.call;
  EXPECT_THAT(Run("F({1, 'x'})",
                  [&](lua_State* S) {
                    luaL_checkarray_double(S, 1);
                    return 0;
                  }),
              HasSubstr("bad argument #1 to 'F' (element 2: number expected, got string)"));
}

TEST_F(LuaArrays, ComplexAndStringArrays) {
  unsigned n = 0;
  Complex16* z = nullptr;
  // A plain number and a numeric text are taken as complex values with only a real part.
  ASSERT_EQ(Run("F({1, C(2, 3), '4'})",
                [&](lua_State* S) {
                  z = luaL_checkarray_complex16(S, 1, &n);
                  return 0;
                }),
            "");
  ASSERT_EQ(n, 3u);
  EXPECT_EQ(z[0].re, 1);
  EXPECT_EQ(z[0].im, 0);
  EXPECT_EQ(z[1].re, 2);
  EXPECT_EQ(z[1].im, 3);
  EXPECT_EQ(z[2].re, 4);
  std::free(z);
  EXPECT_THAT(Run("F({1, {}})",
                  [&](lua_State* S) {
                    luaL_checkarray_complex16(S, 1, &n);
                    return 0;
                  }),
              HasSubstr("bad argument #1 to 'F' (element 2: number or Complex expected, got table)"));

  // Numbers in a text list become texts that live as long as the table, not the stack.
  const char** texts = nullptr;
  // The global keeps the table reachable after F has returned, and with it the texts that the
  // pointers refer to.
  luaL_dostring(L, "keep = {'a', 5, 2.5}");
  ASSERT_EQ(Run("F(keep)",
                [&](lua_State* S) {
                  texts = luaL_checkarray_string(S, 1, &n);
                  return 0;
                }),
            "");
  // Collecting, creating a thousand other strings and collecting again gives released text memory
  // a chance to be reused, so a pointer that had lost its text would be likely to show in the
  // comparisons below.
  lua_gc(L, LUA_GCCOLLECT, 0);
  luaL_dostring(L, "for i = 1, 1000 do local s = 'filler' .. i end");
  lua_gc(L, LUA_GCCOLLECT, 0);
  ASSERT_EQ(n, 3u);
  EXPECT_STREQ(texts[0], "a");
  EXPECT_STREQ(texts[1], "5");
  EXPECT_STREQ(texts[2], "2.5");
  // Only the array of pointers belongs to the test; the characters stay with the interpreter.
  std::free(texts);
}

TEST_F(LuaArrays, ArraysPushedAsTables) {
  const Complex16 values[] = {{1, 0}, {2, -1}};
  LuaPushArray_Complex16(L, values, 2);
  lua_setglobal(L, "t");
  const double slater[] = {0.5, 0.25};
  const int k[] = {0, 2};
  lua_newtable(L);
  // Adds an entry to the table on top of the stack, under the four names joined by spaces. Each
  // value is stored under its k and not its position: 0.5 under 0 and 0.25 under 2. The table must
  // be the only thing left on the stack afterwards.
  Lua_Push_SlaterIntegral(L, slater, k, 2, "3d", "3d", "3d", "3d");
  EXPECT_EQ(lua_gettop(L), 1);
  lua_setglobal(L, "s");
  ASSERT_EQ(luaL_dostring(L, "return #t, type(t[1]), type(t[2]), s['3d 3d 3d 3d'][0], s['3d 3d 3d 3d'][2]"),
            LUA_OK);
  EXPECT_EQ(lua_tointeger(L, 1), 2);
  EXPECT_STREQ(lua_tostring(L, 2), "number");
  EXPECT_STREQ(lua_tostring(L, 3), "userdata");
  EXPECT_EQ(lua_tonumber(L, 4), 0.5);
  EXPECT_EQ(lua_tonumber(L, 5), 0.25);
}

// The one mode-list reader: 16-bit unsigned values, read to nearest, refused outside 16 bits or a
// narrower range; a table of lists is read list by list, naming the element of a bad value.
TEST_F(LuaArrays, ModeListsAreUnsignedSixteenBitValues) {
  std::vector<uint16_t> modes;
  std::vector<std::vector<uint16_t>> lists;
  // The leading 1 moves the lists to arguments 2 and 3, so the readers have to use the index they
  // are given.
  ASSERT_EQ(Run("F(1, {0, 65535, '7', 2.0, 2.5}, {{1, 2}, {}, {3}})",
                [&](lua_State* S) {
                  modes = LuaCheckModeList(S, 2);
                  lists = LuaCheckModeLists(S, 3);
                  return 0;
                }),
            "");
  EXPECT_EQ(modes, (std::vector<uint16_t>{0, 65535, 7, 2, 2}));
  EXPECT_EQ(lists, (std::vector<std::vector<uint16_t>>{{1, 2}, {}, {3}}));
  const struct {
    const char* call;
    // The largest value the flat list accepts. With 3 in place of 65535, the list {1, 4} is
    // refused at its second element.
    long long hi;
    const char* error;
  } cases[] = {
      {"F(1, {0, 65536 + 3})", 65535,
       "bad argument #2 to 'F' (element 2: integer expected, got 65539 (outside 0..65535))"},
      {"F(1, {-1})", 65535,
       "bad argument #2 to 'F' (element 1: integer expected, got -1 (outside 0..65535))"},
      {"F(1, {0/0})", 65535, "(element 1: integer expected, got nan (not a number))"},
      {"F(1, {1, {}})", 65535, "bad argument #2 to 'F' (element 2: number expected, got table)"},
      {"F(1, 5)", 65535, "bad argument #2 to 'F' (table expected, got number)"},
      {"F(1, {1, 4})", 3, "bad argument #2 to 'F' (element 2: integer expected, got 4 (outside 0..3))"},
      {"F(1, {1, 2}, {{0}, {1, 1/0}})", 65535,
       "bad argument #3 to 'F' (element 2, 2: integer expected, got inf (infinite))"},
  };
  for (const auto& c : cases)
    EXPECT_THAT(Run(c.call,
                    [&](lua_State* S) {
                      LuaCheckModeList(S, 2, c.hi);
                      // Only the last row passes a third argument; its flat list is valid, so the
                      // error comes from the second value of the second inner list.
                      if (lua_gettop(S) == 3) LuaCheckModeLists(S, 3);
                      return 0;
                    }),
                HasSubstr(c.error))
        << c.call;
}

TEST_F(LuaArrays, RecordArraysCopyOrPointIntoTheUserdata) {
  unsigned n = 0;
  Complex16* copies = nullptr;
  Complex16** pointers = nullptr;
  ASSERT_EQ(Run("F({C(1, 2), C(3, 4)})",
                [&](lua_State* S) {
                  // The first reader copies the records into a new array, the second returns the
                  // addresses of the records inside the userdata. Pushing element 2 and comparing
                  // its address with pointers[1] proves the latter while the call still runs.
                  copies = LuaCheckRecordArray<Complex16>(S, 1, kComplexTypeName, &n);
                  pointers = LuaCheckRecordPointerArray<Complex16>(S, 1, kComplexTypeName, &n);
                  lua_rawgeti(S, 1, 2);
                  EXPECT_EQ(lua_touserdata(S, -1), pointers[1]);
                  return 0;
                }),
            "");
  ASSERT_EQ(n, 2u);
  EXPECT_EQ(copies[1].re, 3);
  EXPECT_EQ(copies[1].im, 4);
  // Both arrays belong to the test, but the records behind the pointers belong to the interpreter
  // and are not freed here.
  std::free(copies);
  std::free(pointers);
  // The element must be a userdata of the named type: the number 5 is refused, although the
  // complex reader above turns plain numbers into complex values.
  EXPECT_THAT(Run("F({C(1, 2), 5})",
                  [&](lua_State* S) {
                    LuaCheckRecordArray<Complex16>(S, 1, kComplexTypeName, &n);
                    return 0;
                  }),
              HasSubstr("bad argument #1 to 'F' (element 2: Complex_Type expected, got number)"));
}
