// The global script functions on finished operators: onsite energies (OperatorSetOnsiteEnergy,
// OperatorSetTrace), Rotate, MeanFieldOperator, MeanFieldGroundState and OperatorToMatrix.
#pragma once

#include <lua.hpp>

extern const luaL_Reg OperatorFunctions_functions[];
