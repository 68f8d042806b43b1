// Matrix.Expand: a square matrix extended to a larger size with new diagonal entries.
#pragma once

#include <lua.hpp>

// "Expand", for the table Matrix.
extern const luaL_Reg MatrixExpand_functions[];
