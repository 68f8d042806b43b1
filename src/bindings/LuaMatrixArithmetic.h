// The dense matrix as a script value: the metatable entries of the matrix userdata
// (Matrix_meta), the arithmetic table of the table form held by the global MatrixMeta
// (MatrixTable_meta), and the conversions Matrix.ToTable and Matrix.ToUserdata (Matrix_func).
//
// Result form: an operation on one matrix, or on a matrix and a number or Complex value, gives
// the form of that matrix; an operation on two matrices gives a userdata when either operand is
// one, a table when both are tables. Operands are never changed.
#pragma once

#include <lua.hpp>

extern const luaL_Reg Matrix_meta[];
extern const luaL_Reg MatrixTable_meta[];
extern const luaL_Reg Matrix_func[];

// M[k] (a row copy, or an element of a single row), M.dim, M.Elem.
int LuaMatrixIndex(lua_State* L);
// M.Elem(i, j): negative indices count from the end.
int LuaMatrixElem(lua_State* L);
int LuaMatrixLen(lua_State* L);
// Equal shape, kind and stored doubles.
int LuaMatrixEq(lua_State* L);
int LuaMatrixUnm(lua_State* L);
int LuaMatrixAdd(lua_State* L);
int LuaMatrixSub(lua_State* L);
int LuaMatrixMul(lua_State* L);
int LuaMatrixDiv(lua_State* L);
// M ^ k for an integer k; negative powers go through the inverse.
int LuaMatrixPow(lua_State* L);
int LuaMatrixToTable(lua_State* L);
int LuaMatrixToUserdata(lua_State* L);
