// The operator script type: arithmetic metamethods (also over tables), equality, the text
// form, the finaliser, the readable and writable fields and the in-place methods.
#include "bindings/LuaOperator.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "bindings/LuaWavefunction.h"
#include "core/Complex.h"
#include "core/ModeLimits.h"
#include "operator/NormalOrder.h"
#include "operator/OperatorAlgebra.h"
#include "operator/OperatorPrint.h"
#include "operator/OperatorProduct.h"
#include "script/LuaArrays.h"
#include "script/LuaCall.h"
#include "script/LuaComplex.h"
#include "script/LuaComplexOperands.h"
#include "script/LuaConvert.h"
#include "script/LuaOptions.h"
#include "script/LuaTypeHelpers.h"
#include "script/ScriptTypeNames.h"
#include "wavefunction/Determinant.h"

namespace {

// Equality is exact up to the smallest normal double.
constexpr double kEqualTolerance = 2.2250738585072014e-308;
// The threshold Chop uses when the script passes no argument of its own.
constexpr double kChopDefault = 2.220446049250313e-15;
// Tables inside tables are multiplied recursively; a table holding itself must not recurse
// without end.
constexpr int kMaxTableDepth = 64;

// Follows lua_isnumber, which also accepts a string that converts to a number, so "2" * O scales O
// by 2 just as 2 * O does.
bool IsNumber(lua_State* L, int index) {
  return lua_isnumber(L, index) != 0;
}

// Every engine status is checked: a failed call must not hand the script an unfilled record.
void CheckStatus(int status, const char* what) {
  if (status != 0) ThrowEngineFailure("Error, %s failed\n", what);
}

// The copy is built inside a userdata that is already on the stack, so when OperatorCopy fails the
// throw leaves the half-filled record to the finaliser. The returned pointer stays usable for as
// long as that userdata is reachable.
OperatorType* PushCopy(lua_State* L, const OperatorType& source) {
  OperatorType* result = LuaPushOperator(L);
  CheckStatus(OperatorCopy(result, source), "copying an operator");
  return result;
}

// Pushes (re + i im) * source. The factor is applied to a copy, so the script's operand keeps its
// coefficients.
void PushScaled(lua_State* L, const OperatorType& source, double re, double im) {
  OperatorType* result = PushCopy(L, source);
  CheckStatus(OperatorScale(result, re, im), "scaling an operator");
}

// Pushes scale * source + (re + i im). The scaling has to come before the constant is added,
// otherwise the constant would be scaled too: 5 - O arrives as scale -1 with re 5 and must give -O
// + 5, not -O - 5.
void PushWithConstant(lua_State* L, const OperatorType& source, double scale, double re, double im) {
  OperatorType* result = PushCopy(L, source);
  if (scale != 1.0) CheckStatus(OperatorScale(result, scale, 0.0), "scaling an operator");
  // A term made of zero ladder operators is the constant term, hence the null list with length 0.
  // PushOffset reads it back from l[0].
  CheckStatus(OperatorAddLader(result, nullptr, 0, re, im), "adding a constant to an operator");
}

// The verb opens the message ("Adding", "Multiplying"), so one check serves both operations.
// Fermion and boson counts are compared separately: 4 + 2 modes do not match 2 + 4, although both
// make 6.
void CheckSameModes(const OperatorType& x, const OperatorType& y, const char* verb) {
  if (x.NFermion != y.NFermion)
    ThrowScriptError("%s two operators with different number of Fermions (%d and %d)\n", verb,
                     static_cast<int>(x.NFermion), static_cast<int>(y.NFermion));
  if (x.NBoson != y.NBoson)
    ThrowScriptError("%s two operators with different number of Bosons (%d and %d)\n", verb,
                     static_cast<int>(x.NBoson), static_cast<int>(y.NBoson));
}

// Adds (sign = 1) or subtracts (sign = -1) the operands at 1 and 2; pushes the result.
int AddOrSubtract(lua_State* L, double sign) {
  // Filled by LuaIsComplex when that test succeeds, and read only in the branches behind such a
  // test.
  Complex16 z{};
  if (IsNumber(L, 1) && LuaIsOperator(L, 2)) {
    // With the number in front, the sign belongs to the operator: for 3 - O the scale is -1 and
    // the constant stays +3.
    PushWithConstant(L, *LuaCheckOperator(L, 2), sign, lua_tonumber(L, 1), 0.0);
  } else if (LuaIsOperator(L, 1) && IsNumber(L, 2)) {
    // With the number behind, the sign belongs to the constant: O - 3 keeps scale 1, which skips
    // the scaling, and adds -3.
    PushWithConstant(L, *LuaCheckOperator(L, 1), 1.0, sign * lua_tonumber(L, 2), 0.0);
  } else if (LuaIsComplex(L, 1, &z) && LuaIsOperator(L, 2)) {
    PushWithConstant(L, *LuaCheckOperator(L, 2), sign, z.re, z.im);
  } else if (LuaIsOperator(L, 1) && LuaIsComplex(L, 2, &z)) {
    PushWithConstant(L, *LuaCheckOperator(L, 1), 1.0, sign * z.re, sign * z.im);
  } else {
    // Whatever matched no pair above ends here, so an operand of a foreign type is reported by
    // LuaCheckOperator as an argument error.
    const OperatorType* x = LuaCheckOperator(L, 1);
    const OperatorType* y = LuaCheckOperator(L, 2);
    CheckSameModes(*x, *y, "Adding");
    OperatorType* result = PushCopy(L, *x);
    // The result starts as a copy of x and y is added with the factor sign, so one path serves
    // both x + y and x - y and neither operand changes.
    CheckStatus(OperatorAdd(result, *y, sign, 0.0),
                sign > 0 ? "adding two operators" : "subtracting two operators");
  }
  return 1;
}

void Multiply(lua_State* L, int x, int y, int depth);

// Pushes a new table with the keys of the table at t, each value v replaced by what
// product(v) pushes.
template <class Product>
void MapTable(lua_State* L, int t, int depth, Product product) {
  // The outermost table has depth 0 and each table inside it one more, so a table that contains
  // itself is stopped at depth 65 instead of exhausting the C stack.
  if (depth > kMaxTableDepth)
    ThrowScriptError("Error, tables nested deeper than %d levels in a product with an operator\n",
                     kMaxTableDepth);
  // Each level keeps its result table, a key and a value on the stack while the levels below it
  // run. Lua guarantees a C function only a limited number of free slots, so every level reserves
  // its own.
  if (!lua_checkstack(L, 8)) ThrowScriptError("Error, stack overflow in a product with an operator\n");
  lua_newtable(L);
  const int result = lua_gettop(L);
  lua_pushnil(L);
  // lua_next needs the previous key on top of the stack at each round, and t must be an absolute
  // index because the stack has grown since the call.
  while (lua_next(L, t) != 0) {
    const int value = lua_gettop(L);
    // The product must push exactly one value. The steps after it rely on the order key, value,
    // product from the bottom up.
    product(value);
    // The key is copied because lua_rawset consumes it while lua_next still needs it. The stack
    // goes from key, value, product to key, value, key, product; the rawset takes the upper two
    // and the pop removes the value, leaving the key for the next round.
    lua_pushvalue(L, value - 1);
    lua_insert(L, -2);
    lua_rawset(L, result);
    lua_pop(L, 1);
  }
}

// Pushes x * y by the rules of the operator product; x and y are absolute indices.
void Multiply(lua_State* L, int x, int y, int depth) {
  Complex16 z{};
  // The right operand is unfolded first, so for two tables the outer keys come from y and the
  // inner ones from x: {A, B} * {C, D} gives a result whose entry [2][1] is A * D. The order of
  // the factors is kept in each product.
  if (lua_istable(L, y)) {
    MapTable(L, y, depth, [&](int v) { Multiply(L, x, v, depth + 1); });
  } else if (lua_istable(L, x)) {
    MapTable(L, x, depth, [&](int v) { Multiply(L, v, y, depth + 1); });
  } else if (IsNumber(L, x) && LuaIsOperator(L, y)) {
    PushScaled(L, *LuaCheckOperator(L, y), lua_tonumber(L, x), 0.0);
  } else if (LuaIsOperator(L, x) && IsNumber(L, y)) {
    PushScaled(L, *LuaCheckOperator(L, x), lua_tonumber(L, y), 0.0);
  } else if (LuaIsComplex(L, x, &z) && LuaIsOperator(L, y)) {
    PushScaled(L, *LuaCheckOperator(L, y), z.re, z.im);
  } else if (LuaIsOperator(L, x) && LuaIsComplex(L, y, &z)) {
    PushScaled(L, *LuaCheckOperator(L, x), z.re, z.im);
  } else if (LuaIsOperator(L, x) && LuaHasWaveFunctionMetatable(L, y)) {
    // Both wave-function branches pass the operator first. The last argument carries the order of
    // the factors: false here, where the operator stands on the left, and true below, where the
    // wave function does.
    LuaPushOperatorTimesWaveFunction(L, x, y, false);
  } else if (LuaHasWaveFunctionMetatable(L, x) && LuaIsOperator(L, y)) {
    LuaPushOperatorTimesWaveFunction(L, y, x, true);
  } else {
    // The last case takes two operators. A pair such as a number and a number inside a table also
    // lands here and is refused by these checks.
    const OperatorType* a = LuaCheckOperator(L, x);
    const OperatorType* b = LuaCheckOperator(L, y);
    // Terms of b on modes that a does not have could not be stored in the product.
    CheckSameModes(*a, *b, "Multiplying");
    OperatorType* result = LuaPushOperator(L);
    // The record is prepared for the longest terms the product can have, the sum of both lengths:
    // factors with MaxLength 2 and 2 need room up to 4. Success is read from the record itself, by
    // its tables and its MaxLength, before the multiplication writes into it.
    InitOperatorForMult(result, 2, a, b);
    if (result->l == nullptr || result->MaxLength != a->MaxLength + b->MaxLength)
      CheckStatus(1, "preparing the product of two operators");
    CheckStatus(OperatorMultiply2NormalOrder(result, *a, *b, 'N', 'N', QDetNotOrderedFcFaBcBa),
                "multiplying two operators");
  }
}

// The work runs inside LuaCall because the helpers report errors by throwing ScriptError, which
// must not pass through Lua's own C frames.
int LuaOperatorAdd(lua_State* L) {
  return LuaCall(L, "Operator +", [&] { return AddOrSubtract(L, 1.0); });
}

int LuaOperatorSub(lua_State* L) {
  return LuaCall(L, "Operator -", [&] { return AddOrSubtract(L, -1.0); });
}

int LuaOperatorMul(lua_State* L) {
  return LuaCall(L, "Operator *", [&] {
    // Taken before anything is pushed. Lua hands a binary metamethod two arguments, so this is
    // index 2, and as an absolute index it stays right while Multiply recurses and the stack
    // grows.
    const int top = lua_gettop(L);
    Multiply(L, 1, top, 0);
    return 1;
  });
}

int LuaOperatorDiv(lua_State* L) {
  return LuaCall(L, "Operator /", [&] {
    // Lua calls this metamethod also when only the divisor is an operator. These two tests give
    // such calls a message of their own before the general argument check on index 1 would refuse
    // them.
    if (IsNumber(L, 1)) ThrowScriptError("Error, number devided by an operator\n");
    if (lua_istable(L, 1)) ThrowScriptError("Error, table devided by an operator\n");
    const OperatorType* x = LuaCheckOperator(L, 1);
    Complex16 z{};
    if (IsNumber(L, 2)) {
      PushScaled(L, *x, 1.0 / lua_tonumber(L, 2), 0.0);
    } else if (LuaIsComplex(L, 2, &z)) {
      // Dividing by z is multiplying by its conjugate over its squared modulus. For O / (3 + 4i)
      // norm is 25 and the factor becomes 0.12 - 0.16i.
      const double norm = z.re * z.re + z.im * z.im;
      PushScaled(L, *x, z.re / norm, -z.im / norm);
    } else {
      ThrowScriptError("Error, operator devided by an object of unrecognized type\n");
    }
    return 1;
  });
}

// Lua passes the operand of a unary minus twice, so only index 1 is read and the argument count is
// not checked.
int LuaOperatorUnm(lua_State* L) {
  return LuaCall(L, "Operator -", [&] {
    PushScaled(L, *LuaCheckOperator(L, 1), -1.0, 0.0);
    return 1;
  });
}

// Lua asks __eq only for two userdata, or two tables, that are not the same object. O == O and O
// == 1 are therefore decided without reaching this function.
int LuaOperatorEq(lua_State* L) {
  return LuaCall(L, "Operator ==", [&] {
    const OperatorType* x = LuaCheckOperator(L, 1);
    const OperatorType* y = LuaCheckOperator(L, 2);
    bool equal = false;
    // Operators on different modes are different operators.
    if (x->NFermion == y->NFermion && x->NBoson == y->NBoson) {
      // The comparison can answer 0 or 1; another value means it could not be carried out. That is
      // raised as an error, so that a failure is not mistaken for "not equal".
      const uint32_t answer = QOperatorEqual(x, y, kEqualTolerance);
      if (answer != 0 && answer != 1)
        ThrowScriptError("Error, the comparison of the operators %s and %s failed\n", x->Name, y->Name);
      equal = answer == 1;
    }
    lua_pushboolean(L, equal ? 1 : 0);
    return 1;
  });
}

int LuaOperatorToString(lua_State* L) {
  return LuaCall(L, "tostring", [&] {
    const std::string text = OperatorText(*LuaCheckOperator(L, 1));
    lua_pushlstring(L, text.data(), text.size());
    return 1;
  });
}

int LuaOperatorDestroy(lua_State* L) {
  // A null result means there is no record to release, and the finaliser then does nothing.
  auto* op = LuaFinalisedRecord<OperatorType>(L, kOperatorTypeName);
  if (op != nullptr) FreeOperator(op);
  return 0;
}

// ---- Methods: closures whose one upvalue is the operator userdata ----------------------

const OperatorType* MethodOperator(lua_State* L) {
  // The operator comes from the closure and not from the argument list, so methods are called with
  // a dot. In O.Chop(1e-8) the threshold is argument 1, while O:Chop() would pass the operator
  // itself in that place.
  return LuaCheckOperator(L, lua_upvalueindex(1));
}

// The operator of a method that changes it in place.
OperatorType* ChangedOperator(lua_State* L) {
  return LuaCheckOperatorForWriting(L, lua_upvalueindex(1));
}

int LuaOperatorPrint(lua_State* L) {
  return LuaCall(L, "Print", [&] {
    const OperatorType* op = MethodOperator(L);
    const int n = lua_gettop(L);
    if (n > 1) ThrowScriptError("Error in .Print(arg) unrecognized arguments in Print()\n");
    // These defaults stand for options the script leaves out: no file means standard output, and
    // Full is off. The option reader writes through the pointers in the list, whose null entry
    // marks its end.
    const char* file = nullptr;
    bool full = false;
    if (n == 1) {
      LuaOptionsType options[] = {
          {"file", "char*", &file}, {"Full", "bool", &full}, {nullptr, nullptr, nullptr}};
      if (LuaCheckOptions(L, 1, options) != 0) ThrowScriptError("Error in .Print(arg), out of memory\n");
    }
    int status;
    // Mode "w" replaces what an existing file held. Both destinations have a plain and a full
    // printout, which gives the four calls here.
    if (file != nullptr)
      status =
          full ? FilePrintOperatorFullReadable(*op, file, "w") : FilePrintOperatorReadable(*op, file, "w");
    else
      status = full ? PrintOperatorFullReadable(*op) : PrintOperatorReadable(*op);
    // The flush comes before the status is looked at, so text already written by a printout that
    // failed half-way still appears ahead of the error.
    std::fflush(stdout);
    if (status != 0) ThrowScriptError("Error in .Print(arg), the operator could not be printed\n");
    return 0;
  });
}

int LuaOperatorChop(lua_State* L) {
  return LuaCall(L, "Chop", [&] {
    // The operator is checked for writing before the arguments are, so a borrowed operator is
    // refused whatever threshold was given.
    OperatorType* op = ChangedOperator(L);
    const int n = lua_gettop(L);
    if (n >= 2) ThrowScriptError("Errorr, call to chop with %d arguments, expected 0 or 1\n", n);
    const double eps = n == 1 ? LuaCheckNumber(L, 1) : kChopDefault;
    // The removal comes first because the shortening goes by the terms that remain: when the
    // longest terms have all been chopped, MaxLength can drop with them.
    CheckStatus(OperatorRemoveSmallValues(op, eps), "removing small values of an operator");
    CheckStatus(OperatorSetMaxLength(op), "shortening an operator");
    return 0;
  });
}

int LuaOperatorConjugate(lua_State* L) {
  return LuaCall(L, "Conjugate", [&] {
    OperatorType* op = ChangedOperator(L);
    if (lua_gettop(L) != 0)
      ThrowScriptError("Error in .Conjugate(arg) unrecognized arguments in Conjugate()\n");
    CheckStatus(OperatorComplexConjugate(op), "conjugating an operator");
    return 0;
  });
}

// Replaces the operator by its (conjugate) transpose. The result is built beside the
// operator and swapped in only when complete, so a failure leaves the operator as it was.
void TransposeInPlace(OperatorType* op, bool conjugate) {
  // Starts zeroed, so that FreeOperator finds a defined record even when the transpose fails
  // before it has filled anything.
  OperatorType result{};
  const int status = conjugate ? OperatorConjugateTransposeNormalOrder(*op, &result, QDetNotOrderedFcFaBaBc)
                               : OperatorTransposeNormalOrder(*op, &result, QDetNotOrderedFcFaBaBc);
  if (status != 0) {
    // This record lives on the C++ stack without a finaliser, so its partial tables must be
    // released before CheckStatus throws.
    FreeOperator(&result);
    CheckStatus(status,
                conjugate ? "the conjugate transpose of an operator" : "the transpose of an operator");
  }
  // The old tables go first, then the assignment hands those of result to the userdata. result
  // must not be freed afterwards, since both records now point to the same tables. Every field of
  // the record is replaced, not only the terms.
  FreeOperator(op);
  *op = result;
}

int LuaOperatorConjugateTranspose(lua_State* L) {
  return LuaCall(L, "ConjugateTranspose", [&] {
    OperatorType* op = ChangedOperator(L);
    if (lua_gettop(L) != 0)
      ThrowScriptError("Error in .ConjugateTranspose(arg) unrecognized arguments in ConjugateTranspose()\n");
    TransposeInPlace(op, true);
    return 0;
  });
}

int LuaOperatorTranspose(lua_State* L) {
  return LuaCall(L, "Transpose", [&] {
    OperatorType* op = ChangedOperator(L);
    if (lua_gettop(L) != 0)
      ThrowScriptError("Error in .Transpose(arg) unrecognized arguments in Transpose()\n");
    TransposeInPlace(op, false);
    return 0;
  });
}

// ---- Fields -----------------------------------------------------------------------------

void PushTermCounts(lua_State* L, const OperatorType& op) {
  // Entry k counts the terms of k ladder operators. The constant sits at key 0, which Lua's length
  // operator ignores, so #O.N equals MaxLength.
  lua_newtable(L);
  lua_pushnumber(L, op.l[0].N);
  lua_rawseti(L, -2, 0);
  for (uint32_t length = 1; length <= op.MaxLength; ++length) {
    lua_pushnumber(L, op.l[length].N);
    lua_rawseti(L, -2, static_cast<int>(length));
  }
}

void PushRestrictions(lua_State* L, const OperatorType& op) {
  const DeterminantRestrictionType& r = op.Restrictions;
  // No restrictions read as nil, which is also the value that clears them when assigned.
  if (r.count == 0) {
    lua_pushnil(L);
    return;
  }
  // The table has the form {NF, NB, {mask, min, max}, ...}. SetRestrictions compares the first two
  // entries with the operator when a table is assigned.
  lua_newtable(L);
  lua_pushnumber(L, op.NFermion);
  lua_rawseti(L, -2, 1);
  lua_pushnumber(L, op.NBoson);
  lua_rawseti(L, -2, 2);
  for (uint32_t g = 0; g < r.count; ++g) {
    // The mask is read in its own layout, which is the one it was written in.
    std::unique_ptr<char, void (*)(void*)> text(DetToString(r.NFermion, r.NBoson, r.masks[g]), std::free);
    if (!text) throw std::bad_alloc();
    lua_createtable(L, 3, 0);
    lua_pushstring(L, text.get());
    lua_rawseti(L, -2, 1);
    lua_pushnumber(L, r.minocc[g]);
    lua_rawseti(L, -2, 2);
    lua_pushnumber(L, r.maxocc[g]);
    lua_rawseti(L, -2, 3);
    // The two counts take entries 1 and 2, so group g = 0 goes to entry 3.
    lua_rawseti(L, -2, static_cast<int>(g) + 3);
  }
}

void PushOffset(lua_State* L, const OperatorType& op) {
  const OperatorFixedLengthType& constant = op.l[0];
  // Without a constant term there may be no element to read in V or VRe, so zero is pushed
  // directly.
  if (constant.N == 0) {
    lua_pushnumber(L, 0.0);
  } else if (constant.QComplex != 0) {
    // A complex operator keeps its coefficients in V, a real one in VRe. A constant whose
    // imaginary part is exactly zero is given as a plain number, so 2 + 0i reads as 2.
    const Complex16 z = constant.V[0];
    if (z.im != 0.0)  // NaN too
      LuaPushComplexUserdata(L, z);
    else
      lua_pushnumber(L, z.re);
  } else {
    lua_pushnumber(L, constant.VRe[0]);
  }
}

int LuaOperatorIndex(lua_State* L) {
  return LuaCall(L, "Operator index", [&] {
    // Reading a field, even Name, needs an operator with term tables. The helpers below rely on
    // this when they index l[0].
    const OperatorType* op = LuaCheckOperator(L, 1);
    std::string key;
    if (!LuaKeyText(L, 2, &key)) ThrowScriptError("Error operator variable not found");
    if (key == "Print") {
      LuaPushBoundMethod(L, LuaOperatorPrint);
    } else if (key == "Chop") {
      LuaPushBoundMethod(L, LuaOperatorChop);
    } else if (key == "Conjugate" || key == "C" || key == "Dag") {
      LuaPushBoundMethod(L, LuaOperatorConjugate);
    } else if (key == "ConjugateTranspose" || key == "CT") {
      LuaPushBoundMethod(L, LuaOperatorConjugateTranspose);
    } else if (key == "Transpose" || key == "T") {
      LuaPushBoundMethod(L, LuaOperatorTranspose);
    } else if (key == "Name") {
      lua_pushstring(L, op->Name);
    } else if (key == "NF") {
      lua_pushnumber(L, op->NFermion);
    } else if (key == "NB") {
      lua_pushnumber(L, op->NBoson);
    } else if (key == "Complex") {
      lua_pushboolean(L, op->QComplex != 0);
    } else if (key == "N") {
      PushTermCounts(L, *op);
    } else if (key == "Restrictions") {
      PushRestrictions(L, *op);
    } else if (key == "Offset") {
      PushOffset(L, *op);
    } else {
      ThrowScriptError("Error operator variable not found");
    }
    return 1;
  });
}

// A new mode count from the value at 3, converted as NewOperator converts its counts (to nearest);
// refused when negative or when the modes would not fit the 15 bits of a ladder code.
uint32_t NewModeCount(lua_State* L, const OperatorType& op, bool fermions) {
  // The limits keep the integer within the range that a double represents exactly, so the
  // conversion loses nothing.
  const auto n =
      static_cast<double>(LuaCheckInteger(L, 3, kModeCountRule, -kLargestExactInteger, kLargestExactInteger));
  const uint32_t other = fermions ? op.NBoson : op.NFermion;
  if (!(n >= 0.0))
    ThrowScriptError("Error, the number of %s of an operator can not be negative (%d)\n",
                     fermions ? "fermions" : "bosons", LuaMessageInt(n));
  // The sum is formed in double and cannot wrap around. With 10 bosons, 32760 fermions make 32770
  // and are refused, while 32758 make 32768 and are accepted.
  if (n + other > kMaxOperatorModes) {
    if (fermions)
      ThrowScriptError(
          "Maximum number of fermions + bosons allowed is 2^15 = 32768\nTrying to change the number of "
          "fermions "
          "from %d to %d with %d bosons\n",
          static_cast<int>(op.NFermion), LuaMessageInt(n), static_cast<int>(op.NBoson));
    ThrowScriptError(
        "Maximum number of fermions + bosons allowed is 2^15 = 32768\nTrying to change the number of bosons "
        "from "
        "%d to %d with %d fermions\n",
        static_cast<int>(op.NBoson), LuaMessageInt(n), static_cast<int>(op.NFermion));
  }
  // The checks above leave a value from 0 to kMaxOperatorModes, which the conversion keeps
  // unchanged.
  return static_cast<uint32_t>(n);
}

// The new restrictions are read and checked completely before the old ones are released,
// so a refused value leaves the operator as it was.
void SetRestrictions(lua_State* L, OperatorType* op) {
  // Assigning nil removes all restrictions.
  if (lua_isnil(L, 3)) {
    LuaFreeRestrictionArrays(&op->Restrictions);
    return;
  }
  LuaCheckType(L, 3, LUA_TTABLE);
  // The counts are read as NewOperator's option "Restrictions" reads them; a list too short to
  // hold them is left to the reader's format error.
  if (lua_rawlen(L, 3) > 2) {
    const uint32_t nf = LuaCheckRestrictionCount(L, 3, 1);
    if (nf != op->NFermion)
      ThrowScriptError(
          "Number of Fermions in definition of restrictions (%d) not the same as number of Fermions in "
          "operator "
          "(%d)\n",
          static_cast<int>(nf), static_cast<int>(op->NFermion));
    const uint32_t nb = LuaCheckRestrictionCount(L, 3, 2);
    if (nb != op->NBoson)
      ThrowScriptError(
          "Number of Bosons in definition of restrictions (%d) not the same as number of Bosons in operator "
          "(%d)\n",
          static_cast<int>(nb), static_cast<int>(op->NBoson));
  }
  DeterminantRestrictionType fresh{};
  luaL_setarray_DeterminatRestrictionType(L, 3, &fresh);
  LuaFreeRestrictionArrays(&op->Restrictions);
  // The assignment hands the arrays of fresh to the operator, so fresh is not released here.
  op->Restrictions = fresh;
}

int LuaOperatorNewIndex(lua_State* L) {
  return LuaCall(L, "Operator newindex", [&] {
    // Writability is checked before the key, so while the operator is borrowed every assignment is
    // refused, even one to Name.
    OperatorType* op = LuaCheckOperatorForWriting(L, 1);
    std::string key;
    if (!LuaKeyText(L, 2, &key))
      ThrowScriptError("Error index %s not found in Operator Object\n", LuaTypeName(L, 2));
    if (key == "Name") {
      std::string name;
      if (!LuaKeyText(L, 3, &name)) ThrowScriptError("Error, the name of an operator should be a string\n");
      OperatorSetName(op, name.c_str());
    } else if (key == "Complex") {
      ThrowScriptError(
          "Errorr, you can not change the value Complex of an operator %s.\nIn order to change you have to "
          "modify "
          "the operator itselves, the value of Complex will follow automatically.",
          op->Name);
    } else if (key == "N") {
      ThrowScriptError(
          "Errorr, you can not change the value representing the number of operators in %s\nIf you add or "
          "subtract something from the operator the number will follow automatically.",
          op->Name);
    } else if (key == "NB") {
      // Bosons are refused, so the operator keeps its modes: a refused assignment changes nothing.
      NewModeCount(L, *op, false);
      ThrowScriptError("Current version does not suport Bosons\n");
    } else if (key == "NF") {
      const uint32_t n = NewModeCount(L, *op, true);
      // The boson count is passed on unchanged, so only the fermion modes differ afterwards. The
      // new count was checked together with it in NewModeCount.
      CheckStatus(OperatorChangeNFandNB(op, n, op->NBoson), "changing the number of fermions");
    } else if (key == "Restrictions") {
      SetRestrictions(L, op);
    } else {
      ThrowScriptError("Error index %s not found in Operator Object\n", key.c_str());
    }
    return 0;
  });
}

}  // namespace

