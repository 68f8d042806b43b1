// Indexing, length, equality, arithmetic and form conversions of dense matrices in scripts,
// and the branches of the Complex arithmetic with a matrix as second operand.
#include "bindings/LuaMatrixArithmetic.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "bindings/LuaMatrix.h"
#include "bindings/LuaMatrixPrint.h"
#include "core/CompactMatrixEigen.h"
#include "core/CompactMatrixElementwise.h"
#include "core/CompactMatrixProducts.h"
#include "core/Owned.h"
#include "script/LuaCall.h"
#include "script/LuaComplex.h"
#include "script/LuaComplexOperands.h"
#include "script/LuaConvert.h"
#include "script/LuaTypeHelpers.h"

namespace {

constexpr double kEpsilon = 2.220446049250313e-16;

using MatrixRecord = LuaMatrixRecord;
using Operand = LuaMatrixOperand;

[[noreturn]] void NoMemory() {
  ThrowScriptError("Error: out of memory in matrix arithmetic\n");
}

MatrixRecord Workspace(Operand& m) {
  return LuaMatrixWorkspace(m, "Error: out of memory in matrix arithmetic\n");
}

void PushResult(lua_State* L, MatrixRecord& result, bool userdata) {
  LuaPushMatrixResult(L, result, userdata);
}

void Scale(CompactMatrixType* m, Complex16 z, bool complex) {
  if (!complex) {
    CompactMatrixScale(m, z.re);
    return;
  }
  CompactMatrixScaleComplex(m, z);
  if (z.im != 0 && !m->IsComplex) NoMemory();  // the matrix could not be made complex
}

void Invert(CompactMatrixType* m) {
  if (m->Ni != m->Nj)
    ThrowScriptError("Matrix inversion only works for square matrices dimensions are (%d %d)\n",
                     static_cast<int>(m->Ni), static_cast<int>(m->Nj));
  if (CompactMatrixInverse(m) != 0.0)
    ThrowScriptError("Matrix inversion failed, probably the matrix is singular\n");
}

void Multiply(const CompactMatrixType& a, const CompactMatrixType& b, CompactMatrixType* product) {
  if (a.Nj != b.Ni)
    ThrowScriptError(
        "Matrix multiplication requirs the number of columns of the left matrix (%d) to be equal to the "
        "number of rows (%d) of the right matrix\n",
        static_cast<int>(a.Nj), static_cast<int>(b.Ni));
  if (CompactMatrixMultiply('N', 'N', &a, &b, product) != 0) NoMemory();
}

// A number or a Complex value at index, as (value, complex).
bool ScalarAt(lua_State* L, int index, Complex16* z, bool* complex) {
  if (lua_type(L, index) == LUA_TNUMBER) {
    *z = Complex16{lua_tonumber(L, index), 0};
    *complex = false;
    return true;
  }
  *complex = LuaIsComplex(L, index, z);
  return *complex;
}

// The product (divide false) or quotient of the operands at 1 and 2.
void MultiplyOrDivide(lua_State* L, bool divide) {
  Complex16 z{0, 0};
  bool complex = false;
  if (ScalarAt(L, 1, &z, &complex)) {
    Operand m(L, 2);
    MatrixRecord result = Workspace(m);
    if (divide) Invert(result.get());
    Scale(result.get(), z, complex);
    PushResult(L, result, m.userdata);
    return;
  }
  const int left = lua_type(L, 1);
  if (left != LUA_TTABLE && left != LUA_TUSERDATA)
    ThrowScriptError("Unrecognized type (%d) at position one of multiplication \n", left);
  if (ScalarAt(L, 2, &z, &complex)) {
    Operand m(L, 1);
    MatrixRecord result = Workspace(m);
    if (divide) {
      const double n = z.re * z.re + z.im * z.im;
      z = complex ? Complex16{z.re / n, -z.im / n} : Complex16{1 / z.re, 0};
    }
    Scale(result.get(), z, complex);
    PushResult(L, result, m.userdata);
    return;
  }
  const int right = lua_type(L, 2);
  if (right != LUA_TTABLE && right != LUA_TUSERDATA && right != LUA_TLIGHTUSERDATA)
    ThrowScriptError("Unrecognized type (%s) at position two of multiplication \n", lua_typename(L, right));
  Operand a(L, 1), b(L, 2);
  MatrixRecord result;
  if (divide) {
    MatrixRecord inverse = Workspace(b);
    Invert(inverse.get());
    Multiply(*a, *inverse, result.get());
  } else {
    Multiply(*a, *b, result.get());
  }
  PushResult(L, result, a.userdata || b.userdata);
}

void AddOrSubtract(lua_State* L, bool subtract) {
  Operand a(L, 1), b(L, 2);
  if (a->Ni != b->Ni || a->Nj != b->Nj)
    ThrowScriptError("Error: dimensions of matrix A (%d %d) and B (%d %d) in A%cB not equivalent\n",
                     static_cast<int>(a->Ni), static_cast<int>(a->Nj), static_cast<int>(b->Ni),
                     static_cast<int>(b->Nj), subtract ? '-' : '+');
  // The operand read from a table becomes the result; with only B read from one, A - B is
  // computed as -(B - A).
  const bool swapped = a.userdata && !b.userdata;
  MatrixRecord result = Workspace(swapped ? b : a);
  const CompactMatrixType& other = swapped ? *a : *b;
  const int failed =
      subtract ? CompactMatrixSub(result.get(), &other) : CompactMatrixAdd(result.get(), &other);
  if (failed != 0) NoMemory();
  if (subtract && swapped) CompactMatrixScale(result.get(), -1);
  PushResult(L, result, a.userdata || b.userdata);
}

// Integer index of a userdata matrix: the key k as an unsigned 32-bit count, which must
// reproduce k within rounding (so a negative key, a fraction and a key beyond 32 bits fail).
uint32_t ArrayIndex(double k) {
  long long t = 0;
  if (ScriptInteger(k, IntegerRule::kArrayKey, 0, UINT32_MAX, &t) != IntegerFault::kNone)
    ThrowScriptError("Index of an Array should be an integer\n");
  if (t == 0) ThrowScriptError("Index of an Array should be positive (non-zero)\n");
  return static_cast<uint32_t>(t);
}

void PushRow(lua_State* L, const CompactMatrixType& m, uint32_t row) {
  MatrixRecord copy;
  copy->Ni = 1;
  copy->Nj = m.Nj;
  copy->IsComplex = m.IsComplex;
  if (InitCompactMatrix(copy.get()) != 0) NoMemory();
  const size_t width = static_cast<size_t>(m.Nj) * (m.IsComplex ? 2 : 1);
  const double* from = static_cast<const double*>(m.Data) + row * width;
  std::copy(from, from + width, static_cast<double*>(copy->Data));
  PushResult(L, copy, true);
}

Complex16 Element(const CompactMatrixType& m, size_t k) {
  if (m.IsComplex) return static_cast<const Complex16*>(m.Data)[k];
  return Complex16{static_cast<const double*>(m.Data)[k], 0};
}

// A 1-based index or a negative one counted from the end, 0-based; |i| is within 1..n.
uint32_t FromEnd(long long i, uint32_t n) {
  return static_cast<uint32_t>(i > 0 ? i - 1 : n + i);
}

// Index i of Matrix.Elem along a side of n, read as the interpreter's integer check reads it (cut
// toward zero: 1.5 is 1), with 1 <= |i| <= n. NaN, the infinities and every other value are
// refused with the index as given.
long long ElemIndex(lua_State* L, int arg, char name, uint32_t n) {
  const double i = lua_tonumber(L, arg);
  long long index = 0;
  if (ScriptInteger(i, IntegerRule::kCut, -static_cast<long long>(n), n, &index) != IntegerFault::kNone ||
      index == 0)
    ThrowScriptError("Error in Matrix.Elem: Index %c=%s lies outside of range +-[1,%d].", name,
                     LuaNumberText(i).c_str(), static_cast<int>(n));
  return index;
}

void ComplexWithMatrix(lua_State* L, Complex16 z, bool divide, int index) {
  Operand m(L, index);
  MatrixRecord result = Workspace(m);
  if (divide) Invert(result.get());
  Scale(result.get(), z, true);
  PushResult(L, result, m.userdata);
}

// Runs op(L, flag), which pushes one result, inside the error boundary.
template <void (*Op)(lua_State*, bool), bool kFlag>
int OneResult(lua_State* L) {
  return LuaCall(L, nullptr, [L] {
    Op(L, kFlag);
    return 1;
  });
}

}  // namespace

