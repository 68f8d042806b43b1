// Tovrin.RelativisticDipoleOperator: the dipole operator between relativistic shells.
#pragma once

#include <lua.hpp>

// "RelativisticDipoleOperator", for the table Tovrin.
extern const luaL_Reg RelativisticDipoleTovrin_functions[];
