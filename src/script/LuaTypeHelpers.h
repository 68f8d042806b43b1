// Small helpers shared by the script types that hold an engine record: the key of an index
// or assignment as text, methods as closures bound to their object, and ints for messages.
#pragma once

#include <climits>
#include <lua.hpp>
#include <string>

// The key at index as text (a number becomes its decimal text), or false for any other key.
inline bool LuaKeyText(lua_State* L, int index, std::string* key) {
  const int type = lua_type(L, index);
  if (type != LUA_TSTRING && type != LUA_TNUMBER) return false;
  lua_pushvalue(L, index);
  size_t length = 0;
  const char* text = lua_tolstring(L, -1, &length);
  key->assign(text, length);
  lua_pop(L, 1);
  return true;
}

// Pushes method as a closure whose one upvalue is the object at stack slot 1.
inline void LuaPushBoundMethod(lua_State* L, lua_CFunction method) {
  lua_pushvalue(L, 1);
  lua_pushcclosure(L, method, 1);
}

// An int for a message, without undefined conversions of huge or NaN values.
inline int LuaMessageInt(double value) {
  if (!(value == value)) return 0;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}
