// The script functions on index lists of named orbitals: "CreateAtomicIndicesList",
// "CreateAtomicIndicesDict" and Dasok.AtomicNumberOperators.
#pragma once

#include <lua.hpp>

// "CreateAtomicIndicesList" and "CreateAtomicIndicesDict", for the global functions.
extern const luaL_Reg AtomicIndices_functions[];
// "AtomicNumberOperators", for the table Dasok.
extern const luaL_Reg AtomicIndicesDasok_functions[];
