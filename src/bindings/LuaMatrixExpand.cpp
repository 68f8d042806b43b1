// Matrix.Expand(M, N[, v]): M in the leading block of an N x N matrix, v (default 0) on the rest of
// the diagonal; a matrix userdata gives a userdata, a table of rows a table.
#include "bindings/LuaMatrixExpand.h"

#include <climits>

#include "bindings/LuaMatrix.h"
#include "core/Complex.h"
#include "core/MatrixExpansion.h"
#include "script/LuaCall.h"
#include "script/LuaConvert.h"

namespace {

int LuaMatrixExpand(lua_State* L) {
  return LuaCall(L, "MatrixExpand", [&] {
    const int n = lua_gettop(L);
    if (n != 2 && n != 3)
      ThrowScriptError(
          "MatrixExpand called with %d arguments. 2 or 3 expected, a matrix, the new matrix size, and "
          "possibly a value for the entries on the new diagonal.\n",
          n);
    LuaMatrixArgument M(L, 1);
    const int N = static_cast<int>(LuaCheckIntegerInRange(L, 2, INT_MIN, INT_MAX));
    // The new diagonal is 0 unless given, unlike the engine's default of 1.
    Complex16 v{0.0, 0.0};
    if (n == 3) lua_check(L, 3, v);
    CompactMatrixType R = MatrixExpand(M.matrix, N, v);
    if (N < 0 || R.Ni != static_cast<uint32_t>(N) || R.Nj != static_cast<uint32_t>(N)) {
      FreeCompactMatrix(&R);
      ThrowScriptError("Error in Matrix.Expand: The %ux%u matrix cannot be expanded to size %dx%d.\n",
                       M.matrix.Ni, M.matrix.Nj, N, N);
    }
    // A userdata takes over the storage; the table form is a copy.
    R.NotOwned = LuaIsMatrix(L, 1);
    lua_push(L, R);
    FreeCompactMatrix(&R);
    return 1;
  });
}

}  // namespace

const luaL_Reg MatrixExpand_functions[] = {{"Expand", LuaMatrixExpand}, {nullptr, nullptr}};
