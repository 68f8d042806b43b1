// The ResponseFunction_Type script type and the operations that Green's functions have in
// scripts, as userdata and as tables: evaluation by a call, sums, differences and negation,
// the text form and the finaliser, and the conversions between kinds and forms.
#pragma once

#include <lua.hpp>

#include "greens/ResponseFunction.h"

// Upper-case letter: the table of the record's form (the record stays the caller's). Lower
// case: a new ResponseFunction_Type userdata that takes the form and the grid over (the caller
// may release the record shell, not the form). Another letter: a message on standard output
// and nothing pushed.
void LuaPush_ResponseFunction(lua_State* L, const ResponsefunctionType* R);

// The eigensystem of the Green's function on top of the stack: its eigenvalues (a table of
// numbers) and eigenvectors (a matrix table, one row per eigenvector). Chains and scalar pole
// lists have one; the other forms give two empty results (the block star and the scalar
// natural-impurity-orbital form after their messages).
int LuaResponseFunctionEigensystem(lua_State* L);
