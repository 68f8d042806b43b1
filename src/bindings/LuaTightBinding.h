// The TightBinding script type: userdata holding a whole TightBindingDef (metatable
// kTightBindingTypeName, finaliser FreeTightBindingDef), its constructor NewTightBinding, its
// keys, the hopping reader and the orbital-index dictionaries.
#pragma once

#include <lua.hpp>

#include "lattice/TightBindingDef.h"

extern const luaL_Reg TightBinding_functions[];  // NewTightBinding

// Pushes a new object holding an empty model (unit flags 2Pi, Angstrom, absolute positions);
// the caller fills the record it returns, which the object owns.
TightBindingDef* LuaPushNewTightBinding(lua_State* L);
bool LuaIsTightBinding(lua_State* L, int index);
// The record of the object at index; any other value raises the standard argument error
// (ScriptError: call inside LuaCall).
TightBindingDef* LuaCheckTightBinding(lua_State* L, int index);
// A shallow copy of the record in the object at index: its storage stays with the object.
void lua_check(lua_State* L, int index, TightBindingDef& model);
// A new object holding a shallow copy of the record, which then owns the storage.
void lua_push(lua_State* L, const TightBindingDef& model);

// The orbital-index dictionary: a table whose list part holds the keys in creation order and
// whose map part sends each key to its list of orbital numbers. "All", then for each atom i
// every orbital key "i_Atom_Shell_Orbital", after each shell the shell key "i_Atom_Shell", after
// each atom the atom key "i_Atom" (i zero-padded to the digits of NAtoms). With spin, orbital p
// is the modes 2p and 2p + 1: "All", "All_Dn" (even modes), "All_Up" (odd modes), the keys as
// above, then every key again with "_Dn" (even modes) and with "_Up" (odd modes). Return 1.
int LuaPushIndicesDictFromTBWithoutSpin(lua_State* L, const TightBindingDef* model);
int LuaPushIndicesDictFromTBWithSpin(lua_State* L, const TightBindingDef* model);
