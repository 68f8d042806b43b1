// Dasok.RealspaceDensity, Dasok.IsosurfaceFixedVal and Dasok.IsosurfaceFixedInt: the argument
// forms, the checks made before any computation, and the samples in script form.
#include "bindings/LuaRealspaceDensity.h"

#include <climits>
#include <cstdio>
#include <iostream>
#include <string>

#include "angular/AtomicIndices.h"
#include "angular/OrbitalNames.h"
#include "bindings/LuaInterpolatingFunction.h"
#include "bindings/LuaMatrix.h"
#include "radial/Isosurface.h"
#include "radial/RealspaceDensity.h"
#include "script/ContainerConvert.h"
#include "script/LuaCall.h"
#include "script/LuaConvert.h"
#include "script/LuaOptions.h"

// Each value is pushed above the new table, so the table lies at -2 when lua_rawseti stores and
// pops the value. A sample at (0, 0, 1) with value 0.5 becomes {{0, 0, 1}, 0.5}, the layout that
// the lua_check below reads back.
void lua_push(lua_State* L, const doubleVecValPair& sample) {
  lua_createtable(L, 2, 0);
  lua_push(L, sample.position);
  lua_rawseti(L, -2, 1);
  lua_pushnumber(L, sample.value);
  lua_rawseti(L, -2, 2);
}

void lua_check(lua_State* L, int index, doubleVecValPair& sample) {
  // A relative index would shift with the pushes below: after lua_rawgeti, -1 means the entry just
  // fetched and no longer the sample.
  index = lua_absindex(L, index);
  LuaCheckType(L, index, LUA_TTABLE);
  lua_rawgeti(L, index, 1);
  lua_check(L, -1, sample.position);
  lua_pop(L, 1);
  lua_rawgeti(L, index, 2);
  lua_check(L, -1, sample.value);
  lua_pop(L, 1);
}

void lua_check(lua_State* L, int index, std::vector<doubleVecValPair>& samples) {
  index = lua_absindex(L, index);
  LuaCheckType(L, index, LUA_TTABLE);
  samples.clear();
  // One sample alone: its second entry is the value, a number; in a list every entry is a table.
  lua_rawgeti(L, index, 2);
  // {{0, 0, 0}, 0.5} has a number as its second entry and is one sample. In {{{0, 0, 0}, 0.5}}, a
  // list of one, the second entry is nil, so it takes the list path. lua_type does not count a
  // numeric string as a number.
  const bool single = lua_type(L, -1) == LUA_TNUMBER;
  lua_pop(L, 1);
  if (single) {
    samples.resize(1);
    lua_check(L, index, samples[0]);
    return;
  }
  // An empty table passes as an empty sample list.
  const size_t n = lua_rawlen(L, index);
  samples.resize(n);
  for (size_t i = 0; i < n; ++i) {
    lua_rawgeti(L, index, static_cast<int>(i + 1));
    lua_check(L, -1, samples[i]);
    // Popping each element keeps the stack height constant. A grid of 200 points per axis has
    // 8000000 samples, far more than the Lua stack can hold.
    lua_pop(L, 1);
  }
}

