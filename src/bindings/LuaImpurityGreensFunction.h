// ImpurityGreensFunction: the script side of the Green's function of an impurity coupled to a
// hybridisation function (its arguments and options are checked; the computation behind it is
// not available), and the release of self-energy arrays.
#pragma once

#include <lua.hpp>

#include "greens/ResponseFunction.h"
#include "operator/Operator.h"
#include "spectra/Spectra.h"

// Releases count entries of three parallel arrays (malloc) and the arrays: the operator list of
// an entry (one malloc block; the operators themselves are not touched) and a Green's function
// with an upper-case letter (form, grid and record); borrowed Green's functions and the spectra
// are left alone. Null arrays and entries are skipped. 0.
int FreeSelfEnergyArrayFromLua(unsigned count, OperatorType** operators, SpectraTypeArray** spectra,
                               ResponsefunctionType** greens);

// ImpurityGreensFunction(H, G, psi | count, T | {T..} [, options]).
int LuaImpurityGreensFunction(lua_State* L);

extern const luaL_Reg ImpurityGreensFunction_functions[];
