// The script functions of self-energies and spectra with self-energies on equidistant grids.
#include "bindings/LuaSelfEnergyGrid.h"

#include <cmath>
#include <string>
#include <vector>

#include "bindings/LuaGreensReaders.h"
#include "bindings/LuaMatrix.h"
#include "bindings/LuaSpectraFromPoles.h"
#include "core/CompactMatrix.h"
#include "core/MatrixFiles.h"
#include "script/ContainerConvert.h"
#include "script/LuaArrays.h"
#include "script/LuaCall.h"
#include "script/LuaConvert.h"
#include "script/ScriptTypeNames.h"
#include "spectra/EnergyWindow.h"
#include "spectra/SelfEnergyGrid.h"

namespace {

// Response functions read from a script list (or one response function): the records read from
// tables are released on leaving, those of userdata belong to the userdata.
struct ResponseFunctionList {
  // Runs parallel to owned: entry k of one describes entry k of the other. The evaluation calls
  // get this vector directly, in script order, so an energy shift at position k applies to record
  // k.
  std::vector<ResponsefunctionType*> records;
  // True for a record that was read from a table and is freed here; false for one that lives in a
  // userdata, which Lua's collector may still need.
  std::vector<bool> owned;

  ResponseFunctionList() = default;
  // Reads the list at index; what was read before an error is released with the holder.
  void Read(lua_State* L, int index) {
    // Made absolute first, because the loop pushes elements and a relative index such as -1 would
    // then point at the element instead of the list.
    index = lua_absindex(L, index);
    // A single response function is tried before the list, so a script may pass one without
    // wrapping it in a table. A function given in table form is accepted here as well and is not
    // walked as a list.
    if (lua_isResponsefunction(L, index)) {
      Add(L, index);
      return;
    }
    LuaCheckType(L, index, LUA_TTABLE);
    const size_t n = lua_rawlen(L, index);
    for (size_t k = 1; k <= n; k++) {
      lua_rawgeti(L, index, static_cast<int>(k));
      const int top = lua_gettop(L);
      try {
        Add(L, top);
      } catch (...) {
        // Drops the element before the error travels on, so the stack has the same height as
        // before this step on both ways out.
        lua_settop(L, top - 1);
        throw;
      }
      lua_settop(L, top - 1);
    }
  }
  ~ResponseFunctionList() {
    for (size_t k = 0; k < records.size(); k++)
      if (owned[k]) FreeResponsefunctionIncludingOriginalPointer(records[k]);
  }
  // Copying is forbidden because two holders of the same records would each free the owned ones.
  ResponseFunctionList(const ResponseFunctionList&) = delete;
  ResponseFunctionList& operator=(const ResponseFunctionList&) = delete;

  // Every record a block form of block size d; else the error naming the function.
  void CheckBlockSize(const char* function, long d) const {
    for (size_t k = 0; k < records.size(); k++)
      if (BlockResponsefunctionSize(records[k]) != d)
        ThrowScriptError("%s: response function %u is not a block form of block size %ld\n", function,
                         static_cast<unsigned>(k + 1), d);
  }

