// The global Conjugate, Transpose, ConjugateTranspose and Chop, which walk tables and
// dispatch userdata by kind; OrbToMultiplicity; Dasok.Flatten and Dasok.lsCouplingConstants.
#include "bindings/LuaGenericFunctions.h"

#include <cmath>

#include "angular/OrbitalNames.h"
#include "bindings/LuaMatrix.h"
#include "bindings/LuaOperator.h"
#include "bindings/LuaWavefunction.h"
#include "core/CompactMatrix.h"
#include "core/Complex.h"
#include "operator/NormalOrder.h"
#include "operator/Operator.h"
#include "operator/OperatorAlgebra.h"
#include "script/LuaCall.h"
#include "script/LuaComplex.h"
#include "script/LuaConvert.h"
#include "script/LuaLayer.h"
#include "script/LuaTableNesting.h"
#include "script/ScriptTypeNames.h"
#include "slater/SpinOrbitConstants.h"
#include "wavefunction/WaveFunctionArithmetic.h"
#include "wavefunction/WaveFunctionConstruction.h"
#include "wavefunction/WaveFunctionNorms.h"

namespace {

// The threshold of Chop when the script gives only the value.
constexpr double kChopDefault = 2.220446049250313e-15;
constexpr char kUnrecognised[] = "Error: copying or cloning an object of unrecognised type\n";
constexpr char kChopUnrecognised[] = "Error: Chop an object of unrecognised type\n";

// Conjugating and transposing are independent properties of a kind: kConjugateTranspose has both
// and kChop has neither.
enum class Kind { kConjugate, kTranspose, kConjugateTranspose, kChop };

// The settings of one call, handed unchanged through the whole recursion. seen is an absolute
// stack index, so it stays right while deeper levels push values above it.
struct Walk {
  const char* function;
  Kind kind;
  double eps;  // Chop only
  int seen;    // table of the tables met so far, mapped to the results made for them
  bool conjugates() const { return kind == Kind::kConjugate || kind == Kind::kConjugateTranspose; }
  bool transposes() const { return kind == Kind::kTranspose || kind == Kind::kConjugateTranspose; }
};

// Pushes exactly one value, the result for the value at index, and leaves the rest of the stack as
// it was. index must be absolute, because values are pushed before it is read again. Declared here
// since tables and their entries call each other recursively.
void MapValue(lua_State* L, int index, const Walk& walk, int depth);

void PushComplex(lua_State* L, int index, const Walk& walk) {
  Complex16 z{};
  LuaToComplex(L, index, &z);
  if (walk.kind == Kind::kChop) {
    // A negligible imaginary part turns the result into a plain number. With eps 0.001, 2 +
    // 0.00001i becomes the number 2, and 0.00001 + 0.00001i becomes 0.
    if (std::fabs(z.im) <= walk.eps) {
      lua_pushnumber(L, std::fabs(z.re) <= walk.eps ? 0.0 : z.re);
      return;
    }
    // The comparison is negated so that a NaN part is set to 0 as well.
    if (!(std::fabs(z.re) > walk.eps)) z.re = 0;
    if (!(std::fabs(z.im) > walk.eps)) z.im = 0;
  } else if (walk.conjugates()) {
    // Transposing alone changes nothing in a single number, so that kind reaches the push with z
    // as read.
    z.im = -z.im;
  }
  LuaPushComplexUserdata(L, z);
}

// Transpose yields a plain copy. The result is pushed before it is filled, so the collector takes
// care of it if a later step throws, and it already lies where the caller expects it.
void PushWaveFunction(lua_State* L, int index, const Walk& walk) {
  const WaveFunctionType& source = *LuaCheckWaveFunction(L, index);
  WaveFunctionType* result = LuaPushWaveFunction(L);
  LuaRetryAfterCollection(L, "Error: copying a wave function failed, out of memory\n",
                          [&] { return WaveFunctionCopy(source, result); });
  if (walk.conjugates() && result->QComplex != 0) WaveFunctionConjugate(*result);
  if (walk.kind == Kind::kChop) WaveFunctionTruncateBasis(result, walk.eps);
}

void PushOperator(lua_State* L, int index, const Walk& walk) {
  const OperatorType& source = *LuaCheckOperator(L, index);
  OperatorType* result = LuaPushOperator(L);
  const char* error = "Error: copying an operator failed, out of memory\n";
  // The transposing kinds build the result directly from the source and return early. Conjugation
  // is part of the same call, so the step further down handles kConjugate alone.
  if (walk.transposes()) {
    const bool conjugate = walk.conjugates();
    LuaRetryAfterCollection(L, error, [&] {
      const int status = conjugate
                             ? OperatorConjugateTransposeNormalOrder(source, result, QDetNotOrderedFcFaBaBc)
                             : OperatorTransposeNormalOrder(source, result, QDetNotOrderedFcFaBaBc);
      // A failed attempt may be followed by another into the same record, so whatever it left
      // behind is freed first.
      if (status != 0) FreeOperator(result);
      return status;
    });
    return;
  }
  LuaRetryAfterCollection(L, error, [&] {
    const int status = OperatorCopy(result, source);
    if (status != 0) FreeOperator(result);
    return status;
  });
  if (walk.kind == Kind::kConjugate && OperatorComplexConjugate(result) != 0)
    ThrowScriptError("Error: conjugating an operator failed\n");
  // The maximal length is set anew after the removal, because dropping small terms can empty the
  // longest ones. If the removal fails, the second call is skipped.
  if (walk.kind == Kind::kChop &&
      (OperatorRemoveSmallValues(result, walk.eps) != 0 || OperatorSetMaxLength(result) != 0))
    ThrowScriptError("Error: chopping an operator failed\n");
}

// Used for Chop alone; for the other kinds a matrix ends in the error for an unrecognised type.
// The source is copied first, so the matrix of the script keeps its small values.
void PushChoppedMatrix(lua_State* L, int index, double eps) {
  const CompactMatrixType& source = *LuaCheckMatrix(L, index);
  CompactMatrixType copy;
  LuaRetryAfterCollection(L, "Error: copying a matrix failed, out of memory\n",
                          [&] { return CompactMatrixCopy(source, &copy); });
  // Cleared whatever the flag of the source was, since this copy goes to the new userdata.
  copy.NotOwned = false;
  CompactMatrixChop(&copy, eps);
  LuaPushRecord(L, copy, kMatrixTypeName);
}

// Pushes a new table for the table at index and records it as the result for that table.
int NewResultTable(lua_State* L, int index, const Walk& walk) {
  // The entry in seen is made before any element is visited. A table that contains itself then
  // finds its unfinished result there instead of recursing without end. The new table stays on top
  // of the stack.
  lua_newtable(L);
  const int result = lua_gettop(L);
  lua_pushvalue(L, index);
  lua_pushvalue(L, result);
  lua_rawset(L, walk.seen);
  return result;
}

void MapEveryValue(lua_State* L, int index, int result, const Walk& walk, int depth) {
  // The traversal covers all keys, names as well as list positions. Keys are kept as they are and
  // only the values are mapped.
  lua_pushnil(L);
  while (lua_next(L, index) != 0) {
    const int value = lua_gettop(L);
    // lua_next needs the original key for its next step, so a copy of it is used up by lua_rawset.
    // The pop then removes the old value and leaves the key on top.
    lua_pushvalue(L, value - 1);
    MapValue(L, value, walk, depth);
    lua_rawset(L, result);
    lua_pop(L, 1);
  }
}

// Tables of rows of one length are transposed as matrices; anything else element-wise.
bool TransposeAsMatrix(lua_State* L, int index, int result, const Walk& walk, int depth) {
  // Returns true when result is complete and false when the caller still has to map the entries
  // one by one. Rows are only measured in the first loop; nothing is written before the shape is
  // known.
  const size_t n = lua_rawlen(L, index);
  if (n == 0) return true;
  size_t m = 0;
  bool matrix = true, anyTable = false;
  for (size_t k = 1; k <= n; ++k) {
    lua_rawgeti(L, index, int(k));
    if (lua_istable(L, -1)) {
      anyTable = true;
      // The first row sets the length that the others must match. If entry 1 is not a table,
      // matrix is already false and m no longer matters.
      if (k == 1) m = lua_rawlen(L, -1);
      if (lua_rawlen(L, -1) != m) matrix = false;
    } else {
      matrix = false;
    }
    lua_pop(L, 1);
  }
  if (!matrix) {
    // A flat list such as {1, 2, 3} is no matrix either but passes without a warning, which is
    // kept for tables with some inner table.
    if (anyTable)
      luaL_warning(
          L,
          "Transpose of a table containing tables, but not of equal length, transposed the elements, "
          "not the table\n");
    return false;
  }
  // Row j of the result gathers entry j of each source row: {{1,2,3},{4,5,6}} has n = 2 and m = 3
  // and becomes {{1,4},{2,5},{3,6}}. The entries go through MapValue, so an operator inside a
  // matrix is itself transposed.
  for (size_t j = 1; j <= m; ++j) {
    lua_createtable(L, int(n), 0);
    for (size_t k = 1; k <= n; ++k) {
      lua_rawgeti(L, index, int(k));
      lua_rawgeti(L, -1, int(j));
      MapValue(L, lua_gettop(L), walk, depth);
      // At this point the stack holds, from the top, the mapped entry, the entry, the source row
      // and the new row, hence -4. The pop then removes the entry and the source row.
      lua_rawseti(L, -4, int(k));
      lua_pop(L, 2);
    }
    lua_rawseti(L, result, int(j));
  }
  return true;
}

// depth: the nesting of this table, 1 for the outermost.
void MapTable(lua_State* L, int index, const Walk& walk, int depth) {
  // Looks the table up in seen first, so a table reached by two paths gives one shared result and
  // cycles are closed. A found result simply stays on the stack as the pushed value.
  lua_pushvalue(L, index);
  lua_rawget(L, walk.seen);
  if (!lua_isnil(L, -1)) return;  // met again: the result being made for it
  lua_pop(L, 1);
  // Tested after the lookup, so a cycle does not count as endless nesting.
  CheckTableNesting(walk.function, depth);
  // Each level asks for its own slots, since the recursion keeps the values of the outer levels on
  // the stack.
  luaL_checkstack(L, 8, "Transpose");
  const int result = NewResultTable(L, index, walk);
  if (!walk.transposes() || !TransposeAsMatrix(L, index, result, walk, depth + 1))
    MapEveryValue(L, index, result, walk, depth + 1);
  // The metatable is shared with the source and not copied. It is attached last, when the result
  // has been filled.
  if (lua_getmetatable(L, index)) lua_setmetatable(L, result);
}

// Chooses by the Lua type, then for a full userdata by its kind. Functions and threads are
// refused, and so is a userdata of a kind not listed here.
void MapValue(lua_State* L, int index, const Walk& walk, int depth) {
  const char* unrecognised = walk.kind == Kind::kChop ? kChopUnrecognised : kUnrecognised;
  switch (lua_type(L, index)) {
    case LUA_TTABLE:
      MapTable(L, index, walk, depth);
      return;
    case LUA_TNUMBER:
      // Strictly below the threshold: with eps 0.1 the number 0.1 is kept, while a complex part of
      // 0.1 is set to 0.
      if (walk.kind == Kind::kChop && std::fabs(lua_tonumber(L, index)) < walk.eps)
        lua_pushnumber(L, 0.0);
      else
        lua_pushvalue(L, index);
      return;
    case LUA_TUSERDATA:
      if (LuaIsComplex(L, index)) {
        PushComplex(L, index, walk);
      } else if (LuaHasWaveFunctionMetatable(L, index)) {
        PushWaveFunction(L, index, walk);
      } else if (LuaIsOperator(L, index)) {
        PushOperator(L, index, walk);
      } else if (walk.kind == Kind::kChop && LuaIsMatrix(L, index)) {
        PushChoppedMatrix(L, index, walk.eps);
      } else {
        ThrowScriptError("%s", unrecognised);
      }
      return;
    case LUA_TFUNCTION:
    case LUA_TTHREAD:
    case LUA_TNONE:
      ThrowScriptError("%s", unrecognised);
    default:
      lua_pushvalue(L, index);  // nil, boolean, string, light userdata
  }
}

// x is the stack index of the value, and 0 stands for a call without arguments. The table of met
// tables lies above the arguments during the walk and is removed at the end, which leaves the
// result on top.
int Map(lua_State* L, const char* function, Kind kind, int x, double eps) {
  return LuaCall(L, function, [&] {
    if (x == 0) ThrowScriptError("%s", kind == Kind::kChop ? kChopUnrecognised : kUnrecognised);
    lua_newtable(L);
    const Walk walk{function, kind, eps, lua_gettop(L)};
    MapValue(L, x, walk, 1);
    lua_remove(L, walk.seen);
    return 1;
  });
}

}  // namespace

