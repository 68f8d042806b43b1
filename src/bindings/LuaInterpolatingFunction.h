// The script type of the interpolating functions: the userdata holding the object itself
// (metatable kInterpolatingFunctionTypeName), its readers and pusher, the global table
// InterpolatingFunction and Tovrin.Thomas.
#pragma once

#include <lua.hpp>
#include <vector>

#include "radial/InterpolatingFunction.h"
#include "script/LuaObjects.h"
#include "script/ScriptTypeNames.h"

// "Thomas", for the table Tovrin.
extern const luaL_Reg InterpolatingFunctionTovrin_functions[];

// The object held by the interpolating-function userdata at index, or null for any other value.
Interpolation::InterpolatingFunction* LuaToInterpolatingFunction(lua_State* L, int index);
// True when the value at index is an interpolating-function userdata.
bool LuaIsInterpolatingFunction(lua_State* L, int index);
// The object held by the userdata at index; throws ScriptError (the standard argument error) for
// any other value. Use inside LuaCall. The object stays owned by the script.
Interpolation::InterpolatingFunction* LuaCheckInterpolatingFunction(lua_State* L, int index);

// The table of numbers at index (read raw) sorted ascending, as the knots of a spline: a
// non-number element, a NaN or infinite value and a value that appears twice raise the standard
// argument error at index, as the x values of InterpolatingFunction.Spline do. Use inside LuaCall.
std::vector<double> LuaCheckKnots(lua_State* L, int index);

// Pushes a new userdata holding an empty object of kind T (CubicSpline, CubicHermiteSpline or
// TBSpline) and returns it for filling. The object is constructed before the metatable, and with
// it the finaliser, is attached, so a failure in between never destroys raw memory; once pushed
// the userdata owns it, and a failure while it is filled leaves a valid object behind. The
// finaliser destroys it through the base at the start of the block, where single inheritance
// keeps it. Throws std::bad_alloc (call inside LuaCall).
template <class T>
T* LuaNewInterpolatingFunction(lua_State* L) {
  return LuaNewObject<T>(L, kInterpolatingFunctionTypeName);
}

namespace Interpolation {
// The reader of one function (a pointer into the userdata, as LuaCheckInterpolatingFunction). It
// is declared in the namespace of the class so that the container readers of
// script/ContainerConvert.h find it: lua_check(L, index, std::vector<InterpolatingFunction*>&)
// reads a table of such userdata, or one of them, as pointers.
void lua_check(lua_State* L, int index, InterpolatingFunction*& function);
}  // namespace Interpolation
