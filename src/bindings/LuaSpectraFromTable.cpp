// Spectra.FromTable and InitializeSpectrum: spectra and energy grids read from script values.
#include "bindings/LuaSpectraFromTable.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "bindings/LuaSpectra.h"
#include "script/LuaCall.h"
#include "script/LuaComplex.h"
#include "script/LuaConvert.h"
#include "script/ScriptTypeNames.h"
#include "spectra/EnergyWindow.h"

namespace {

constexpr char kPointMessage[] =
    "Error Spectra.FromTable the %d-th spectrum should be a table of elements consisting of "
    "{energy,Intensity}\n";

// Pushes point k (1-based) of the spectrum table at entry; it must be a table.
void PushPoint(lua_State* L, int entry, size_t k, int spectrum) {
  lua_rawgeti(L, entry, static_cast<int>(k));
  if (!lua_istable(L, -1)) ThrowScriptError(kPointMessage, spectrum);
}

// The first element of the point on top, as a number; a value that is not a number counts as 0.
double PointEnergy(lua_State* L) {
  lua_rawgeti(L, -1, 1);
  const double energy = lua_tonumberx(L, -1, nullptr);
  lua_pop(L, 1);
  return energy;
}

// The second element of the point on top: a number (or numeric string), or a Complex value. A
// refusal names the way down to it ("element 1, 3, 2").
Complex16 PointValue(lua_State* L) {
  const int point = lua_gettop(L);
  const LuaElementScope element(L, point, 2);
  lua_rawgeti(L, point, 2);
  int isnum = 0;
  Complex16 value{lua_tonumberx(L, -1, &isnum), 0.0};
  if (!isnum && !LuaIsComplex(L, -1, &value)) LuaTypeError(L, -1, kComplexTypeName);
  lua_pop(L, 1);
  return value;
}

// A named number of the spectrum table at entry: false when nil, refused unless a number.
bool OptionalNumber(lua_State* L, int entry, const char* key, int spectrum, double* value) {
  LuaField(L, entry, key);
  const int type = lua_type(L, -1);
  if (type == LUA_TNUMBER) *value = lua_tonumber(L, -1);
  lua_pop(L, 1);
  if (type != LUA_TNUMBER && type != LUA_TNIL)
    ThrowScriptError("Error Spectra.FromTable \"%s\" of spectrum %d should be a number\n", key, spectrum);
  return type == LUA_TNUMBER;
}

double NumberField(lua_State* L, int entry, const char* key, double fallback, int spectrum) {
  double value = fallback;
  OptionalNumber(L, entry, key, spectrum, &value);
  return value;
}

void ReadName(lua_State* L, int entry, int spectrum, SpectraType* s) {
  LuaField(L, entry, "Name");
  if (lua_type(L, -1) == LUA_TSTRING) {
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    length = std::min(length, sizeof(s->Name) - 1);
    std::memcpy(s->Name, text, length);
    s->Name[length] = '\0';
  } else if (!lua_isnil(L, -1)) {
    ThrowScriptError("Error Spectra.FromTable \"Name\" of spectrum %d should be a string\n", spectrum);
  }
  lua_pop(L, 1);
}

// Reads the spectrum table at entry into s, which holds no arrays yet.
void ReadSpectrum(lua_State* L, int entry, int spectrum, SpectraType* s) {
  const size_t n = lua_rawlen(L, entry);
  if (n == 0) ThrowScriptError("Error Spectra.FromTable the %d-th spectrum has no elements\n", spectrum);
  if (n - 1 > UINT32_MAX)
    ThrowScriptError("Error Spectra.FromTable the %d-th spectrum has too many elements\n", spectrum);
  SpectraType grid{};
  grid.NE = static_cast<uint32_t>(n - 1);
  // Allocated before anything else is read, so the set's finaliser releases the arrays when a
  // later check refuses the table.
  if (SpectrumAllocate(grid, s) != 0) throw std::bad_alloc();

  PushPoint(L, entry, 1, spectrum);
  s->Emin = PointEnergy(L);
  lua_pop(L, 1);
  PushPoint(L, entry, n, spectrum);
  s->Emax = PointEnergy(L);
  lua_pop(L, 1);
  s->dE = (s->Emax - s->Emin) / s->NE;
  // The listed energies must be distinct doubles, falling ones as well as rising ones, unless
  // they all stand at one energy.
  const std::string problem = SpectrumGridProblem(*s, "the energy window");
  if (!problem.empty())
    ThrowScriptError("Error Spectra.FromTable the %d-th spectrum: %s\n", spectrum, problem.c_str());

  ReadName(L, entry, spectrum, s);
  s->ResonantEnergy =
      NumberField(L, entry, "ResonantEnergy", std::numeric_limits<double>::quiet_NaN(), spectrum);
  s->EminPole = NumberField(L, entry, "EminPole", s->Emin, spectrum);
  s->EmaxPole = NumberField(L, entry, "EmaxPole", s->Emax, spectrum);
  s->Gamma = NumberField(L, entry, "Gamma", 0.0, spectrum);

  const double tolerance = SpectrumGridTolerance(s->Emin, s->Emax, s->NE);
  for (uint32_t k = 0; k <= s->NE; k++) {
    const LuaElementScope point(L, entry, size_t(k) + 1);
    PushPoint(L, entry, size_t(k) + 1, spectrum);
    const Complex16 value = PointValue(L);
    s->Re[k] = value.re;
    s->Im[k] = value.im;
    if (!(std::fabs(PointEnergy(L) - SpectrumGridEnergy(s->Emin, s->dE, k)) <= tolerance))
      ThrowScriptError(
          "Error Spectra.FromTable the %d-th spectrum should be a table of elements consisting of "
          "{energy,Intensity}, whereby the energy needs to be a list of increasing energies with constant "
          "difference.\n(Energy steps not constant.)",
          spectrum);
    lua_pop(L, 1);
  }

  double integral = 0;
  const bool given = OptionalNumber(L, entry, "Integral", spectrum, &integral);
  s->TailB[0] = given ? std::sqrt(integral) : SpectrumTailB0FromImaginaryPart(*s);
}

}  // namespace

