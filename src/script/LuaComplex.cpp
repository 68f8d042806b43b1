// The script type Complex: its metamethods, the global table Complex and the operand
// dispatch of + - * / ^ between Complex values, numbers, tables and other script types.
#include "script/LuaComplex.h"

#include <cmath>
#include <cstring>

#include "script/LuaArithmeticOperands.h"
#include "script/LuaCall.h"
#include "script/LuaComplexOperands.h"
#include "script/LuaConvert.h"
#include "script/Registration.h"
#include "script/ScriptTypeNames.h"

namespace {

// Nested tables are walked recursively; a table that contains itself would never end.
constexpr int kMaxTableDepth = 100;

// Null for anything but a full userdata with the Complex metatable, plain numbers included. The
// pointer leads into the script's own value, so a write through it changes that value.
Complex16* TestComplex(lua_State* L, int index) {
  return static_cast<Complex16*>(luaL_testudata(L, index, kComplexTypeName));
}

// The result stays a Complex even when its imaginary part is 0, unlike lua_push(Complex16), which
// then pushes a plain number: i * i gives the Complex -1 + 0i.
void Push(lua_State* L, Complex16 z) {
  LuaPushComplexUserdata(L, z);
}

[[noreturn]] void Refuse(ComplexOp op, const char* left, const char* right) {
  ThrowScriptError("Error: %s %s %s\n", left, ComplexOpVerb(op), right);
}

// Declared ahead because ArithAt and PushElementwise call each other, one level deeper for each
// nested table.
void ArithAt(lua_State* L, ComplexOp op, int a, int b, int depth);

// A new table holding, under every key of the table at t, the element combined with the
// other operand: element op other when tableFirst, other op element otherwise.
void PushElementwise(lua_State* L, ComplexOp op, int t, int other, bool tableFirst, int depth) {
  // The outermost table has depth 0, so 100 levels (0 to 99) are worked through and the next one
  // is refused before the recursion can exhaust the C stack.
  if (depth >= kMaxTableDepth)
    ThrowScriptError(
        "Error: tables nested more than %d levels deep (or containing themselves) %s complex number\n",
        kMaxTableDepth, ComplexOpVerb(op));
  // Each call of the body leaves one value on the stack, the result for that entry. The operand
  // order is kept because - / ^ do not commute: {5, 6} - z is {5 - z, 6 - z}.
  LuaPushTableMap(L, t, "complex arithmetic", [&](int value) {
    if (tableFirst)
      ArithAt(L, op, value, other, depth + 1);
    else
      ArithAt(L, op, other, value, depth + 1);
  });
}

// x op z for a number x.
Complex16 NumberOpComplex(ComplexOp op, double x, Complex16 z) {
  const double a = z.re, b = z.im;
  switch (op) {
    case ComplexOp::kAdd:
      return {x + a, b};
    case ComplexOp::kSub:
      return {x - a, -b};
    case ComplexOp::kMul:
      return {x * a, x * b};
    case ComplexOp::kDiv: {
      // x / z is x times the conjugate of z over |z|^2. For 2 / (1 + i), d is 2 and the result 1 -
      // i. There is no test for z = 0, which gives NaN in both parts.
      const double d = a * a + b * b;
      return {x * a / d, -x * b / d};
    }
    case ComplexOp::kPow:
      // A negative base takes the principal branch of its logarithm, ln|x| + i pi.
      if (x < 0) return Cpow(Complex16{x, 0.0}, z);
      {
        // For positive x, x^z = exp(z ln x): the real part of z sets the modulus m, the imaginary
        // part the angle. 2^i has m = 1 and angle ln 2, about 0.769 + 0.639i.
        const double lx = std::log(x);
        const double m = std::exp(a * lx);
        return {m * std::cos(b * lx), m * std::sin(b * lx)};
      }
  }
  return {0.0, 0.0};
}

// The number acts on the parts directly instead of being widened to x + 0i. With an infinite real
// part, the general product would compute infinity * 0 and turn the imaginary part into NaN.
Complex16 ComplexOpNumber(ComplexOp op, Complex16 z, double x) {
  switch (op) {
    case ComplexOp::kAdd:
      return {z.re + x, z.im};
    case ComplexOp::kSub:
      return {z.re - x, z.im};
    case ComplexOp::kMul:
      return {z.re * x, z.im * x};
    case ComplexOp::kDiv:
      return {z.re / x, z.im / x};
    case ComplexOp::kPow:
      return Cpowd(z, x);
  }
  return {0.0, 0.0};
}

Complex16 ComplexOpComplex(ComplexOp op, Complex16 z, Complex16 w) {
  const double a = z.re, b = z.im, c = w.re, d = w.im;
  switch (op) {
    case ComplexOp::kAdd:
      return {a + c, b + d};
    case ComplexOp::kSub:
      return {a - c, b - d};
    case ComplexOp::kMul:
      return {a * c - b * d, b * c + a * d};
    case ComplexOp::kDiv: {
      // Multiplies by the conjugate of w and divides by |w|^2: (1 + 2i) / (1 + i) has n = 2 and
      // gives 1.5 + 0.5i.
      const double n = c * c + d * d;
      return {(a * c + b * d) / n, (b * c - a * d) / n};
    }
    case ComplexOp::kPow:
      return Cpow(z, w);
  }
  return {0.0, 0.0};
}

// Compares by identity with whatever the global holds now, read raw so that no script code runs. A
// missing global is nil, which equals no metatable, so the answer is then false. The stack is left
// as it was.
bool HasGlobalMetatable(lua_State* L, int index, const char* global) {
  if (!lua_getmetatable(L, index)) return false;
  LuaRawGlobal(L, global);
  const bool same = lua_rawequal(L, -1, -2) != 0;
  lua_pop(L, 2);
  return same;
}

// z op (the value at b), z being the Complex at a.
void ComplexOpValue(lua_State* L, ComplexOp op, int a, Complex16 z, int b, int depth) {
  // Goes by the actual type, without Lua's string coercion: the string "2" is refused although it
  // would convert to a number.
  const int type = lua_type(L, b);
  switch (type) {
    case LUA_TNUMBER:
      Push(L, ComplexOpNumber(op, z, lua_tonumber(L, b)));
      return;
    case LUA_TTABLE:
      // Only division treats a matrix table as a whole, since it needs the inverse. The other
      // operators fall through to the elementwise walk, which gives the same table shape with each
      // number combined.
      if (op == ComplexOp::kDiv && HasGlobalMetatable(L, b, kMatrixMetaGlobalName)) {
        LuaComplexDividedByMatrixTable(L, z, b);
        return;
      }
      PushElementwise(L, op, b, a, false, depth);
      return;
    case LUA_TUSERDATA: {
      if (const Complex16* w = TestComplex(L, b)) {
        Push(L, ComplexOpComplex(op, z, *w));
        return;
      }
      // The first entry whose metatable matches decides, and the entry with a null meta ends the
      // walk.
      for (const ComplexUserdataBranch* branch = kComplexUserdataBranches; branch->meta != nullptr;
           ++branch) {
        if (luaL_testudata(L, b, branch->meta) == nullptr) continue;
        // The enum value is the bit position: kMul is 2, so a wave function's mask is 4. z + psi
        // tests bit 0 and is refused, z * psi tests bit 2 and reaches the handler.
        if ((branch->accepted & (1u << static_cast<unsigned>(op))) == 0)
          Refuse(op, "complex number", branch->refusedName);
        branch->handler(L, op, z, b);
        return;
      }
      // Refuse does not return, so neither this case nor the ones below need a break.
      Refuse(op, "complex number", "unrecognized userdata");
    }
    case LUA_TSTRING:
      Refuse(op, "complex number", op == ComplexOp::kPow ? "string" : "character string");
    case LUA_TNIL:
      Refuse(op, "complex number", "nil");
    case LUA_TBOOLEAN:
      Refuse(op, "complex number", "boolean");
    case LUA_TLIGHTUSERDATA:
      Refuse(op, "complex number", "lightuserdata");
    default:
      Refuse(op, "complex number", "unrecognized type");
  }
}

// (value at a) op (value at b); a and b are absolute indices, one of them a Complex.
void ArithAt(lua_State* L, ComplexOp op, int a, int b, int depth) {
  // A Complex on the left settles the dispatch, also when both operands are Complex. Past this
  // point the Complex must be the right operand.
  if (const Complex16* z = TestComplex(L, a)) {
    ComplexOpValue(L, op, a, *z, b, depth);
    return;
  }
  const int type = lua_type(L, a);
  if (const char* left = LuaRefusedLeftOperandName(type)) Refuse(op, left, "complex number");
  // LuaArgError throws, so only a number or a table gets further.
  if (type != LUA_TNUMBER && type != LUA_TTABLE)
    LuaArgError(L, 1, "Complex expected, got %s", LuaTypeName(L, a));
  const Complex16* z = TestComplex(L, b);
  if (z == nullptr) LuaArgError(L, 2, "Complex expected, got %s", LuaTypeName(L, b));
  if (type == LUA_TNUMBER) {
    Push(L, NumberOpComplex(op, lua_tonumber(L, a), *z));
    return;
  }
  PushElementwise(L, op, a, b, true, depth);
}

// One instance per operator, because the interpreter does not tell a metamethod which operator
// called it.
template <ComplexOp op>
int LuaComplexArithmetic(lua_State* L) {
  // The interpreter passes the two operands of the expression; the second is the last.
  const int last = lua_gettop(L);
  // Raised before LuaCall starts, while no C++ object with a destructor is alive for the longjmp
  // to skip. With a single argument, last is 1 and that value serves as both operands.
  if (last < 1) luaL_argerror(L, 1, "Complex expected, got no value");
  return LuaCall(L, nullptr, [&] {
    LuaComplexArith(L, op, 1, last);
    return 1;
  });
}

int LuaComplexUnm(lua_State* L) {
  const auto* z = static_cast<const Complex16*>(luaL_checkudata(L, 1, kComplexTypeName));
  Push(L, Complex16{-z->re, -z->im});
  return 1;
}

// Exact comparison without a tolerance. The interpreter calls __eq only for two distinct objects,
// so a Complex compared with a plain number is false without coming here.
int LuaComplexEq(lua_State* L) {
  const auto* a = static_cast<const Complex16*>(luaL_checkudata(L, 1, kComplexTypeName));
  const auto* b = static_cast<const Complex16*>(luaL_checkudata(L, 2, kComplexTypeName));
  lua_pushboolean(L, a->re == b->re && a->im == b->im);
  return 1;
}

// 'r'/'R' selects the real part, 'i'/'I' the imaginary part, 0 anything else.
char PartOfKey(lua_State* L, int key) {
  const int type = lua_type(L, key);
  if (type != LUA_TSTRING && type != LUA_TNUMBER) return 0;
  lua_pushvalue(L, key);  // converted on a copy, so the caller's key stays as it was
  const char* text = lua_tostring(L, -1);
  // Only the first character counts, so "r", "Re" and "real" are the same key; an empty string
  // yields its terminator and selects nothing. It is read before the pop, after which the text may
  // be collected.
  const char c = text[0];
  lua_pop(L, 1);
  if (c == 'R' || c == 'r') return 'r';
  if (c == 'I' || c == 'i') return 'i';
  return 0;
}

int LuaComplexIndex(lua_State* L) {
  const auto* z = static_cast<const Complex16*>(luaL_checkudata(L, 1, kComplexTypeName));
  switch (PartOfKey(L, 2)) {
    case 'r':
      lua_pushnumber(L, z->re);
      return 1;
    case 'i':
      lua_pushnumber(L, z->im);
      return 1;
    default:
      return luaL_error(L, "Error Complex variable not found");
  }
}

int LuaComplexNewIndex(lua_State* L) {
  // Writes in place: after w = z, setting w.r also changes z, as both name one userdata.
  // Arithmetic results are new values and stay unaffected.
  auto* z = static_cast<Complex16*>(luaL_checkudata(L, 1, kComplexTypeName));
  const double value = lua_tonumberx(L, 3, nullptr);  // 0 for a value that does not convert
  switch (PartOfKey(L, 2)) {
    case 'r':
      z->re = value;
      return 0;
    case 'i':
      z->im = value;
      return 0;
    default:
      break;
  }
  const int type = lua_type(L, 2);
  const char* key = LuaTypeName(L, 2);  // keys without a text are shown by their type
  if (type == LUA_TSTRING || type == LUA_TNUMBER) {
    // The converted copy stays on the stack so that its text is still alive when luaL_error
    // formats the message.
    lua_pushvalue(L, 2);
    key = lua_tostring(L, -1);
  }
  return luaL_error(L, "Error index %s not found in Complex Object\n", key);
}

int LuaComplexToString(lua_State* L) {
  const auto* z = static_cast<const Complex16*>(luaL_checkudata(L, 1, kComplexTypeName));
  // Negative zero also compares equal to 0.0 and takes this short form. The %f is
  // lua_pushfstring's own conversion for a Lua number, not printf's six decimals.
  if (z->im == 0.0)
    lua_pushfstring(L, "%f", z->re);
  else if (z->im < 0.0)
    lua_pushfstring(L, "(%f - %f I)", z->re, -z->im);
  else
    lua_pushfstring(L, "(%f + %f I)", z->re, z->im);
  return 1;
}

int LuaComplexNew(lua_State* L) {
  const double re = luaL_checknumber(L, 1);
  const double im = luaL_checknumber(L, 2);
  Push(L, Complex16{re, im});
  return 1;
}

// A function rather than a stored constant: a Complex can be changed through __newindex, so each
// caller needs a fresh one.
int LuaComplexI(lua_State* L) {
  Push(L, Complex16{0.0, 1.0});
  return 1;
}

// Takes a Complex only; a plain number is an argument error here, while Re and Im accept both.
int LuaComplexExp(lua_State* L) {
  const auto* z = static_cast<const Complex16*>(luaL_checkudata(L, 1, kComplexTypeName));
  Push(L, Cexp(*z));
  return 1;
}

int LuaComplexRe(lua_State* L) {
  if (const Complex16* z = TestComplex(L, 1)) {
    lua_pushnumber(L, z->re);
    return 1;
  }
  int isnum = 0;
  // Numeric strings convert too, so Re("2") returns 2.
  const double x = lua_tonumberx(L, 1, &isnum);
  if (!isnum) return luaL_error(L, "Can only take complex part of (complex) numbers");
  lua_pushnumber(L, x);
  return 1;
}

int LuaComplexIm(lua_State* L) {
  if (const Complex16* z = TestComplex(L, 1)) {
    lua_pushnumber(L, z->im);
    return 1;
  }
  if (!lua_isnumber(L, 1)) return luaL_error(L, "Can only take complex part of (complex) numbers");
  lua_pushnumber(L, 0.0);
  return 1;
}

}  // namespace

