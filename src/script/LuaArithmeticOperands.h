// Helpers shared by the arithmetic metamethods of the script types: the names under which
// refused left operands are reported, and the walk that combines every element of a table
// with the other operand.
#pragma once

#include <lua.hpp>

#include "script/LuaCall.h"

// "nil" (also for no value), "boolean", "lightuserdata" or "character string" for the kinds of
// left operand that no arithmetic takes; null for every other kind.
const char* LuaRefusedLeftOperandName(int type);

// Pushes a new table without metatable holding, under every key of the table at t, what
// combine(valueIndex) pushes for the element at valueIndex. The walk is raw, in the
// interpreter's traversal order. what names the operation in the stack overflow message
// ("Error: stack overflow in <what>\n"); throws ScriptError.
template <class Combine>
void LuaPushTableMap(lua_State* L, int t, const char* what, Combine combine) {
  if (!lua_checkstack(L, 8)) ThrowScriptError("Error: stack overflow in %s\n", what);
  lua_newtable(L);
  const int result = lua_gettop(L);
  lua_pushnil(L);
  while (lua_next(L, t) != 0) {
    const int value = lua_gettop(L);
    lua_pushvalue(L, value - 1);  // key for the result
    combine(value);
    lua_rawset(L, result);
    lua_pop(L, 1);  // the value; the key stays for lua_next
  }
}
