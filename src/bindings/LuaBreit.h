// Tovrin.Breit and Tovrin.Breit4S: the Breit interaction of relativistic shells from radial
// functions, and the four-shell Breit operator from given radial integrals.
#pragma once

#include <lua.hpp>

// "Breit" and "Breit4S", for the table Tovrin.
extern const luaL_Reg BreitTovrin_functions[];
