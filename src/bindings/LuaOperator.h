// The operator script type (metatable kOperatorTypeName): a userdata holding one OperatorType
// record by value, its arithmetic, fields and methods, its type test and check, and the helpers
// that constructors use to hand an operator to the script.
#pragma once

#include <lua.hpp>
#include <string>

#include "operator/Operator.h"

// The metatable entries registered under kOperatorTypeName.
extern const luaL_Reg Operator_meta[];

// Pushes a new operator userdata holding an empty released record (no tables) and
// returns the record. The finaliser is in place before the record acquires anything, so a
// constructor fills the record in place and an error half-way leaks nothing.
OperatorType* LuaPushOperator(lua_State* L);

// True when the value at index is an operator userdata (its record may have been released).
bool LuaIsOperator(lua_State* L, int index);

// The record of the operator userdata at index; throws ScriptError (the standard argument
// error) for another value and for a released record without tables. Use inside LuaCall.
OperatorType* LuaCheckOperator(lua_State* L, int index);
// The same for a function that changes the operator in place: refused while a running call has
// borrowed it (LuaCheckWritable, script/LuaConvert.h).
OperatorType* LuaCheckOperatorForWriting(lua_State* L, int index);

// Reads a table of operators into a new array of records. Elements are borrowed copies of the
// userdata's records, except that an operator given a second time is replaced by a deep copy
// of its first occurrence, so that no two elements share term tables (a function that changes
// one element must not change another). Release with LuaFreeOperatorArray. Use inside LuaCall.
OperatorType* luaL_checkarray_OperatorType(lua_State* L, int index, unsigned* n);
// Frees the deep copies among the n elements (those whose term tables are not the ones of the
// userdata at the same position of the table at index) and the array itself. Call it before
// the script function returns, with the same table.
void LuaFreeOperatorArray(lua_State* L, int index, OperatorType* ops, unsigned n);

// The text of tostring(O): the readable printout of the operator.
std::string OperatorText(const OperatorType& op);
