// Option lists of script functions: shape tests, matching by name and typed storage.
#include "script/LuaOptions.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bindings/LuaMatrix.h"
#include "core/TextHelpers.h"
#include "script/LuaArrays.h"
#include "script/LuaConvert.h"

namespace {

// Turns script option lists into typed C++ values. LuaCheckOptions walks the {name, value} pairs,
// StoreOption converts each value by its declared type, and OptionChanges records every
// overwritten destination and new block, so that Commit drops what was superseded or Undo puts
// everything back. The lookup path shares only the type names: LuaFindOptionsInTable and
// LuaReturnVariableType go through ReturnVariable, which hands back a separate block, or the
// interpreter's text for "char*". Conversions refuse bad input by throwing, so each path frees its
// own allocations before the exception goes on.
const char kArray3[] = "array-uint32_t-3";
const char kRestriction[] = "DeterminantRestrictionType";
// These names are compared with strcmp against the type text of a declaration, so a declaration
// must spell them exactly, case included.
const char kVector[] = "Vector";

// The range of an integer type name; false for a type that is not an integer.
bool IntegerRange(const char* type, long long* lo, long long* hi) {
  // Types are matched by exact name, and *lo and *hi stay untouched when none matches.
  // ReturnVariable derives the storage size from these limits, so a new row also needs a case
  // there and in StoreOption.
  static const struct {
    const char* name;
    long long lo, hi;
  } types[] = {{"int", INT32_MIN, INT32_MAX},
               {"uint32_t", 0, UINT32_MAX},
               {"uint16_t", 0, UINT16_MAX},
               {"uint8_t", 0, UINT8_MAX}};
  for (const auto& t : types)
    if (std::strcmp(type, t.name) == 0) {
      *lo = t.lo;
      *hi = t.hi;
      return true;
    }
  return false;
}

// The integer of an option value, read as the interpreter's luaL_checkinteger reads it (cut
// toward zero), within the type's range and within the option's own range where it declares one.
// The option scope that is open names the option in a refusal.
long long OptionInteger(lua_State* L, int valueIndex, const LuaOptionsType& option, long long lo,
                        long long hi) {
  // The default min 0, max -1 fails this test and leaves the type's range alone. Otherwise the two
  // ranges are intersected: a "uint8_t" option declared with 1 to 300 accepts 1 to 255.
  if (option.min <= option.max) {
    lo = std::max(lo, option.min);
    hi = std::min(hi, option.max);
  }
  return LuaCheckInteger(L, valueIndex, IntegerRule::kCut, lo, hi);
}

// What LuaCheckOptions changed, so that an error half-way leaves the caller's variables
// and memory as they were.
struct OptionChanges {
  // One destination's bytes from before the call. The buffer is sized by
  // DeterminantRestrictionType and Remember copies into it without a check, so no destination type
  // may be larger than that.
  struct Saved {
    void* destination;
    unsigned char bytes[sizeof(DeterminantRestrictionType)];
    size_t size;
  };
  std::vector<Saved> saved;
  // The next three lists hold the blocks allocated during this call. Until Commit or Undo runs,
  // they are the record of what must be freed if the list is refused.
  std::vector<uint32_t*> arrays;
  std::vector<DeterminantRestrictionType> restrictions;
  std::vector<void*> vectors;

  // Must run before the destination is written. Only the first call for a destination saves
  // anything: with {{"N",1},{"n",2}} the default is saved at the first pair and the second finds
  // it already there, so Undo brings back the default and not 1.
  void Remember(void* destination, size_t size) {
    for (const Saved& s : saved)
      if (s.destination == destination) return;
    Saved s;
    s.destination = destination;
    s.size = size;
    std::memcpy(s.bytes, destination, size);
    saved.push_back(s);
  }

