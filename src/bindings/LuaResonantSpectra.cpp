// CreateResonantSpectra and CreateFluorescenceYield: argument and option handling around the
// route choice and drivers of krylov/ResonantRoutes.h.
#include "bindings/LuaResonantSpectra.h"

#include <cstdio>
#include <string>
#include <vector>

#include "bindings/LuaOperator.h"
#include "bindings/LuaResonantArguments.h"
#include "bindings/LuaSpectra.h"
#include "bindings/LuaWavefunction.h"
#include "script/LuaArrays.h"
#include "script/LuaCall.h"
#include "script/LuaLayer.h"
#include "script/LuaOptions.h"
#include "script/ScriptTypeNames.h"
#include "spectra/ResonantGrid.h"
#include "spectra/ResonantRoutes.h"
#include "spectra/SpectraMemory.h"

namespace {

// Both functions here read the operators, states and options, refuse sizes that would not fit in
// memory, test Hermiticity and then run one driver over all combinations of T1, T2 and psi. They
// differ in who holds the results. CreateResonantSpectra learns the number of spectra only from
// the finished run, so it collects them in a local list and moves them into a userdata of that
// size. CreateFluorescenceYield knows the number beforehand, creates the userdata first and lets
// the driver write straight into it.
int CreateResonantSpectra(lua_State* L) {
  LuaCollectGarbage(L, LUA_GCCOLLECT);
  const int top = lua_gettop(L);
  if (top != 5 && top != 6)
    ThrowScriptError(
        "Error LuaCreateResonantSpectra called with %d arguments, 5 or 6 expected (H1, H2, T1, T2^+, psi, "
        "{options})\n",
        top);
  const OperatorType& H1 = *LuaCheckOperator(L, 1);
  const OperatorType& H2 = *LuaCheckOperator(L, 2);
  const auto T1 = ReadResonantOperators(
      L, 3, "Errof CreateResonantSpectra called with a table of transition operators (1) of length 0\n",
      "CreateResonantSpectra");
  const auto T2 = ReadResonantOperators(
      L, 4, "Errof CreateResonantSpectra called with a table of transition operators (2) of length 0\n",
      "CreateResonantSpectra");
  const auto psi = ReadResonantStates(
      L, 5, "Errof CreateResonantSpectra called with a table of wave functions of length 0\n",
      "CreateResonantSpectra");
  // Declared before the options are read, so that restrictions already stored are released if a
  // later option or check throws.
  ResonantScriptSettings settings;
  ConvergenceSettingsType& s = settings.s;
  ResonantScriptOptions o;
  if (top == 6) {
    std::vector<LuaOptionsType> options = ResonantOptionList(&s, &o);
    // The shared list comes without its end marker, and LuaCheckOptions is given no length.
    options.push_back({nullptr, nullptr, nullptr});
    if (LuaCheckOptions(L, 6, options.data()) != 0)
      ThrowScriptError("CreateResonantSpectra: out of memory while reading the options\n");
  }
  // The factors are converted before multiplying, so the number of combinations cannot overflow; 2
  // T1, 3 T2 and 1 state give 6.
  CheckResonantSizes(s, double(T1.size()) * double(T2.size()) * double(psi.size()), "CreateResonantSpectra");
  // E0 fills in for whichever reference was not given: E0 = -2 with only E0_2 = -4 set yields -2
  // and -4. If E0 is missing too, kResonantUnset goes on to the driver.
  const double E0_1 = o.E0_1 == kResonantUnset ? o.E0 : o.E0_1;
  const double E0_2 = o.E0_2 == kResonantUnset ? o.E0 : o.E0_2;
  // H1 is held to a tighter tolerance than H2: with Zero = 1e-8 they are tested at 1e-12 and 1e-8.
  CheckResonantHermitian(L, H1, 1e-4 * s.Zero, "CreateResonantSpectra called with an operator (H1)",
                         "LuaCreateResonantSpectra");
  CheckResonantHermitian(L, H2, s.Zero, "CreateResonantSpectra called with an operator (H2)",
                         "LuaCreateResonantSpectra");
  if (o.tensor) ThrowScriptError("Tensor form for Resonant spectra not yet available");
  // Records not yet taken over by the userdata are freed on any exit.
  struct Made {
    std::vector<SpectraType> list;
    ~Made() {
      for (SpectraType& sp : list) SpectrumFree(&sp);
    }
  } made;
  bool dense = false;
  // Takes s by pointer and may change it, so the script's values should not be read from s after
  // this call.
  if (ResonantSpectraAll(H1, H2, T1, T2, psi, &s, E0_1, E0_2, o.forceDense != 0, &made.list, &dense) != 0)
    ThrowEngineFailure("Error in CreateResonantSpectra: the resonant spectra could not be computed\n");
  // Until the list is cleared below, made still owns the records, so an exit from here releases
  // them.
  SpectraTypeArray* set = LuaNewSpectra(L, static_cast<unsigned>(made.list.size()));
  for (size_t k = 0; k < made.list.size(); ++k) set->Spectra[k] = made.list[k];
  // Clearing drops the entries without releasing them; otherwise the destructor of made would free
  // what the userdata now holds.
  made.list.clear();
  return 1;
}

int CreateFluorescenceYield(lua_State* L) {
  LuaCollectGarbage(L, LUA_GCCOLLECT);
  const int top = lua_gettop(L);
  if (top != 4 && top != 5)
    ThrowScriptError("Error CreateFluorescenceYield called with %d arguments, 4 or 5 expected\n", top);
  const OperatorType& H = *LuaCheckOperator(L, 1);
  const auto T1 = ReadResonantOperators(
      L, 2, "Errof LuaCreateFluorescenceYield called with a table of transition operators (1) of length 0\n",
      "CreateFluorescenceYield");
  const auto T2 = ReadResonantOperators(
      L, 3, "Errof LuaCreateFluorescenceYield called with a table of transition operators (2) of length 0\n",
      "CreateFluorescenceYield");
  const auto psi = ReadResonantStates(
      L, 4, "Errof LuaCreateFluorescenceYield called with a table of wave functions of length 0\n",
      "CreateFluorescenceYield");
  ResonantScriptSettings settings;
  ConvergenceSettingsType& s = settings.s;
  if (top == 5) {
    // Both spellings of epsilon and of restrictions write the same field. NE may be 0, and its
    // upper bound leaves room for adding one in 32 bits, where 4294967295 + 1 would wrap to 0.
    LuaOptionsType options[] = {
        {"NTri", "uint32_t", &s.NTri, 1, UINT32_MAX},
        {"epsilon", "double", &s.Epsilon},
        {"Epsilon", "double", &s.Epsilon},
        {"restrictions", "DeterminantRestrictionType", &s.Restrictions},
        {"Restrictions", "DeterminantRestrictionType", &s.Restrictions},
        {"Emin", "double", &s.Emin},
        {"Emax", "double", &s.Emax},
        {"NE", "uint32_t", &s.NE, 0, UINT32_MAX - 1},
        {"Gamma", "double", &s.Gamma},
        {nullptr, nullptr, nullptr},
    };
    if (LuaCheckOptions(L, 5, options) != 0)
      ThrowScriptError("CreateFluorescenceYield: out of memory while reading the options\n");
  }
  // One record per combination: 2 T1, 3 T2 and 2 states make 12.
  const size_t n = T1.size() * T2.size() * psi.size();
  // NE 0 stands for the driver's 1000 points.
  const std::string problem = SpectraMemoryProblem(double(n), s.NE != 0 ? s.NE : 1000);
  if (!problem.empty())
    ThrowScriptError("Error in CreateFluorescenceYield: NE = %u: %s\n", s.NE, problem.c_str());
  // Created before the driver runs, so the interpreter owns the records even if a later step
  // fails, and no local owner is needed.
  SpectraTypeArray* set = LuaNewSpectra(L, static_cast<unsigned>(n));
  CheckResonantHermitian(L, H, s.Zero, "CreateFluorescenceYield called with an operator",
                         "LuaCreateFluorescenceYield");
  // Writes into the n slots of the userdata, in whatever state a failure leaves them; the error
  // then keeps the set from reaching the script.
  if (FluorescenceYieldAll(H, T1, T2, psi, s, set->Spectra) != 0)
    ThrowEngineFailure("Error in CreateFluorescenceYield: the fluorescence yield could not be computed\n");
  // Returns the top of the stack, so nothing after LuaNewSpectra may leave another value above the
  // userdata.
  return 1;
}

}  // namespace

int LuaCreateResonantSpectra(lua_State* L) {
  return LuaCall(L, "CreateResonantSpectra", [L] { return CreateResonantSpectra(L); });
}

int LuaCreateFluorescenceYield(lua_State* L) {
  return LuaCall(L, "CreateFluorescenceYield", [L] { return CreateFluorescenceYield(L); });
}

// The null pair marks the end, so new functions go before it.
const luaL_Reg ResonantSpectra_functions[] = {{"CreateResonantSpectra", LuaCreateResonantSpectra},
                                              {"CreateFluorescenceYield", LuaCreateFluorescenceYield},
                                              {nullptr, nullptr}};
