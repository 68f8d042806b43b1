// The interpolating-function script type: constructors, integration, evaluation, indexing,
// printout, arithmetic metamethods and finaliser, and Tovrin.Thomas.
#include "bindings/LuaInterpolatingFunction.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <numeric>
#include <string>
#include <type_traits>
#include <vector>

#include "core/TextHelpers.h"
#include "radial/CubicHermiteSpline.h"
#include "radial/CubicSpline.h"
#include "radial/InterpolatingArithmetic.h"
#include "radial/TBSpline.h"
#include "radial/ThomasAlgorithm.h"
#include "script/ContainerConvert.h"
#include "script/LuaArrays.h"
#include "script/LuaCall.h"
#include "script/LuaConvert.h"
#include "script/LuaObjects.h"
#include "script/LuaTypeHelpers.h"
#include "script/Registration.h"

using Interpolation::CubicHermiteSpline;
using Interpolation::CubicSpline;
using Interpolation::InterpolatingFunction;

namespace {

constexpr char kCubicSpline[] = "CubicSpline";
constexpr char kHermiteSpline[] = "CubicHermiteSpline";
constexpr char kBSpline[] = "BSpline";

// The object as its kind when its type string names that kind, else null.
template <class T>
const T* OfKind(const InterpolatingFunction* f, const char* kind) {
  return f->type == kind ? dynamic_cast<const T*>(f) : nullptr;
}

// What the metamethods print, and then give no value, for a B-spline first operand.
void PrintNoBSplineArithmetic() {
  std::printf("Error: Arithmetics for BSplines not yet implemented\n");
  std::fflush(stdout);
}

// The warning of an operation that the type does not have, between two line ends.
void PrintNotImplemented(const char* text) {
  std::printf("\n%s\n", text);
  std::fflush(stdout);
}

// Element k (from 1) of the table at index, read raw, as a number.
double TableNumber(lua_State* L, int index, std::size_t k) {
  lua_rawgeti(L, index, static_cast<int>(k));
  int isnum = 0;
  const double value = lua_tonumberx(L, -1, &isnum);
  if (!isnum) LuaArgError(L, index, "element %zu: number expected, got %s", k, LuaTypeName(L, -1));
  lua_pop(L, 1);
  return value;
}

// Rows 1 ... count of the tables at the given argument positions, read row by row, as columns
// sorted by the first one (ascending). The first column must hold distinct finite numbers; the
// refusals name the argument that holds it.
std::vector<std::vector<double>> SortedColumns(lua_State* L, std::initializer_list<int> tables,
                                               std::size_t count) {
  const int xArgument = *tables.begin();
  std::vector<std::vector<double>> read(tables.size(), std::vector<double>(count));
  for (std::size_t k = 0; k < count; ++k) {
    std::size_t column = 0;
    for (int table : tables) read[column++][k] = TableNumber(L, table, k + 1);
  }
  const std::vector<double>& x = read[0];
  std::vector<std::size_t> order(count);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&x](std::size_t a, std::size_t b) {
    return x[a] < x[b] || (!std::isnan(x[a]) && std::isnan(x[b]));
  });
  std::vector<std::vector<double>> sorted(read.size(), std::vector<double>(count));
  for (std::size_t c = 0; c < read.size(); ++c)
    for (std::size_t k = 0; k < count; ++k) sorted[c][k] = read[c][order[k]];
  // A spline cannot pass through two values at one x (its interval there has width 0, and every
  // coefficient would turn NaN), nor through a point at a NaN or infinite x.
  const std::vector<double>& knots = sorted[0];
  for (std::size_t k = 0; k < count; ++k) {
    if (!std::isfinite(knots[k]))
      LuaArgError(L, xArgument, "the x values must be finite numbers, got %s",
                  LuaNumberText(knots[k]).c_str());
    if (k > 0 && knots[k] == knots[k - 1])
      LuaArgError(L, xArgument, "the x values must differ from each other, %s appears twice",
                  LuaNumberText(knots[k]).c_str());
  }
  return sorted;
}

}  // namespace

