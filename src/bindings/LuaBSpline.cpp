// Tovrin.BSpline: the collocation matrix of the cubic interpolating B-splines of a list of points.
#include "bindings/LuaBSpline.h"

#include <vector>

#include "radial/BSpline.h"
#include "script/ContainerConvert.h"
#include "script/LuaCall.h"

namespace {

// Tovrin.BSpline(points): a table of N^2 numbers, B_j(p_i) at i + j N + 1 (the matrix by columns).
// Fewer than 4 points print the messages of the knot rule and the collocation matrix and give an
// empty table.
int LuaBSplineMatrix(lua_State* L) {
  return LuaCall(L, "BSpline", [&] {
    constexpr unsigned kDegree = 3;
    std::vector<double> points, knots, matrix;
    lua_check(L, 1, points);
    BSpline::GenerateGrid(points, knots, kDegree);
    BSpline::GetKnotMatrix(knots, kDegree, points, matrix);
    lua_push(L, matrix);
    return 1;
  });
}

}  // namespace

const luaL_Reg BSplineTovrin_functions[] = {{"BSpline", LuaBSplineMatrix}, {nullptr, nullptr}};
