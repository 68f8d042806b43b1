// Arithmetic of sets of spectra in scripts: the operand dispatch, the result sets and the
// refusals of the five metamethods, and the branches with a Complex as left operand.
#include "bindings/LuaSpectraArithmetic.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "bindings/LuaOperator.h"
#include "bindings/LuaSpectra.h"
#include "bindings/LuaWavefunction.h"
#include "script/LuaArithmeticOperands.h"
#include "script/LuaCall.h"
#include "script/LuaComplex.h"
#include "script/LuaComplexOperands.h"
#include "script/LuaConvert.h"
#include "script/ScriptTypeNames.h"
#include "spectra/SpectraPointwise.h"

namespace {

// Nested tables are walked recursively; a table that contains itself would never end.
constexpr int kMaxTableDepth = 100;
constexpr char kNoMemory[] = "Error: not enough memory to allocate new spectra\n";

const char* SpectraOpVerb(ComplexOp op) {
  return op == ComplexOp::kMul ? "times" : ComplexOpVerb(op);
}

[[noreturn]] void RefuseLeft(ComplexOp op, const char* left) {
  ThrowScriptError("Error: %s %s spectrum\n", left, SpectraOpVerb(op));
}

[[noreturn]] void RefuseRight(ComplexOp op, const char* right) {
  ThrowScriptError("Error: spectra %s %s\n", SpectraOpVerb(op), right);
}

SpectraTypeArray* CheckSpectraOperand(lua_State* L, int index, int arg) {
  SpectraTypeArray* set = LuaToSpectra(L, index);
  if (set == nullptr) LuaArgError(L, arg, "%s expected, got %s", kSpectraTypeName, LuaTypeName(L, index));
  return set;
}

// Pushes a deep copy of the set and applies change(i, &spectrum) to each of its spectra.
template <class Change>
void PushChangedCopy(lua_State* L, SpectraTypeArray* set, Change change) {
  SpectraTypeArray* result = nullptr;
  try {
    result = LuaPushSpectraCopy(L, set);
  } catch (const std::bad_alloc&) {
    ThrowScriptError(kNoMemory);
  }
  for (uint32_t i = 0; i < result->N; i++) change(i, &result->Spectra[i]);
}

// Pushes a new set (empty name) of n spectra, spectrum i made by make(i, &spectrum).
template <class Make>
SpectraTypeArray* PushFresh(lua_State* L, uint32_t n, Make make) {
  SpectraTypeArray* result = nullptr;
  try {
    result = LuaNewSpectra(L, n);
  } catch (const std::bad_alloc&) {
    ThrowScriptError(kNoMemory);
  }
  for (uint32_t i = 0; i < n; i++)
    if (make(i, &result->Spectra[i]) != 0) ThrowScriptError(kNoMemory);
  return result;
}

// x op S for a number x; ^ is refused before.
void NumberOpSpectra(lua_State* L, ComplexOp op, double x, SpectraTypeArray* set) {
  switch (op) {
    case ComplexOp::kAdd:
      PushChangedCopy(L, set, [x](uint32_t, SpectraType* s) { SpectraScalarAdd(s, x, 0); });
      return;
    case ComplexOp::kSub:
      PushChangedCopy(L, set, [x](uint32_t, SpectraType* s) { SpectrumNumberMinus(x, s); });
      return;
    case ComplexOp::kMul:
      PushChangedCopy(L, set, [x](uint32_t, SpectraType* s) { SpectraScalarMultiply(s, x, 0); });
      return;
    case ComplexOp::kDiv:
      PushFresh(L, set->N, [x, set](uint32_t i, SpectraType* out) {
        return SpectrumComplexOver(Complex16{x, 0}, set->Spectra[i], out);
      });
      return;
    case ComplexOp::kPow:
      break;
  }
  RefuseLeft(op, "number");
}

// S op z for a Complex z; a number x arrives as (x, 0) except for ^, which takes Cpowd.
void SpectraOpScalar(lua_State* L, ComplexOp op, SpectraTypeArray* set, Complex16 z, bool real) {
  switch (op) {
    case ComplexOp::kAdd:
      PushChangedCopy(L, set, [z](uint32_t, SpectraType* s) { SpectraScalarAdd(s, z.re, z.im); });
      return;
    case ComplexOp::kSub:
      PushChangedCopy(L, set, [z](uint32_t, SpectraType* s) { SpectraScalarAdd(s, -z.re, -z.im); });
      return;
    case ComplexOp::kMul:
      PushChangedCopy(L, set, [z](uint32_t, SpectraType* s) { SpectraScalarMultiply(s, z.re, z.im); });
      return;
    case ComplexOp::kDiv: {
      if (real && z.re == 0) ThrowScriptError("Error: spectra divided by zero\n");
      // A Complex zero is not refused: its inverse is not finite, and neither are the values.
      const double n = z.re * z.re + z.im * z.im;
      const Complex16 inverse = real ? Complex16{1 / z.re, 0} : Complex16{z.re / n, -z.im / n};
      PushChangedCopy(
          L, set, [inverse](uint32_t, SpectraType* s) { SpectraScalarMultiply(s, inverse.re, inverse.im); });
      return;
    }
    case ComplexOp::kPow:
      PushFresh(L, set->N, [z, real, set](uint32_t i, SpectraType* out) {
        return real ? SpectrumPowerReal(set->Spectra[i], z.re, out)
                    : SpectrumPowerComplex(set->Spectra[i], z, out);
      });
      return;
  }
}

void SpectraOpSpectra(lua_State* L, ComplexOp op, SpectraTypeArray* left, SpectraTypeArray* right) {
  static const char* const kSizeMessages[] = {
      "Error: Adding two sets of spectra with different number of elements (%d) + (%d)\n",
      "Error: Subtracting to sets of spectra with different number of elements (%d) + (%d)\n",
      "Error: Multiplying to sets of spectra with different number of elements (%d) + (%d)\n",
      "Error: Dividing to sets of spectra with different number of elements (%d) + (%d)\n"};
  // A sum that dropped one operand would look like a result: spectra on other grids are refused.
  static const char* const kGridMessages[] = {
      "Error: Adding two spectra with different energy grids, spectra %d\n",
      "Error: Subtracting two spectra with different energy grids, spectra %d\n",
      "Still to do: multiply two spectra with different energy ranges, spectra %d\n",
      "Still to do: divide two spectra with different energy ranges, spectra %d\n"};
  if (op == ComplexOp::kPow) RefuseRight(op, "spectra");
  const unsigned which = static_cast<unsigned>(op);
  if (left->N != right->N)
    ThrowScriptError(kSizeMessages[which], static_cast<int>(left->N), static_cast<int>(right->N));
  if (op == ComplexOp::kAdd || op == ComplexOp::kSub) {
    const double weight = op == ComplexOp::kAdd ? 1.0 : -1.0;
    PushChangedCopy(L, left, [&](uint32_t i, SpectraType* s) {
      if (SafeAddMultipliedSpectra(s, right->Spectra[i], weight, 0) != 0)
        ThrowScriptError(kGridMessages[which], static_cast<int>(i));
    });
    return;
  }
  PushFresh(L, left->N, [&](uint32_t i, SpectraType* out) {
    const SpectraType &a = left->Spectra[i], &b = right->Spectra[i];
    if (!SpectraSameGrid(a, b)) ThrowScriptError(kGridMessages[which], static_cast<int>(i));
    return op == ComplexOp::kMul ? SpectrumProduct(a, b, out) : SpectrumQuotient(a, b, out);
  });
}

void Arith(lua_State* L, ComplexOp op, int a, int b, int depth);

// A new table holding, under every key of the table at t, the element combined with the
// other operand by the same operation: element op other when tableLeft, other op element
// otherwise.
void PushElementwise(lua_State* L, ComplexOp op, int t, int other, bool tableLeft, int depth) {
  if (depth >= kMaxTableDepth)
    ThrowScriptError("Error: tables nested more than %d levels deep (or containing themselves) %s spectra\n",
                     kMaxTableDepth, SpectraOpVerb(op));
  LuaPushTableMap(L, t, "spectra arithmetic", [&](int value) {
    if (tableLeft)
      Arith(L, op, value, other, depth + 1);
    else
      Arith(L, op, other, value, depth + 1);
  });
}

// Pushes (value at a) op (value at b); a and b are absolute indices.
void Arith(lua_State* L, ComplexOp op, int a, int b, int depth) {
  const int leftType = lua_type(L, a);
  if (const char* name = LuaRefusedLeftOperandName(leftType)) RefuseLeft(op, name);
  if (leftType == LUA_TNUMBER) {
    if (op == ComplexOp::kPow) RefuseLeft(op, "number");
    NumberOpSpectra(L, op, lua_tonumber(L, a), CheckSpectraOperand(L, b, 2));
    return;
  }
  if (leftType == LUA_TTABLE) {
    PushElementwise(L, op, a, b, true, depth);
    return;
  }
  SpectraTypeArray* set = CheckSpectraOperand(L, a, 1);
  Complex16 z{0, 0};
  switch (lua_type(L, b)) {
    case LUA_TNUMBER:
      SpectraOpScalar(L, op, set, Complex16{lua_tonumber(L, b), 0}, true);
      return;
    case LUA_TTABLE:
      PushElementwise(L, op, b, a, false, depth);
      return;
    case LUA_TUSERDATA:
      if (LuaIsComplex(L, b, &z)) {
        SpectraOpScalar(L, op, set, z, false);
        return;
      }
      if (LuaIsWaveFunction(L, b)) RefuseRight(op, "wavefunction");
      if (LuaIsOperator(L, b)) RefuseRight(op, "operator");
      if (SpectraTypeArray* other = LuaToSpectra(L, b)) {
        SpectraOpSpectra(L, op, set, other);
        return;
      }
      RefuseRight(op, "unrecognized userdata");
    case LUA_TNONE:
    case LUA_TNIL:
      RefuseRight(op, "nil");
    case LUA_TBOOLEAN:
      RefuseRight(op, "boolean");
    case LUA_TLIGHTUSERDATA:
      RefuseRight(op, "lightuserdata");
    case LUA_TSTRING:
      RefuseRight(op, "string");
    default:
      RefuseRight(op, "unrecognized type");
  }
}

template <ComplexOp op>
int SpectraArithmetic(lua_State* L) {
  return LuaCall(L, nullptr, [L] {
    Arith(L, op, 1, 2, 0);
    return 1;
  });
}

}  // namespace

