// The script type Complex: the metatable kComplexTypeName (Complex_meta), the global table
// Complex (Complex_func), its type test and check, and the operand dispatch of its arithmetic
// metamethods.
#pragma once

#include <lua.hpp>

#include "core/Complex.h"

// True when the value at index is a Complex userdata (a plain number is not).
bool LuaIsComplex(lua_State* L, int index);
// The same test; when it holds, the value is also copied to *value.
bool LuaIsComplex(lua_State* L, int index, Complex16* value);
// The value held by the Complex userdata at index; throws ScriptError (the standard argument
// error, "<type name> expected, got <type>") for any other value, numbers included. Use inside
// LuaCall.
Complex16* LuaCheckComplex(lua_State* L, int index);

// The five binary operators of the metamethods, in the order + - * / ^.
enum class ComplexOp { kAdd, kSub, kMul, kDiv, kPow };

// "plus", "minus", "multiplied with", "divided by", "to the power".
const char* ComplexOpVerb(ComplexOp op);

// Pushes the result of z op (the value at index) for a userdata of another script type. The
// dispatch calls it only for the operators its branch accepts; it throws ScriptError.
using ComplexOperandHandler = void (*)(lua_State* L, ComplexOp op, Complex16 z, int index);

// One script type that takes part in the arithmetic with Complex as second operand.
struct ComplexUserdataBranch {
  const char* meta;               // registered metatable name
  const char* refusedName;        // its name in the refusal message
  unsigned accepted;              // bit (1 << op) for each operator the handler takes
  ComplexOperandHandler handler;  // called for the accepted operators
};

// Pushes the result of the expression (value at a) op (value at b) where one operand is a
// Complex, with the whole operand dispatch (numbers, Complex, tables, other types). Throws
// ScriptError (call it inside LuaCall).
void LuaComplexArith(lua_State* L, ComplexOp op, int a, int b);
