// The script constructor of the crystal-field operator, reached through NewOperator("CF", ...).
#pragma once

#include <lua.hpp>

// Arguments after the name: NF, then one list (spinless shell), two lists (IndexUp, IndexDn of
// one shell) or four lists (two shells: the operator creates in the first and annihilates in
// the second), then the expansion {{k, m, value}, ...}, and optionally {{"basis", value}}.
int LuaOperatorNewCF(lua_State* L);
