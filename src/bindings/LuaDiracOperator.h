// Tovrin.NewDirac: the one-particle radial Dirac operator of relativistic shells.
#pragma once

#include <lua.hpp>

// "NewDirac", for the table Tovrin.
extern const luaL_Reg DiracTovrin_functions[];
