// The error boundary while script code runs inside a call: the held collector and the script's own
// setting of it, values anchored and borrowed for the call, finalisers that raise, calls an error
// jumped over, and the failure mark of a call made from a metamethod.
#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "LuaTestState.h"
#include "TestSupport.h"
#include "core/Failure.h"
#include "core/Random.h"
#include "script/LuaArrays.h"
#include "script/LuaCall.h"
#include "script/LuaConvert.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

struct Probe {
  double value;
};
constexpr char kProbeType[] = "Probe_Type";
int g_probesFinalised = 0;

// Probe(x): a userdata whose finaliser counts and marks the record freed (NaN).
int NewProbe(lua_State* S) {
  LuaPushRecord(S, Probe{luaL_checknumber(S, 1)}, kProbeType);
  return 1;
}

int FreeProbe(lua_State* S) {
  if (Probe* p = LuaFinalisedRecord<Probe>(S, kProbeType)) {
    p->value = std::nan("");
    ++g_probesFinalised;
  }
  return 0;
}

// Write(p, x): changes the probe in place.
int WriteProbe(lua_State* S) {
  return LuaCall(S, nullptr, [S] {
    LuaCheckRecordForWriting<Probe>(S, 1, kProbeType)->value = LuaCheckNumber(S, 2);
    return 0;
  });
}

// Hold(p, t): borrows the probe, then reads t.x (which may run script code).
int HoldProbe(lua_State* S) {
  return LuaCall(S, nullptr, [S] {
    LuaCheckRecord<Probe>(S, 1, kProbeType);
    LuaField(S, 2, "x");
    return 0;
  });
}

// Jump(p): borrows the probe, then raises an interpreter error that jumps over the call.
int JumpOverProbe(lua_State* S) {
  return LuaCall(S, nullptr, [S]() -> int {
    LuaCheckRecord<Probe>(S, 1, kProbeType);
    return luaL_error(S, "jumped");
  });
}

int IsRunning(lua_State* S) {
  return lua_gc(S, LUA_GCISRUNNING, 0);
}

class LuaCallTest : public LuaTestState {
 protected:
  void SetUp() override {
    LuaTestState::SetUp();
    luaL_newmetatable(L, kProbeType);
    lua_pushcfunction(L, FreeProbe);
    lua_setfield(L, -2, "__gc");
    lua_pop(L, 1);
    lua_register(L, "Probe", NewProbe);
    lua_register(L, "Write", WriteProbe);
    lua_register(L, "Hold", HoldProbe);
    lua_register(L, "Jump", JumpOverProbe);
    g_probesFinalised = 0;
  }
};

}  // namespace

// The collector is held while the C++ part of a call runs; script code that the call runs, and
// the script after it, see the script's own setting, also one the script code changed.
TEST_F(LuaCallTest, TheCollectorIsHeldAndTheScriptsSettingKept) {
  const struct {
    const char* before;  // the script's setting when the call begins
    const char* during;  // what the metamethod does to it
    bool seen;           // collectgarbage("isrunning") inside the metamethod
    bool after;
  } cases[] = {
      {"restart", "", true, true},
      {"stop", "", false, false},
      {"restart", "collectgarbage('stop')", true, false},
      {"stop", "collectgarbage('restart')", false, true},
  };
  for (const auto& c : cases) {
    const std::string chunk =
        std::string("collectgarbage('") + c.before + "')\n" +
        "local t = setmetatable({}, {__index = function() seen = collectgarbage('isrunning') " + c.during +
        " return 1 end})\n" + "F(t)\n" + "after = collectgarbage('isrunning')";
    bool heldBefore = true, heldAfter = true, script = false, scriptAfter = false;
    EXPECT_EQ(Run(chunk.c_str(),
                  [&](lua_State* S) {
                    heldBefore = IsRunning(S) == 0;
                    script = LuaCollectorRunning(S);
                    LuaField(S, 1, "x");
                    lua_pop(S, 1);
                    heldAfter = IsRunning(S) == 0;
                    scriptAfter = LuaCollectorRunning(S);
                    return 0;
                  }),
              "")
        << c.before << " " << c.during;
    lua_getglobal(L, "seen");
    lua_getglobal(L, "after");
    EXPECT_EQ(lua_toboolean(L, -2) != 0, c.seen) << c.before << " " << c.during;
    EXPECT_EQ(lua_toboolean(L, -1) != 0, c.after) << c.before << " " << c.during;
    lua_pop(L, 2);
    EXPECT_TRUE(heldBefore && heldAfter);
    EXPECT_EQ(script, std::string(c.before) == "restart");
    EXPECT_EQ(scriptAfter, c.after);
  }
}

