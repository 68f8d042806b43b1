// The wave-function script type: arithmetic metamethods (also over tables), equality, the text
// form, the finaliser, the readable and writable keys, the methods (closures bound to their
// state), the list pushers, and the Complex operand branch for wave functions.
#include "bindings/LuaWavefunction.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bindings/LuaOperator.h"
#include "core/Complex.h"
#include "core/ModeLimits.h"
#include "core/Owned.h"
#include "kernels/OperatorPsi.h"
#include "operator/NormalOrder.h"
#include "operator/OperatorAlgebra.h"
#include "script/LuaArrays.h"
#include "script/LuaComplex.h"
#include "script/LuaComplexOperands.h"
#include "script/LuaConvert.h"
#include "script/LuaOptions.h"
#include "script/LuaTypeHelpers.h"
#include "script/Registration.h"
#include "script/ScriptTypeNames.h"
#include "wavefunction/WaveFunctionArithmetic.h"
#include "wavefunction/WaveFunctionConstruction.h"
#include "wavefunction/WaveFunctionFiles.h"
#include "wavefunction/WaveFunctionNorms.h"
#include "wavefunction/WaveFunctionPrint.h"

namespace {

// Two states are equal when the squared norm of their difference is within the smallest
// normal double.
constexpr double kEqualTolerance = 2.2250738585072014e-308;
constexpr double kChopDefault = 2.220446049250313e-15;
// Rounding band inside which an imaginary part counts as zero.
constexpr double kEpsilon = 2.220446049250313e-16;
constexpr double kTiny = 2.2250738585072014e-308;
// Hash bits of a key list; 2^31 heads is already far beyond any memory.
constexpr long long kMaxKeyBits = 31;
// Tables inside tables are combined recursively; a table holding itself must not recurse
// without end.
constexpr int kMaxTableDepth = 64;

bool IsNumber(lua_State* L, int index) {
  return lua_isnumber(L, index) != 0;
}

// The state at index as operand `side` (1 left, 2 right) of the metamethod `name`.
const WaveFunctionType* CheckOperand(lua_State* L, int index, int side, const char* name) {
  if (!LuaIsWaveFunction(L, index))
    ThrowScriptError("bad argument #%d to '%s' (%s expected, got %s)", side, name, kWaveFunctionTypeName,
                     LuaTypeName(L, index));
  return LuaCheckWaveFunction(L, index);
}

// Pushes a new state holding a copy of source; error is the out-of-memory text.
WaveFunctionType* PushCopy(lua_State* L, const WaveFunctionType& source, const char* error) {
  WaveFunctionType* result = LuaPushWaveFunction(L);
  LuaRetryAfterCollection(L, error, [&] { return WaveFunctionCopy(source, result); });
  return result;
}

void PushScaled(lua_State* L, const WaveFunctionType& source, double re, double im, const char* error) {
  WaveFunctionType* result = PushCopy(L, source, error);
  LuaRetryAfterCollection(L, error, [&] { return WaveFunctionMultiply(result, re, im); });
}

// Pushes a new table with the keys of the table at t, each value v replaced by what
// combine(v) pushes.
template <class Combine>
void MapTable(lua_State* L, int t, int depth, Combine combine) {
  if (depth > kMaxTableDepth)
    ThrowScriptError("Error, tables nested deeper than %d levels in arithmetic with a wavefunction\n",
                     kMaxTableDepth);
  if (!lua_checkstack(L, 8)) ThrowScriptError("Error, stack overflow in arithmetic with a wavefunction\n");
  lua_newtable(L);
  const int result = lua_gettop(L);
  lua_pushnil(L);
  while (lua_next(L, t) != 0) {
    const int value = lua_gettop(L);
    combine(value);
    lua_pushvalue(L, value - 1);
    lua_insert(L, -2);
    lua_rawset(L, result);
    lua_pop(L, 1);
  }
}

// ---- Sums and differences ---------------------------------------------------------------

void CheckSameModes(const WaveFunctionType& a, const WaveFunctionType& b, const char* verb) {
  if (a.NFermion != b.NFermion)
    ThrowScriptError("%s two wave-funcitons with different number of Fermions in the basis (%d) and (%d)",
                     verb, static_cast<int>(a.NFermion), static_cast<int>(b.NFermion));
  if (a.NBoson != b.NBoson)
    ThrowScriptError("%s two wave-funcitons with different number of Bosons in the basis (%d) and (%d)", verb,
                     static_cast<int>(a.NBoson), static_cast<int>(b.NBoson));
}

// Pushes left + right, or left - right when subtract; left and right are absolute indices.
// A table on either side gives a table: a right table each element combined with the left
// operand, a left table the right operand added to (subtracted from) each element.
void AddOrSubtract(lua_State* L, int left, int right, bool subtract, int depth) {
  const char* name = subtract ? "__sub" : "__add";
  if (lua_istable(L, right)) {
    MapTable(L, right, depth, [&](int v) { AddOrSubtract(L, left, v, subtract, depth + 1); });
    return;
  }
  if (lua_istable(L, left)) {
    MapTable(L, left, depth, [&](int v) {
      if (subtract)
        AddOrSubtract(L, v, right, true, depth + 1);
      else
        AddOrSubtract(L, right, v, false, depth + 1);
    });
    return;
  }
  const WaveFunctionType* a = CheckOperand(L, left, 1, name);
  const WaveFunctionType* b = CheckOperand(L, right, 2, name);
  CheckSameModes(*a, *b, subtract ? "Subtracting" : "Adding");
  const char* error = subtract ? "out of memory when subtracting two wavefunctions"
                               : "out of memory when adding two wavefunctions";
  WaveFunctionType* result = PushCopy(L, *a, error);
  LuaRetryAfterCollection(L, error, [&] {
    return subtract ? WaveFunctionAddMultipliedUnionBasis(result, *b, -1.0)
                    : WaveFunctionAddUnionBasis(result, *b);
  });
}

int SumOrDifference(lua_State* L, bool subtract) {
  const int top = lua_gettop(L);
  if (top < 2)
    ThrowScriptError("bad argument #2 to '%s' (%s expected, got no value)", subtract ? "__sub" : "__add",
                     kWaveFunctionTypeName);
  if (!lua_istable(L, top) && lua_istable(L, 1) && top != 2)
    ThrowScriptError("Error in %s found %d arguments, wheras a %s b should only have two arguments\n",
                     subtract ? "__sub" : "__add", top, subtract ? "-" : "+");
  AddOrSubtract(L, 1, top, subtract, 0);
  LuaCollectorStep(L);
  return 1;
}

int LuaWavefunctionAdd(lua_State* L) {
  return LuaCall(L, "Wavefunction +", [&] { return SumOrDifference(L, false); });
}

int LuaWavefunctionSub(lua_State* L) {
  return LuaCall(L, "Wavefunction -", [&] { return SumOrDifference(L, true); });
}

// ---- Products -----------------------------------------------------------------------------

// Pushes <a|b>: a number when the imaginary part lies within the rounding band of the real
// part, else a Complex.
void PushScalarProduct(lua_State* L, const WaveFunctionType& a, const WaveFunctionType& b) {
  CheckSameModes(a, b, "Multiplying");
  double re = 0.0, im = 0.0;
  if (a.KeyList == b.KeyList)
    WaveFunctionDotProductSameBasis(a, b, &re, &im);
  else
    WaveFunctionDotProduct(a, b, &re, &im);
  if (std::fabs(im) < 10.0 * (kEpsilon * std::fabs(re) + kTiny))
    lua_pushnumber(L, re);
  else
    LuaPushComplexUserdata(L, Complex16{re, im});
}

// Pushes left * right; left and right are absolute indices.
void Multiply(lua_State* L, int left, int right, int depth) {
  Complex16 z{};
  if (lua_istable(L, right)) {
    MapTable(L, right, depth, [&](int v) { Multiply(L, left, v, depth + 1); });
  } else if (lua_istable(L, left)) {
    MapTable(L, left, depth, [&](int v) { Multiply(L, v, right, depth + 1); });
  } else if (IsNumber(L, left) && LuaIsWaveFunction(L, right)) {
    PushScaled(L, *LuaCheckWaveFunction(L, right), lua_tonumber(L, left), 0.0,
               "out of memory when multipling a number with a wavefunction");
  } else if (LuaIsWaveFunction(L, left) && IsNumber(L, right)) {
    PushScaled(L, *LuaCheckWaveFunction(L, left), lua_tonumber(L, right), 0.0,
               "out of memory when multipling a wavefunction with a number");
  } else if (LuaIsComplex(L, left, &z) && LuaIsWaveFunction(L, right)) {
    PushScaled(L, *LuaCheckWaveFunction(L, right), z.re, z.im,
               "out of memory when multipling a complex number with a wavefunction");
  } else if (LuaIsWaveFunction(L, left) && LuaIsComplex(L, right, &z)) {
    PushScaled(L, *LuaCheckWaveFunction(L, left), z.re, z.im,
               "out of memory when multipling a wavefunction with a complex number");
  } else if (LuaIsOperator(L, left) && LuaIsWaveFunction(L, right)) {
    LuaPushOperatorTimesWaveFunction(L, left, right, false);
  } else if (LuaIsWaveFunction(L, left) && LuaIsWaveFunction(L, right)) {
    PushScalarProduct(L, *LuaCheckWaveFunction(L, left), *LuaCheckWaveFunction(L, right));
  } else if (LuaIsWaveFunction(L, left) && LuaIsOperator(L, right)) {
    LuaPushOperatorTimesWaveFunction(L, right, left, true);
  } else if (LuaIsWaveFunction(L, left)) {
    CheckOperand(L, right, 2, "__mul");
  } else {
    CheckOperand(L, left, 1, "__mul");
  }
}

int LuaWavefunctionMul(lua_State* L) {
  return LuaCall(L, "Wavefunction *", [&] {
    LuaCollectorStep(L);
    const int top = lua_gettop(L);
    if (top < 2)
      ThrowScriptError("bad argument #2 to '__mul' (%s expected, got no value)", kWaveFunctionTypeName);
    Multiply(L, 1, top, 0);
    LuaCollectorStep(L);
    return 1;
  });
}

int LuaWavefunctionDiv(lua_State* L) {
  return LuaCall(L, "Wavefunction /", [&] {
    if (IsNumber(L, 1)) ThrowScriptError("Error, number devided by a wavefunction\n");
    if (lua_istable(L, 1)) ThrowScriptError("Error, table devided by a wavefunction\n");
    const WaveFunctionType* psi = CheckOperand(L, 1, 1, "__div");
    Complex16 z{};
    if (IsNumber(L, 2)) {
      PushScaled(L, *psi, 1.0 / lua_tonumber(L, 2), 0.0,
                 "out of memory when deviding a wavefunction by a number");
    } else if (LuaIsComplex(L, 2, &z)) {
      const double norm = z.re * z.re + z.im * z.im;
      PushScaled(L, *psi, z.re / norm, -z.im / norm,
                 "out of memory when deviding a wavefunction by a complex number");
    } else {
      ThrowScriptError("Error, wavefunction devided by an object of unrecognized type\n");
    }
    LuaCollectorStep(L);
    return 1;
  });
}

int LuaWavefunctionUnm(lua_State* L) {
  return LuaCall(L, "Wavefunction -", [&] {
    PushScaled(L, *CheckOperand(L, 1, 1, "__unm"), -1.0, 0.0,
               "Negation of wave-function failed, not enough memory");
    LuaCollectorStep(L);
    return 1;
  });
}

// Equal when the squared norm of the difference is within kEqualTolerance. The difference is
// formed here rather than by QWaveFunctionEqual so that lack of memory is retried and then
// reported, never answered as "not equal".
int LuaWavefunctionEq(lua_State* L) {
  return LuaCall(L, "Wavefunction ==", [&] {
    const WaveFunctionType* a = CheckOperand(L, 1, 1, "__eq");
    const WaveFunctionType* b = CheckOperand(L, 2, 2, "__eq");
    bool equal = false;
    if (a->NFermion == b->NFermion && a->NBoson == b->NBoson) {
      const char* error = "out of memory when comparing two wavefunctions";
      Owned<WaveFunctionType, WaveFunctionFree> difference;
      LuaRetryAfterCollection(L, error, [&] { return WaveFunctionCopy(*a, difference.get()); });
      LuaRetryAfterCollection(
          L, error, [&] { return WaveFunctionAddMultipliedUnionBasis(difference.get(), *b, -1.0); });
      double norm = 0.0;
      equal = WaveFunctionCalculateNormSqr(*difference, &norm) <= kEqualTolerance;
    }
    lua_pushboolean(L, equal ? 1 : 0);
    return 1;
  });
}

int LuaWavefunctionToString(lua_State* L) {
  return LuaCall(L, "tostring", [&] {
    const WaveFunctionType* psi = LuaCheckWaveFunction(L, 1);
    char* text = nullptr;
    LuaRetryAfterCollection(L, "Error, out of memory when printing a wavefunction to a string\n", [&] {
      std::free(text);
      text = nullptr;
      return StringPrintWaveFunctionReadable(*psi, &text) != 0 || text == nullptr ? 1 : 0;
    });
    MallocOwned<char> owned(text);
    lua_pushstring(L, owned.get());
    return 1;
  });
}

int LuaWavefunctionDestroy(lua_State* L) {
  if (!LuaIsWaveFunction(L, 1)) return 0;
  WaveFunctionFree(LuaFinalisedRecord<WaveFunctionType>(L, kWaveFunctionTypeName));
  return 0;
}

// ---- Methods: closures whose one upvalue is the state's userdata ------------------------

const WaveFunctionType* MethodState(lua_State* L) {
  return LuaCheckWaveFunction(L, lua_upvalueindex(1));
}

// The state of a method that changes it in place.
WaveFunctionType* ChangedState(lua_State* L) {
  return LuaCheckWaveFunctionForWriting(L, lua_upvalueindex(1));
}

int LuaWavefunctionNorm(lua_State* L) {
  return LuaCall(L, "Normalize", [&] {
    WaveFunctionType* psi = ChangedState(L);
    if (lua_gettop(L) != 0) ThrowScriptError("Error in .Norm(arg) unrecognized arguments in Norm()\n");
    WaveFunctionNormalize(psi);
    return 0;
  });
}

int LuaWavefunctionRandomize(lua_State* L) {
  return LuaCall(L, "Randomize", [&] {
    WaveFunctionType* psi = ChangedState(L);
    if (lua_gettop(L) != 0)
      ThrowScriptError("Error in .Randomize(arg) unrecognized arguments in Randomize()\n");
    WaveFunctionRandomize(psi);
    return 0;
  });
}

int LuaWavefunctionConjugate(lua_State* L) {
  return LuaCall(L, "Conjugate", [&] {
    WaveFunctionType* psi = ChangedState(L);
    if (lua_gettop(L) != 0)
      ThrowScriptError("Error in .Conjugate(arg) unrecognized arguments in Conjugate()\n");
    WaveFunctionConjugate(*psi);
    return 0;
  });
}

int LuaWavefunctionChop(lua_State* L) {
  return LuaCall(L, "Chop", [&] {
    WaveFunctionType* psi = ChangedState(L);
    const int n = lua_gettop(L);
    if (n >= 2) ThrowScriptError("Errorr, call to chop with %d arguments, expected 0 or 1\n", n);
    const double eps = n == 1 ? LuaCheckNumber(L, 1) : kChopDefault;
    WaveFunctionTruncateBasis(psi, eps);
    return 0;
  });
}

// The element index argument of Det and PrefactorDet: exactly one integer from 1 to N. A
// missing, extra or non-integer argument throws general; one out of range throws range with
// the value and N.
uint32_t ElementArgument(lua_State* L, const WaveFunctionType& psi, const char* general, const char* range) {
  const int N = static_cast<int>(psi.N);
  if (lua_gettop(L) != 1 || !IsNumber(L, 1)) ThrowScriptError(general, N);
  const double value = lua_tonumber(L, 1);
  if (value != std::floor(value)) ThrowScriptError(general, N);
  if (!(value >= 1.0 && value <= psi.N)) ThrowScriptError(range, LuaMessageInt(value), N);
  return static_cast<uint32_t>(value);
}

int LuaWavefunctionDet(lua_State* L) {
  return LuaCall(L, "Det", [&] {
    const WaveFunctionType* psi = MethodState(L);
    const uint32_t i =
        ElementArgument(L, *psi, "Error in .Det(arg) arg should be an integer between 1 and .N (%d)\n",
                        "Error in .Det(arg = %d) arg should be an integer between 1 and .N (%d)\n");
    WaveFunctionType* result = LuaPushWaveFunction(L);
    result->QComplex = psi->QComplex;
    result->NFermion = psi->NFermion;
    result->NBoson = psi->NBoson;
    result->NBitsKey = psi->NBitsKey;
    char error[128];
    std::snprintf(error, sizeof error, "Error in .Det(%d) WaveFunctionInit failed out of memory?",
                  static_cast<int>(i));
    LuaRetryAfterCollection(L, error, [&] { return WaveFunctionInit(result); });
    char name[sizeof psi->Name + 32];
    std::snprintf(name, sizeof name, "%.255s.Det(%d)", psi->Name, static_cast<int>(i));
    WavefunctionSetName(result, name);
    const unsigned char* det = WaveFunctionDet(*psi, i);
    LuaRetryAfterCollection(L, error, [&] {
      return psi->QComplex ? ComplexWaveFunctionAddElement(result, det, WaveFunctionRe(*psi, i),
                                                           WaveFunctionIm(*psi, i))
                           : RealWaveFunctionAddElement(result, det, WaveFunctionRe(*psi, i));
    });
    LuaCollectorStep(L);
    return 1;
  });
}

int LuaWavefunctionPrefactorDet(lua_State* L) {
  return LuaCall(L, "PrefactorDet", [&] {
    const WaveFunctionType* psi = MethodState(L);
    const uint32_t i = ElementArgument(L, *psi,
                                       "Error in .PrefactorDet(arg) arg should be an integer between 1 and "
                                       ".N (%d) or a string representing the "
                                       "determinant\n",
                                       "Error in .PrefactorDet(arg = %d) arg should be an integer between 1 "
                                       "and .N (%d) or a string representing "
                                       "the determinant\n");
    if (psi->QComplex)
      LuaPushComplexUserdata(L, Complex16{WaveFunctionRe(*psi, i), WaveFunctionIm(*psi, i)});
    else
      lua_pushnumber(L, WaveFunctionRe(*psi, i));
    LuaCollectorStep(L);
    return 1;
  });
}

int LuaWavefunctionPrint(lua_State* L) {
  return LuaCall(L, "Print", [&] {
    const WaveFunctionType* psi = MethodState(L);
    const int n = lua_gettop(L);
    if (n > 1) ThrowScriptError("Error in .Print(arg) unrecognized arguments in Print()\n");
    const char* file = nullptr;
    bool full = false;
    bool binary = false;
    if (n == 1) {
      LuaOptionsType options[] = {{"file", "char*", &file},
                                  {"Full", "bool", &full},
                                  {"Binary", "bool", &binary},
                                  {nullptr, nullptr, nullptr}};
      if (LuaCheckOptions(L, 1, options) != 0) ThrowScriptError("Error in .Print(arg), out of memory\n");
    }
    int status;
    if (binary) {
      if (full) ThrowScriptError("Error in .Print(arg) Binary and full text format are exclusive\n");
      if (file == nullptr)
        ThrowScriptError("Error in .Print(arg) Binary mode only allowed for printing to file\n");
      status = FilePrintWaveFunctionPlainBinary(*psi, file, "w");
    } else if (file != nullptr) {
      status = full ? FilePrintWaveFunctionFullReadable(*psi, file, "w")
                    : FilePrintWaveFunctionReadable(*psi, file, "w");
    } else {
      status = full ? PrintWaveFunctionFullReadable(*psi) : PrintWaveFunctionReadable(*psi);
    }
    std::fflush(stdout);
    if (status != 0) ThrowScriptError("Error in .Print(arg), the wavefunction could not be printed\n");
    return 0;
  });
}

// ---- Keys ---------------------------------------------------------------------------------

int LuaWavefunctionIndex(lua_State* L) {
  return LuaCall(L, "Wavefunction index", [&] {
    const WaveFunctionType* psi = LuaCheckWaveFunction(L, 1);
    std::string key;
    if (!LuaKeyText(L, 2, &key)) key = std::string("<") + LuaTypeName(L, 2) + ">";
    if (key == "Name") {
      lua_pushstring(L, psi->Name);
    } else if (key == "N") {
      lua_pushnumber(L, psi->N);
    } else if (key == "NF") {
      lua_pushnumber(L, psi->NFermion);
    } else if (key == "NB") {
      lua_pushnumber(L, psi->NBoson);
    } else if (key == "NBitsKey") {
      lua_pushnumber(L, psi->NBitsKey);
    } else if (key == "Complex") {
      lua_pushboolean(L, psi->QComplex != 0);
    } else if (key == "Normalize") {
      LuaPushBoundMethod(L, LuaWavefunctionNorm);
    } else if (key == "Randomize") {
      LuaPushBoundMethod(L, LuaWavefunctionRandomize);
    } else if (key == "Conjugate" || key == "C") {
      LuaPushBoundMethod(L, LuaWavefunctionConjugate);
    } else if (key == "Chop") {
      LuaPushBoundMethod(L, LuaWavefunctionChop);
    } else if (key == "Det") {
      LuaPushBoundMethod(L, LuaWavefunctionDet);
    } else if (key == "PrefactorDet") {
      LuaPushBoundMethod(L, LuaWavefunctionPrefactorDet);
    } else if (key == "Print") {
      LuaPushBoundMethod(L, LuaWavefunctionPrint);
    } else {
      ThrowScriptError("Error operation \".%s()\" not defined on wavefunction\n", key.c_str());
    }
    return 1;
  });
}

// A new mode count from the value at 3, converted as NewWavefunction converts its counts (to
// nearest); refused when negative or when the modes would not fit 16 bits.
uint32_t NewModeCount(lua_State* L, const WaveFunctionType& psi, bool fermions) {
  const auto n =
      static_cast<double>(LuaCheckInteger(L, 3, kModeCountRule, -kLargestExactInteger, kLargestExactInteger));
  const uint32_t other = fermions ? psi.NBoson : psi.NFermion;
  if (!(n >= 0.0))
    ThrowScriptError("Error, the number of %s of a wavefunction can not be negative (%d)\n",
                     fermions ? "fermions" : "bosons", LuaMessageInt(n));
  if (n + other > kMaxWaveFunctionModes) {
    if (fermions)
      ThrowScriptError(
          "Maximum number of fermions + bosons allowed is 2^16 = 65535\nTrying to change the number of "
          "fermions "
          "from %d to %d with %d bosons\n",
          static_cast<int>(psi.NFermion), LuaMessageInt(n), static_cast<int>(psi.NBoson));
    ThrowScriptError(
        "Maximum number of fermions + bosons allowed is 2^16 = 65535\nTrying to change the number of bosons "
        "from "
        "%d to %d with %d fermions\n",
        static_cast<int>(psi.NBoson), LuaMessageInt(n), static_cast<int>(psi.NFermion));
  }
  return static_cast<uint32_t>(n);
}

int LuaWavefunctionNewIndex(lua_State* L) {
  return LuaCall(L, "Wavefunction newindex", [&] {
    WaveFunctionType* psi = LuaCheckWaveFunctionForWriting(L, 1);
    std::string key;
    if (!LuaKeyText(L, 2, &key))
      ThrowScriptError("Error index %s not found in Wavefunction Object\n", LuaTypeName(L, 2));
    if (key == "Name") {
      std::string name;
      if (!LuaKeyText(L, 3, &name))
        ThrowScriptError("Error, the name of a wavefunction should be a string\n");
      WavefunctionSetName(psi, name.c_str());
    } else if (key == "NF") {
      const uint32_t n = NewModeCount(L, *psi, true);
      LuaRetryAfterCollection(L,
                              "Error, out of memory when changing the number of fermions of a wavefunction\n",
                              [&] { return WaveFunctionChangeNFandNB(psi, n, psi->NBoson); });
    } else if (key == "NB") {
      // Bosons are refused, so the state keeps its modes: a refused assignment changes nothing.
      NewModeCount(L, *psi, false);
      ThrowScriptError("Current version does not suport Bosons\n");
    } else if (key == "NBitsKey") {
      const auto bits = static_cast<unsigned>(LuaCheckIntegerInRange(L, 3, 0, kMaxKeyBits));
      LuaRetryAfterCollection(L, "Internal error in WaveFunctionResetKeylist\n",
                              [&] { return WaveFunctionResetKeylist(psi, bits); });
    } else if (key == "Complex") {
      ThrowScriptError(
          "Errorr, you can not change the value Complex of a wavefunction %s.\nIn order to change you have "
          "to modify "
          "the wavefunction itselves, the value of Complex will follow automatically.",
          psi->Name);
    } else if (key == "N") {
      ThrowScriptError(
          "Errorr, you can not change the value representing the number of determinants in %s\nIf you add or "
          "remove "
          "determinants from the wavefunction the number will follow automatically.",
          psi->Name);
    } else if (key == "Det" || key == "PrefactorDet") {
      ThrowScriptError(
          "Errorr, you can not change the value of a determiant via indexing for wavefunction %s", psi->Name);
    } else {
      ThrowScriptError("Error index %s not found in Wavefunction Object\n", key.c_str());
    }
    return 0;
  });
}

}  // namespace

