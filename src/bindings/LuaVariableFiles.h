// io.put and io.get: a global variable stored as script source in a file of its own.
#pragma once

#include <lua.hpp>

int io_put(lua_State* L);
int io_get(lua_State* L);

// Adds put and get to the interpreter's io table.
void LuaAddVariableFileFunctions(lua_State* L);