// A userdata or text that a reader hands out a pointer into stays reachable until the call ends,
// whatever a metamethod run meanwhile does with the table that held it.
TEST_F(LuaCallTest, ReadersAnchorWhatTheyHandOut) {
  ASSERT_EQ(luaL_dostring(L,
                          "list = {Probe(1.5), Probe(2.5)}\n"
                          "names = {string.rep('x', 64) .. 1}\n"
                          "drop = setmetatable({}, {__index = function()\n"
                          "  list[1], list[2], names[1] = nil, nil, nil\n"
                          "  collectgarbage(); collectgarbage()\n"
                          "  for i = 1, 100 do local _ = {Probe(-1), string.rep('y', 64) .. i} end\n"
                          "  collectgarbage(); collectgarbage()\n"
                          "end})"),
            LUA_OK);
  int finalisedDuring = -1;
  double first = 0, second = 0;
  std::string name;
  EXPECT_EQ(Run("F(list, names, drop)",
                [&](lua_State* S) {
                  unsigned n = 0;
                  Probe** probes = LuaCheckRecordPointerArray<Probe>(S, 1, kProbeType, &n);
                  const char** texts = luaL_checkarray_string(S, 2, &n);
                  lua_rawgeti(S, 1, 2);
                  Probe* temporary = LuaCheckRecord<Probe>(S, -1, kProbeType);
                  lua_pop(S, 1);
                  const int before = g_probesFinalised;
                  LuaField(S, 3, "x");
                  lua_pop(S, 1);
                  // The probes made and dropped inside the metamethod are gone, ours are not.
                  finalisedDuring = g_probesFinalised - before;
                  first = probes[0]->value;
                  second = temporary->value;
                  name = texts[0];
                  std::free(probes);
                  std::free(texts);
                  return 0;
                }),
            "");
  EXPECT_EQ(finalisedDuring, 100);
  EXPECT_EQ(first, 1.5);
  EXPECT_EQ(second, 2.5);
  EXPECT_EQ(name, std::string(64, 'x') + "1");
  // Once the call has ended the anchors are let go.
  ASSERT_EQ(luaL_dostring(L, "collectgarbage(); collectgarbage()"), LUA_OK);
  EXPECT_EQ(g_probesFinalised, 102);
}

// A finaliser of the script's that raises runs only in a collection that the call asks for, in a
// protected call: its error becomes the call's script error and the call's C++ objects unwind.
// (Each chunk runs the finalisers left before it ends: one raising outside a protected call, in
// the fixture's own code, would end the process.)
TEST_F(LuaCallTest, ARaisingFinaliserUnwindsNoOwner) {
  int destroyed = 0;
  struct Owner {
    int* count;
    ~Owner() { ++*count; }
  };
  ASSERT_EQ(
      luaL_dostring(
          L,
          "function traps(n)\n"
          "  local running = collectgarbage('isrunning')\n"
          "  collectgarbage('stop')\n"
          "  for i = 1, n do setmetatable({}, {__gc = function() error('gc trap', 0) end}) end\n"
          "  if running then collectgarbage('restart') end\n"
          "end\n"
          "function drained(ok, e) repeat until pcall(collectgarbage) if not ok then error(e, 0) end end"),
      LUA_OK);
  // Allocations of the call run no finaliser: the body ends and the owner is destroyed once. The
  // step that pays for them when the call has ended may run one.
  const std::string paid = Run("traps(50); drained(pcall(F))", [&](lua_State* S) {
    const Owner owner{&destroyed};
    for (int i = 0; i < 20000; ++i) {
      lua_newtable(S);
      lua_pop(S, 1);
    }
    return 0;
  });
  EXPECT_TRUE(paid.empty() || paid.find("gc trap") != std::string::npos) << paid;
  EXPECT_EQ(destroyed, 1);
  // A collection the call runs: the finaliser's error is the call's.
  EXPECT_THAT(Run("traps(1); drained(pcall(F))",
                  [&](lua_State* S) {
                    const Owner owner{&destroyed};
                    LuaCollectGarbage(S, LUA_GCCOLLECT);
                    return 0;
                  }),
              HasSubstr("error in __gc metamethod (gc trap)"));
  EXPECT_EQ(destroyed, 2);
  // With the collector stopped by the script, the call collects nothing.
  EXPECT_EQ(Run("collectgarbage('stop'); traps(1); F(); collectgarbage('restart')\n"
                "local ok, e = pcall(collectgarbage)\n"
                "assert(not ok and e:find('gc trap'), 'the finaliser is left for the script')\n"
                "drained(true)",
                [&](lua_State* S) {
                  LuaCollectGarbage(S, LUA_GCCOLLECT);
                  return 0;
                }),
            "");
}