OperatorType* luaL_checkarray_OperatorType(lua_State* L, int index, unsigned* n) {
  unsigned count = 0;
  // The elements are shallow at this point: each shares its term tables with the userdata it was
  // read from. The loops below compare those table pointers to find an operator that is listed
  // twice.
  OperatorType* ops = LuaCheckRecordArray<OperatorType>(L, index, kOperatorTypeName, &count);
  for (unsigned i = 1; i < count; ++i) {
    for (unsigned j = 0; j < i; ++j) {
      // ops[j] is a borrowed record or a copy with tables of its own, so only a genuine
      // repetition of one userdata matches.
      if (ops[j].l == nullptr || ops[j].l != ops[i].l) continue;
      OperatorType copy;
      if (OperatorCopy(&copy, ops[j]) != 0) {
        // Only the first i elements are handed over. Element i still borrows the tables of the
        // script's operator, and the release must not look at it as one of ours.
        LuaFreeOperatorArray(L, index, ops, i);
        ThrowScriptError("Error, out of memory while copying operator %u of a list\n", i + 1);
      }
      ops[i] = copy;
      // One copy is enough: ops[i] now has tables of its own, so no earlier element can match it
      // any more.
      break;
    }
  }
  if (n != nullptr) *n = count;
  return ops;
}