const luaL_Reg Wavefunction_meta[] = {{"__add", LuaWavefunctionAdd},
                                      {"__sub", LuaWavefunctionSub},
                                      {"__mul", LuaWavefunctionMul},
                                      {"__div", LuaWavefunctionDiv},
                                      {"__unm", LuaWavefunctionUnm},
                                      {"__eq", LuaWavefunctionEq},
                                      {"__index", LuaWavefunctionIndex},
                                      {"__newindex", LuaWavefunctionNewIndex},
                                      {"__tostring", LuaWavefunctionToString},
                                      {"__gc", LuaWavefunctionDestroy},
                                      {nullptr, nullptr}};

WaveFunctionType* LuaPushWaveFunction(lua_State* L) {
  WaveFunctionType empty{};
  return LuaPushRecord(L, empty, kWaveFunctionTypeName);
}

// The size test keeps a foreign userdata that a script gave this metatable (through the debug
// library) from being read as a record.
bool LuaIsWaveFunction(lua_State* L, int index) {
  return LuaHasWaveFunctionMetatable(L, index) && lua_rawlen(L, index) == sizeof(WaveFunctionType);
}

bool LuaHasWaveFunctionMetatable(lua_State* L, int index) {
  return luaL_testudata(L, index, kWaveFunctionTypeName) != nullptr;
}

