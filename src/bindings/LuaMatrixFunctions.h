// The functions of the script table Matrix that make and transform dense matrices (Zero,
// Identity, Diagonal, Random, the transposes, Inverse, Sqrt, Exp, Rotate, the spin operations,
// Sub, Flatten, ToOperator) and the matrix entries of the math library.
//
// Result form: a function of one matrix gives the form of that matrix; Rotate gives a userdata
// when either matrix is one; Flatten when any block is one; RemoveSpin always a table; the
// makers the form that the option "Userdata" chooses (a table by default).
#pragma once

#include <lua.hpp>

// The entries joined into the table Matrix.
extern const luaL_Reg MatrixFunctions_functions[];

// Matrix.Rotate(M, R): conj(R) M R^T; also the matrix branch of the global Rotate.
int LuaMatrixRotate(lua_State* L);
// Matrix.ToOperator(M) and Dasok.MatrixToOperator(M): sum_ij M[i][j] c+_i c_j.
int LuaMatrixToOperator(lua_State* L);
// Matrix.RemoveSpin(M) and Dasok.RemoveSpin(M): rows and columns 0, 2, 4, ... (from 0).
int LuaRemoveSpin(lua_State* L);