// A call that an interpreter error jumped over (a Lua error raised inside the body) leaves the
// collector held only until the next call begins.
TEST_F(LuaCallTest, AJumpedOverCallGivesTheCollectorBack) {
  lua_register(L, "Jump", [](lua_State* S) -> int {
    return LuaCall(S, nullptr, [S]() -> int { return luaL_error(S, "jumped"); });
  });
  EXPECT_EQ(Run("assert(not pcall(Jump))\n"
                "F()\n"
                "assert(collectgarbage('isrunning'))",
                [](lua_State*) { return 0; }),
            "");
}

// What a call allocates while the collector is held is paid to it when the call ends: a loop of
// calls whose results are dropped at once does not grow the heap.
TEST_F(LuaCallTest, AllocationsOfCallsArePaidToTheCollector) {
  lua_gc(L, LUA_GCSETPAUSE, 100);
  ASSERT_EQ(luaL_dostring(L, "collectgarbage(); start = collectgarbage('count')"), LUA_OK);
  EXPECT_EQ(Run("for i = 1, 20000 do F() end\n"
                "grown = collectgarbage('count') - start",
                [](lua_State* S) {
                  lua_createtable(S, 128, 0);  // about 2 kB that the script drops
                  return 1;
                }),
            "");
  lua_getglobal(L, "grown");
  // Unpaid, the 40 MB of dropped tables would stay.
  EXPECT_LT(lua_tonumber(L, -1), 4096);
  lua_pop(L, 1);
}

// A script function called from a metamethod during a field read has its own failure mark: its
// failure's reason neither reaches the outer call's error nor hides the outer call's reason.
TEST_F(LuaCallTest, ANestedCallKeepsItsOwnFailureMark) {
  lua_register(L, "Inner", [](lua_State* S) -> int {
    return LuaCall(S, nullptr, [] {
      Failure(1, "inner reason\n");
      ThrowEngineFailure("Inner failed");
      return 0;
    });
  });
  const char* chunk = "F(setmetatable({}, {__index = function() assert(not pcall(Inner)) return 1 end}))";
  for (const bool failBeforeTheRead : {true, false}) {
    QuietStdout quiet;
    const std::string error = Run(chunk, [&](lua_State* S) {
      if (failBeforeTheRead) Failure(1, "outer reason\n");
      LuaField(S, 1, "x");
      lua_pop(S, 1);
      if (!failBeforeTheRead) Failure(1, "outer reason\n");
      ThrowEngineFailure("F failed");
      return 0;
    });
    EXPECT_THAT(error, HasSubstr("F failed: outer reason")) << failBeforeTheRead;
    EXPECT_THAT(error, Not(HasSubstr("inner reason"))) << failBeforeTheRead;
  }
}

