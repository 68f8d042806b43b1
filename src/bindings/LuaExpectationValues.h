// The global script functions that turn states into numbers: overlaps and matrix elements of
// states and of lists of states (Braket, BraketDiagonal), one-particle and transition density
// matrices (DensityMatrix), and the histogram of a state's coefficient magnitudes (Statistics).
#pragma once

#include <lua.hpp>

// Braket, BraketDiagonal, DensityMatrix and Statistics, joined into the global function list.
extern const luaL_Reg ExpectationValues_functions[];

int LuaBraKet(lua_State* L);
int LuaBraKetDiagonal(lua_State* L);
int LuaDensityMatrix(lua_State* L);
int LuaStatistics(lua_State* L);
