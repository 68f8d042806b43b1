// The script side of the one-particle operators on radial functions: reads and checks the
// arguments, hands them to the builders and returns the operator.
#include "bindings/LuaRadialOperators.h"

#include <cstdint>
#include <string>
#include <vector>

#include "bindings/LuaAtomicCoulomb.h"
#include "bindings/LuaInterpolatingFunction.h"
#include "bindings/LuaOperator.h"
#include "continuum/RadialFunctionOperators.h"
#include "script/ContainerConvert.h"
#include "script/LuaArrays.h"
#include "script/LuaCall.h"
#include "script/LuaConvert.h"

namespace {

using Functions = std::vector<Interpolation::InterpolatingFunction*>;

// Takes the raw length, so a __len metamethod has no influence on the count. Anything other than a
// table is refused before it is measured.
int Length(lua_State* L, int index) {
  LuaCheckType(L, index, LUA_TTABLE);
  return static_cast<int>(lua_rawlen(L, index));
}

}  // namespace

// NewOperator("H0", NF, Z, indices, splines).
int LuaOperatorNewAtomicH0(lua_State* L) {
  return LuaCall(L, "NewOperator", [&] {
    const auto NF = LuaCheckModeCount(L, 1);
    // The lowest bound is one above the smallest int, so both Z and -Z are representable and the
    // cast loses nothing.
    const auto Z = static_cast<int>(LuaCheckIntegerInRange(L, 2, -2147483647, 2147483647));
    const std::vector<std::vector<uint16_t>> lists = LuaCheckModeLists(L, 3);
    LuaCheckType(L, 4, LUA_TTABLE);
    Functions functions;
    lua_check(L, 4, functions);
    // AtomicH0Problem sees the converted arguments before an operator exists, so a refusal names
    // the problem as a script error. A failure after this point is reported as an engine failure
    // instead.
    const std::string problem = AtomicH0Problem(NF, functions, lists);
    if (!problem.empty()) ThrowScriptError("Error in NewOperator(\"H0\",...): %s\n", problem.c_str());
    // The operator is pushed first and then filled in place through the pointer. It stays on top
    // of the stack, which is why returning 1 hands it to the script.
    OperatorType* op = LuaPushOperator(L);
    if (CreateOperatorAtomicH0(NF, Z, functions, lists, op) != 0)
      ThrowEngineFailure("Error in NewOperator(\"H0\",...): the operator could not be built\n");
    return 1;
  });
}

// NewOperator("Dirac", NF, Z, indices, large, small).
int LuaOperatorNewDirac(lua_State* L) {
  return LuaCall(L, "NewOperator", [&] {
    const auto NF = LuaCheckModeCount(L, 1);
    const auto Z = static_cast<int>(LuaCheckIntegerInRange(L, 2, 0, 2147483647));
    // The three lengths are compared before the functions are converted, so a mismatch is reported
    // as two counts and not as a conversion error.
    const int nI = Length(L, 3), nL = Length(L, 4), nS = Length(L, 5);
    CheckRadialFunctionCount("in AtomicDirac", nL, nI);
    if (nL != nS)
      ThrowScriptError("Error in AtomicDirac: number of functions small part (%d) != large part (%d)\n", nS,
                       nL);
    Functions large, small;
    lua_check(L, 4, large);
    lua_check(L, 5, small);
    // The mode lists are read as 16-bit numbers and widened element by element, because the Dirac
    // functions below take 32-bit lists while the H0 builder takes the 16-bit ones directly.
    std::vector<std::vector<uint32_t>> idx;
    for (const std::vector<uint16_t>& list : LuaCheckModeLists(L, 3))
      idx.emplace_back(list.begin(), list.end());
    // The field stays on top of the stack while it is tested and read, hence lua_gettop as its
    // index. It is popped once the kappas are copied.
    LuaField(L, 3, "kappas");
    if (lua_isnil(L, -1)) ThrowScriptError("Error: NewOperator Dirac: indices have noc field kappa\n");
    std::vector<int> kappas;
    for (long long k : LuaCheckIntegerArray(L, lua_gettop(L), IntegerRule::kCut, -32768, 32767))
      kappas.push_back(static_cast<int>(k));
    lua_pop(L, 1);
    // Lists, kappas and both components are judged together here, the last point at which the
    // arguments can be refused with a specific text.
    const std::string problem = DiracFunctionsProblem(NF, large, small, kappas, idx);
    if (!problem.empty()) ThrowScriptError("Error in NewOperator(\"Dirac\",...): %s\n", problem.c_str());
    OperatorType* op = LuaPushOperator(L);
    if (CreateOperatorDirac(NF, Z, large, small, kappas, idx, op) != 0)
      ThrowEngineFailure("Error in NewOperator(\"Dirac\",...): the operator could not be built\n");
    return 1;
  });
}
