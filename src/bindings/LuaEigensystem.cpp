// Eigensystem(H, psi | {psi, ...} | restrictions, n, options). The states of the list form are
// moved (record headers only) into an array, put on one basis for the block solve, given
// their own bases again and moved back. Every check that can refuse the call runs before the
// first record moves, so an error never leaves a userdata holding a stale record.
#include "bindings/LuaEigensystem.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bindings/LuaMatrix.h"
#include "bindings/LuaMatrixGlobals.h"
#include "bindings/LuaOperator.h"
#include "bindings/LuaResponseFunction.h"
#include "bindings/LuaWavefunction.h"
#include "core/MachineMemory.h"
#include "core/Verbosity.h"
#include "groundstate/BlockGroundState.h"
#include "groundstate/BlockLanczosFixedBasis.h"
#include "groundstate/ConvergenceSettings.h"
#include "groundstate/ReachableDeterminants.h"
#include "groundstate/StartingFunctions.h"
#include "operator/OperatorAlgebra.h"
#include "script/LuaArrays.h"
#include "script/LuaCall.h"
#include "script/LuaConvert.h"
#include "script/LuaLayer.h"
#include "script/LuaOptions.h"
#include "script/ScriptTypeNames.h"
#include "wavefunction/BlockWaveFunctionAlgebra.h"
#include "wavefunction/WaveFunction.h"
#include "wavefunction/WaveFunctionArithmetic.h"
#include "wavefunction/WaveFunctionConstruction.h"
#include "wavefunction/WaveFunctionNorms.h"

