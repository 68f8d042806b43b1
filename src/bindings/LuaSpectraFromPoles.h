// Tovrin.PlotSpectrum, the spectrum of a dense eigen-decomposition on an energy grid, and the
// script form {energy, value} of a spectrum point.
#pragma once

#include <lua.hpp>

#include "spectra/SpectraFromTable.h"

// Pushes the table {energy, value}, the value a number or a Complex value.
void lua_push(lua_State* L, const mypoint& point);

extern const luaL_Reg SpectraFromPolesTovrin_functions[];