// A call that fails after drawing from the shared random stream (a start drawn before the
// solve refused it, say) takes its draws back; a call that succeeds keeps them. Script code that
// the call runs (here an __index) may draw as well, directly or through a call of its own: those
// numbers have been seen and stand, so a failure puts the stream back no further than where that
// code left it, and the program's draws after it are taken back.
TEST_F(LuaCallTest, ARefusedCallTakesBackOnlyItsOwnRandomDraws) {
  lua_register(L, "Draw", [](lua_State* S) -> int {
    lua_pushinteger(S, SharedRand());
    return 1;
  });
  // G(n, fail): a call of its own that draws n numbers and then fails or not.
  lua_register(L, "G", [](lua_State* S) -> int {
    return LuaCall(S, nullptr, [S] {
      for (lua_Integer k = luaL_checkinteger(S, 1); k > 0; --k) SharedRand();
      if (lua_toboolean(S, 2)) ThrowScriptError("G refused");
      return 0;
    });
  });
  const struct {
    const char* script;  // what the __index runs
    int before, after;   // the call's own draws before and after it
    bool fail;
    int seen;  // numbers drawn for the script: the stream stands after before + seen draws
  } cases[] = {
      {"", 10, 0, true, -1},  // only the program drew: the stream as it was
      {"", 10, 0, false, 0},           {"Draw()", 3, 4, true, 1}, {"Draw() Draw()", 0, 5, true, 2},
      {"local x = 1", 3, 4, true, -1},  // script code that draws nothing
      {"G(6, true)", 3, 4, true, -1},   // a nested call that failed took its draws back
      {"G(6, false)", 3, 4, true, 6},   // one that succeeded drew for the script
  };
  for (const auto& c : cases) {
    SharedSrand(7);
    SharedRand();
    const unsigned start = SharedRandState();
    for (int k = 0; k < c.before + std::max(c.seen, 0); ++k) SharedRand();
    const unsigned afterScript = SharedRandState();
    for (int k = 0; k < c.after; ++k) SharedRand();
    const unsigned afterAll = SharedRandState();
    SharedSrand(start);
    const std::string chunk = std::string("F(setmetatable({}, {__index = function() ") + c.script + " end}))";
    const std::string error = Run(chunk.c_str(), [&c](lua_State* S) {
      for (int k = 0; k < c.before; ++k) SharedRand();
      LuaField(S, 1, "x");
      lua_pop(S, 1);
      for (int k = 0; k < c.after; ++k) SharedRand();
      if (c.fail) ThrowScriptError("F refused");
      return 0;
    });
    EXPECT_EQ(error.empty(), !c.fail) << error;
    EXPECT_EQ(SharedRandState(), !c.fail ? afterAll : c.seen < 0 ? start : afterScript) << c.script;
  }
}

