// Our layer over the stock Lua 5.2 library: the emergency collection, the rendering of
// tables as text, and the warning routine for script functions.
#pragma once

#include <cstddef>
#include <lua.hpp>

// Collector option of our own: two full collections in a row (the emergency collection
// that script functions run before retrying an engine call that ran out of memory).
constexpr int LUA_GCEMERGENCY = 202;

// The interpreter's lua_gc with the added option LUA_GCEMERGENCY (returns 0 for it).
int LuaGC(lua_State* L, int what, int data);

// Converts the value at idx to text and pushes it, like luaL_tolstring, except that a
// table without "__tostring" is rendered with its contents: "{ 1 , 2 , x = 3 }".
// A table met again inside its own rendering, or nested too deeply, keeps the plain
// "table: 0x..." form.
const char* LuaToLString(lua_State* L, int idx, std::size_t* len);

// Prints "warning: <position><text>\n" to standard output, the position being that of
// the calling script line; raises no error. Understands the formats of lua_pushfstring.
int luaL_warning(lua_State* L, const char* format, ...);

// Opens the standard libraries with our changes to the base and string libraries and our
// math library in place of the stock one.
void LuaOpenLibs(lua_State* L);
