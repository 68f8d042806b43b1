// Script form of harmonics expansions and the script function of the point-group potentials.
#include "bindings/LuaHarmonicsExpansion.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "angular/PointGroupPotentials.h"
#include "core/Complex.h"
#include "core/TextHelpers.h"
#include "script/LuaCall.h"
#include "script/LuaComplex.h"
#include "script/LuaConvert.h"
#include "script/ScriptTypeNames.h"

namespace {

const double kEpsilon = 2.220446049250313e-16;
const double kTiny = 2.2250738585072014e-308;

void PushComplex(lua_State* L, double re, double im) {
  auto* z = static_cast<Complex16*>(lua_newuserdata(L, sizeof(Complex16)));
  z->re = re;
  z->im = im;
  luaL_setmetatable(L, kComplexTypeName);
}

// Checks entry i (1-based) of the list, which must be on the stack top; returns what is wrong with
// it, or the empty text. The rank l is an unsigned read (to nearest); m is compared with it as the
// number given, so that an infinite or huge m is named as written, and cut toward zero once it is
// known to lie within +-l.
std::string CheckEntry(lua_State* L, int i) {
  if (!lua_istable(L, -1))
    return FormatText("Error Harmonics Expansion, entry %d is not a list {l,m,val}", i);
  const int entry = lua_gettop(L);
  const int length = static_cast<int>(lua_rawlen(L, entry));
  if (length != 3)
    return FormatText("Error Harmonics Expansion, found %d indices (expected 3 {l,m,val}) at level %d",
                      length, i);
  const LuaElementScope rank(L, entry, 1);
  lua_rawgeti(L, entry, 1);
  lua_rawgeti(L, entry, 2);
  if (!lua_isnumber(L, -2) || !lua_isnumber(L, -1)) {
    lua_pop(L, 2);
    return FormatText("Error Harmonics Expansion, l and m must be numbers at level %d", i);
  }
  const long long k = LuaCheckInteger(L, entry + 1, IntegerRule::kNearest, 0, INT32_MAX);
  const double m = lua_tonumber(L, -1);
  lua_pop(L, 2);
  if (!(std::fabs(m) <= static_cast<double>(k)))
    return FormatText("Error Harmonics Expansion, |m| (%s) > l (%lld) at level %d",
                      LuaNumberText(std::fabs(m)).c_str(), k, i);
  lua_rawgeti(L, entry, 3);
  const bool value = lua_isnumber(L, -1) || LuaIsComplex(L, -1);
  const std::string type = LuaTypeName(L, -1);
  lua_pop(L, 1);
  if (!value)
    return FormatText("Error Harmonics Expansion, value at level %d is a %s, a number or Complex expected", i,
                      type.c_str());
  return std::string();
}

}  // namespace

