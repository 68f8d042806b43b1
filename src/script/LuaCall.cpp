// The error boundary's out-of-line parts: the records of running calls (failure mark, the held
// collector, anchored and borrowed values), and formatting and raising the script error.
#include "script/LuaCall.h"

#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/Random.h"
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
  // The reason closes the first line; what follows it (advice, say) stays below. A line that
  // ends its sentence gives its full stop to the reason: "... in X(arg): <reason>".
  std::size_t lineEnd = std::min(text.find('\n'), text.size());
  const std::string reason = FailureReasons(luacall_detail::CallFailureMark());
  if (!reason.empty() && lineEnd > 0 && text[lineEnd - 1] == '.') text.erase(--lineEnd, 1);
  text.insert(lineEnd, reason.empty() ? " (see the message above)" : ": " + reason);
  throw ScriptError(std::move(text));
}

namespace luacall_detail {

namespace {

// What a running script function's call holds. Calls nest only through script code that a
// call runs (LuaProtectedCall), so their records form a stack; a record on top that runs no
// script code when another call begins (or when the script code returns) is that of a call an
// interpreter error jumped over.
struct CallRecord {
  lua_State* thread;     // the thread that made the call
  lua_State* state;      // the interpreter's main thread
  uint64_t failureMark;  // the engine's failure reasons of the call are those from here on
  int arguments;         // the stack height at the start: the call's arguments
  bool collector;        // the script's own setting of the collector: running
  bool inScript;         // script code runs on the call's behalf
  uint64_t scriptMark;   // the failure mark when the script code began
  size_t heldBytes;      // memory in use when the collector was last held for the call
  size_t owedBytes;      // allocated while it was held
  bool scriptAllocated;  // the script allocated between the call before and this one
  int anchorBase;        // the call's anchors are entries anchorBase + 1 .. anchorTop; -1: none
  int anchorTop;
  size_t borrowBase;        // the call's borrowed records are those of g_borrows from here on
  unsigned randomStream;    // where a failure puts the shared random stream back
  unsigned randomAtScript;  // the stream when the script code began
};

// Calls nest at most once per two C levels of the interpreter, which allows 200.
constexpr int kMaxCalls = 256;
CallRecord g_calls[kMaxCalls];
int g_depth = 0;

// Where a call stood when it began to run script code (SuspendCall), to name it in a refusal.
struct SuspendedFrame {
  lua_State* thread;
  lua_Debug frame;
  bool valid;
};
SuspendedFrame g_frames[kMaxCalls];

// The blocks of the userdata that running calls have borrowed, in the order of the calls: those
// of call k run from g_calls[k].borrowBase to the next call's base (or the end). Used only once
// the program runs, never while the program's statics are built.
std::vector<const void*> g_borrows;

// The registry key of the list of anchored values.
const char kAnchorsKey = 0;

lua_State* MainThread(lua_State* L) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_MAINTHREAD);
  lua_State* main = lua_tothread(L, -1);
  lua_pop(L, 1);
  return main;
}

size_t BytesInUse(lua_State* L) {
  return static_cast<size_t>(lua_gc(L, LUA_GCCOUNT, 0)) * 1024 +
         static_cast<size_t>(lua_gc(L, LUA_GCCOUNTB, 0));
}

// Memory in use when the last call ended, to tell whether the script allocated since.
size_t g_bytesAfterLastCall = 0;

// Holds the collector for the call when the script lets it run.
void Hold(lua_State* L, CallRecord& r) {
  r.collector = lua_gc(L, LUA_GCISRUNNING, 0) != 0;
  if (!r.collector) return;
  lua_gc(L, LUA_GCSTOP, 0);
  r.heldBytes = BytesInUse(L);
}

// Gives the collector the script's setting back; what the call allocated meanwhile is owed.
void Release(lua_State* L, CallRecord& r) {
  if (!r.collector) return;
  const size_t now = BytesInUse(L);
  if (now > r.heldBytes) r.owedBytes += now - r.heldBytes;
  lua_gc(L, LUA_GCRESTART, 0);
}

void ReleaseAnchors(lua_State* L, const CallRecord& r) {
  if (r.anchorBase < 0 || !lua_checkstack(L, 2)) return;
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kAnchorsKey);
  if (lua_istable(L, -1))
    for (int k = r.anchorTop; k > r.anchorBase; --k) {
      lua_pushnil(L);
      lua_rawseti(L, -2, k);
    }
  lua_pop(L, 1);
}

// Ends the record on top, of a call whose end will not run; a record of another interpreter
// (closed by now) is only dropped.
void DropTop(lua_State* L, lua_State* main) {
  CallRecord& r = g_calls[--g_depth];
  g_borrows.resize(r.borrowBase);
  if (r.state != main) return;
  ReleaseAnchors(L, r);
  Release(L, r);
}

