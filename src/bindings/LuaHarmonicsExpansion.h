// The script form of HarmonicsExpansion (a list of {k, m, value}) and the script function
// "PotentialExpandedOnClm".
#pragma once

#include <lua.hpp>

#include "angular/HarmonicsExpansion.h"

// Reads the script form at a stack index into a new heap record (release it with
// FreeHarmonicsExpansion and free). Raises an argument error on malformed input, before anything
// is allocated: "bad argument #index to 'F' (what: Error Harmonics Expansion, ...)", with hint
// appended when the value holds no list at all; the stack is left as it was.
HarmonicsExpansion* luaL_checkarray_HarmonicsExpansion(lua_State* L, int index, const char* what = nullptr,
                                                       const char* hint = nullptr);
// Pushes the script form: plain numbers for a real record, Complex values for a complex one.
void LuaPushTable_HarmonicsExpansion(lua_State* L, const HarmonicsExpansion* e);

// "PotentialExpandedOnClm", for the global functions.
extern const luaL_Reg HarmonicsExpansion_functions[];
