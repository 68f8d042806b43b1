// Tovrin.PlotSpectrum(Emin, Emax, dE, threshold, Gamma, poles, v, U, shift[, selfenergies]).
#include "bindings/LuaSpectraFromPoles.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bindings/LuaMatrix.h"
#include "core/MachineMemory.h"
#include "script/ContainerConvert.h"
#include "script/LuaCall.h"
#include "script/LuaConvert.h"
#include "spectra/EnergyWindow.h"
#include "spectra/SpectraFromPoles.h"

// Turns script arguments into an energy grid, has a spectrum computed from poles on it, and
// returns the result as a Lua list of {energy, value} rows. The arguments are read first, then the
// zero-valued points are built, and the matrix, the transition vector and the optional self-energy
// lists are checked against them before PlotSpectrumFromPoles works on those same points. The
// memory check comes before the points are allocated. Refusals are thrown as script errors, so the
// argument work runs inside LuaCall.
void lua_push(lua_State* L, const mypoint& point) {
  lua_createtable(L, 2, 0);
  lua_push(L, point.Energy);
  lua_rawseti(L, -2, 1);
  lua_push(L, point.Value);
  lua_rawseti(L, -2, 2);
}

void LuaCheckPointRows(const char* who, double n) {
  // A row is a table of two values, one of them perhaps a Complex: about 160 bytes of the
  // interpreter's memory, beside the point itself.
  constexpr double kRowBytes = 160;
  char what[64];
  std::snprintf(what, sizeof what, "%.0f points", n);
  // The product is formed in double, so a huge n cannot wrap around. For n = 1000000 the rows
  // alone count as 160000000 bytes, with sizeof(mypoint) per point on top.
  const std::string problem = MemoryProblem(what, n * (kRowBytes + sizeof(mypoint)));
  if (!problem.empty()) ThrowScriptError("%s: %s\n", who, problem.c_str());
}

namespace {

constexpr char kPlotSpectrum[] = "PlotSpectrum";

// The zero-valued points Emin + m dE, m = 0..floor((Emax - Emin)/dE); none when Emax < Emin.
std::vector<mypoint> GridPoints(double Emin, double Emax, double dE) {
  if (!std::isfinite(Emin) || !std::isfinite(Emax))
    ThrowScriptError("%s: the energy range [%s,%s] must be finite\n", kPlotSpectrum,
                     LuaNumberText(Emin).c_str(), LuaNumberText(Emax).c_str());
  // Written as a negation so that a NaN step is refused together with zero and negative ones.
  if (!(dE > 0) || !std::isfinite(dE))
    ThrowScriptError("%s: dE must be positive and finite, got %s\n", kPlotSpectrum,
                     LuaNumberText(dE).c_str());
  std::vector<mypoint> points;
  // Tested after dE, so a bad step is an error even for an empty range.
  if (Emax < Emin) return points;
  const std::string problem = EnergyStepProblem(Emin, Emax, dE, {"the energy range", "Emin", "Emax", "dE"});
  if (!problem.empty()) ThrowScriptError("%s: %s\n", kPlotSpectrum, problem.c_str());
  const long long n = SpectrumGridSize(Emin, Emax, dE);
  if (n < 0)
    ThrowScriptError("%s: cannot plot range [%g,%g] in steps of %g: too many points\n", kPlotSpectrum, Emin,
                     Emax, dE);
  LuaCheckPointRows(kPlotSpectrum, double(n));
  SpectrumGridPoints(Emin, dE, n, &points);
  return points;
}

int LuaPlotSpectrum(lua_State* L) {
  return LuaCall(L, kPlotSpectrum, [&] {
    // Read before anything else can touch the stack; the count alone decides whether self-energies
    // were given.
    const int arguments = lua_gettop(L);
    double Emin = 0, Emax = 0, dE = 0, threshold = 0, Gamma = 0, shift = 0;
    std::vector<double> poles, v;
    lua_check(L, 1, Emin);
    lua_check(L, 2, Emax);
    lua_check(L, 3, dE);
    lua_check(L, 4, threshold);
    lua_check(L, 5, Gamma);
    lua_check(L, 6, poles);
    lua_check(L, 7, v);
    LuaMatrixArgument U(L, 8);
    lua_check(L, 9, shift);
    std::vector<std::vector<Complex16>> selfenergies;
    if (arguments == 10) lua_check(L, 10, selfenergies);
    std::vector<mypoint> points = GridPoints(Emin, Emax, dE);
    if (!points.empty()) {
      // The last grid energy is the cutoff, so points must not be empty here. The matrix needs at
      // least one Ni per counted pole and one Nj per entry of v; larger matrices pass.
      const unsigned count = GetNumberOfPolesBelowCutoff(poles, points.back().Energy);
      if (U.matrix.Ni < count || U.matrix.Nj < v.size())
        ThrowScriptError(
            "%s: the eigenvector matrix is %u x %u, but %u poles lie in the range and the transition vector "
            "has "
            "%u entries\n",
            kPlotSpectrum, U.matrix.Ni, U.matrix.Nj, count, static_cast<unsigned>(v.size()));
      if (arguments == 10 && selfenergies.size() < points.size())
        ThrowScriptError("%s: %u self-energy lists given for %u points\n", kPlotSpectrum,
                         static_cast<unsigned>(selfenergies.size()), static_cast<unsigned>(points.size()));
      const int failed =
          arguments == 10
              ? PlotSpectrumFromPoles(threshold, Gamma, shift, poles, v, &U.matrix, points, selfenergies)
              : PlotSpectrumFromPoles(threshold, Gamma, shift, poles, v, &U.matrix, points);
      if (failed != 0)
        ThrowScriptError("%s: a self-energy list holds fewer values than the poles kept in the spectrum\n",
                         kPlotSpectrum);
    }
    // An empty grid arrives here with the size checks skipped and gives the script an empty
    // result, not an error.
    lua_push(L, points);
    return 1;
  });
}

}  // namespace

const luaL_Reg SpectraFromPolesTovrin_functions[] = {{"PlotSpectrum", LuaPlotSpectrum}, {nullptr, nullptr}};
