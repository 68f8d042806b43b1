// Script tables read into arrays, arrays written as tables, restriction lists.
#include "script/LuaArrays.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "script/LuaConvert.h"

namespace {

// Converts between script tables and C++ arrays, and reads determinant restrictions from their
// table form. The public readers differ only in the element reader they hand to ReadVector or
// ReadArray, which do the table check, the loop and the stack handling; the first returns a
// vector, the second a malloc block that the caller must free. PushArray does the reverse for the
// writers. The restriction reader uses the same pieces, adds a parser for masks written as text,
// and hands over its record only once it is complete.
template <class T>
T* AllocateArray(size_t n) {
  T* block = static_cast<T*>(std::malloc((n > 0 ? n : 1) * sizeof(T)));
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

// Reads elements 1..n of the table at index with read(L) applied to the element pushed
// on top; frees the block when a read throws.
template <class T, class Read>
T* ReadArray(lua_State* L, int index, unsigned* n, Read read) {
  // Made absolute because the loop pushes elements, which would shift a relative index.
  index = lua_absindex(L, index);
  LuaCheckType(L, index, LUA_TTABLE);
  const size_t length = lua_rawlen(L, index);
  T* values = AllocateArray<T>(length);
  try {
    for (size_t i = 0; i < length; ++i) {
      const LuaElementScope element(L, index, i + 1);
      lua_rawgeti(L, index, static_cast<int>(i + 1));
      // The element sits at -1 during the read. The table index goes along for readers that need
      // the table as well, as the string reader does.
      values[i] = read(L, index);
      lua_pop(L, 1);
    }
  } catch (...) {
    // The block is a plain pointer without an owner, so an element that is refused halfway would
    // otherwise leak it.
    std::free(values);
    throw;
  }
  // Set only on success; a caller that does not need the length passes null.
  if (n != nullptr) *n = static_cast<unsigned>(length);
  return values;
}

template <class T, class Read>
std::vector<T> ReadVector(lua_State* L, int index, Read read) {
  index = lua_absindex(L, index);
  LuaCheckType(L, index, LUA_TTABLE);
  const size_t length = lua_rawlen(L, index);
  std::vector<T> values;
  values.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    const LuaElementScope element(L, index, i + 1);
    lua_rawgeti(L, index, static_cast<int>(i + 1));
    // The reader must leave the stack as it found it, since the pop that follows has to remove the
    // element itself. If it throws, the vector releases what was read so far.
    values.push_back(read(L, index));
    lua_pop(L, 1);
  }
  return values;
}

template <class T, class Push>
void PushArray(lua_State* L, const T* values, unsigned n, Push push) {
  lua_createtable(L, static_cast<int>(n), 0);
  for (unsigned i = 0; i < n; ++i) {
    // Must push exactly one value, so that the table lies at -2 for the store. C index i becomes
    // script position i + 1.
    push(L, values[i]);
    lua_rawseti(L, -2, static_cast<int>(i + 1));
  }
}

const char kRestrictionFormat[] =
    "Restrictions should be given in the format "
    "{NFermion,NBoson,{\"determinant1\",minocc,maxocc},{\"determinant2\",minocc,maxocc},...}";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a mask in determinant text form into mask (NWord zeroed bytes). Returns an empty
// string when the text is sound, else what is wrong with it.
std::string ParseMaskText(const char* text, size_t length, uint32_t nFermion, uint32_t nBoson,
                          unsigned char* mask) {
  // Mask layout: the fermion modes packed eight to a byte, then one byte per boson mode. For 10
  // fermion and 2 boson modes, "1100000000 01 ff" becomes the bytes C0 00 01 FF.
  const uint32_t fermionBytes = (nFermion + 7) / 8;
  size_t pos = 0;
  uint32_t mode = 0;
  char buffer[160];
  while (mode < nFermion) {
    if (pos == length) {
      std::snprintf(buffer, sizeof buffer, "the text ends after %u of %u fermion modes", mode, nFermion);
      return buffer;
    }
    const char c = text[pos++];
    // A space only groups the digits and does not count as a mode.
    if (c == ' ') continue;
    if (c != '0' && c != '1') {
      std::snprintf(buffer, sizeof buffer,
                    "expected \"1\", \"0\" or \" \" on position %zu of the text, got character code %d",
                    pos - 1, static_cast<unsigned char>(c));
      return buffer;
    }
    // The first mode of a byte takes its highest bit: mode 0 sets 0x80 in byte 0, mode 10 sets
    // 0x20 in byte 1. Bits are only ever set here, so the mask must come in zeroed.
    if (c == '1') mask[mode / 8] |= static_cast<unsigned char>(0x80u >> (mode % 8));
    ++mode;
  }
  for (uint32_t b = 0; b < nBoson; ++b) {
    while (pos < length && text[pos] == ' ') ++pos;
    // The length test comes first, so neither digit is read past the end of the text. Spaces may
    // stand between the pairs but not inside one.
    if (pos + 2 > length || HexValue(text[pos]) < 0 || HexValue(text[pos + 1]) < 0) {
      std::snprintf(buffer, sizeof buffer, "boson mode %u needs two hexadecimal digits at position %zu", b,
                    pos);
      return buffer;
    }
    mask[fermionBytes + b] = static_cast<unsigned char>(HexValue(text[pos]) * 16 + HexValue(text[pos + 1]));
    pos += 2;
  }
  while (pos < length && text[pos] == ' ') ++pos;
  // Only spaces may follow the last mode; a text with too many digits is refused, not cut.
  if (pos != length) {
    std::snprintf(buffer, sizeof buffer, "the text is longer than %u fermion modes and %u boson modes",
                  nFermion, nBoson);
    return buffer;
  }
  return std::string();
}

// Element k of an entry of the restriction table at t, an occupation bound: an unsigned read (to
// nearest) of [0, hi].
uint32_t RestrictionInteger(lua_State* L, int t, int k, long long hi) {
  const LuaElementScope element(L, t, static_cast<size_t>(k));
  lua_rawgeti(L, t, k);
  const auto n = static_cast<uint32_t>(LuaCheckInteger(L, -1, IntegerRule::kNearest, 0, hi));
  lua_pop(L, 1);
  return n;
}

}  // namespace

