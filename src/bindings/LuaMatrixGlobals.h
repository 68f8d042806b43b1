// The matrix functions outside the table Matrix: the global Inverse (in place on a matrix
// userdata), the eigen-decomposition of a single matrix that the one-argument Eigensystem
// reaches, and the matrix entries of the table Dasok (MatrixTrace, MatrixToSparseMatrix,
// MatrixToOperator, RemoveSpin, OrthogonalizeWithNonOrthoBasis).
#pragma once

#include <lua.hpp>

// The entries joined into the global function list and into the table Dasok.
extern const luaL_Reg MatrixGlobals_functions[];
extern const luaL_Reg MatrixDasok_functions[];

// Eigensystem(M) of a square matrix: a Hermitian M gives its eigenvalues (ascending) and the
// matrix of its eigenvectors (rows); any other M its eigenvalues and the matrices of its left
// and right eigenvectors (rows). The matrices come in the form of M.
int LuaMatrixEigensystem(lua_State* L);
