// The type tests and checks of the script types: each test accepts its own type and nothing
// else, each check refuses other values with the standard argument error that names the type
// as scripts see it.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>
#include <vector>

#include "ScriptState.h"
#include "bindings/LuaGreensTables.h"
#include "bindings/LuaMatrix.h"
#include "bindings/LuaOperator.h"
#include "bindings/LuaSpectra.h"
#include "bindings/LuaWavefunction.h"
#include "greens/ResponseFunction.h"
#include "script/LuaCall.h"
#include "script/LuaComplex.h"
#include "script/ScriptTypeNames.h"

namespace {

// One script type: its test, its check (null when it has none), the global holding a value of
// it, and its name as the argument errors show it.
struct TypeCase {
  const char* type;
  bool (*is)(lua_State*, int);
  const void* (*check)(lua_State*, int);
  const char* own;
  const char* shownName;
};

// A check with its record type erased, for the table below.
template <class T, T* (*Check)(lua_State*, int)>
const void* Erased(lua_State* L, int index) {
  return Check(L, index);
}

const TypeCase kCases[] = {
    {"Complex", LuaIsComplex, Erased<Complex16, LuaCheckComplex>, "z", "Complex_Type"},
    {"Operator", LuaIsOperator, Erased<OperatorType, LuaCheckOperator>, "O", "Operator_Type"},
    {"WaveFunction", LuaIsWaveFunction, Erased<WaveFunctionType, LuaCheckWaveFunction>, "psi",
     "Wavefunction_Type"},
    {"Spectra", LuaIsSpectra, Erased<SpectraTypeArray, LuaCheckSpectra>, "S", "Spectra_Type"},
    {"Matrix", LuaIsMatrix, Erased<CompactMatrixType, LuaCheckMatrix>, "M", "Matrix_Type"},
    {"ResponseFunction", LuaIsResponseFunction, nullptr, "G", "ResponseFunction_Type"},
};

// Values of no script type, and a table carrying the matrix table metatable.
const char* const kOthers[] = {"n", "text", "t", "rows"};

class ScriptTypeChecks : public ScriptState {
 protected:
  void SetUp() override {
    ScriptState::SetUp();
    ASSERT_EQ(Run(R"(
      z = Complex.New(1, 2)
      O = NewOperator("Number", 2, 0, 0)
      psi = NewWavefunction(2, 0, {{"10", 1}})
      n, text, t = 5, "Operator_Type", {}
      rows = setmetatable({{1}}, MatrixMeta))"),
              "");
    SetLorentzians("S", {{{0.0, 1.0}}}, -1, 1, 4, 0.1);
    CompactMatrixType m;
    m.Ni = m.Nj = 1;
    m.IsComplex = 0;
    ASSERT_EQ(InitCompactMatrix(&m), 0);
    m.NotOwned = true;
    lua_push(L, &m);
    lua_setglobal(L, "M");
    // An empty record: the type's finaliser reads what the userdata holds.
    new (lua_newuserdata(L, sizeof(ResponsefunctionType))) ResponsefunctionType{};
    luaL_setmetatable(L, kResponseFunctionTypeName);
    lua_setglobal(L, "G");
  }

  using Body = std::function<void(lua_State*)>;

  // Runs body with the global named value at stack slot 1, as the script function F, inside
  // the error boundary; the error text, empty on success.
  std::string CallWith(const char* value, Body body) {
    lua_settop(L, 0);
    lua_pushlightuserdata(L, &body);
    lua_pushcclosure(L, Trampoline, 1);
    lua_setglobal(L, "F");
    return Run(std::string("F(") + value + ")");
  }

  static int Trampoline(lua_State* S) {
    auto* body = static_cast<Body*>(lua_touserdata(S, lua_upvalueindex(1)));
    return LuaCall(S, nullptr, [&] {
      (*body)(S);
      return 0;
    });
  }

  bool Is(const TypeCase& c, const char* value) {
    lua_settop(L, 0);
    lua_getglobal(L, value);
    const bool result = c.is(L, 1);
    lua_settop(L, 0);
    return result;
  }
};

}  // namespace

TEST_F(ScriptTypeChecks, EachTestAcceptsItsOwnTypeOnly) {
  for (const TypeCase& c : kCases) {
    for (const TypeCase& value : kCases)
      EXPECT_EQ(Is(c, value.own), &c == &value) << c.type << " on " << value.own;
    for (const char* other : kOthers) EXPECT_FALSE(Is(c, other)) << c.type << " on " << other;
  }
}

TEST_F(ScriptTypeChecks, ChecksReturnTheHeldRecordAndNameTheTypeWhenRefusing) {
  for (const TypeCase& c : kCases) {
    if (c.check == nullptr) continue;
    const void* seen = nullptr;
    EXPECT_EQ(CallWith(c.own, [&](lua_State* S) { seen = c.check(S, 1); }), "") << c.type;
    lua_getglobal(L, c.own);
    EXPECT_EQ(seen, lua_touserdata(L, -1)) << c.type;
    lua_pop(L, 1);
    const Body refused = [&](lua_State* S) { c.check(S, 1); };
    const std::string expected =
        std::string("bad argument #1 to 'F' (") + c.shownName + " expected, got number)";
    EXPECT_NE(CallWith("n", refused).find(expected), std::string::npos) << c.type;
    for (const TypeCase& value : kCases) {
      if (&value == &c) continue;
      EXPECT_NE(CallWith(value.own, refused).find(c.shownName), std::string::npos)
          << c.type << " on " << value.own;
    }
  }
}

TEST_F(ScriptTypeChecks, ComplexTestCopiesTheValue) {
  Complex16 w{0, 0};
  lua_getglobal(L, "z");
  EXPECT_TRUE(LuaIsComplex(L, -1, &w));
  EXPECT_EQ(w.re, 1.0);
  EXPECT_EQ(w.im, 2.0);
  lua_getglobal(L, "n");
  EXPECT_FALSE(LuaIsComplex(L, -1, &w));  // a number is not a Complex userdata, and w stays
  EXPECT_EQ(w.re, 1.0);
  lua_settop(L, 0);
}

// A userdata of another type given the wave-function metatable: the strict test refuses it,
// the metatable test lets it through to the check, which names the mismatch.
TEST_F(ScriptTypeChecks, ForeignUserdataWithTheWaveFunctionMetatable) {
  ASSERT_EQ(Run("fake = debug.setmetatable((O + I).Offset, debug.getregistry().Wavefunction_Type)"), "");
  lua_getglobal(L, "fake");
  EXPECT_FALSE(LuaIsWaveFunction(L, -1));
  EXPECT_TRUE(LuaHasWaveFunctionMetatable(L, -1));
  lua_settop(L, 0);
  EXPECT_NE(CallWith("fake", [](lua_State* S) { LuaCheckWaveFunction(S, 1); })
                .find("a userdata of another type carries the metatable Wavefunction_Type"),
            std::string::npos);
  EXPECT_EQ(Run("fake = nil collectgarbage()"), "");
}
