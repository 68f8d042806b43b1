// The readers and pushers that other script functions use for interpolating functions and
// Gaussian radial functions: pointers into the script's userdata, lists, and maps by name.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "bindings/LuaGaussianRadial.h"
#include "bindings/LuaInterpolatingFunction.h"
#include "bindings/ScriptState.h"
#include "radial/CubicSpline.h"
#include "script/ContainerConvert.h"

namespace {

using Interpolation::InterpolatingFunction;

// Checks how C++ gets at radial functions held by a script. Push evaluates a Lua expression and
// leaves its value on the stack, and lua_check then reads it as a pointer into the userdata, a
// copy, a list or a map, depending on the type of the variable it fills. The pointers stay valid
// while the script or the stack still refers to the userdata.
class RadialReaders : public ScriptState {
 protected:
  // Leaves the value of the expression on the stack; returns its index.
  int Push(const std::string& expression) {
    // The global value_ keeps its old value until the new expression has been evaluated, so an
    // expression may use the previous result.
    EXPECT_EQ(Run("value_ = " + expression), "");
    lua_getglobal(L, "value_");
    return lua_gettop(L);
  }
};

TEST_F(RadialReaders, InterpolatingFunctionsAreReadAsPointersIntoTheirUserdata) {
  const int one = Push("InterpolatingFunction.Spline({0, 1, 2}, {0, 1, 4})");
  // lua_setglobal pops the value and lua_getglobal puts it back at the same index, so one still
  // refers to the spline, which now also has a name for later chunks.
  lua_setglobal(L, "spline");
  lua_getglobal(L, "spline");
  InterpolatingFunction* f = nullptr;
  lua_check(L, one, f);
  ASSERT_EQ(static_cast<void*>(f), lua_touserdata(L, one));
  EXPECT_EQ(f->type, "CubicSpline");
  EXPECT_EQ(f->y, (std::vector<double>{0, 1, 4}));

  // Starts with three entries to show that the read replaces the contents: one function not
  // wrapped in a table gives a list of one.
  std::vector<InterpolatingFunction*> functions = {nullptr, nullptr, nullptr};
  lua_check(L, one, functions);
  EXPECT_EQ(functions, std::vector<InterpolatingFunction*>{f});

  const int list = Push(
      "{value_, InterpolatingFunction.HermiteCSpline({0, 1}, {0, 1}), "
      "InterpolatingFunction.BSpline({0, 1, 2, 3}, {0, 1, 8, 27}, 3)}");
  lua_check(L, list, functions);
  ASSERT_EQ(functions.size(), 3u);
  // value_ inside the expression was still the first spline, so the same pointer comes back.
  EXPECT_EQ(functions[0], f);
  EXPECT_EQ(functions[1]->type, "CubicHermiteSpline");
  EXPECT_EQ(functions[2]->type, "BSpline");
  EXPECT_NEAR((*functions[2])(1.5), 1.5 * 1.5 * 1.5, 1e-12);  // a cubic fit reproduces the cube

  // The first entry is valid, so the error arises at the second one, after reading has begun.
  const int wrong = Push("{spline, 3}");
  try {
    lua_check(L, wrong, functions);
    ADD_FAILURE() << "no error";
  } catch (const ScriptError& e) {
    EXPECT_NE(std::string(e.what()).find("InterpolatingFunction_Type expected, got number"),
              std::string::npos)
        << e.what();
  }
}

TEST_F(RadialReaders, PushedObjectsAreCompleteBeforeTheyHaveAFinaliser) {
  Interpolation::CubicSpline* spline = LuaNewInterpolatingFunction<Interpolation::CubicSpline>(L);
  // The cast to the base class comes first because the userdata address is compared as that of an
  // InterpolatingFunction, which is how readers see the block.
  EXPECT_EQ(static_cast<void*>(static_cast<InterpolatingFunction*>(spline)), lua_touserdata(L, -1));
  EXPECT_TRUE(LuaIsInterpolatingFunction(L, -1));
  EXPECT_EQ(spline->type, "CubicSpline");
  // The points lie on y = x + 1, so the spline gives 1.5 at 0.5. They are filled in after the
  // push, through the pointer into the userdata.
  spline->Create({0, 1, 2}, {1, 2, 3});
  lua_setglobal(L, "pushed");
  // Removing the last reference and collecting makes the finaliser run within the test.
  EXPECT_EQ(Run("assert(pushed(0.5) == 1.5); pushed = nil; collectgarbage('collect')"), "");
}

TEST_F(RadialReaders, GaussianRadialFunctionsTravelByCopyAndInMaps) {
  const GaussianRadial g(2, {1, -2}, {0.5, 3});
  lua_push(L, g);
  EXPECT_TRUE(luaL_isType(L, -1, GaussianRadial{}));
  GaussianRadial copy;
  // Filling an object copies the function, while the pointer version below reaches into the
  // userdata itself.
  lua_check(L, -1, copy);
  EXPECT_EQ(copy.l, 2u);
  EXPECT_EQ(copy.amplitudes, g.amplitudes);
  EXPECT_EQ(copy.widths, g.widths);
  GaussianRadial* inside = nullptr;
  lua_check(L, -1, inside);
  EXPECT_EQ(static_cast<void*>(inside), lua_touserdata(L, -1));
  lua_pop(L, 1);

  const std::map<std::string, GaussianRadial> map = {{"Ni_1s", g}, {"O_2p", GaussianRadial(1, {3}, {0.25})}};
  lua_push(L, map);
  lua_setglobal(L, "basis");
  // basis.Ni_1s[2][1] is the amplitude of the second term, -2.
  EXPECT_EQ(Run("assert(basis.O_2p.l == 1 and basis.Ni_1s[2][1] == -2)"), "");
  std::map<std::string, GaussianRadial> read;
  // A map can also be given as a list of {name, function} pairs. Ni_1s occurs twice, the second
  // time with the function of O_2p.
  const int pairs = Push("{{'Ni_1s', basis.Ni_1s}, {'O_2p', basis.O_2p}, {'Ni_1s', basis.O_2p}}");
  lua_check(L, pairs, read);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read["Ni_1s"].amplitudes, g.amplitudes);  // the first of a repeated name is kept
  EXPECT_EQ(read["O_2p"].widths, (std::vector<double>{0.25}));
  // The list of pairs is a table but no radial function, so the type test must refuse it.
  EXPECT_FALSE(luaL_isType(L, pairs, GaussianRadial{}));
}

}  // namespace
