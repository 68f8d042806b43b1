// Verbosity and timing from scripts: the global masks and the global timing record.
#include "script/LuaGlobalFunctions.h"

#include <cstdio>

#include "core/Timing.h"
#include "core/Verbosity.h"

namespace {

// The masks are bit patterns: -1 or 0xFFFFFFFF both mean "every bit".
int LuaVerbosity(lua_State* L) {
  GlobalVerbosity = static_cast<uint32_t>(luaL_checkunsigned(L, lua_gettop(L) > 0 ? lua_gettop(L) : 1));
  return 0;
}

int LuaTimeSet(lua_State* L) {
  GlobalTimeOn = static_cast<uint32_t>(luaL_checkunsigned(L, lua_gettop(L) > 0 ? lua_gettop(L) : 1));
  return 0;
}

int LuaTimeStart(lua_State* L) {
  BeginTiming(luaL_checkstring(L, lua_gettop(L) > 0 ? lua_gettop(L) : 1), &GlobalTime);
  std::fflush(stdout);
  return 0;
}

int LuaTimeEnd(lua_State* L) {
  EndTiming(luaL_checkstring(L, lua_gettop(L) > 0 ? lua_gettop(L) : 1), &GlobalTime);
  std::fflush(stdout);
  return 0;
}

int LuaTimePrint(lua_State*) {
  PrintTiming(GlobalTime);
  std::fflush(stdout);
  return 0;
}

}  // namespace

const luaL_Reg GlobalSettings_functions[] = {{"TimeStart", LuaTimeStart}, {"TimeEnd", LuaTimeEnd},
                                             {"TimeSet", LuaTimeSet},     {"Verbosity", LuaVerbosity},
                                             {"TimePrint", LuaTimePrint}, {nullptr, nullptr}};