  // Success: free what a later pair for the same option replaced.
  void Commit(const LuaOptionsType* options) {
    // A block is kept if some destination of its type still points to it. When two pairs set the
    // same array option, the destination holds the second array, so the first is freed here and
    // the second passes to the caller.
    for (uint32_t* array : arrays) {
      bool kept = false;
      for (const LuaOptionsType* o = options; o->name != nullptr; ++o)
        if (std::strcmp(o->type, kArray3) == 0 && *static_cast<uint32_t**>(o->destination) == array)
          kept = true;
      if (!kept) std::free(array);
    }
    // A restriction is a struct of arrays rather than one block, so its minocc pointer serves as
    // its identity when looking for the destination that holds it.
    for (DeterminantRestrictionType& r : restrictions) {
      bool kept = false;
      for (const LuaOptionsType* o = options; o->name != nullptr; ++o)
        if (std::strcmp(o->type, kRestriction) == 0 &&
            static_cast<DeterminantRestrictionType*>(o->destination)->minocc == r.minocc)
          kept = true;
      if (!kept) LuaFreeRestrictionArrays(&r);
    }
    for (void* data : vectors) {
      bool kept = false;
      for (const LuaOptionsType* o = options; o->name != nullptr; ++o)
        if (std::strcmp(o->type, kVector) == 0 &&
            static_cast<LuaOptionsVector*>(o->destination)->data == data)
          kept = true;
      if (!kept) std::free(data);
    }
  }

