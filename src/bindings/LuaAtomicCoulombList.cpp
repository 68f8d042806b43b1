// Slater integrals of relativistic tables as script value lists and unit operators.
#include "bindings/LuaAtomicCoulombList.h"

#include <cstdio>

#include "bindings/LuaOperator.h"
#include "builders/CoulombOperators.h"
#include "script/ContainerConvert.h"
#include "script/LuaArrays.h"
#include "slater/SlaterIntegralEvaluation.h"
#include "slater/SlaterTuple.h"

namespace {

// The list of form 1, released on leaving.
struct RawList {
  SSlaterIntegral* list = nullptr;
  unsigned count = 0;
  ~RawList() { FreeSlaterIntegrals(list, count); }
};

// Whether the 1-based positions of the record contain entry 1, entry 2 or 3, and entry 4 or 5.
bool Selected(const SSlaterIntegral& s, const std::vector<unsigned>& choice) {
  auto entry = [&](std::size_t i) { return i < choice.size() ? choice[i] : 0u; };
  auto has = [&](unsigned v) {
    for (uint32_t p : s.index)
      if (p + 1 == v) return true;
    return false;
  };
  return has(entry(0)) && (has(entry(1)) || has(entry(2))) && (has(entry(3)) || has(entry(4)));
}

}  // namespace

int CreateListOperatorAtomicURelativistic(unsigned NF, const std::vector<std::vector<double>>& tables,
                                          const std::vector<double>& grid, const std::vector<int>& kappas,
                                          uint16_t* const* indices, bool continuum, lua_State* L,
                                          bool valuesOnly) {
  RawList l;
  l.list = GetSlaterIntegrals(tables, grid, kappas, l.count, continuum);
  if (l.list == nullptr) return 1;
  const int base = lua_gettop(L);
  lua_createtable(L, static_cast<int>(l.count), 0);
  const int values = lua_gettop(L);
  // With a selection (argument 5) the positions and sizes of the selected integrals are printed.
  const bool printSelection = valuesOnly && lua_istable(L, 5);
  std::vector<unsigned> choice;
  if (printSelection) {
    lua_check(L, 5, choice);
    std::printf("{");
  }
  for (unsigned i = 0; i < l.count; ++i) {
    if (printSelection && Selected(l.list[i], choice)) std::printf("%u, %u\n ", i + 1, l.list[i].count);
    Lua_Push_SlaterIntegral(L, l.list[i].values, l.list[i].count);
    lua_rawseti(L, values, static_cast<int>(i + 1));
  }
  if (printSelection) {
    std::printf("}\n");
    std::fflush(stdout);
  }
  if (valuesOnly) return 0;
  lua_newtable(L);
  const int operators = lua_gettop(L);
  int next = 0;
  for (unsigned i = 0; i < l.count; ++i) {
    SSlaterIntegral& s = l.list[i];
    for (uint32_t m = 0; m < s.count; ++m) s.values[m] = 0;
    for (uint32_t m = 0; m < s.count; ++m) {
      OperatorType* op = LuaPushOperator(L);
      lua_pushvalue(L, -1);
      lua_rawseti(L, operators, ++next);
      // The terms of this k alone, with a unit radial integral.
      s.values[m] = 1;
      const int failed = CreateOperatorAtomicURelativisticOneIntegral(
          NF, s.kappa[0], s.kappa[1], s.kappa[2], s.kappa[3], indices[s.index[0]], indices[s.index[1]],
          indices[s.index[2]], indices[s.index[3]], s.values, s.index[0], s.index[1], s.index[2], s.index[3],
          op);
      s.values[m] = 0;
      lua_pop(L, 1);
      if (failed != 0) {
        // The incomplete operator goes with its table to the collector.
        lua_settop(L, base);
        return 1;
      }
    }
  }
  return 0;
}
