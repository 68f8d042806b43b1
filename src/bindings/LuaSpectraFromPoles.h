// Tovrin.PlotSpectrum, the spectrum of a dense eigen-decomposition on an energy grid, and the
// script form {energy, value} of a spectrum point.
#pragma once

#include <lua.hpp>

#include "spectra/SpectraFromTable.h"

// Pushes the table {energy, value}, the value a number or a Complex value.
void lua_push(lua_State* L, const mypoint& point);

// Refuses, with a script error naming who, a grid of n points whose rows {energy, value} (and
// the points behind them) would not fit in the machine's memory.
void LuaCheckPointRows(const char* who, double n);

extern const luaL_Reg SpectraFromPolesTovrin_functions[];
