// ImpurityGreensFunction: arguments and options read and checked, then the refusal of the
// computation that is not available; and the release of self-energy arrays.
#include "bindings/LuaImpurityGreensFunction.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "bindings/LuaGreensReaders.h"
#include "bindings/LuaOperator.h"
#include "bindings/LuaWavefunction.h"
#include "groundstate/ConvergenceSettings.h"
#include "script/LuaArrays.h"
#include "script/LuaCall.h"
#include "script/LuaConvert.h"
#include "script/LuaOptions.h"

namespace {

// The options of one call; the restrictions they read and a Green's function read from a table
// are released on every exit.
struct Call {
  ConvergenceSettingsType settings = InitConvergenceSettings();
  bool tensor = false;
  uint32_t orderV = 1, levelCon = 1, levelVal = 1;
  bool recalculatePsi = true, recalculateNIO = true;
  ResponsefunctionType* G = nullptr;
  // Runs when a check below throws as well as on a normal return. G is still null if the Green's
  // function argument was refused.
  ~Call() {
    if (settings.Restrictions.count > 0) LuaFreeRestrictionArrays(&settings.Restrictions);
    FreeResponsefunctionIncludingOriginalPointer(G);
  }
};

// A value or a non-empty table of values of one type, each checked by check.
template <class Check>
void CheckList(lua_State* L, int index, const char* empty, Check check) {
  if (!lua_istable(L, index)) {
    check(L, index);
    return;
  }
  // The raw length and the raw reads below bypass metamethods, so a list that supplies its
  // elements through __index counts as empty here.
  const size_t n = lua_rawlen(L, index);
  if (n == 0) ThrowScriptError("%s", empty);
  for (size_t i = 1; i <= n; ++i) {
    lua_rawgeti(L, index, static_cast<lua_Integer>(i));
    // The element just pushed is checked at its absolute position. The pop after it keeps the
    // stack at the same height however long the list is.
    check(L, lua_gettop(L));
    lua_pop(L, 1);
  }
}

// Arguments are checked in order and options last, because the rules on RecalculatePsi and
// RecalculateNIO combine an option with what arguments 3 and 2 turned out to be.
int ImpurityGreensFunction(lua_State* L) {
  // Taken before anything is pushed, so n stays the index of the last argument until the end.
  const int n = lua_gettop(L);
  if (n != 4 && n != 5)
    ThrowScriptError("Error ImpurityGreensFunction called with %d arguments, 4 or 5 expected\n", n);
  LuaCheckOperator(L, 1);
  Call call;
  // Stored in call at once, so that a refusal further down still releases it.
  call.G = luaL_checkResponsefunction(L, 2);
  bool states = false;
  if (lua_istable(L, 3)) {
    CheckList(L, 3, "Error ImpurityGreensFunction called with a table of wave-functions of length 0\n",
              [](lua_State* S, int i) { LuaCheckWaveFunction(S, i); });
    // Set only for a table; a plain number leaves it false, which later rules out RecalculatePsi =
    // false.
    states = true;
  } else if (lua_type(L, 3) != LUA_TNUMBER) {
    ThrowScriptError("bad argument #3 to 'ImpurityGreensFunction' (table of %s or number expected, got %s)",
                     "Wavefunction_Type", LuaTypeName(L, 3));
  }
  // A single operator or a list of them is accepted.
  CheckList(L, 4, "Error ImpurityGreensFunction called with a table of transition operators of length 0\n",
            [](lua_State* S, int i) { LuaCheckOperator(S, i); });
  if (n == 5) {
    ConvergenceSettingsType& s = call.settings;
    // Each row points into call, so values land where the checks below and the destructor find
    // them. Two spellings of one option share a target, and the row of nulls ends the list.
    LuaOptionsType options[] = {
        {"NTri", "uint32_t", &s.NTri, 1, UINT32_MAX},
        {"NBitsKey", "uint32_t", &s.NBitsKey},
        {"epsilon", "double", &s.Epsilon},
        {"Epsilon", "double", &s.Epsilon},
        {"restrictions", "DeterminantRestrictionType", &s.Restrictions},
        {"Restrictions", "DeterminantRestrictionType", &s.Restrictions},
        {"Tensor", "bool", &call.tensor},
        {"OrderV", "uint32_t", &call.orderV},
        {"LevelCon", "uint32_t", &call.levelCon},
        {"LevelVal", "uint32_t", &call.levelVal},
        {"RecalculatePsi", "bool", &call.recalculatePsi},
        {"RecalculateNIO", "bool", &call.recalculateNIO},
        {"MeanFieldStartingPointTemperature", "double", &s.MeanFieldStartingPointTemperature},
        {nullptr, nullptr, nullptr},
    };
    if (LuaCheckOptions(L, 5, options) != 0) ThrowScriptError("ImpurityGreensFunction: out of memory\n");
  }
  // Both flags start as true, so a call with four arguments passes this check and the next.
  if (!call.recalculatePsi && !states)
    ThrowScriptError(
        "Error ImpurityGreensFunction called option RecalculatePsi = false but without a wave-function\n");
  // Either case of the letter passes, 'n' or 'N'. The cast matters because tolower is undefined
  // for a negative char.
  if (!call.recalculateNIO && std::tolower(static_cast<unsigned char>(call.G->Type)) != 'n')
    ThrowScriptError(
        "Error ImpurityGreensFunction called option RecalculateNIO = false but without a hybridization "
        "function in "
        "natural impurity basis format\n");
  if (call.recalculateNIO && call.recalculatePsi) {
    std::printf("Hello world\n");
    std::fflush(stdout);
    ThrowScriptError(
        "Error in ImpurityGroundState in ImpurityGreensFunction fatal sorry, should not happen\n");
  }
  // Nothing is computed: the last three arguments go back.
  for (int i = n - 2; i <= n; ++i) lua_pushvalue(L, i);
  // Matches the loop: with four arguments it pushed 2, 3 and 4, with five 3, 4 and 5.
  return 3;
}

}  // namespace

int FreeSelfEnergyArrayFromLua(unsigned count, OperatorType** operators, SpectraTypeArray** spectra,
                               ResponsefunctionType** greens) {
  for (unsigned i = 0; i < count; ++i) {
    if (operators != nullptr) std::free(operators[i]);
    ResponsefunctionType* G = greens != nullptr ? greens[i] : nullptr;
    // For example, an entry of type 'N' goes on to be released, while 'n' is skipped as borrowed.
    if (G == nullptr || !std::isupper(static_cast<unsigned char>(G->Type))) continue;
    // The contents go first, since they are reached through the record that delete removes.
    FreeResponsefunction(G);  // block forms included
    delete G;
  }
  // The arrays go last because the loop reads them; free ignores a null pointer.
  std::free(operators);
  std::free(spectra);
  std::free(greens);
  return 0;
}

int LuaImpurityGreensFunction(lua_State* L) {
  return LuaCall(L, "ImpurityGreensFunction", [L] { return ImpurityGreensFunction(L); });
}

const luaL_Reg ImpurityGreensFunction_functions[] = {{"ImpurityGreensFunction", LuaImpurityGreensFunction},
                                                     {nullptr, nullptr}};
