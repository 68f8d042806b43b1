// Script utilities for operators and states: partial, mean-field and reduced operators, operators
// prepared for empty orbitals, determinant strings, normalised linear combinations of states and
// the matrix <psi|A_i^+ O A_j|psi> over a list of operators; and the list readers they share.
#pragma once

#include <lua.hpp>
#include <vector>

#include "operator/Operator.h"
#include "wavefunction/WaveFunction.h"

// PartialOperator, PartialMeanFieldOperator and DeterminantString, joined into the global list.
extern const luaL_Reg OperatorUtilities_functions[];
// PrepareOperatorForEmptyOrbitals, for the table Dasok.
extern const luaL_Reg OperatorUtilitiesDasok_functions[];
// ReduceOperator, LinCombine and BraketList, for the table Tovrin.
extern const luaL_Reg OperatorUtilitiesTovrin_functions[];

// One state, or a table of states, as shallow copies (the script values keep the storage alive
// for the call); an element of another kind raises "bad argument #i to 'F' (element k: ...)".
// Use inside LuaCall.
std::vector<WaveFunctionType> LuaCheckWaveFunctionList(lua_State* L, int index);
// The same for operators.
std::vector<OperatorType> LuaCheckOperatorList(lua_State* L, int index);
