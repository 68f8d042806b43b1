// Dasok.TensorProduct and Tovrin.BasisChange: products of two states or lists of states, and
// normalised linear combinations of a list of states with the rows of a coefficient matrix.
#include "bindings/LuaWaveFunctionProducts.h"

#include <omp.h>

#include <vector>

#include "bindings/LuaWavefunction.h"
#include "core/Complex.h"
#include "core/ParallelWork.h"
#include "script/LuaCall.h"
#include "script/LuaComplex.h"
#include "wavefunction/WaveFunctionLists.h"

namespace {

// Records made here until userdata take them over; the rest are released when the scope ends.
struct OwnedRecords {
  std::vector<WaveFunctionType> records;
  ~OwnedRecords() {
    for (WaveFunctionType& r : records) WaveFunctionFree(&r);
  }
  void Push(lua_State* L) {
    LuaPushTable_WaveFunctionType(L, records.data(), static_cast<unsigned>(records.size()));
    records.clear();
  }
};

// True when the value at index is a state or a non-empty table of states only.
bool IsStates(lua_State* L, int index) {
  if (LuaIsWaveFunction(L, index)) return true;
  if (lua_type(L, index) != LUA_TTABLE) return false;
  const size_t n = lua_rawlen(L, index);
  if (n == 0) return false;
  for (size_t i = 1; i <= n; ++i) {
    lua_rawgeti(L, index, static_cast<int>(i));
    const bool is = LuaIsWaveFunction(L, -1) && LuaCheckWaveFunction(L, -1) != nullptr;
    lua_pop(L, 1);
    if (!is) return false;
  }
  return true;
}

// Shallow copies of the state or the states at index (which IsStates accepted).
std::vector<WaveFunctionType> CheckStates(lua_State* L, int index) {
  if (LuaIsWaveFunction(L, index)) return {*LuaCheckWaveFunction(L, index)};
  std::vector<WaveFunctionType> states(lua_rawlen(L, index));
  for (size_t i = 0; i < states.size(); ++i) {
    lua_rawgeti(L, index, static_cast<int>(i) + 1);
    states[i] = *LuaCheckWaveFunction(L, -1);
    lua_pop(L, 1);
  }
  return states;
}

void RefuseBosons(const std::vector<WaveFunctionType>& states) {
  for (const WaveFunctionType& psi : states)
    if (psi.NBoson != 0)
      ThrowScriptError("One of the Wavefunctions contains bosonic states, this is not yet implemented.");
}

void RefuseTooManyModes(const WaveFunctionType& a, const WaveFunctionType& b) {
  const unsigned long long modes = static_cast<unsigned long long>(a.NFermion) + b.NFermion;
  if (modes > kMaxProductModes)
    ThrowScriptError("Error: TensorProduct of states on %u and %u modes exceeds the limit of %u modes.",
                     a.NFermion, b.NFermion, kMaxProductModes);
}

int LuaTensorProduct(lua_State* L) {
  return LuaCall(L, "TensorProduct", [&] {
    const int nargs = lua_gettop(L);
    if (nargs != 2)
      ThrowScriptError("Error: TensorProduct called with %d arguments, exactly 2 expected.", nargs);
    if (LuaIsWaveFunction(L, 1) && LuaIsWaveFunction(L, 2)) {
      const WaveFunctionType a = *LuaCheckWaveFunction(L, 1);
      const WaveFunctionType b = *LuaCheckWaveFunction(L, 2);
      RefuseBosons({a, b});
      RefuseTooManyModes(a, b);
      WaveFunctionType* out = LuaPushWaveFunction(L);
      if (WaveFunctionTensorProduct(a, b, out) != 0) ThrowScriptError("Error: TensorProduct failed.");
      return 1;
    }
    if (!IsStates(L, 1) || !IsStates(L, 2))
      ThrowScriptError("Error: TensorProduct called with unknown or unimplemented type.");
    const std::vector<WaveFunctionType> a = CheckStates(L, 1);
    const std::vector<WaveFunctionType> b = CheckStates(L, 2);
    RefuseBosons(a);
    RefuseBosons(b);
    for (const WaveFunctionType& x : a)
      for (const WaveFunctionType& y : b) RefuseTooManyModes(x, y);
    const int64_t nb = static_cast<int64_t>(b.size());
    const int64_t total = static_cast<int64_t>(a.size()) * nb;
    OwnedRecords products;
    products.records.assign(static_cast<size_t>(total), WaveFunctionType{});
    // Each product inserts one determinant per pair of elements.
    int64_t work = 0;
    for (const WaveFunctionType& x : a)
      for (const WaveFunctionType& y : b) work += int64_t(x.N) * y.N;
    int failed = 0;
#pragma omp parallel reduction(| : failed) if (ParallelWorth(work))
    {
      int64_t first = 0, count = 0;
      WaveFunctionStaticSplit(total, omp_get_num_threads(), omp_get_thread_num(), &first, &count);
      for (int64_t k = first; k < first + count; ++k)
        failed |= WaveFunctionTensorProduct(a[k / nb], b[k % nb], &products.records[k]);
    }
    if (failed != 0) ThrowScriptError("Error: TensorProduct failed.");
    products.Push(L);
    return 1;
  });
}

// Rows of plain numbers only.
bool IsRealRows(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TTABLE) return false;
  const size_t n = lua_rawlen(L, index);
  bool ok = true;
  for (size_t i = 1; i <= n && ok; ++i) {
    lua_rawgeti(L, index, static_cast<int>(i));
    ok = lua_type(L, -1) == LUA_TTABLE;
    for (size_t j = 1, m = ok ? lua_rawlen(L, -1) : 0; j <= m && ok; ++j) {
      lua_rawgeti(L, -1, static_cast<int>(j));
      ok = lua_type(L, -1) == LUA_TNUMBER;
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
  }
  return ok;
}

// Rows of numbers and Complex values; false when any entry is something else.
bool ReadComplexRows(lua_State* L, int index, std::vector<std::vector<Complex16>>* rows) {
  if (lua_type(L, index) != LUA_TTABLE) return false;
  rows->assign(lua_rawlen(L, index), {});
  for (size_t i = 0; i < rows->size(); ++i) {
    lua_rawgeti(L, index, static_cast<int>(i) + 1);
    if (lua_type(L, -1) != LUA_TTABLE) {
      lua_pop(L, 1);
      return false;
    }
    std::vector<Complex16>& row = (*rows)[i];
    row.assign(lua_rawlen(L, -1), Complex16{0, 0});
    for (size_t j = 0; j < row.size(); ++j) {
      lua_rawgeti(L, -1, static_cast<int>(j) + 1);
      const bool ok = lua_type(L, -1) == LUA_TNUMBER ? (row[j] = Complex16{lua_tonumber(L, -1), 0}, true)
                                                     : LuaIsComplex(L, -1, &row[j]);
      lua_pop(L, 1);
      if (!ok) {
        lua_pop(L, 1);
        return false;
      }
    }
    lua_pop(L, 1);
  }
  return true;
}

std::vector<std::vector<double>> CheckRealRows(lua_State* L, int index) {
  std::vector<std::vector<double>> rows(lua_rawlen(L, index));
  for (size_t i = 0; i < rows.size(); ++i) {
    lua_rawgeti(L, index, static_cast<int>(i) + 1);
    rows[i].resize(lua_rawlen(L, -1));
    for (size_t j = 0; j < rows[i].size(); ++j) {
      lua_rawgeti(L, -1, static_cast<int>(j) + 1);
      rows[i][j] = lua_tonumber(L, -1);
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
  }
  return rows;
}

int LuaBasisChange(lua_State* L) {
  return LuaCall(L, "BasisChange", [&] {
    if (!IsStates(L, 1))
      ThrowScriptError("Error in BasisChange: First argument should be a list of wavefunctions!");
    const std::vector<WaveFunctionType> list = CheckStates(L, 1);
    for (const WaveFunctionType& psi : list)
      if (psi.NFermion != list[0].NFermion || psi.NBoson != list[0].NBoson)
        ThrowScriptError(
            "Error in BasisChange: the wavefunctions of the list must have the same number of fermions and "
            "bosons!");
    OwnedRecords out;
    int failed;
    std::vector<std::vector<Complex16>> complexRows;
    if (IsRealRows(L, 2))
      failed = rotatePsiList(list, CheckRealRows(L, 2), &out.records);
    else if (ReadComplexRows(L, 2, &complexRows))
      failed = rotatePsiList(list, complexRows, &out.records);
    else
      ThrowScriptError("Error in LuaBasisChange: Unrecognised type of rotation matrix!");
    if (failed != 0) ThrowScriptError("Error in BasisChange: not able to form the new wavefunctions!");
    out.Push(L);
    return 1;
  });
}

}  // namespace

const luaL_Reg WaveFunctionProductsDasok_functions[] = {{"TensorProduct", LuaTensorProduct},
                                                        {nullptr, nullptr}};
const luaL_Reg WaveFunctionProductsTovrin_functions[] = {{"BasisChange", LuaBasisChange}, {nullptr, nullptr}};
