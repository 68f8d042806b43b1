// Helpers shared by the arithmetic metamethods: the names of refused left operands.
#include "script/LuaArithmeticOperands.h"

const char* LuaRefusedLeftOperandName(int type) {
  switch (type) {
    case LUA_TNONE:
    case LUA_TNIL:
      return "nil";
    case LUA_TBOOLEAN:
      return "boolean";
    case LUA_TLIGHTUSERDATA:
      return "lightuserdata";
    case LUA_TSTRING:
      return "character string";
    default:
      return nullptr;
  }
}
