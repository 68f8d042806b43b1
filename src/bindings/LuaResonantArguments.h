// Argument handling shared by the script functions of the two-step spectra: the settings whose
// restrictions are released on every exit, lists of operators or states given as one value or a
// table, the mode counts of all of them, and the Hermiticity test of a Hamiltonian.
#pragma once

#include <lua.hpp>
#include <string>
#include <vector>

#include "groundstate/ConvergenceSettings.h"
#include "operator/Operator.h"
#include "script/LuaOptions.h"
#include "spectra/ResonantGrid.h"
#include "wavefunction/WaveFunction.h"

// The restrictions the options read are released on every exit.
struct ResonantScriptSettings {
  ConvergenceSettingsType s = InitConvergenceSettings();
  ResonantScriptSettings() = default;
  ResonantScriptSettings(const ResonantScriptSettings&) = delete;
  ResonantScriptSettings& operator=(const ResonantScriptSettings&) = delete;
  ~ResonantScriptSettings();
};

// The options of the two-step spectra beside the settings: the energy references (kResonantUnset
// until given), the block form (refused) and the dense route.
struct ResonantScriptOptions {
  bool tensor = false;
  double E0 = kResonantUnset, E0_1 = kResonantUnset, E0_2 = kResonantUnset;
  uint32_t forceDense = 0;
};

// The declaration of the options both resonant script functions accept, in their order ("NTri1"
// .. "ForceDenseMethod"), writing into s and o; without the terminating entry, so that a caller
// can append options of its own. NE1 and NE2 take 0 as "automatic": the driver then derives the
// count from the window and the width.
std::vector<LuaOptionsType> ResonantOptionList(ConvergenceSettingsType* s, ResonantScriptOptions* o);

// One operator or a non-empty table of them at index; empty is the error for an empty table and
// who names the function in the error for an element of another type. Throws ScriptError.
std::vector<const OperatorType*> ReadResonantOperators(lua_State* L, int index, const char* empty,
                                                       const char* who);
// The same for wave functions.
std::vector<const WaveFunctionType*> ReadResonantStates(lua_State* L, int index, const char* empty,
                                                        const char* who);

// Refuses, with a script error naming who, operators, states and restrictions (those with a
// count) whose numbers of fermion or boson modes differ from those of the first state.
void CheckResonantModes(const std::vector<const OperatorType*>& operators,
                        const std::vector<const WaveFunctionType*>& psi,
                        const std::vector<const DeterminantRestrictionType*>& restrictions, const char* who);

// QOperatorHermitianRelative at tolerance: not Hermitian raises "<prefix> that is not Hermitian\n", Hermitian
// only within the tolerance warns, a failed test prints two lines naming binding and goes on.
void CheckResonantHermitian(lua_State* L, const OperatorType& H, double tolerance, const std::string& prefix,
                            const char* binding);

// Refuses, with a script error naming who, point counts NE1 and NE2 whose spectra for lists
// combinations of operators and states would not fit in the machine's memory, before any work
// (an unset count stands for its least, one point; the driver checks the settled counts again).
void CheckResonantSizes(const ConvergenceSettingsType& s, double lists, const char* who);
