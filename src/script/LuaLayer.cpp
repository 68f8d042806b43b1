// Our changes to the interpreter, written over the stock library: LuaGC, the table
// rendering used by tostring, print and string.format("%s"), and the warning routine.
#include "script/LuaLayer.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "script/MathLib.h"

namespace {

// Deeper nesting than this is shown in the plain form, so that the rendering can never
// exhaust the C stack.
constexpr int kMaxRenderDepth = 100;

bool HasToString(lua_State* L, int idx) {
  if (luaL_getmetafield(L, idx, "__tostring")) {
    lua_pop(L, 1);
    return true;
  }
  return false;
}

void PushPlain(lua_State* L, int idx) {
  lua_pushfstring(L, "%s: %p", luaL_typename(L, idx), lua_topointer(L, idx));
}

// Pushes the text of the value at idx (an absolute index). The pieces of a table's text
// are collected in a table and joined at the end, so that no string buffer is open while
// the traversal uses the stack.
void Render(lua_State* L, int idx, int visiting, int depth) {
  luaL_checkstack(L, 8, "table too deeply nested to render");
  if (lua_type(L, idx) != LUA_TTABLE || HasToString(L, idx)) {
    luaL_tolstring(L, idx, nullptr);
    return;
  }
  lua_pushvalue(L, idx);
  lua_rawget(L, visiting);
  bool seen = lua_toboolean(L, -1);
  lua_pop(L, 1);
  if (seen || depth >= kMaxRenderDepth) {
    PushPlain(L, idx);
    return;
  }
  lua_pushvalue(L, idx);
  lua_pushboolean(L, 1);
  lua_rawset(L, visiting);

  lua_newtable(L);
  const int pieces = lua_gettop(L);
  int npieces = 0;
  auto add_text = [&](const char* text) {
    lua_pushstring(L, text);
    lua_rawseti(L, pieces, ++npieces);
  };
  auto add_rendered = [&](int at) {  // renders the value at `at` and stores its text
    Render(L, at, visiting, depth + 1);
    lua_rawseti(L, pieces, ++npieces);
  };

  const size_t count = lua_rawlen(L, idx);
  const lua_Number n = static_cast<lua_Number>(count);
  add_text("{ ");
  for (size_t i = 1; i <= count; ++i) {
    lua_rawgeti(L, idx, static_cast<int>(i));
    if (i > 1 && lua_type(L, -1) == LUA_TTABLE) add_text("\n  ");
    add_rendered(lua_gettop(L));
    lua_pop(L, 1);
    if (i < count) add_text(" , ");
  }
  bool first = (count == 0);
  lua_pushnil(L);
  while (lua_next(L, idx) != 0) {
    const int value = lua_gettop(L);
    const int key = value - 1;
    int isnum = 0;
    lua_Number k = lua_tonumberx(L, key, &isnum);
    if (isnum && k > 0 && k <= n) {
      lua_pop(L, 1);
      continue;
    }
    if (!first) add_text(" ,\n  ");
    first = false;
    if (lua_type(L, key) == LUA_TSTRING && !isnum) {
      lua_pushvalue(L, key);
      lua_rawseti(L, pieces, ++npieces);
      add_text(" = ");
    } else {
      add_text("[");
      lua_pushvalue(L, key);  // a copy, so that lua_next's key is never converted in place
      add_rendered(lua_gettop(L));
      lua_pop(L, 1);
      add_text("] = ");
    }
    add_rendered(value);
    lua_pop(L, 1);
  }
  add_text(" }");

  luaL_Buffer b;
  luaL_buffinit(L, &b);
  for (int i = 1; i <= npieces; ++i) {
    lua_rawgeti(L, pieces, i);
    luaL_addvalue(&b);
  }
  luaL_pushresult(&b);
  lua_remove(L, pieces);

  lua_pushvalue(L, idx);
  lua_pushnil(L);
  lua_rawset(L, visiting);
}

int LuaBaseToString(lua_State* L) {
  luaL_checkany(L, 1);
  LuaToLString(L, 1, nullptr);
  return 1;
}

int LuaBaseWarning(lua_State* L) {
  const char* text = luaL_checkstring(L, 1);
  luaL_warning(L, "%s", text);
  return 0;
}

// string.format with tables rendered for "%s": the arguments of %s conversions that are
// tables are replaced by their text before the stock formatter runs.
int LuaStringFormat(lua_State* L) {
  size_t length = 0;
  const char* format = luaL_checklstring(L, 1, &length);
  const char* end = format + length;
  int arg = 1;
  for (const char* p = format; p < end; ++p) {
    if (*p != '%') continue;
    if (++p >= end) break;
    if (*p == '%') continue;
    ++arg;
    while (p < end && std::strchr("-+ #0", *p) != nullptr) ++p;
    while (p < end && (std::isdigit(static_cast<unsigned char>(*p)) || *p == '.')) ++p;
    if (p < end && *p == 's' && lua_type(L, arg) == LUA_TTABLE) {
      LuaToLString(L, arg, nullptr);
      lua_replace(L, arg);
    }
  }
  int nargs = lua_gettop(L);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, nargs, 1);
  return 1;
}

}  // namespace

int LuaGC(lua_State* L, int what, int data) {
  if (what == LUA_GCEMERGENCY) {
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
  }
  if (what < LUA_GCSTOP || what > LUA_GCINC) return -1;
  return lua_gc(L, what, data);
}

const char* LuaToLString(lua_State* L, int idx, std::size_t* len) {
  idx = lua_absindex(L, idx);
  if (lua_type(L, idx) != LUA_TTABLE || HasToString(L, idx)) return luaL_tolstring(L, idx, len);
  lua_newtable(L);  // tables being rendered, to stop at cycles
  int visiting = lua_gettop(L);
  Render(L, idx, visiting, 0);
  lua_remove(L, visiting);
  return lua_tolstring(L, -1, len);
}

int luaL_warning(lua_State* L, const char* format, ...) {
  va_list args;
  va_start(args, format);
  luaL_where(L, 1);
  lua_pushvfstring(L, format, args);
  va_end(args);
  lua_concat(L, 2);
  std::printf("warning: %s\n", lua_tostring(L, -1));
  std::fflush(stdout);
  lua_pop(L, 1);
  return 0;
}

void LuaOpenLibs(lua_State* L) {
  luaL_openlibs(L);
  // Our math library replaces the stock one, also for require "math".
  luaL_requiref(L, "math", LuaOpenMath, 1);
  lua_pop(L, 1);

  lua_pushcfunction(L, LuaBaseToString);
  lua_setglobal(L, "tostring");
  lua_pushcfunction(L, LuaBaseWarning);
  lua_setglobal(L, "warning");

  lua_getglobal(L, "string");
  lua_getfield(L, -1, "format");
  lua_pushcclosure(L, LuaStringFormat, 1);
  lua_setfield(L, -2, "format");
  lua_pop(L, 1);
}
