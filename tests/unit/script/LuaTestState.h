// A small interpreter for tests of script conversions: the C++ body under test runs as
// the global script function F inside the error boundary, called from a Lua chunk.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <lua.hpp>
#include <string>

#include "core/Complex.h"
#include "script/LuaCall.h"
#include "script/LuaConvert.h"
#include "script/ScriptTypeNames.h"

class LuaTestState : public ::testing::Test {
 protected:
  using Body = std::function<int(lua_State*)>;

  void SetUp() override {
    L = luaL_newstate();
    luaL_openlibs(L);
    luaL_newmetatable(L, kComplexTypeName);
    lua_pop(L, 1);
    // C(re, im): a Complex value, also with a zero imaginary part.
    lua_register(L, "C", [](lua_State* S) -> int {
      LuaPushComplexUserdata(S, Complex16{luaL_checknumber(S, 1), luaL_checknumber(S, 2)});
      return 1;
    });
  }
  void TearDown() override { lua_close(L); }

  // Runs the chunk with body installed as F; returns the error text, empty on success.
  std::string Run(const char* chunk, Body body) {
    lua_pushlightuserdata(L, &body);
    lua_pushcclosure(L, Trampoline, 1);
    lua_setglobal(L, "F");
    std::string error;
    if (luaL_dostring(L, chunk) != LUA_OK) {
      error = lua_tostring(L, -1);
      lua_pop(L, 1);
    }
    return error;
  }

  lua_State* L = nullptr;

 private:
  static int Trampoline(lua_State* S) {
    auto* body = static_cast<Body*>(lua_touserdata(S, lua_upvalueindex(1)));
    return LuaCall(S, nullptr, [&] { return (*body)(S); });
  }
};
