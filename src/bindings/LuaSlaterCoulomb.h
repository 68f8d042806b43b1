// Tovrin.NewCoulomb (the Coulomb operator of relativistic shells given as interpolating functions on
// one grid) and Tovrin.Test (a matrix printout of a list of numbers).
#pragma once

#include <lua.hpp>

// "NewCoulomb" and "Test", for the table Tovrin.
extern const luaL_Reg SlaterCoulombTovrin_functions[];
