// The hashed sparse matrix as a script value: the metatable entries of the SparseMatrix_Type
// userdata (SparseMatrix_meta: arithmetic, text, placeholders and the finaliser), its type
// test and pusher, and Dasok.SparseMatrixToMatrix (SparseMatrixDasok_functions).
//
// A sparse userdata owns the arrays of the record it holds. Results are new userdata named
// "Matrix" with ConstantPart 0, Weight 1 and mu 0; operands never change. A copy, sum, scaling
// or product that runs out of memory is retried once after the emergency collection, then
// raises a script error.
#pragma once

#include <lua.hpp>

#include "core/SparseMatrix.h"

extern const luaL_Reg SparseMatrix_meta[];
extern const luaL_Reg SparseMatrixDasok_functions[];

// True when the value at index is a sparse matrix userdata.
bool LuaIsSparseMatrix(lua_State* L, int index);
// The record of the sparse matrix userdata at index; throws ScriptError (the standard argument
// error) for any other value. Use inside LuaCall.
SparseMatrixType* LuaCheckSparseMatrix(lua_State* L, int index);
// Pushes a new sparse matrix userdata that takes over the record's arrays (a shallow copy):
// the caller must not free them afterwards.
void lua_push(lua_State* L, const SparseMatrixType* matrix);
void lua_push(lua_State* L, const SparseMatrixType& matrix);

int LuaSparseMatrixUnm(lua_State* L);
int LuaSparseMatrixAdd(lua_State* L);
int LuaSparseMatrixSub(lua_State* L);
int LuaSparseMatrixMul(lua_State* L);
int LuaSparseMatrixDiv(lua_State* L);
// Placeholders: each prints "TODO" and gives no value.
int LuaSparseMatrixPow(lua_State* L);
int LuaSparseMatrixEq(lua_State* L);
int LuaSparseMatrixLen(lua_State* L);
int LuaSparseMatrixIndex(lua_State* L);
// "Sparse Matrix print:" and one line "Element i,j = value" per stored entry, in storage order.
int LuaSparseMatrixToString(lua_State* L);
int LuaSparseMatrixDestroy(lua_State* L);
// Dasok.SparseMatrixToMatrix(S): the dense matrix as a table of rows with MatrixMeta.
int LuaSparseMatrixToMatrix(lua_State* L);