  // Failure: restore every destination and free everything allocated here.
  void Undo() {
    // Destinations are restored before the blocks are freed, so none is left pointing at freed
    // memory.
    for (const Saved& s : saved) std::memcpy(s.destination, s.bytes, s.size);
    for (uint32_t* array : arrays) std::free(array);
    for (DeterminantRestrictionType& r : restrictions) LuaFreeRestrictionArrays(&r);
    for (void* data : vectors) std::free(data);
  }
};

// A list of numbers or Complex values, real or complex as the vector reader decides.
LuaOptionsVector ReadVector(lua_State* L, int index) {
  const CompactVectorType vector = luaL_checkVector(L, index);
  return LuaOptionsVector{vector.N, vector.IsComplex, vector.Data};
}

// Converts the value first, then remembers the old content, then writes. A refused value therefore
// throws before its destination is touched, and only earlier pairs need undoing.
void StoreOption(lua_State* L, int pair, int value, const LuaOptionsType& option, OptionChanges& changes) {
  const char* type = option.type;
  void* destination = option.destination;
  if (std::strcmp(type, "char*") == 0) {
    // The destination keeps a bare pointer to the interpreter's text, while the caller cuts the
    // stack back after each pair. The pair table is passed along so that the text does not depend
    // on the stack slot.
    const char* text = LuaAnchoredText(L, pair, value);
    if (text == nullptr) LuaTypeError(L, -1, "string");
    changes.Remember(destination, sizeof(const char*));
    *static_cast<const char**>(destination) = text;
  } else if (long long lo = 0, hi = 0; IntegerRange(type, &lo, &hi)) {
    const long long n = OptionInteger(L, value, option, lo, hi);
    // The write must have the exact width of the caller's variable, hence one branch per type. The
    // range check has already run, so the narrowing casts lose nothing.
    if (std::strcmp(type, "int") == 0) {
      changes.Remember(destination, sizeof(int32_t));
      *static_cast<int32_t*>(destination) = static_cast<int32_t>(n);
    } else if (std::strcmp(type, "uint32_t") == 0) {
      changes.Remember(destination, sizeof(uint32_t));
      *static_cast<uint32_t*>(destination) = static_cast<uint32_t>(n);
    } else if (std::strcmp(type, "uint16_t") == 0) {
      changes.Remember(destination, sizeof(uint16_t));
      *static_cast<uint16_t*>(destination) = static_cast<uint16_t>(n);
    } else {
      changes.Remember(destination, sizeof(uint8_t));
      *static_cast<uint8_t*>(destination) = static_cast<uint8_t>(n);
    }
  } else if (std::strcmp(type, "double") == 0) {
    const double x = LuaCheckNumber(L, value);
    changes.Remember(destination, sizeof(double));
    *static_cast<double*>(destination) = x;
  } else if (std::strcmp(type, "bool") == 0) {
    changes.Remember(destination, sizeof(bool));
    *static_cast<bool*>(destination) = lua_toboolean(L, value) != 0;
  } else if (std::strcmp(type, kArray3) == 0) {
    unsigned n = 0;
    uint32_t* array = luaL_checkarray_unit32_t(L, value, &n);
    // An array of another length is not an error: it is freed and the option becomes null. An
    // array from an earlier pair is then no longer referenced, and Commit frees it.
    if (n != 3) {
      std::free(array);
      array = nullptr;
    } else {
      changes.arrays.push_back(array);
    }
    changes.Remember(destination, sizeof(uint32_t*));
    *static_cast<uint32_t**>(destination) = array;
  } else if (std::strcmp(type, kRestriction) == 0) {
    DeterminantRestrictionType restriction{};
    luaL_setarray_DeterminatRestrictionType(L, value, &restriction);
    // The list and the destination hold copies of the same struct and share its arrays, so exactly
    // one of Commit, Undo or the caller may free them.
    changes.restrictions.push_back(restriction);
    changes.Remember(destination, sizeof(DeterminantRestrictionType));
    *static_cast<DeterminantRestrictionType*>(destination) = restriction;
  } else if (std::strcmp(type, kVector) == 0) {
    const LuaOptionsVector vector = ReadVector(L, value);
    changes.vectors.push_back(vector.data);
    changes.Remember(destination, sizeof(LuaOptionsVector));
    *static_cast<LuaOptionsVector*>(destination) = vector;
  } else {
    // An unknown type in the declaration is only reported. The destination keeps its value and the
    // pair still counts as found.
    std::printf("ERROR: unrecognized type in LuaCheckOptions [%s]\n", type);
  }
}

// owner: a table that holds the value (0 when the value's own stack slot outlives use).
void* ReturnVariable(lua_State* L, int owner, int index, const char* type) {
  // Callers pass -1, which would name another slot as soon as something is pushed.
  index = lua_absindex(L, index);
  if (std::strcmp(type, "char*") == 0) {
    // With an owner, the text must outlast the stack copy, which LuaFindOptionsInTable drops when
    // it cuts the stack back. Without one, the pointer depends on the value staying in its slot.
    const char* text = owner != 0 ? LuaAnchoredText(L, owner, index) : lua_tostring(L, index);
    if (text == nullptr) LuaTypeError(L, index, "string");
    return const_cast<char*>(text);
  }
  if (std::strcmp(type, kArray3) == 0) {
    unsigned n = 0;
    uint32_t* array = luaL_checkarray_unit32_t(L, index, &n);
    if (n == 3) return array;
    std::free(array);
    return nullptr;
  }
  if (std::strcmp(type, kRestriction) == 0) return luaL_checkarray_DeterminantRestrictionType(L, index);

  long long lo = 0, hi = 0;
  const bool integer = IntegerRange(type, &lo, &hi);
  size_t size = 0;
  // The size follows from the upper limit: 4294967295 and 2147483647 exceed UINT16_MAX and give 4
  // bytes, 65535 gives 2, and 255 gives 1.
  if (integer)
    size = hi > UINT16_MAX ? 4 : hi > UINT8_MAX ? 2 : 1;
  else if (std::strcmp(type, "bool") == 0)
    size = 1;
  else if (std::strcmp(type, "double") == 0)
    size = sizeof(double);
  else
    LuaFunctionError(L, "Error while reading variable type from stack. Type \"%s\" not recognized\n", type);

  // Read before allocating, so that a conversion error leaves nothing behind.
  double number = 0;
  // A double carries every 32-bit integer exactly, so one variable serves all the numeric types. A
  // bool is skipped because any value converts to it.
  if (integer)
    number = static_cast<double>(LuaCheckIntegerInRange(L, index, lo, hi));
  else if (std::strcmp(type, "bool") != 0)
    number = LuaCheckNumber(L, index);
  void* block = std::malloc(size);
  if (block == nullptr) throw std::bad_alloc();
  // "int" is tested by name before the size, since it shares 4 bytes with "uint32_t" but may be
  // negative.
  if (std::strcmp(type, "double") == 0)
    *static_cast<double*>(block) = number;
  else if (std::strcmp(type, "bool") == 0)
    *static_cast<bool*>(block) = lua_toboolean(L, index) != 0;
  else if (std::strcmp(type, "int") == 0)
    *static_cast<int32_t*>(block) = static_cast<int32_t>(number);
  else if (size == 4)
    *static_cast<uint32_t*>(block) = static_cast<uint32_t>(number);
  else if (size == 2)
    *static_cast<uint16_t*>(block) = static_cast<uint16_t>(number);
  else
    *static_cast<uint8_t*>(block) = static_cast<uint8_t>(number);
  return block;
}

// The counterpart of ReturnVariable, to be called with the same type name. Text belongs to the
// interpreter and is not freed, and a restriction's inner arrays go before the block that points
// to them.
void FreeVariable(void* block, const char* type) {
  if (block == nullptr || std::strcmp(type, "char*") == 0) return;
  if (std::strcmp(type, kRestriction) == 0)
    LuaFreeRestrictionArrays(static_cast<DeterminantRestrictionType*>(block));
  std::free(block);
}

}  // namespace