namespace {

// A script table is indexed by int, so a grid has at most INT_MAX samples.
constexpr long long kMaxSamples = INT_MAX;

// Holds the inputs of one density calculation; functions, names and positions are parallel lists
// with one entry per shell. The struct owns the arrays of rho and frees them in its destructor,
// also when a check throws halfway. Copying is deleted because two copies would free the same
// arrays, and rho starts zeroed so the destructor has a defined matrix to work on even if reading
// it fails.
struct DensityArguments {
  CompactMatrixType rho{};
  RadialFunctions functions;
  std::vector<std::string> names;
  std::vector<std::vector<double>> positions;
  DensityArguments() = default;
  DensityArguments(const DensityArguments&) = delete;
  DensityArguments& operator=(const DensityArguments&) = delete;
  ~DensityArguments() { FreeCompactMatrix(&rho); }
};

// Reads arguments 1 to 3 (and the positions at 4) and checks them before anything is computed.
void LuaRealspaceDensityCheckAndSecurityMeasures(lua_State* L, DensityArguments* a, bool positionsGiven,
                                                 int N, double D) {
  lua_check(L, 1, a->rho);
  lua_check(L, 2, a->functions);
  lua_check(L, 3, a->names);
  // Without positions every shell sits at the origin. The list is sized from the names, so the
  // size comparison below then tests only functions against names.
  if (positionsGiven)
    lua_check(L, 4, a->positions);
  else
    a->positions.assign(a->names.size(), std::vector<double>{0.0, 0.0, 0.0});
  if (a->rho.Ni != a->rho.Nj)
    ThrowScriptError(
        "Error in calculating RealspaceDensity: Rho needs to be a quadratic matrix, but is of size %dx%d.",
        static_cast<int>(a->rho.Ni), static_cast<int>(a->rho.Nj));
  // Entry k of the three lists describes one shell, so unequal lengths would pair functions with
  // the wrong orbitals or read past an end.
  if (a->functions.size() != a->names.size() || a->names.size() != a->positions.size())
    ThrowScriptError(
        "Error in calculating RealspaceDensity: List of functions (%d), list of orbitals (%d) and "
        "list of atom positions (%d) need to be of the same size.",
        static_cast<int>(a->functions.size()), static_cast<int>(a->names.size()),
        static_cast<int>(a->positions.size()));
  // Only the minimum of three coordinates is demanded; a longer entry is accepted.
  for (size_t k = 0; k < a->positions.size(); ++k)
    if (a->positions[k].size() < 3)
      ThrowScriptError(
          "Error in calculating RealspaceDensity: Atom position %d has %d coordinates, 3 expected.",
          static_cast<int>(k + 1), static_cast<int>(a->positions[k].size()));
  for (size_t k = 0; k < a->functions.size(); ++k)
    if (a->functions[k]->x.empty())
      ThrowScriptError("Error in calculating RealspaceDensity: Radial function %d has no grid points.",
                       static_cast<int>(k + 1));
  // The multiplicity m counts both spins and must be that of a full shell. For m = 10 the integer
  // divisions give l = (5 - 1)/2 = 2 and 2(2l+1) = 10, which passes. For m = 8 they give l = (4 -
  // 1)/2 = 1 and 6, so the name is refused.
  for (const std::string& name : a->names) {
    // A name without an index list would hand the following shells the wrong modes.
    const int m = name.empty() ? -1 : QuietMultiplicity(name, true);
    if (m <= 0)
      ThrowScriptError(
          "Error in calculating RealspaceDensity: Orbital \"%s\" could not be interpreted as an orbital.",
          name.c_str());
    // The basis values give 2l+1 functions with l = (m/2 - 1)/2 for the m/2 spatial orbitals.
    if (m != 2 * (2 * ((m / 2 - 1) / 2) + 1))
      ThrowScriptError(
          "Error in calculating RealspaceDensity: Orbital \"%s\" has %d states, a shell of angular "
          "momentum l has 2(2l+1).",
          name.c_str(), m);
  }
  // The sign is tested before the cast to unsigned, since a negative result would otherwise turn
  // into a large count. The total must equal the dimension of rho, because the shells in order
  // divide its rows among themselves.
  const int NF = NumberOfFermionicStates(a->names);
  if (NF < 0 || static_cast<uint32_t>(NF) != a->rho.Ni)
    ThrowScriptError(
        "Error in calculating RealspaceDensity: Number of fermionic states obtained from orbitals "
        "(%d) is unequal to size of density matrix (%d).",
        NF, static_cast<int>(a->rho.Ni));
  if (N < 2)
    ThrowScriptError(
        "Error in calculating RealspaceDensity: Need at least 2 gridpoints. %d is just not enough.", N);
  const long long samples = static_cast<long long>(N) * N * N;
  // With 1290 points per axis the count is 2146689000 and passes; 1291 points give 2151685171 and
  // are refused.
  if (samples > kMaxSamples)
    ThrowScriptError(
        "Error in calculating RealspaceDensity: %d gridpoints give %lld samples, a grid holds at most %lld.",
        N, samples, kMaxSamples);
  // Written as a negated comparison so that NaN is refused too. Zero passes: it is the default and
  // makes ComputeDensity call the variant without a domain.
  if (!(D >= 0)) ThrowScriptError("Error in calculating RealspaceDensity: Domain needs to be positive.");
  // A matrix that is not Hermitian draws only a warning, and the calculation goes on.
  if (!QCompactMatrixHermitian(a->rho, 2.220446049250313e-15))
    std::cout << "Warning: density matrix for calculating RealspaceDensity is not fully hermitian. The code "
                 "will assume it to be."
              << std::endl;
}

// Expects arguments that have passed the checks above. D = 0 selects the overload that takes no
// domain.
std::vector<doubleVecValPair> ComputeDensity(const DensityArguments& a, int N, double D) {
  const auto n = static_cast<unsigned>(N);
  std::vector<doubleVecValPair> samples =
      D != 0 ? realspaceElectronDensity(a.rho, a.functions, a.names, a.positions, n, D)
             : realspaceElectronDensity(a.rho, a.functions, a.names, a.positions, n);
  // Since N is at least 2, an empty result can never match N * N * N, so a failed calculation
  // becomes a script error here and not an empty table.
  if (samples.size() != static_cast<size_t>(n) * n * n)
    ThrowScriptError("Error in calculating RealspaceDensity: the density could not be computed.");
  return samples;
}

// Positions: a number, a list of numbers, or a table of such.
bool IsPositions(lua_State* L, int index) {
  return luaL_isType(L, index, std::vector<std::vector<double>>{});
}

// Options are read ahead of the matrix and the lists, because N and D take part in the argument
// checks. Only after those pass does ComputeDensity run, and its samples are returned as one
// table.
int LuaRealspaceDensity(lua_State* L) {
  return LuaCall(L, "RealspaceDensity", [L] {
    const int nargs = lua_gettop(L);
    if (nargs < 3 || nargs > 5)
      ThrowScriptError(
          "Error in RealspaceDensity: Expected 3, 4 or 5 arguments, density matrix, radial functions, "
          "orbitals, optional atom positions, and options.");
    // A fourth argument on its own can be positions or options, and its type decides. With five
    // arguments the fourth is taken as positions, and reading it raises the error if it is
    // something else.
    const bool positionsGiven = nargs == 5 || (nargs == 4 && IsPositions(L, 4));
    int N = 200;
    double D = 0.0;
    // With three arguments this index lies beyond the last one, as it does with four when the
    // fourth holds positions. Both cases keep the defaults N = 200 and D = 0.
    const int optionsIndex = positionsGiven ? 5 : 4;
    if (nargs >= optionsIndex) {
      if (LuaTestOptionsList(L, optionsIndex) == 0)
        ThrowScriptError("Kind of expected a list of options as last argument of RealspaceDensity.\n");
      // The entries hold the addresses of the local variables, so LuaCheckOptions writes straight
      // into them. The whole int range is admitted for the grid points; the minimum of 2 is
      // enforced by the later check with its own message.
      LuaOptionsType options[] = {
          {"gridpoints", "int", &N, INT_MIN, INT_MAX}, {"domain", "double", &D}, {nullptr, nullptr, nullptr}};
      LuaCheckOptions(L, optionsIndex, options);
    }
    DensityArguments a;
    LuaRealspaceDensityCheckAndSecurityMeasures(L, &a, positionsGiven, N, D);
    lua_push(L, ComputeDensity(a, N, D));
    return 1;
  });
}

// Samples given by the script: the surface walk reads the coordinates of both ends of an edge.
void CheckSampleCoordinates(const std::vector<doubleVecValPair>& samples) {
  const size_t N = IsosurfaceGridSize(samples.size());
  // Only samples inside the N * N * N cube are compared. If the grid size is 2 and 10 samples are
  // given, the first 8 count and the last two may differ.
  const size_t used = N * N * N < samples.size() ? N * N * N : samples.size();
  // The first sample is the reference, so the loop starts at the second. With no sample or one it
  // does not run and samples[0] is not touched.
  for (size_t k = 1; k < used; ++k)
    if (samples[k].position.size() != samples[0].position.size())
      ThrowScriptError("Error in Isosurface: sample %d has %d coordinates, sample 1 has %d.",
                       static_cast<int>(k + 1), static_cast<int>(samples[k].position.size()),
                       static_cast<int>(samples[0].position.size()));
}

// The isovalue search must end: refused fractions and steps raise a script error.
void RefuseEndlessSearch(const std::vector<doubleVecValPair>& samples, double fraction, double step) {
  // Each refusal code has its own message, and any other code means the search may go ahead.
  switch (IsosurfaceSearchRefusal(samples, fraction, step)) {
    case 1:
      ThrowScriptError("Error in IsosurfaceFixedInt: the fraction (%s) needs to be a number of at least 0.",
                       LuaNumberText(fraction).c_str());
    case 2:
      ThrowScriptError("Error in IsosurfaceFixedInt: the stepsize (%s) needs to be positive.",
                       LuaNumberText(step).c_str());
    case 3:
      ThrowScriptError(
          "Error in IsosurfaceFixedInt: the stepsize (%g) is too small to reach the largest sample value.",
          step);
    case 4:
      ThrowScriptError(
          "Error in IsosurfaceFixedInt: no isovalue encloses the fraction %g of a density whose sum is "
          "negative or not a number.",
          fraction);
    default:
      return;
  }
}

// Shared body of both surface functions. The density samples are either given or computed from a
// matrix, and the number is the isovalue itself or, with fixedInt, a fraction from which
// findIsosurfaceVal finds it. The surface points then go to a file or back to the script. It
// throws script errors and so has to run inside LuaCall.
int Isosurface(lua_State* L, bool fixedInt) {
  const int nargs = lua_gettop(L);
  if (nargs < 2 || nargs > 6)
    ThrowScriptError(
        "Error in Isosurface: Expected something between 2 and 6 arguments: \n2: Realspace density "
        "and isosurface value or integral encapsulated by isosurface. \n3: Realspace density, value "
        "or integral, and options. \n4: Density matrix, radial funtions, orbitals, and value or "
        "integral. \n5: Density matrix, radial functions, orbitals, and either atom positions and "
        "value or integral, or value or integral and options. \n6: Density matrix, radial functions, "
        "orbitals, atom positions, value or integral, and options.");
  // The argument count alone separates the two input forms: up to three arguments start with
  // samples, four or more with a density matrix.
  const bool samplesGiven = nargs <= 3;
  // Five arguments are ambiguous: a number in fifth place means positions came fourth, otherwise
  // the number is fourth and the options fifth.
  const bool positionsGiven = nargs == 6 || (nargs == 5 && lua_type(L, 5) == LUA_TNUMBER);
  // Three arguments put the number at 2 and the options at 3; five with positions put the number
  // at 5 and leave no options.
  const int numberIndex = samplesGiven ? 2 : (positionsGiven ? 5 : 4);
  const bool withOptions = nargs > numberIndex;
  bool calcSpin = false;
  double D = 0.0, step = 0.01;
  const char* file = nullptr;
  int N = 200;
  if (withOptions) {
    if (LuaTestOptionsList(L, nargs) == 0)
      ThrowScriptError("Kind of expected a list of options as last argument of Isosurface.\n");
    LuaOptionsType options[] = {{"calcSpin", "bool", &calcSpin}, {"domain", "double", &D},
                                {"file", "char*", &file},        {"gridpoints", "int", &N, INT_MIN, INT_MAX},
                                {"stepsize", "double", &step},   {nullptr, nullptr, nullptr}};
    LuaCheckOptions(L, nargs, options);
  }
  // Spin densities need the matrix and the radial functions, which the sample form does not
  // supply. The request is dropped with a warning, so the argument struct, empty in that form, is
  // never used for them.
  if (samplesGiven && calcSpin) {
    std::cout << "Warning: Calculating spin densities is only possible with the input to calculate the "
                 "electron density (interpolating functions etc.)."
              << std::endl;
    calcSpin = false;
  }
  DensityArguments a;
  std::vector<doubleVecValPair> samples;
  if (samplesGiven) {
    lua_check(L, 1, samples);
    CheckSampleCoordinates(samples);
  } else {
    LuaRealspaceDensityCheckAndSecurityMeasures(L, &a, positionsGiven, N, D);
  }
  const double number = LuaCheckNumber(L, numberIndex);
  // The fraction and the step are checked before the density is computed, the rest after.
  if (fixedInt) RefuseEndlessSearch({}, number, step);
  if (!samplesGiven) samples = ComputeDensity(a, N, D);
  // The second pass has the actual samples, so the refusals that depend on their largest value and
  // their sum can take effect before findIsosurfaceVal starts stepping.
  if (fixedInt) RefuseEndlessSearch(samples, number, step);
  const double value = fixedInt ? findIsosurfaceVal(samples, number, step) : number;
  const std::vector<std::vector<double>> points = isosurface(samples, value);
  std::vector<std::vector<double>> spins;
  if (calcSpin) {
    spins = realspaceSpinDensityValues(a.rho, a.functions, a.names, a.positions, points);
    // The spin values belong to the points by index, so a differing count cannot be returned or
    // saved.
    if (spins.size() != points.size())
      ThrowScriptError("Error in calculating RealspaceDensity: the spin densities could not be computed.");
  }
  // A file name replaces the tables as output. The spin list passed along is empty unless calcSpin
  // was set.
  if (file != nullptr) {
    if (saveIsosurface(points, spins, file) != 0)
      ThrowScriptError("Error in %s: the file \"%s\" could not be written.",
                       fixedInt ? "IsosurfaceFixedInt" : "IsosurfaceFixedVal", file);
    // With a file, the fixed-value form returns nothing, since the script already knows the value.
    // The fixed-integral form returns the isovalue it found.
    if (!fixedInt) return 0;
    lua_pushnumber(L, value);
    return 1;
  }
  lua_push(L, points);
  // Results come in the order points, spins, isovalue, with the last two only where they apply.
  // The fixed-integral form returns two values without spins and three with them, so the position
  // of the isovalue depends on calcSpin.
  int results = 1;
  if (calcSpin) {
    lua_push(L, spins);
    ++results;
  }
  if (fixedInt) {
    lua_pushnumber(L, value);
    ++results;
  }
  return results;
}

// Here the number argument is used as the isovalue unchanged, and no search takes place.
int LuaIsosurfaceFixedVal(lua_State* L) {
  return LuaCall(L, "IsosurfaceFixedVal", [L] { return Isosurface(L, false); });
}

// Here the number argument is the fraction to enclose, and the option "stepsize" controls the
// search for the isovalue.
int LuaIsosurfaceFixedInt(lua_State* L) {
  return LuaCall(L, "IsosurfaceFixedInt", [L] { return Isosurface(L, true); });
}

}  // namespace

// A const array at namespace scope is local to its source file by default; the extern declaration
// in the included header makes this one visible to others. The null pair ends the list.
const luaL_Reg RealspaceDensityDasok_functions[] = {{"RealspaceDensity", LuaRealspaceDensity},
                                                    {"IsosurfaceFixedVal", LuaIsosurfaceFixedVal},
                                                    {"IsosurfaceFixedInt", LuaIsosurfaceFixedInt},
                                                    {nullptr, nullptr}};
