// Scalar and block Green's functions written as script tables, and the type test of the
// Green's-function userdata.
#include "bindings/LuaGreensTables.h"

#include <cstdio>
#include <cstring>

#include "bindings/LuaMatrix.h"
#include "greens/BlockStorage.h"
#include "script/LuaConvert.h"
#include "script/ScriptTypeNames.h"

namespace {

// Turns records into nested script tables, working on the Lua stack throughout. A public writer
// creates the outer table, fills its numbered slots from the helpers for numbers or blocks, and
// hands the table to FinishTable, which adds the closing keys and the metatable. The
// natural-impurity-orbital writers call the chain writers for their two parts, so those parts are
// finished tables of their own. The helpers rely on stack position: a value is pushed directly
// above its table and stored through index -2, so every push must be matched by a store before the
// next slot is filled. The records are only read.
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
  // The name field need not hold a terminator when it is full, so the length is bounded by the
  // size of the array.
  lua_pushlstring(L, name, strnlen(name, nameSize));
  lua_setfield(L, -2, "name");
  // Looked up each time: a script may replace or remove the global.
  LuaRawGlobal(L, kResponseFunctionMetaGlobalName);
  // The metatable comes last because lua_setfield honours __newindex: set earlier, a script's
  // metatable could intercept the keys above. Both branches take the looked-up value off the
  // stack, leaving the finished table on top.
  if (lua_istable(L, -1))
    lua_setmetatable(L, -2);
  else
    lua_pop(L, 1);
}

// A view of one n x n block of the kind, written by the matrix writer.
void PushBlock(lua_State* L, const double* block, uint32_t n, int complex) {
  const CompactMatrixType view = BlockMatrixView(block, n, complex);
  LuaPushTable_CompactMatrixType(L, &view);
}

// A list of count consecutive n x n blocks.
void PushBlocks(lua_State* L, const double* blocks, unsigned count, uint32_t n, int complex) {
  // The cast widens n before the product is formed: with n = 65536 a 32-bit n * n would wrap to 0
  // and the blocks would all be read from the same address. The step counts doubles, matching the
  // pointer arithmetic below.
  const size_t step = BlockDoubles(static_cast<size_t>(n) * n, complex);
  lua_createtable(L, static_cast<int>(count), 0);
  for (unsigned k = 0; k < count; k++) {
    PushBlock(L, blocks + k * step, n, complex);
    lua_rawseti(L, -2, static_cast<int>(k) + 1);
  }
}

}  // namespace

void LuaPushTable_TriDiagonalMatrixType(lua_State* L, const TriDiagonalMatrixType* chain) {
  // Levels below a coupling at the level of rounding are unreachable from the first level and
  // are not written; the test is relative to the chain, so that no unit of energy loses levels.
  const unsigned k = TriDiagonalMatrixReachableLength(*chain);
  lua_createtable(L, 2, 3);
  // k counts the couplings kept, so one more level than couplings is written. With k = 2 the lists
  // are a[0..2] and b[0..1]; with k = 0 they are a[0] and an empty list.
  PushNumbers(L, chain->a, k + 1);
  lua_rawseti(L, -2, 1);
  PushNumbers(L, chain->b, k);
  lua_rawseti(L, -2, 2);
  FinishTable(L, chain->mu, "Tri", chain->name, sizeof(chain->name));
}

void LuaPushTable_AndersonMatrixType(lua_State* L, const AndersonMatrixType* star) {
  lua_createtable(L, 2, 3);
  // The star is written in full, without the cut applied to chains: N + 1 values of a and N of b,
  // even where a b is zero.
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
    // Slot 1 already holds a0, so a[i] goes to slot i + 2 while its weight b[i] goes to slot i + 1
    // of the second list. For N = 2 the lists are {a0, a[0], a[1]} and {b[0], b[1]}: the energy in
    // slot j + 1 belongs to the weight in slot j.
    lua_pushnumber(L, poles->a[i]);
    lua_rawseti(L, -2, static_cast<int>(i) + 2);
  }
  lua_rawseti(L, -2, 1);
  PushNumbers(L, poles->b, poles->N);
  lua_rawseti(L, -2, 2);
  FinishTable(L, poles->mu, "ListOfPoles", poles->name, sizeof(poles->name));
}

void LuaPushTable_NaturalImpurityOrbital(lua_State* L, const BADoubleTriDiagonalMatrixType* form) {
  lua_createtable(L, 1, 5);
  const double first[2] = {form->a0, form->b0};
  PushNumbers(L, first, 2);
  lua_rawseti(L, -2, 1);
  // val and con are cut independently, so their lists may differ in length; each also carries its
  // own mu, type, name and metatable.
  LuaPushTable_TriDiagonalMatrixType(L, &form->val);
  lua_setfield(L, -2, "val");
  LuaPushTable_TriDiagonalMatrixType(L, &form->con);
  lua_setfield(L, -2, "con");
  lua_pushnumber(L, form->Epsilon);
  lua_setfield(L, -2, "epsilon");
  FinishTable(L, form->mu, "NaturalImpurityOrbital", form->name, sizeof(form->name));
}

void LuaPushTable_BlockTriDiagonalMatrixType(lua_State* L, const BlockTriDiagonalMatrixType* chain) {
  const unsigned k = BlockTriDiagonalReachableLength(*chain);  // as the scalar writer
  lua_createtable(L, 2, 2);
  // The reachable length k is measured in blocks, giving k + 1 blocks of A and k of B.
  PushBlocks(L, BlockTriDiagonalA(*chain), k + 1, chain->BlockSize, chain->QComplex);
  lua_rawseti(L, -2, 1);
  PushBlocks(L, BlockTriDiagonalB(*chain), k, chain->BlockSize, chain->QComplex);
  lua_rawseti(L, -2, 2);
  FinishTable(L, chain->mu, "Tri", chain->name, sizeof(chain->name));
}

