// CalculateDOS: reads the model and the options, fills the spectra with TightBindingDOS or
// TightBindingDOSCharacter and broadens them.
#include "bindings/LuaCalculateDOS.h"

#include <strings.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bindings/LuaLatticeGreens.h"
#include "bindings/LuaSpectra.h"
#include "bindings/LuaTightBinding.h"
#include "core/ToeplitzProduct.h"
#include "lattice/TightBindingBands.h"
#include "lattice/TightBindingCharacters.h"
#include "script/LuaCall.h"
#include "script/LuaOptions.h"
#include "spectra/EnergyWindow.h"
#include "spectra/SpectraBroadening.h"
#include "spectra/SpectraMemory.h"

namespace {

// A tight-binding model and its options become a set of density-of-states spectra on an energy
// grid. LuaCalculateDOS reads the options into DOSOptions, has CheckGrid refuse unusable values,
// and copies the grid into a template from which each spectrum is allocated. The set is then
// filled either with one total spectrum or with one per fermion index plus the total, and
// broadened last. The checks have to come first, since the template divides by NE and the k grid
// is cast to int.
struct DOSOptions {
  uint32_t Nk[3] = {40, 40, 40};
  const char* character = "Full";
  const char* broadening = "None";
  double FWHM = 0;
  double Emin = -10;
  double Emax = 10;
  uint32_t NE = 2000;
};

DOSOptions ReadOptions(lua_State* L) {
  DOSOptions o;
  // Without an options argument the defaults in DOSOptions stand.
  if (lua_gettop(L) < 2) return o;
  uint32_t sentinel[3] = {0, 0, 0};
  // The array option gets the address of this pointer, so the reader can redirect it;
  // LatticeTakeGrid then receives it beside sentinel, which lets a grid from the script be told
  // from the untouched start.
  uint32_t* nk = sentinel;
  LuaOptionsType options[] = {{"Nk", "array-uint32_t-3", &nk},
                              {"Character", "char*", &o.character},
                              {"Broadening", "char*", &o.broadening},
                              {"FWHM", "double", &o.FWHM},
                              {"Emin", "double", &o.Emin},
                              {"Emax", "double", &o.Emax},
                              {"NE", "uint32_t", &o.NE},
                              {nullptr, nullptr, nullptr}};
  if (LuaCheckOptions(L, 2, options) != 0) ThrowScriptError("Error CalculateDOS: out of memory\n");
  LatticeTakeGrid(nk, sentinel, o.Nk, "CalculateDOS");
  return o;
}

// The grid must be usable before any k point is visited: no step of zero or negative width, no
// window whose points would not be finite, distinct doubles, and no empty k grid.
void CheckGrid(const DOSOptions& o) {
  if (o.NE == 0) ThrowScriptError("Error CalculateDOS: NE must be at least 1.\n");
  if (!std::isfinite(o.Emin) || !std::isfinite(o.Emax))
    ThrowScriptError("Error CalculateDOS: Emin and Emax must be finite numbers.\n");
  if (!(o.Emax > o.Emin)) ThrowScriptError("Error CalculateDOS: Emax must lie above Emin.\n");
  const std::string window =
      EnergyWindowProblem(o.Emin, o.Emax, o.NE, {"the energy window", "Emin", "Emax", "NE"});
  if (!window.empty()) ThrowScriptError("Error CalculateDOS: %s.\n", window.c_str());
  if (!std::isfinite(o.FWHM)) ThrowScriptError("Error CalculateDOS: FWHM must be a finite number.\n");
  if (o.Nk[0] == 0 || o.Nk[1] == 0 || o.Nk[2] == 0)
    ThrowScriptError("Error CalculateDOS: every k grid size Nk must be at least 1.\n");
  // The k grid sizes are cast to int later, so 2147483647 is their limit. NE stops one lower,
  // leaving NE + 1 within int range too.
  if (o.Nk[0] > 2147483647u || o.Nk[1] > 2147483647u || o.Nk[2] > 2147483647u || o.NE > 2147483646u)
    ThrowScriptError("Error CalculateDOS: grid size too large.\n");
}

SpectraType GridTemplate(const DOSOptions& o) {
  SpectraType t{};
  t.NE = o.NE;
  t.Emin = o.Emin;
  t.Emax = o.Emax;
  // The window is split into NE steps: the defaults give (10 - (-10)) / 2000 = 0.01. NE is nonzero
  // here because CheckGrid has run.
  t.dE = (o.Emax - o.Emin) / o.NE;
  t.EminPole = t.EmaxPole = t.Gamma = t.ResonantEnergy = 0;
  return t;
}

void Allocate(SpectraType& s, const SpectraType& templ, const char* name) {
  if (SpectrumAllocate(templ, &s) != 0) throw std::bad_alloc();
  std::snprintf(s.Name, sizeof s.Name, "%s", name);
}

void Broaden(SpectraTypeArray* set, const DOSOptions& o) {
  const char* b = o.broadening;
  if (strcasecmp(b, "None") == 0) return;
  if (strcasecmp(b, "Lorentzian") == 0 || strcasecmp(b, "Lorentz") == 0 || strcasecmp(b, "L") == 0) {
    for (uint32_t i = 0; i < set->N; ++i) BroadenL(&set->Spectra[i], o.FWHM);
    return;
  }
  // An unknown name is only warned about and falls through to the Gaussian loop, so a misspelt
  // method still broadens.
  if (strcasecmp(b, "Gaussian") != 0 && strcasecmp(b, "Gauss") != 0 && strcasecmp(b, "G") != 0) {
    std::printf("\nWarning: Unrecognized broadening method, using Gaussian.\n");
    std::fflush(stdout);
  }
  for (uint32_t i = 0; i < set->N; ++i) BroadenG(&set->Spectra[i], o.FWHM);
}

}  // namespace