const luaL_Reg Matrix_meta[] = {
    {"__unm", LuaMatrixUnm},     {"__add", LuaMatrixAdd},    {"__sub", LuaMatrixSub},
    {"__mul", LuaMatrixMul},     {"__div", LuaMatrixDiv},    {"__pow", LuaMatrixPow},
    {"__eq", LuaMatrixEq},       {"__len", LuaMatrixLen},    {"__tostring", LuaMatrixToString},
    {"__index", LuaMatrixIndex}, {"__gc", LuaMatrixDestroy}, {nullptr, nullptr}};

const luaL_Reg MatrixTable_meta[] = {
    {"__unm", LuaMatrixUnm}, {"__add", LuaMatrixAdd}, {"__sub", LuaMatrixSub}, {"__mul", LuaMatrixMul},
    {"__div", LuaMatrixDiv}, {"__pow", LuaMatrixPow}, {"__eq", LuaMatrixEq},   {nullptr, nullptr}};

const luaL_Reg Matrix_func[] = {
    {"ToTable", LuaMatrixToTable}, {"ToUserdata", LuaMatrixToUserdata}, {nullptr, nullptr}};

int LuaMatrixIndex(lua_State* L) {
  return LuaCall(L, nullptr, [L] {
    // Only the userdata has this index; reading a table here would copy it and leak the copy.
    const CompactMatrixType& m = *LuaCheckMatrix(L, 1);
    if (lua_isnumber(L, 2)) {
      const uint32_t t = ArrayIndex(lua_tonumber(L, 2));
      const uint32_t size = m.Ni == 1 ? m.Nj : m.Ni;
      if (t > size)
        ThrowScriptError("Index %i larger then size of Array %i\n", static_cast<int>(t),
                         static_cast<int>(size));
      if (m.Ni != 1) {
        PushRow(L, m, t - 1);
      } else if (m.IsComplex) {
        LuaPushComplexUserdata(L, Element(m, t - 1));
      } else {
        lua_pushnumber(L, Element(m, t - 1).re);
      }
      return 1;
    }
    if (lua_type(L, 2) != LUA_TSTRING) ThrowScriptError("Error: Matrix indexed with unrecognised type!");
    const std::string key = lua_tostring(L, 2);
    if (key == "dim" || key == "Dim") {
      lua_createtable(L, 2, 0);
      lua_pushnumber(L, m.Ni);
      lua_rawseti(L, -2, 1);
      lua_pushnumber(L, m.Nj);
      lua_rawseti(L, -2, 2);
    } else if (key == "elem" || key == "Elem") {
      LuaPushBoundMethod(L, LuaMatrixElem);
    } else {
      ThrowScriptError("Error: Matrix indexed with unrecognised string \"%s\"", key.c_str());
    }
    return 1;
  });
}