// Judges the shape only and raises no error. {{"a",1}} gives 1, while {{1,"a"}} gives 0 because
// its first element is no string. A value that is not a table gives 0.
int LuaTestOptionsList(lua_State* L, int index) {
  index = lua_absindex(L, index);
  if (!lua_istable(L, index)) return 0;
  const size_t n = lua_rawlen(L, index);
  int ok = 1;
  for (size_t i = 1; i <= n && ok; ++i) {
    lua_rawgeti(L, index, static_cast<int>(i));
    if (!lua_istable(L, -1) || lua_rawlen(L, -1) != 2) {
      ok = 0;
    } else {
      lua_rawgeti(L, -1, 1);
      // The type is compared directly because lua_isstring would also accept a number.
      ok = lua_type(L, -1) == LUA_TSTRING;
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
  }
  return ok;
}

// Applies the list as a whole or not at all: an error at pair 3 also takes back pairs 1 and 2. An
// empty list changes nothing and returns 0. When a name is repeated, the last pair wins.
int LuaCheckOptions(lua_State* L, int index, LuaOptionsType* options) {
  index = lua_absindex(L, index);
  LuaCheckType(L, index, LUA_TTABLE);
  const size_t n = lua_rawlen(L, index);
  const int base = lua_gettop(L);
  OptionChanges changes;
  try {
    for (size_t i = 1; i <= n; ++i) {
      lua_rawgeti(L, index, static_cast<int>(i));
      const int pair = lua_gettop(L);
      if (!lua_istable(L, pair))
        LuaFunctionError(
            L, "Error in option %zu, Options should be a LIST of two elements of the form {\"name\",value}\n",
            i);
      if (lua_rawlen(L, pair) != 2)
        LuaFunctionError(
            L, "Error in option %zu, Options should be a list of TWO elements of the form {\"name\",value}\n",
            i);
      lua_rawgeti(L, pair, 1);
      if (lua_type(L, -1) != LUA_TSTRING)
        LuaFunctionError(
            L, "Error in option %zu, Options should be a list of two elements of the form {\"NAME\",value}\n",
            i);
      const char* name = lua_tostring(L, -1);
      // Errors about the value name the option list's argument and the option.
      const LuaOptionScope scope(L, index, name);
      lua_rawgeti(L, pair, 2);
      const int value = -1;
      bool found = false;
      // The loop goes on after a match, so every declared entry with this name receives the value.
      for (LuaOptionsType* o = options; o->name != nullptr; ++o) {
        if (strcicmp(o->name, name) != 0) continue;
        found = true;
        StoreOption(L, pair, value, *o, changes);
      }
      if (!found) {
        char* list = static_cast<char*>(std::malloc(4048));
        if (list == nullptr) {
          std::printf("ERROR: malloc failed in LuaCheckOptions\n");
          changes.Undo();
          lua_settop(L, base);
          return 1;
        }
        list[0] = '\0';
        for (const LuaOptionsType* o = options; o->name != nullptr; ++o)
          sprintfAdd(&list, "%s [%s]\n", o->name, o->type);
        // The text is copied and the block freed before LuaFunctionError throws, since the throw
        // would skip a later free.
        const std::string possible = list;
        std::free(list);
        LuaFunctionError(
            L, "Error in option %zu, Unrecognized option \"%s\"\n Possible values for options are:\n%s", i,
            name, possible.c_str());
      }
      lua_settop(L, base);
    }
  } catch (...) {
    // Catches every exception type, because the caller's variables must be restored whatever
    // stopped the list. The stack is not cut back on this path.
    changes.Undo();
    throw;
  }
  changes.Commit(options);
  return 0;
}

void* LuaReturnVariableType(lua_State* L, int index, const char* typeName) {
  return ReturnVariable(L, 0, index, typeName);
}

// Names are compared with case here, unlike in LuaCheckOptions. Pairs of the wrong shape are
// skipped, but a matching pair whose value cannot be converted still throws.
void* LuaFindOptionsInTable(lua_State* L, int index, const char* name, const char* typeName) {
  index = lua_absindex(L, index);
  if (!lua_istable(L, index)) return nullptr;
  const size_t n = lua_rawlen(L, index);
  const int base = lua_gettop(L);
  void* result = nullptr;
  try {
    for (size_t i = 1; i <= n; ++i) {
      // Clears what the previous pass left, including the passes that ended early through
      // continue.
      lua_settop(L, base);
      lua_rawgeti(L, index, static_cast<int>(i));
      const int pair = lua_gettop(L);
      if (!lua_istable(L, pair) || lua_rawlen(L, pair) != 2) continue;
      lua_rawgeti(L, pair, 1);
      const int keyType = lua_type(L, -1);
      // A number key is compared by its text, so the key 3 matches the name "3". Other key types
      // are skipped, since lua_tostring would give strcmp a null pointer.
      if (keyType != LUA_TSTRING && keyType != LUA_TNUMBER) continue;
      if (std::strcmp(lua_tostring(L, -1), name) != 0) continue;  // the copy on the stack is converted
      const LuaOptionScope scope(L, index, name);
      lua_rawgeti(L, pair, 2);
      void* value = ReturnVariable(L, pair, -1, typeName);
      // The older result is released only after the new value has been read. If that read throws,
      // result still holds the old block and the handler frees it once.
      FreeVariable(result, typeName);
      result = value;
    }
  } catch (...) {
    FreeVariable(result, typeName);
    throw;
  }
  lua_settop(L, base);
  return result;
}

// Copies one level with raw access, so metamethods do not run and the metatable is not carried
// over. The copy stays on top of the stack; the returned 0 does not count it.
int shallowtablecopy(lua_State* L, int index) {
  index = lua_absindex(L, index);
  lua_newtable(L);
  lua_pushnil(L);
  while (lua_next(L, index) != 0) {
    // Key and value are duplicated because lua_rawset consumes both and lua_next needs the
    // original key. With table, key, value, key, value on the stack, the new table is at -5.
    lua_pushvalue(L, -2);
    lua_pushvalue(L, -2);
    lua_rawset(L, -5);
    lua_pop(L, 1);
  }
  return 0;
}
