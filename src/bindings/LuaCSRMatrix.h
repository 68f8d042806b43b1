// The CSR matrix of an operator in a determinant basis as a script value (CSRMatrix_Type),
// its binary files, the text export of number tables, and the sparse Lanczos runs on it:
// entries of the global table Tovrin (CSRMatrixTovrin_functions).
#pragma once

#include <lua.hpp>

extern const luaL_Reg CSRMatrix_meta[];
extern const luaL_Reg CSRMatrixTovrin_functions[];

int LuaOperatorToCSRMatrix(lua_State* L);
int LuaWriteDataToFile(lua_State* L);
int LuaReadDataFromFile(lua_State* L);
int LuaExport(lua_State* L);
int LuaCSRTridiagonalize(lua_State* L);
int LuaSparseBlockTridiagonalize(lua_State* L);
int LuaSparseTridiagonalize(lua_State* L);
int LuaSparseOperator(lua_State* L);
