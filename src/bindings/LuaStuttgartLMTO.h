// The script functions of the LMTO interface: the control-file and hopping-file readers with
// their script types "StuttgartCTRL_Type" and "StuttgartHAMR_Type", and the model conversion.
#pragma once

#include <lua.hpp>

// FileReadStuttgartCTRL, FileReadStuttgartHAMR, TightBindingDefFromStuttgartCTRLHAMR
extern const luaL_Reg StuttgartLMTO_functions[];
