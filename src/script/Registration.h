// Registration of the system's script types, global tables and global functions.
//
// Each registration list is a static name/function table ended by {nullptr, nullptr},
// owned by the file that implements its functions. The lists gathered from several
// subsystems (Tovrin_func, Dasok_func, Matrix_func, global_functions) are joined from one part list
// per owner, in the order given in Registration.cpp.
#pragma once

#include <lua.hpp>

// Metatables and global tables, in the order luaopen_ssp installs them.
extern const luaL_Reg Operator_meta[];
extern const luaL_Reg Wavefunction_meta[];
extern const luaL_Reg Spectra_meta[];
extern const luaL_Reg Spectra_func[];
extern const luaL_Reg PostScript_func[];
extern const luaL_Reg GaussianRadialFunction_meta[];
extern const luaL_Reg GaussianRadialFunction_func[];
extern const luaL_Reg InterpolatingFunction_meta[];
extern const luaL_Reg InterpolatingFunction_func[];
extern const luaL_Reg TightBinding_meta[];
extern const luaL_Reg ResponseFunction_meta[];
extern const luaL_Reg ResponseFunctionTable_meta[];
extern const luaL_Reg ResponseFunction_func[];
extern const luaL_Reg Matrix_meta[];
extern const luaL_Reg Matrix_func[];
extern const luaL_Reg MatrixTable_meta[];
extern const luaL_Reg SparseMatrix_meta[];
extern const luaL_Reg StuttgartCTRL_meta[];
extern const luaL_Reg StuttgartHAMR_meta[];
extern const luaL_Reg DresdenFPLO_meta[];
extern const luaL_Reg Osk_meta[];
extern const luaL_Reg Osk_func[];
extern const luaL_Reg Tovrin_meta[];
extern const luaL_Reg Dasok_meta[];
extern const luaL_Reg Complex_meta[];
extern const luaL_Reg Complex_func[];
// The math library's list: registered as the table math and, entry by entry, as globals.
extern const luaL_Reg mathlib[];

// Sets each entry of a list as a global function, in list order.
void luaKZR_RegisterGlobalFunctions(lua_State* L, const luaL_Reg* list);

// The metatable kComplexTypeName and the global table Complex. Returns 1.
int luaopen_Complex(lua_State* L);
// Every other script type, global table and global function. Returns 0.
int luaopen_ssp(lua_State* L);
// The global constants I, Pi, pi, E, e and inf.
void luaconstants(lua_State* L);