std::vector<double> LuaCheckKnots(lua_State* L, int index) {
  index = lua_absindex(L, index);
  LuaCheckType(L, index, LUA_TTABLE);
  return SortedColumns(L, {index}, lua_rawlen(L, index))[0];
}

namespace {

// The refusal of a table (the second, with y values, or the third, with m values) whose raw length
// differs from that of the first.
void RequireLengthOfFirst(lua_State* L, int table, const char* position, const char* values) {
  const std::size_t first = lua_rawlen(L, 1), other = lua_rawlen(L, table);
  if (first != other)
    ThrowScriptError(
        "Error, the length of the first table with x values (%d) needs to be the same as the length of "
        "the %s table with %s values (%d)",
        static_cast<int>(first), position, values, static_cast<int>(other));
}

int LuaSplineInterpolate(lua_State* L) {
  return LuaCall(L, "InterpolatingFunction.Spline", [&] {
    const int n = lua_gettop(L);
    if (n <= 1) ThrowScriptError("Error in SplineInterpolate expected at least two arguments, not (%d)", n);
    LuaCheckType(L, 1, LUA_TTABLE);
    LuaCheckType(L, 2, LUA_TTABLE);
    RequireLengthOfFirst(L, 2, "second", "y");
    const auto points = SortedColumns(L, {1, 2}, lua_rawlen(L, 1));
    CubicSpline* spline = LuaNewInterpolatingFunction<CubicSpline>(L);
    if (n == 2)
      spline->Create(points[0], points[1]);
    else if (n == 4)
      spline->Create(points[0], points[1], LuaCheckNumber(L, 3), LuaCheckNumber(L, 4));
    else
      ThrowScriptError("expected 2 or 4 arguments and not (%d)", n);
    return 1;
  });
}

int LuaCubicHermiteSplineInterpolate(lua_State* L) {
  return LuaCall(L, "InterpolatingFunction.HermiteCSpline", [&] {
    const int n = lua_gettop(L);
    if (n <= 1) ThrowScriptError("Error in SplineInterpolate expected at least 2 arguments, not (%d)", n);
    LuaCheckType(L, 1, LUA_TTABLE);
    LuaCheckType(L, 2, LUA_TTABLE);
    const std::size_t count = lua_rawlen(L, 1);
    if (n >= 3) {
      LuaCheckType(L, 3, LUA_TTABLE);
      RequireLengthOfFirst(L, 2, "second", "y");
      RequireLengthOfFirst(L, 3, "third", "m");
      const auto points = SortedColumns(L, {1, 2, 3}, count);
      LuaNewInterpolatingFunction<CubicHermiteSpline>(L)->Create(points[0], points[1], points[2]);
    } else {
      RequireLengthOfFirst(L, 2, "second", "y");
      const auto points = SortedColumns(L, {1, 2}, count);
      LuaNewInterpolatingFunction<CubicHermiteSpline>(L)->Create(points[0], points[1]);
    }
    return 1;
  });
}

// Extra values in the second table are ignored; a missing one is a non-number element.
int LuaBSplineInterpolate(lua_State* L) {
  return LuaCall(L, "InterpolatingFunction.BSpline", [&] {
    LuaCheckType(L, 1, LUA_TTABLE);
    LuaCheckType(L, 2, LUA_TTABLE);
    const auto points = SortedColumns(L, {1, 2}, lua_rawlen(L, 1));
    // An unsigned read; a negative degree is refused as written, not wrapped into a huge one.
    const unsigned degree = static_cast<unsigned>(LuaCheckUnsigned(L, 3));
    LuaNewInterpolatingFunction<BSpline::TBSpline>(L)->Create(points[0], points[1], degree);
    return 1;
  });
}

// Equal limits give 0 wherever they lie; other limits must lie inside the knots.
int LuaInterpolationIntegrate(lua_State* L) {
  return LuaCall(L, "InterpolatingFunction.Integrate", [&] {
    const int n = lua_gettop(L);
    const InterpolatingFunction* f = LuaCheckInterpolatingFunction(L, 1);
    if (n == 1) {
      lua_pushnumber(L, Interpolation::Integrate(*f));
      return 1;
    }
    if (n != 3)
      ThrowScriptError("error in InterpolatingFunction.Integrate, expected 1 or 3 arguments, got %u\n",
                       static_cast<unsigned>(n));
    const double a = LuaCheckNumber(L, 2), b = LuaCheckNumber(L, 3);
    if (a == b) {
      lua_pushnumber(L, 0);
      return 1;
    }
    const double lower = std::min(a, b), upper = std::max(a, b);
    if (f->x.empty() || lower < f->x.front() || upper > f->x.back())
      ThrowScriptError(
          "error in InterpolatingFunction.Integrate, integration limits out of interpolation range\n");
    lua_pushnumber(L, Interpolation::Integrate(*f, a, b));
    return 1;
  });
}

enum class Operation { kAdd, kSub, kMul, kDiv };

// out = f op g: sums and differences into a cubic spline are exact on the merged knots, every other
// result is fitted by out's own Create.
template <class Out>
void Combine(const InterpolatingFunction& f, const InterpolatingFunction& g, Operation operation, Out& out) {
  switch (operation) {
    case Operation::kAdd:
      return Interpolation::Add(f, g, out);
    case Operation::kSub:
      return Interpolation::Sub(f, g, out);
    case Operation::kMul:
      return Interpolation::Mul(f, g, out);
    case Operation::kDiv:
      return Interpolation::Div(f, g, out);
  }
}

// Pushes a new function of f's kind, CubicSpline or CubicHermiteSpline, filled by fill(out), and
// returns 1; for a B-spline prints the message and returns 0 (no value).
template <class Fill>
int OfFirstKind(lua_State* L, const InterpolatingFunction& f, Fill fill) {
  if (f.type == kCubicSpline) {
    fill(*LuaNewInterpolatingFunction<CubicSpline>(L));
    return 1;
  }
  if (f.type == kHermiteSpline) {
    fill(*LuaNewInterpolatingFunction<CubicHermiteSpline>(L));
    return 1;
  }
  PrintNoBSplineArithmetic();
  return 0;
}

// The first operand's kind decides the kind of the result; the second may be of any kind.
int Arithmetic(lua_State* L, const char* name, Operation operation) {
  return LuaCall(L, name, [&] {
    const InterpolatingFunction* f = LuaCheckInterpolatingFunction(L, 1);
    const InterpolatingFunction* g = LuaCheckInterpolatingFunction(L, 2);
    return OfFirstKind(L, *f, [&](auto& out) { Combine(*f, *g, operation, out); });
  });
}

int LuaInterpolateAdd(lua_State* L) {
  return Arithmetic(L, "InterpolatingFunction +", Operation::kAdd);
}

int LuaInterpolateSub(lua_State* L) {
  return Arithmetic(L, "InterpolatingFunction -", Operation::kSub);
}

int LuaInterpolateMul(lua_State* L) {
  return Arithmetic(L, "InterpolatingFunction *", Operation::kMul);
}

int LuaInterpolateDiv(lua_State* L) {
  return Arithmetic(L, "InterpolatingFunction /", Operation::kDiv);
}

int LuaInterpolateUnm(lua_State* L) {
  return LuaCall(L, "InterpolatingFunction -", [&] {
    const InterpolatingFunction* f = LuaCheckInterpolatingFunction(L, 1);
    return OfFirstKind(L, *f, [&](auto& out) {
      Interpolation::UnaryMinus(dynamic_cast<const std::decay_t<decltype(out)>&>(*f), out);
    });
  });
}

int LuaInterpolatePow(lua_State* L) {
  return LuaCall(L, "InterpolatingFunction ^", [&] {
    const InterpolatingFunction* f = LuaCheckInterpolatingFunction(L, 1);
    const double p = LuaCheckNumber(L, 2);
    return OfFirstKind(L, *f, [&](InterpolatingFunction& out) { Interpolation::Pow(*f, p, out); });
  });
}

// f .. g is f after g, sampled on f's knots.
int LuaInterpolateConcat(lua_State* L) {
  return LuaCall(L, "InterpolatingFunction ..", [&] {
    const InterpolatingFunction* f = LuaCheckInterpolatingFunction(L, 1);
    const InterpolatingFunction* g = LuaCheckInterpolatingFunction(L, 2);
    return OfFirstKind(L, *f, [&](InterpolatingFunction& out) { Interpolation::Concat(*f, *g, out); });
  });
}

int LuaInterpolateEq(lua_State* L) {
  return LuaCall(L, "InterpolatingFunction ==", [&] {
    const InterpolatingFunction* f = LuaCheckInterpolatingFunction(L, 1);
    const InterpolatingFunction* g = LuaCheckInterpolatingFunction(L, 2);
    const CubicSpline *s1 = OfKind<CubicSpline>(f, kCubicSpline), *s2 = OfKind<CubicSpline>(g, kCubicSpline);
    const CubicHermiteSpline *h1 = OfKind<CubicHermiteSpline>(f, kHermiteSpline),
                             *h2 = OfKind<CubicHermiteSpline>(g, kHermiteSpline);
    if (s1 != nullptr && s2 != nullptr) {
      lua_pushboolean(L, *s1 == *s2);
    } else if (h1 != nullptr && h2 != nullptr) {
      lua_pushboolean(L, *h1 == *h2);
    } else if (f->type == kBSpline) {
      PrintNoBSplineArithmetic();
      return 0;
    } else {
      lua_pushboolean(L, false);
    }
    return 1;
  });
}

int LuaInterpolateLt(lua_State*) {
  PrintNotImplemented(
      "Warning: Lesser comparison not yet implemented for interpolating functions. Whatever that's supposed "
      "to be.");
  return 0;
}

int LuaInterpolateLe(lua_State*) {
  PrintNotImplemented(
      "Warning: Lesser or equal comparison not yet implemented for interpolating functions. Whatever that's "
      "supposed to be.");
  return 0;
}

int LuaInterpolateMode(lua_State*) {
  return 0;
}

// f(p), f(p, order), f(list), f(list, order): exactly three arguments select the derivative form.
int LuaInterpolateCall(lua_State* L) {
  return LuaCall(L, "InterpolatingFunction call", [&] {
    const InterpolatingFunction* f = LuaCheckInterpolatingFunction(L, 1);
    const bool derivative = lua_gettop(L) == 3;
    const unsigned order = derivative ? static_cast<unsigned>(LuaCheckUnsigned(L, 3)) : 0;
    if (lua_istable(L, 2)) {
      const std::vector<double> points = luaL_checkarray_double(L, 2);
      const std::vector<double> values = derivative ? (*f)(points, order) : (*f)(points);
      LuaPushArray_double(L, values.data(), static_cast<unsigned>(values.size()));
    } else {
      const double p = LuaCheckNumber(L, 2);
      lua_pushnumber(L, derivative ? (*f)(p, order) : (*f)(p));
    }
    return 1;
  });
}

// Rows "x\ty\t<third>\n", the third column being what the kind stores per knot.
std::string Rows(const InterpolatingFunction& f, const std::vector<double>& third) {
  std::string text;
  const std::size_t n = std::min({f.x.size(), f.y.size(), third.size()});
  for (std::size_t i = 0; i < n; ++i)
    text += to_string(f.x[i]) + "\t" + to_string(f.y[i]) + "\t" + to_string(third[i]) + "\n";
  return text;
}

int LuaInterpolateToString(lua_State* L) {
  return LuaCall(L, "tostring", [&] {
    const InterpolatingFunction* f = LuaCheckInterpolatingFunction(L, 1);
    std::string text = "Interpolating Function";
    if (const CubicSpline* spline = OfKind<CubicSpline>(f, kCubicSpline))
      text = "CubicSpline\n\nx:\ty:\ty'':\n" + Rows(*spline, spline->y2);
    else if (const CubicHermiteSpline* spline = OfKind<CubicHermiteSpline>(f, kHermiteSpline))
      text = "CubicHermiteSpline\n\nx:\ty:\ty':\n" + Rows(*spline, spline->m);
    lua_pushlstring(L, text.data(), text.size());
    return 1;
  });
}

// f.x and f.X are the knots, f.y and f.Y the values (the coefficients of a B-spline), each a new
// table; there are no methods.
int LuaInterpolateIndex(lua_State* L) {
  return LuaCall(L, "InterpolatingFunction index", [&] {
    const InterpolatingFunction* f = LuaCheckInterpolatingFunction(L, 1);
    std::string key;
    if (!LuaKeyText(L, 2, &key))
      ThrowScriptError("Error: Interpolation function indexed with unrecognised type!");
    if (key == "x" || key == "X") {
      lua_push(L, f->x);
    } else if (key == "y" || key == "Y") {
      lua_push(L, f->y);
    } else {
      ThrowScriptError("Error: Interpolation function indexed with unrecognised string \"%s\"", key.c_str());
    }
    return 1;
  });
}

int LuaInterpolateDestroy(lua_State* L) {
  return LuaDestroyObject<InterpolatingFunction>(L, kInterpolatingFunctionTypeName);
}

// Tovrin.Thomas(a, b, c, r): the solution of the tridiagonal system with sub-diagonal a, diagonal
// b, super-diagonal c and right-hand side r, each a list or one number.
int LuaThomasAlgorithm(lua_State* L) {
  return LuaCall(L, "Thomas", [&] {
    std::vector<double> a, b, c, r, solution;
    lua_check(L, 1, a);
    lua_check(L, 2, b);
    lua_check(L, 3, c);
    lua_check(L, 4, r);
    const std::size_t n = b.size();
    if (n < 2 || a.size() + 1 < n || c.size() + 1 < n || r.size() < n)
      ThrowScriptError(
          "Error in Tovrin.Thomas: the diagonal b needs at least 2 entries, the sub-diagonal a and the "
          "super-diagonal c at least #b - 1 and the right-hand side r at least #b; got #a = %zu, #b = %zu, "
          "#c = %zu, #r = %zu",
          a.size(), n, c.size(), r.size());
    ThomasAlgorithm(a, b, c, r, solution);
    lua_push(L, solution);
    return 1;
  });
}

}  // namespace

