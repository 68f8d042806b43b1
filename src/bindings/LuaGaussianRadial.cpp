// The Gaussian-radial-function script type: construction, evaluation, properties, arithmetic,
// finaliser, the conversion into a cubic spline of r times the function, and the converters.
#include "bindings/LuaGaussianRadial.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bindings/LuaInterpolatingFunction.h"
#include "radial/CubicSpline.h"
#include "script/ContainerConvert.h"
#include "script/LuaArrays.h"
#include "script/LuaCall.h"
#include "script/LuaConvert.h"
#include "script/LuaObjects.h"
#include "script/Registration.h"
#include "script/ScriptTypeNames.h"

namespace {

// The warning of an operation that the type does not have, between two line ends.
int NotImplemented(const char* text) {
  // The flush makes the warning appear at once even when stdout is buffered. Returning 0 results
  // means the script sees nil for an arithmetic operation and false for a comparison.
  std::printf("\n%s\n", text);
  std::fflush(stdout);
  return 0;
}

// Both numbers are cast to int to match %d, so an index of 4294967295 is shown as -1.
[[noreturn]] void ThrowIndexOutOfRange(unsigned k, std::size_t n) {
  ThrowScriptError("Error: Index %d lies out of range (%d) of entries of GaussianRadialFunction.",
                   static_cast<int>(k), static_cast<int>(n));
}

// A key that passes the number test, read as an unsigned integer.
bool NumberKey(lua_State* L, unsigned* k) {
  // lua_isnumber also accepts a string that reads as a number, so G["2"] means the same as G[2].
  // Other keys leave k untouched and go on to the test for property names.
  if (!lua_isnumber(L, 2)) return false;
  *k = static_cast<uint32_t>(LuaCheckUnsigned(L, 2));
  return true;
}

// Takes l, the amplitudes and the widths in this order. The two lists are moved into a temporary
// function, and lua_push places a copy of that in the new userdata.
int LuaNewGaussianRadial(lua_State* L) {
  return LuaCall(L, "NewGaussianRadialFunction", [&] {
    const uint32_t l = static_cast<uint32_t>(LuaCheckUnsigned(L, 1));
    std::vector<double> amplitudes, widths;
    lua_check(L, 2, amplitudes);
    lua_check(L, 3, widths);
    lua_push(L, GaussianRadial(l, std::move(amplitudes), std::move(widths)));
    return 1;
  });
}

// The spline takes the grid as its x values and r times the function on that same grid as its y
// values. The source function is only read.
int LuaGaussianRadialToCubicSplineTimesR(lua_State* L) {
  return LuaCall(L, "ToInterpolationTimesR", [&] {
    // The default grid is used only when the argument is left out. An explicit nil still counts,
    // so it gives n = 2 and goes to the list converter.
    const int n = lua_gettop(L);
    if (n < 1 || n > 2)
      ThrowScriptError(
          "Error: GaussianRadialToCubicSpline called with %d arguments. 1 or 2 expected, "
          "GaussianRadialFunction and optional grid.",
          n);
    const GaussianRadial* f = LuaCheckGaussianRadial(L, 1);
    // A grid given as a table is sorted and must hold distinct finite radii, as the x values of a
    // spline must: the spline through unsorted or repeated knots is wrong or NaN.
    std::vector<double> grid;
    if (n == 2 && lua_istable(L, 2))
      grid = LuaCheckKnots(L, 2);
    else if (n == 2)
      lua_check(L, 2, grid);
    else
      grid = GaussianRadialDefaultGrid();
    const std::vector<double> values = GaussianRadialToInterpolationYValsTimesR(*f, grid);
    // The new userdata is already on the stack when Create fills it, so it is the one value
    // returned.
    LuaNewInterpolatingFunction<Interpolation::CubicSpline>(L)->Create(grid, values);
    return 1;
  });
}

// G[k] is the pair {amplitude, width} of Gaussian k (from 1); G.l, G.amplitudes, G.widths, G.N.
int LuaGaussianRadialIndex(lua_State* L) {
  // Number keys are tried before names. Key 0, an unknown name and a key of another type all reach
  // the error at the end; name is still empty there unless the key was a string.
  return LuaCall(L, "GaussianRadialFunction index", [&] {
    const GaussianRadial* f = LuaCheckGaussianRadial(L, 1);
    std::string name;
    unsigned k = 0;
    if (NumberKey(L, &k)) {
      if (k >= 1) {
        // k counts from 1 and the vectors from 0, so with N = 3 key 3 reads entry 2 and key 4 is
        // out of range.
        if (k > f->N()) ThrowIndexOutOfRange(k, f->N());
        lua_push(L, std::vector<double>{f->amplitudes[k - 1], f->widths[k - 1]});
        return 1;
      }
    } else if (lua_type(L, 2) == LUA_TSTRING) {
      name = lua_tostring(L, 2);
      if (name == "l") {
        lua_pushnumber(L, f->l);
        return 1;
      }
      if (name == "amplitudes") {
        lua_push(L, f->amplitudes);
        return 1;
      }
      if (name == "widths") {
        lua_push(L, f->widths);
        return 1;
      }
      if (name == "N") {
        lua_pushnumber(L, static_cast<double>(f->N()));
        return 1;
      }
    }
    ThrowScriptError("Error: GaussianRadialFunctions have no property or method with name \"%s\".",
                     name.c_str());
  });
}

// G[k] = {amplitude, width} replaces Gaussian k, or adds one for k = N + 1; G.l, G.amplitudes and
// G.widths replace their field. The function changes in place.
int LuaGaussianRadialNewIndex(lua_State* L) {
  // Takes the key at index 2 and the new value at index 3, and returns nothing. As in the reading
  // function, key 0 and unknown names fall through to the last error.
  return LuaCall(L, "GaussianRadialFunction assignment", [&] {
    auto* f = LuaCheckRecordForWriting<GaussianRadial>(L, 1, kGaussianRadialFunctionTypeName);
    std::string name;
    unsigned k = 0;
    if (NumberKey(L, &k)) {
      if (k >= 1) {
        std::vector<double> gaussian;
        lua_check(L, 3, gaussian);
        // Anything but exactly two numbers is refused before the function is touched, so
        // gaussian[0] and gaussian[1] exist below.
        if (gaussian.size() != 2)
          ThrowScriptError("Error: Setting individual Gaussians needs the input format {amplitude, width}.");
        // With N = 2, key 2 replaces the second Gaussian (entry 1), key 3 appends one, and key 4
        // is an error because it would leave a gap.
        if (k <= f->N())
          f->setGaussian(k - 1, gaussian[0], gaussian[1]);
        else if (k == f->N() + 1)
          f->addGaussian(gaussian);
        else
          ThrowIndexOutOfRange(k, f->N());
        return 0;
      }
    } else if (lua_type(L, 2) == LUA_TSTRING) {
      name = lua_tostring(L, 2);
      if (name == "l") {
        f->l = static_cast<uint32_t>(LuaCheckUnsigned(L, 3));
        return 0;
      }
      if (name == "amplitudes" || name == "widths") {
        std::vector<double> values;
        lua_check(L, 3, values);
        name == "amplitudes" ? f->setAmplitudes(values) : f->setWidths(values);
        return 0;
      }
      // N follows from the stored Gaussians. It gets its own message, since the general one would
      // claim that the property does not exist.
      if (name == "N")
        ThrowScriptError(
            "Error: The number N of primitive Gaussians of a GaussianRadialFunction is not to be changed by "
            "hand. Add a Gaussian by assigning {amplitude, width} to the index N + 1 (assigning to the "
            "index N replaces the last one).");
    }
    ThrowScriptError("Error: GaussianRadialFunctions have no property of method with name \"%s\".",
                     name.c_str());
  });
}

// G(r) is a number, G(list) a new list of the values at its entries.
int LuaGaussianRadialCall(lua_State* L) {
  // A table is read into a local vector whose entries are overwritten by the function values, so
  // the list of the script stays unchanged.
  return LuaCall(L, "GaussianRadialFunction call", [&] {
    const GaussianRadial* f = LuaCheckGaussianRadial(L, 1);
    if (lua_istable(L, 2)) {
      std::vector<double> values = luaL_checkarray_double(L, 2);
      for (double& r : values) r = (*f)(r);
      lua_push(L, values);
    } else {
      lua_pushnumber(L, (*f)(LuaCheckNumber(L, 2)));
    }
    return 1;
  });
}

// Lua passes the operand of a unary minus twice; reading index 1 is enough. The result is a new
// userdata and the operand keeps its values.
int LuaGaussianRadialUnm(lua_State* L) {
  return LuaCall(L, "GaussianRadialFunction -", [&] {
    lua_push(L, Negated(*LuaCheckGaussianRadial(L, 1)));
    return 1;
  });
}

// G1 + G2 (sign 1) and G1 - G2 (sign -1): the Gaussians of G2 merged into a copy of G1.
int SumOrDifference(lua_State* L, const char* name, double sign, const char* verb) {
  // Lua also comes here when just one operand is a Gaussian function, so both are checked and G +
  // 1 ends in an argument error. The result carries a single l, hence the demand that both agree.
  return LuaCall(L, name, [&] {
    const GaussianRadial* f = LuaCheckGaussianRadial(L, 1);
    const GaussianRadial* g = LuaCheckGaussianRadial(L, 2);
    if (f->l != g->l)
      ThrowScriptError("Error while %s two Gaussian Functions: l1 (%d) and l2 (%d) need to be the same.",
                       verb, static_cast<int>(f->l), static_cast<int>(g->l));
    lua_push(L, Combined(*f, *g, sign));
    return 1;
  });
}

int LuaGaussianRadialAdd(lua_State* L) {
  return SumOrDifference(L, "GaussianRadialFunction +", 1, "adding");
}

int LuaGaussianRadialSub(lua_State* L) {
  return SumOrDifference(L, "GaussianRadialFunction -", -1, "subtracting");
}

// G * x and x * G.
int LuaGaussianRadialMul(lua_State* L) {
  return LuaCall(L, "GaussianRadialFunction *", [&] {
    // Lua keeps the written order of the operands, so the function may be at 1 or at 2, and 3 -
    // function is the index of the other one. For 2 * G the function is at 2 and the factor at 1.
    // In G1 * G2 the function is taken from 1 and the number check then rejects G2.
    const int function = LuaToGaussianRadial(L, 1) != nullptr ? 1 : 2;
    const GaussianRadial* f = LuaCheckGaussianRadial(L, function);
    const double factor = LuaCheckNumber(L, 3 - function);
    lua_push(L, Scaled(*f, factor));
    return 1;
  });
}

// Only G / x works. For x / G the number is at index 1 and fails the function check.
int LuaGaussianRadialDiv(lua_State* L) {
  return LuaCall(L, "GaussianRadialFunction /", [&] {
    const GaussianRadial* f = LuaCheckGaussianRadial(L, 1);
    lua_push(L, Divided(*f, LuaCheckNumber(L, 2)));
    return 1;
  });
}

// A fixed text without l or the Gaussians. The argument is not looked at, so this cannot fail on
// its type.
int LuaGaussianRadialToString(lua_State* L) {
  lua_pushliteral(L, "Gaussian Radial Function");
  return 1;
}

// Runs as the finaliser, for userdata made by lua_push below; the type name has to be the one used
// there.
int LuaGaussianRadialDestroy(lua_State* L) {
  return LuaDestroyObject<GaussianRadial>(L, kGaussianRadialFunctionTypeName);
}

// Lua asks __eq only for two different userdata: G == G is true without a warning, while two
// separate functions with equal contents print it and compare as false.
int LuaGaussianRadialEq(lua_State*) {
  return NotImplemented("Warning: Equality comparison not yet implemented for Gaussian functions.");
}

// Lua turns the missing result into false, so a script that sorts or branches on < goes on after
// the warning.
int LuaGaussianRadialLt(lua_State*) {
  return NotImplemented(
      "Warning: Lesser comparison not yet implemented for Gaussian functions. Whatever that's supposed "
      "to be.");
}

// Lua does not test for identity first here, so even G <= G prints the warning and gives false.
int LuaGaussianRadialLe(lua_State*) {
  return NotImplemented(
      "Warning: Lesser or equal comparison not yet implemented for Gaussian functions. Whatever that's "
      "supposed to be.");
}

// G ^ 2 evaluates to nil after the warning; the script fails only where it uses that value.
int LuaGaussianRadialPow(lua_State*) {
  return NotImplemented("Warning: Power not yet implemented for Gaussian functions.");
}

// Concatenation with a string gives nil as well, so a script that wants the text of a function has
// to call tostring itself.
int LuaGaussianRadialConcat(lua_State*) {
  return NotImplemented("Warning: Concatination not yet implemented for Gaussian functions.");
}

int LuaGaussianRadialMode(lua_State*) {
  return 0;
}

}  // namespace

