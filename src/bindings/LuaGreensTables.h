// Scalar Green's functions written as script tables (chain, star, pole list), each table
// given the value of the global named kResponseFunctionMetaGlobalName as its metatable, and the
// type test of the Green's-function userdata.
#pragma once

#include <lua.hpp>

#include "greens/AndersonMatrix.h"
#include "greens/ListOfPoles.h"
#include "greens/TriDiagonalMatrix.h"

// {a0..aK}, {b0..bK-1}, mu, type "Tri", name: levels below the first vanishing coupling
// cannot be reached from the first level and are left out.
void LuaPushTable_TriDiagonalMatrixType(lua_State* L, const TriDiagonalMatrixType* chain);
// {a0..aN}, {b0..bN-1}, mu, type "And", name.
void LuaPushTable_AndersonMatrixType(lua_State* L, const AndersonMatrixType* star);
// {a0, e1..eN}, {w1..wN}, mu, type "ListOfPoles", name.
void LuaPushTable_ListOfPoles(lua_State* L, const ListOfPoles* poles);

// The same through an untyped pointer, for tables of writers.
void LuaPushTable_TriDiagonalMatrixType(lua_State* L, const void* chain);
void LuaPushTable_AndersonMatrixType(lua_State* L, const void* star);
void LuaPushTable_ListOfPoles(lua_State* L, const void* poles);

// True when the value at index is a Green's-function userdata (metatable
// kResponseFunctionTypeName). No record layout exists for it yet, hence no checked reader.
bool LuaIsResponseFunction(lua_State* L, int index);
