// The script functions on lists of shell names: the conversions between non-relativistic and
// relativistic shells and the ordering by kappa.
#pragma once

#include <lua.hpp>

// "NonRelToRelOrbitals" and "RelToNonRelOrbitals", for the global functions.
extern const luaL_Reg OrbitalNames_functions[];
// "SortByKappa", for the table Dasok.
extern const luaL_Reg OrbitalNamesDasok_functions[];
