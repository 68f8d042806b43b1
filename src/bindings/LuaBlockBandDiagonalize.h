// The global script function BlockBandDiagonalize: block band form of a matrix from a block of
// start vectors, or of an operator from a block of starting states.
#pragma once

#include <lua.hpp>

// "BlockBandDiagonalize", for the global functions.
extern const luaL_Reg BlockBandDiagonalize_functions[];