WaveFunctionType* LuaCheckWaveFunction(lua_State* L, int index) {
  auto* psi = LuaCheckRecord<WaveFunctionType>(L, index, kWaveFunctionTypeName);
  if (lua_rawlen(L, index) != sizeof(WaveFunctionType))
    ThrowScriptError("Error, a userdata of another type carries the metatable %s\n", kWaveFunctionTypeName);
  if (psi->KeyList == nullptr || psi->ValueRe == nullptr || psi->Next == nullptr ||
      psi->Determinant == nullptr || psi->NBlok == 0 || (psi->QComplex != 0 && psi->ValueIm == nullptr))
    ThrowScriptError("Error, the wavefunction %.255s holds no storage (it was released)\n", psi->Name);
  return psi;
}

WaveFunctionType* LuaCheckWaveFunctionForWriting(lua_State* L, int index) {
  WaveFunctionType* psi = LuaCheckWaveFunction(L, index);
  LuaCheckWritable(L, index);
  return psi;
}

void LuaPushTable_WaveFunctionType(lua_State* L, const WaveFunctionType* records, unsigned n) {
  lua_createtable(L, static_cast<int>(n), 0);
  for (unsigned i = 0; i < n; ++i) {
    LuaPushRecord(L, records[i], kWaveFunctionTypeName);
    lua_rawseti(L, -2, static_cast<int>(i) + 1);
  }
}

