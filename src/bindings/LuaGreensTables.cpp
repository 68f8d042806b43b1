// Scalar Green's functions written as script tables, the metatable those tables share, and the
// type test of the Green's-function userdata.
#include "bindings/LuaGreensTables.h"

#include <cstdio>
#include <cstring>

#include "script/LuaCall.h"
#include "script/Registration.h"
#include "script/ScriptTypeNames.h"

namespace {

// Below this squared coupling the rest of a chain is unreachable.
constexpr double kVanishingCoupling = 2.220446049250313e-18;

void PushNumbers(lua_State* L, const double* values, unsigned n) {
  lua_createtable(L, static_cast<int>(n), 0);
  for (unsigned i = 0; i < n; i++) {
    lua_pushnumber(L, values[i]);
    lua_rawseti(L, -2, static_cast<int>(i) + 1);
  }
}

// The keys every scalar table ends with, then the current metatable.
void FinishTable(lua_State* L, double mu, const char* type, const char* name, size_t nameSize) {
  lua_pushnumber(L, mu);
  lua_setfield(L, -2, "mu");
  lua_pushstring(L, type);
  lua_setfield(L, -2, "type");
  lua_pushlstring(L, name, strnlen(name, nameSize));
  lua_setfield(L, -2, "name");
  // Looked up each time: a script may replace or remove the global.
  lua_getglobal(L, kResponseFunctionMetaGlobalName);
  if (lua_istable(L, -1))
    lua_setmetatable(L, -2);
  else
    lua_pop(L, 1);
}

// Written length of a chain of N levels.
unsigned ChainLength(const TriDiagonalMatrixType* chain) {
  const unsigned n = chain->N;
  if (n >= 2)
    for (unsigned k = 1; k < n; k++)
      if (chain->b[k] * chain->b[k] < kVanishingCoupling) return k;
  return n;
}

// Green's-function operations that come with the response-function values: until those
// exist a table reports them clearly instead of failing silently.
int NotAvailable(lua_State* L, const char* what) {
  return LuaCall(L, what, [&]() -> int {
    ThrowScriptError("Error: %s of a Green's function table is not available yet\n", what);
  });
}
int LuaResponseFunctionTableCall(lua_State* L) {
  return NotAvailable(L, "evaluation");
}
int LuaResponseFunctionTableAdd(lua_State* L) {
  return NotAvailable(L, "the sum");
}
int LuaResponseFunctionTableSub(lua_State* L) {
  return NotAvailable(L, "the difference");
}
int LuaResponseFunctionTableUnm(lua_State* L) {
  return NotAvailable(L, "the negation");
}

// The operators without a meaning for Green's functions name themselves and give nothing.
template <const char* Name>
int PrintName(lua_State*) {
  std::printf("%s\n", Name);
  return 0;
}
constexpr char kMul[] = "LuaResponseFunctionMul";
constexpr char kDiv[] = "LuaResponseFunctionDiv";
constexpr char kPow[] = "LuaResponseFunctionPow";
constexpr char kConcat[] = "LuaResponseFunctionConcat";
constexpr char kEq[] = "LuaResponseFunctionEq";
constexpr char kLt[] = "LuaResponseFunctionLt";
constexpr char kLe[] = "LuaResponseFunctionLe";
constexpr char kMode[] = "LuaResponseFunctionMode";

}  // namespace

void LuaPushTable_TriDiagonalMatrixType(lua_State* L, const TriDiagonalMatrixType* chain) {
  const unsigned k = ChainLength(chain);
  lua_createtable(L, 2, 3);
  PushNumbers(L, chain->a, k + 1);
  lua_rawseti(L, -2, 1);
  PushNumbers(L, chain->b, k);
  lua_rawseti(L, -2, 2);
  FinishTable(L, chain->mu, "Tri", chain->name, sizeof(chain->name));
}

void LuaPushTable_AndersonMatrixType(lua_State* L, const AndersonMatrixType* star) {
  lua_createtable(L, 2, 3);
  PushNumbers(L, star->a, star->N + 1);
  lua_rawseti(L, -2, 1);
  PushNumbers(L, star->b, star->N);
  lua_rawseti(L, -2, 2);
  FinishTable(L, star->mu, "And", star->name, sizeof(star->name));
}

void LuaPushTable_ListOfPoles(lua_State* L, const ListOfPoles* poles) {
  lua_createtable(L, 2, 3);
  lua_createtable(L, static_cast<int>(poles->N) + 1, 0);
  lua_pushnumber(L, poles->a0);
  lua_rawseti(L, -2, 1);
  for (unsigned i = 0; i < poles->N; i++) {
    lua_pushnumber(L, poles->a[i]);
    lua_rawseti(L, -2, static_cast<int>(i) + 2);
  }
  lua_rawseti(L, -2, 1);
  PushNumbers(L, poles->b, poles->N);
  lua_rawseti(L, -2, 2);
  FinishTable(L, poles->mu, "ListOfPoles", poles->name, sizeof(poles->name));
}

void LuaPushTable_TriDiagonalMatrixType(lua_State* L, const void* chain) {
  LuaPushTable_TriDiagonalMatrixType(L, static_cast<const TriDiagonalMatrixType*>(chain));
}
void LuaPushTable_AndersonMatrixType(lua_State* L, const void* star) {
  LuaPushTable_AndersonMatrixType(L, static_cast<const AndersonMatrixType*>(star));
}
void LuaPushTable_ListOfPoles(lua_State* L, const void* poles) {
  LuaPushTable_ListOfPoles(L, static_cast<const ListOfPoles*>(poles));
}

const luaL_Reg ResponseFunctionTable_meta[] = {{"__unm", LuaResponseFunctionTableUnm},
                                               {"__add", LuaResponseFunctionTableAdd},
                                               {"__sub", LuaResponseFunctionTableSub},
                                               {"__mul", PrintName<kMul>},
                                               {"__div", PrintName<kDiv>},
                                               {"__pow", PrintName<kPow>},
                                               {"__concat", PrintName<kConcat>},
                                               {"__eq", PrintName<kEq>},
                                               {"__lt", PrintName<kLt>},
                                               {"__le", PrintName<kLe>},
                                               {"__mode", PrintName<kMode>},
                                               {"__call", LuaResponseFunctionTableCall},
                                               {nullptr, nullptr}};

bool LuaIsResponseFunction(lua_State* L, int index) {
  return luaL_testudata(L, index, kResponseFunctionTypeName) != nullptr;
}
