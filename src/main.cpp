// The program entry: prints the run information, creates the one interpreter of the
// process, installs the system's libraries, runs the script and returns its status.
#include <omp.h>
#include <unistd.h>

#include <cfloat>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <lua.hpp>

#include "core/HostName.h"
#include "core/Random.h"
#include "script/LuaLayer.h"
#include "script/Registration.h"
#include "script/Units.h"

namespace {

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
  if (size == 0) {
    std::free(block);
    return nullptr;
  }
  return std::realloc(block, size);
}

int Panic(lua_State* L) {
  const char* text = lua_tostring(L, -1);
  std::fprintf(stderr, "PANIC: unprotected error in call to Lua API (%s)\n",
               text ? text : "error object is not a string");
  std::fflush(stderr);
  return 0;
}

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
  if (lua_pcall(L, 1, 1, 0) != LUA_OK || lua_type(L, -1) != LUA_TSTRING) {
    lua_pop(L, 1);
    lua_pushliteral(L, "(error object could not be converted to text)");
  }
  return lua_tostring(L, -1);
}

bool Named(const char* entry, const char* name) {
  return std::strncmp(entry, name, std::strlen(name)) == 0;
}

// Idle OpenMP threads spin for a long time by default before they sleep (hundreds of
// thousands of pause instructions, milliseconds on this kind of processor). On a machine shared
// with other work the spinning threads take the cores from the working ones: measured, a sweep
// of small solves ran two hundred times slower on eight spinning threads than with a short spin.
// A spin of a thousand rounds, some tens of microseconds, still bridges the gaps between the
// back-to-back regions of a large problem (the vector operations of a Lanczos step follow its
// product at once), while a thread left idle by serial work sleeps soon: ten thousand rounds,
// about 0.4 ms per thread, let each isolated region cost the machine some 3 ms of processor time
// on eight threads. The threaded BLAS keeps a pool of its own beside the program's threads,
// which spins as well: on the same sweep at a load of twenty it made eight threads twelve times
// slower than one, for dense matrices (Krylov and small-sector solves) that one core handles in
// microseconds; the program's own parallel regions are where the threads pay. Both run times
// read their settings while they are loaded, before main, so the program starts itself again
// with the settings in its environment, leaving alone what the user chose. It does so from its
// pre-initialisation array, which the loader calls before it initialises any shared library: the
// first start then costs the loading alone, not the BLAS's thread pool (started at once for the
// team size asked). If that fails it runs on as it is.
//
// It starts the file that /proc/self/exe links to, not the link itself: under a wrapper that
// loads the program into its own process (valgrind), the link names the wrapper's tool, which
// refuses to be started directly. Under valgrind the program is not started again at all: the
// new process would run outside the tool, and threads that the tool runs one at a time do not
// spin anyway. The C library is not initialised yet here (its environment is set up after this
// runs), so the environment is read from the loader's argument and nothing is allocated.
void ChooseThreadWaiting(int, char** argv, char** envp) {
  if (argv == nullptr || envp == nullptr) return;
  bool spin = true, blas = true;
  size_t count = 0;
  for (; envp[count] != nullptr; ++count) {
    const char* entry = envp[count];
    if (Named(entry, "LD_PRELOAD=") && std::strstr(entry, "vgpreload") != nullptr) return;
    if (Named(entry, "OMP_WAIT_POLICY=") || Named(entry, "GOMP_SPINCOUNT=")) spin = false;
    if (Named(entry, "OPENBLAS_NUM_THREADS=")) blas = false;
  }
  static char* environment[4096];
  static char spinCount[] = "GOMP_SPINCOUNT=1000";
  static char blasThreads[] = "OPENBLAS_NUM_THREADS=1";
  if ((!spin && !blas) || count + 3 > sizeof environment / sizeof environment[0]) return;
  for (size_t i = 0; i < count; ++i) environment[i] = envp[i];
  if (spin) environment[count++] = spinCount;
  if (blas) environment[count++] = blasThreads;
  environment[count] = nullptr;
  static char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return;
  path[length] = '\0';
  execve(path, argv, environment);
}

using PreInitialisation = void (*)(int, char**, char**);
__attribute__((section(".preinit_array"), used)) const PreInitialisation kChooseThreadWaiting =
    ChooseThreadWaiting;

}  // namespace

int main(int argc, char** argv) {
  // One level of parallelism: a kernel called inside a parallel loop runs on its calling thread,
  // whatever the environment asks for.
  omp_set_max_active_levels(1);
  PrintBanner();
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
    lua_createtable(L, argc - 2, 0);
    for (int i = 2; i < argc; ++i) {
      lua_pushstring(L, argv[i]);
      lua_rawseti(L, -2, i - 1);
    }
    lua_setglobal(L, "args");
  }

  if (lua_pcall(L, 0, 0, 0) != LUA_OK) {
    std::fflush(stdout);
    std::fprintf(stderr, "Error while executing the script:\n%s\n\n", ErrorText(L));
    std::fflush(stderr);
    lua_close(L);
    return 1;
  }
  lua_close(L);
  return 0;
}