std::vector<int> luaL_checkarray_int(lua_State* L, int index) {
  return ReadVector<int>(L, index, [](lua_State* S, int) {
    // The bounds are those of int, so the cast cannot change the value.
    return static_cast<int>(LuaCheckInteger(S, -1, IntegerRule::kNearest, INT32_MIN, INT32_MAX));
  });
}

std::vector<double> luaL_checkarray_double(lua_State* L, int index) {
  return ReadVector<double>(L, index, [](lua_State* S, int) { return LuaCheckNumber(S, -1); });
}

std::vector<std::string> luaL_checkarray_string(lua_State* L, int index) {
  return ReadVector<std::string>(L, index,
                                 [](lua_State* S, int) { return std::string(LuaCheckLString(S, -1)); });
}

std::vector<long long> LuaCheckIntegerArray(lua_State* L, int index, IntegerRule rule, long long lo,
                                            long long hi) {
  return ReadVector<long long>(
      L, index, [rule, lo, hi](lua_State* S, int) { return LuaCheckInteger(S, -1, rule, lo, hi); });
}

uint32_t LuaCheckModeCount(lua_State* L, int index, uint32_t limit) {
  return static_cast<uint32_t>(LuaCheckInteger(L, index, kModeCountRule, 0, limit));
}

std::vector<uint16_t> LuaCheckModeList(lua_State* L, int index, long long hi) {
  return ReadVector<uint16_t>(L, index, [hi](lua_State* S, int) {
    // The upper bound is held to 65535 even when hi is larger, so the narrowing to 16 bits loses
    // nothing.
    return static_cast<uint16_t>(
        LuaCheckInteger(S, -1, IntegerRule::kNearest, 0, std::min<long long>(hi, UINT16_MAX)));
  });
}

std::vector<std::vector<uint16_t>> LuaCheckModeLists(lua_State* L, int index) {
  // Each element is itself a table on top of the stack and is read by a nested call, so inner
  // lists may differ in length and may be empty.
  return ReadVector<std::vector<uint16_t>>(
      L, index, [](lua_State* S, int) { return LuaCheckModeList(S, lua_gettop(S)); });
}

uint8_t* luaL_checkarray_unit8_t(lua_State* L, int index, unsigned* n) {
  return ReadArray<uint8_t>(L, index, n, [](lua_State* S, int) {
    return static_cast<uint8_t>(LuaCheckInteger(S, -1, IntegerRule::kNearest, 0, UINT8_MAX));
  });
}

uint16_t* luaL_checkarray_unit16_t(lua_State* L, int index, unsigned* n) {
  return ReadArray<uint16_t>(L, index, n, [](lua_State* S, int) {
    return static_cast<uint16_t>(LuaCheckInteger(S, -1, IntegerRule::kNearest, 0, UINT16_MAX));
  });
}