int LuaCalculateDOS(lua_State* L) {
  return LuaCall(L, "CalculateDOS", [L] {
    LatticeCheckArgumentCount(L, "CalculateDOS");
    const TightBindingDef* tb = LuaCheckTightBinding(L, 1);
    const DOSOptions o = ReadOptions(L);
    CheckGrid(o);
    const SpectraType templ = GridTemplate(o);
    const int Nk[3] = {static_cast<int>(o.Nk[0]), static_cast<int>(o.Nk[1]), static_cast<int>(o.Nk[2])};
    // Only "Full", in any letter case, selects the single total spectrum; other text gives the
    // resolved set.
    const bool full = strcasecmp(o.character, "Full") == 0;
    const int NFermion = tb->NFermion;
    // The spectra, and the work of the transforms and broadenings beside them.
    const std::string problem =
        SpectraMemoryProblem(full ? 1 : NFermion + 1.0, o.NE, ToeplitzProductWorkBytes(o.NE + 1.0));
    // The estimate is made before the set is pushed and counts 1 spectrum or NFermion + 1, so 10
    // fermions mean 11.
    if (!problem.empty()) ThrowScriptError("Error CalculateDOS: NE = %u: %s.\n", o.NE, problem.c_str());
    if (!full) {
      std::printf(
          "Warning CalculateDOS: character-resolved DOS only outputs the -Im part of the spectra to the real "
          "part.");
      std::printf("%d\n", NFermion + 1);
      std::fflush(stdout);
    }
    SpectraTypeArray* set = LuaNewSpectra(L, full ? 1u : static_cast<unsigned>(NFermion + 1));
    std::free(set->Name);
    // Four bytes hold the three letters and the terminator. The result goes straight into
    // set->Name, so the freed pointer is not left in the set if the allocation fails.
    set->Name = static_cast<char*>(std::malloc(4));
    if (set->Name == nullptr) throw std::bad_alloc();
    std::memcpy(set->Name, "DOS", 4);
    if (full) {
      Allocate(set->Spectra[0], templ, "Total DOS");
      if (TightBindingDOS(*tb, Nk, &set->Spectra[0]) != 0)
        ThrowEngineFailure("Error CalculateDOS: the density of states could not be computed\n");
      SpectraScalarMultiply(&set->Spectra[0], templ.dE, 0);
    } else {
      // With NFermion = 10 the names run from "DOS 0/10" to "DOS 9/10", and slot 10 takes the
      // total. All 11 are allocated before TightBindingDOSCharacter fills them.
      for (int i = 0; i < NFermion; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "DOS %i/%i", i, NFermion);
        Allocate(set->Spectra[i], templ, name);
      }
      Allocate(set->Spectra[NFermion], templ, "Total DOS");
      if (TightBindingDOSCharacter(*tb, Nk, set->Spectra, NFermion + 1, EigenFunctionToCharactersStandard) !=
          0)
        ThrowEngineFailure("Error CalculateDOS: the density of states could not be computed\n");
    }
    Broaden(set, o);
    return 1;
  });
}

const luaL_Reg CalculateDOS_functions[] = {{"CalculateDOS", LuaCalculateDOS}, {nullptr, nullptr}};
