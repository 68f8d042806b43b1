// Tovrin.ReadFPLOEnergies: state energies read by name from an FPLO output file.
#pragma once

#include <lua.hpp>

// "ReadFPLOEnergies", for the table Tovrin.
extern const luaL_Reg FPLOEnergiesTovrin_functions[];
