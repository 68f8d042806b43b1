// Argument handling shared by the script functions of the two-step spectra.
#include "bindings/LuaResonantArguments.h"

#include <cstdio>

#include "bindings/LuaOperator.h"
#include "bindings/LuaWavefunction.h"
#include "operator/OperatorAlgebra.h"
#include "script/LuaArrays.h"
#include "script/LuaCall.h"
#include "script/LuaLayer.h"
#include "script/ScriptTypeNames.h"
#include "spectra/SpectraMemory.h"

namespace {

// Begins with a blank because it is appended directly to the caller's prefix in
// CheckResonantHermitian.
constexpr const char* kHermitianWarningTail =
    " that is not fully Hermitian\nStrongly sugested to stop the calculation and repair this\n\n\n\nDo "
    "it\n\n\nReally Check this\n\n\nDid you?\n\n\n";

// One value or a non-empty table of them.
template <class Record, class Is, class Get>
std::vector<const Record*> ReadList(lua_State* L, int index, Is is, Get get, const char* empty,
                                    const char* who, const char* type) {
  // The pointers refer to userdata that Lua owns. They stay usable only while the script value or
  // its table is still reachable, so callers have to keep the argument on the stack.
  std::vector<const Record*> list;
  if (!lua_istable(L, index)) {
    list.push_back(get(L, index));
    return list;
  }
  const size_t n = lua_rawlen(L, index);
  // Refusing an empty table guarantees at least one entry in every returned list, which
  // CheckResonantModes relies on when it takes the first wave function.
  if (n == 0) ThrowScriptError("%s", empty);
  for (size_t i = 1; i <= n; ++i) {
    lua_rawgeti(L, index, static_cast<lua_Integer>(i));
    // The type is tested before the value is fetched, so the message can name the element and not
    // only the argument.
    if (!is(L, -1))
      ThrowScriptError("Error %s: element %d of argument %d is not a %s\n", who, (int)i, index, type);
    list.push_back(get(L, -1));
    lua_pop(L, 1);  // the table keeps the userdata alive
  }
  return list;
}

}  // namespace

// Frees the arrays of all three restrictions that were filled, also when a script error unwinds
// the caller. A count of 0 marks a restriction with nothing to free.
ResonantScriptSettings::~ResonantScriptSettings() {
  for (DeterminantRestrictionType* r : {&s.Restrictions, &s.Restrictions1, &s.Restrictions2})
    if (r->count > 0) LuaFreeRestrictionArrays(r);
}

// The entries point into the two structs passed in, so both must outlive the list and its use.
// Some options exist in two spellings that share one target. The limit of UINT32_MAX - 1 on NE1
// and NE2 leaves room for NE + 1 in 32 bits.
std::vector<LuaOptionsType> ResonantOptionList(ConvergenceSettingsType* s, ResonantScriptOptions* o) {
  return {
      {"NTri1", "uint32_t", &s->NTri1, 1, UINT32_MAX},
      {"NTri2", "uint32_t", &s->NTri2, 1, UINT32_MAX},
      {"Tensor", "bool", &o->tensor},
      {"restrictions1", "DeterminantRestrictionType", &s->Restrictions1},
      {"restrictions2", "DeterminantRestrictionType", &s->Restrictions2},
      {"Restrictions1", "DeterminantRestrictionType", &s->Restrictions1},
      {"Restrictions2", "DeterminantRestrictionType", &s->Restrictions2},
      {"epsilon", "double", &s->Epsilon},
      {"Epsilon", "double", &s->Epsilon},
      {"E0", "double", &o->E0},
      {"E0_1", "double", &o->E0_1},
      {"E0_2", "double", &o->E0_2},
      {"Emin1", "double", &s->Emin1},
      {"Emax1", "double", &s->Emax1},
      {"NE1", "uint32_t", &s->NE1, 0, UINT32_MAX - 1},
      {"Gamma1", "double", &s->Gamma1},
      {"Emin2", "double", &s->Emin2},
      {"Emax2", "double", &s->Emax2},
      {"NE2", "uint32_t", &s->NE2, 0, UINT32_MAX - 1},
      {"Gamma2", "double", &s->Gamma2},
      {"DenseBorder", "uint32_t", &s->DenseBorder},
      {"ForceDenseMethod", "uint32_t", &o->forceDense},
  };
}

std::vector<const OperatorType*> ReadResonantOperators(lua_State* L, int index, const char* empty,
                                                       const char* who) {
  return ReadList<OperatorType>(L, index, LuaIsOperator, LuaCheckOperator, empty, who, kOperatorTypeName);
}

std::vector<const WaveFunctionType*> ReadResonantStates(lua_State* L, int index, const char* empty,
                                                        const char* who) {
  return ReadList<WaveFunctionType>(L, index, LuaIsWaveFunction, LuaCheckWaveFunction, empty, who,
                                    kWaveFunctionTypeName);
}

void CheckResonantModes(const std::vector<const OperatorType*>& operators,
                        const std::vector<const WaveFunctionType*>& psi,
                        const std::vector<const DeterminantRestrictionType*>& restrictions, const char* who) {
  // Needs at least one wave function, since its mode numbers are the reference for everything
  // else.
  const WaveFunctionType& p0 = *psi.front();
  // Returns quietly on a match and throws on the first difference. The position is reported as k +
  // 1, the way scripts count. With wave functions of 10 fermion modes, a first operator with 12 is
  // reported as operator 1.
  const auto refuse = [&](const char* what, size_t k, uint32_t NFermion, uint32_t NBoson) {
    if (NFermion == p0.NFermion && NBoson == p0.NBoson) return;
    ThrowScriptError(
        "Error in %s: %s %zu has %u fermion and %u boson modes, but the wave functions have %u and %u\n", who,
        what, k + 1, NFermion, NBoson, p0.NFermion, p0.NBoson);
  };
  for (size_t k = 0; k < psi.size(); ++k) refuse("wave function", k, psi[k]->NFermion, psi[k]->NBoson);
  for (size_t k = 0; k < operators.size(); ++k)
    refuse("operator", k, operators[k]->NFermion, operators[k]->NBoson);
  // A restriction with count 0 is unset, and its mode numbers are not compared.
  for (size_t k = 0; k < restrictions.size(); ++k)
    if (restrictions[k]->count > 0)
      refuse("restriction", k, restrictions[k]->NFermion, restrictions[k]->NBoson);
}

void CheckResonantHermitian(lua_State* L, const OperatorType& H, double tolerance, const std::string& prefix,
                            const char* binding) {
  // Result 1 passes silently, 2 warns and continues, and 0 stops the calculation. Any other result
  // means the test itself failed; that prints a message and also continues.
  switch (QOperatorHermitianRelative(H, tolerance)) {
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
      // Flushed at once so the text is visible even if the program ends abnormally soon after.
      std::fflush(stdout);
  }
}

void CheckResonantSizes(const ConvergenceSettingsType& s, double lists, const char* who) {
  // The product is formed in double, so NE1 + 1 cannot wrap and large requests still reach the
  // memory check with their true size. With lists = 3 and NE1 = 100 the first argument is 303.
  const std::string problem = SpectraMemoryProblem(lists * (double(s.NE1) + 1), s.NE2);
  if (!problem.empty())
    ThrowScriptError("Error in %s: NE1 = %u and NE2 = %u: %s\n", who, s.NE1, s.NE2, problem.c_str());
}
