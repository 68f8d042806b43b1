// Green's functions read from scripts: the generic reader that keeps the kind of a table (or
// hands out the record of a ResponseFunction_Type userdata), the typed readers that convert any
// kind into theirs, and the tests for a Green's-function value. Readers throw ScriptError: use
// them inside LuaCall. They accept relative stack indices and leave the stack as they found it.
#pragma once

#include <lua.hpp>

#include "greens/AndersonMatrix.h"
#include "greens/BlockAnderson.h"
#include "greens/BlockListOfPoles.h"
#include "greens/BlockTriDiagonal.h"
#include "greens/DoubleChain.h"
#include "greens/ListOfPoles.h"
#include "greens/ResponseFunction.h"
#include "greens/TriDiagonalMatrix.h"

// A userdata: its own record (lower-case letter; never release it); one that a finaliser has
// emptied is refused. A table: a new heap record
// with an upper-case letter, the block flag, a new form of the table's kind and the suggested
// grid, all released by FreeResponsefunctionIncludingOriginalPointer.
ResponsefunctionType* luaL_checkResponsefunction(lua_State* L, int index);

// New heap records of the named kind from a table of any kind (converted when it is another
// kind); the caller frees the members with the kind's free and then deletes the record.
TriDiagonalMatrixType* luaL_checkTriDiagonalMatrixType(lua_State* L, int index);
AndersonMatrixType* luaL_checkAndersonMatrixType(lua_State* L, int index);
ListOfPoles* luaL_checkListOfPoles(lua_State* L, int index);
BADoubleTriDiagonalMatrixType* luaL_checkNatrualImpurityOrbitalMatrixType(lua_State* L, int index);
BlockTriDiagonalMatrixType* luaL_checkBlockTriDiagonalMatrixType(lua_State* L, int index);
BlockAndersonMatrixType* luaL_checkBlockAndersonMatrixType(lua_State* L, int index);
BlockListOfPoles* luaL_checkBlockListOfPoles(lua_State* L, int index);
BlockNaturalImpurityOrbitalMatrixType* luaL_checkBlockNatrualImpurityOrbitalMatrixType(lua_State* L,
                                                                                       int index);
// The block pole reader for tables that carry a suggested grid (the grid is not used).
BlockListOfPoles* luaL_checkBlockListOfPolesVariableGrid(lua_State* L, int index, const double* grid,
                                                         unsigned gridLength);

// 1 for a ResponseFunction_Type userdata and for a table whose "type" (a string or number) is
// "Tri", "And", "NaturalImpurityOrbital", "Nat" or "ListOfPoles"; else 0. Raises nothing.
int lua_isBlockGreensfunction(lua_State* L, int index);
int lua_isResponsefunction(lua_State* L, int index);
