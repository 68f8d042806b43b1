// The script functions that return basis-change matrices of shell lists: YtoZMatrix, YtoKMatrix,
// YtojjzMatrix and OrbitalRotationMatrix.
#pragma once

#include <lua.hpp>

// The four functions, for the global functions.
extern const luaL_Reg BasisChange_functions[];
