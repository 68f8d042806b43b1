// FileReadDresdenFPLO(path) and TightBindingDefFromDresdenFPLO(fplo): the FPLO Wannier-downfolding
// output as the script type "DresdenFPLO_Type", and the tight-binding model made from it.
#pragma once

#include <lua.hpp>

// FileReadDresdenFPLO and TightBindingDefFromDresdenFPLO, for the global functions.
extern const luaL_Reg DresdenFPLO_functions[];
// The finaliser of "DresdenFPLO_Type".
extern const luaL_Reg DresdenFPLO_meta[];