void LuaPushTable_WaveFunctionType_RemoveEmpty(lua_State* L, WaveFunctionType* records, unsigned n) {
  lua_newtable(L);
  int position = 0;
  for (unsigned i = 0; i < n; ++i) {
    if (records[i].N == 0) {
      WaveFunctionFree(&records[i]);
      continue;
    }
    LuaPushRecord(L, records[i], kWaveFunctionTypeName);
    lua_rawseti(L, -2, ++position);
  }
}

void LuaCheckSameModes(const OperatorType& O, const WaveFunctionType& psi, const char* where) {
  if (O.NFermion == psi.NFermion && O.NBoson == psi.NBoson) return;
  ThrowScriptError(
      "Error in %s, the operator %.255s acts on %u fermion and %u boson modes, the wavefunction %.255s has "
      "%u "
      "fermion and %u boson modes\n",
      where, O.Name, O.NFermion, O.NBoson, psi.Name, psi.NFermion, psi.NBoson);
}

void LuaPushOperatorTimesWaveFunction(lua_State* L, int op, int psi, bool adjoint) {
  const OperatorType* O = LuaCheckOperator(L, op);
  const WaveFunctionType* state = LuaCheckWaveFunction(L, psi);
  LuaCheckSameModes(*O, *state, adjoint ? "wavefunction * operator" : "operator * wavefunction");
  if (!adjoint) {
    WaveFunctionType* result = LuaPushWaveFunction(L);
    LuaRetryAfterCollection(L, "out of memory when multipling an operator times a wavefunction",
                            [&] { return OperatorPsi(*O, *state, result); });
  } else {
    const char* error = "out of memory when multipling wavefunction times an operator";
    Owned<OperatorType, FreeOperator> dagger;
    LuaRetryAfterCollection(L, error, [&] {
      return OperatorConjugateTransposeNormalOrder(*O, dagger.get(), QDetNotOrderedFcFaBaBc);
    });
    WaveFunctionType* result = LuaPushWaveFunction(L);
    LuaRetryAfterCollection(L, error, [&] { return OperatorPsi(*dagger, *state, result); });
  }
  LuaCollectorStep(L);
}

void LuaComplexWithWavefunction(lua_State* L, ComplexOp op, Complex16 z, int index) {
  if (op != ComplexOp::kMul) ThrowScriptError("Error: complex number %s wavefunction\n", ComplexOpVerb(op));
  PushScaled(L, *LuaCheckWaveFunction(L, index), z.re, z.im,
             "out of memory when multipling a complex number with a wavefunction");
  LuaCollectorStep(L);
}
