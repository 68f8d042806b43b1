// Tovrin.Breit(P, Q, indices, NF) and Tovrin.Breit4S(NF, k1, L1, k2, L2, k3, L3, k4, L4, R1, R2).
#include "bindings/LuaBreit.h"

#include <vector>

#include "bindings/LuaInterpolatingFunction.h"
#include "bindings/LuaOperator.h"
#include "bindings/LuaRelativisticShells.h"
#include "script/ContainerConvert.h"
#include "script/LuaArrays.h"
#include "script/LuaCall.h"
#include "script/LuaConvert.h"
#include "slater/BreitInteraction.h"

namespace {

using Functions = std::vector<Interpolation::InterpolatingFunction*>;

// Gauss points per knot interval.
constexpr unsigned kGaussOrder = 4;

// P fixes the number of shells, and the small components, mode lists and kappas must match it
// entry by entry. These checks come before the operator is made.
int LuaBreit(lua_State* L) {
  return LuaCall(L, "Breit", [&] {
    const char* name = "Tovrin.Breit";
    const int n = lua_gettop(L);
    if (n != 4) ThrowScriptError("Error in %s: 4 arguments expected (P, Q, indices, NF); got %d\n", name, n);
    Functions P, Q;
    lua_check(L, 1, P);
    lua_check(L, 2, Q);
    const ShellLists shells = ReadShellLists(L, 3);
    const auto NF = LuaCheckModeCount(L, 4);
    if (!shells.hasKappas) ThrowScriptError("Error in %s: the index table has no field kappas\n", name);
    if (P.empty()) ThrowScriptError("Error in %s: no radial functions given\n", name);
    if (Q.size() != P.size() || shells.lists.size() != P.size() || shells.kappas.size() != P.size())
      ThrowScriptError(
          "Error in %s: %u large and %u small functions, %u index lists and %u kappas; the "
          "numbers must agree\n",
          name, static_cast<unsigned>(P.size()), static_cast<unsigned>(Q.size()),
          static_cast<unsigned>(shells.lists.size()), static_cast<unsigned>(shells.kappas.size()));
    // Has to wait until argument 4 is read, because the modes are checked against NF.
    for (std::size_t i = 0; i < P.size(); ++i)
      CheckShellList(name, static_cast<unsigned>(i + 1), shells.kappas[i], shells.lists[i], NF);
    // The integration places its Gauss points between knots, and it takes two knots to make one
    // interval.
    if (P[0]->GetX().size() < 2)
      ThrowScriptError("Error in %s: the first large component has fewer than two knots\n", name);
    // Pushed before it is filled, so Lua owns it from the start and collects it if the calculation
    // fails. It also has to stay on top of the stack, as the return value.
    OperatorType* op = LuaPushOperator(L);
    if (CalcBreitInteraction(P, Q, kGaussOrder, shells.lists, NF, shells.kappas, op) != 0)
      ThrowEngineFailure("Error in %s: the operator could not be built\n", name);
    return 1;
  });
}

// Builds the operator of four given shells from radial integrals supplied by the script, where
// LuaBreit starts from the radial functions.
int LuaBreit4S(lua_State* L) {
  return LuaCall(L, "Breit4S", [&] {
    const char* name = "Tovrin.Breit4S";
    const int n = lua_gettop(L);
    if (n != 11)
      ThrowScriptError(
          "Error in %s: 11 arguments expected (NF, k1, L1, k2, L2, k3, L3, k4, L4, R1, R2); got %d\n", name,
          n);
    const auto NF = LuaCheckModeCount(L, 1);
    int kappa[4];
    std::vector<uint16_t> lists[4];
    // Shell s takes its kappa from argument 2 + 2s and its modes from 3 + 2s: arguments 2 and 3
    // for the first shell, 8 and 9 for the fourth, which leaves 10 and 11 for R1 and R2.
    for (int s = 0; s < 4; ++s) {
      kappa[s] = static_cast<int>(LuaCheckIntegerInRange(L, 2 + 2 * s, -32767, 32767));
      lists[s] = LuaCheckModeList(L, 3 + 2 * s);
      CheckShellList(name, static_cast<unsigned>(s + 1), kappa[s], lists[s], NF);
    }
    std::vector<double> R1, R2;
    LuaCheckType(L, 10, LUA_TTABLE);
    LuaCheckType(L, 11, LUA_TTABLE);
    lua_check(L, 10, R1);
    lua_check(L, 11, R2);
    int Kmin = 0, Kmax = 0;
    unsigned n1 = 0, n2 = 0;
    // Fills its last four arguments; n1 and n2 are the numbers of values the four kappas demand of
    // R1 and R2.
    Breit::MultipoleOrders(kappa[0], kappa[1], kappa[2], kappa[3], Kmin, Kmax, n1, n2);
    // Longer tables are accepted, shorter ones refused.
    if (R1.size() < n1 || R2.size() < n2)
      ThrowScriptError(
          "Error in %s: R1 and R2 hold %u and %u values; the multipole orders of the shells need "
          "%u and %u\n",
          name, static_cast<unsigned>(R1.size()), static_cast<unsigned>(R2.size()), n1, n2);
    OperatorType* op = LuaPushOperator(L);
    // The mode lists go as bare pointers without their lengths, which is why each has been through
    // CheckShellList together with its kappa.
    if (CreateOperatorBreitFourShells(NF, kappa[0], kappa[1], kappa[2], kappa[3], lists[0].data(),
                                      lists[1].data(), lists[2].data(), lists[3].data(), R1, R2, op) != 0)
      ThrowEngineFailure("Error in %s: the operator could not be built\n", name);
    return 1;
  });
}

}  // namespace

// The null pair ends the list for Lua's registration functions, so a new entry belongs before it.
const luaL_Reg BreitTovrin_functions[] = {{"Breit", LuaBreit}, {"Breit4S", LuaBreit4S}, {nullptr, nullptr}};
