// The arithmetic metamethods of sets of spectra (+ - * / ^ with numbers, Complex values,
// tables and other sets). The branches with a Complex as left operand are
// LuaComplexWithSpectra (declared with the other Complex branches in
// script/LuaComplexOperands.h), defined beside these.
#pragma once

#include <lua.hpp>

int LuaSpectraAdd(lua_State* L);
int LuaSpectraSub(lua_State* L);
int LuaSpectraMul(lua_State* L);
int LuaSpectraDiv(lua_State* L);
int LuaSpectraPow(lua_State* L);
