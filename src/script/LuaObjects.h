// Userdata that hold a C++ object (with constructors and a destructor) rather than a plain record:
// the object is built in place before the metatable, and with it the finaliser, is attached, and
// the finaliser destroys it in place.
#pragma once

#include <lua.hpp>
#include <new>
#include <utility>

#include "script/LuaConvert.h"

// Pushes a new userdata holding T(arguments...) with the metatable registered under meta. An
// exception of the constructor leaves a userdata without metatable behind, which the collector
// frees without running a destructor on it. Call inside LuaCall.
template <class T, class... Arguments>
T* LuaNewObject(lua_State* L, const char* meta, Arguments&&... arguments) {
  static_assert(alignof(T) <= alignof(double), "the interpreter aligns userdata blocks as doubles");
  void* block = lua_newuserdata(L, sizeof(T));
  T* object = new (block) T(std::forward<Arguments>(arguments)...);
  luaL_setmetatable(L, meta);
  return object;
}

// The finaliser of such a userdata: runs the destructor of the T at the start of the block (a
// virtual one when T is a base of the object held) and detaches the metatable, so that a script
// that calls the finaliser by hand cannot use or destroy the object a second time; an object that
// a running call has borrowed is refused (LuaFinalisedRecord, script/LuaConvert.h).
template <class T>
int LuaDestroyObject(lua_State* L, const char* meta) {
  T* object = LuaFinalisedRecord<T>(L, meta);
  if (object == nullptr) return 0;
  object->~T();
  lua_pushnil(L);
  lua_setmetatable(L, 1);
  return 0;
}