uint32_t* luaL_checkarray_unit32_t(lua_State* L, int index, unsigned* n) {
  return ReadArray<uint32_t>(
      L, index, n, [](lua_State* S, int) { return static_cast<uint32_t>(LuaCheckUnsigned(S, -1)); });
}

double* luaL_checkarray_double(lua_State* L, int index, unsigned* n) {
  return ReadArray<double>(L, index, n, [](lua_State* S, int) { return LuaCheckNumber(S, -1); });
}

Complex16* luaL_checkarray_complex16(lua_State* L, int index, unsigned* n) {
  return ReadArray<Complex16>(L, index, n, [](lua_State* S, int) {
    Complex16 value;
    if (!LuaToComplex(S, -1, &value)) LuaTypeError(S, -1, "number or Complex");
    return value;
  });
}

const char** luaL_checkarray_string(lua_State* L, int index, unsigned* n) {
  return ReadArray<const char*>(L, index, n, [](lua_State* S, int table) {
    // The block returned holds only pointers; freeing it does not free the texts.
    const char* text = LuaAnchoredText(S, table, -1);
    if (text == nullptr) LuaTypeError(S, -1, "string");
    return text;
  });
}

namespace lua_arrays_detail {

size_t CheckedLength(lua_State* L, int index) {
  LuaCheckType(L, index, LUA_TTABLE);
  // The raw length, so a __len metamethod has no say in it.
  return lua_rawlen(L, index);
}

void* RecordElement(lua_State* L, int index, size_t i, const char* meta) {
  const LuaElementScope element(L, index, i);
  lua_rawgeti(L, index, static_cast<int>(i));
  // Gives null unless the element is a userdata with the metatable registered under this name. The
  // pointer returned lies in memory that the interpreter owns, so the caller must not free it.
  void* block = luaL_testudata(L, -1, meta);
  if (block == nullptr) LuaTypeError(L, -1, meta);
  LuaBorrow(L, -1);  // held until the call ends, whatever script code does with the table
  lua_pop(L, 1);
  return block;
}

}  // namespace lua_arrays_detail

void LuaPushArray_double(lua_State* L, const double* values, unsigned n) {
  PushArray(L, values, n, [](lua_State* S, double x) { lua_pushnumber(S, x); });
}

void LuaPushArray_uint32_t(lua_State* L, const uint32_t* values, unsigned n) {
  // A double holds every 32-bit unsigned value exactly.
  PushArray(L, values, n, [](lua_State* S, uint32_t x) { lua_pushnumber(S, x); });
}

void LuaPushArray_Complex16(lua_State* L, const Complex16* values, unsigned n) {
  PushArray(L, values, n, [](lua_State* S, Complex16 z) { lua_push(S, z); });
}

void Lua_Push_SlaterIntegral(lua_State* L, const double* values, unsigned n) {
  LuaPushArray_double(L, values, n);
}

void Lua_Push_SlaterIntegral(lua_State* L, const double* values, const int* kList, unsigned n, const char* a,
                             const char* b, const char* c, const char* d) {
  // Expects the receiving table on top of the stack. The key, the four names joined by spaces,
  // goes on first and the value table second, so that lua_settable finds the receiver at -3 and
  // pops both.
  lua_pushfstring(L, "%s %s %s %s", a, b, c, d);
  lua_createtable(L, 0, static_cast<int>(n));
  for (unsigned i = 0; i < n; ++i) {
    lua_pushnumber(L, values[i]);
    // Stored under the order k itself and not under a running position: a kList of 0, 2, 4 fills
    // the keys 0, 2 and 4.
    lua_rawseti(L, -2, kList[i]);
  }
  lua_settable(L, -3);
}

void LuaFreeRestrictionArrays(DeterminantRestrictionType* restriction) {
  FreeDeterminantRestriction(restriction);
}

uint32_t LuaCheckRestrictionCount(lua_State* L, int index, int k) {
  // Mode counts, read as every mode count is; they size every mask, so they are refused outside
  // their range rather than wrapped. Restrictions belong to operators and the states they act on.
  index = lua_absindex(L, index);
  const LuaElementScope element(L, index, static_cast<size_t>(k));
  lua_rawgeti(L, index, k);
  // The limit is checked here, before the count goes into any mask size.
  const uint32_t n = LuaCheckModeCount(L, -1, kMaxOperatorModes);
  lua_pop(L, 1);
  return n;
}

