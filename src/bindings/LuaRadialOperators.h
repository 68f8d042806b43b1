// NewOperator("H0", ...) and NewOperator("Dirac", ...): one-particle operators of atomic shells
// from their radial functions.
#pragma once

#include <lua.hpp>

// Arguments after the name: NF, Z, shell index arrays (two per shell), B-spline functions.
int LuaOperatorNewAtomicH0(lua_State* L);
// Arguments after the name: NF, Z, index arrays with the field "kappas", large and small components.
int LuaOperatorNewDirac(lua_State* L);
