// Script tables read for the Slater-integral functions: the index lists of radial functions with
// their kappas, and tables of number lists. Readers throw ScriptError (use them inside LuaCall).
#pragma once

#include <cstdint>
#include <lua.hpp>
#include <vector>

// Reads the field "kappas" of the table at index into kappas and every element 1 ... n of the
// table as one list of 16-bit mode numbers into a new array of n lists (malloc, each list too; their
// lengths are not kept), owned by the caller. Returns n. When the array of lists cannot be allocated
// it prints "malloc fail at indices in GetIndices, size = %u\n" and raises that text as the error.
// On any error nothing it allocated is left behind.
unsigned GetIndices(lua_State* L, int index, std::vector<int>& kappas, uint16_t**& indices);

// Every element 1 ... raw length of the table at index read as a list of numbers.
std::vector<std::vector<double>> luaL_check2DArray_double(lua_State* L, int index);
