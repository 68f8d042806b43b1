// PartialOperator, PartialMeanFieldOperator, DeterminantString, Dasok.PrepareOperatorForEmptyOrbitals,
// Tovrin.ReduceOperator, Tovrin.LinCombine and Tovrin.BraketList: argument checks around the
// operator selections, the mean-field decoupling, the union-basis adds and the list kernel.
#include "bindings/LuaOperatorUtilities.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bindings/LuaMatrix.h"
#include "bindings/LuaOperator.h"
#include "bindings/LuaWavefunction.h"
#include "core/CompactMatrix.h"
#include "core/Matrix.h"
#include "core/Owned.h"
#include "kernels/MatrixElements.h"
#include "operator/MeanField.h"
#include "operator/OperatorRotation.h"
#include "script/ContainerConvert.h"
#include "script/LuaArrays.h"
#include "script/LuaCall.h"
#include "script/LuaConvert.h"
#include "script/LuaLayer.h"
#include "script/LuaOptions.h"
#include "script/ScriptTypeNames.h"
#include "wavefunction/WaveFunctionArithmetic.h"
#include "wavefunction/WaveFunctionNorms.h"

namespace {

// Reads one record or a table of them into a vector. A value that is not a table goes through
// check and gives a vector of one; a table goes through LuaCheckRecordArray, which reports its
// length in n. Callers can then loop over the result without caring which form the script used.
template <class T>
std::vector<T> CheckRecordList(lua_State* L, int index, const char* meta, T* (*check)(lua_State*, int)) {
  if (!lua_istable(L, index)) return {*check(L, index)};
  unsigned n = 0;
  // The array is only a stepping stone: its n records are copied into the returned vector before
  // MallocOwned releases it at the end of the scope. The copies are plain struct copies, so any
  // pointers in them still refer to the script's own objects.
  MallocOwned<T[]> records(LuaCheckRecordArray<T>(L, index, meta, &n));
  return std::vector<T>(records.get(), records.get() + n);
}

// A list of mode indices as the script wrote them: one number, or a table of numbers. Each is an
// unsigned read (to nearest, as the index lists of the other functions are); NaN, the infinities
// and negative values are refused, and large values are kept whole so that they are reported as
// written instead of wrapping into a mode.
using IndexValues = std::vector<double>;

double CheckIndexValue(lua_State* L, int index) {
  return static_cast<double>(LuaCheckInteger(L, index, IntegerRule::kNearest, 0, kLargestExactInteger));
}

IndexValues CheckIndexValues(lua_State* L, int index) {
  // The loop below pushes elements on the stack, and a relative index such as -1 would then name
  // the pushed element instead of the table.
  index = lua_absindex(L, index);
  if (!lua_istable(L, index)) return {CheckIndexValue(L, index)};
  IndexValues values(lua_rawlen(L, index));
  for (size_t i = 0; i < values.size(); ++i) {
    // Lua arrays start at 1, so the scope and the read both use i + 1 for values[i].
    const LuaElementScope element(L, index, i + 1);
    lua_rawgeti(L, index, static_cast<int>(i + 1));
    values[i] = CheckIndexValue(L, -1);
    lua_pop(L, 1);
  }
  return values;
}

// The mode numbers among the indices: an index past the 16-bit mode range names no mode of any
// operator or determinant, so dropping it leaves every selection unchanged.
std::vector<uint16_t> ModeNumbers(const IndexValues& values) {
  std::vector<uint16_t> modes;
  // The bound is tested before the cast because converting a double outside the range of uint16_t
  // is undefined. Order and duplicates are kept: {3, 70000, 0, 3} gives {3, 0, 3}.
  for (double v : values)
    if (v <= 65535.0) modes.push_back(static_cast<uint16_t>(v));
  return modes;
}

std::vector<uint16_t> CheckIndices(lua_State* L, int index) {
  return ModeNumbers(CheckIndexValues(L, index));
}

// A list of index sets: a number is one set of one mode; in a table a number entry is a set of
// one mode and a table entry a set of several.
std::vector<IndexValues> CheckIndexSets(lua_State* L, int index) {
  index = lua_absindex(L, index);
  // A bare 3 gives {{3}}. In a table each entry becomes its own set, so {1, 2} gives the two sets
  // {1} and {2}, while {{1, 2}} gives one set of two modes and {1, {2, 3}} gives {1} and {2, 3}.
  if (!lua_istable(L, index)) return {CheckIndexValues(L, index)};
  std::vector<IndexValues> sets(lua_rawlen(L, index));
  for (size_t i = 0; i < sets.size(); ++i) {
    const LuaElementScope element(L, index, i + 1);
    lua_rawgeti(L, index, static_cast<int>(i + 1));
    // The entry was just pushed, so the stack top is its absolute index. CheckIndexValues accepts
    // it as a number or as a table and leaves the stack height as it was, so the pop removes
    // exactly this entry.
    sets[i] = CheckIndexValues(L, lua_gettop(L));
    lua_pop(L, 1);
  }
  return sets;
}

// Takes the values as doubles, before ModeNumbers narrows them, so that an index such as 70000 is
// still there to be reported. With NFermion = 4, index 3 passes and index 4 is reported against
// [0,3]. The lists themselves are not changed.
void WarnIndicesOutside(lua_State* L, const std::vector<IndexValues>& sets, uint32_t NFermion) {
  for (const IndexValues& set : sets)
    for (double k : set)
      if (k >= NFermion)
        luaL_warning(L, "Index %f is not within [0,NF-1]=[0,%d].\n", k, static_cast<int>(NFermion) - 1);
}

// Fills the whole array with zeros, which makes the name an empty string. The sizeof is right only
// while Name is an array inside the struct; for a pointer it would give the size of the pointer.
void ClearName(OperatorType* O) {
  std::memset(O->Name, 0, sizeof(O->Name));
}

// Turns the index sets and the mode word into a list of mode sets and a predicate, then lets
// extractPartialOperator build a new operator from them. The arguments are all checked before the
// result is created.
int LuaPartialOperator(lua_State* L) {
  return LuaCall(L, "PartialOperator", [&] {
    const int nargs = lua_gettop(L);
    if (nargs != 3)
      ThrowScriptError(
          "PartialOperator called with %d arguments. Operator, List of (list of) Indices and mode "
          "expected.\n",
          nargs);
    OperatorType* O = LuaCheckOperator(L, 1);
    const std::vector<IndexValues> values = CheckIndexSets(L, 2);
    WarnIndicesOutside(L, values, O->NFermion);
    ModeSets sets;
    for (const IndexValues& set : values) sets.push_back(ModeNumbers(set));
    std::string mode;
    lua_check(L, 3, mode);
    // The mode word is compared exactly, so "Include" is refused. The last branch raises an error,
    // which means predicate is set whenever the extraction below is reached.
    TermPredicate predicate = nullptr;
    if (mode == "include")
      predicate = isCrAnIncluded;
    else if (mode == "exclude")
      predicate = isCrAnExcluded;
    else if (mode == "conserve")
      predicate = isCrAnConservesSubspaceOccupation;
    else
      ThrowScriptError(
          "PartialOperator called with unrecognised mode \"%s\".\n Mode should be \"include\", \"exclude\", "
          "or "
          "\"conserve\"\n",
          mode.c_str());
    // The new operator is on the stack from here on and is filled in place; returning 1 hands that
    // same value to the script.
    OperatorType* result = LuaPushOperator(L);
    if (extractPartialOperator(O, result, sets, predicate) != 0)
      ThrowEngineFailure("Error in PartialOperator: the partial operator could not be formed\n");
    // Done after the extraction, so that it also removes a name written while the result was being
    // filled.
    ClearName(result);
    return 1;
  });
}

// Lets a unique_ptr release a matrix through LuaFreeMatrixType, so that the matrix is also freed
// when a later check leaves the function by an exception.
struct MatrixDeleter {
  void operator()(MatrixType* m) const { LuaFreeMatrixType(m); }
};

int LuaPartialMeanFieldOperator(lua_State* L) {
  return LuaCall(L, "PartialMeanFieldOperator", [&] {
    const int nargs = lua_gettop(L);
    OperatorType* O = LuaCheckOperator(L, 1);
    std::unique_ptr<MatrixType, MatrixDeleter> rho(luaL_checkMatrix(L, 2));
    const IndexValues indices = CheckIndexValues(L, 3);
    if (nargs != 3 && nargs != 4)
      ThrowScriptError(
          "MeanFieldOperator called with %d arguments. Three or four expected, Operator, Density Matrix, "
          "List "
          "of Indices and optional Options.\n",
          nargs);
    // Stays false when the script passes no options table.
    bool selfInteraction = false;
    if (nargs == 4) {
      LuaOptionsType options[] = {{"AddDFTSelfInteraction", "bool", &selfInteraction},
                                  {nullptr, nullptr, nullptr}};
      LuaCheckOptions(L, 4, options);
    }
    // The matrix must have one row and one column for each fermion mode of the operator: an
    // operator with 4 modes needs a 4 x 4 matrix, even if the index list names only two of them.
    if (rho->Ni != O->NFermion || rho->Nj != O->NFermion)
      ThrowScriptError(
          "Error in PartialMeanFieldOperator: the density matrix has %u x %u elements, the operator %u "
          "fermion "
          "modes\n",
          rho->Ni, rho->Nj, O->NFermion);
    // The warning uses the values as written; the next line drops those that do not fit a 16-bit
    // mode.
    WarnIndicesOutside(L, {indices}, O->NFermion);
    const std::vector<uint16_t> modes = ModeNumbers(indices);
    OperatorType* result = LuaPushOperator(L);
    if (partialMeanFieldOperator(*O, result, *rho, modes, selfInteraction) != 0)
      ThrowEngineFailure("Error in PartialMeanFieldOperator: the mean-field operator could not be formed\n");
    ClearName(result);
    return 1;
  });
}

// Tests only the form of the argument, leaving the range of the values to CheckIndices. Because
// lua_type is compared, a string such as "3" does not count as a number, although Lua could
// convert it. An empty table passes.
bool IsIndexList(lua_State* L, int index) {
  if (lua_type(L, index) == LUA_TNUMBER) return true;
  if (!lua_istable(L, index)) return false;
  const size_t n = lua_rawlen(L, index);
  for (size_t i = 1; i <= n; ++i) {
    lua_rawgeti(L, index, static_cast<int>(i));
    const bool number = lua_type(L, -1) == LUA_TNUMBER;
    lua_pop(L, 1);
    if (!number) return false;
  }
  return true;
}

int LuaPrepareOperatorForEmptyOrbitals(lua_State* L) {
  return LuaCall(L, "PrepareOperatorForEmptyOrbitals", [&] {
    const int nargs = lua_gettop(L);
    if (nargs != 2 && nargs != 3)
      ThrowScriptError(
          "Error: PrepareOperatorForEmptyOrbitals called with %d arguments, 2 or 3 expected, Operator, list "
          "of "
          "indices and optional minimal length!",
          nargs);
    if (!LuaIsOperator(L, 1))
      ThrowScriptError("Error in PrepareOperatorForEmptyOrbitals: First argument should be an operator!");
    if (!IsIndexList(L, 2))
      ThrowScriptError(
          "Error in PrepareOperatorForEmptyOrbitals: Second argument should be an list of indices!");
    OperatorType* O = LuaCheckOperator(L, 1);
    const std::vector<uint16_t> modes = CheckIndices(L, 2);
    // The minimal length used when the script gives only two arguments.
    unsigned length = 1;
    if (nargs == 3) lua_check(L, 3, length);
    OperatorType* result = LuaPushOperator(L);
    // PrepareOperatorForEmptyOrbitals works on the operator it is given, so it gets a copy and the
    // script's own operator stays as it was.
    if (OperatorCopy(result, *O) != 0)
      ThrowScriptError("Error in PrepareOperatorForEmptyOrbitals: the operator could not be copied\n");
    if (PrepareOperatorForEmptyOrbitals(result, modes, length) != 0)
      ThrowEngineFailure("Error in PrepareOperatorForEmptyOrbitals: the operator could not be prepared\n");
    return 1;
  });
}

// Builds the reduced operator in a new script value from the operator and one flat list of modes.
// Unlike the partial operators, it gives no warning for indices outside the operator's modes.
int LuaReduceOperator(lua_State* L) {
  return LuaCall(L, "ReduceOperator", [&] {
    OperatorType* O = LuaCheckOperator(L, 1);
    const std::vector<uint16_t> modes = CheckIndices(L, 2);
    OperatorType* result = LuaPushOperator(L);
    if (ReduceOperator(*O, result, modes) != 0)
      ThrowEngineFailure("Error in ReduceOperator: the reduced operator could not be formed\n");
    return 1;
  });
}

int LuaDeterminantString(lua_State* L) {
  return LuaCall(L, "DeterminantString", [&] {
    const int nargs = lua_gettop(L);
    if (nargs < 2)
      ThrowScriptError(
          "DeterminantString called with %d arguments. Number of Fermions and one or several Lists of "
          "Indices "
          "expected.\n",
          nargs);
    // Mode numbers are 16-bit, so no determinant has more modes.
    const long long NF = LuaCheckIntegerInRange(L, 1, 0, kMaxWaveFunctionModes);
    // The indices of all arguments after the first are pooled here, so a mode named twice, in one
    // list or in two, is occupied once. DeterminantString(4, 0, {2, 2}) gives "1010".
    std::set<uint16_t> occupied;
    for (int arg = 2; arg <= nargs; ++arg)
      for (double k : CheckIndexValues(L, arg)) {
        // This test keeps both the cast and the later text[k] in range. When NF is 0 no index
        // passes it, and the result is an empty string.
        if (k < static_cast<double>(NF)) {
          occupied.insert(static_cast<uint16_t>(k));
        } else {
          std::printf("\nWarning: Index %.0f is not within [0,NF-1]=[0,%d].\n", k, static_cast<int>(NF) - 1);
          std::fflush(stdout);
        }
      }
    // Character k stands for mode k, counted from the left, and starts as '0' for an empty mode.
    std::string text(static_cast<size_t>(NF), '0');
    for (uint16_t k : occupied) text[k] = '1';
    lua_push(L, text);
    return 1;
  });
}

// Adds up coefficient times wavefunction over the two lists and normalises the sum. Only as many
// wavefunctions are used as there are coefficients: three states with {1, 2} combine the first two
// and ignore the third.
int LuaLinCombine(lua_State* L) {
  return LuaCall(L, "LinCombine", [&] {
    const std::vector<WaveFunctionType> psis = LuaCheckWaveFunctionList(L, 1);
    std::vector<double> coefficients;
    lua_check(L, 2, coefficients);
    if (psis.empty() || coefficients.empty())
      ThrowScriptError(
          "Error in LinCombine: the list of wavefunctions and the list of coefficients must not be "
          "empty\n");
    if (coefficients.size() > psis.size())
      ThrowScriptError("Error in LinCombine: %zu coefficients given for %zu wavefunctions\n",
                       coefficients.size(), psis.size());
    const WaveFunctionType& first = psis[0];
    // Only the wavefunctions that will be added are compared with the first; one without a
    // coefficient may have other mode counts.
    for (size_t k = 1; k < coefficients.size(); ++k)
      if (psis[k].NFermion != first.NFermion || psis[k].NBoson != first.NBoson)
        ThrowScriptError(
            "Error in LinCombine: wavefunction %zu has %u fermion and %u boson modes, the first %u fermion "
            "and "
            "%u boson modes\n",
            k + 1, psis[k].NFermion, psis[k].NBoson, first.NFermion, first.NBoson);
    WaveFunctionType* result = LuaPushWaveFunction(L);
    // These fields describe the result's layout and are set before WaveFunctionInit is called on
    // it.
    result->QComplex = first.QComplex;
    result->NFermion = first.NFermion;
    result->NBoson = first.NBoson;
    result->NBitsKey = first.NBitsKey;
    if (WaveFunctionInit(result) != 0) ThrowScriptError("Error in LinCombine: out of memory\n");
    for (size_t k = 0; k < coefficients.size(); ++k)
      if (WaveFunctionAddMultipliedUnionBasis(result, psis[k], coefficients[k]) != 0)
        ThrowScriptError("Error in LinCombine: out of memory when adding two wavefunctions\n");
    // Normalising once, after the last addition, keeps the ratios between the coefficients. Their
    // common positive factor drops out, so {1, 1} and {2, 2} describe the same state.
    WaveFunctionNormalize(result);
    return 1;
  });
}

int LuaBraketList(lua_State* L) {
  return LuaCall(L, "BraketList", [&] {
    const WaveFunctionType psi = *LuaCheckWaveFunction(L, 1);
    // LuaCheckOperatorList would also take a single operator; this check insists on a table.
    LuaCheckType(L, 2, LUA_TTABLE);
    const std::vector<OperatorType> ops = LuaCheckOperatorList(L, 2);
    const OperatorType O = *LuaCheckOperator(L, 3);
    LuaCheckSameModes(O, psi, "BraketList");
    // One complex input, be it the state, O or an operator in the list, is enough to make the
    // result matrix complex.
    bool complex = psi.QComplex != 0 || O.QComplex != 0;
    // Holds pointers into ops, which must therefore stay alive and unchanged in size until the
    // kernel call has returned.
    std::vector<OperatorType*> list;
    for (const OperatorType& A : ops) {
      LuaCheckSameModes(A, psi, "BraketList");
      complex = complex || A.QComplex != 0;
      list.push_back(const_cast<OperatorType*>(&A));
    }
    const uint32_t n = static_cast<uint32_t>(ops.size());
    Owned<CompactMatrixType, FreeCompactMatrix> brakets, second;
    // The dimensions, and the complex flag of brakets, are set before InitCompactMatrix is called.
    // A list of three operators gives 3 x 3 matrices.
    brakets->Ni = brakets->Nj = second->Ni = second->Nj = n;
    brakets->IsComplex = complex ? 1 : 0;
    if (InitCompactMatrix(brakets.get()) != 0 || InitCompactMatrix(second.get()) != 0)
      ThrowScriptError("Error in BraketList: out of memory\n");
    if (PsiOppListOperatorOppListPsi(psi, list, O, brakets.get()) != 0)
      ThrowEngineFailure("Error in BraketList: the matrix elements could not be computed\n");
    std::printf("Done\n");
    std::fflush(stdout);
    brakets->NotOwned = true;
    second->NotOwned = true;
    // The order of the pushes is the order of the script's return values: brakets first, then
    // second.
    lua_push(L, brakets.get());
    lua_push(L, second.get());
    return 2;
  });
}

}  // namespace