// The test compares metatables, so a userdata of another type gives null and is never cast to the
// wrong class.
GaussianRadial* LuaToGaussianRadial(lua_State* L, int index) {
  return static_cast<GaussianRadial*>(luaL_testudata(L, index, kGaussianRadialFunctionTypeName));
}

GaussianRadial* LuaCheckGaussianRadial(lua_State* L, int index) {
  return LuaCheckRecord<GaussianRadial>(L, index, kGaussianRadialFunctionTypeName);
}

void lua_push(lua_State* L, const GaussianRadial& function) {
  LuaNewObject<GaussianRadial>(L, kGaussianRadialFunctionTypeName, function);
}

// The pointer is dereferenced without a test and must not be null.
void lua_push(lua_State* L, const GaussianRadial* function) {
  lua_push(L, *function);
}

// Copy assignment: later changes to the caller's record do not reach the script value. The pointer
// overload below gives access to the script's own object.
void lua_check(lua_State* L, int index, GaussianRadial& function) {
  function = *LuaCheckGaussianRadial(L, index);
}

void lua_check(lua_State* L, int index, GaussianRadial*& function) {
  function = LuaCheckGaussianRadial(L, index);
}

bool luaL_isType(lua_State* L, int index, const GaussianRadial&) {
  return LuaToGaussianRadial(L, index) != nullptr;
}

