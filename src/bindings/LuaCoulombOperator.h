// The script constructor of the Coulomb interaction of one, two or four shells from Slater
// integrals, reached through NewOperator("U", ...) and NewOperator("Coulomb", ...).
#pragma once

#include <lua.hpp>

// Arguments after the name: NF, then per shell IndexUp, IndexDn (orbital form) or Index, kappa
// (relativistic form), then F (one shell), F and G (two shells) or R (four shells), and
// optionally {{"basis", value}}.
int LuaOperatorNewCoulomb(lua_State* L);
