// The global script function NewWavefunction: a many-body state from a list of determinants
// with prefactors.
#pragma once

#include <lua.hpp>

// The global functions of the wave-function constructors, joined into the global function list.
extern const luaL_Reg NewWavefunction_functions[];
