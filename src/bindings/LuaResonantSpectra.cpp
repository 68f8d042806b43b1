// CreateResonantSpectra and CreateFluorescenceYield: argument and option handling around the
// route choice and drivers of krylov/ResonantRoutes.h.
#include "bindings/LuaResonantSpectra.h"

#include <cstdio>
#include <string>
#include <vector>

#include "bindings/LuaSpectra.h"
#include "bindings/LuaWavefunction.h"
#include "builders/LuaOperator.h"
#include "krylov/ResonantGrid.h"
#include "krylov/ResonantRoutes.h"
#include "operator/OperatorAlgebra.h"
#include "script/LuaArrays.h"
#include "script/LuaCall.h"
#include "script/LuaLayer.h"
#include "script/LuaOptions.h"
#include "script/ScriptTypeNames.h"

namespace {

constexpr const char* kHermitianWarningTail =
    " that is not fully Hermitian\nStrongly sugested to stop the calculation and repair this\n\n\n\nDo "
    "it\n\n\nReally Check this\n\n\nDid you?\n\n\n";

// The restrictions the options read are released on every exit.
struct Settings {
  ConvergenceSettingsType s = InitConvergenceSettings();
  ~Settings() {
    for (DeterminantRestrictionType* r : {&s.Restrictions, &s.Restrictions1, &s.Restrictions2})
      if (r->count > 0) LuaFreeRestrictionArrays(r);
  }
};

// One value or a non-empty table of them.
template <class Record, class Is, class Get>
std::vector<const Record*> ReadList(lua_State* L, int index, Is is, Get get, const char* empty,
                                    const char* who, const char* type) {
  std::vector<const Record*> list;
  if (!lua_istable(L, index)) {
    list.push_back(get(L, index));
    return list;
  }
  const size_t n = lua_rawlen(L, index);
  if (n == 0) ThrowScriptError("%s", empty);
  for (size_t i = 1; i <= n; ++i) {
    lua_rawgeti(L, index, static_cast<lua_Integer>(i));
    if (!is(L, -1))
      ThrowScriptError("Error %s: element %d of argument %d is not a %s\n", who, (int)i, index, type);
    list.push_back(get(L, -1));
    lua_pop(L, 1);  // the table keeps the userdata alive
  }
  return list;
}

std::vector<const OperatorType*> ReadOperators(lua_State* L, int index, const char* empty, const char* who) {
  return ReadList<OperatorType>(L, index, LuaIsOperator, LuaCheckOperator, empty, who, kOperatorTypeName);
}

std::vector<const WaveFunctionType*> ReadStates(lua_State* L, int index, const char* empty, const char* who) {
  return ReadList<WaveFunctionType>(L, index, LuaIsWaveFunction, LuaCheckWaveFunction, empty, who,
                                    kWaveFunctionTypeName);
}

// prefix names the function and the operator for the warning and the error.
void CheckHermitian(lua_State* L, const OperatorType& H, double tolerance, const std::string& prefix,
                    const char* binding) {
  switch (QOperatorHermitian(H, tolerance)) {
    case 1:
      return;
    case 2:
      luaL_warning(L, "%s%s", prefix.c_str(), kHermitianWarningTail);
      return;
    case 0:
      ThrowScriptError("%s that is not Hermitian\n", prefix.c_str());
    default:
      std::printf("WARNING: QOperatorHermitian failed in %s, this should not happen\n", binding);
      std::printf("my guess is that you are out of memory and will crash soon\n");
      std::fflush(stdout);
  }
}

int CreateResonantSpectra(lua_State* L) {
  if (LuaCollectorRunning(L)) lua_gc(L, LUA_GCCOLLECT, 0);
  const int top = lua_gettop(L);
  if (top != 5 && top != 6)
    ThrowScriptError(
        "Error LuaCreateResonantSpectra called with %d arguments, 5 or 6 expected (H1, H2, T1, T2^+, psi, "
        "{options})\n",
        top);
  const OperatorType& H1 = *LuaCheckOperator(L, 1);
  const OperatorType& H2 = *LuaCheckOperator(L, 2);
  const auto T1 = ReadOperators(
      L, 3, "Errof CreateResonantSpectra called with a table of transition operators (1) of length 0\n",
      "CreateResonantSpectra");
  const auto T2 = ReadOperators(
      L, 4, "Errof CreateResonantSpectra called with a table of transition operators (2) of length 0\n",
      "CreateResonantSpectra");
  const auto psi =
      ReadStates(L, 5, "Errof CreateResonantSpectra called with a table of wave functions of length 0\n",
                 "CreateResonantSpectra");
  Settings settings;
  ConvergenceSettingsType& s = settings.s;
  bool tensor = false;
  double E0 = kResonantUnset, E0_1 = kResonantUnset, E0_2 = kResonantUnset;
  uint32_t forceDense = 0;
  if (top == 6) {
    LuaOptionsType options[] = {
        {"NTri1", "uint32_t", &s.NTri1, 1, UINT32_MAX},
        {"NTri2", "uint32_t", &s.NTri2, 1, UINT32_MAX},
        {"Tensor", "bool", &tensor},
        {"restrictions1", "DeterminantRestrictionType", &s.Restrictions1},
        {"restrictions2", "DeterminantRestrictionType", &s.Restrictions2},
        {"Restrictions1", "DeterminantRestrictionType", &s.Restrictions1},
        {"Restrictions2", "DeterminantRestrictionType", &s.Restrictions2},
        {"epsilon", "double", &s.Epsilon},
        {"Epsilon", "double", &s.Epsilon},
        {"E0", "double", &E0},
        {"E0_1", "double", &E0_1},
        {"E0_2", "double", &E0_2},
        {"Emin1", "double", &s.Emin1},
        {"Emax1", "double", &s.Emax1},
        {"NE1", "uint32_t", &s.NE1, 1, UINT32_MAX - 1},
        {"Gamma1", "double", &s.Gamma1},
        {"Emin2", "double", &s.Emin2},
        {"Emax2", "double", &s.Emax2},
        {"NE2", "uint32_t", &s.NE2, 1, UINT32_MAX - 1},
        {"Gamma2", "double", &s.Gamma2},
        {"DenseBorder", "uint32_t", &s.DenseBorder},
        {"ForceDenseMethod", "uint32_t", &forceDense},
        {nullptr, nullptr, nullptr},
    };
    if (LuaCheckOptions(L, 6, options) != 0)
      ThrowScriptError("CreateResonantSpectra: out of memory while reading the options\n");
  }
  if (E0_1 == kResonantUnset) E0_1 = E0;
  if (E0_2 == kResonantUnset) E0_2 = E0;
  CheckHermitian(L, H1, 1e-4 * s.Zero, "CreateResonantSpectra called with an operator (H1)",
                 "LuaCreateResonantSpectra");
  CheckHermitian(L, H2, s.Zero, "CreateResonantSpectra called with an operator (H2)",
                 "LuaCreateResonantSpectra");
  if (tensor) ThrowScriptError("Tensor form for Resonant spectra not yet available");
  // Records not yet taken over by the userdata are freed on any exit.
  struct Made {
    std::vector<SpectraType> list;
    ~Made() {
      for (SpectraType& sp : list) SpectrumFree(&sp);
    }
  } made;
  bool dense = false;
  if (ResonantSpectraAll(H1, H2, T1, T2, psi, &s, E0_1, E0_2, forceDense != 0, &made.list, &dense) != 0)
    ThrowScriptError("Error in CreateResonantSpectra: the resonant spectra could not be computed\n");
  SpectraTypeArray* set = LuaNewSpectra(L, static_cast<unsigned>(made.list.size()));
  for (size_t k = 0; k < made.list.size(); ++k) set->Spectra[k] = made.list[k];
  made.list.clear();
  return 1;
}

int CreateFluorescenceYield(lua_State* L) {
  if (LuaCollectorRunning(L)) lua_gc(L, LUA_GCCOLLECT, 0);
  const int top = lua_gettop(L);
  if (top != 4 && top != 5)
    ThrowScriptError("Error CreateFluorescenceYield called with %d arguments, 4 or 5 expected\n", top);
  const OperatorType& H = *LuaCheckOperator(L, 1);
  const auto T1 = ReadOperators(
      L, 2, "Errof LuaCreateFluorescenceYield called with a table of transition operators (1) of length 0\n",
      "CreateFluorescenceYield");
  const auto T2 = ReadOperators(
      L, 3, "Errof LuaCreateFluorescenceYield called with a table of transition operators (2) of length 0\n",
      "CreateFluorescenceYield");
  const auto psi =
      ReadStates(L, 4, "Errof LuaCreateFluorescenceYield called with a table of wave functions of length 0\n",
                 "CreateFluorescenceYield");
  Settings settings;
  ConvergenceSettingsType& s = settings.s;
  if (top == 5) {
    LuaOptionsType options[] = {
        {"NTri", "uint32_t", &s.NTri, 1, UINT32_MAX},
        {"epsilon", "double", &s.Epsilon},
        {"Epsilon", "double", &s.Epsilon},
        {"restrictions", "DeterminantRestrictionType", &s.Restrictions},
        {"Restrictions", "DeterminantRestrictionType", &s.Restrictions},
        {"Emin", "double", &s.Emin},
        {"Emax", "double", &s.Emax},
        {"NE", "uint32_t", &s.NE, 1, UINT32_MAX - 1},
        {"Gamma", "double", &s.Gamma},
        {nullptr, nullptr, nullptr},
    };
    if (LuaCheckOptions(L, 5, options) != 0)
      ThrowScriptError("CreateFluorescenceYield: out of memory while reading the options\n");
  }
  const size_t n = T1.size() * T2.size() * psi.size();
  SpectraTypeArray* set = LuaNewSpectra(L, static_cast<unsigned>(n));
  CheckHermitian(L, H, s.Zero, "CreateFluorescenceYield called with an operator",
                 "LuaCreateFluorescenceYield");
  if (FluorescenceYieldAll(H, T1, T2, psi, s, set->Spectra) != 0)
    ThrowScriptError("Error in CreateFluorescenceYield: the fluorescence yield could not be computed\n");
  return 1;
}

}  // namespace

int LuaCreateResonantSpectra(lua_State* L) {
  return LuaCall(L, "CreateResonantSpectra", [L] { return CreateResonantSpectra(L); });
}

int LuaCreateFluorescenceYield(lua_State* L) {
  return LuaCall(L, "CreateFluorescenceYield", [L] { return CreateFluorescenceYield(L); });
}

const luaL_Reg ResonantSpectra_functions[] = {{"CreateResonantSpectra", LuaCreateResonantSpectra},
                                              {"CreateFluorescenceYield", LuaCreateFluorescenceYield},
                                              {nullptr, nullptr}};
