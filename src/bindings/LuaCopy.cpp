// The global Copy: one table of copy functions, one per kind of userdata, in the order the
// kinds are tested; plain values are copied here.
#include "bindings/LuaCopy.h"

#include "bindings/LuaOperator.h"
#include "bindings/LuaSpectra.h"
#include "bindings/LuaWavefunction.h"
#include "core/Complex.h"
#include "script/LuaCall.h"
#include "script/LuaComplex.h"
#include "script/LuaConvert.h"
#include "script/LuaTableNesting.h"
#include "wavefunction/WaveFunctionConstruction.h"

namespace {

// Each pushes a copy of the userdata at index.
void CopyComplex(lua_State* L, int index) {
  Complex16 z{};
  LuaToComplex(L, index, &z);
  LuaPushComplexUserdata(L, z);
}
void CopySpectra(lua_State* L, int index) {
  LuaPushSpectraCopy(L, LuaToSpectra(L, index));
}
void CopyOperator(lua_State* L, int index) {
  const OperatorType* source = LuaCheckOperator(L, index);
  OperatorType* copy = LuaPushOperator(L);
  if (OperatorCopy(copy, *source) != 0) ThrowScriptError("Error: copying an operator failed\n");
}
void CopyWaveFunction(lua_State* L, int index) {
  const WaveFunctionType& source = *LuaCheckWaveFunction(L, index);
  WaveFunctionType* copy = LuaPushWaveFunction(L);
  LuaRetryAfterCollection(L, "Error: copying a wave function failed, out of memory\n",
                          [&] { return WaveFunctionCopy(source, copy); });
}

const struct {
  bool (*is)(lua_State*, int);
  void (*copy)(lua_State*, int);
} kUserdataCopies[] = {
    {LuaIsComplex, CopyComplex},
    {LuaIsSpectra, CopySpectra},
    {LuaHasWaveFunctionMetatable, CopyWaveFunction},
    {LuaIsOperator, CopyOperator},
};

void CopyValue(lua_State* L, int index, int seen, int depth);

// Tables already copied map to their copies in the table at seen, so shared and cyclic
// structure is reproduced instead of followed for ever. depth: the nesting of this table, 1
// for the outermost.
void CopyTable(lua_State* L, int index, int seen, int depth) {
  lua_pushvalue(L, index);
  lua_rawget(L, seen);
  if (!lua_isnil(L, -1)) return;
  lua_pop(L, 1);
  CheckTableNesting("Copy", depth);
  luaL_checkstack(L, 6, "Copy");
  lua_newtable(L);
  const int copy = lua_gettop(L);
  lua_pushvalue(L, index);
  lua_pushvalue(L, copy);
  lua_rawset(L, seen);
  lua_pushnil(L);
  while (lua_next(L, index) != 0) {
    const int value = lua_gettop(L);
    lua_pushvalue(L, value - 1);  // key, shared
    CopyValue(L, value, seen, depth + 1);
    lua_rawset(L, copy);
    lua_pop(L, 1);
  }
  if (lua_getmetatable(L, index)) lua_setmetatable(L, copy);
}

void CopyValue(lua_State* L, int index, int seen, int depth) {
  switch (lua_type(L, index)) {
    case LUA_TTABLE:
      CopyTable(L, index, seen, depth);
      return;
    case LUA_TUSERDATA:
      for (const auto& kind : kUserdataCopies)
        if (kind.is(L, index)) {
          kind.copy(L, index);
          return;
        }
      break;
    case LUA_TFUNCTION:
    case LUA_TTHREAD:
      break;
    default:
      lua_pushvalue(L, index);
      return;  // nil, boolean, number, string, light userdata
  }
  ThrowScriptError("Error: copying or cloning an object of unrecognised type\n");
}

}  // namespace

int Luacopy(lua_State* L) {
  return LuaCall(L, "Copy", [&] {
    const int x = lua_gettop(L);
    if (x == 0) ThrowScriptError("Error: copying or cloning an object of unrecognised type\n");
    lua_newtable(L);
    const int seen = lua_gettop(L);
    CopyValue(L, x, seen, 1);
    lua_remove(L, seen);
    return 1;
  });
}

const luaL_Reg Copy_functions[] = {{"Copy", Luacopy}, {"Clone", Luacopy}, {nullptr, nullptr}};