void LuaFreeOperatorArray(lua_State* L, int index, OperatorType* ops, unsigned n) {
  if (ops == nullptr) return;
  // The loop pushes onto the stack, which would make a negative index point at another value.
  index = lua_absindex(L, index);
  for (unsigned i = 0; i < n; ++i) {
    lua_rawgeti(L, index, static_cast<int>(i) + 1);
    auto* held = static_cast<OperatorType*>(luaL_testudata(L, -1, kOperatorTypeName));
    // The record can still be read after the pop because the table keeps the userdata alive. For
    // the list {A, A} the first element shares A's tables and is left alone, while the second has
    // its own and is freed.
    lua_pop(L, 1);
    // Element i is a copy of ours when its tables are not those of the userdata it was read from.
    if (held == nullptr || held->l != ops[i].l) FreeOperator(&ops[i]);
  }
  std::free(ops);
}

// z + O, z - O and z * O with a Complex z as first operand.
void LuaComplexWithOperator(lua_State* L, ComplexOp op, Complex16 z, int index) {
  // The result is pushed on top, and the operator at index is only read.
  const OperatorType& o = *LuaCheckOperator(L, index);
  switch (op) {
    case ComplexOp::kAdd:
      PushWithConstant(L, o, 1.0, z.re, z.im);
      break;
    case ComplexOp::kSub:
      // In z - O the minus belongs to the operator, so it is scaled by -1 and z is added with its
      // own sign.
      PushWithConstant(L, o, -1.0, z.re, z.im);
      break;
    case ComplexOp::kMul:
      PushScaled(L, o, z.re, z.im);
      break;
    // The remaining operations have no meaning with an operator as second operand and raise an
    // error naming the operation.
    default:
      ThrowScriptError("Error: complex number %s operator\n", ComplexOpVerb(op));
  }
}

