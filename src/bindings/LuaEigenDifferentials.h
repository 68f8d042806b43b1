// The script functions of the eigendifferential wave packets: Tovrin.CreateEigenDifferentials,
// Tovrin.EigenDifferential and its short name Tovrin.ED.
#pragma once

#include <lua.hpp>

extern const luaL_Reg EigenDifferentialTovrin_functions[];
