// Tovrin.NewDirac(NF, F, dF, r, groups, Z, indices): reads and checks the radial tables, the kappa
// groups and the mode indices, and builds the Dirac operator of the shells.
#include "bindings/LuaDiracOperator.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bindings/LuaMatrix.h"
#include "bindings/LuaOperator.h"
#include "continuum/DiracOperator.h"
#include "script/ContainerConvert.h"
#include "script/LuaCall.h"
#include "script/LuaConvert.h"

namespace {

using MatrixHolder = std::unique_ptr<MatrixType, void (*)(MatrixType*)>;

// Reads {kappa, {positions}} per entry of the table at index; positions stay in storage.
void ReadGroups(lua_State* L, int index, std::vector<SKappaGroup>& groups,
                std::vector<std::vector<uint32_t>>& storage) {
  LuaCheckType(L, index, LUA_TTABLE);
  const int count = static_cast<int>(lua_rawlen(L, index));
  storage.assign(count, {});
  // The positions of each group live in storage and groups only points at them, so the caller has
  // to keep storage alive and unchanged for as long as it uses groups.
  groups.assign(count, SKappaGroup{nullptr, 0, 0});
  for (int g = 0; g < count; ++g) {
    lua_rawgeti(L, index, g + 1);
    // The absolute index keeps naming the entry while kappa and the positions are pushed above it;
    // a relative index would shift with each push.
    const int entry = lua_gettop(L);
    if (!lua_istable(L, entry))
      ThrowScriptError("Error in Tovrin.NewDirac: group %d is not a table {kappa, {positions}}\n", g + 1);
    lua_rawgeti(L, entry, 1);
    // lua_isnumber also accepts a string that converts to a number, so this refuses a missing or
    // non-numeric kappa but lets "-1" through to the conversion.
    if (!lua_isnumber(L, -1)) ThrowScriptError("Error in Tovrin.NewDirac: group %d has no kappa\n", g + 1);
    // Read as an unsigned integer (to nearest) and taken as signed, so that -1 is -1.
    groups[g].kappa = static_cast<int32_t>(LuaCheckInteger(L, -1, IntegerRule::kNearest, -32767, 32767));
    lua_pop(L, 1);
    lua_rawgeti(L, entry, 2);
    if (!lua_istable(L, -1))
      ThrowScriptError("Error in Tovrin.NewDirac: group %d has no table of positions\n", g + 1);
    std::vector<unsigned> positions;
    lua_check(L, lua_gettop(L), positions);
    // Drops the positions table and the entry together, so every pass starts with the stack at the
    // same height however many groups there are.
    lua_pop(L, 2);
    storage[g].assign(positions.begin(), positions.end());
    // Taken only after the assign above, which may reallocate the buffer. For an empty list the
    // count is 0 and the pointer must not be read.
    groups[g].items = storage[g].data();
    groups[g].count = static_cast<uint32_t>(storage[g].size());
  }
}

int LuaNewDirac(lua_State* L) {
  return LuaCall(L, "NewDirac", [&] {
    const unsigned NF = static_cast<unsigned>(LuaCheckUnsigned(L, 1));
    // The holders own both matrices and free them when the lambda returns or an exception leaves
    // it, so the checks further down can throw without releasing anything by hand.
    MatrixHolder F(luaL_checkMatrix(L, 2), LuaFreeMatrixType);
    MatrixHolder dF(luaL_checkMatrix(L, 3), LuaFreeMatrixType);
    std::vector<double> r;
    lua_check(L, 4, r);
    std::vector<SKappaGroup> groups;
    std::vector<std::vector<uint32_t>> positions;
    ReadGroups(L, 5, groups, positions);
    // The range given here is that of int, so the cast cannot change the value.
    const int Z = static_cast<int>(LuaCheckIntegerInRange(L, 6, INT32_MIN, INT32_MAX));
    LuaCheckType(L, 7, LUA_TTABLE);
    std::vector<std::vector<unsigned>> read;
    lua_check(L, 7, read);
    std::vector<std::vector<uint32_t>> idx(read.size());
    for (std::size_t i = 0; i < read.size(); ++i) idx[i].assign(read[i].begin(), read[i].end());
    const unsigned n = static_cast<unsigned>(r.size());
    // This has to come before the build, which receives only F->Ni, n and bare pointers: the shape
    // of dF and the lengths of the index lists are no longer visible there. An empty text means
    // that nothing was found wrong.
    const std::string problem = DiracArgumentsProblem(NF, F->Ni, F->Nj, dF->Ni, dF->Nj, n, groups, idx);
    if (!problem.empty()) ThrowScriptError("Error in Tovrin.NewDirac: %s\n", problem.c_str());
    std::vector<uint32_t*> rows(idx.size());
    // The row pointers refer to the buffers inside idx, so idx must not be modified between here
    // and the end of the build.
    for (std::size_t i = 0; i < idx.size(); ++i) rows[i] = idx[i].data();
    // The build fills this operator in place, and as the value left on top of the stack it becomes
    // the single result.
    OperatorType* op = LuaPushOperator(L);
    if (CreateOperatorDirac(NF, F->Ni, F->Re, dF->Re, r.data(), n, groups.data(),
                            static_cast<unsigned>(groups.size()), rows.data(), Z, op) != 0)
      ThrowEngineFailure("Error in Tovrin.NewDirac: the operator could not be built\n");
    return 1;
  });
}

}  // namespace

const luaL_Reg DiracTovrin_functions[] = {{"NewDirac", LuaNewDirac}, {nullptr, nullptr}};
