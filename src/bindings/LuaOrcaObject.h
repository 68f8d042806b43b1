// The script form of an OrcaObject: a table keyed by the record's field names, pushed and read back.
// The reader throws ScriptError: call it inside LuaCall.
#pragma once

#include <lua.hpp>

#include "interfaces/OrcaObject.h"

// Pushes {NBasis = .., OverlapMatrix = .., MolecularOrbitalMatrix = .., EigenEnergies = {..},
// EigenOccupations = {..}, BasisOrbitalNames = {..}, Atoms = {atom tables}, RadialFunctions =
// {[name] = GaussianRadialFunction}}. A matrix with NotOwned set becomes a matrix object that takes
// its storage over (push such a record once); any other matrix becomes a table of rows.
void lua_push(lua_State* L, const OrcaObject& object);

// Fills an empty record from the table at index. Absent fields stay empty; the matrices are views of
// matrix objects or owned copies of tables of rows, which the record releases; "RadialFunctions" is
// read as a list of {name, function} pairs (a table keyed by names gives an empty map).
void lua_check(lua_State* L, int index, OrcaObject& object);