void DropJumpedOver(lua_State* L, lua_State* main) {
  while (g_depth > 0 && !g_calls[g_depth - 1].inScript) DropTop(L, main);
}

// The record of the running call of L, or null.
CallRecord* Running(lua_State* L) {
  if (g_depth == 0) return nullptr;
  CallRecord& r = g_calls[g_depth - 1];
  if (r.inScript) return nullptr;
  return r.thread == L || r.state == MainThread(L) ? &r : nullptr;
}

}  // namespace

int BeginCall(lua_State* L) noexcept {
  lua_State* main = MainThread(L);
  DropJumpedOver(L, main);
  BeginReaders(L);
  if (g_depth == kMaxCalls) return -1;
  CallRecord& r = g_calls[g_depth];
  r = CallRecord{L, main, FailureMark(), lua_gettop(L), false, false, 0, 0, 0, false, -1, 0, 0, 0, 0};
  r.borrowBase = g_borrows.size();
  r.randomStream = SharedRandState();
  Hold(L, r);
  r.scriptAllocated = r.collector && r.heldBytes != g_bytesAfterLastCall;
  return g_depth++;
}

void EndCall(lua_State* L, int call, bool pay) noexcept {
  if (call < 0 || call >= g_depth) return;
  CallRecord r = g_calls[call];
  while (g_depth - 1 > call) DropTop(L, r.state);
  --g_depth;
  g_borrows.resize(r.borrowBase);
  ReleaseAnchors(L, r);
  Release(L, r);
  // The restart leaves the collector no allowance for allocation before its next step. When the
  // call allocated, or the script allocates between calls (so that the next step would come at
  // once), a step gives the allowance back and pays for what the call allocated, as the
  // interpreter's own steps would have; a loop of calls that allocate nothing costs no collection.
  if (!pay || !r.collector) return;
  if (r.owedBytes > 0 || r.scriptAllocated)
    lua_gc(L, LUA_GCSTEP, static_cast<int>(std::min<size_t>(r.owedBytes / 1024, INT32_MAX)));
  g_bytesAfterLastCall = BytesInUse(L);
}

bool SuspendCall(lua_State* L) noexcept {
  CallRecord* r = Running(L);
  if (r == nullptr) return false;
  SuspendedFrame& f = g_frames[r - g_calls];
  f.thread = L;
  f.valid = lua_getstack(L, 0, &f.frame) != 0;
  r->inScript = true;
  r->scriptMark = FailureMark();
  r->randomAtScript = SharedRandState();
  Release(L, *r);
  return true;
}

void ResumeCall(lua_State* L, bool suspended) noexcept {
  if (!suspended) return;
  DropJumpedOver(L, MainThread(L));
  if (g_depth == 0) return;
  CallRecord& r = g_calls[g_depth - 1];
  r.inScript = false;
  // What the script code reported (the failures of the calls it made) is no reason of this call's.
  FailureSetAside(r.scriptMark, FailureMark());
  // Numbers the script code drew (or a call it made drew for it) have been seen: a failure must not
  // draw them again, so it puts the stream back no further than here.
  const unsigned stream = SharedRandState();
  if (stream != r.randomAtScript) r.randomStream = stream;
  Hold(L, r);
}

void RestoreRandomStream(int call) noexcept {
  if (call >= 0 && call < g_depth) SharedSrand(g_calls[call].randomStream);
}

bool AnyCallSuspended() noexcept {
  for (int k = 0; k < g_depth; ++k)
    if (g_calls[k].inScript) return true;
  return false;
}

