// The error boundary's out-of-line parts: formatting and raising the script error.
#include "script/LuaCall.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/TextHelpers.h"

void ThrowScriptError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = VFormatText(format, args);
  va_end(args);
  throw ScriptError(std::move(text));
}

void ThrowEngineFailure(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = VFormatText(format, args);
  va_end(args);
  // The reason closes the first line; what follows it (advice, say) stays below.
  const std::size_t lineEnd = std::min(text.find('\n'), text.size());
  const std::string reason = FailureReasons(luacall_detail::CallFailureMark());
  text.insert(lineEnd, reason.empty() ? " (see the message above)" : ": " + reason);
  throw ScriptError(std::move(text));
}

namespace luacall_detail {

uint64_t& CallFailureMark() noexcept {
  static uint64_t mark = 0;
  return mark;
}

void ErrorText::Set(const char* function, const char* message) noexcept {
  if (function != nullptr)
    std::snprintf(text, sizeof text, "%s: %s", function, message);
  else
    std::snprintf(text, sizeof text, "%s", message);
  set = true;
}

void ErrorText::SetUnnamed(const char* message) noexcept {
  std::snprintf(text, sizeof text, "%s", message);
  set = true;
  needs_name = true;
}

namespace {

// Whether name a comes before name b: alphabetically without regard to case, and of two names
// that differ only in case the one in lower case first, so that a function registered under its
// own name and a capitalised alias ("randomseed", "RandomSeed") is named by its own name.
bool NameBefore(const char* a, const char* b) {
  const int order = strcasecmp(a, b);
  return order != 0 ? order < 0 : std::strcmp(a, b) > 0;
}

// Among the string keys of the table at index whose value is the function at slot function,
// the first by NameBefore (so that a function held under two names always gets the same one) is
// written to out when it comes before what out holds or out is empty. Raw: no metamethod runs.
bool SmallestKeyOf(lua_State* L, int index, int function, char* out, size_t size) {
  bool found = false;
  lua_pushnil(L);
  while (lua_next(L, index) != 0) {
    if (lua_type(L, -2) == LUA_TSTRING && lua_rawequal(L, -1, function)) {
      const char* key = lua_tostring(L, -2);
      if (out[0] == '\0' || NameBefore(key, out)) std::snprintf(out, size, "%s", key);
      found = true;
    }
    lua_pop(L, 1);
  }
  return found;
}

}  // namespace

void CalledName(lua_State* L, char* out, size_t size) noexcept {
  std::snprintf(out, size, "?");
  lua_Debug ar;
  if (!lua_getstack(L, 0, &ar)) return;
  if (lua_getinfo(L, "n", &ar) && ar.name != nullptr) {
    std::snprintf(out, size, "%s", ar.name);
    return;
  }
  if (!lua_checkstack(L, 8)) return;
  const int base = lua_gettop(L);
  lua_getinfo(L, "f", &ar);
  const int function = base + 1;
  lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
  const int globals = base + 2;
  out[0] = '\0';
  if (!SmallestKeyOf(L, globals, function, out, size)) {
    // One level down: Tovrin.NewCoulomb is named "NewCoulomb", as a direct call names it.
    lua_pushnil(L);
    while (lua_next(L, globals) != 0) {
      if (lua_type(L, -2) == LUA_TSTRING && lua_istable(L, -1))
        SmallestKeyOf(L, lua_gettop(L), function, out, size);
      lua_pop(L, 1);
    }
  }
  if (out[0] == '\0') std::snprintf(out, size, "?");
  lua_settop(L, base);
}

void Raise(lua_State* L, const ErrorText& error) {
  luaL_where(L, 1);
  if (error.needs_name) {
    char name[256];
    CalledName(L, name, sizeof name);
    lua_pushfstring(L, "%s: ", name);
  } else {
    lua_pushliteral(L, "");
  }
  lua_pushstring(L, error.text);
  lua_concat(L, 3);
  lua_error(L);
  __builtin_unreachable();
}

}  // namespace luacall_detail
