// The global script function CalculateDOS: the total or orbital-resolved density of states of
// a tight-binding model on a k grid, broadened if asked, as a set of spectra named "DOS".
#pragma once

#include <lua.hpp>

// CalculateDOS(tb [, options]).
int LuaCalculateDOS(lua_State* L);

// Joined into the global function list.
extern const luaL_Reg CalculateDOS_functions[];
