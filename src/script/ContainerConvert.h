// The value conversions extended to standard containers: vectors (given in scripts as a
// list or as one value), vectors of vectors, and maps from names to values (given as a
// list of {key, value} pairs or one pair; pushed as a table keyed by the names).
//
// Each container reads, writes and tests its elements with the single-value overloads of
// lua_check, lua_push and luaL_isType. A record gets the container forms by declaring its
// own single-value overloads next to the record (found by argument-dependent lookup).
// Readers throw ScriptError: call them inside LuaCall.
#pragma once

#include <cstddef>
#include <lua.hpp>
#include <map>
#include <string>
#include <vector>

#include "script/LuaConvert.h"

template <class T>
void lua_check(lua_State* L, int index, std::vector<T>& values);
template <class V>
void lua_check(lua_State* L, int index, std::map<std::string, V>& map);
template <class T>
void lua_push(lua_State* L, const std::vector<T>& values);
template <class T>
void lua_push(lua_State* L, const T* values, size_t n);
template <class V>
void lua_push(lua_State* L, const std::map<std::string, V>& map);
template <class T>
bool luaL_isType(lua_State* L, int index, const std::vector<T>& dummy);
template <class K, class V>
bool luaL_isType(lua_State* L, int index, const std::map<K, std::vector<V>>& dummy);
template <class K, class V>
bool luaL_isType(lua_State* L, int index, const std::map<K, std::vector<V>>& dummy, size_t m);

// Not a table: one element read at the index. A table: one element per position 1..n.
// The previous contents are discarded.
template <class T>
void lua_check(lua_State* L, int index, std::vector<T>& values) {
  index = lua_absindex(L, index);
  values.clear();
  if (!lua_istable(L, index)) {
    values.resize(1);
    lua_check(L, index, values[0]);
    return;
  }
  const size_t n = lua_rawlen(L, index);
  values.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const LuaElementScope element(L, index, i + 1);
    lua_rawgeti(L, index, static_cast<int>(i + 1));
    lua_check(L, -1, values[i]);
    lua_pop(L, 1);
  }
}

namespace container_detail {
// Reads the pair table at index into the map unless its key is already there.
template <class V>
void ReadMapPair(lua_State* L, int index, std::map<std::string, V>& map) {
  std::string key;
  {
    const LuaElementScope element(L, index, 1);
    lua_rawgeti(L, index, 1);
    lua_check(L, -1, key);
    lua_pop(L, 1);
  }
  if (map.find(key) != map.end()) return;  // of two pairs with one key the first wins
  const LuaElementScope element(L, index, 2);
  lua_rawgeti(L, index, 2);
  V value;
  lua_check(L, -1, value);
  lua_pop(L, 1);
  map.emplace(std::move(key), std::move(value));
}

// The single-value test of T on the value on top of the stack, or on each element of a
// non-empty list there.
template <class T>
bool IsValueOrList(lua_State* L, int index) {
  const T dummy{};
  if (luaL_isType(L, index, dummy)) return true;
  if (!lua_istable(L, index)) return false;
  const size_t n = lua_rawlen(L, index);
  if (n == 0) return false;
  for (size_t i = 1; i <= n; ++i) {
    lua_rawgeti(L, index, static_cast<int>(i));
    const bool ok = luaL_isType(L, lua_gettop(L), dummy);
    lua_pop(L, 1);
    if (!ok) return false;
  }
  return true;
}

// The pair table at index: a string or number first, a value passing the vector test of
// V second, of raw length m when m is given (m = 0: any length).
template <class V>
bool IsMapPair(lua_State* L, int index, size_t m) {
  if (!lua_istable(L, index)) return false;
  lua_rawgeti(L, index, 1);
  const int keyType = lua_type(L, -1);
  lua_pop(L, 1);
  if (keyType != LUA_TSTRING && keyType != LUA_TNUMBER) return false;
  lua_rawgeti(L, index, 2);
  const int value = lua_gettop(L);
  bool ok = IsValueOrList<V>(L, value);
  if (ok && m > 0) ok = lua_istable(L, value) && lua_rawlen(L, value) == m;
  lua_pop(L, 1);
  return ok;
}

template <class V>
bool IsMap(lua_State* L, int index, size_t m) {
  index = lua_absindex(L, index);
  if (!lua_istable(L, index)) return false;
  lua_rawgeti(L, index, 1);
  const bool listForm = lua_istable(L, -1);
  lua_pop(L, 1);
  if (!listForm) return IsMapPair<V>(L, index, m);
  const size_t n = lua_rawlen(L, index);
  for (size_t i = 1; i <= n; ++i) {
    lua_rawgeti(L, index, static_cast<int>(i));
    const bool ok = IsMapPair<V>(L, lua_gettop(L), m);
    lua_pop(L, 1);
    if (!ok) return false;
  }
  return true;  // n >= 1: element 1 is a table
}
}  // namespace container_detail

