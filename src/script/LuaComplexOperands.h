// The branches of the Complex arithmetic for the system's other script types: a Complex as
// first operand and a wave function, operator, spectra or matrix as second.
//
// Each type owns one handler, defined in the file of that type's bindings.
#pragma once

#include <lua.hpp>

#include "core/Complex.h"
#include "script/LuaComplex.h"

// z * psi: a new wave function.
void LuaComplexWithWavefunction(lua_State* L, ComplexOp op, Complex16 z, int index);
// z + O, z - O, z * O: a new operator.
void LuaComplexWithOperator(lua_State* L, ComplexOp op, Complex16 z, int index);
// z + S, z - S, z * S, z / S: new spectra.
void LuaComplexWithSpectra(lua_State* L, ComplexOp op, Complex16 z, int index);
// z * M, z / M for a Matrix_Type userdata: a new matrix.
void LuaComplexWithMatrix(lua_State* L, ComplexOp op, Complex16 z, int index);
// z / M for a table of rows with the metatable MatrixMeta: z times the inverse, as a table.
void LuaComplexDividedByMatrixTable(lua_State* L, Complex16 z, int index);

// The branches in the order the dispatch tests them (after Complex itself), ended by a
// branch with a null meta.
extern const ComplexUserdataBranch kComplexUserdataBranches[];