// The last argument is the one mapped, so Conjugate(a, b) gives the result for b; the same holds
// for the two functions below.
int Luaconjugate(lua_State* L) {
  return Map(L, "Conjugate", Kind::kConjugate, lua_gettop(L), 0);
}
int Luatranspose(lua_State* L) {
  return Map(L, "Transpose", Kind::kTranspose, lua_gettop(L), 0);
}
int Luaconjugatetranspose(lua_State* L) {
  return Map(L, "ConjugateTranspose", Kind::kConjugateTranspose, lua_gettop(L), 0);
}

// With two or more arguments the last is the threshold and the one before it the value: Chop(x,
// 0.01) has n = 2 and maps index 1. With none, x is 0 and Map reports the error.
int LuaChop(lua_State* L) {
  const int n = lua_gettop(L);
  const double eps = n >= 2 ? luaL_checknumber(L, n) : kChopDefault;
  return Map(L, "Chop", Kind::kChop, n >= 2 ? n - 1 : n, eps);
}

int LuaOrbToMultiplicity(lua_State* L) {
  const int n = lua_gettop(L);
  if (n != 1)
    return luaL_error(L, "OrbToMultiplicity called with %d arguments. Only name of the orbital expected.\n",
                      n);
  // The characters belong to the Lua string, which stays on the stack as argument 1 while name is
  // in use.
  const char* name = luaL_checkstring(L, 1);
  return LuaCall(L, "OrbToMultiplicity", [&] {
    lua_pushnumber(L, orbToMultiplicity(name, true));
    return 1;
  });
}

