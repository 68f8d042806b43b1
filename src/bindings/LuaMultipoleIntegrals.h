// The global functions GetMultipoleIntegral and GetMultipoleBesselIntegral: radial integrals of
// two interpolating functions for scripts.
#pragma once

#include <lua.hpp>

// "GetMultipoleIntegral" and "GetMultipoleBesselIntegral", for the global functions.
extern const luaL_Reg MultipoleIntegral_functions[];
