// The error boundary between C++ and the interpreter, used by every script function.
//
// Lua errors are longjmps: they jump over C++ frames without running destructors. C++
// exceptions must never unwind through the interpreter's C frames. So a script function
//   1. reads its arguments with the luaL_check* family while no C++ object with a
//      destructor is alive (an argument error may jump straight out), then
//   2. does its work inside LuaCall, where engine code may throw (ScriptError for a
//      message meant for the script, anything else for a failure), and
//   3. gets the script error raised by LuaCall only after that scope has unwound.
// Inside LuaCall no metamethod of the script's runs unprotected, since its error would jump
// over the C++ objects alive at that point: elements of argument tables are read raw
// (lua_rawgeti, lua_rawlen, lua_next), named fields through their metamethods in a protected
// call (LuaField), whose error is thrown as the argument's script error.
#pragma once

#include <cstdarg>
#include <exception>
#include <lua.hpp>
#include <new>
#include <string>

#include "core/Failure.h"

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
// "<text>: <reasons>" at the end of the text's first line, so that the script's error and pcall
// hold them; without a reported reason that line ends in " (see the message above)", pointing at
// what the engine printed otherwise.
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
// Starts a script function's call on L: notes how many arguments it was given, and drops the
// element frames (LuaElementScope, script/LuaConvert.h) that a reader of L left behind when an
// interpreter error jumped over it, so that argument errors name the argument.
void BeginCall(lua_State* L) noexcept;
// The failure mark (core/Failure.h) taken when the running script function began.
uint64_t& CallFailureMark() noexcept;
}  // namespace luacall_detail

// Runs body() (which returns the number of results it pushed) inside a C++ scope and
// turns whatever it throws into a script error: a ScriptError keeps its text, any other
// exception becomes "<function>: <what>". With function null the name is the one the
// script called the function by.
template <class Body>
int LuaCall(lua_State* L, const char* function, Body&& body) noexcept {
  luacall_detail::ErrorText error;
  luacall_detail::BeginCall(L);
  // The engine's failure reasons of this call are those reported from here on.
  luacall_detail::CallFailureMark() = FailureMark();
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
  if (error.set) luacall_detail::Raise(L, error);
  return results;
}

// Wraps a script function that may throw, for registration lists:
// {"Name", LuaSafe<LuaName>} runs LuaName inside LuaCall.
template <int (*Function)(lua_State*)>
int LuaSafe(lua_State* L) noexcept {
  return LuaCall(L, nullptr, [L] { return Function(L); });
}