int LuaMatrixElem(lua_State* L) {
  return LuaCall(L, nullptr, [L] {
    const int count = lua_gettop(L);
    if (count != 2)
      ThrowScriptError("Error: Matrix.Elem called with %d arguments, 2 expected: i and j.", count);
    if (!lua_isnumber(L, 1)) ThrowScriptError("Error: First element in Matrix.Elem should be an integer!");
    if (!lua_isnumber(L, 2)) ThrowScriptError("Error: Second element in Matrix.Elem should be an integer!");
    const CompactMatrixType& m = *LuaCheckMatrix(L, lua_upvalueindex(1));
    const long long i = ElemIndex(L, 1, 'i', m.Ni), j = ElemIndex(L, 2, 'j', m.Nj);
    lua_push(L, Element(m, static_cast<size_t>(FromEnd(i, m.Ni)) * m.Nj + FromEnd(j, m.Nj)));
    return 1;
  });
}

int LuaMatrixLen(lua_State* L) {
  return LuaCall(L, nullptr, [L] {
    lua_pushnumber(L, LuaCheckMatrix(L, 1)->Ni);
    return 1;
  });
}

int LuaMatrixEq(lua_State* L) {
  return LuaCall(L, nullptr, [L] {
    Operand a(L, 1), b(L, 2);
    bool equal = a->Ni == b->Ni && a->Nj == b->Nj && a->IsComplex == b->IsComplex;
    const size_t n = static_cast<size_t>(a->Ni) * a->Nj * (a->IsComplex ? 2 : 1);
    const double* x = static_cast<const double*>(a->Data);
    const double* y = static_cast<const double*>(b->Data);
    for (size_t k = 0; equal && k < n; ++k) equal = x[k] == y[k];
    lua_pushboolean(L, equal);
    return 1;
  });
}

