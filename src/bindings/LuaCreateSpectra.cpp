// CreateSpectra: reads the Hamiltonian, the transition operators, the states, the self-energies
// and the options, has SpectraFromTransitions compute for every pair of a transition operator T
// and a state psi the Green's function <psi|T^dagger (z - H + E)^-1 T|psi> and its spectrum, and
// gives the script the spectra, the Green's functions and the eigenstates asked for. Pairs are
// ordered operators outer, states inner.
#include "bindings/LuaCreateSpectra.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bindings/LuaGreensReaders.h"
#include "bindings/LuaGreensTables.h"
#include "bindings/LuaOperator.h"
#include "bindings/LuaSpectra.h"
#include "bindings/LuaWavefunction.h"
#include "script/LuaArrays.h"
#include "script/LuaCall.h"
#include "script/LuaLayer.h"
#include "script/LuaOptions.h"
#include "script/ScriptTypeNames.h"
#include "spectra/SelfEnergyGrid.h"
#include "spectra/SpectraFromTransitions.h"

namespace {

// Every message of this function names it, so a script author can tell which call failed.
[[noreturn]] void Fail(const std::string& text) {
  if (text.find("CreateSpectra") != std::string::npos) ThrowScriptError("%s", text.c_str());
  ThrowScriptError("CreateSpectra: %s", text.c_str());
}

// The same for a computation of the engine that failed, with the reason its parts reported.
[[noreturn]] void FailComputation(const std::string& text) {
  if (text.find("CreateSpectra") != std::string::npos) ThrowEngineFailure("%s", text.c_str());
  ThrowEngineFailure("CreateSpectra: %s", text.c_str());
}

template <class... Args>
[[noreturn]] void Failf(const char* format, Args... args) {
  char text[1024];
  std::snprintf(text, sizeof text, format, args...);
  Fail(text);
}

// The option values of one call and the result of the engine; the restrictions the options
// read and the result are released on every exit, so an error half-way leaks nothing.
struct CallState {
  SpectraFromTransitionsOptions engine;
  bool sigma = false;
  uint32_t forceDense = 0;
  SpectraFromTransitionsResult result;
  ~CallState() {
    FreeSpectraFromTransitionsResult(&result);
    if (engine.settings.Restrictions.count > 0) LuaFreeRestrictionArrays(&engine.settings.Restrictions);
  }
};

// One value or a non-empty table of them; is tells the type of an element and get reads it.
template <class Record, class Is, class Get>
std::vector<const Record*> ReadList(lua_State* L, int index, Is is, Get get, const char* empty,
                                    const char* what, const char* type) {
  std::vector<const Record*> list;
  if (!lua_istable(L, index)) {
    list.push_back(get(L, index));
    return list;
  }
  const size_t n = lua_rawlen(L, index);
  if (n == 0) Fail(empty);
  for (size_t i = 1; i <= n; ++i) {
    lua_rawgeti(L, index, static_cast<lua_Integer>(i));
    if (!is(L, -1)) Failf("%s %d of the table is not a %s\n", what, static_cast<int>(i), type);
    list.push_back(get(L, -1));
    lua_pop(L, 1);  // the table keeps the userdata alive
  }
  return list;
}

std::vector<const OperatorType*> ReadOperators(lua_State* L, int index) {
  return ReadList<OperatorType>(
      L, index, LuaIsOperator, LuaCheckOperator,
      "Errof CreateSpectra called with a table of transition operators of length 0\n", "transition operator",
      kOperatorTypeName);
}

std::vector<const WaveFunctionType*> ReadStates(lua_State* L, int index) {
  return ReadList<WaveFunctionType>(L, index, LuaIsWaveFunction, LuaCheckWaveFunction,
                                    "Errof CreateSpectra called with a table of wave functions of length 0\n",
                                    "wave function", kWaveFunctionTypeName);
}

// The block size of a Green's function given as a self-energy (1 for a scalar form), read with
// the reader's checks; the record is released again. The record's kind letter goes to letter.
unsigned SelfEnergyBlockSize(lua_State* L, int index, char* letter = nullptr) {
  ResponsefunctionType* R = nullptr;
  try {
    R = luaL_checkResponsefunction(L, index);
  } catch (const ScriptError& e) {
    Fail(std::string("Error in self energy: ") + e.what());
  }
  if (letter != nullptr) *letter = R->Type;
  // A block record always holds a form of a known kind, so its size is never the -1 of the helper.
  const unsigned n =
      R->IsBlock && R->Representation != nullptr ? static_cast<unsigned>(BlockResponsefunctionSize(R)) : 1;
  FreeResponsefunctionIncludingOriginalPointer(R);
  return n;
}

// The message for a Green's function whose block size is not the number of operators.
[[noreturn]] void SelfEnergySizeMismatch(char letter) {
  switch (letter) {
    case 't':
    case 'T':
      Fail(
          "Error dimension of self energy representation in tridiagonal form is not the same as number of "
          "operators\n");
    case 'a':
    case 'A':
      Fail(
          "Error dimension of self energy representation in anderson impurity matrix form is not the same as "
          "number "
          "of operators\n");
    case 'l':
    case 'L':
      Fail(
          "Error dimension of self energy representation as list of poles form is not the same as number of "
          "operators\n");
    default:
      Fail(
          "Error dimension of self energy representation in natural impurity orbital form is not the same as "
          "number "
          "of operators\n");
  }
}

// Checks one self-energy at index; raises a script error when it is malformed. The stack
// is left as found.
void ReadSingleSelfEnergy(lua_State* L, int index) {
  index = lua_absindex(L, index);
  if (const SpectraTypeArray* set = LuaToSpectra(L, index)) {
    if (set->N != 1) Fail("Error in self energy. A spectrum object with more than one spectrum is given\n");
    return;
  }
  if (lua_isBlockGreensfunction(L, index)) {
    SelfEnergyBlockSize(L, index);
    return;
  }
  if (lua_istable(L, index) && lua_rawlen(L, index) == 2) {
    lua_rawgeti(L, index, 1);
    unsigned nOp = 1;
    if (lua_istable(L, -1)) {
      nOp = static_cast<unsigned>(ReadOperators(L, lua_gettop(L)).size());
    } else if (!LuaIsOperator(L, -1)) {
      Failf("Error in self energy: the first element of the pair must be an %s or a table of them\n",
            kOperatorTypeName);
    }
    lua_pop(L, 1);
    lua_rawgeti(L, index, 2);
    if (const SpectraTypeArray* set = LuaToSpectra(L, -1)) {
      if (set->N != nOp * nOp)
        Failf(
            "Error in self energy. A spectrum object for %d operators should have %d*%d elements instead of "
            "%d\n",
            nOp, nOp, nOp, set->N);
    } else if (lua_isBlockGreensfunction(L, -1)) {
      char letter = 0;
      if (SelfEnergyBlockSize(L, lua_gettop(L), &letter) != nOp) SelfEnergySizeMismatch(letter);
    } else {
      Failf("Error in format of self energy with operators, should be of %s or ResponsFunction_Type\n",
            kSpectraTypeName);
    }
    lua_pop(L, 1);
    return;
  }
  Failf(
      "Error reading self energy, wrong format. Self energy should be either of %s, of ResponsFunction_Type "
      "or "
      "a table containing an operator or table of operators and one of the previous two\n"
      "The fourth argument may also be an option list {{name, value}, ...}, such as "
      "{{\"Emin\", -5}, {\"Emax\", 5}}\n",
      kSpectraTypeName);
}

// The fourth argument: one self-energy, or a list of them.
void ReadSelfEnergies(lua_State* L, int index) {
  if (!lua_istable(L, index) || lua_isBlockGreensfunction(L, index)) {
    ReadSingleSelfEnergy(L, index);
    return;
  }
  bool single = false;
  if (lua_rawlen(L, index) == 2) {
    lua_rawgeti(L, index, 1);
    if (LuaIsOperator(L, -1)) {
      single = true;
    } else if (lua_istable(L, -1)) {
      const size_t n = lua_rawlen(L, -1);
      lua_rawgeti(L, -1, static_cast<lua_Integer>(n));
      single = LuaIsOperator(L, -1);
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
  }
  if (single) {
    ReadSingleSelfEnergy(L, index);
    return;
  }
  const size_t n = lua_rawlen(L, index);
  for (size_t i = 1; i <= n; ++i) {
    lua_rawgeti(L, index, static_cast<lua_Integer>(i));
    ReadSingleSelfEnergy(L, -1);
    lua_pop(L, 1);
  }
}

void ReadOptions(lua_State* L, int index, CallState* call) {
  SpectraFromTransitionsOptions& o = call->engine;
  LuaOptionsType options[] = {
      {"Tensor", "bool", &o.tensor},
      {"Sigma", "bool", &call->sigma},
      {"KrylovBasis", "bool", &o.krylovBasis},
      {"NTri", "uint32_t", &o.settings.NTri, 1, UINT32_MAX},
      {"epsilon", "double", &o.settings.Epsilon},
      {"Epsilon", "double", &o.settings.Epsilon},
      {"restrictions", "DeterminantRestrictionType", &o.settings.Restrictions},
      {"Restrictions", "DeterminantRestrictionType", &o.settings.Restrictions},
      {"Emin", "double", &o.settings.Emin},
      {"Emax", "double", &o.settings.Emax},
      {"NE", "uint32_t", &o.settings.NE, 1, UINT32_MAX - 1},
      {"Gamma", "double", &o.settings.Gamma},
      {"E0", "double", &o.E0},
      {"DenseBorder", "uint32_t", &o.settings.DenseBorder},
      {"ForceDenseMethod", "uint32_t", &call->forceDense},
      {"ExpandBasis", "bool", &o.expandBasis},
      {"file", "char*", &o.file},
      {nullptr, nullptr, nullptr},
  };
  if (LuaCheckOptions(L, index, options) != 0) Fail("out of memory while reading the options\n");
  std::string error;
  if (SpectraFromTransitionsCheckOptions(o, &error) != 0) Fail(error);
}

// The eigenstates of the dense route as a table of userdata that take them over.
void PushEigenstates(lua_State* L, SpectraFromTransitionsResult* r) {
  lua_createtable(L, static_cast<int>(r->eigenstates.size()), 0);
  for (size_t e = 0; e < r->eigenstates.size(); ++e) {
    WaveFunctionType* out = LuaPushWaveFunction(L);
    *out = r->eigenstates[e];
    r->eigenstates[e] = WaveFunctionType{};
    lua_rawseti(L, -2, static_cast<lua_Integer>(e + 1));
  }
}

// With Tensor, after the spectra: the one block Green's function and, with KrylovBasis, the
// eigenstates (dense route) or a table per block level of its vectors (block Lanczos).
int PushTensorResults(lua_State* L, SpectraFromTransitionsResult* r, bool krylovBasis) {
  if (r->dense)
    LuaPushTable_BlockListOfPoles(L, &r->blockPoles);
  else
    LuaPushTable_BlockTriDiagonalMatrixType(L, &r->blockChain);
  if (!krylovBasis) return 2;
  if (r->dense) {
    PushEigenstates(L, r);
    return 3;
  }
  lua_createtable(L, static_cast<int>(r->krylovLevels.size()), 0);
  for (size_t f = 0; f < r->krylovLevels.size(); ++f) {
    std::vector<WaveFunctionType>& level = r->krylovLevels[f];
    LuaPushTable_WaveFunctionType(L, level.data(), static_cast<unsigned>(level.size()));
    for (WaveFunctionType& v : level) v = WaveFunctionType{};
    lua_rawseti(L, -2, static_cast<lua_Integer>(f + 1));
  }
  return 3;
}

// The values the script gets, in its order: the spectra, the table of Green's functions and,
// with KrylovBasis, the table of eigenstates (dense route) or of Krylov vectors (Lanczos route). What the
// userdata take over is moved out of the result.
int PushResults(lua_State* L, SpectraFromTransitionsResult* r, bool krylovBasis) {
  const uint32_t count = r->spectra.N;
  SpectraTypeArray* set = LuaNewSpectra(L, count);
  for (uint32_t k = 0; k < count; ++k) {
    set->Spectra[k] = r->spectra.Spectra[k];
    r->spectra.Spectra[k] = SpectraType{};
  }
  if (r->tensor) return PushTensorResults(L, r, krylovBasis);
  lua_createtable(L, static_cast<int>(count), 0);
  for (uint32_t k = 0; k < count; ++k) {
    if (r->dense)
      LuaPushTable_ListOfPoles(L, &r->poles[k]);
    else
      LuaPushTable_TriDiagonalMatrixType(L, &r->chains[k]);
    lua_rawseti(L, -2, static_cast<lua_Integer>(k + 1));
  }
  if (!krylovBasis) return 2;
  if (!r->dense) {
    // One pair: its table of vectors; several: a table of such tables.
    const size_t pairs = r->krylovBases.size();
    if (pairs != 1) lua_createtable(L, static_cast<int>(pairs), 0);
    for (size_t k = 0; k < pairs; ++k) {
      std::vector<WaveFunctionType>& basis = r->krylovBases[k];
      LuaPushTable_WaveFunctionType_RemoveEmpty(L, basis.data(), static_cast<unsigned>(basis.size()));
      for (WaveFunctionType& v : basis) v = WaveFunctionType{};
      if (pairs != 1) lua_rawseti(L, -2, static_cast<lua_Integer>(k + 1));
    }
    return 3;
  }
  PushEigenstates(L, r);
  return 3;
}

// A block chain has one shift: with several states and no E0 that of the first one holds.
void WarnOneShift(lua_State* L, size_t nPsi, double E0, double shift) {
  if (nPsi == 1 || E0 != kSpectraEnergyUnset) return;
  luaL_warning(
      L,
      "CreateSpectra called with option Tensor->true and %d wave-functions but no energy-shift set.\n"
      "Tensors can have only one shift and no different shift for each eigen-state.\nConsider using "
      "E0->0.0 in order to define a fixed shift.\nUsed the energy of the first wave-function (%f) in "
      "this case.\n(Probably does not make physical sence!)",
      static_cast<int>(nPsi), shift);
}

int CreateSpectra(lua_State* L) {
  LuaCollectGarbage(L, LUA_GCCOLLECT);
  const int top = lua_gettop(L);
  const OperatorType& H = *LuaCheckOperator(L, 1);
  const std::vector<const OperatorType*> T = ReadOperators(L, 2);
  const std::vector<const WaveFunctionType*> psi = ReadStates(L, 3);
  CallState call;
  int optionIndex = 0;
  if (top == 4) {
    if (LuaTestOptionsList(L, 4))
      optionIndex = 4;
    else
      call.sigma = true;
  } else if (top >= 5) {
    optionIndex = top;
    call.sigma = true;
  }
  if (optionIndex != 0) ReadOptions(L, optionIndex, &call);
  if (call.sigma) ReadSelfEnergies(L, 4);
  call.engine.forceDense = call.forceDense != 0;
  std::string error;
  const int status = SpectraFromTransitions(H, T, psi, call.engine, &call.result, &error);
  if (status == kSpectraFromTransitionsFailed) FailComputation(error);
  if (status != 0) Fail(error);
  if (call.result.tensor && !call.result.dense)
    WarnOneShift(L, psi.size(), call.engine.E0, call.result.shift[0]);
  return PushResults(L, &call.result, call.engine.krylovBasis);
}

}  // namespace

int LuaCreateSpectra(lua_State* L) {
  return LuaCall(L, "CreateSpectra", [L] { return CreateSpectra(L); });
}

const luaL_Reg CreateSpectra_functions[] = {{"CreateSpectra", LuaCreateSpectra}, {nullptr, nullptr}};
