// Compiled with the engine's settings by a test that expects the compilation to fail: the
// engine layer has no path to the interpreter's headers.
#include <lua.hpp>

int EngineLayerProbe() {
  return LUA_VERSION_NUM;
}
