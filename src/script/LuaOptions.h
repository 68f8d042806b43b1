// Option lists: the last argument of many script functions, {{"Name", value}, ...},
// matched without regard to case against the settings a function declares, each value
// converted by its declared type and written into the caller's variable.
//
// Like the other readers, these throw ScriptError: call them inside LuaCall.
#pragma once

#include <cstdint>
#include <lua.hpp>

// One declared option. A declaration is an array ended by an entry whose name is null;
// each destination holds its default before the call.
//
// Type names and destinations: "char*" const char* (the interpreter's text, valid while
// the calling script function runs), "int" int32_t, "uint32_t", "uint16_t", "uint8_t",
// "double", "bool" (one byte; true unless nil or false), "array-uint32_t-3" uint32_t* (new
// block of three owned by the caller, null for another length), "DeterminantRestrictionType",
// "Vector" (LuaOptionsVector).
//
// An integer option is read as the interpreter's luaL_checkinteger reads it (a fraction cut
// toward zero: 169.99999999999997 gives 169) within its type's range, and within [min, max] where
// the declaration sets min <= max (for a count, a size or an index); NaN, the infinities and
// values outside are refused with the argument error of LuaCheckInteger, naming the option, never
// wrapped. The elements of "array-uint32_t-3" are unsigned reads (to nearest), refused alike.
struct LuaOptionsType {
  const char* name;
  const char* type;
  void* destination;
  long long min = 0;
  long long max = -1;  // max < min: the type's range alone
};

// Destination of a "Vector" option: a list of numbers or Complex values read by
// luaL_checkVector (bindings/LuaMatrix.h). The data are doubles (QComplex 0, every
// imaginary part negligible against its real part) or Complex16 pairs (QComplex 1), in a
// new block (malloc) owned by the caller. The destination must hold no block before the
// call (count 0, data null).
struct LuaOptionsVector {
  uint32_t count;
  uint32_t QComplex;
  void* data;
};

// 1 when the value is a table whose elements 1..n are tables of raw length 2 with a
// string first; an empty table gives 1. The stack is left as found.
int LuaTestOptionsList(lua_State* L, int index);

// Applies the option list at index to the declaration; 0 when done, 1 when the memory
// for the error text cannot be had.
int LuaCheckOptions(lua_State* L, int index, LuaOptionsType* options);

// The value at index read as the named type, in a new block (malloc) that the caller
// owns; "char*" gives the interpreter's text, "array-uint32_t-3" the array or null. Integers
// are read and refused as option values are.
void* LuaReturnVariableType(lua_State* L, int index, const char* typeName);

// Looks one option up by exact name without raising errors for the list's shape: null
// when absent, else the last matching pair's value as LuaReturnVariableType gives it.
void* LuaFindOptionsInTable(lua_State* L, int index, const char* name, const char* typeName);

// Pushes a new table with every key/value pair of the table at index (values shared).
int shallowtablecopy(lua_State* L, int index);
