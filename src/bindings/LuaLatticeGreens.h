// The global script functions CalculateRho and CalculateG: the occupied density matrix and the
// local Green's function of the orbitals of one cell of a tight-binding model on a k grid.
#pragma once

#include <cstdint>
#include <lua.hpp>

// CalculateRho(tb [, options]): a Matrix_Type userdata.
int LuaCalculateRho(lua_State* L);
// CalculateG(tb [, options]): a ResponseFunction_Type userdata holding a block pole list, or
// what ChangeType makes of it for the option "Type".
int LuaCalculateG(lua_State* L);

// The checks the lattice script functions share, each naming who in its message.
// One or two arguments: the model and the options.
void LatticeCheckArgumentCount(lua_State* L, const char* who);
// Takes an "Nk" option over into Nk: sentinel untouched means absent, null a list of another length.
void LatticeTakeGrid(uint32_t* nk, const uint32_t* sentinel, uint32_t Nk[3], const char* who);

// Joined into the global function list.
extern const luaL_Reg LatticeGreens_functions[];
