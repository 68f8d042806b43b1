// Tovrin.ContinuumBase, Tovrin.Metric and Tovrin.OrthonormalizeContinuum: continuum states
// orthogonal to bound radial functions, and overlaps of relativistic radial tables.
#pragma once

#include <lua.hpp>

// "ContinuumBase", "Metric" and "OrthonormalizeContinuum", for the table Tovrin.
extern const luaL_Reg ContinuumBaseTovrin_functions[];
