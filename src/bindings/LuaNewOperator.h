// The global script function NewOperator: operators from term lists and, by name, from the
// builders of the operator families.
#pragma once

#include <lua.hpp>

// The global functions of the operator constructors, joined into the global function list.
extern const luaL_Reg NewOperator_functions[];
