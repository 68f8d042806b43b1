// The program entry: prints the run information, creates the one interpreter of the
// process, installs the system's libraries, runs the script and returns its status.
#include <omp.h>

#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <lua.hpp>

#include "core/HostName.h"
#include "core/Random.h"
#include "core/Threads.h"
#include "script/LuaLayer.h"
#include "script/Registration.h"
#include "script/Units.h"

namespace {

// Runs one Lua script, named by the first argument, in a single interpreter. main sets up threads
// and random numbers, creates the interpreter with its own allocator and panic handler, installs
// the libraries, compiles the script, fills the args table and runs the script in protected mode.
// The exit status is 0 after a completed script and 1 for a missing argument, a failed interpreter
// creation, or an error while loading or running.
void PrintBanner() {
  std::printf(
      "+------------------------------------------------------------------+\n"
      "|  Mervix                                                          |\n"
      "|  many-body physics of localized electrons: multiplets, crystal   |\n"
      "|  and ligand fields, impurity and cluster models, and spectra     |\n"
      "+------------------------------------------------------------------+\n\n");
}

void PrintRunInformation() {
  std::time_t now = std::time(nullptr);
  std::printf("Program executed on: %s", std::asctime(std::localtime(&now)));
  char host[64];
  KZRgethostname(host, sizeof host);
  std::printf("Running on host    : %s\n", host);
  std::printf("number of available processors              : %i\n", omp_get_num_procs());
  std::printf("maximum number of threads in parallel region: %i\n", omp_get_max_threads());
  std::printf("Smallest positive float  : %E \n", DBL_MIN);
  std::printf("Smallest deviation from 1: %E \n", DBL_EPSILON);
  std::printf("\n");
}

void* Allocate(void*, void* block, size_t, size_t size) {
  // Lua frees a block by asking for size 0. realloc handles the other sizes, where a null block
  // makes it act as malloc.
  if (size == 0) {
    std::free(block);
    return nullptr;
  }
  return std::realloc(block, size);
}

// Reached for errors outside a protected call. When it returns, Lua aborts the process, so the
// text is flushed first.
int Panic(lua_State* L) {
  const char* text = lua_tostring(L, -1);
  std::fprintf(stderr, "PANIC: unprotected error in call to Lua API (%s)\n",
               text ? text : "error object is not a string");
  std::fflush(stderr);
  return 0;
}

// Run through lua_pcall in ErrorText, because a __tostring metamethod may itself raise an error.
int RenderErrorValue(lua_State* L) {
  LuaToLString(L, 1, nullptr);
  return 1;
}

// The text of the error value on top of the stack (replaced by that text). A value that is
// neither a string nor a number is rendered as tostring would render it.
const char* ErrorText(lua_State* L) {
  if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER) return lua_tostring(L, -1);
  lua_pushcfunction(L, RenderErrorValue);
  lua_insert(L, -2);
  // A failed call also leaves exactly one value, so a single pop suits both outcomes.
  if (lua_pcall(L, 1, 1, 0) != LUA_OK || lua_type(L, -1) != LUA_TSTRING) {
    lua_pop(L, 1);
    lua_pushliteral(L, "(error object could not be converted to text)");
  }
  // The pointer is good only while the string stays on the stack, so callers print it before
  // lua_close.
  return lua_tostring(L, -1);
}

}  // namespace

int main(int argc, char** argv) {
  PrintBanner();
  SetUpThreads();
  PrintRunInformation();
  std::fflush(stdout);

  SharedSrand(static_cast<unsigned>(std::time(nullptr)));
  for (int i = 0; i < 10; ++i) SharedRand();

  if (argc < 2) {
    std::printf("Usage: %s luafile [list of arguments]\n", argv[0]);
    return 1;
  }

  lua_State* L = lua_newstate(Allocate, nullptr);
  if (L == nullptr) {
    std::fprintf(stderr, "Could not create the script interpreter: out of memory\n");
    return 1;
  }
  // Set before the libraries are installed, since that runs outside a protected call.
  lua_atpanic(L, Panic);

  LuaOpenLibs(L);
  RegisterPhysicalConstants(L);
  RegisterEnergyUnits(L, "eV");
  luaopen_Complex(L);
  luaopen_ssp(L);
  luaconstants(L);
  lua_gc(L, LUA_GCSETPAUSE, 100);

  if (luaL_loadfilex(L, argv[1], nullptr) != LUA_OK) {
    std::printf("Error while loading the script:\n%s\n\n", ErrorText(L));
    std::fflush(stdout);
    lua_close(L);
    return 1;
  }

  if (argc > 2) {
    // Built on top of the loaded chunk and popped by lua_setglobal, which leaves the chunk on top
    // for lua_pcall. argv[2] becomes args[1]; without extra arguments no table is made.
    lua_createtable(L, argc - 2, 0);
    for (int i = 2; i < argc; ++i) {
      lua_pushstring(L, argv[i]);
      lua_rawseti(L, -2, i - 1);
    }
    lua_setglobal(L, "args");
  }

  if (lua_pcall(L, 0, 0, 0) != LUA_OK) {
    // Empties the buffered standard output first, so the script's own text comes before the error.
    std::fflush(stdout);
    std::fprintf(stderr, "Error while executing the script:\n%s\n\n", ErrorText(L));
    std::fflush(stderr);
    lua_close(L);
    return 1;
  }
  lua_close(L);
  return 0;
}
