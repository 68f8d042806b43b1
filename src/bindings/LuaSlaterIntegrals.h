// GetSlaterIntegrals: every radial Slater integral of a set of named orbitals, keyed by the names.
#pragma once

#include <lua.hpp>

// "GetSlaterIntegrals", for the global functions.
extern const luaL_Reg SlaterIntegrals_functions[];
