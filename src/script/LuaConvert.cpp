// Conversion between script values and the system's single values, and the argument
// errors that the readers throw.
#include "script/LuaConvert.h"

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "script/ScriptTypeNames.h"

namespace {

std::string FormatV(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length <= 0) return std::string();
  std::string text(static_cast<size_t>(length), '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  return text;
}

// The elements being read, outermost first.
struct ElementFrame {
  lua_State* L;
  int table;
  size_t element;
};
std::vector<ElementFrame>& ElementFrames() {
  static std::vector<ElementFrame> frames;
  return frames;
}

[[noreturn]] void ThrowArgError(lua_State* L, int arg, const std::string& text) {
  std::string message = text;
  const std::vector<ElementFrame>& frames = ElementFrames();
  if (!frames.empty() && frames.back().L == L) {
    // The value in question is the element being read: name the table's argument and the path.
    std::string path;
    for (const ElementFrame& f : frames) {
      if (f.L != L) continue;
      if (path.empty()) arg = f.table;
      path += (path.empty() ? "element " : ", ") + std::to_string(f.element);
    }
    message = path + ": " + text;
  }
  lua_Debug ar;
  if (!lua_getstack(L, 0, &ar)) ThrowScriptError("bad argument #%d (%s)", arg, message.c_str());
  lua_getinfo(L, "n", &ar);
  const char* name = ar.name != nullptr ? ar.name : "?";
  if (ar.namewhat != nullptr && std::strcmp(ar.namewhat, "method") == 0 && arg > 0) {
    --arg;  // the object itself is argument 0 of a method call
    if (arg == 0) ThrowScriptError("calling '%s' on bad self (%s)", name, message.c_str());
  }
  ThrowScriptError("bad argument #%d to '%s' (%s)", arg, name, message.c_str());
}

const char kAnchorKey[] = "MervixTextAnchors";

// 2^53: every whole number up to it has a double of its own.
constexpr double kLargestExactInteger = 9007199254740992.0;

}  // namespace

LuaElementScope::LuaElementScope(lua_State* L, int table, size_t element) {
  ElementFrames().push_back({L, lua_absindex(L, table), element});
}

LuaElementScope::~LuaElementScope() {
  if (!ElementFrames().empty()) ElementFrames().pop_back();
}

void luacall_detail::ForgetElementFrames(lua_State* L) noexcept {
  std::vector<ElementFrame>& frames = ElementFrames();
  size_t kept = 0;
  for (const ElementFrame& f : frames)
    if (f.L != L) frames[kept++] = f;
  frames.resize(kept);
}

std::string LuaCalledName(lua_State* L) {
  lua_Debug ar;
  if (lua_getstack(L, 0, &ar) && lua_getinfo(L, "n", &ar) && ar.name != nullptr) return ar.name;
  return "?";
}

void LuaArgError(lua_State* L, int arg, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string message = FormatV(format, args);
  va_end(args);
  ThrowArgError(L, arg, message);
}

void LuaTypeError(lua_State* L, int arg, const char* expected) {
  ThrowArgError(L, arg, std::string(expected) + " expected, got " + luaL_typename(L, arg));
}

void LuaFunctionError(lua_State* L, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string message = FormatV(format, args);
  va_end(args);
  throw ScriptError(LuaCalledName(L) + ": " + message);
}

lua_Number LuaCheckNumber(lua_State* L, int index) {
  int isnum = 0;
  const lua_Number value = lua_tonumberx(L, index, &isnum);
  if (!isnum) LuaTypeError(L, index, "number");
  return value;
}

lua_Integer LuaCheckInteger(lua_State* L, int index) {
  // Read as a double and compared as one: the interpreter's own conversion turns NaN, the
  // infinities and values beyond 2^63 into the most negative integer, and cuts fractions.
  const double value = LuaCheckNumber(L, index);
  if (!(std::trunc(value) == value && std::fabs(value) <= kLargestExactInteger))
    LuaArgError(L, index, "integer expected, got %.14g", value);
  return static_cast<lua_Integer>(value);
}

lua_Unsigned LuaCheckUnsigned(lua_State* L, int index) {
  return static_cast<lua_Unsigned>(LuaCheckIntegerInRange(L, index, 0, UINT32_MAX));
}

lua_Unsigned LuaCheckUnsignedModular(lua_State* L, int index) {
  const double value = LuaCheckNumber(L, index);
  if (!std::isfinite(value)) LuaArgError(L, index, "finite number expected, got %.14g", value);
  const double period = 4294967296.0;
  return static_cast<lua_Unsigned>(value - std::floor(value / period) * period);
}

const char* LuaCheckLString(lua_State* L, int index, size_t* length) {
  const char* text = lua_tolstring(L, index, length);
  if (text == nullptr) LuaTypeError(L, index, "string");
  return text;
}

void LuaCheckType(lua_State* L, int index, int type) {
  if (lua_type(L, index) != type) LuaTypeError(L, index, lua_typename(L, type));
}

long long LuaCheckIntegerInRange(lua_State* L, int index, long long lo, long long hi) {
  const double value = LuaCheckNumber(L, index);
  // Compared as doubles: lo and hi of the callers are far below 2^53. NaN fails both tests.
  if (!(std::trunc(value) == value && value >= static_cast<double>(lo) && value <= static_cast<double>(hi)))
    LuaArgError(L, index, "integer from %lld to %lld expected, got %.14g", lo, hi, value);
  return static_cast<long long>(value);
}

