// The script forms of atoms: {Name, {x, y, z}, {{ShellName, {OrbitalName, ...}}, ...}} read and
// pushed, the named-field table of an atom, and the reader that takes missing shells from a
// reference crystal. Readers throw ScriptError: call them inside LuaCall.
#pragma once

#include <lua.hpp>
#include <vector>

#include "lattice/Atom.h"
#include "lattice/CrystalStructure.h"

// Reads the script form at index into an empty record (Z from the name, strings cut to 255
// characters). Malformed input raises its script error with nothing left allocated; the stack
// is left as it was.
void LuaReadAtom(lua_State* L, int index, AtomType* atom);
void lua_check(lua_State* L, int index, AtomType& atom);
// Reads into the record the pointer designates.
void lua_check(lua_State* L, int index, AtomType*& atom);
// A table is a list of atoms; any other value is read as one atom (and refused, an atom being a
// table). On an error the atoms read so far are released.
void lua_check(lua_State* L, int index, std::vector<AtomType>& atoms);

// Pushes a new table in the script form (1-based lists; Z is not part of it); returns 1.
int LuaPushAtom(lua_State* L, const AtomType* atom);
void lua_push(lua_State* L, const AtomType& atom);
void lua_push(lua_State* L, const AtomType* atom);
// Pushes {Name = .., Position = {x, y, z}, Shells = {{Name = .., States = {..}}, ..}}.
void lua_push_AtomMap(lua_State* L, const AtomType& atom);

// Reads the atom description on top of the stack, {Name, Position} or {Name, Position, Shells},
// into an empty record; *foundIndex := FindAtomPosModulusUnitCell(atom, reference, 1e-4). Two
// entries copy the shells of the reference's first atom of that name; in a shell list an entry
// that is not a table names a shell of the found reference atom, whose orbitals it takes. The
// stack is left as it was; errors as LuaReadAtom's.
void LuaReadAtomWithDefault(lua_State* L, AtomType* atom, CrystalStructureType* reference, int* foundIndex);
