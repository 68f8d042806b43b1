// The global script function Eigensystem: the lowest eigenstates of a Hermitian many-body
// operator, from starting states the script gives or from occupation restrictions.
#pragma once

#include <lua.hpp>

// The entries joined into the global function list.
extern const luaL_Reg Eigensystem_functions[];
