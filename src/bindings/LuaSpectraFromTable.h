// Spectra made from script values: Spectra.FromTable (also Spectra.ToUserdata), which reads
// the table form of spectra back into a set, and InitializeSpectrum, which reads an energy
// grid given as three arguments.
#pragma once

#include <lua.hpp>
#include <vector>

#include "spectra/SpectraFromTable.h"

// Spectra.FromTable(t), Spectra.ToUserdata(t): a new set with the empty name and one
// spectrum per entry of t.
int LuaTableToSpectra(lua_State* L);

// Reads Emin, Emax and dE from the arguments at index, index+1 and index+2, advances index
// by 3 and replaces points with the zero-valued points of that grid. A value that is not a
// number raises the standard argument error; a step that is zero or not finite, and a grid
// whose point count is negative or not a number, raise "bad argument" errors on the step.
// Throws ScriptError: call it inside LuaCall.
void InitializeSpectrum(lua_State* L, int& index, std::vector<mypoint>& points);
