// Spectra read back from their table form: the round trip through Spectra.ToTable, the
// defaults and the weight of tables written by hand, the refusals; energy grids read from
// three arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptState.h"
#include "bindings/LuaSpectraFromTable.h"
#include "script/LuaCall.h"

namespace {

using SpectraFromTableScript = ScriptState;

// Grid(x, Emin, Emax, dE): the index after the grid and the energies of its points.
int GridProbe(lua_State* L) {
  // The name given to LuaCall is the one that appears in the argument errors, as in "bad argument
  // #4 to 'Grid'".
  return LuaCall(L, "Grid", [L] {
    // Reading starts at the second argument, so "x" is skipped. InitializeSpectrum moves the index
    // past the three it reads, which makes it 5.
    int index = 2;
    // The vector starts with three points full of sevens, so that anything left over from before
    // would show up as a wrong count, energy or value.
    std::vector<mypoint> points(3, mypoint{7, Complex16{7, 7}});
    InitializeSpectrum(L, index, points);
    // The index is pushed before the table because Lua receives the results in the order in which
    // they were pushed.
    lua_pushinteger(L, index);
    lua_createtable(L, static_cast<int>(points.size()), 0);
    for (size_t i = 0; i < points.size(); i++) {
      if (points[i].Value.re != 0 || points[i].Value.im != 0) ThrowScriptError("a point is not zero");
      lua_pushnumber(L, points[i].Energy);
      // lua_rawseti pops the energy, leaving the table on top for the next round; Lua lists start
      // at 1, hence the shift.
      lua_rawseti(L, -2, static_cast<int>(i) + 1);
    }
    return 2;
  });
}

// A plain r.Name yields one value, so __index is called directly to get its second result, the
// list of the spectra's own names. The grid from -4 to 4 in 80 steps has 81 points, which is why
// the loop runs one past NE. Only the first spectrum was given a resonant energy; the other reads
// as NaN, the one value that differs from itself.
TEST_F(SpectraFromTableScript, ToTableThenFromTableGivesTheSpectraBack) {
  SetLorentzians("s", {{{-1, 0.5}, {1, 1.5}}, {{0.25, 3}}}, -4, 4, 80, 0.3);
  ASSERT_EQ(Run(R"(
    s.Name = "set"
    local t = Spectra.ToTable(s)
    t[1].Name, t[1].ResonantEnergy = "first", 531.5
    local r = Spectra.FromTable(t)
    assert(r.N == 2 and r.Name == "")  -- the set's own name is not in the table form
    local _, names = getmetatable(r).__index(r, "Name")
    assert(names[1] == "first" and names[2] == "")
    for j = 1, 2 do
      assert(r.NE[j] == 80 and r.Emin[j] == -4)
      near(r.Emax[j], 4, 1e-15) ; near(r.dE[j], 0.1, 1e-16)
      assert(r.EminPole[j] == s.EminPole[j] and r.EmaxPole[j] == s.EmaxPole[j] and r.Gamma[j] == 0.3)
      near(r.Integral[j], s.Integral[j], 1e-15)
    end
    assert(r.ResonantEnergy[1] == 531.5 and r.ResonantEnergy[2] ~= r.ResonantEnergy[2])
    -- the values come back exactly, and so does the table form
    local u = Spectra.ToTable(r)
    for j = 1, 2 do
      for k = 1, 81 do
        assert(u[j][k][2] == t[j][k][2], "value " .. j .. " " .. k)
        near(u[j][k][1], t[j][k][1], 1e-15, "energy")
      end
    end
    assert(Spectra.ToUserdata == Spectra.FromTable)
  )"),
            "");
}

TEST_F(SpectraFromTableScript, OffsetGridsComeBackToo) {
  // Far from zero the energies of the table form carry rounding of their own size.
  SetLorentzians("s", {{{860, 1}}}, 850, 870, 2000, 0.5);
  // Neighbouring doubles near 850 lie about 1.1e-13 apart, so steps of 0.01 cannot come out
  // exactly equal. The hand-made list adds up such errors over 2000 steps and must still pass as
  // equidistant.
  EXPECT_EQ(Run(R"(
    local r = Spectra.FromTable(Spectra.ToTable(s))
    assert(r.NE[1] == 2000 and r.Emin[1] == 850)
    near(r.Emax[1], 870, 1e-12) ; near(r.Integral[1], 1, 1e-14)
    local t = {}
    local E = 850
    for k = 1, 2001 do t[k] = {E, -1} ; E = E + 0.01 end  -- energies summed step by step
    assert(Spectra.FromTable({t}).NE[1] == 2000)
  )"),
            "");
}

// Without further fields the pole range is the whole grid, Gamma is 0 and the resonant energy is
// NaN. In the second table "x" counts as 0, so both points lie at energy 0, and a step of zero is
// accepted. With a single point there is no step to divide by, so dE and the integral are NaN.
// Falling energies pass as long as the steps are equal.
TEST_F(SpectraFromTableScript, HandWrittenTablesTakeDefaults) {
  EXPECT_EQ(Run(R"(
    local s = Spectra.FromTable({ {{0, 1}, {0.5, 2}, {1, 3}} })
    assert(s.Emin[1] == 0 and s.Emax[1] == 1 and s.dE[1] == 0.5 and s.NE[1] == 2)
    assert(s.EminPole[1] == 0 and s.EmaxPole[1] == 1 and s.Gamma[1] == 0)
    assert(s.ResonantEnergy[1] ~= s.ResonantEnergy[1])
    local t = Spectra.ToTable(s)[1]
    assert(t[1][2] == Complex.New(1, 0) and t[3][2] == Complex.New(3, 0) and t.Name == nil)
    assert(s.Integral[1] == 0)  -- no imaginary part: no weight

    -- a Complex value, a numeric string, energies that are not numbers count as 0
    local c = Spectra.ToTable(Spectra.FromTable({ {{"x", I * 0.5}, {0, "2"}} }))[1]
    assert(c[1][2] == Complex.New(0, 0.5) and c[2][2] == Complex.New(2, 0))

    -- one point: no step, and no weight to compute
    local one = Spectra.FromTable({ {{3, 1}} })
    assert(one.NE[1] == 0 and one.Emin[1] == 3 and one.Emax[1] == 3)
    assert(one.dE[1] ~= one.dE[1] and one.Integral[1] ~= one.Integral[1])

    -- equal steps downwards
    local down = Spectra.FromTable({ {{1, 0}, {0.5, 0}, {0, 0}} })
    assert(down.dE[1] == -0.5)

    -- the integral as given, names cut to 255 characters, an empty set
    local named = Spectra.FromTable({ {{0, 1}, {1, 1}, Integral = 2.25, Name = string.rep("n", 300)} })
    near(named.Integral[1], 2.25, 1e-15)
    assert(#Spectra.ToTable(named)[1].Name == 255)
    assert(Spectra.FromTable({}).N == 0)
  )"),
            "");
}

// The weight is -dE / pi times the sum of the imaginary parts over all points, ends included. With
// 11 points and dE = 0.2 each part is -pi / 2.2, the sum is -pi / 0.2 and the weight is 1. The
// Lorentzian is cut off at 10 on both sides and keeps (2 / pi) atan(20), about 0.968.
TEST_F(SpectraFromTableScript, WeightWithoutIntegralComesFromTheImaginaryPart) {
  EXPECT_EQ(Run(R"(
    -- Im = -pi/dE/(NE+1) at every point has the weight 1
    local t, n, dE = {}, 11, 0.2
    for k = 1, n do t[k] = {(k - 1) * dE, Complex.New(0, -math.pi / dE / n)} end
    near(Spectra.FromTable({t}).Integral[1], 1, 1e-14)

    -- a Lorentzian of weight 1 and full width G sampled over [-W, W] holds (2/pi) atan(2W/G) of it
    local G, W, NE = 1, 10, 20000
    local l = {}
    for k = 0, NE do
      local E = -W + k * 2 * W / NE
      l[k + 1] = {E, Complex.New(E, -G / 2) / (E * E + G * G / 4)}
    end
    near(Spectra.FromTable({l}).Integral[1], 2 / math.pi * math.atan(2 * W / G), 1e-5)
  )"),
            "");
}

TEST_F(SpectraFromTableScript, RefusalsNameTheSpectrum) {
  const char* kNotEquidistant =
      "Error Spectra.FromTable the 2-th spectrum should be a table of elements consisting of "
      "{energy,Intensity}, "
      "whereby the energy needs to be a list of increasing energies with constant difference.\n(Energy steps "
      "not "
      "constant.)";
  const char* kNotPoint =
      "Error Spectra.FromTable the 2-th spectrum should be a table of elements consisting of "
      "{energy,Intensity}\n";
  // The first spectrum is read before the second is refused; the half-built set is left to the
  // collector (the sanitizer build checks that nothing leaks).
  ASSERT_EQ(Run("ok = {{0, 1}, {1, 2}}"), "");
  // The good spectrum stands first in most of these, so the number in the message shows that
  // spectra are counted from 1. The energies 0, 0.6, 1 have the steps 0.6 and 0.4 and are refused.
  // "element 2, 2, 2" means spectrum 2, point 2, second entry. A numeric string is accepted as a
  // value but 'x' is not.
  ExpectRefusals({
      {"Spectra.FromTable()",
       "Error Spectra.FromTable called with 0 arguments, 1 argument (a table) expected\n"},
      {"Spectra.FromTable({}, {})",
       "Error Spectra.FromTable called with 2 arguments, 1 argument (a table) expected\n"},
      {"Spectra.FromTable(1)", "bad argument #1 to 'FromTable' (table expected, got number)"},
      {"Spectra.FromTable({ok, 5})", "Error Spectra.FromTable the 2-th spectrum is not a table\n"},
      {"Spectra.FromTable({ok, {}})", "Error Spectra.FromTable the 2-th spectrum has no elements\n"},
      {"Spectra.FromTable({ok, {5, {1, 1}}})", kNotPoint},
      {"Spectra.FromTable({ok, {{0, 1}, 5}})", kNotPoint},
      {"Spectra.FromTable({ok, {{0, 1}, 5, {1, 1}}})", kNotPoint},
      {"Spectra.FromTable({ok, {{0, 1}, {0.6, 2}, {1, 3}}})", kNotEquidistant},
      {"Spectra.FromTable({ok, {{0, 1}, {1, true}}})",
       "bad argument #1 to 'FromTable' (element 2, 2, 2: Complex_Type expected, got boolean)"},
      {"Spectra.FromTable({ok, {{0, 1}, {1, 'x'}}})", "(element 2, 2, 2: Complex_Type expected, got string)"},
      {"Spectra.FromTable({ok, {{0, 1}, Name = 5}})",
       "Error Spectra.FromTable \"Name\" of spectrum 2 should be a string\n"},
      {"Spectra.FromTable({ok, {{0, 1}, ResonantEnergy = 'a'}})",
       "Error Spectra.FromTable \"ResonantEnergy\" of spectrum 2 should be a number\n"},
      {"Spectra.FromTable({ok, {{0, 1}, EminPole = '1'}})",  // a numeric string is not a number here
       "Error Spectra.FromTable \"EminPole\" of spectrum 2 should be a number\n"},
      {"Spectra.FromTable({ok, {{0, 1}, EmaxPole = {}}})",
       "Error Spectra.FromTable \"EmaxPole\" of spectrum 2 should be a number\n"},
      {"Spectra.FromTable({ok, {{0, 1}, Gamma = true}})",
       "Error Spectra.FromTable \"Gamma\" of spectrum 2 should be a number\n"},
      {"Spectra.FromTable({ok, {{0, 1}, Integral = '1'}})",
       "Error Spectra.FromTable \"Integral\" of spectrum 2 should be a number\n"},
  });
}

// The number of points is floor((Emax - Emin) / dE) + 1. In doubles 0.3 / 0.1 is just below 3, so
// the floor is 2 and there are 3 points. From 1 to 0.5 in steps of 1 the quotient is -0.5, its
// floor -1, and the grid is empty without being an error. A negative step walks downwards, and the
// string "1" is read as a number.
TEST_F(SpectraFromTableScript, InitializeSpectrumReadsThreeArguments) {
  lua_register(L, "Grid", GridProbe);
  EXPECT_EQ(Run(R"(
    local index, E = Grid("x", 0, 1, 0.25)
    assert(index == 5 and #E == 5 and E[1] == 0 and E[4] == 0.75 and E[5] == 1)
    index, E = Grid("x", 0, 0.3, 0.1)
    assert(#E == 3)  -- 0.3/0.1 is floored without tolerance
    index, E = Grid("x", 1, 0.5, 1)
    assert(index == 5 and #E == 0)
    index, E = Grid("x", "1", 0, -0.5)
    assert(#E == 3 and E[3] == 0)
  )"),
            "");
  // From 0 to -2 in steps of 1 the count would be -1, which is refused, unlike the count of 0
  // above. The step 1e-17 is too small to change a double near 1, where neighbours are about 2e-16
  // apart, so the points would coincide.
  ExpectRefusals({
      {"Grid('x', 0, 1, 0)", "bad argument #4 to 'Grid' (energy step must be finite and not zero, got 0)"},
      {"Grid('x', 0, 1, 0/0)", "bad argument #4 to 'Grid' (energy step must be finite and not zero"},
      {"Grid('x', 0, 1, math.huge)",
       "bad argument #4 to 'Grid' (energy step must be finite and not zero, got inf)"},
      {"Grid('x', 0, -2, 1)",
       "bad argument #4 to 'Grid' (energy grid from 0 to -2 in steps of 1 has no valid number"},
      {"Grid('x', 0, 1/0, 1)", "has no valid number of points"},
      {"Grid('x', 0/0, 1, 1)", "has no valid number of points"},
      {"Grid('x', 1, 1 + 1e-15, 1e-17)",
       "bad argument #4 to 'Grid' (the energy grid (Emin=1, Emax=1.000000000000001) cannot be resolved in "
       "steps "
       "of dE=1e-17"},
      {"Grid('x', 0, 'a', 1)", "bad argument #3 to 'Grid' (number expected, got string)"},
      {"Grid('x', 0, 1)", "bad argument #4 to 'Grid' (number expected, got no value)"},
  });
}

}  // namespace
