// The global Conjugate, Transpose, ConjugateTranspose and Chop on values of every kind,
// OrbToMultiplicity, and Dasok.Flatten and Dasok.lsCouplingConstants.
#pragma once

#include <lua.hpp>

int Luaconjugate(lua_State* L);
int Luatranspose(lua_State* L);
int Luaconjugatetranspose(lua_State* L);
int LuaChop(lua_State* L);
int LuaOrbToMultiplicity(lua_State* L);
int LuaFlatten(lua_State* L);
int LuaLSCouplingConstants(lua_State* L);

extern const luaL_Reg GenericFunctions_functions[];
extern const luaL_Reg GenericDasok_functions[];
