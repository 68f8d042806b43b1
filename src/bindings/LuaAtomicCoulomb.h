// Atomic Coulomb operators on interpolating functions for the script: NewOperator("AtomicU", ...),
// NewOperator("ContinuumU", ...), and Tovrin.AUcons, Tovrin.AUconsOs, Tovrin.ListU and
// Tovrin.CreateContinuumSlaterIntegrals.
#pragma once

#include <cstddef>
#include <lua.hpp>
#include <vector>

#include "radial/InterpolatingFunction.h"

// Arguments after the name: NF, index table, radial functions, ... (see the forms in the source).
// B-spline radial functions take the B-spline integrals (options "conserve", "1P-Operator",
// "Nweights"); others go to the general builders.
int LuaOperatorNewAtomicU(lua_State* L);
// Arguments after the name: NF, index table, large, small (relativistic) or NF, index table,
// functions (non-relativistic).
int LuaOperatorNewContinuumU(lua_State* L);

// The count rule of radial functions against index lists (or shells), named by counted in the
// messages: more functions warn, fewer raise a script error.
void CheckRadialFunctionCount(const char* counted, int functions, int indices);
// Raises "<refusal> <which> function i is given on r = ..." for the first of the first `used`
// functions whose knots do not reach over the whole grid (an ascending list of points): evaluated
// off its knots a function is extrapolated or not a number. Use inside LuaCall.
void CheckRadialFunctionsOnGrid(const char* refusal,
                                const std::vector<Interpolation::InterpolatingFunction*>& functions,
                                std::size_t used, const std::vector<double>& grid, const char* which);

// The kappas at index: a list of integers, or one integer as a list of one; each whole, within
// +-65535 and taken as a signed 16-bit value (65535 is -1), as the kappa lists are stored. Use
// inside LuaCall.
std::vector<int> ReadKappas(lua_State* L, int index);

// "AUcons", "AUconsOs", "ListU" and "CreateContinuumSlaterIntegrals", for the table Tovrin.
extern const luaL_Reg AtomicCoulombTovrin_functions[];