int LuaTableToSpectra(lua_State* L) {
  return LuaCall(L, "Spectra.FromTable", [&] {
    const int n = lua_gettop(L);
    if (n != 1)
      ThrowScriptError("Error Spectra.FromTable called with %d arguments, 1 argument (a table) expected\n",
                       n);
    LuaCheckType(L, 1, LUA_TTABLE);
    const size_t count = lua_rawlen(L, 1);
    if (count > UINT_MAX) throw std::bad_alloc();
    SpectraTypeArray* set = LuaNewSpectra(L, static_cast<unsigned>(count));
    const int result = lua_gettop(L);
    for (size_t i = 1; i <= count; i++) {
      const int spectrum = static_cast<int>(i);
      const LuaElementScope element(L, 1, i);
      lua_rawgeti(L, 1, spectrum);
      if (!lua_istable(L, -1))
        ThrowScriptError("Error Spectra.FromTable the %d-th spectrum is not a table\n", spectrum);
      ReadSpectrum(L, lua_gettop(L), spectrum, &set->Spectra[i - 1]);
      lua_settop(L, result);
    }
    return 1;
  });
}

void InitializeSpectrum(lua_State* L, int& index, std::vector<mypoint>& points) {
  double Emin = 0, Emax = 0, dE = 0;
  lua_check(L, index, Emin);
  lua_check(L, index + 1, Emax);
  lua_check(L, index + 2, dE);
  if (dE == 0 || !std::isfinite(dE))
    LuaArgError(L, index + 2, "energy step must be finite and not zero, got %s", LuaNumberText(dE).c_str());
  const long long n = SpectrumGridSize(Emin, Emax, dE);
  if (n < 0)
    LuaArgError(L, index + 2, "energy grid from %s to %s in steps of %s has no valid number of points",
                LuaNumberText(Emin).c_str(), LuaNumberText(Emax).c_str(), LuaNumberText(dE).c_str());
  const std::string problem = EnergyStepProblem(Emin, Emax, dE, {"the energy grid", "Emin", "Emax", "dE"});
  if (!problem.empty()) LuaArgError(L, index + 2, "%s", problem.c_str());
  SpectrumGridPoints(Emin, dE, n, &points);
  index += 3;
}