long long LuaCheckTruncatedInRange(lua_State* L, int index, long long lo, long long hi) {
  const double value = LuaCheckNumber(L, index);
  const double cut = std::trunc(value);
  if (!(cut >= static_cast<double>(lo) && cut <= static_cast<double>(hi)))
    LuaArgError(L, index, "integer from %lld to %lld expected, got %.14g", lo, hi, value);
  return static_cast<long long>(cut);
}

bool luaL_isudata(lua_State* L, int index, const char* name) {
  return luaL_testudata(L, index, name) != nullptr;
}

void lua_push(lua_State* L, double value) {
  lua_pushnumber(L, value);
}
void lua_push(lua_State* L, const double* value) {
  lua_pushnumber(L, *value);
}
void lua_push(lua_State* L, long long value) {
  lua_pushinteger(L, static_cast<lua_Integer>(value));
}
void lua_push(lua_State* L, int value) {
  lua_pushinteger(L, value);
}
void lua_push(lua_State* L, unsigned int value) {
  lua_pushnumber(L, value);
}
void lua_push(lua_State* L, unsigned short value) {
  lua_pushinteger(L, value);
}
void lua_push(lua_State* L, bool value) {
  lua_pushboolean(L, value ? 1 : 0);
}

void lua_push(lua_State* L, Complex16 value) {
  if (value.im == 0.0)
    lua_pushnumber(L, value.re);
  else
    LuaPushComplexUserdata(L, value);
}

void LuaPushComplexUserdata(lua_State* L, Complex16 value) {
  LuaPushRecord(L, value, kComplexTypeName);
}

void lua_push(lua_State* L, const char* value) {
  lua_pushstring(L, value);
}
void lua_push(lua_State* L, const std::string& value) {
  lua_pushstring(L, value.c_str());
}
void lua_push(lua_State* L, const std::string* value) {
  lua_pushstring(L, value->c_str());
}

void lua_check(lua_State* L, int index, double& value) {
  value = LuaCheckNumber(L, index);
}

void lua_check(lua_State* L, int index, int& value) {
  value = static_cast<int>(LuaCheckIntegerInRange(L, index, INT32_MIN, INT32_MAX));
}

void lua_check(lua_State* L, int index, unsigned int& value) {
  value = static_cast<unsigned>(LuaCheckIntegerInRange(L, index, 0, UINT32_MAX));
}

void lua_check(lua_State* L, int index, unsigned short& value) {
  value = static_cast<unsigned short>(LuaCheckIntegerInRange(L, index, 0, UINT16_MAX));
}

void lua_check(lua_State* L, int index, bool& value) {
  if (lua_type(L, index) != LUA_TBOOLEAN)
    LuaFunctionError(L, "Error: Expected a boolean at position %d", index);
  value = lua_toboolean(L, index) != 0;
}

void lua_check(lua_State* L, int index, std::string& value) {
  value = LuaCheckLString(L, index);
}

bool LuaToComplex(lua_State* L, int index, Complex16* value) {
  if (const void* block = luaL_testudata(L, index, kComplexTypeName)) {
    std::memcpy(value, block, sizeof(Complex16));
    return true;
  }
  int isnum = 0;
  const double re = lua_tonumberx(L, index, &isnum);
  if (!isnum) return false;
  value->re = re;
  value->im = 0.0;
  return true;
}

void lua_check(lua_State* L, int index, Complex16& value) {
  if (!LuaToComplex(L, index, &value)) LuaTypeError(L, index, "number or Complex");
}

bool luaL_isType(lua_State* L, int index, const double&) {
  return lua_isnumber(L, index) != 0;
}

bool luaL_isType(lua_State* L, int index, const Complex16&) {
  return luaL_isudata(L, index, kComplexTypeName) || lua_isnumber(L, index) != 0;
}

bool luaL_isType(lua_State* L, int index, const std::string&) {
  return lua_isstring(L, index) != 0;
}

int luaKZR_fulltablelen(lua_State* L, int index) {
  index = lua_absindex(L, index);
  int count = 0;
  lua_pushnil(L);
  while (lua_next(L, index) != 0) {
    ++count;
    lua_pop(L, 1);
  }
  return count;
}

void lua_getfield(lua_State* L, int index, const std::string& key) {
  lua_getfield(L, index, key.c_str());
}

void lua_pushstring(lua_State* L, const std::string& text) {
  lua_pushstring(L, text.c_str());
}

const char* LuaAnchoredText(lua_State* L, int ownerIndex, int valueIndex) {
  const int type = lua_type(L, valueIndex);
  if (type == LUA_TSTRING) return lua_tostring(L, valueIndex);
  if (type != LUA_TNUMBER) return nullptr;
  ownerIndex = lua_absindex(L, ownerIndex);
  lua_pushvalue(L, valueIndex);
  const char* text = lua_tostring(L, -1);
  // registry[kAnchorKey] is a table with weak keys: owner -> list of converted texts.
  lua_getfield(L, LUA_REGISTRYINDEX, kAnchorKey);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_newtable(L);
    lua_pushliteral(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, kAnchorKey);
  }
  lua_pushvalue(L, ownerIndex);
  lua_rawget(L, -2);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, ownerIndex);
    lua_pushvalue(L, -2);
    lua_rawset(L, -4);
  }
  lua_pushvalue(L, -3);
  lua_rawseti(L, -2, static_cast<int>(lua_rawlen(L, -2)) + 1);
  lua_pop(L, 3);
  return text;
}
