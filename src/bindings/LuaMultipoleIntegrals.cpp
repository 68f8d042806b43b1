// The global functions GetMultipoleIntegral(k, f, g [, n]) and GetMultipoleBesselIntegral(q, l,
// f, g [, n]): int f g r^k dr and int f g j_l(q r) dr on the grid of f, n points per interval.
#include "bindings/LuaMultipoleIntegrals.h"

#include <cmath>
#include <cstdint>

#include "bindings/LuaInterpolatingFunction.h"
#include "core/SpecialFunctions.h"
#include "radial/MultipoleIntegrals.h"
#include "script/LuaCall.h"
#include "script/LuaConvert.h"

namespace {

constexpr unsigned kDefaultPoints = 3;

// The points per interval from argument index when the call has exactly that many arguments; the
// tabulated rule has 1 to 7 points, and any other count would give a meaningless 0.
unsigned PointsPerInterval(lua_State* L, int index) {
  if (lua_gettop(L) != index) return kDefaultPoints;
  return static_cast<unsigned>(LuaCheckIntegerInRange(L, index, 1, 7));
}

// The first function of the integral, whose grid the integral uses: it must have one.
const Interpolation::InterpolatingFunction* CheckFirstFunction(lua_State* L, int index,
                                                               const char* function) {
  const Interpolation::InterpolatingFunction* f = LuaCheckInterpolatingFunction(L, index);
  if (f->x.empty()) ThrowScriptError("Error in %s: the first function has an empty grid\n", function);
  return f;
}

int LuaGetMultipoleIntegral(lua_State* L) {
  return LuaCall(L, "GetMultipoleIntegral", [&] {
    const int count = lua_gettop(L);
    if (count < 2)
      ThrowScriptError("Error in GetMultipoleIntegral: expected 2 to 4 arguments, got %d\n", count);
    // A signed exponent: -1 gives 1/r.
    const int k = static_cast<int>(LuaCheckIntegerInRange(L, 1, INT32_MIN, INT32_MAX));
    if (lua_istable(L, 2)) ThrowScriptError("GetMutlipoleIntegral not yet implemented for tables\n");
    const Interpolation::InterpolatingFunction* f = CheckFirstFunction(L, 2, "GetMultipoleIntegral");
    const Interpolation::InterpolatingFunction* g = LuaCheckInterpolatingFunction(L, 3);
    const unsigned n = PointsPerInterval(L, 4);
    lua_pushnumber(L, Quad::GetMultipoleIntegral(*f, *g, k, n));
    return 1;
  });
}

int LuaGetMultipoleBesselIntegral(lua_State* L) {
  return LuaCall(L, "GetMultipoleBesselIntegral", [&] {
    const int count = lua_gettop(L);
    if (count < 3)
      ThrowScriptError("Error in GetMultipoleBesselIntegral: expected 3 to 5 arguments, got %d\n", count);
    const double q = LuaCheckNumber(L, 1);
    if (!std::isfinite(q))
      ThrowScriptError(
          "Error in GetMultipoleBesselIntegral: q (argument 1) must be a finite number, got %s\n",
          LuaNumberText(q).c_str());
    // An unsigned order, read whole: -1 is refused as written rather than wrapped.
    const long long l = LuaCheckIntegerInRange(L, 2, INT32_MIN, INT32_MAX);
    if (l < 0)
      ThrowScriptError(
          "Error in GetMultipoleBesselIntegral: the order l (argument 2) must not be negative, got %lld\n",
          l);
    if (lua_istable(L, 3)) ThrowScriptError("GetMutlipoleBesselIntegral not yet implemented for tables\n");
    const Interpolation::InterpolatingFunction* f = CheckFirstFunction(L, 3, "GetMultipoleBesselIntegral");
    const Interpolation::InterpolatingFunction* g = LuaCheckInterpolatingFunction(L, 4);
    const unsigned n = PointsPerInterval(L, 5);
    // Above the largest order evaluated, j_l(q r) rises from r = 0 like (q r)^l / (2l+1)!!: where it
    // stays negligible on the grid the integral is 0, elsewhere it cannot be had.
    if (!Quad::BesselOrderEvaluable(*f, static_cast<unsigned>(l), q))
      ThrowScriptError(
          "Error in GetMultipoleBesselIntegral: j_l(q r) is evaluated up to the order l = %u, and above it "
          "only "
          "where it vanishes on the grid of the first function; for l = %lld and q = %s it does not\n",
          kSphericalBesselMaxOrder, l, LuaNumberText(q).c_str());
    lua_pushnumber(L, Quad::GetMultipoleIntegral(*f, *g, static_cast<int>(l), q, n));
    return 1;
  });
}

}  // namespace

const luaL_Reg MultipoleIntegral_functions[] = {{"GetMultipoleIntegral", LuaGetMultipoleIntegral},
                                                {"GetMultipoleBesselIntegral", LuaGetMultipoleBesselIntegral},
                                                {nullptr, nullptr}};