// Each round lifts the entries of inner tables by one level: {1,{2,{3}}} gives {1,2,{3}} with
// depth 1 and {1,2,3} with depth 2. The argument itself is not modified, but a value that is no
// table, or a depth of 0, is returned as it came.
int LuaFlatten(lua_State* L) {
  const int n = lua_gettop(L);
  if (n != 1 && n != 2)
    return luaL_error(L,
                      "Error in Flatten: One or two elements expected, table and optional maximal flatten "
                      "recursion depth.");
  const unsigned depth = n == 2 ? luaL_checkunsigned(L, 2) : 1;
  // Drops the depth argument, so the table is on top and each round finds its source at
  // lua_gettop.
  lua_settop(L, 1);
  if (!lua_istable(L, 1) || depth == 0) return 1;
  // A round that met no inner table leaves nothing to flatten, so a huge depth (-1 reads as
  // 4294967295) ends as soon as the table is flat.
  bool nested = true;
  for (unsigned round = 0; round < depth && nested; ++round) {
    const int source = lua_gettop(L);
    lua_newtable(L);
    int next = 0;
    nested = false;
    // Only the list part is copied, so entries under names do not reach the result.
    const size_t length = lua_rawlen(L, source);
    for (size_t i = 1; i <= length; ++i) {
      lua_rawgeti(L, source, int(i));
      if (lua_istable(L, -1)) {
        nested = true;
        const size_t inner = lua_rawlen(L, -1);
        for (size_t k = 1; k <= inner; ++k) {
          lua_rawgeti(L, -1, int(k));
          // The new table lies directly above the source, at source + 1, whatever is pushed on top
          // of it. An empty inner table adds nothing and thus disappears.
          lua_rawseti(L, source + 1, ++next);
        }
        lua_pop(L, 1);
      } else {
        lua_rawseti(L, source + 1, ++next);
      }
    }
    // The new table slides into the place of the source, so the stack does not grow with the
    // number of rounds.
    lua_remove(L, source);
  }
  return 1;
}