int LuaSpectraAdd(lua_State* L) {
  return SpectraArithmetic<ComplexOp::kAdd>(L);
}

int LuaSpectraSub(lua_State* L) {
  return SpectraArithmetic<ComplexOp::kSub>(L);
}

int LuaSpectraMul(lua_State* L) {
  return SpectraArithmetic<ComplexOp::kMul>(L);
}

int LuaSpectraDiv(lua_State* L) {
  return SpectraArithmetic<ComplexOp::kDiv>(L);
}

int LuaSpectraPow(lua_State* L) {
  return SpectraArithmetic<ComplexOp::kPow>(L);
}

// z + S, z - S and z / S give new spectra carrying the set's name and each spectrum's name and
// grid with a zero integral; z * S is a scaled copy.
void LuaComplexWithSpectra(lua_State* L, ComplexOp op, Complex16 z, int index) {
  SpectraTypeArray* set = LuaCheckSpectra(L, index);
  if (op == ComplexOp::kMul) {
    PushChangedCopy(L, set, [z](uint32_t, SpectraType* s) { SpectraScalarMultiply(s, z.re, z.im); });
    return;
  }
  if (op == ComplexOp::kPow) ThrowScriptError("Error: complex number %s spectra\n", ComplexOpVerb(op));
  SpectraTypeArray* result = PushFresh(L, set->N, [op, z, set](uint32_t i, SpectraType* out) {
    const SpectraType& s = set->Spectra[i];
    if (op == ComplexOp::kAdd) return SpectrumComplexPlus(z, s, out);
    if (op == ComplexOp::kSub) return SpectrumComplexMinus(z, s, out);
    return SpectrumComplexOver(z, s, out);
  });
  const char* name = set->Name ? set->Name : "";
  char* copy = static_cast<char*>(std::malloc(std::strlen(name) + 1));
  if (copy == nullptr) ThrowScriptError("malloc failed in add complex number to a spectrum for Name\n");
  std::strcpy(copy, name);
  std::free(result->Name);
  result->Name = copy;
}
