// Dasok.AtomicToWannierMatrix: a Wannier coefficient file as a matrix and its orbital names.
#pragma once

#include <lua.hpp>

// "AtomicToWannierMatrix", for the table Dasok.
extern const luaL_Reg WannierCoefficientsDasok_functions[];