Interpolation::InterpolatingFunction* LuaToInterpolatingFunction(lua_State* L, int index) {
  return static_cast<InterpolatingFunction*>(luaL_testudata(L, index, kInterpolatingFunctionTypeName));
}

bool LuaIsInterpolatingFunction(lua_State* L, int index) {
  return LuaToInterpolatingFunction(L, index) != nullptr;
}

Interpolation::InterpolatingFunction* LuaCheckInterpolatingFunction(lua_State* L, int index) {
  return LuaCheckRecord<InterpolatingFunction>(L, index, kInterpolatingFunctionTypeName);
}

namespace Interpolation {
void lua_check(lua_State* L, int index, InterpolatingFunction*& function) {
  function = LuaCheckInterpolatingFunction(L, index);
}
}  // namespace Interpolation

const luaL_Reg InterpolatingFunction_meta[] = {{"__unm", LuaInterpolateUnm},
                                               {"__add", LuaInterpolateAdd},
                                               {"__sub", LuaInterpolateSub},
                                               {"__mul", LuaInterpolateMul},
                                               {"__div", LuaInterpolateDiv},
                                               {"__pow", LuaInterpolatePow},
                                               {"__concat", LuaInterpolateConcat},
                                               {"__eq", LuaInterpolateEq},
                                               {"__lt", LuaInterpolateLt},
                                               {"__le", LuaInterpolateLe},
                                               {"__mode", LuaInterpolateMode},
                                               {"__call", LuaInterpolateCall},
                                               {"__tostring", LuaInterpolateToString},
                                               {"__index", LuaInterpolateIndex},
                                               {"__gc", LuaInterpolateDestroy},
                                               {nullptr, nullptr}};

const luaL_Reg InterpolatingFunction_func[] = {{"Spline", LuaSplineInterpolate},
                                               {"HermiteCSpline", LuaCubicHermiteSplineInterpolate},
                                               {"Integrate", LuaInterpolationIntegrate},
                                               {"BSpline", LuaBSplineInterpolate},
                                               {nullptr, nullptr}};

const luaL_Reg InterpolatingFunctionTovrin_functions[] = {{"Thomas", LuaThomasAlgorithm}, {nullptr, nullptr}};
