// The error boundary between C++ and the interpreter, used by every script function.
//
// Lua errors are longjmps: they jump over C++ frames without running destructors. C++
// exceptions must never unwind through the interpreter's C frames. So a script function
//   1. reads its arguments with the luaL_check* family while no C++ object with a
//      destructor is alive (an argument error may jump straight out), then
//   2. does its work inside LuaCall, where engine code may throw (ScriptError for a
//      message meant for the script, anything else for a failure), and
//   3. gets the script error raised by LuaCall only after that scope has unwound.
// Inside LuaCall no script code runs unprotected, since its error would jump over the C++
// objects alive at that point, and none runs at a point the binding did not choose:
//   - the collector is held for the call, so that no finaliser ("__gc") of the script's runs at
//     an allocation; the script's own setting (collectgarbage "stop" or "restart") is kept and
//     put back when the call ends, and the allocations of the call are then paid to the collector;
//   - elements of argument tables are read raw (lua_rawgeti, lua_rawlen, lua_next), named fields
//     through their metamethods in a protected call (LuaField), and every other piece of script
//     code (a callback, a collection that runs finalisers) through LuaProtectedCall;
//   - a userdata or text that a reader hands out a pointer into is kept reachable until the
//     call ends (LuaAnchor), so that script code run meanwhile cannot let the collector free it;
//   - a userdata whose record a reader hands out a pointer into is noted as borrowed by the call
//     (LuaBorrow), and a function that changes or frees a record in place takes it through a
//     reader for writing (script/LuaConvert.h) that refuses a record borrowed by a call whose
//     script code is running, so that script code cannot change or empty what the call holds.
// LuaCall does not nest within one C function: a call inside a call runs only from script code
// that LuaProtectedCall runs.
#pragma once

#include <cstdarg>
#include <exception>
#include <lua.hpp>
#include <new>
#include <string>

#include "core/Failure.h"
#include "script/LuaLayer.h"

