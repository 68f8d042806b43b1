// Script tables read into arrays and vectors, arrays written as tables, and the reader of
// occupation-restriction lists. Readers throw ScriptError (use them inside LuaCall).
//
// The arrays returned by pointer are allocated with malloc and owned by the caller, who
// releases them with free; an empty table gives a zero-length block, never null. On an
// error nothing allocated by the reader is left behind.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <lua.hpp>
#include <new>
#include <string>
#include <vector>

#include "core/Complex.h"
#include "core/ModeLimits.h"
#include "script/LuaConvert.h"
#include "wavefunction/DeterminantRestriction.h"

// Tables of raw length n, elements 1..n read in order; not a table: "table expected". A bad
// element raises "bad argument #i to 'F' (element k: ...)" (LuaElementScope). Integer elements are
// unsigned reads (to nearest, IntegerRule::kNearest), refused outside their element type.
std::vector<int> luaL_checkarray_int(lua_State* L, int index);
std::vector<double> luaL_checkarray_double(lua_State* L, int index);
std::vector<std::string> luaL_checkarray_string(lua_State* L, int index);

uint8_t* luaL_checkarray_unit8_t(lua_State* L, int index, unsigned* n);
uint16_t* luaL_checkarray_unit16_t(lua_State* L, int index, unsigned* n);
uint32_t* luaL_checkarray_unit32_t(lua_State* L, int index, unsigned* n);
double* luaL_checkarray_double(lua_State* L, int index, unsigned* n);
// Numbers as (x, 0), Complex values as they are; anything else raises "bad argument #i to 'F'
// (element k: number or Complex expected, got ...)".
Complex16* luaL_checkarray_complex16(lua_State* L, int index, unsigned* n);
// Pointers to the interpreter's own texts (numbers converted and kept alive with the table):
// valid while the table lives and holds them, and until the running call ends whatever script
// code does with the table (LuaAnchor, script/LuaCall.h). Only the pointer block is new.
const char** luaL_checkarray_string(lua_State* L, int index, unsigned* n);

// A table of integers: every element read by the one integer reader (LuaCheckInteger) with rule
// into [lo, hi]; a bad one raises "bad argument #i to 'F' (element k: integer expected, got x (...))".
std::vector<long long> LuaCheckIntegerArray(lua_State* L, int index, IntegerRule rule, long long lo,
                                            long long hi);

// How a number of modes becomes an integer wherever a script gives one (constructors, the
// assignments op.NF and psi.NF, the counts of a restriction list): an unsigned read, to nearest.
inline constexpr IntegerRule kModeCountRule = IntegerRule::kNearest;
// A number of modes: read by kModeCountRule from 0 to limit, the operator limit unless the record
// is a wave function (kMaxWaveFunctionModes).
uint32_t LuaCheckModeCount(lua_State* L, int index, uint32_t limit = kMaxOperatorModes);

// The one reader of mode lists: a table of 0-based mode numbers read as unsigned 16-bit values, as
// luaL_checkarray_unit16_t reads them (to nearest), within [0, hi]. A mode at or past a record's
// mode count is for the caller to refuse, with its own message.
std::vector<uint16_t> LuaCheckModeList(lua_State* L, int index, long long hi = UINT16_MAX);
// A table whose every element is a mode list.
std::vector<std::vector<uint16_t>> LuaCheckModeLists(lua_State* L, int index);

// A table of userdata of type meta read into a new array (malloc) of copies of their
// records: the members stay owned by the userdata and are borrowed for the call. Another
// element raises "bad argument #i to 'F' (element k: meta expected, got ...)".
template <class T>
T* LuaCheckRecordArray(lua_State* L, int index, const char* meta, unsigned* n);
// The same as pointers into the userdata, valid until the running call ends: each userdata is
// anchored and borrowed for it (LuaBorrow, script/LuaCall.h), whatever script code does with the
// table, and no script code can change its record in place meanwhile (the copies above stay
// valid for the same reason).
template <class T>
T** LuaCheckRecordPointerArray(lua_State* L, int index, const char* meta, unsigned* n);

// Each pushes a new table with the values under 1..n.
void LuaPushArray_double(lua_State* L, const double* values, unsigned n);
void LuaPushArray_uint32_t(lua_State* L, const uint32_t* values, unsigned n);
// Numbers where the imaginary part is zero, else Complex values.
void LuaPushArray_Complex16(lua_State* L, const Complex16* values, unsigned n);
void Lua_Push_SlaterIntegral(lua_State* L, const double* values, unsigned n);
// Expects a table on top of the stack; stores in it, under the key "a b c d", a new table
// holding values[i] under the integer key kList[i]. The stack is left as it was.
void Lua_Push_SlaterIntegral(lua_State* L, const double* values, const int* kList, unsigned n, const char* a,
                             const char* b, const char* c, const char* d);

// Fills restriction from the script form {NFermion, NBoson, {mask, minocc, maxocc}, ...};
// nil gives count 0. A mask is the determinant text (one "0" or "1" per fermion mode,
// blanks allowed between them, then two hexadecimal digits per boson mode) or a table of
// NWord byte values. The arrays are new (malloc, one block per mask); on an error nothing
// is allocated and restriction is left as it was.
void luaL_setarray_DeterminatRestrictionType(lua_State* L, int index,
                                             DeterminantRestrictionType* restriction);
// Count k of the restriction list at index (1: NFermion, 2: NBoson) as the reader above reads it,
// for a caller that holds the counts against a record's before it reads the masks.
uint32_t LuaCheckRestrictionCount(lua_State* L, int index, int k);
// The same into a new record (malloc), owned by the caller together with its arrays.
DeterminantRestrictionType* luaL_checkarray_DeterminantRestrictionType(lua_State* L, int index);
// Releases the arrays that the reader allocated and leaves count 0 with null arrays.
void LuaFreeRestrictionArrays(DeterminantRestrictionType* restriction);

namespace lua_arrays_detail {
// Pointer to the record of element i (1-based) of the table at the absolute index.
void* RecordElement(lua_State* L, int index, size_t i, const char* meta);
size_t CheckedLength(lua_State* L, int index);
}  // namespace lua_arrays_detail

template <class T>
T* LuaCheckRecordArray(lua_State* L, int index, const char* meta, unsigned* n) {
  index = lua_absindex(L, index);
  const size_t length = lua_arrays_detail::CheckedLength(L, index);
  T* records = static_cast<T*>(std::malloc((length > 0 ? length : 1) * sizeof(T)));
  if (records == nullptr) throw std::bad_alloc();
  try {
    for (size_t i = 0; i < length; ++i)
      std::memcpy(static_cast<void*>(records + i), lua_arrays_detail::RecordElement(L, index, i + 1, meta),
                  sizeof(T));
  } catch (...) {
    std::free(records);
    throw;
  }
  if (n != nullptr) *n = static_cast<unsigned>(length);
  return records;
}

template <class T>
T** LuaCheckRecordPointerArray(lua_State* L, int index, const char* meta, unsigned* n) {
  index = lua_absindex(L, index);
  const size_t length = lua_arrays_detail::CheckedLength(L, index);
  T** records = static_cast<T**>(std::malloc((length > 0 ? length : 1) * sizeof(T*)));
  if (records == nullptr) throw std::bad_alloc();
  try {
    for (size_t i = 0; i < length; ++i)
      records[i] = static_cast<T*>(lua_arrays_detail::RecordElement(L, index, i + 1, meta));
  } catch (...) {
    std::free(records);
    throw;
  }
  if (n != nullptr) *n = static_cast<unsigned>(length);
  return records;
}
