// Tovrin.CNSE and Tovrin.CNSEDiag: the self-energy of correlated states on an energy grid, as
// a matrix per energy or as its diagonal.
#pragma once

#include <lua.hpp>

// CNSE and CNSEDiag, for the table Tovrin.
extern const luaL_Reg CorrelatedSelfEnergyTovrin_functions[];
