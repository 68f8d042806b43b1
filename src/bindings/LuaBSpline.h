// Tovrin.BSpline: the cubic B-spline collocation matrix of a list of points.
#pragma once

#include <lua.hpp>

// "BSpline", for the table Tovrin.
extern const luaL_Reg BSplineTovrin_functions[];
