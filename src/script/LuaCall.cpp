// The error boundary's out-of-line parts: formatting and raising the script error.
#include "script/LuaCall.h"

#include <cstdio>
#include <cstring>

void ThrowScriptError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  throw ScriptError(std::move(text));
}

namespace luacall_detail {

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

void Raise(lua_State* L, const ErrorText& error) {
  luaL_where(L, 1);
  if (error.needs_name) {
    lua_Debug ar;
    const char* name = "?";
    if (lua_getstack(L, 0, &ar) && lua_getinfo(L, "n", &ar) && ar.name != nullptr) name = ar.name;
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
