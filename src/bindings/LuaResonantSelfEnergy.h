// Tovrin.ResonantSpectrum: resonant two-step spectra whose intermediate eigenstates carry a given
// table of complex self-energies, one list per eigenstate over the incident energies.
#pragma once

#include <lua.hpp>

extern const luaL_Reg ResonantSelfEnergyTovrin_functions[];

int LuaResSpectCNSEDInput(lua_State* L);
