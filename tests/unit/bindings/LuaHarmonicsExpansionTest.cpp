/*
 * Converts lists of {l, m, value} terms between Lua and HarmonicsExpansion records and checks both
 * directions. The fixture opens a bare interpreter with just enough of a complex type for the
 * reader to recognise, and its Read evaluates an expression, passes the value to the reader under
 * a protected call and returns either a record or the error text. Records obtained this way belong
 * to the test and go back through Release. The last test starts from computed potentials, pushes
 * them to Lua and reads them in again.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "angular/PointGroupPotentials.h"
#include "bindings/LuaHarmonicsExpansion.h"
#include "core/Complex.h"
#include "script/ScriptTypeNames.h"

namespace {

// An interpreter with the Complex metatable, where a chunk builds the list to read.
class ScriptList : public testing::Test {
 protected:
  // The metatable has to be registered before C is called, because luaL_setmetatable looks it up
  // by name. It stays empty: the name alone marks a userdata as complex.
  void SetUp() override {
    L = luaL_newstate();
    luaL_openlibs(L);
    luaL_newmetatable(L, kComplexTypeName);
    lua_pop(L, 1);
    lua_pushcfunction(L, [](lua_State* S) -> int {
      auto* z = static_cast<Complex16*>(lua_newuserdata(S, sizeof(Complex16)));
      z->re = luaL_checknumber(S, 1);
      z->im = luaL_checknumber(S, 2);
      luaL_setmetatable(S, kComplexTypeName);
      return 1;
    });
    lua_setglobal(L, "C");
  }
  void TearDown() override { lua_close(L); }

  // Reads the value of the expression; returns the record, or null with the error in error_.
  HarmonicsExpansion* Read(const std::string& expression) {
    // A chunk that fails to run is a mistake in the test's own expression, so it is reported as a
    // test failure and not stored in error_, which is kept for refusals by the reader.
    if (luaL_dostring(L, ("return " + expression).c_str()) != 0) {
      ADD_FAILURE() << lua_tostring(L, -1);
      return nullptr;
    }
    // The reader raises Lua errors, which would end the process outside a protected call, hence
    // the C function run by lua_pcall. The record travels back as light userdata, which Lua does
    // not collect, so the caller has to release it.
    lua_pushcfunction(L, [](lua_State* S) -> int {
      lua_pushlightuserdata(S, luaL_checkarray_HarmonicsExpansion(S, 1));
      return 1;
    });
    // Moves the function below the value, the order lua_pcall expects.
    lua_insert(L, -2);
    if (lua_pcall(L, 1, 1, 0) != 0) {
      // Copied into a std::string before the pop, since the characters belong to Lua's string.
      error_ = lua_tostring(L, -1);
      lua_pop(L, 1);
      return nullptr;
    }
    auto* e = static_cast<HarmonicsExpansion*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return e;
  }
  static void Release(HarmonicsExpansion* e) {
    // Contents first, then the record, which the reader allocates for std::free and not for
    // delete.
    FreeHarmonicsExpansion(e);
    std::free(e);
  }

  lua_State* L = nullptr;
  std::string error_;
};

}  // namespace

// An imaginary part counts only above rounding: next to a real part of 1, 1e-20 leaves the record
// real while 1e-14 makes it complex. The string '2' is accepted as a number, as usual in Lua.
TEST_F(ScriptList, ReadsTermsAndDecidesWhetherTheyAreComplex) {
  struct Row {
    const char* list;
    uint32_t complex;
  };
  const Row rows[] = {{"{{0,0,1.5},{4,-4,'2'}}", 0},
                      {"{{2,1,C(1,1e-20)}}", 0},
                      {"{{2,1,C(1,1e-14)}}", 1},
                      {"{{2,1,C(1,0)},{0,0,3}}", 0}};
  for (const Row& r : rows) {
    HarmonicsExpansion* e = Read(r.list);
    ASSERT_NE(e, nullptr) << r.list << ": " << error_;
    EXPECT_EQ(e->QComplex, r.complex) << r.list;
    // Read has to leave the stack empty, otherwise the values of earlier rows would pile up in the
    // shared state.
    EXPECT_EQ(lua_gettop(L), 0);
    Release(e);
  }
  // One complex term makes the whole record complex, so real terms in it carry an imaginary part
  // of zero.
  HarmonicsExpansion* e = Read("{{0,0,1.5},{4,-4,'2'},{2,1,C(3,-1)}}");
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->N, 3u);
  EXPECT_EQ(e->l[1], 4);
  EXPECT_EQ(e->m[1], -4);
  EXPECT_EQ(e->Re[1], 2.0);
  EXPECT_EQ(e->Im[0], 0.0);
  EXPECT_EQ(e->Re[2], 3.0);
  EXPECT_EQ(e->Im[2], -1.0);
  Release(e);
}

// Levels in the messages count from 1. The texts are searched for inside error_, so anything Lua
// puts around them does not matter.
TEST_F(ScriptList, MalformedListsRaiseTheirErrors) {
  const std::pair<const char*, const char*> rows[] = {
      {"{{2,-3,1}}", "Error Harmonics Expansion, |m| (3) > l (2) at level 1"},
      {"{{0,0,1},{2,1}}", "Error Harmonics Expansion, found 2 indices (expected 3 {l,m,val}) at level 2"},
      {"{{0,0,1},5}", "Error Harmonics Expansion, entry 2 is not a list"},
      {"{{0,0,{}}}", "value at level 1 is a table, a number or Complex expected"},
      {"{{'a',0,1}}", "l and m must be numbers at level 1"},
      {"3", "table expected"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(Read(r.first), nullptr) << r.first;
    EXPECT_NE(error_.find(r.second), std::string::npos) << r.first << ": " << error_;
  }
}

TEST_F(ScriptList, PushesPlainNumbersForRealAndComplexValuesForComplexRecords) {
  const double E[] = {0.3, 0.2, -0.1, 0.05};
  for (const char* g : {"D3dD", "D3dA"}) {
    HarmonicsExpansion e;
    ASSERT_EQ(PotentialExpandedOnC(g, 2, E, 4, &e), 0);
    LuaPushTable_HarmonicsExpansion(L, &e);
    ASSERT_EQ(lua_rawlen(L, -1), e.N);
    for (uint32_t t = 0; t < e.N; ++t) {
      // Leaves two values on the stack, the term and its third entry, which the lua_pop(L, 2)
      // below removes again so that the list is on top for the next term.
      lua_rawgeti(L, -1, static_cast<int>(t) + 1);
      lua_rawgeti(L, -1, 3);
      if (e.QComplex) {
        const auto* z = static_cast<Complex16*>(luaL_testudata(L, -1, kComplexTypeName));
        ASSERT_NE(z, nullptr) << g << " " << t;
        EXPECT_EQ(z->re, e.Re[t]);
        EXPECT_EQ(z->im, e.Im[t]);
      } else {
        EXPECT_EQ(lua_type(L, -1), LUA_TNUMBER) << g << " " << t;
        EXPECT_EQ(lua_tonumber(L, -1), e.Re[t]);
      }
      lua_pop(L, 2);
    }
    // And the reader takes the pushed form back unchanged.
    HarmonicsExpansion* back = nullptr;
    // The same protected call as in Read, but on the list already on the stack instead of an
    // expression.
    lua_pushcfunction(L, [](lua_State* S) -> int {
      lua_pushlightuserdata(S, luaL_checkarray_HarmonicsExpansion(S, 1));
      return 1;
    });
    lua_insert(L, -2);
    ASSERT_EQ(lua_pcall(L, 1, 1, 0), 0);
    back = static_cast<HarmonicsExpansion*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    ASSERT_EQ(back->N, e.N);
    EXPECT_EQ(back->QComplex, e.QComplex);
    for (uint32_t t = 0; t < e.N; ++t) {
      EXPECT_EQ(back->l[t], e.l[t]);
      EXPECT_EQ(back->m[t], e.m[t]);
      EXPECT_EQ(back->Re[t], e.Re[t]);
    }
    // The record from the reader lives on the heap and needs Release; e is a local variable, so
    // only its contents are freed.
    Release(back);
    FreeHarmonicsExpansion(&e);
  }
}
