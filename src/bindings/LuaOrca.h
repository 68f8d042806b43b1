// Dasok.FileReadOrca and Dasok.CorthogonalShells: ORCA output files read into their script form,
// and the orthonormal window basis led by the orbitals of the molecule's first atom.
#pragma once

#include <lua.hpp>

int LuaFileReadOrca(lua_State* L);
int LuaCorthogonalShells(lua_State* L);

extern const luaL_Reg OrcaDasok_functions[];
