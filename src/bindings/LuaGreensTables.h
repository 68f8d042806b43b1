// Green's functions written as script tables (chain, star, pole list, natural-impurity-orbital
// form, scalar and block), each table
// given the value of the global named kResponseFunctionMetaGlobalName as its metatable, and the
// type test of the Green's-function userdata.
#pragma once

#include <lua.hpp>

#include "greens/AndersonMatrix.h"
#include "greens/BlockAnderson.h"
#include "greens/BlockListOfPoles.h"
#include "greens/BlockTriDiagonal.h"
#include "greens/DoubleChain.h"
#include "greens/ListOfPoles.h"
#include "greens/TriDiagonalMatrix.h"

// {a0..aK}, {b0..bK-1}, mu, type "Tri", name: levels below the first vanishing coupling
// cannot be reached from the first level and are left out.
void LuaPushTable_TriDiagonalMatrixType(lua_State* L, const TriDiagonalMatrixType* chain);
// {a0..aN}, {b0..bN-1}, mu, type "And", name.
void LuaPushTable_AndersonMatrixType(lua_State* L, const AndersonMatrixType* star);
// {a0, e1..eN}, {w1..wN}, mu, type "ListOfPoles", name.
void LuaPushTable_ListOfPoles(lua_State* L, const ListOfPoles* poles);

// {a0, b0}, val and con (each a complete chain table), mu, epsilon, type
// "NaturalImpurityOrbital", name.
void LuaPushTable_NaturalImpurityOrbital(lua_State* L, const BADoubleTriDiagonalMatrixType* form);

// Block forms: every block a matrix table (MatrixMeta; elements with a zero imaginary part as
// plain numbers), every level with the record's full BlockSize.
// {A0..AK}, {B0..BK-1}, mu, type "Tri", name: cut before the first coupling block B1..BN-1
// whose squared elements sum below 2.220446049250313e-18.
void LuaPushTable_BlockTriDiagonalMatrixType(lua_State* L, const BlockTriDiagonalMatrixType* chain);
// {A0..AN}, {B0..BN-1}, mu, type "And", name.
void LuaPushTable_BlockAndersonMatrixType(lua_State* L, const BlockAndersonMatrixType* star);
// {A0, e1..eN} (the constant block, then the real parts of the energies), {W1..WN}, mu, type
// "ListOfPoles", name.
void LuaPushTable_BlockListOfPoles(lua_State* L, const BlockListOfPoles* poles);
// {onsite A0, identity without metatable}, val and con (block chain tables), mu, epsilon, type
// "NaturalImpurityOrbital", name.
void LuaPushTable_BlockNaturalImpurityOrbital(lua_State* L,
                                              const BlockNaturalImpurityOrbitalMatrixType* form);

// The same through an untyped pointer, for tables of writers.
void LuaPushTable_TriDiagonalMatrixType(lua_State* L, const void* chain);
void LuaPushTable_AndersonMatrixType(lua_State* L, const void* star);
void LuaPushTable_ListOfPoles(lua_State* L, const void* poles);
void LuaPushTable_NaturalImpurityOrbital(lua_State* L, const void* form);
void LuaPushTable_BlockTriDiagonalMatrixType(lua_State* L, const void* chain);
void LuaPushTable_BlockAndersonMatrixType(lua_State* L, const void* star);
void LuaPushTable_BlockListOfPoles(lua_State* L, const void* poles);
void LuaPushTable_BlockNaturalImpurityOrbital(lua_State* L, const void* form);

// True when the value at index is a Green's-function userdata (metatable
// kResponseFunctionTypeName); its record is read by luaL_checkResponsefunction.
bool LuaIsResponseFunction(lua_State* L, int index);