const luaL_Reg Operator_meta[] = {{"__add", LuaOperatorAdd},
                                  {"__sub", LuaOperatorSub},
                                  {"__mul", LuaOperatorMul},
                                  {"__div", LuaOperatorDiv},
                                  {"__unm", LuaOperatorUnm},
                                  {"__eq", LuaOperatorEq},
                                  {"__index", LuaOperatorIndex},
                                  {"__newindex", LuaOperatorNewIndex},
                                  {"__tostring", LuaOperatorToString},
                                  {"__gc", LuaOperatorDestroy},
                                  {nullptr, nullptr}};

OperatorType* LuaPushOperator(lua_State* L) {
  // The zeroed record has no term tables. It can be finalised as it is, but LuaCheckOperator
  // refuses it until a constructor has filled it.
  OperatorType empty{};
  OperatorSetName(&empty, "Free Operator");
  return LuaPushRecord(L, empty, kOperatorTypeName);
}

bool LuaIsOperator(lua_State* L, int index) {
  return luaL_testudata(L, index, kOperatorTypeName) != nullptr;
}

OperatorType* LuaCheckOperator(lua_State* L, int index) {
  OperatorType* op = LuaCheckRecord<OperatorType>(L, index, kOperatorTypeName);
  // Code that has passed this check may read op->l[0] without testing the pointer again, as
  // PushOffset and PushTermCounts do.
  if (op->l == nullptr) ThrowScriptError("Error, the operator %s holds no term tables\n", op->Name);
  return op;
}

OperatorType* LuaCheckOperatorForWriting(lua_State* L, int index) {
  OperatorType* op = LuaCheckOperator(L, index);
  LuaCheckWritable(L, index);
  return op;
}

std::string OperatorText(const OperatorType& op) {
  char* text = nullptr;
  if (StringPrintOperatorReadable(op, &text) != 0 || text == nullptr) {
    // A failed printout may or may not have allocated text. std::free accepts null, so one call
    // covers both cases before the throw.
    std::free(text);
    ThrowScriptError("Error, the operator %s could not be printed\n", op.Name);
  }
  // The text is copied into the string so that the C allocation can be released here and the
  // caller has nothing to free.
  std::string result(text);
  std::free(text);
  return result;
}
