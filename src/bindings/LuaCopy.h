// The global Copy (also Clone): a deep copy of any script value, dispatched on its kind.
#pragma once

#include <lua.hpp>

// Copies the last argument.
int Luacopy(lua_State* L);

// "Copy" and "Clone".
extern const luaL_Reg Copy_functions[];
