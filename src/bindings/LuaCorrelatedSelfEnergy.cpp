// Tovrin.CNSE and Tovrin.CNSEDiag: argument handling around the engine's self-energy of
// correlated states.
#include "bindings/LuaCorrelatedSelfEnergy.h"

#include <string>
#include <vector>

#include "bindings/LuaMatrix.h"
#include "bindings/LuaOperatorUtilities.h"
#include "script/ContainerConvert.h"
#include "script/LuaArrays.h"
#include "script/LuaCall.h"
#include "script/LuaConvert.h"
#include "spectra/CorrelatedSelfEnergy.h"

namespace {

// Ten script arguments are gathered into one CNSEInput and checked by the engine before any
// computation starts. Both script functions begin with this step, passing their own name for the
// messages, and then differ in the engine call: one returns a table of compact matrices, the other
// a table of complex arrays holding diagonals. An engine failure after the check is raised through
// ThrowEngineFailure instead of ThrowScriptError.
CNSEInput CheckInput(lua_State* L, const char* name) {
  const int nargs = lua_gettop(L);
  if (nargs != 10) ThrowScriptError("Error in %s: called with %d arguments, 10 expected", name, nargs);
  CNSEInput in;
  in.I = LuaCheckWaveFunctionList(L, 1);
  in.J = LuaCheckWaveFunctionList(L, 2);
  in.O = LuaCheckOperatorList(L, 3);
  in.Emin = LuaCheckNumber(L, 4);
  in.Emax = LuaCheckNumber(L, 5);
  in.dw = LuaCheckNumber(L, 6);
  in.gamma = LuaCheckNumber(L, 7);
  LuaCheckType(L, 8, LUA_TTABLE);
  lua_check(L, 8, in.W);
  LuaCheckType(L, 9, LUA_TTABLE);
  lua_check(L, 9, in.c);
  LuaCheckType(L, 10, LUA_TTABLE);
  lua_check(L, 10, in.E);
  unsigned NE = 0;
  std::string error;
  // The checks above cover each argument by itself; CNSECheck judges the whole input and supplies
  // the reason for a refusal.
  if (CNSECheck(in, &NE, &error) != 0) ThrowScriptError("Error in %s: %s", name, error.c_str());
  return in;
}

int LuaCoolNewSelfEnergy(lua_State* L) {
  return LuaCall(L, "CNSE", [&] {
    const CNSEInput in = CheckInput(L, "CNSE");
    std::vector<CompactMatrixType> SE;
    // The destructor frees the matrices on return and on a throw. It is declared after SE, so it
    // runs while the vector still exists.
    struct Release {
      std::vector<CompactMatrixType>* SE;
      ~Release() { CNSEFreeMatrices(SE); }
    } release{&SE};
    if (CNSEMatrices(in, &SE) != 0)
      ThrowEngineFailure("Error in CNSE: the matrix elements <I|O|J> could not be computed");
    lua_createtable(L, static_cast<int>(SE.size()), 0);
    for (size_t m = 0; m < SE.size(); ++m) {
      LuaPushTable_CompactMatrixType(L, &SE[m]);
      lua_rawseti(L, -2, static_cast<int>(m + 1));
    }
    return 1;
  });
}

int LuaCoolNewSelfEnergyDiagonal(lua_State* L) {
  return LuaCall(L, "CNSEDiag", [&] {
    const CNSEInput in = CheckInput(L, "CNSEDiag");
    // Nested vectors release themselves, so this path needs no guard like the one in CNSE.
    std::vector<std::vector<Complex16>> diag;
    if (CalcCNSE(in, &diag) != 0)
      ThrowEngineFailure("Error in CNSEDiag: the matrix elements <I|O|J> could not be computed");
    lua_createtable(L, static_cast<int>(diag.size()), 0);
    for (size_t j = 0; j < diag.size(); ++j) {
      LuaPushArray_Complex16(L, diag[j].data(), static_cast<unsigned>(diag[j].size()));
      lua_rawseti(L, -2, static_cast<int>(j + 1));
    }
    return 1;
  });
}

}  // namespace

const luaL_Reg CorrelatedSelfEnergyTovrin_functions[] = {
    {"CNSE", LuaCoolNewSelfEnergy}, {"CNSEDiag", LuaCoolNewSelfEnergyDiagonal}, {nullptr, nullptr}};
