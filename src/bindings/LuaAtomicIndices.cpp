// CreateAtomicIndicesList, CreateAtomicIndicesDict and Dasok.AtomicNumberOperators: argument
// checks around the index dictionary of a list of shell names and its number operators.
#include "bindings/LuaAtomicIndices.h"

#include <string>
#include <vector>

#include "angular/AtomicIndices.h"
#include "angular/OrbitalNames.h"
#include "bindings/LuaOperator.h"
#include "builders/AtomicNumberOperators.h"
#include "core/TextHelpers.h"
#include "script/ContainerConvert.h"
#include "script/LuaCall.h"
#include "script/LuaConvert.h"
#include "script/LuaOptions.h"

namespace {

// Indices are 16-bit numbers: a list that numbers more states would wrap them.
void RefuseTooManyStates(const char* function, const std::vector<std::string>& names) {
  // The count is held as a long long, so a total beyond 16 bits can still be compared and printed.
  // A count equal to the limit is refused too, as the message's "fewer than" says.
  const long long count = AtomicIndicesStateCount(names);
  if (count >= kAtomicIndicesStateLimit)
    ThrowScriptError("Error in %s: the orbitals hold %lld states, index lists hold fewer than %lld.\n",
                     function, count, kAtomicIndicesStateLimit);
}

// The routine behind both script names; two results: the lists or the dictionary, and NF.
int lua_createAtomicIndices(lua_State* L, bool dictionary) {
  const char* function = dictionary ? "CreateAtomicIndicesDict" : "CreateAtomicIndicesList";
  const int nargs = lua_gettop(L);
  if (nargs != 1 && nargs != 2)
    ThrowScriptError(
        "CreateAtomicIndices called with %d arguments. List of Orbitals and (in case of a "
        "dictionary) optional parameter List of Groups of Orbitals expected, or (in case of a list) "
        "possible List of Options.\n",
        nargs);
  bool withKappas = false;
  // The second argument has two meanings: options for the list form, handled here, and groups for
  // the dictionary form, read further down once the names have been accepted.
  if (!dictionary && nargs == 2) {
    if (LuaTestOptionsList(L, 2) == 0)
      ThrowScriptError(
          "Second argument of CreateAtomicIndicesList is optional but iff given should be a list of "
          "options.\n");
    // LuaCheckOptions is given the address of withKappas, so the flag stays false unless the
    // script sets the option. The null entry ends the table.
    LuaOptionsType options[] = {{"kappas", "bool", &withKappas}, {nullptr, nullptr, nullptr}};
    LuaCheckOptions(L, 2, options);
  }
  std::vector<std::string> names;
  lua_check(L, 1, names);
  if (hasIdenticalEntries(names))
    ThrowScriptError("Error: CreateAtomicIndices called with redundant orbitals.");
  // Must stay ahead of createAtmoicIndicesDict, which numbers the states.
  RefuseTooManyStates(function, names);
  OrbitalGroupList groups;
  if (dictionary && nargs == 2) lua_check(L, 2, groups);
  AtomicIndicesDict indices = createAtmoicIndicesDict(names);
  if (dictionary) {
    // Runs after the script's groups have been read and before groupOrbitals uses them, so groups
    // is complete by then. Without a second argument it starts from an empty list.
    AddAllOrbitalsGroups(groups, names);
    groupOrbitals(indices, groups);
    lua_push(L, indices);
  } else {
    lua_push(L, dictToList(indices, names));
    if (withKappas) {
      lua_push(L, kappas(names));
      // The kappas are on top and the list is at -2. lua_setfield pops the kappas, so the list is
      // on top again and carries them as a named field, not as an extra result.
      lua_setfield(L, -2, "kappas");
    }
  }
  // Pushed last, so NF is the second result in both forms.
  lua_push(L, NumberOfFermionicStates(names));
  return 2;
}

int LuaCreateAtomicIndicesList(lua_State* L) {
  return LuaCall(L, "CreateAtomicIndicesList", [L] { return lua_createAtomicIndices(L, false); });
}

int LuaCreateAtomicIndicesDict(lua_State* L) {
  return LuaCall(L, "CreateAtomicIndicesDict", [L] { return lua_createAtomicIndices(L, true); });
}

// The operators of a map handed to the script one by one; those not yet handed on are freed.
struct NumberOperatorHolder {
  NumberOperatorMap map;
  // Runs on every exit by return or exception. After a complete hand-over the map is empty and
  // nothing is left to free.
  ~NumberOperatorHolder() { FreeNumberOperators(&map); }
};

int LuaAtomicNumberOperators(lua_State* L) {
  return LuaCall(L, "AtomicNumberOperators", [L] {
    const int nargs = lua_gettop(L);
    if (nargs != 1 && nargs != 2)
      ThrowScriptError(
          "NumberOperator called with %d arguments. 1 or 2 expected, list of orbitals, and optional "
          "list of groupings.\n",
          nargs);
    std::vector<std::string> names;
    lua_check(L, 1, names);
    OrbitalGroupList groups;
    if (nargs == 2) lua_check(L, 2, groups);
    const int stateless = firstStatelessOrbital(names);
    // The result is a position in names, so 0 already means a failure on the first orbital; a
    // negative value means none was found.
    if (stateless >= 0)
      ThrowScriptError(
          "Error in AtomicNumberOperators: orbital \"%s\" could not be interpreted as an orbital.\n",
          names[stateless].c_str());
    const long long count = AtomicIndicesStateCount(names);
    // Unlike the index list limit, this one is inclusive: a count equal to kOperatorModeLimit
    // passes and one more is refused.
    if (count > kOperatorModeLimit)
      ThrowScriptError(
          "Error in AtomicNumberOperators: the orbitals hold %lld states, an operator at most %lld.\n", count,
          kOperatorModeLimit);
    AddAllOrbitalsGroups(groups, names);
    // Declared before the build, so operators already in the map are released if the build fails
    // and the throw below leaves the scope.
    NumberOperatorHolder operators;
    if (AtomicNumberOperators(names, groups, &operators.map) != 0)
      ThrowEngineFailure("Error in AtomicNumberOperators: the number operators could not be built\n");
    lua_createtable(L, 0, static_cast<int>(operators.map.size()));
    while (!operators.map.empty()) {
      const auto entry = operators.map.begin();
      // The key goes on the stack before the operator because lua_rawset expects the key at -2 and
      // the value at -1, with the result table at -3.
      lua_pushlstring(L, entry->first.data(), entry->first.size());
      // The userdata takes the record over: from here on its finaliser frees it.
      *LuaPushOperator(L) = entry->second;
      // Erased as soon as the userdata holds the record. If the entry stayed, the holder's
      // destructor and the finaliser would both free it. This also invalidates entry, which is not
      // used afterwards.
      operators.map.erase(entry);
      // Pops key and value, so the result table is on top for the next round and for the return.
      lua_rawset(L, -3);
    }
    return 1;
  });
}

}  // namespace

const luaL_Reg AtomicIndices_functions[] = {{"CreateAtomicIndicesList", LuaCreateAtomicIndicesList},
                                            {"CreateAtomicIndicesDict", LuaCreateAtomicIndicesDict},
                                            {nullptr, nullptr}};

const luaL_Reg AtomicIndicesDasok_functions[] = {{"AtomicNumberOperators", LuaAtomicNumberOperators},
                                                 {nullptr, nullptr}};