// A record that a call has borrowed (an argument, an element or a nested call's own) can not be
// changed in place, nor freed by its finaliser called by hand, while script code runs on behalf of
// the call; each refusal names the call that holds it and leaves the record as it was. Records of
// calls that have ended, or that an error jumped over, are free again.
TEST_F(LuaCallTest, ScriptCodeCanNotChangeWhatARunningCallBorrowed) {
  ASSERT_EQ(
      luaL_dostring(L,
                    "a, b, c = Probe(1), Probe(2), Probe(3)\n"
                    "list = {c}\n"
                    "seen = {}\n"
                    "local function try(k, f, ...) seen[k] = select(2, pcall(f, ...)) or 'allowed' end\n"
                    "inner = setmetatable({}, {__index = function()\n"
                    "  try('a in Hold', Write, a, -1)\n"
                    "  try('b in Hold', Write, b, -1)\n"
                    "  try('c in Hold', Write, c, -1)\n"
                    "end})\n"
                    "outer = setmetatable({}, {__index = function()\n"
                    "  try('a', Write, a, -1)\n"
                    "  try('a.__gc', getmetatable(a).__gc, a)\n"
                    "  try('c', Write, c, -1)\n"
                    "  try('b before Hold', Write, b, 20)\n"
                    "  Hold(b, inner)\n"
                    "  try('b after Hold', Write, b, 21)\n"
                    "  assert(not pcall(Jump, b))\n"
                    "  try('b after Jump', Write, b, 22)\n"
                    "  return 1\n"
                    "end})"),
      LUA_OK);
  double aSeen = 0, cSeen = 0;
  EXPECT_EQ(Run("F(a, list, outer)",
                [&](lua_State* S) {
                  const Probe* first = LuaCheckRecord<Probe>(S, 1, kProbeType);
                  unsigned n = 0;
                  Probe** elements = LuaCheckRecordPointerArray<Probe>(S, 2, kProbeType, &n);
                  LuaField(S, 3, "x");
                  lua_pop(S, 1);
                  aSeen = first->value;
                  cSeen = elements[0]->value;
                  std::free(elements);
                  return 0;
                }),
            "");
  const auto seen = [&](const char* key) {
    lua_getglobal(L, "seen");
    lua_getfield(L, -1, key);
    std::string text = lua_isstring(L, -1) ? lua_tostring(L, -1) : "(nothing)";
    lua_pop(L, 2);
    return text;
  };
  const struct {
    const char* key;
    const char* want;
  } cases[] = {
      {"a", "bad argument #1 to 'Write' (the userdata is in use by a running call of 'F')"},
      {"a.__gc", "bad argument #1 to '?' (the userdata is in use by a running call of 'F')"},
      {"c", "in use by a running call of 'F'"},
      {"b before Hold", "allowed"},
      {"a in Hold", "in use by a running call of 'F'"},
      {"b in Hold", "in use by a running call of 'Hold'"},
      {"c in Hold", "in use by a running call of 'F'"},
      {"b after Hold", "allowed"},
      {"b after Jump", "allowed"},
  };
  for (const auto& c : cases) EXPECT_THAT(seen(c.key), HasSubstr(c.want)) << c.key;
  EXPECT_EQ(aSeen, 1.0);
  EXPECT_EQ(cSeen, 3.0);
  // The call has ended: its records are free again, the finaliser too.
  EXPECT_EQ(luaL_dostring(L,
                          "Write(a, 5); Write(c, 6)\n"
                          "assert(not pcall(Jump, a))\n"
                          "getmetatable(a).__gc(a)"),
            LUA_OK);
  EXPECT_EQ(g_probesFinalised, 1);
  // An error raised by the script code ends the call with its borrows.
  EXPECT_THAT(Run("F(c, setmetatable({}, {__index = function() error('stop', 0) end}))",
                  [](lua_State* S) {
                    LuaCheckRecord<Probe>(S, 1, kProbeType);
                    LuaField(S, 2, "x");
                    return 0;
                  }),
              HasSubstr("stop"));
  EXPECT_EQ(luaL_dostring(L, "Write(c, 7)"), LUA_OK);
}

// A finaliser refused while a call holds the record leaves it whole: the collection after the call
// frees it once.
TEST_F(LuaCallTest, ARefusedFinaliserLeavesTheRecordForTheCollection) {
  ASSERT_EQ(luaL_dostring(L,
                          "list = {Probe(4)}\n"
                          "drop = setmetatable({}, {__index = function()\n"
                          "  local p = list[1]\n"
                          "  list[1] = nil\n"
                          "  refused = not pcall(getmetatable(p).__gc, p)\n"
                          "  collectgarbage(); collectgarbage()\n"
                          "end})"),
            LUA_OK);
  double during = 0;
  EXPECT_EQ(Run("F(list, drop)",
                [&](lua_State* S) {
                  unsigned n = 0;
                  Probe** probes = LuaCheckRecordPointerArray<Probe>(S, 1, kProbeType, &n);
                  LuaField(S, 2, "x");
                  lua_pop(S, 1);
                  during = probes[0]->value;
                  std::free(probes);
                  return 0;
                }),
            "");
  lua_getglobal(L, "refused");
  EXPECT_TRUE(lua_toboolean(L, -1));
  lua_pop(L, 1);
  EXPECT_EQ(during, 4.0);
  EXPECT_EQ(g_probesFinalised, 0);
  ASSERT_EQ(luaL_dostring(L, "collectgarbage(); collectgarbage()"), LUA_OK);
  EXPECT_EQ(g_probesFinalised, 1);
}
