// Tovrin.CreateEigenDifferentials (packets of successive energy windows as cubic splines) and
// Tovrin.EigenDifferential / Tovrin.ED (one packet at one radius).
#include "bindings/LuaEigenDifferentials.h"

#include <cstring>
#include <vector>

#include "bindings/LuaInterpolatingFunction.h"
#include "continuum/Eigendifferential.h"
#include "core/SpecialFunctions.h"
#include "script/ContainerConvert.h"
#include "script/LuaCall.h"
#include "script/LuaConvert.h"
#include "script/LuaOptions.h"

namespace {

using Interpolation::CubicSpline;

// Pushes a table of count new empty splines (1-based) and returns them.
std::vector<CubicSpline*> PushSplineTable(lua_State* L, unsigned count) {
  // Each spline is a script object held by the table, so the returned pointers stay good only
  // while that table can be reached, here by being left on the stack. Entry i of the vector is
  // element i + 1 of the table.
  std::vector<CubicSpline*> splines;
  splines.reserve(count);
  lua_createtable(L, static_cast<int>(count), 0);
  for (unsigned i = 0; i < count; ++i) {
    splines.push_back(LuaNewInterpolatingFunction<CubicSpline>(L));
    // The new spline is on top and the table just below it, hence -2; storing pops the spline and
    // leaves the table on top for the next pass.
    lua_rawseti(L, -2, static_cast<int>(i) + 1);
  }
  return splines;
}

int LuaCreateEigenDifferentials(lua_State* L) {
  return LuaCall(L, "CreateEigenDifferentials", [&] {
    const int n = lua_gettop(L);
    double E0 = 0, dE = 0;
    unsigned count = 0, relativistic = 0;
    int q = 0;
    std::vector<double> grid;
    lua_check(L, 1, E0);
    lua_check(L, 2, dE);
    lua_check(L, 3, count);
    lua_check(L, 4, q);
    lua_check(L, 5, grid);
    // The flag is optional: without a sixth argument it stays 0 and the function returns one table
    // instead of two.
    if (n == 6) lua_check(L, 6, relativistic);
    if (relativistic == 0) {
      std::vector<CubicSpline*> splines = PushSplineTable(L, count);
      // The splines are filled through their pointers while the table already lies on the stack as
      // the result, so nothing is pushed afterwards.
      CreateEigenDiffs(grid, q, E0, dE, count, splines);
      return 1;
    }
    // The order of these two calls fixes the order of the results: the script receives the G table
    // first and the F table second.
    std::vector<CubicSpline*> splinesG = PushSplineTable(L, count);
    std::vector<CubicSpline*> splinesF = PushSplineTable(L, count);
    CreateEigenDiffs(grid, q, E0, dE, count, splinesG, splinesF);
    return 2;
  });
}

int LuaEigenDifferential(lua_State* L) {
  return LuaCall(L, nullptr, [&] {
    const int n = lua_gettop(L);
    double r = 0, k0 = 0, k1 = 0;
    int q = 0;
    lua_check(L, 1, r);
    lua_check(L, 2, q);
    lua_check(L, 3, k0);
    lua_check(L, 4, k1);
    const char* type = "N";
    uint32_t order = 4;
    if (n == 5) {
      // The option reader writes through these pointers into type and order, so an option that is
      // not given keeps its default, "N" or 4. The null entry ends the list.
      LuaOptionsType options[] = {
          {"Type", "char*", &type}, {"Nknots", "uint32_t", &order}, {nullptr, nullptr, nullptr}};
      if (LuaCheckOptions(L, 5, options) != 0) throw std::bad_alloc();
    }
    FreeParticleFunction f = nullptr;
    // The comparison is exact and case-sensitive: "g" is refused with the error below, not taken
    // as "G".
    if (std::strcmp(type, "N") == 0) {
      f = WaveFunFreeParticleNonRelativistic;
    } else if (std::strcmp(type, "G") == 0) {
      f = WaveFunFreeParticleG;
    } else if (std::strcmp(type, "F") == 0) {
      f = WaveFunFreeParticleF;
    } else {
      ThrowScriptError("Type of Eigendifferential not recognized. Possible types are N, G, or F\n");
    }
    // The result is the packet multiplied by the radius: a packet value of 0.5 at r = 2 is
    // returned as 1.
    lua_push(L, r * EvaluateEigendifferential(f, r, q, k0, k1, static_cast<int>(order)));
    return 1;
  });
}

}  // namespace

// ED is a second name for the same function, so a change to LuaEigenDifferential shows under both
// names.
const luaL_Reg EigenDifferentialTovrin_functions[] = {
    {"CreateEigenDifferentials", LuaCreateEigenDifferentials},
    {"EigenDifferential", LuaEigenDifferential},
    {"ED", LuaEigenDifferential},
    {nullptr, nullptr}};
