// Sums, element selection, shifts, multiplication by the energy and broadening of sets of
// spectra: the functions of the global table Spectra and the bound methods of a set.
#pragma once

#include <lua.hpp>

// Function forms: the set is the first argument; results are new sets.
int LuaSpectraSum(lua_State* L);
int LuaSpectraElement(lua_State* L);
int LuaSpectraShift(lua_State* L);
int LuaSpectraMultiplyByEnergy(lua_State* L);
int LuaSpectraBroaden(lua_State* L);
// Method forms: the set is the closure's upvalue; Shift, MultiplyByEnergy and Broaden
// change it in place.
int LuaSpectraSumMethod(lua_State* L);
int LuaSpectraElementMethod(lua_State* L);
int LuaSpectraShiftMethod(lua_State* L);
int LuaSpectraMultiplyByEnergyMethod(lua_State* L);
int LuaSpectraBroadenMethod(lua_State* L);
