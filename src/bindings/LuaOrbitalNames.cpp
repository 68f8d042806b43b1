// NonRelToRelOrbitals, RelToNonRelOrbitals and Dasok.SortByKappa: one list of shell names in, one out.
#include "bindings/LuaOrbitalNames.h"

#include <string>
#include <vector>

#include "angular/OrbitalNames.h"
#include "script/ContainerConvert.h"
#include "script/LuaCall.h"

namespace {

// The one argument, a list of names (or a single name).
std::vector<std::string> CheckNames(lua_State* L, const char* function) {
  const int n = lua_gettop(L);
  if (n != 1) ThrowScriptError("%s called with %d arguments. Only list of orbitals expected.\n", function, n);
  std::vector<std::string> names;
  lua_check(L, 1, names);
  return names;
}

// A conversion gives an empty list for a non-empty one only when a name has no j shells.
void RefuseLostNames(const char* function, const std::vector<std::string>& names,
                     const std::vector<std::string>& result) {
  if (!result.empty() || names.empty()) return;
  const int bad = firstUnconvertibleOrbital(names);
  ThrowScriptError("%s: Orbital \"%s\" could not be converted to relativistic orbitals.\n", function,
                   bad >= 0 ? names[bad].c_str() : "");
}

int LuaNonRelToRelOrbitals(lua_State* L) {
  return LuaCall(L, "NonRelToRelOrbitals", [&] {
    const std::vector<std::string> names = CheckNames(L, "NonRelToRelOrbitals");
    const std::vector<std::string> shells = nonRelToRelOrbs(names);
    RefuseLostNames("NonRelToRelOrbitals", names, shells);
    lua_push(L, shells);
    return 1;
  });
}

// A j shell without its partner gives the empty list after the engine's message.
int LuaRelToNonRelOrbitals(lua_State* L) {
  return LuaCall(L, "RelToNonRelOrbitals", [&] {
    const std::vector<std::string> names = CheckNames(L, "RelToNonRelOrbitals");
    lua_push(L, relToNonRelOrbs(groupedRelOrbitals(names)));
    return 1;
  });
}

int LuaSortByKappa(lua_State* L) {
  return LuaCall(L, "SortByKappa", [&] {
    const std::vector<std::string> names = CheckNames(L, "SortByKappa");
    const std::vector<std::string> sorted = orbsSortedByKappa(names);
    RefuseLostNames("SortByKappa", names, sorted);
    lua_push(L, sorted);
    return 1;
  });
}

}  // namespace

const luaL_Reg OrbitalNames_functions[] = {{"NonRelToRelOrbitals", LuaNonRelToRelOrbitals},
                                           {"RelToNonRelOrbitals", LuaRelToNonRelOrbitals},
                                           {nullptr, nullptr}};

const luaL_Reg OrbitalNamesDasok_functions[] = {{"SortByKappa", LuaSortByKappa}, {nullptr, nullptr}};