HarmonicsExpansion* luaL_checkarray_HarmonicsExpansion(lua_State* L, int index, const char* what,
                                                       const char* hint) {
  index = lua_absindex(L, index);
  luaL_checktype(L, index, LUA_TTABLE);
  const int n = static_cast<int>(lua_rawlen(L, index));
  // Every check comes before the first allocation, so an error leaks nothing; the checks raise
  // their errors once their own scope has closed.
  LuaCall(L, nullptr, [&] {
    bool anyList = false;
    std::string problem;
    for (int i = 1; i <= n && problem.empty(); ++i) {
      const LuaElementScope element(L, index, static_cast<size_t>(i));
      lua_rawgeti(L, index, i);
      anyList = anyList || lua_istable(L, -1);
      problem = CheckEntry(L, i);
      lua_pop(L, 1);
    }
    if (problem.empty()) return 0;
    if (!anyList && hint != nullptr) problem += std::string("; ") + hint;
    if (what != nullptr) problem = std::string(what) + ": " + problem;
    LuaArgError(L, index, "%s", problem.c_str());
  });
  auto* e = static_cast<HarmonicsExpansion*>(std::malloc(sizeof(HarmonicsExpansion)));
  if (e == nullptr) luaL_error(L, "Error Harmonics Expansion, out of memory");
  *e = HarmonicsExpansion{};
  if (AllocateHarmonicsExpansion(e, static_cast<uint32_t>(n), true, "luaL_checkarray_HarmonicsExpansion") !=
      0) {
    std::free(e);
    luaL_error(L, "Error Harmonics Expansion, out of memory");
  }
  e->QComplex = 0;
  for (int i = 1; i <= n; ++i) {
    const int t = i - 1;
    lua_rawgeti(L, index, i);
    lua_rawgeti(L, -1, 1);
    // As checked: 0 <= l <= 2^31 - 1 to nearest, |m| <= l cut toward zero.
    e->l[t] = static_cast<int32_t>(std::nearbyint(lua_tonumber(L, -1)));
    lua_rawgeti(L, -2, 2);
    e->m[t] = static_cast<int32_t>(lua_tonumber(L, -1));
    lua_rawgeti(L, -3, 3);
    if (lua_isnumber(L, -1)) {
      e->Re[t] = lua_tonumber(L, -1);
      e->Im[t] = 0.0;
    } else {
      const auto* z = static_cast<const Complex16*>(lua_touserdata(L, -1));
      e->Re[t] = z->re;
      e->Im[t] = z->im;
      if (std::fabs(z->im) > 10.0 * (std::fabs(z->re) * kEpsilon + kTiny)) e->QComplex = 1;
    }
    lua_pop(L, 4);
  }
  return e;
}

void LuaPushTable_HarmonicsExpansion(lua_State* L, const HarmonicsExpansion* e) {
  lua_createtable(L, static_cast<int>(e->N), 0);
  for (uint32_t t = 0; t < e->N; ++t) {
    lua_createtable(L, 3, 0);
    lua_pushinteger(L, e->l[t]);
    lua_rawseti(L, -2, 1);
    lua_pushinteger(L, e->m[t]);
    lua_rawseti(L, -2, 2);
    if (e->QComplex != 0) {
      PushComplex(L, e->Re[t], e->Im[t]);
    } else {
      lua_pushnumber(L, e->Re[t]);
    }
    lua_rawseti(L, -2, 3);
    lua_rawseti(L, -2, static_cast<int>(t) + 1);
  }
}

namespace {

int LuaPotentialExpandedOnClm(lua_State* L) {
  const char* group = luaL_checkstring(L, 1);
  luaL_checktype(L, 3, LUA_TTABLE);
  const int count = static_cast<int>(lua_rawlen(L, 3));
  for (int i = 1; i <= count; ++i) {
    lua_rawgeti(L, 3, i);
    if (!lua_isnumber(L, -1))
      luaL_error(L, "PotentialExpandedOnClm: energy %d is a %s, a number expected", i, LuaTypeName(L, -1));
    lua_pop(L, 1);
  }
  HarmonicsExpansion e;
  LuaCall(L, "PotentialExpandedOnClm", [&] {
    // An integer read (cut toward zero), used as an unsigned l: a negative one wraps as it does there.
    const auto l = static_cast<uint32_t>(LuaCheckInteger(L, 2, IntegerRule::kCut, INT32_MIN, UINT32_MAX));
    std::vector<double> energies(count);
    for (int i = 0; i < count; ++i) {
      lua_rawgeti(L, 3, i + 1);
      energies[i] = lua_tonumber(L, -1);
      lua_pop(L, 1);
    }
    if (PotentialExpandedOnC(group, l, energies.data(), static_cast<unsigned>(count), &e) != 0)
      ThrowScriptError("Potential of \"%s\" symmetry for angular momentum %d not found\n", group,
                       static_cast<int>(l));
    return 0;
  });
  LuaPushTable_HarmonicsExpansion(L, &e);
  FreeHarmonicsExpansion(&e);
  return 1;
}

}  // namespace

const luaL_Reg HarmonicsExpansion_functions[] = {{"PotentialExpandedOnClm", LuaPotentialExpandedOnClm},
                                                 {nullptr, nullptr}};