// A list of pairs {{key, value}, ...} (empty pairs skipped) or one pair {key, value}; keys
// are strings or numbers. The map's previous entries are kept.
template <class V>
void lua_check(lua_State* L, int index, std::map<std::string, V>& map) {
  index = lua_absindex(L, index);
  LuaCheckType(L, index, LUA_TTABLE);
  lua_rawgeti(L, index, 1);
  const bool listForm = lua_istable(L, -1);
  lua_pop(L, 1);
  if (!listForm) {
    const size_t length = lua_rawlen(L, index);
    if (length == 0) return;
    if (length != 2)
      LuaFunctionError(L,
                       "Error: Map entries need to be 2-element tables in the format {key,value}. Entry has "
                       "%d elements.\n",
                       static_cast<int>(length));
    container_detail::ReadMapPair(L, index, map);
    return;
  }
  const size_t n = lua_rawlen(L, index);
  for (size_t i = 1; i <= n; ++i) {
    const LuaElementScope element(L, index, i);
    lua_rawgeti(L, index, static_cast<int>(i));
    const int entry = lua_gettop(L);
    LuaCheckType(L, entry, LUA_TTABLE);
    const size_t length = lua_rawlen(L, entry);
    if (length != 0) {
      if (length != 2)
        LuaFunctionError(
            L,
            "Error: Map entries need to be 2-element tables in the format {key,value}. Entry %d has %d "
            "elements.\n",
            static_cast<int>(i), static_cast<int>(length));
      container_detail::ReadMapPair(L, entry, map);
    }
    lua_pop(L, 1);
  }
}

template <class T>
void lua_push(lua_State* L, const std::vector<T>& values) {
  lua_createtable(L, static_cast<int>(values.size()), 0);
  for (size_t i = 0; i < values.size(); ++i) {
    lua_push(L, values[i]);
    lua_rawseti(L, -2, static_cast<int>(i + 1));
  }
}

template <class T>
void lua_push(lua_State* L, const T* values, size_t n) {
  lua_createtable(L, static_cast<int>(n), 0);
  for (size_t i = 0; i < n; ++i) {
    lua_push(L, values[i]);
    lua_rawseti(L, -2, static_cast<int>(i + 1));
  }
}

// A table holding exactly the map's entries, each value under its name.
template <class V>
void lua_push(lua_State* L, const std::map<std::string, V>& map) {
  lua_createtable(L, 0, static_cast<int>(map.size()));
  for (const auto& entry : map) {
    lua_pushlstring(L, entry.first.data(), entry.first.size());
    lua_push(L, entry.second);
    lua_rawset(L, -3);
  }
}

// The element test on the value, or on every element of a non-empty list. The stack is
// left as found.
template <class T>
bool luaL_isType(lua_State* L, int index, const std::vector<T>&) {
  return container_detail::IsValueOrList<T>(L, lua_absindex(L, index));
}

// A map of vectors: in the list form non-empty with every pair valid, else one valid pair.
template <class K, class V>
bool luaL_isType(lua_State* L, int index, const std::map<K, std::vector<V>>&) {
  return container_detail::IsMap<V>(L, index, 0);
}

// As above, and every value list of raw length exactly m (m >= 1).
template <class K, class V>
bool luaL_isType(lua_State* L, int index, const std::map<K, std::vector<V>>&, size_t m) {
  return m > 0 && container_detail::IsMap<V>(L, index, m);
}