// __index and __newindex are functions and not tables, so the functions of the global table cannot
// be called as methods: G.ToInterpolationTimesR ends in the error for an unknown property.
const luaL_Reg GaussianRadialFunction_meta[] = {{"__unm", LuaGaussianRadialUnm},
                                                {"__add", LuaGaussianRadialAdd},
                                                {"__sub", LuaGaussianRadialSub},
                                                {"__mul", LuaGaussianRadialMul},
                                                {"__div", LuaGaussianRadialDiv},
                                                {"__pow", LuaGaussianRadialPow},
                                                {"__concat", LuaGaussianRadialConcat},
                                                {"__eq", LuaGaussianRadialEq},
                                                {"__lt", LuaGaussianRadialLt},
                                                {"__le", LuaGaussianRadialLe},
                                                {"__mode", LuaGaussianRadialMode},
                                                {"__call", LuaGaussianRadialCall},
                                                {"__tostring", LuaGaussianRadialToString},
                                                {"__gc", LuaGaussianRadialDestroy},
                                                {"__index", LuaGaussianRadialIndex},
                                                {"__newindex", LuaGaussianRadialNewIndex},
                                                {nullptr, nullptr}};

// These take the function as an ordinary argument, as in
// GaussianRadialFunction.ToInterpolationTimesR(G).
const luaL_Reg GaussianRadialFunction_func[] = {
    {"NewGaussianRadialFunction", LuaNewGaussianRadial},
    {"ToInterpolationTimesR", LuaGaussianRadialToCubicSplineTimesR},
    {nullptr, nullptr}};
