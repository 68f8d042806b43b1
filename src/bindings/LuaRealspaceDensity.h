// The script functions on densities in real space, Dasok.RealspaceDensity,
// Dasok.IsosurfaceFixedVal and Dasok.IsosurfaceFixedInt, and the script form of a sample
// {coordinate list, value}.
#pragma once

#include <lua.hpp>
#include <vector>

#include "radial/DoubleVecValPair.h"

// "RealspaceDensity", "IsosurfaceFixedVal" and "IsosurfaceFixedInt", for the table Dasok.
extern const luaL_Reg RealspaceDensityDasok_functions[];

// Pushes {coordinate list, value}.
void lua_push(lua_State* L, const doubleVecValPair& sample);
// Reads {coordinate list (or one number), value}; throws ScriptError (use inside LuaCall).
void lua_check(lua_State* L, int index, doubleVecValPair& sample);
// A table of samples, or one sample alone; throws ScriptError.
void lua_check(lua_State* L, int index, std::vector<doubleVecValPair>& samples);
