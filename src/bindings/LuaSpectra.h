// The script type of a set of spectra: the userdata (metatable kSpectraTypeName), its type test
// and check, its keys, bound methods, printing, text form and table form, and the global table
// Spectra.
#pragma once

#include <lua.hpp>

#include "spectra/Spectra.h"

// Pushes a new spectra userdata holding n zeroed spectra and the empty set name. The
// userdata owns its storage from the start, so an error while it is filled leaks nothing.
// Throws std::bad_alloc when the storage cannot be had (call inside LuaCall).
SpectraTypeArray* LuaNewSpectra(lua_State* L, unsigned n);
// Pushes a new userdata holding a deep copy of the set (name included). Throws on failure.
SpectraTypeArray* LuaPushSpectraCopy(lua_State* L, SpectraTypeArray* set);
// The set held by the spectra userdata at index, or null for any other value; inside LuaCall the
// set is borrowed for the call as LuaCheckSpectra borrows it.
SpectraTypeArray* LuaToSpectra(lua_State* L, int index);
// True when the value at index is a spectra userdata.
bool LuaIsSpectra(lua_State* L, int index);
// The set held by the spectra userdata at index; throws ScriptError (the standard argument
// error) for any other value. Use inside LuaCall.
SpectraTypeArray* LuaCheckSpectra(lua_State* L, int index);
// The same for a function that changes the set in place: refused while a running call has
// borrowed it (LuaCheckWritable, script/LuaConvert.h).
SpectraTypeArray* LuaCheckSpectraForWriting(lua_State* L, int index);
// The table form: one table per spectrum with its points {E, Complex} and its fields.
void LuaPushTable_SpectraTypeArray(lua_State* L, const SpectraTypeArray* set);

int LuaSpectraDestroy(lua_State* L);
int LuaSpectraToString(lua_State* L);
int LuaSpectraIndex(lua_State* L);
int LuaSpectraNewIndex(lua_State* L);
int LuaSpectraPrintMethod(lua_State* L);
int LuaSpectraCopy(lua_State* L);
int LuaSpectraToTable(lua_State* L);