void luaL_setarray_DeterminatRestrictionType(lua_State* L, int index,
                                             DeterminantRestrictionType* restriction) {
  if (lua_type(L, index) == LUA_TNIL) {
    // Only the count is cleared; the other fields keep what the caller had in them.
    restriction->count = 0;
    return;
  }
  index = lua_absindex(L, index);
  LuaCheckType(L, index, LUA_TTABLE);
  const size_t length = lua_rawlen(L, index);
  // Two mode counts and at least one restriction are required, so the shortest table has three
  // elements.
  if (length <= 2) LuaFunctionError(L, "%s", kRestrictionFormat);

  // Filled as a local record, so that the caller's one stays as it was when an element is refused.
  DeterminantRestrictionType result{};
  result.NFermion = LuaCheckRestrictionCount(L, index, 1);
  result.NBoson = LuaCheckRestrictionCount(L, index, 2);
  // Bytes per mask despite the name: 10 fermion and 2 boson modes give 2 + 2 = 4.
  result.NWord = (result.NFermion + 7) / 8 + result.NBoson;

  const uint32_t count = static_cast<uint32_t>(length - 2);
  result.minocc = AllocateArray<uint32_t>(count);
  result.maxocc = AllocateArray<uint32_t>(count);
  result.masks = AllocateArray<unsigned char*>(count);
  try {
    for (uint32_t r = 0; r < count; ++r) {
      const LuaElementScope element(L, index, r + 3);
      lua_rawgeti(L, index, static_cast<int>(r + 3));
      const int entry = lua_gettop(L);
      LuaCheckType(L, -1, LUA_TTABLE);
      if (lua_rawlen(L, entry) != 3) LuaFunctionError(L, "%s", kRestrictionFormat);
      // Zeroed because the text parser only adds bits. At least one byte is requested, since
      // calloc may return null for size zero, which would pass for a lack of memory.
      unsigned char* mask = static_cast<unsigned char*>(std::calloc(result.NWord > 0 ? result.NWord : 1, 1));
      if (mask == nullptr) throw std::bad_alloc();
      result.masks[r] = mask;
      result.count = r + 1;  // from here on the cleanup frees this mask

      const LuaElementScope maskElement(L, entry, 1);
      lua_rawgeti(L, entry, 1);
      // A mask comes in one of two forms: a table of byte values in the layout of the mask, or the
      // text that ParseMaskText reads.
      if (lua_istable(L, -1)) {
        unsigned words = 0;
        uint8_t* bytes = luaL_checkarray_unit8_t(L, -1, &words);
        // The length must match before the copy, which takes NWord bytes. The temporary array has
        // no owner, so both paths free it.
        if (words != result.NWord) {
          std::free(bytes);
          LuaFunctionError(L, "Error in Restrictions, determinant number %u should be a table of %u words\n",
                           r, result.NWord);
        }
        std::memcpy(mask, bytes, result.NWord);
        std::free(bytes);
      } else {
        size_t textLength = 0;
        const char* text = LuaCheckLString(L, -1, &textLength);
        const std::string fault = ParseMaskText(text, textLength, result.NFermion, result.NBoson, mask);
        if (!fault.empty())
          LuaFunctionError(L, "Error in Restrictions, determinant number %u (\"%s\"): %s\n", r, text,
                           fault.c_str());
      }
      lua_pop(L, 1);
      // Occupation bounds are particle counts: -1 must not become 4294967295.
      result.minocc[r] = RestrictionInteger(L, entry, 2, UINT32_MAX);
      result.maxocc[r] = RestrictionInteger(L, entry, 3, UINT32_MAX);
      lua_pop(L, 1);
    }
  } catch (...) {
    // Releases the arrays and the masks stored so far, then passes the error on.
    LuaFreeRestrictionArrays(&result);
    throw;
  }
  *restriction = result;
}

DeterminantRestrictionType* luaL_checkarray_DeterminantRestrictionType(lua_State* L, int index) {
  // The record is cleared before the call because nil sets nothing but the count; nil therefore
  // gives a record with no restrictions and null arrays.
  DeterminantRestrictionType* restriction = AllocateArray<DeterminantRestrictionType>(1);
  *restriction = DeterminantRestrictionType{};
  try {
    luaL_setarray_DeterminatRestrictionType(L, index, restriction);
  } catch (...) {
    // The call above has released its own arrays by the time it throws, so only the record is left
    // to free.
    std::free(restriction);
    throw;
  }
  return restriction;
}
