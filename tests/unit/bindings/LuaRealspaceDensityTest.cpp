// What only C++ can hand the density functions: a radial function without grid points, which is
// refused before any computation; and the debug printout of a sample.
#include <gtest/gtest.h>

#include "ScriptState.h"
#include "TestSupport.h"
#include "bindings/LuaInterpolatingFunction.h"
#include "core/DebugPrint.h"
#include "radial/CubicSpline.h"
#include "radial/DoubleVecValPair.h"

namespace {

class RealspaceDensityTest : public ScriptState {};

TEST_F(RealspaceDensityTest, RadialFunctionWithoutPointsIsRefused) {
  LuaNewInterpolatingFunction<Interpolation::CubicSpline>(L);
  lua_setglobal(L, "empty");
  ExpectRefusals({
      {"Dasok.RealspaceDensity({{1, 0}, {0, 1}}, empty, '1s', {{'gridpoints', 2}})",
       "Error in calculating RealspaceDensity: Radial function 1 has no grid points."},
      {"Dasok.IsosurfaceFixedVal({{1, 0}, {0, 1}}, empty, '1s', 0.5, {{'gridpoints', 2}})",
       "Error in calculating RealspaceDensity: Radial function 1 has no grid points."},
  });
}

TEST(DebugPrint, SampleShowsItsCoordinatesThenItsValue) {
  const std::string out = CapturedStdout([] { debug(doubleVecValPair{{0.5, -1}, 2.25}); });
  EXPECT_EQ(out, "\n\nDEBUG: \n\nelem=0, vec[i]=0.5\nelem=1, vec[i]=-1\n\n\nDEBUG: 2.25\n\n");
}

}  // namespace
