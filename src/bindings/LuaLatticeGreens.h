// The global script functions CalculateRho and CalculateG: the occupied density matrix and the
// local Green's function of the orbitals of one cell of a tight-binding model on a k grid.
#pragma once

#include <lua.hpp>

// CalculateRho(tb [, options]): a Matrix_Type userdata.
int LuaCalculateRho(lua_State* L);
// CalculateG(tb [, options]): a ResponseFunction_Type userdata holding a block pole list, or
// what ChangeType makes of it for the option "Type".
int LuaCalculateG(lua_State* L);

// Joined into the global function list.
extern const luaL_Reg LatticeGreens_functions[];
