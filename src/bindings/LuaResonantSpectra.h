// CreateResonantSpectra and CreateFluorescenceYield: two-step spectra of a first transition
// operator into intermediate states and a second one on to final states, as one set of spectra.
#pragma once

#include <lua.hpp>

extern const luaL_Reg ResonantSpectra_functions[];

int LuaCreateResonantSpectra(lua_State* L);
int LuaCreateFluorescenceYield(lua_State* L);