 private:
  // Appends the record at index together with its ownership flag. If the reader throws, neither
  // vector has grown and they stay in step.
  void Add(lua_State* L, int index) {
    const bool userdata = luaL_testudata(L, index, kResponseFunctionTypeName) != nullptr;
    // Room in both vectors is made before the record is read. Neither push_back can then run out
    // of memory, which would lose a freshly built record or leave it without its flag.
    records.reserve(records.size() + 1);
    owned.reserve(owned.size() + 1);
    records.push_back(luaL_checkResponsefunction(L, index));
    owned.push_back(!userdata);
  }
};

// Matrices read from a script list: views of userdata or records of their own, released on leaving.
struct MatrixList {
  std::vector<CompactMatrixType*> matrices;
  MatrixList(lua_State* L, int index) { lua_check(L, index, matrices); }
  ~MatrixList() {
    for (CompactMatrixType* m : matrices) FreeCompactMatrixIncludingPointer(m);
  }
  MatrixList(const MatrixList&) = delete;
  MatrixList& operator=(const MatrixList&) = delete;
};

// Heap matrices made here, released on leaving.
struct MadeMatrices {
  std::vector<CompactMatrixType*> matrices;
  MadeMatrices() = default;
  ~MadeMatrices() {
    for (CompactMatrixType* m : matrices) FreeCompactMatrixIncludingPointer(m);
  }
  MadeMatrices(const MadeMatrices&) = delete;
  MadeMatrices& operator=(const MadeMatrices&) = delete;
};

// The number of points of the grid Emin, Emin + dE, ... up to Emax; the range error of the
// function (prefix) when the range is empty, not finite or too large for a list, and the
// reason when its points would not be distinct doubles or its width overflows.
size_t GridPointCount(const char* prefix, double Emin, double Emax, double dE) {
  // Emin must be strictly below Emax, so a range of a single energy is refused. The comparisons
  // with a NaN are false in any case, while the isfinite tests also keep infinities out.
  const bool valid = std::isfinite(Emin) && std::isfinite(Emax) && std::isfinite(dE) && Emin < Emax && dE > 0;
  if (valid) {
    const std::string problem = EnergyStepProblem(Emin, Emax, dE, {"the energy range", "Emin", "Emax", "dE"});
    if (!problem.empty()) ThrowScriptError("%s: %s\n", prefix, problem.c_str());
  }
  // Counts both ends when the step fits: 0 to 1 in steps of 0.25 gives floor(4) + 1 = 5 points.
  // With steps of 0.3 it gives floor(3.33) + 1 = 4, and the last point is 0.9, not Emax.
  const double count = valid ? std::floor((Emax - Emin) / dE) + 1 : 0;
  // The limit is 2^32 points, so the largest index still fits the unsigned in GridEnergy. The
  // negated comparison would also refuse a count that is not a number.
  if (!valid || !(count <= 4294967296.0))
    ThrowScriptError("%s: cannot plot range [%f,%f] in steps of %f\n", prefix, Emin, Emax, dE);
  return static_cast<size_t>(count);
}

// Each energy is computed from Emin and its index rather than by adding dE repeatedly, so rounding
// errors do not pile up along the grid. The cast keeps the value for indices below 2^32, which
// GridPointCount ensures.
double GridEnergy(double Emin, double dE, size_t i) {
  return Emin + static_cast<double>(static_cast<unsigned>(i)) * dE;
}

// Pushes the rows {w_i, value(w_i)} of the grid.
template <class Value>
void PushSpectrumRows(lua_State* L, double Emin, double dE, size_t n, Value value) {
  // The size is only a hint for preallocation, but it is narrowed to int, so callers bound n
  // beforehand: one by LuaCheckPointRows, the other by the length of the matrix list it has read.
  lua_createtable(L, static_cast<int>(n), 0);
  for (size_t i = 0; i < n; i++) {
    const double w = GridEnergy(Emin, dE, i);
    lua_createtable(L, 2, 0);
    lua_push(L, w);
    lua_rawseti(L, -2, 1);
    // The callback gets the index as well as the energy, because one caller has a separate matrix
    // for each point while the other works from the energy alone.
    lua_push(L, value(i, w));
    lua_rawseti(L, -2, 2);
    // The finished row is on top and the result table below it; storing the row pops it, so the
    // stack does not grow with the grid.
    lua_rawseti(L, -2, static_cast<int>(i + 1));
  }
}

// The diagonal eps and the vector psi from arguments 1 and 2; they must have one length.
void ReadDiagonalAndVector(lua_State* L, const char* prefix, std::vector<double>& eps,
                           std::vector<double>& psi) {
  eps = luaL_checkarray_double(L, 1);
  psi = luaL_checkarray_double(L, 2);
  if (eps.size() != psi.size())
    ThrowScriptError(
        "%s: Hamiltonian and ground state do not have the same dimensions - dim(H) = %u and dim(psi) = %u\n",
        prefix, static_cast<unsigned>(eps.size()), static_cast<unsigned>(psi.size()));
}

// Reads and checks its arguments first, then computes one matrix per grid energy and writes them
// all to the file named by argument 6. The script gets no return value.
int LuaEvaluateSelfEnergy(lua_State* L) {
  return LuaCall(L, "EvaluateSelfEnergy", [&] {
    const char* prefix = "LuaEvaluateSelfEnergy";
    const int arguments = lua_gettop(L);
    ResponseFunctionList R;
    R.Read(L, 1);
    if (R.records.empty()) ThrowScriptError("%s: no response functions given\n", prefix);
    R.CheckBlockSize(prefix, BlockResponsefunctionSize(R.records[0]));
    double Gamma = 0, Emin = 0, Emax = 0, dE = 0;
    lua_check(L, 2, Gamma);
    lua_check(L, 3, Emin);
    lua_check(L, 4, Emax);
    lua_check(L, 5, dE);
    const size_t n = GridPointCount(prefix, Emin, Emax, dE);
    if (arguments < 6) return 0;
    LuaCheckPointRows(prefix, double(n));
    std::string file;
    lua_check(L, 6, file);
    std::vector<double> shifts;
    if (arguments == 7) {
      shifts = luaL_checkarray_double(L, 7);
      // Shifts are matched to the response functions by position, so the two lists must be equally
      // long.
      if (shifts.size() != R.records.size())
        ThrowScriptError("%s: %u = energyshift.size() != SigmaRes.size() = %u \n", prefix,
                         static_cast<unsigned>(shifts.size()), static_cast<unsigned>(R.records.size()));
    }
    MadeMatrices sigma;
    // Reserved up front so that push_back cannot throw between receiving a matrix and handing it
    // to the holder that frees it.
    sigma.matrices.reserve(n);
    for (size_t i = 0; i < n; i++) {
      const double w = GridEnergy(Emin, dE, i);
      CompactMatrixType* S = arguments == 7 ? EvaluateSelfEnergy(w, Gamma, R.records, shifts)
                                            : EvaluateSelfEnergy(w, Gamma, R.records);
      // The matrices of the earlier points are released by the holder when this error leaves the
      // function.
      if (S == nullptr) ThrowScriptError("%s: the self-energy at %f could not be evaluated\n", prefix, w);
      sigma.matrices.push_back(S);
    }
    // Writing starts only after the whole grid has been evaluated, so a failure at some energy
    // does not leave a partly written file.
    if (WriteDataToFile(sigma.matrices, file.c_str()) != 0)
      ThrowScriptError("%s: cannot write the self-energy file %s\n", prefix, file.c_str());
    return 0;
  });
}

// Takes self-energies that are already tabulated, one matrix per grid point, and returns rows of
// energy and spectrum value. Argument 3 must therefore have been made on the same Emin, Emax and
// dE as given here.
int LuaCalcSpectrumWithSelfEnergy(lua_State* L) {
  return LuaCall(L, "CalcSpectrumWithSelfEnergy", [&] {
    const char* prefix = "CalcSpectrumWithSelfEnergy";
    std::vector<double> eps, psi;
    ReadDiagonalAndVector(L, prefix, eps, psi);
    MatrixList sigma(L, 3);
    double Gamma = 0, Emin = 0, Emax = 0, dE = 0;
    lua_check(L, 4, Gamma);
    lua_check(L, 5, Emin);
    lua_check(L, 6, Emax);
    lua_check(L, 7, dE);
    const size_t n = GridPointCount(prefix, Emin, Emax, dE);
    // Only the number of points can be compared, since the matrices carry no energies: a grid from
    // 0 to 1 in steps of 0.5 needs exactly 3.
    if (sigma.matrices.size() != n) ThrowScriptError("%s: Grids for Sigma and G do not match\n", prefix);
    const unsigned d = static_cast<unsigned>(eps.size());
    // Every shape is checked before the first evaluation, which combines matrix i with eps and psi
    // of length d. The message counts matrices from 1, as the script does.
    for (size_t i = 0; i < n; i++) {
      const CompactMatrixType* S = sigma.matrices[i];
      if (S->Ni != d || S->Nj != d)
        ThrowScriptError("%s: Sigma matrix %u is %u x %u, not %u x %u like the Hamiltonian\n", prefix,
                         static_cast<unsigned>(i + 1), S->Ni, S->Nj, d, d);
    }
    PushSpectrumRows(L, Emin, dE, n, [&](size_t i, double w) {
      return EvaluateResponseFunction(w, Gamma, eps, *sigma.matrices[i], psi);
    });
    return 1;
  });
}

// Does in one call what the other two functions do in steps: the self-energy comes from the
// response functions at each energy, so no matrices are stored. It takes two broadenings, eta and
// Gamma, and passes them on in that order.
int LuaPlotSpectrumWithSelfEnergy(lua_State* L) {
  return LuaCall(L, "PlotSpectrumWithSelfEnergy", [&] {
    const char* prefix = "PlotSpectrumWithSelfEnergy";
    const int arguments = lua_gettop(L);
    if (arguments != 8) ThrowScriptError("%s needs 8 arguments not %d\n", prefix, arguments);
    std::vector<double> eps, psi;
    ReadDiagonalAndVector(L, prefix, eps, psi);
    ResponseFunctionList R;
    R.Read(L, 3);
    if (R.records.empty()) ThrowScriptError("%s: no response functions given\n", prefix);
    const long first = BlockResponsefunctionSize(R.records[0]);
    // A first record with a block size of its own gets the message that names both dimensions. A
    // negative size is left to CheckBlockSize below, which reports the record by its number.
    if (first >= 0 && static_cast<size_t>(first) != eps.size())
      ThrowScriptError(
          "%s: self energy and Hamiltonian do not have the same dimensions - dim(H) = %u and dim(Sigma) "
          "= %d\n",
          prefix, static_cast<unsigned>(eps.size()), static_cast<int>(first));
    R.CheckBlockSize(prefix, static_cast<long>(eps.size()));
    double eta = 0, Gamma = 0, Emin = 0, Emax = 0, dE = 0;
    lua_check(L, 4, eta);
    lua_check(L, 5, Gamma);
    lua_check(L, 6, Emin);
    lua_check(L, 7, Emax);
    lua_check(L, 8, dE);
    const size_t n = GridPointCount(prefix, Emin, Emax, dE);
    LuaCheckPointRows(prefix, double(n));
    PushSpectrumRows(L, Emin, dE, n, [&](size_t, double w) {
      return EvaluateResponseFunction(w, eta, Gamma, eps, R.records, psi);
    });
    return 1;
  });
}

}  // namespace

// Constants at namespace scope have internal linkage by default; the extern declaration in the
// included header makes this array visible to other sources. The null pair marks its end for Lua's
// registration functions.
const luaL_Reg SelfEnergyGridTovrin_functions[] = {
    {"EvaluateSelfEnergy", LuaEvaluateSelfEnergy},
    {"CalcSpectrumWithSelfEnergy", LuaCalcSpectrumWithSelfEnergy},
    {"PlotSpectrumWithSelfEnergy", LuaPlotSpectrumWithSelfEnergy},
    {nullptr, nullptr}};