namespace {

// Hash bits of a key list; 2^31 heads is already far beyond any memory.
constexpr long long kMaxKeyBits = 31;
// Most states one call may ask for.
constexpr long long kMaxStates = 1000000;

// The two restriction records of a call; their arrays belong to the call.
struct Restrictions {
  DeterminantRestrictionType start{};
  DeterminantRestrictionType run{};
  ~Restrictions() {
    LuaFreeRestrictionArrays(&start);
    LuaFreeRestrictionArrays(&run);
  }
};

struct Call {
  ConvergenceSettingsType settings = InitConvergenceSettings();
  bool expand = true;
  bool optionsRead = false;
};

void ReadOptions(lua_State* L, int index, Call* call, Restrictions* r) {
  ConvergenceSettingsType& s = call->settings;
  LuaOptionsType options[] = {{"DenseBorder", "uint32_t", &s.DenseBorder, 0, UINT32_MAX},
                              {"NKrylovStart", "uint32_t", &s.NKrylovStart, 0, UINT32_MAX},
                              {"NKrylovMax", "uint32_t", &s.NKrylovMax, 0, UINT32_MAX},
                              {"NKrylovStep", "uint32_t", &s.NKrylovStep, 0, UINT32_MAX},
                              {"NKrylovMin", "uint32_t", &s.NKrylovMin, 0, UINT32_MAX},
                              {"NBitsKey", "uint32_t", &s.NBitsKey, 1, kMaxKeyBits},
                              {"Epsilon", "double", &s.Epsilon},
                              {"Zero", "double", &s.Zero},
                              {"Restrictions", "DeterminantRestrictionType", &r->run},
                              {"ExpandBasis", "bool", &call->expand},
                              {"ShiftScheme", "char*", &s.ShiftScheme},
                              {nullptr, nullptr, nullptr}};
  if (LuaCheckOptions(L, index, options) != 0) ThrowScriptError("Error in Eigensystem, out of memory\n");
  call->optionsRead = true;
}

void CheckSettings(const ConvergenceSettingsType& s) {
  std::string why;
  if (ConvergenceSettingsCheck(s, &why) != 0)
    ThrowScriptError("Error in Eigensystem, inconsistent settings: %s\n", why.c_str());
}

void CheckRestrictionModes(const OperatorType& H, const DeterminantRestrictionType& r, const char* what) {
  if (r.count == 0) return;
  if (r.NFermion != H.NFermion || r.NBoson != H.NBoson)
    ThrowScriptError(
        "Error in Eigensystem, the %s act on %u fermion and %u boson modes, the operator %.255s on %u "
        "fermion and %u boson modes\n",
        what, r.NFermion, r.NBoson, H.Name, H.NFermion, H.NBoson);
}

void CheckHermitian(lua_State* L, const OperatorType& H, double zero) {
  switch (QOperatorHermitianRelative(H, zero)) {
    case 1:
      return;
    case 2:
      luaL_warning(
          L,
          "Eigensystem called with an operator that is not fully Hermitian\nStrongly sugested to stop the "
          "calculation and repair this\n\n\n\nDo it\n\n\nReally Check this\n\n\nDid you?\n\n\n");
      return;
    case 0:
      ThrowScriptError("Eigensystem called with an operator that is not Hermitian\n");
    default:
      std::printf("WARNING: QOperatorHermitian failed in LuaEigensystem, this should not happen\n");
      std::printf("my guess is that you are out of memory and will crash soon\n");
      std::fflush(stdout);
  }
}

// n states need a basis of at least n determinants, and the search holds them with their images
// and the fixed-basis solve's vectors: refused at once when that alone passes the memory.
void CheckStatesFit(const OperatorType& H, unsigned n, const ConvergenceSettingsType& s) {
  const double bytes = CompleteStartBytes(n, n, s, H.QComplex != 0, H.NWord);
  char what[160];
  std::snprintf(what, sizeof what, "%u states on a basis of at least %u determinants", n, n);
  const std::string problem = MemoryProblem(what, bytes);
  if (!problem.empty()) ThrowScriptError("Error in Eigensystem, %s\n", problem.c_str());
}

// True when the record owns storage.
bool Owns(const WaveFunctionType& psi) {
  return psi.KeyList != nullptr || psi.Next != nullptr || psi.ValueRe != nullptr;
}

// Gives members 1..n-1 that share member 0's basis arrays a basis of their own again. A
// member that cannot get one (no memory) loses its values and is left empty, so that no two
// records ever own the same storage. Returns false when a member was emptied.
bool SeparateBases(WaveFunctionType* list, unsigned n) {
  bool whole = true;
  for (unsigned i = 1; i < n; ++i) {
    if (list[i].Next != list[0].Next || list[i].Determinant != list[0].Determinant) continue;
    WaveFunctionType pair[2] = {list[0], list[i]};
    if (WaveFunctionArraySeperateBasis(pair, 2) == 0) {
      list[i] = pair[1];
    } else {
      WaveFunctionFreeValues(&list[i]);
      list[i] = WaveFunctionType{};
      whole = false;
    }
  }
  return whole;
}

// Releases a block of n records on one basis (or records owning nothing).
void FreeBlock(WaveFunctionType* list, unsigned n) {
  if (n == 0 || !Owns(list[0])) return;
  for (unsigned i = 1; i < n; ++i)
    if (list[i].Next == list[0].Next && Owns(list[i])) WaveFunctionFreeValues(&list[i]);
  for (unsigned i = 1; i < n; ++i)
    if (list[i].Next != list[0].Next && Owns(list[i])) WaveFunctionFree(&list[i]);
  WaveFunctionFree(&list[0]);
}

// Result of Solve for starting states that are zero or linearly dependent (left untouched
// apart from their orthonormalisation).
constexpr int kDependentStart = -1;

// Runs the solver chosen by the options on a block of n records; in the restriction form
// (restrictions.start filled) the block is made here.
int Solve(const OperatorType& H, Call* call, const Restrictions& r, WaveFunctionType* psi, unsigned n) {
  // The solvers measure energies and variances as if the block were orthonormal; given
  // states need not be.
  if (r.start.count == 0) {
    if (BlockWaveFunctionOrthonormalizeSameBasis(psi, n) != 0) return kGroundStateFailed;
    // A member left zero was zero or a combination of the earlier ones; the solvers would
    // hand it back as a zero "eigenstate".
    for (unsigned i = 0; i < n; ++i) {
      double re = 0, im = 0;
      WaveFunctionDotProductSameBasis(psi[i], psi[i], &re, &im);
      if (!(re > 0.5)) return kDependentStart;
    }
  }
  if (call->expand)
    return BlockGroundState(H, n, &call->settings, r.start, r.run, psi, call->settings.NBitsKey);
  // Without growth the start's basis is the whole solve: every allowed determinant when they fit.
  StartPlan plan;
  plan.partialAllowed = false;
  if (r.start.count != 0 &&
      CreateStartingFunctions(H, n, r.start, psi, call->settings.NBitsKey, &call->settings, &plan) != 0)
    return kGroundStateFailed;
  int result = BlockLanczosGroundStateConserveBasis(H, psi, n, call->settings);
  return result == kGroundStateOutOfMemory ? kGroundStateFailed : result;
}

// A hard failure is an error; the loop limit a warning.
void Report(lua_State* L, int result) {
  if (result == kGroundStateConverged) return;
  if (result == kGroundStateNotConverged) {
    luaL_warning(L,
                 "Eigensystem: the states did not converge within the loop limit; they are returned as they "
                 "stand\n");
    return;
  }
  if (result == kDependentStart)
    ThrowScriptError("Error in Eigensystem, the starting functions are zero or linearly dependent\n");
  ThrowEngineFailure(
      "Error in Eigensystem, the eigensolver failed (bad starting states, no memory left, a failed dense "
      "solve or settings it refused)\n");
}

int SolveOneState(lua_State* L, const OperatorType& H, Call* call, Restrictions* r, int nargs) {
  WaveFunctionType* psi = LuaCheckWaveFunctionForWriting(L, 2);
  LuaCheckSameModes(H, *psi, "Eigensystem");
  if (nargs >= 3) ReadOptions(L, nargs, call, r);
  if (call->settings.DenseBorder < 1) call->settings.DenseBorder = 1;
  CheckSettings(call->settings);
  CheckRestrictionModes(H, r->run, "restrictions");
  CheckHermitian(L, H, call->settings.Zero);
  Report(L, Solve(H, call, *r, psi, 1));
  return 0;
}

int SolveList(lua_State* L, const OperatorType& H, Call* call, Restrictions* r, int nargs) {
  const unsigned n = static_cast<unsigned>(lua_rawlen(L, 2));
  if (n == 0) ThrowScriptError("Error in Eigensystem, the list of starting functions is empty\n");
  std::vector<WaveFunctionType*> owners(n);
  for (unsigned i = 0; i < n; ++i) {
    lua_rawgeti(L, 2, static_cast<int>(i) + 1);
    if (!LuaIsWaveFunction(L, -1))
      ThrowScriptError(
          "bad argument #2 to 'Eigensystem' (element %u of the list should be a Wavefunction, got %s)", i + 1,
          LuaTypeName(L, -1));
    owners[i] = LuaCheckWaveFunctionForWriting(L, -1);
    lua_pop(L, 1);  // the list keeps the userdata alive
    LuaCheckSameModes(H, *owners[i], "Eigensystem");
  }
  for (unsigned k = 1; k < n; ++k)
    for (unsigned j = 0; j < k; ++j)
      if (owners[k] == owners[j] || owners[k]->ValueRe == owners[j]->ValueRe)
        ThrowScriptError(
            "Eigensystem called with a list of functions. Function with name \"%s\" is at position %d "
            "and %d\n",
            owners[k]->Name, static_cast<int>(j) + 1, static_cast<int>(k) + 1);
  if (owners[0]->QComplex != 0 || H.QComplex != 0) {
    for (unsigned i = 0; i < n; ++i)
      if (owners[i]->QComplex != owners[0]->QComplex)
        ThrowScriptError("Error in Eigensystem, the starting functions must all be real or all be complex\n");
  } else {
    for (unsigned i = 0; i < n; ++i)
      if (owners[i]->QComplex != 0)
        ThrowScriptError("Error in Eigensystem, the starting functions must all be real or all be complex\n");
  }
  if (nargs >= 3) ReadOptions(L, nargs, call, r);
  if (call->settings.DenseBorder < n) call->settings.DenseBorder = n;
  CheckSettings(call->settings);
  CheckRestrictionModes(H, r->run, "restrictions");
  CheckHermitian(L, H, call->settings.Zero);

  // From here the array owns the states until they are written back.
  std::vector<WaveFunctionType> block(n);
  auto writeBack = [&] {
    for (unsigned i = 0; i < n; ++i) *owners[i] = block[i];
  };
  for (unsigned i = 0; i < n; ++i) block[i] = *owners[i];
  if (WaveFunctionArrayToSameBasis(block.data(), n) != 0) {
    SeparateBases(block.data(), n);
    writeBack();
    LuaCollectGarbage(L, LUA_GCEMERGENCY);
    for (unsigned i = 0; i < n; ++i) block[i] = *owners[i];
    if (WaveFunctionArrayToSameBasis(block.data(), n) != 0) {
      SeparateBases(block.data(), n);
      writeBack();
      ThrowScriptError("Out of memory in Eigensystem");
    }
  }
  const int result = Solve(H, call, *r, block.data(), n);
  const bool whole = SeparateBases(block.data(), n);
  writeBack();
  if (!whole) ThrowScriptError("Out of memory in Eigensystem, states from the second on were lost\n");
  Report(L, result);
  return 0;
}

int SolveRestrictions(lua_State* L, const OperatorType& H, Call* call, Restrictions* r, int nargs) {
  luaL_setarray_DeterminatRestrictionType(L, 2, &r->start);
  if (nargs == 2)
    ThrowScriptError(
        "Error Eigensystem called with 2 arguments, whereby the first is the operator and the second a "
        "set of restrictions\nNeed a thrid argument how many eigenstates should be calculated\n");
  if (r->start.count == 0)
    ThrowScriptError("Error in Eigensystem, the restriction list holds no restriction\n");
  CheckRestrictionModes(H, r->start, "starting restrictions");
  if (nargs == 4) ReadOptions(L, 4, call, r);
  const auto n = static_cast<unsigned>(LuaCheckInteger(L, 3, IntegerRule::kNearest, 1, kMaxStates));
  if (call->settings.DenseBorder < n) call->settings.DenseBorder = n;
  CheckSettings(call->settings);
  CheckStatesFit(H, n, call->settings);
  CheckRestrictionModes(H, r->run, "restrictions");
  CheckHermitian(L, H, call->settings.Zero);
  // Asked for more states than the determinants the solve can reach, the solver would spend its
  // whole loop budget before the count below refuses the states; count them first.
  uint32_t reachable = n;
  if (CountReachableDeterminants(H, r->start, r->run, call->expand, n, &reachable) == 0 && reachable < n)
    ThrowScriptError(
        "Error in Eigensystem, %u eigenstates asked for, but the restrictions allow only %u determinants\n",
        n, reachable);

  std::vector<WaveFunctionType> block(n);
  const int result = Solve(H, call, *r, block.data(), n);
  if (result == kGroundStateFailed) {
    FreeBlock(block.data(), n);
    Report(L, result);
  }
  // More states asked than the space holds: the surplus would come back as states of norm 0,
  // which look like levels at E = 0.
  const uint32_t held = Owns(block[0]) ? block[0].N : 0;
  if (held < n) {
    FreeBlock(block.data(), n);
    ThrowScriptError(
        "Error in Eigensystem, %u eigenstates asked for, but the restrictions allow only %u "
        "determinants\n",
        n, held);
  }
  if (!SeparateBases(block.data(), n)) {
    for (unsigned i = 0; i < n; ++i)
      if (Owns(block[i])) WaveFunctionFree(&block[i]);
    ThrowScriptError("Out of memory in Eigensystem");
  }
  if (n == 1) {
    *LuaPushWaveFunction(L) = block[0];
  } else {
    LuaPushTable_WaveFunctionType(L, block.data(), n);
  }
  Report(L, result);
  return 1;
}

// Where the one-argument form hands its value on.
enum class SingleArgument { kNone, kMatrix, kGreensFunction };

SingleArgument SingleArgumentKind(lua_State* L) {
  if (luaL_isudata(L, 1, kResponseFunctionTypeName)) return SingleArgument::kGreensFunction;
  if (LuaIsMatrix(L, 1)) return SingleArgument::kMatrix;
  if (!lua_istable(L, 1))
    ThrowScriptError(
        "Error Eigensystem called with a single argument, which should be either a matrix (square table or "
        "one of the (block) response function types)");
  LuaField(L, 1, "type");
  const int type = lua_type(L, -1);
  lua_pop(L, 1);
  return type == LUA_TSTRING || type == LUA_TNUMBER ? SingleArgument::kGreensFunction
                                                    : SingleArgument::kMatrix;
}

int LuaEigensystem(lua_State* L) {
  SingleArgument single = SingleArgument::kNone;
  const int results = LuaCall(L, "Eigensystem", [&] {
    const int nargs = lua_gettop(L);
    LuaCollectGarbage(L, LUA_GCCOLLECT);
    VerbosityPrintf(0x10000000, "Start of LuaEigensystem\n");
    if (nargs == 1) {
      // Handed on below, outside this scope: those functions raise their own script errors.
      single = SingleArgumentKind(L);
      return 0;
    }
    if (nargs < 1 || nargs > 4)
      ThrowScriptError("Error Eigensystem called with %d arguments, 1, 2, 3 or 4 expected\n", nargs);
    const OperatorType* H = LuaCheckOperator(L, 1);
    Call call;
    Restrictions r;
    if (!lua_istable(L, 2)) return SolveOneState(L, *H, &call, &r, nargs);
    lua_rawgeti(L, 2, 1);
    const bool restrictionForm = lua_type(L, -1) == LUA_TNUMBER;
    lua_pop(L, 1);
    if (restrictionForm) return SolveRestrictions(L, *H, &call, &r, nargs);
    return SolveList(L, *H, &call, &r, nargs);
  });
  if (single == SingleArgument::kMatrix) return LuaMatrixEigensystem(L);
  if (single == SingleArgument::kGreensFunction) return LuaResponseFunctionEigensystem(L);
  return results;
}

}  // namespace

const luaL_Reg Eigensystem_functions[] = {{"Eigensystem", LuaEigensystem}, {nullptr, nullptr}};
