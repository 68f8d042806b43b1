// Script functions on whole lists of states: Orthonormalize (states or the rows or columns of a
// matrix), Expand, ExpandToBasis, EvolveToGroundstate and the file reader Osk.ReadWavefunction.
#pragma once

#include <lua.hpp>

// "Orthonormalize", "Expand", "ExpandToBasis" and "EvolveToGroundstate", for the global functions.
extern const luaL_Reg WaveFunctionLists_functions[];
// "ReadWavefunction" and "readwavefunction", for the table Osk.
extern const luaL_Reg WaveFunctionListsOsk_functions[];