// An error meant for the script, with the exact text the script will see.
class ScriptError : public std::exception {
 public:
  explicit ScriptError(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// Throws a ScriptError with a printf-formatted text.
[[noreturn]] void ThrowScriptError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// For an engine call that failed: throws a ScriptError of the printf-formatted text followed by
// the reasons the engine reported since the script function began (core/Failure.h), as
// "<text>: <reasons>" at the end of the text's first line (in place of its full stop, if any),
// so that the script's error and pcall hold them; without a reported reason that line ends in
// " (see the message above)", pointing at what the engine printed otherwise.
[[noreturn]] void ThrowEngineFailure(const char* format, ...) __attribute__((format(printf, 1, 2)));

namespace luacall_detail {
// Holds the error text in storage without a destructor, so that raising the Lua error
// after the C++ scope has closed leaks nothing.
struct ErrorText {
  char text[8192];
  bool set = false;
  bool needs_name = false;  // prefix the calling function's name when raising
  void Set(const char* function, const char* message) noexcept;
  void SetUnnamed(const char* message) noexcept;
};
[[noreturn]] void Raise(lua_State* L, const ErrorText& error);
// Writes the name by which the script called the running C function into out: the name of the
// call, else (a call through pcall, say) the name under which the globals or a global table
// hold the function (of several, the first without regard to case, and a function's own name
// before its capitalised alias: "randomseed", not "RandomSeed"), else "?".
void CalledName(lua_State* L, char* out, size_t size) noexcept;
// Starts a script function's call on L: takes its failure mark, holds the collector, notes how
// many arguments it was given, and drops what calls that an interpreter error jumped over left
// behind (their records, and the element frames of LuaElementScope, script/LuaConvert.h, so that
// argument errors name the argument).
// Returns the call's token for EndCall.
int BeginCall(lua_State* L) noexcept;
// Ends the call of the token that BeginCall gave: puts the script's own collector setting back
// and releases what the call anchored. With pay, the allocations made while the collector was
// held are then paid to it as a collection step, which may run finalisers and so raise their
// error (after the C++ scope has closed, as any allocation of the interpreter may).
void EndCall(lua_State* L, int call, bool pay) noexcept;
// The element frames and argument notes of the readers (script/LuaConvert.cpp): BeginReaders
// drops the frames of L that an interpreter error left behind and notes the new call's arguments.
void BeginReaders(lua_State* L) noexcept;
// The failure mark (core/Failure.h) taken when the running script function began.
uint64_t& CallFailureMark() noexcept;
// Around script code that the running call runs (LuaProtectedCall): Suspend gives the collector
// the script's own setting back (false when no call is running); Resume, given what Suspend
// returned, drops the records of calls that an error jumped over meanwhile, sets aside what the
// script code reported as failures, takes the collector setting the script code left as the
// script's own and holds the collector again.
bool SuspendCall(lua_State* L) noexcept;
void ResumeCall(lua_State* L, bool suspended) noexcept;
// Whether some call runs script code at this moment (the cheap test before LuaBorrowedBySuspendedCall).
bool AnyCallSuspended() noexcept;
// For the call of the token that BeginCall gave, which failed: puts the shared random stream back to
// where it stood when the call began, or, when script code the call ran drew from it (a finaliser
// of its collection, an __index, a callback), to where the last such code left it. What the program
// drew is undone; what the script drew and used stands, and is never drawn again.
void RestoreRandomStream(int call) noexcept;
}  // namespace luacall_detail

// Keeps the value at index (a userdata or a text whose pointer a reader hands out) reachable
// until the running script function's call ends, whatever script code run meanwhile does with
// the tables that held it. Arguments of the call and upvalues need no anchor: the call's own
// stack frame holds them. False when no call is running (nothing is done then).
bool LuaAnchor(lua_State* L, int index);
// For a reader that hands out a pointer into the record of the userdata at index (block, its
// lua_touserdata, when the reader has it already): anchors it (LuaAnchor) and notes it as
// borrowed by the running call until the call ends. False when no call is running (nothing is
// done then).
bool LuaBorrow(lua_State* L, int index, const void* block = nullptr);
// Whether a call that runs script code at this moment (a field read through a metamethod, a
// callback, a collection) has borrowed the userdata at index; the name by which the script
// called that function is then written to name ("?" when unknown). Costs one look at the
// running call while no call is suspended.
bool LuaBorrowedBySuspendedCall(lua_State* L, int index, char* name, size_t size) noexcept;

// Runs lua_pcall(L, nargs, nresults, 0) for script code that a script function runs while it
// works (a callback, a collection that runs finalisers): the code runs with the script's own
// collector setting, may call script functions of ours (each a call of its own) and may raise;
// the running call's notes (failure mark, element frames, argument numbers) are put back and the
// collector held again when it returns. Returns the status of lua_pcall. Use inside LuaCall.
int LuaProtectedCall(lua_State* L, int nargs, int nresults);

// The script's own setting of the collector: false after collectgarbage("stop"). Inside a call,
// which holds the collector, it is the setting the call will put back.
bool LuaCollectorRunning(lua_State* L);
// Runs lua_gc(L, what, 0) (LUA_GCCOLLECT, LUA_GCSTEP or LUA_GCEMERGENCY, script/LuaLayer.h)
// unless the script has stopped the collector. The finalisers it runs are script code: an error
// one raises is thrown as a ScriptError with the interpreter's text ("error in __gc metamethod
// (...)"). Use inside LuaCall.
void LuaCollectGarbage(lua_State* L, int what);
// One incremental collection step, as LuaCollectGarbage.
inline void LuaCollectorStep(lua_State* L) {
  LuaCollectGarbage(L, LUA_GCSTEP);
}

// Runs body() (which returns the number of results it pushed) inside a C++ scope and
// turns whatever it throws into a script error: a ScriptError keeps its text, any other
// exception becomes "<function>: <what>". With function null the name is the one the
// script called the function by. A call that fails takes back its own draws from the shared
// random stream (a refused call draws nothing), not those of script code it ran.
template <class Body>
int LuaCall(lua_State* L, const char* function, Body&& body) noexcept {
  luacall_detail::ErrorText error;
  const int call = luacall_detail::BeginCall(L);
  int results = 0;
  {
    try {
      results = body();
    } catch (const ScriptError& e) {
      error.Set(nullptr, e.what());
    } catch (const std::bad_alloc&) {
      function ? error.Set(function, "out of memory") : error.SetUnnamed("out of memory");
    } catch (const std::exception& e) {
      function ? error.Set(function, e.what()) : error.SetUnnamed(e.what());
    } catch (...) {
      function ? error.Set(function, "unexpected failure") : error.SetUnnamed("unexpected failure");
    }
  }
  if (error.set) luacall_detail::RestoreRandomStream(call);
  luacall_detail::EndCall(L, call, !error.set);
  if (error.set) luacall_detail::Raise(L, error);
  return results;
}

// Runs step (an engine call returning 0 on success). A failure is taken as lack of memory:
// the emergency collection runs (unless the collector is stopped) and step is tried once
// more; a second failure throws ScriptError with the text error. The step must leave its
// output as it found it when it fails. Use inside LuaCall.
template <class Step>
void LuaRetryAfterCollection(lua_State* L, const char* error, Step&& step) {
  if (step() == 0) return;
  LuaCollectGarbage(L, LUA_GCEMERGENCY);
  if (step() == 0) return;
  ThrowScriptError("%s", error);
}

// Wraps a script function that may throw, for registration lists:
// {"Name", LuaSafe<LuaName>} runs LuaName inside LuaCall.
template <int (*Function)(lua_State*)>
int LuaSafe(lua_State* L) noexcept {
  return LuaCall(L, nullptr, [L] { return Function(L); });
}
