// Dasok.AtomicToWannierMatrix(path): the coefficients of each Wannier function on the atomic
// orbitals as a table of rows (functions by orbitals), and the orbital names of the columns.
#include "bindings/LuaWannierCoefficients.h"

#include <string>
#include <vector>

#include "bindings/LuaMatrix.h"
#include "core/CompactMatrix.h"
#include "core/Owned.h"
#include "core/TextHelpers.h"
#include "interfaces/WannierCoefficients.h"
#include "script/ContainerConvert.h"
#include "script/LuaCall.h"
#include "script/LuaConvert.h"

namespace {

int LuaAtomicToWannierMatrix(lua_State* L) {
  return LuaCall(L, "Dasok.AtomicToWannierMatrix", [L] {
    const int count = lua_gettop(L);
    if (count != 1)
      ThrowScriptError("Error: AtomicToWannierMatrix called with %d elements, only 1, a filepath, expected.",
                       count);
    const std::string path = LuaCheckLString(L, 1);
    if (!isFileAcccessible(path)) ThrowScriptError("Error: Could not read file with path %s.", path.c_str());
    if (const char* why = EmptyFileReason(path))
      ThrowScriptError("Error in AtomicToWannierMatrix: the file %s %s", path.c_str(), why);
    std::vector<std::string> names;
    Owned<CompactMatrixType, FreeCompactMatrix> matrix;
    std::size_t cutLine = 0;
    if (AtomicToWannierMatrix(path, names, matrix.get(), &cutLine) != 0)
      ThrowScriptError("Error: AtomicToWannierMatrix could not allocate the matrix of %s.", path.c_str());
    // A file cut short would lose the functions and coefficients after the cut.
    if (cutLine > 0)
      ThrowScriptError(
          "Error in AtomicToWannierMatrix: the file %s ends on line %zu inside a record, before the "
          "coefficient "
          "that line leads to",
          path.c_str(), cutLine);
    if (names.empty())
      ThrowScriptError(
          "Error in AtomicToWannierMatrix: the file %s holds no coefficient of a Wannier function",
          path.c_str());
    lua_push(L, matrix.get());
    lua_push(L, names);
    return 2;
  });
}

}  // namespace

const luaL_Reg WannierCoefficientsDasok_functions[] = {{"AtomicToWannierMatrix", LuaAtomicToWannierMatrix},
                                                       {nullptr, nullptr}};
