// Dasok.TensorProduct and Tovrin.BasisChange: products of two states or lists of states, and
// normalised linear combinations of a list of states with the rows of a coefficient matrix.
#pragma once

#include <lua.hpp>

// "TensorProduct", for the table Dasok.
extern const luaL_Reg WaveFunctionProductsDasok_functions[];
// "BasisChange", for the table Tovrin.
extern const luaL_Reg WaveFunctionProductsTovrin_functions[];
