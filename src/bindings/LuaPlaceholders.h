// Script names kept for scripts that call them, with no work behind them: the band and Fermi
// entries give back the topmost value of their own call, the plotting entries give nothing.
#pragma once

#include <lua.hpp>

extern const luaL_Reg Placeholder_functions[];
extern const luaL_Reg PlaceholderDasok_functions[];

int LuaCalculateBands(lua_State* L);
int LuaCalculateFermi(lua_State* L);
int LuaPlotDOS(lua_State* L);
int LuaPlotFermi(lua_State* L);
int LuaPlotBands(lua_State* L);
int LuaPlotBandsAndDOS(lua_State* L);
int LuaDasoktest(lua_State* L);
