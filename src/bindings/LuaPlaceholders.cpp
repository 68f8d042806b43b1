// Entries that scripts may name but that compute nothing.
#include "bindings/LuaPlaceholders.h"

// Called without arguments it returns itself, so the result can be called again. Otherwise it
// returns a copy of its last argument: CalculateBands(a, b) gives b.
int LuaCalculateBands(lua_State* L) {
  if (lua_gettop(L) == 0) {
    lua_pushcfunction(L, LuaCalculateBands);
    return 1;
  }
  lua_pushvalue(L, -1);
  return 1;
}

// Works as LuaCalculateBands does, with itself as the result of a call without arguments.
int LuaCalculateFermi(lua_State* L) {
  if (lua_gettop(L) == 0) {
    lua_pushcfunction(L, LuaCalculateFermi);
    return 1;
  }
  lua_pushvalue(L, -1);
  return 1;
}

// Returning 0 tells Lua that there are no results; the arguments are not looked at.
int LuaPlotDOS(lua_State*) {
  return 0;
}
int LuaPlotFermi(lua_State*) {
  return 0;
}
int LuaPlotBands(lua_State*) {
  return 0;
}
int LuaPlotBandsAndDOS(lua_State*) {
  return 0;
}
int LuaDasoktest(lua_State*) {
  return 0;
}

// The last pair, of null pointers, marks the end for the registration.
const luaL_Reg Placeholder_functions[] = {{"CalculateBands", LuaCalculateBands},
                                          {"CalculateFermi", LuaCalculateFermi},
                                          {"PlotDOS", LuaPlotDOS},
                                          {"PlotFermi", LuaPlotFermi},
                                          {"PlotBands", LuaPlotBands},
                                          {"PlotBandsAndDOS", LuaPlotBandsAndDOS},
                                          {nullptr, nullptr}};
const luaL_Reg PlaceholderDasok_functions[] = {{"test", LuaDasoktest}, {nullptr, nullptr}};
