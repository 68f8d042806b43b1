// Tovrin.ResonantSpectrum: argument and option handling around ResonantSpectrumCNSED, called for
// every initial state (outer) and absorption operator (inner), gathered into one set of spectra.
#include "bindings/LuaResonantSelfEnergy.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
#include "spectra/ResonantGrid.h"
#include "spectra/ResonantSpectra.h"
#include "spectra/ResonantSpectrumCNSED.h"

namespace {

// Turns one script call into a single userdata of spectra. ResonantSpectrum reads and checks
// arguments and options before the first driver call, so that bad input is refused early. Each
// driver call leaves its records in a CallOutputs; they move from there into Made and at the end
// into the userdata. A record has one releasing owner at each stage, which is why every hand-over
// is followed by emptying the source.
constexpr const char kWho[] = "Tovrin.ResonantSpectrum";

// Argument 6: a table of lists of numbers or Complex values.
std::vector<std::vector<Complex16>> ReadSelfEnergyTable(lua_State* L, int index) {
  if (!lua_istable(L, index))
    ThrowScriptError("Error in %s: argument %d must be a table of tables of numbers or Complex values\n",
                     kWho, index);
  // The raw length and raw reads bypass metamethods. An empty table gives an empty result here;
  // whether its size fits is judged later by ResonantSelfEnergyTableProblem.
  const size_t n = lua_rawlen(L, index);
  std::vector<std::vector<Complex16>> table(n);
  for (size_t k = 0; k < n; ++k) {
    lua_rawgeti(L, index, static_cast<lua_Integer>(k + 1));
    if (!lua_istable(L, -1))
      ThrowScriptError("Error in %s: element %zu of the self-energy table is not a table of values\n", kWho,
                       k + 1);
    unsigned length = 0;
    Complex16* values = luaL_checkarray_complex16(L, -1, &length);
    // The reader returns a C array that the caller must free, so the values are copied into the
    // row first.
    table[k].assign(values, values + length);
    std::free(values);
    // Without the pop each round would leave one more value on the Lua stack.
    lua_pop(L, 1);
  }
  return table;
}

// The spectra of the calls so far, released unless handed to the userdata.
struct Made {
  // Holds plain struct copies, so the destructor releases whatever is still listed; an entry
  // handed on must leave the list first.
  std::vector<SpectraType> list;
  ~Made() {
    for (SpectraType& sp : list) SpectrumFree(&sp);
  }
};

// The outputs of one driver call, released on every exit.
struct CallOutputs {
  TriDiagonalMatrixType* chains = nullptr;
  SpectraType* spectra = nullptr;
  // Stays 0 until the driver has succeeded, because the number of records depends on the NE1 it
  // settles.
  size_t count = 0;
  ~CallOutputs() {
    FreeResonantChains(chains, count);
    FreeResonantSpectra(spectra, count);
  }
};

int ResonantSpectrum(lua_State* L) {
  std::printf("Start ResonantSpectrum\n");
  std::fflush(stdout);
  LuaCollectGarbage(L, LUA_GCCOLLECT);
  const int top = lua_gettop(L);
  if (top != 6 && top != 7)
    ThrowScriptError(
        "Error LuaCreateResonantSpectra called with %d arguments,6 or 7 expected (H1, H2, T1, T2^+, "
        "psi,Uk,Fk,EnergyContinuum, {options})\n",
        top);
  const OperatorType& H1 = *LuaCheckOperator(L, 1);
  const OperatorType& H2 = *LuaCheckOperator(L, 2);
  const auto T1 = ReadResonantOperators(
      L, 3, "Errof CreateResonantSpectra called with a table of transition operators (1) of length 0\n",
      kWho);
  const auto T2 = ReadResonantOperators(
      L, 4, "Errof CreateResonantSpectra called with a table of transition operators (2) of length 0\n",
      kWho);
  const auto psi = ReadResonantStates(
      L, 5, "Errof CreateResonantSpectra called with a table of wave functions of length 0\n", kWho);
  const std::vector<std::vector<Complex16>> Uk = ReadSelfEnergyTable(L, 6);

  ResonantScriptSettings settings;
  ConvergenceSettingsType& s = settings.s;
  // Set before the options are read, so that NTriSE overrides it and 5 holds otherwise.
  s.NTri = 5;
  ResonantScriptOptions o;
  double gammaSE = -1.0;
  if (top == 7) {
    std::vector<LuaOptionsType> options = ResonantOptionList(&s, &o);
    options.push_back({"NTriSE", "uint32_t", &s.NTri});
    options.push_back({"GammaSE", "double", &gammaSE});
    // LuaCheckOptions gets a bare pointer without a length, so this entry has to come last.
    options.push_back({nullptr, nullptr, nullptr});
    if (LuaCheckOptions(L, 7, options.data()) != 0)
      ThrowScriptError("%s: out of memory while reading the options\n", kWho);
  }
  // Multiplied as doubles, so a huge product cannot wrap around; 3 T1, 2 T2 and 4 states give 24
  // lists.
  CheckResonantSizes(s, double(T1.size()) * double(T2.size()) * double(psi.size()), kWho);
  // A specific reference wins over the common E0. With E0 = -3 and E0_1 = -5 the driver gets -5
  // and -3; with none given it gets kResonantUnset for both.
  const double E0_1 = o.E0_1 == kResonantUnset ? o.E0 : o.E0_1;
  const double E0_2 = o.E0_2 == kResonantUnset ? o.E0 : o.E0_2;

  std::vector<const OperatorType*> operators{&H1, &H2};
  operators.insert(operators.end(), T1.begin(), T1.end());
  operators.insert(operators.end(), T2.begin(), T2.end());
  CheckResonantModes(operators, psi, {&s.Restrictions1, &s.Restrictions2}, kWho);
  // Four orders tighter than Zero: a Zero of 1e-8 gives 1e-12.
  const double tolerance = 1e-4 * s.Zero;
  CheckResonantHermitian(L, H1, tolerance, "CreateResonantSpectra called with an operator (H1)",
                         "LuaCreateResonantSpectra");
  CheckResonantHermitian(L, H2, tolerance, "CreateResonantSpectra called with an operator (H2)",
                         "LuaCreateResonantSpectra");
  if (o.tensor) ThrowScriptError("Tensor form for Resonant spectra not yet available");
  // Compared before any work; with NE1 = 0 (automatic) the driver settles the count and compares
  // the table again against it.
  const std::string problem = ResonantSelfEnergyTableProblem(Uk, s.NTri1, s.NE1);
  if (!problem.empty()) ThrowScriptError("Error in %s: %s\n", kWho, problem.c_str());

  // The driver takes the T2 operators as one contiguous array, while T2 holds pointers to separate
  // records.
  std::vector<OperatorType> emission;
  for (const OperatorType* t : T2) emission.push_back(*t);
  const unsigned nT1 = static_cast<unsigned>(T1.size()), nT2 = static_cast<unsigned>(T2.size());
  const unsigned npsi = static_cast<unsigned>(psi.size());
  Made made;
  for (unsigned p = 0; p < npsi; ++p) {
    for (unsigned u = 0; u < nT1; ++u) {
      // The driver may settle automatic counts in the settings it is given, so every call starts
      // from a fresh copy of what the script asked for.
      ConvergenceSettingsType copy = s;
      CallOutputs call;
      if (ResonantSpectrumCNSED(H1, H2, *T1[u], emission.data(), nT2, *psi[p], &call.chains, &call.spectra,
                                E0_1, E0_2, &copy, Uk) != 0)
        ThrowEngineFailure(
            "Error in %s: the resonant spectra of T1 %u/%u and psi %u/%u could not be computed\n", kWho, u,
            nT1, p, npsi);
      // Read from copy, since s.NE1 may still be 0. NE1 = 100 with two T2 operators gives 101 * 2
      // = 202 records. Setting call.count here also tells the destructor how much to release.
      const size_t count = call.count = (size_t(copy.NE1) + 1) * nT2;
      for (size_t k = 0; k < count; ++k) {
        SpectraType& sp = call.spectra[k];
        // Copied out first, because snprintf must not read from the buffer it writes. The indices
        // count from 0: the second of two T1 with a single state appends " T1 1/2 psi 0/1".
        const std::string name = sp.Name;
        std::snprintf(sp.Name, sizeof sp.Name, "%s T1 %i/%i psi %i/%i", name.c_str(), static_cast<int>(u),
                      static_cast<int>(nT1), static_cast<int>(p), static_cast<int>(npsi));
        made.list.push_back(sp);
        // Emptied only after push_back has succeeded: if that throws, call still owns the record,
        // and without the reset both owners would release it.
        sp = SpectraType{};
      }
    }
  }
  SpectraTypeArray* set = LuaNewSpectra(L, static_cast<unsigned>(made.list.size()));
  for (size_t k = 0; k < made.list.size(); ++k) set->Spectra[k] = made.list[k];
  // The userdata owns the records now; left in the list, they would be released again by the
  // destructor of made.
  made.list.clear();
  return 1;
}

}  // namespace

int LuaResSpectCNSEDInput(lua_State* L) {
  return LuaCall(L, "ResonantSpectrum", [L] { return ResonantSpectrum(L); });
}

// The names scripts see; the null pair ends the list for Lua's registration functions.
const luaL_Reg ResonantSelfEnergyTovrin_functions[] = {{"ResonantSpectrum", LuaResSpectCNSEDInput},
                                                       {nullptr, nullptr}};
