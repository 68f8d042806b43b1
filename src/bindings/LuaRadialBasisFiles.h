// ReadFPLOBasisFunctions (also Tovrin.RB), Tovrin.ReadFPLOBasis and ReadVoryBasisFunctions:
// radial functions from FPLO and Vory basis-function files as interpolating functions or matrix
// rows, each with the common radial grid.
#pragma once

#include <lua.hpp>

// ReadFPLOBasisFunctions and ReadVoryBasisFunctions, for the global functions.
extern const luaL_Reg RadialBasisFiles_functions[];
// "RB" and "ReadFPLOBasis", for the table Tovrin.
extern const luaL_Reg RadialBasisFilesTovrin_functions[];