void LuaPushTable_BlockAndersonMatrixType(lua_State* L, const BlockAndersonMatrixType* star) {
  lua_createtable(L, 2, 3);
  PushBlocks(L, star->A, star->N + 1, star->BlockSize, star->QComplex);
  lua_rawseti(L, -2, 1);
  PushBlocks(L, star->B, star->N, star->BlockSize, star->QComplex);
  lua_rawseti(L, -2, 2);
  FinishTable(L, star->mu, "And", star->name, sizeof(star->name));
}

void LuaPushTable_BlockListOfPoles(lua_State* L, const BlockListOfPoles* poles) {
  const uint32_t n = poles->BlockSize;
  lua_createtable(L, 2, 3);
  lua_createtable(L, static_cast<int>(poles->N) + 1, 0);
  // The first slot holds a matrix and the later ones plain numbers, so a script has to treat slot
  // 1 separately. The one-slot shift between energies and weights is that of the scalar pole list.
  PushBlock(L, poles->a0, n, poles->QComplex);
  lua_rawseti(L, -2, 1);
  for (unsigned i = 0; i < poles->N; i++) {
    lua_pushnumber(L, BlockListOfPolesEnergy(*poles, i));
    lua_rawseti(L, -2, static_cast<int>(i) + 2);
  }
  lua_rawseti(L, -2, 1);
  lua_createtable(L, static_cast<int>(poles->N), 0);
  for (unsigned i = 0; i < poles->N; i++) {
    PushBlock(L, BlockListOfPolesWeight(*poles, i), n, poles->QComplex);
    lua_rawseti(L, -2, static_cast<int>(i) + 1);
  }
  lua_rawseti(L, -2, 2);
  FinishTable(L, poles->mu, "ListOfPoles", poles->name, sizeof(poles->name));
}

void LuaPushTable_BlockNaturalImpurityOrbital(lua_State* L,
                                              const BlockNaturalImpurityOrbitalMatrixType* form) {
  lua_createtable(L, 1, 5);
  lua_createtable(L, 2, 0);
  LuaPushTable_CompactMatrixType(L, &form->A0);
  lua_rawseti(L, -2, 1);
  LuaPushTable_IdentityMatrix(L, form->BlockSize);
  lua_rawseti(L, -2, 2);
  // Stores the finished pair {A0, identity} as slot 1 of the outer table; the two stores before it
  // fill the pair itself.
  lua_rawseti(L, -2, 1);
  LuaPushTable_BlockTriDiagonalMatrixType(L, &form->val);
  lua_setfield(L, -2, "val");
  LuaPushTable_BlockTriDiagonalMatrixType(L, &form->con);
  lua_setfield(L, -2, "con");
  lua_pushnumber(L, form->epsilon);
  lua_setfield(L, -2, "epsilon");
  FinishTable(L, form->mu, "NaturalImpurityOrbital", form->name, sizeof(form->name));
}

void LuaPushTable_TriDiagonalMatrixType(lua_State* L, const void* chain) {
  // The cast selects the typed overload; without it the call would resolve to this function again
  // and recurse. Nothing checks the pointer here or in the wrappers below, so the caller must pair
  // each writer with a record of its own kind.
  LuaPushTable_TriDiagonalMatrixType(L, static_cast<const TriDiagonalMatrixType*>(chain));
}
void LuaPushTable_AndersonMatrixType(lua_State* L, const void* star) {
  LuaPushTable_AndersonMatrixType(L, static_cast<const AndersonMatrixType*>(star));
}
void LuaPushTable_ListOfPoles(lua_State* L, const void* poles) {
  LuaPushTable_ListOfPoles(L, static_cast<const ListOfPoles*>(poles));
}
void LuaPushTable_NaturalImpurityOrbital(lua_State* L, const void* form) {
  LuaPushTable_NaturalImpurityOrbital(L, static_cast<const BADoubleTriDiagonalMatrixType*>(form));
}
void LuaPushTable_BlockTriDiagonalMatrixType(lua_State* L, const void* chain) {
  LuaPushTable_BlockTriDiagonalMatrixType(L, static_cast<const BlockTriDiagonalMatrixType*>(chain));
}
void LuaPushTable_BlockAndersonMatrixType(lua_State* L, const void* star) {
  LuaPushTable_BlockAndersonMatrixType(L, static_cast<const BlockAndersonMatrixType*>(star));
}
void LuaPushTable_BlockListOfPoles(lua_State* L, const void* poles) {
  LuaPushTable_BlockListOfPoles(L, static_cast<const BlockListOfPoles*>(poles));
}
void LuaPushTable_BlockNaturalImpurityOrbital(lua_State* L, const void* form) {
  LuaPushTable_BlockNaturalImpurityOrbital(L,
                                           static_cast<const BlockNaturalImpurityOrbitalMatrixType*>(form));
}

bool LuaIsResponseFunction(lua_State* L, int index) {
  // luaL_testudata returns null for other values instead of raising an error. Only the metatable
  // is compared, so a table written above gives false, and true says nothing about the state of
  // the record inside.
  return luaL_testudata(L, index, kResponseFunctionTypeName) != nullptr;
}