// Makes the index absolute and supplies the type name and the single-value reader for
// wavefunctions. A caller that needs at least one state has to test for an empty list itself, as
// LuaLinCombine does.
std::vector<WaveFunctionType> LuaCheckWaveFunctionList(lua_State* L, int index) {
  return CheckRecordList<WaveFunctionType>(L, lua_absindex(L, index), kWaveFunctionTypeName,
                                           LuaCheckWaveFunction);
}

std::vector<OperatorType> LuaCheckOperatorList(lua_State* L, int index) {
  return CheckRecordList<OperatorType>(L, lua_absindex(L, index), kOperatorTypeName, LuaCheckOperator);
}

// New entries go before the null pair, which marks the end of the list. A const object at
// namespace scope is local to its source file by default; the extern declaration in the included
// header is what makes these tables visible to the code that registers them.
const luaL_Reg OperatorUtilities_functions[] = {{"PartialOperator", LuaPartialOperator},
                                                {"PartialMeanFieldOperator", LuaPartialMeanFieldOperator},
                                                {"DeterminantString", LuaDeterminantString},
                                                {nullptr, nullptr}};
const luaL_Reg OperatorUtilitiesDasok_functions[] = {
    {"PrepareOperatorForEmptyOrbitals", LuaPrepareOperatorForEmptyOrbitals}, {nullptr, nullptr}};
const luaL_Reg OperatorUtilitiesTovrin_functions[] = {{"ReduceOperator", LuaReduceOperator},
                                                      {"LinCombine", LuaLinCombine},
                                                      {"BraketList", LuaBraketList},
                                                      {nullptr, nullptr}};
