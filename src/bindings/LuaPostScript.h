// The global table PostScript: drawings built as script strings of Encapsulated PostScript.
#pragma once

#include <lua.hpp>

// Registered as PostScript.Open, Close, Text, Line, Polygon and Bitmap (PostScript_func).
int LuaPSOpen(lua_State* L);
int LuaPSClose(lua_State* L);
int LuaPSText(lua_State* L);
int LuaPSLine(lua_State* L);
int LuaPSPolygon(lua_State* L);
int LuaPSBitmap(lua_State* L);
