// Script index lists with kappas and tables of number lists, for the Slater-integral functions.
#include "bindings/LuaSlaterArrays.h"

#include <cstdio>
#include <cstdlib>

#include "core/Failure.h"
#include "script/ContainerConvert.h"
#include "script/LuaArrays.h"
#include "script/LuaCall.h"
#include "script/LuaConvert.h"

// Turns nested script tables into C++ containers or C arrays, working through the elements in
// order and popping each one after it is read. Indexes are made absolute first because every
// element is pushed on the same stack. GetIndices hands over raw memory, so it sets the caller's
// pointer only after every list has been read, and frees its own allocations on an error.
unsigned GetIndices(lua_State* L, int index, std::vector<int>& kappas, uint16_t**& indices) {
  index = lua_absindex(L, index);
  LuaCheckType(L, index, LUA_TTABLE);
  LuaField(L, index, "kappas");
  lua_check(L, -1, kappas);
  lua_pop(L, 1);
  const unsigned count = static_cast<unsigned>(lua_rawlen(L, index));
  // Zero-filled so that the error path can free all count entries: lists not yet read are null,
  // which free ignores. An empty table still asks for one entry, so a null result means failure.
  auto** lists = static_cast<uint16_t**>(std::calloc(count > 0 ? count : 1, sizeof(uint16_t*)));
  if (lists == nullptr) {
    Failure(1, "malloc fail at indices in GetIndices, size = %u\n", count);
    ThrowScriptError("malloc fail at indices in GetIndices, size = %u\n", count);
  }
  try {
    for (unsigned i = 0; i < count; ++i) {
      const LuaElementScope element(L, index, i + 1);
      lua_rawgeti(L, index, static_cast<int>(i + 1));
      unsigned n = 0;
      lists[i] = luaL_checkarray_unit16_t(L, -1, &n);
      lua_pop(L, 1);
    }
  } catch (...) {
    for (unsigned i = 0; i < count; ++i) std::free(lists[i]);
    std::free(lists);
    throw;
  }
  indices = lists;
  return count;
}

std::vector<std::vector<double>> luaL_check2DArray_double(lua_State* L, int index) {
  index = lua_absindex(L, index);
  LuaCheckType(L, index, LUA_TTABLE);
  const std::size_t n = lua_rawlen(L, index);
  std::vector<std::vector<double>> rows(n);
  for (std::size_t i = 0; i < n; ++i) {
    lua_rawgeti(L, index, static_cast<int>(i + 1));
    rows[i] = luaL_checkarray_double(L, -1);
    lua_pop(L, 1);
  }
  return rows;
}
