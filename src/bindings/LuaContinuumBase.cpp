// Tovrin.ContinuumBase (relativistic continuum states from given eigendifferentials, Dirac-oscillator
// functions or eigendifferentials made here), Tovrin.Metric (overlaps of two sets of relativistic
// tables) and Tovrin.OrthonormalizeContinuum (non-relativistic continuum states from interpolating
// functions).
#include "bindings/LuaContinuumBase.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bindings/LuaInterpolatingFunction.h"
#include "bindings/LuaMatrix.h"
#include "continuum/ContinuumBase.h"
#include "continuum/ContinuumMetric.h"
#include "continuum/Eigendifferential.h"
#include "core/Owned.h"
#include "radial/CubicSpline.h"
#include "script/ContainerConvert.h"
#include "script/LuaCall.h"
#include "script/LuaConvert.h"
#include "slater/RadialQuadrature.h"

namespace {

using MatrixHolder = std::unique_ptr<MatrixType, void (*)(MatrixType*)>;
using Tables = std::vector<std::vector<double>>;

// Lua arguments become row tables checked against the radial grid, an engine routine works on
// them, and the results go back as script values. Both continuum functions describe the bound
// states by an SKappaGroup of row positions sharing one kappa, pass the continuum tables in, and
// read the finished states from those same tables after the call; the energies come in a separate
// array. A null energy array means failure, and the status then supplies the message. Inside
// LuaCall, a failed check is raised as a script error.
constexpr double kElectronVolt = 1.0 / 27.2;  // the default window start and width, in hartree

// The holder frees the matrix when it leaves scope, also when a later check throws, so callers
// need no cleanup of their own.
MatrixHolder ReadMatrix(lua_State* L, int index) {
  return MatrixHolder(luaL_checkMatrix(L, index), LuaFreeMatrixType);
}

// Without rows or columns the result is an empty set and Re is not read.
Tables RowsOf(const MatrixType& M) {
  return M.Ni == 0 || M.Nj == 0 ? Tables() : ConvertMatrix(M.Re, M.Ni, M.Nj);
}

// Refuses a set of relativistic tables whose rows do not hold 2n numbers for the grid.
void CheckRows(const char* function, const char* name, const MatrixType& M, std::size_t n) {
  // A matrix without rows passes whatever its Nj. A grid of 300 points asks for rows of 600
  // numbers.
  if (M.Ni > 0 && M.Nj != 2 * n)
    ThrowScriptError(
        "Error in Tovrin.%s: the rows of %s hold %u numbers, not 2n = %zu for a grid of %zu points\n",
        function, name, M.Nj, 2 * n, n);
}

void CheckGrid(const char* function, const std::vector<double>& r) {
  if (r.size() < 2)
    ThrowScriptError("Error in Tovrin.%s: the grid has %zu points, at least 2 needed\n", function, r.size());
}

// Pushes rows first .. first + count - 1 of the set as a matrix table of the given width.
void PushRows(lua_State* L, const Tables& rows, std::size_t first, std::size_t count, unsigned columns) {
  Owned<MatrixType, FreeMatrix> M;
  // The shape has to be set before InitMatrix, which is given nothing but the record.
  M->Ni = static_cast<uint32_t>(count);
  M->Nj = columns;
  M->IsComplex = 0;
  // An empty set skips the allocation and is pushed with its shape alone.
  if (count > 0 && columns > 0) {
    if (InitMatrix(M.get()) != 0) throw std::bad_alloc();
    // Rows shorter than the width are filled up with zeros and longer ones are cut at it.
    for (std::size_t i = 0; i < count; ++i)
      for (unsigned j = 0; j < columns; ++j)
        M->Re[i][j] = j < rows[first + i].size() ? rows[first + i][j] : 0.0;
  }
  LuaPushTable_MatrixType(L, M.get());
}

[[noreturn]] void ThrowFailure(const char* function, ContinuumBaseStatus status) {
  ThrowScriptError("Error in Tovrin.%s: %s\n", function, ContinuumBaseStatusText(status));
}

// The number of arguments picks the source of the continuum: 5 brings eigendifferentials W, 6
// brings omega and functions D, and 7 brings E0, dE and a count N from which the functions are
// made here. The first four arguments are the same in each form. A wrong count prints a message
// and returns nothing to the script instead of raising an error.
int LuaCreateBaseForContinuum(lua_State* L) {
  const int arguments = lua_gettop(L);
  if (arguments < 5 || arguments > 7) {
    std::printf(
        "Error in LuaCreateBaseForContinuum: Wrong number of arguments. Expected 5, 6 or 7, but got %d\n",
        arguments);
    std::fflush(stdout);
    return 0;
  }
  return LuaCall(L, "ContinuumBase", [&] {
    const char* function = "ContinuumBase";
    MatrixHolder F = ReadMatrix(L, 1);
    MatrixHolder dF = ReadMatrix(L, 2);
    std::vector<double> r;
    lua_check(L, 3, r);
    LuaCheckType(L, 4, LUA_TTABLE);
    // Both fields stay on the stack until the pop below, kappa just under the positions table,
    // which is why kappa is read at the top minus one.
    lua_rawgeti(L, 4, 1);
    lua_rawgeti(L, 4, 2);
    if (!lua_isnumber(L, -2) || !lua_istable(L, -1))
      ThrowScriptError("Error in Tovrin.%s: the group (argument 4) must be {kappa, {positions}}\n", function);
    // Read as an unsigned integer (to nearest) and taken as signed, so that -1 is -1.
    const auto kappa =
        static_cast<int32_t>(LuaCheckInteger(L, lua_gettop(L) - 1, IntegerRule::kNearest, -32767, 32767));
    std::vector<unsigned> read;
    lua_check(L, lua_gettop(L), read);
    lua_pop(L, 2);
    std::vector<uint32_t> positions(read.begin(), read.end());

    const std::size_t n = r.size();
    CheckGrid(function, r);
    CheckRows(function, "F", *F, n);
    // F is already known to fit the grid, so matching its shape covers the row width of dF as
    // well.
    if (dF->Ni != F->Ni || dF->Nj != F->Nj)
      ThrowScriptError("Error in Tovrin.%s: dF is %u x %u, F is %u x %u: they must have the same shape\n",
                       function, dF->Ni, dF->Nj, F->Ni, F->Nj);
    for (uint32_t p : positions)
      if (p >= F->Ni)
        ThrowScriptError("Error in Tovrin.%s: position %u is not a row of F (%u rows, counted from 0)\n",
                         function, p, F->Ni);
    // The group points into positions, so that vector must stay alive and unchanged until the
    // engine call returns.
    const SKappaGroup group{positions.data(), static_cast<uint32_t>(positions.size()), kappa};
    const Tables f = RowsOf(*F), df = RowsOf(*dF);

    ContinuumBaseStatus status = ContinuumBaseStatus::kOk;
    Tables cont;
    std::size_t first = 0, count = 0;
    unsigned columns = static_cast<unsigned>(2 * n);
    double* energies = nullptr;
    if (arguments == 5) {
      MatrixHolder W = ReadMatrix(L, 5);
      CheckRows(function, "W", *W, n);
      cont = RowsOf(*W);
      columns = W->Nj;
      // The script gives no energies with W, so the windows take the default start and width, one
      // for each row of W.
      const Tables K =
          CreateEigenDifferentialEnergies(static_cast<unsigned>(cont.size()), kElectronVolt, kElectronVolt);
      energies = CreateBaseForContinuum(f, df, r, group, cont, K, &status);
      count = cont.size();
    } else if (arguments == 6) {
      const double omega = LuaCheckNumber(L, 5);
      LuaCheckType(L, 6, LUA_TTABLE);
      MatrixHolder D = ReadMatrix(L, 6);
      CheckRows(function, "D", *D, n);
      cont = RowsOf(*D);
      columns = D->Nj;
      energies = CreateBaseForContinuum(f, df, r, static_cast<unsigned>(n), group,
                                        static_cast<unsigned>(cont.size()), cont, omega, &status);
      // The engine gets all rows of D, but the script receives the second half: with 8 rows, first
      // and count are both 4 and rows 4 to 7 are returned.
      first = cont.size() / 2;
      count = cont.size() / 2;
    } else {
      const double E0 = LuaCheckNumber(L, 5), dE = LuaCheckNumber(L, 6);
      const unsigned N = static_cast<unsigned>(LuaCheckUnsigned(L, 7));
      cont = CreateEigenDiffsOnGrid(r, kappa, E0, dE, N);
      // The energies use the same N, E0 and dE as the functions above, so that both sets describe
      // the same windows.
      const Tables K = CreateEigenDifferentialEnergies(N, E0, dE);
      energies = CreateBaseForContinuum(f, df, r, group, cont, K, &status);
      count = cont.size();
    }
    // Ownership is taken before anything can throw, so the array is freed on every path out.
    MallocOwned<double[]> held(energies);
    if (energies == nullptr) ThrowFailure(function, status);
    // The offset first applies to energies and rows alike, which keeps the i-th energy with the
    // i-th row returned.
    lua_push(L, energies + first, count);
    PushRows(L, cont, first, count, columns);
    return 2;
  });
}

// Both sets are tabulated on the one grid of argument 3, but they may differ in their number of
// rows.
int LuaMetricWaveFuns(lua_State* L) {
  return LuaCall(L, "Metric", [&] {
    MatrixHolder A = ReadMatrix(L, 1);
    MatrixHolder B = ReadMatrix(L, 2);
    std::vector<double> r;
    lua_check(L, 3, r);
    CheckGrid("Metric", r);
    CheckRows("Metric", "A", *A, r.size());
    CheckRows("Metric", "B", *B, r.size());
    const std::vector<double> S = CalcMetric(RowsOf(*A), RowsOf(*B), r);
    lua_push(L, S);
    return 1;
  });
}

// The engine works on tables, so each interpolating function is sampled, value and first
// derivative, on the grid of the first bound function; the grids of the others play no part. The
// results become cubic splines on that same grid.
int LuaOrthonormalizeContinuum(lua_State* L) {
  return LuaCall(L, "OrthonormalizeContinuum", [&] {
    const char* function = "OrthonormalizeContinuum";
    const int arguments = lua_gettop(L);
    LuaCheckType(L, 1, LUA_TTABLE);
    LuaCheckType(L, 2, LUA_TTABLE);
    std::vector<Interpolation::InterpolatingFunction*> bound, continuum;
    lua_check(L, 1, bound);
    lua_check(L, 2, continuum);
    // This test must come before bound[0] is used. An empty continuum table is not refused here.
    if (bound.empty())
      ThrowScriptError(
          "Error in Tovrin.%s: the table of bound functions is empty; its first function gives the grid\n",
          function);
    const std::vector<double> grid = bound[0]->GetX();
    CheckGrid(function, grid);
    Tables f, df, cont, dcont;
    for (const Interpolation::InterpolatingFunction* b : bound) {
      f.push_back((*b)(grid));
      df.push_back((*b)(grid, 1));
    }
    for (const Interpolation::InterpolatingFunction* c : continuum) {
      cont.push_back((*c)(grid));
      dcont.push_back((*c)(grid, 1));
    }
    const auto kappa = static_cast<int>(LuaCheckIntegerInRange(L, 3, -32767, 32767));
    const double E0 = LuaCheckNumber(L, 4), dE = LuaCheckNumber(L, 5);
    // Z is read when there are exactly six arguments and is 0 otherwise.
    const int Z = arguments == 6 ? static_cast<int>(LuaCheckIntegerInRange(L, 6, INT32_MIN, INT32_MAX)) : 0;
    std::printf("Z = %d\n", Z);
    std::fflush(stdout);
    std::vector<uint32_t> positions(bound.size());
    // Every bound function belongs to the group, so the positions are simply 0, 1, 2 and so on.
    for (std::size_t i = 0; i < positions.size(); ++i) positions[i] = static_cast<uint32_t>(i);
    const SKappaGroup group{positions.data(), static_cast<uint32_t>(positions.size()), kappa};
    const Tables K = CreateEigenDifferentialEnergies(static_cast<unsigned>(cont.size()), E0, dE);
    ContinuumBaseStatus status = ContinuumBaseStatus::kOk;
    // The sampled functions go in through cont, and the splines below are built from what cont
    // holds after the call.
    MallocOwned<double[]> energies(CreateBaseForContinuum(f, df, grid, group, cont, dcont, K, Z, &status));
    if (energies == nullptr) ThrowFailure(function, status);
    lua_push(L, energies.get(), cont.size());
    lua_createtable(L, static_cast<int>(cont.size()), 0);
    for (std::size_t j = 0; j < cont.size(); ++j) {
      // The new spline is left on top of the stack, so lua_rawseti stores it in the table beneath
      // and pops it.
      Interpolation::CubicSpline* spline = LuaNewInterpolatingFunction<Interpolation::CubicSpline>(L);
      spline->Create(grid, cont[j]);
      lua_rawseti(L, -2, static_cast<int>(j) + 1);
    }
    return 2;
  });
}

}  // namespace

const luaL_Reg ContinuumBaseTovrin_functions[] = {{"ContinuumBase", LuaCreateBaseForContinuum},
                                                  {"Metric", LuaMetricWaveFuns},
                                                  {"OrthonormalizeContinuum", LuaOrthonormalizeContinuum},
                                                  {nullptr, nullptr}};
