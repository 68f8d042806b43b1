// The global script function CreateSpectra: spectra of transition operators applied to
// states, propagated by a Hamiltonian, on the exact closed basis when it is small and by
// Lanczos chains otherwise.
#pragma once

#include <lua.hpp>

// CreateSpectra(H, T | {T..}, psi | {psi..} [, Sigma] [, options]).
int LuaCreateSpectra(lua_State* L);

// The global functions of the spectrum step, joined into the global function list.
extern const luaL_Reg CreateSpectra_functions[];
