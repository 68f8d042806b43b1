// YtoZMatrix, YtoKMatrix and YtojjzMatrix (block-diagonal basis changes of a list of shells given
// by angular momenta or names) and OrbitalRotationMatrix (between two lists of shell names), each
// returned as a table of rows.
#include "bindings/LuaBasisChangeMatrices.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "angular/BasisChangeMatrices.h"
#include "angular/BlockRotationMatrices.h"
#include "angular/OrbitalRotationMatrix.h"
#include "bindings/LuaMatrix.h"
#include "script/ContainerConvert.h"
#include "script/LuaCall.h"
#include "script/LuaOptions.h"

namespace {

// The largest angular momentum whose shell size 4l + 2 is an int.
constexpr int kMaxAngularMomentum = (INT_MAX - 2) / 4;

// Argument 1 gives angular momenta when it is a number (or a numeric string), or a table whose
// first element is one; anything else gives names.
bool SelectsAngularMomenta(lua_State* L) {
  if (!lua_istable(L, 1)) return lua_isnumber(L, 1) != 0;
  lua_rawgeti(L, 1, 1);
  const bool number = lua_isnumber(L, -1) != 0;
  lua_pop(L, 1);
  return number;
}

// The block-diagonal matrix of the shells of argument 1, pushed as a table of rows. A shell that
// the builder refuses is left out after its message; a negative angular momentum, an empty list
// and a list without any shell left are script errors.
void PushShellMatrix(lua_State* L, const char* function, SingleShellMatrixBuilder builder, bool addSpin) {
  MatrixType M;
  if (SelectsAngularMomenta(L)) {
    // Read as numbers and converted as integers are (cut toward zero), so that NaN and the
    // infinities are refused and a value out of range is named as written rather than wrapped.
    std::vector<double> momenta;
    lua_check(L, 1, momenta);
    std::vector<int> sizes;
    for (double value : momenta) {
      long long l = 0;
      const IntegerFault fault = ScriptInteger(value, IntegerRule::kCut, 0, kMaxAngularMomentum, &l);
      if (fault == IntegerFault::kNotANumber || fault == IntegerFault::kInfinite)
        ThrowScriptError("%s: Angular momentum %s (argument 1) is not an integer.\n", function,
                         LuaNumberText(value).c_str());
      if (fault != IntegerFault::kNone)
        ThrowScriptError("%s: Angular momentum %s is out of range, 0 to %d expected.\n", function,
                         LuaNumberText(value).c_str(), kMaxAngularMomentum);
      sizes.push_back(4 * static_cast<int>(l) + 2);
    }
    M = LargeRotationMatrix(sizes, builder, addSpin);
  } else {
    std::vector<std::string> names;
    lua_check(L, 1, names);
    if (names.empty()) ThrowScriptError("%s called with an empty list of orbitals.\n", function);
    M = LargeRotationMatrix(names, builder, addSpin);
  }
  if (M.Ni == 0 || M.Nj == 0) {
    FreeMatrix(&M);
    ThrowScriptError("%s: None of the listed orbitals has a basis-change matrix.\n", function);
  }
  LuaPushTable_MatrixType(L, &M);
  FreeMatrix(&M);
}

// YtoZMatrix and YtoKMatrix: the shells and an optional list of options ({"addSpin", bool}).
int ShellMatrixWithOptions(lua_State* L, const char* function, SingleShellMatrixBuilder builder) {
  return LuaCall(L, function, [&] {
    const int n = lua_gettop(L);
    if (n != 1 && n != 2)
      ThrowScriptError(
          "%s called with %d arguments. 1 or 2 expected, multiplicity of orbital, or list of multiplicities, "
          "or "
          "orbital name, or list of orbital names, and an optional list of options.\n",
          function, n);
    bool addSpin = true;
    if (n == 2) {
      if (!LuaTestOptionsList(L, 2))
        ThrowScriptError("Second argument of %s is optional but iff given should be a list of options.\n",
                         function);
      LuaOptionsType options[] = {{"addSpin", "bool", &addSpin}, {nullptr, nullptr, nullptr}};
      LuaCheckOptions(L, 2, options);
    }
    PushShellMatrix(L, function, builder, addSpin);
    return 1;
  });
}

int LuaYtoZMatrix(lua_State* L) {
  return ShellMatrixWithOptions(L, "YtoZMatrix", YToZMatrix);
}

int LuaYtoKMatrix(lua_State* L) {
  return ShellMatrixWithOptions(L, "YtoKMatrix", YToKMatrix);
}

// Spin belongs to the j-jz states, so there are no options.
int LuaYtojjzMatrix(lua_State* L) {
  return LuaCall(L, "YtojjzMatrix", [&] {
    const int n = lua_gettop(L);
    if (n != 1)
      ThrowScriptError(
          "YtoJJZMatrix called with %d arguments. Exactly 1 expected, multiplicity of orbital, or list of "
          "multiplicities, or orbital name, or list of orbital names.\n",
          n);
    PushShellMatrix(L, "YtojjzMatrix", YToJJzMatrix, true);
    return 1;
  });
}

int LuaOrbitalRotationMatrix(lua_State* L) {
  return LuaCall(L, "OrbitalRotationMatrix", [&] {
    const int n = lua_gettop(L);
    if (n != 2)
      ThrowScriptError(
          "RotationMatrix called with %d arguments. Exactly 2 expected, list of old orbitals and list of new "
          "orbitals.\n",
          n);
    std::vector<std::string> oldList, newList;
    lua_check(L, 1, oldList);
    lua_check(L, 2, newList);
    MatrixType M = OrbitalRotationMatrix(oldList, newList);
    // The engine has printed why.
    if (M.Ni == 0 || M.Nj == 0) {
      FreeMatrix(&M);
      ThrowScriptError("Could not create rotation matrix.\n");
    }
    LuaPushTable_MatrixType(L, &M);
    FreeMatrix(&M);
    return 1;
  });
}

}  // namespace

const luaL_Reg BasisChange_functions[] = {{"YtoZMatrix", LuaYtoZMatrix},
                                          {"YtoKMatrix", LuaYtoKMatrix},
                                          {"YtojjzMatrix", LuaYtojjzMatrix},
                                          {"OrbitalRotationMatrix", LuaOrbitalRotationMatrix},
                                          {nullptr, nullptr}};