// For an occupation of 8 the first result is the 2p constant for 9 electrons and the second the 3d
// constant for 8.
int LuaLSCouplingConstants(lua_State* L) {
  const int n = lua_gettop(L);
  if (n != 2)
    return luaL_error(
        L,
        "lsCouplingConstants called with %d arguments, exactly 2 expected, Name of atom and intial "
        "d-shell occupation.",
        n);
  const char* name = luaL_checkstring(L, 1);
  unsigned occupation = 0;
  // LuaCheckUnsigned reports a bad value by throwing, so it runs inside LuaCall. The 0 returned
  // there only ends the inner function; the results are pushed afterwards.
  LuaCall(L, "lsCouplingConstants", [&] {
    occupation = static_cast<unsigned>(LuaCheckUnsigned(L, 2));
    return 0;
  });
  // The 2p constant of the excited state (one more 3d electron) first, then the initial 3d one.
  lua_pushnumber(L, lspCouplingConstant(name, occupation + 1));
  lua_pushnumber(L, lsdCouplingConstant(name, occupation));
  return 2;
}

const luaL_Reg GenericFunctions_functions[] = {{"Conjugate", Luaconjugate},
                                               {"Transpose", Luatranspose},
                                               {"ConjugateTranspose", Luaconjugatetranspose},
                                               {"Chop", LuaChop},
                                               {"OrbToMultiplicity", LuaOrbToMultiplicity},
                                               {nullptr, nullptr}};

// Kept apart from the list above because these two belong to the table Dasok and not to the
// globals.
const luaL_Reg GenericDasok_functions[] = {
    {"Flatten", LuaFlatten}, {"lsCouplingConstants", LuaLSCouplingConstants}, {nullptr, nullptr}};