bool LuaIsComplex(lua_State* L, int index) {
  return TestComplex(L, index) != nullptr;
}

// Leaves *value untouched when the test fails.
bool LuaIsComplex(lua_State* L, int index, Complex16* value) {
  const Complex16* z = TestComplex(L, index);
  if (z != nullptr) *value = *z;
  return z != nullptr;
}

Complex16* LuaCheckComplex(lua_State* L, int index) {
  return LuaCheckRecord<Complex16>(L, index, kComplexTypeName);
}

const char* ComplexOpVerb(ComplexOp op) {
  switch (op) {
    case ComplexOp::kAdd:
      return "plus";
    case ComplexOp::kSub:
      return "minus";
    case ComplexOp::kMul:
      return "multiplied with";
    case ComplexOp::kDiv:
      return "divided by";
    case ComplexOp::kPow:
      return "to the power";
  }
  return "?";
}

// Indices are made absolute once, here, because the dispatch pushes values while it works: with
// two values on the stack, -1 means slot 2 only until the next push.
void LuaComplexArith(lua_State* L, ComplexOp op, int a, int b) {
  ArithAt(L, op, lua_absindex(L, a), lua_absindex(L, b), 0);
}

// The interpreter tries the left operand's metamethod first and then the right one's, which is how
// number - Complex and plain table * Complex arrive here with the Complex second.
const luaL_Reg Complex_meta[] = {{"__index", LuaComplexIndex},
                                 {"__add", LuaComplexArithmetic<ComplexOp::kAdd>},
                                 {"__sub", LuaComplexArithmetic<ComplexOp::kSub>},
                                 {"__mul", LuaComplexArithmetic<ComplexOp::kMul>},
                                 {"__div", LuaComplexArithmetic<ComplexOp::kDiv>},
                                 {"__pow", LuaComplexArithmetic<ComplexOp::kPow>},
                                 {"__unm", LuaComplexUnm},
                                 {"__eq", LuaComplexEq},
                                 {"__newindex", LuaComplexNewIndex},
                                 {"__tostring", LuaComplexToString},
                                 {nullptr, nullptr}};

const luaL_Reg Complex_func[] = {{"New", LuaComplexNew}, {"I", LuaComplexI},   {"Exp", LuaComplexExp},
                                 {"Re", LuaComplexRe},   {"re", LuaComplexRe}, {"Im", LuaComplexIm},
                                 {"im", LuaComplexIm},   {nullptr, nullptr}};
