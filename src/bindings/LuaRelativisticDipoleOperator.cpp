// Tovrin.RelativisticDipoleOperator(G, F, energies, mu, indices, NF): reads and checks the shells
// and builds the dipole operator between them.
#include "bindings/LuaRelativisticDipoleOperator.h"

#include <string>
#include <utility>
#include <vector>

#include "bindings/LuaInterpolatingFunction.h"
#include "bindings/LuaOperator.h"
#include "continuum/DipoleMatrixElement.h"
#include "radial/RelativisticDipoleOperator.h"
#include "script/ContainerConvert.h"
#include "script/LuaCall.h"
#include "script/LuaConvert.h"

namespace {

// Reads six arguments in order, compares the list lengths, has the physics checked and only then
// creates the operator. Everything runs inside LuaCall, so any check may throw.
int LuaRelativisticDipoleOperator(lua_State* L) {
  return LuaCall(L, "RelativisticDipoleOperator", [&] {
    std::vector<Interpolation::InterpolatingFunction*> G, F;
    std::vector<double> energies;
    std::vector<std::vector<unsigned>> indices;
    std::vector<int> kappas;
    lua_check(L, 1, G);
    lua_check(L, 2, F);
    lua_check(L, 3, energies);
    const unsigned mu = static_cast<unsigned>(LuaCheckUnsigned(L, 4));
    LuaCheckType(L, 5, LUA_TTABLE);
    // The kappas are a named field of the index table, not one of its elements. They are fetched,
    // copied and popped before the elements are read from the same table.
    LuaField(L, 5, "kappas");
    if (lua_isnil(L, -1))
      ThrowScriptError(
          "Error in LuaRelativisticDipoleOperator: indices do not contain field \"kappas\"\n Please use the "
          "function CreateAtomicIndicesList to generate indices with option {{\"Kappas\",true}}\n");
    lua_check(L, -1, kappas);
    lua_pop(L, 1);
    lua_check(L, 5, indices);
    const unsigned NF = static_cast<unsigned>(LuaCheckUnsigned(L, 6));
    // The five lists are parallel: entry k of each describes the same shell. Comparing all of them
    // with G is enough to make them all equal.
    if (G.size() != F.size() || G.size() != energies.size() || G.size() != indices.size() ||
        G.size() != kappas.size())
      ThrowScriptError(
          "Error in LuaRelativisticDipoleOperator: Objects of unequal lenght: G : %lu\n F : %lu\n energies : "
          "%lu\n "
          "indices: %lu\n indices[kappas] : %lu\n",
          static_cast<unsigned long>(G.size()), static_cast<unsigned long>(F.size()),
          static_cast<unsigned long>(energies.size()), static_cast<unsigned long>(indices.size()),
          static_cast<unsigned long>(kappas.size()));
    // This must come before the builder call, which is handed the lists by std::move and may leave
    // them empty.
    const std::string problem = RelativisticDipoleProblem(G, F, energies, mu, indices, kappas, NF);
    if (!problem.empty()) ThrowScriptError("Error in Tovrin.RelativisticDipoleOperator: %s", problem.c_str());
    // The operator is already on the stack when the builder fills it, so success needs no further
    // push.
    OperatorType* op = LuaPushOperator(L);
    if (CreateRelativisticDipoleOperator(op, std::move(G), std::move(F), std::move(energies), mu,
                                         std::move(indices), std::move(kappas), NF) != 0)
      ThrowEngineFailure("Error in Tovrin.RelativisticDipoleOperator: the operator could not be built\n");
    return 1;
  });
}

}  // namespace

// The extern declaration in the header gives this const array external linkage, and the null pair
// marks its end.
const luaL_Reg RelativisticDipoleTovrin_functions[] = {
    {"RelativisticDipoleOperator", LuaRelativisticDipoleOperator}, {nullptr, nullptr}};
