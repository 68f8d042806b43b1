// The script type of the Gaussian radial functions: the userdata holding one GaussianRadial
// (metatable kGaussianRadialFunctionTypeName), its converters and the global table
// GaussianRadialFunction.
#pragma once

#include <lua.hpp>

#include "radial/GaussianRadial.h"

// The function held by the userdata at index, or null for any other value.
GaussianRadial* LuaToGaussianRadial(lua_State* L, int index);
// The function held by the userdata at index; throws ScriptError (the standard argument error)
// for any other value. Use inside LuaCall.
GaussianRadial* LuaCheckGaussianRadial(lua_State* L, int index);

// Push a new userdata holding a copy of the function. The copy is made before the metatable,
// and with it the finaliser, is attached. Throw std::bad_alloc (call inside LuaCall).
void lua_push(lua_State* L, const GaussianRadial& function);
void lua_push(lua_State* L, const GaussianRadial* function);
// The caller's record receives a copy of the function in the userdata at index (the standard
// argument error for any other value, as ScriptError). With these the container converters of
// script/ContainerConvert.h read and push maps from names to functions.
void lua_check(lua_State* L, int index, GaussianRadial& function);
// A pointer into the userdata at index, valid while the script value lives.
void lua_check(lua_State* L, int index, GaussianRadial*& function);
// True when the value at index is a Gaussian-radial-function userdata.
bool luaL_isType(lua_State* L, int index, const GaussianRadial& dummy);