int LuaMatrixUnm(lua_State* L) {
  return LuaCall(L, nullptr, [L] {
    Operand m(L, 1);
    MatrixRecord result = Workspace(m);
    CompactMatrixScale(result.get(), -1);
    PushResult(L, result, m.userdata);
    return 1;
  });
}

int LuaMatrixAdd(lua_State* L) {
  return OneResult<AddOrSubtract, false>(L);
}

int LuaMatrixSub(lua_State* L) {
  return OneResult<AddOrSubtract, true>(L);
}

int LuaMatrixMul(lua_State* L) {
  return OneResult<MultiplyOrDivide, false>(L);
}

int LuaMatrixDiv(lua_State* L) {
  return OneResult<MultiplyOrDivide, true>(L);
}

int LuaMatrixPow(lua_State* L) {
  return LuaCall(L, nullptr, [L] {
    const double k = LuaCheckNumber(L, 2);
    if (!std::isfinite(k) ||
        std::fabs(k - std::nearbyint(k)) > std::fabs(k) * 10 * kEpsilon + 2.2250738585072014e-307)
      ThrowScriptError("Matrix power only works on integers\n");
    Operand m(L, 1);
    if (m->Ni != m->Nj) ThrowScriptError("Matrix power only works on square matrices\n");
    // Powers beyond an int are not computed: the engine's exponent is an int.
    if (std::fabs(k) > INT_MAX) ThrowScriptError("Matrix power failed\n");
    MatrixRecord result;
    if (CompactMatrixPow(&*m, result.get(), static_cast<int>(std::trunc(k))) != 0)
      ThrowScriptError("Matrix power failed\n");
    PushResult(L, result, m.userdata);
    return 1;
  });
}

int LuaMatrixToTable(lua_State* L) {
  return LuaCall(L, nullptr, [L] {
    Operand m(L, 1);
    LuaPushTable_CompactMatrixType(L, &*m);
    return 1;
  });
}

int LuaMatrixToUserdata(lua_State* L) {
  return LuaCall(L, nullptr, [L] {
    Operand m(L, 1);
    MatrixRecord result = Workspace(m);
    PushResult(L, result, true);
    return 1;
  });
}

// z * M and z / M for a userdata M: a new userdata.
void LuaComplexWithMatrix(lua_State* L, ComplexOp op, Complex16 z, int index) {
  if (op != ComplexOp::kMul && op != ComplexOp::kDiv)
    ThrowScriptError("Error: complex number %s unrecognized userdata\n", ComplexOpVerb(op));
  LuaCheckMatrix(L, index);
  ComplexWithMatrix(L, z, op == ComplexOp::kDiv, index);
}

// z / T for a table with the metatable MatrixMeta: z times the inverse, as a table.
void LuaComplexDividedByMatrixTable(lua_State* L, Complex16 z, int index) {
  ComplexWithMatrix(L, z, true, index);
}