uint64_t& CallFailureMark() noexcept {
  static uint64_t outside = 0;  // no call is running: every reason reported so far
  return g_depth > 0 ? g_calls[g_depth - 1].failureMark : outside;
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

// Writes the name of the function of the activation record ar of thread into out, as CalledName
// describes; L is the running thread, on whose stack the search of the globals runs.
void FrameName(lua_State* L, lua_State* thread, lua_Debug* ar, char* out, size_t size) {
  std::snprintf(out, size, "?");
  if (lua_getinfo(thread, "n", ar) && ar->name != nullptr) {
    std::snprintf(out, size, "%s", ar->name);
    return;
  }
  if (!lua_checkstack(L, 8) || !lua_checkstack(thread, 1)) return;
  const int base = lua_gettop(L);
  lua_getinfo(thread, "f", ar);
  if (thread != L) lua_xmove(thread, L, 1);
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

// Whether one of the first slots of a suspended call's frame (its arguments, or what the call keeps
// in their place) is the userdata of block; a frame that could not be had holds everything.
bool FrameHolds(SuspendedFrame& f, int slots, const void* block) {
  if (!f.valid) return true;
  if (!lua_checkstack(f.thread, 1)) return true;
  for (int k = 1; k <= slots; ++k) {
    if (lua_getlocal(f.thread, &f.frame, k) == nullptr) break;
    const bool same = lua_touserdata(f.thread, -1) == block;
    lua_pop(f.thread, 1);
    if (same) return true;
  }
  return false;
}

}  // namespace

void CalledName(lua_State* L, char* out, size_t size) noexcept {
  std::snprintf(out, size, "?");
  lua_Debug ar;
  if (lua_getstack(L, 0, &ar)) FrameName(L, L, &ar, out, size);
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

namespace luacall_detail {
namespace {

void Anchor(lua_State* L, CallRecord* r, int index) {
  // A pseudo-index (an upvalue, the registry) and the call's own arguments are held already.
  if (index <= LUA_REGISTRYINDEX) return;
  index = lua_absindex(L, index);
  if (index <= r->arguments) return;
  if (!lua_checkstack(L, 3)) ThrowScriptError("stack overflow while reading the arguments");
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kAnchorsKey);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kAnchorsKey);
  }
  if (r->anchorBase < 0) r->anchorBase = r->anchorTop = static_cast<int>(lua_rawlen(L, -1));
  lua_pushvalue(L, index);
  lua_rawseti(L, -2, ++r->anchorTop);
  lua_pop(L, 1);
}

}  // namespace
}  // namespace luacall_detail

bool LuaAnchor(lua_State* L, int index) {
  luacall_detail::CallRecord* r = luacall_detail::Running(L);
  if (r == nullptr) return false;
  luacall_detail::Anchor(L, r, index);
  return true;
}

bool LuaBorrow(lua_State* L, int index, const void* block) {
  luacall_detail::CallRecord* r = luacall_detail::Running(L);
  if (r == nullptr) return false;
  // The call's own arguments need no note: a check looks into the call's frame for them.
  const bool pseudo = index <= LUA_REGISTRYINDEX;
  if (!pseudo && (index > 0 ? index : lua_absindex(L, index)) <= r->arguments) return true;
  if (block == nullptr) block = lua_touserdata(L, index);
  // A reader that takes the same record again (a loop over one list) notes it once.
  std::vector<const void*>& borrows = luacall_detail::g_borrows;
  if (borrows.size() == r->borrowBase || borrows.back() != block) borrows.push_back(block);
  if (!pseudo) luacall_detail::Anchor(L, r, index);
  return true;
}

bool LuaBorrowedBySuspendedCall(lua_State* L, int index, char* name, size_t size) noexcept {
  using namespace luacall_detail;
  const std::vector<const void*>& borrows = g_borrows;
  const void* block = nullptr;
  lua_State* main = nullptr;
  // Only calls below the running one (or all of them, from code that no call runs) run script code.
  for (int k = 0; k < g_depth; ++k) {
    const CallRecord& r = g_calls[k];
    if (!r.inScript) continue;
    if (block == nullptr) {
      block = lua_touserdata(L, index);
      if (block == nullptr) return false;
      main = MainThread(L);
    }
    if (r.state != main) continue;
    const size_t end = k + 1 < g_depth ? g_calls[k + 1].borrowBase : borrows.size();
    SuspendedFrame& f = g_frames[k];
    if (std::find(borrows.begin() + r.borrowBase, borrows.begin() + end, block) == borrows.begin() + end &&
        !FrameHolds(f, r.arguments, block))
      continue;
    std::snprintf(name, size, "?");
    if (f.valid) FrameName(L, f.thread, &f.frame, name, size);
    return true;
  }
  return false;
}

namespace {

// Runs under LuaProtectedCall: the collection LuaCollectGarbage asks for.
int RunCollection(lua_State* L) {
  LuaGC(L, static_cast<int>(lua_tointeger(L, 1)), 0);
  return 0;
}

}  // namespace

bool LuaCollectorRunning(lua_State* L) {
  const luacall_detail::CallRecord* r = luacall_detail::Running(L);
  return r != nullptr ? r->collector : lua_gc(L, LUA_GCISRUNNING, 0) != 0;
}

void LuaCollectGarbage(lua_State* L, int what) {
  if (!LuaCollectorRunning(L)) return;
  if (!lua_checkstack(L, 2)) ThrowScriptError("stack overflow before a collection");
  lua_pushcfunction(L, RunCollection);
  lua_pushinteger(L, what);
  if (LuaProtectedCall(L, 1, 0) == LUA_OK) return;
  const int type = lua_type(L, -1);
  std::string text = type == LUA_TSTRING || type == LUA_TNUMBER
                         ? lua_tostring(L, -1)
                         : std::string("error object is a ") + luaL_typename(L, -1) + " value";
  lua_pop(L, 1);
  throw ScriptError(std::move(text));
}
