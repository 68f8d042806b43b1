// Arithmetic of spectra in scripts: which operand kinds each operator takes and the messages of
// the refused ones, the result sets (copies or fresh sets) and their integrals, tables walked
// to any depth, sets of different sizes and grids, and a Complex as left operand.
#include <gtest/gtest.h>

#include <string>

#include "ScriptState.h"
#include "TestSupport.h"

namespace {

class SpectraArithmetic : public ScriptState {
 protected:
  void SetUp() override {
    ScriptState::SetUp();
    // a and b: two spectra each on one grid; c: one spectrum; d: like a, the grid of its
    // second spectrum 0.5 wider.
    SetLorentzians("a", {{{-1, 1}}, {{0.5, 4}}}, -3, 3, 60, 0.4);
    // Each inner pair is a peak position and its weight, which comes back as the Integral: b has
    // 2.25 and 1. The 60 steps make 61 points per spectrum.
    SetLorentzians("b", {{{1, 2.25}}, {{0, 1}}}, -3, 3, 60, 0.4);
    SetLorentzians("c", {{{0, 1}}}, -3, 3, 60, 0.4);
    // The second spectrum of d keeps its 61 points but runs from -3 to 3.5 in steps of 6.5 / 60,
    // while its first still matches a. The helper at converts the whole set for every value it
    // reads, so loops over many points are slow.
    ASSERT_EQ(Run(R"(
      d = Spectra.ToTable(a)
      for k, p in ipairs(d[2]) do p[1] = -3 + (k - 1) * 6.5 / 60 end
      d = Spectra.FromTable(d)
      a.Name, b.Name = "set a", "set b"
      -- the value of spectrum j at point k
      function at(s, j, k) return Spectra.ToTable(s)[j][k][2] end
      function same(x, y, tol, what)
        for j = 1, x.N do
          for k = 1, x.NE[j] + 1 do
            local u, v = at(x, j, k), at(y, j, k)
            near(u.re, v.re, tol, what) ; near(u.im, v.im, tol, what)
          end
        end
      end)"),
              "");
    // Only the type of this value matters to the tests; the fixture's address is simply a pointer
    // at hand.
    lua_pushlightuserdata(L, this);
    lua_setglobal(L, "lud");
  }
};

// Every kind of operand that an operator refuses, with its message.
TEST_F(SpectraArithmetic, RefusedOperandsNameTheirKind) {
  // These stay globals because every operand below is tried in a chunk of its own, which would not
  // see locals of this one.
  ASSERT_EQ(Run(R"(psi = NewWavefunction(1, 0, {{"1", 1}}) ; op = NewOperator("Number", 1, 0, 0)
                   co = coroutine.create(print))"),
            "");
  const struct {
    const char* op;
    const char* verb;
  } ops[] = {{"+", "plus"}, {"-", "minus"}, {"*", "times"}, {"/", "divided by"}, {"^", "to the power"}};
  // Numbers and tables are missing here because they are accepted as operands. The same '2' is
  // called "character string" on the left and "string" on the right.
  const struct {
    const char* value;
    const char* name;
  } left[] = {{"nil", "nil"}, {"true", "boolean"}, {"lud", "lightuserdata"}, {"'2'", "character string"}},
    right[] = {{"nil", "nil"},
               {"false", "boolean"},
               {"lud", "lightuserdata"},
               {"'2'", "string"},
               {"psi", "wavefunction"},
               {"op", "operator"},
               {"io.stdout", "unrecognized userdata"},
               {"print", "unrecognized type"},
               {"co", "unrecognized type"}};
  for (const auto& o : ops) {
    // A refusal on the left is compared in full, including the position that Lua puts in front;
    // the chunk name is the source text itself, hence the repeated expression.
    for (const auto& l : left)
      EXPECT_EQ(Run(std::string("local x = ") + l.value + " " + o.op + " a"),
                std::string("[string \"local x = ") + l.value + " " + o.op + " a\"]:1: Error: " + l.name +
                    " " + o.verb + " spectrum\n");
    for (const auto& r : right) {
      // The wave function and operator meet the spectra as the right operand only.
      const std::string chunk = std::string("local x = a ") + o.op + " " + r.value;
      // For operands on the right only the message is searched for, whatever comes before it.
      const std::string expected = std::string("Error: spectra ") + o.verb + " " + r.name + "\n";
      EXPECT_NE(Run(chunk).find(expected), std::string::npos) << chunk;
    }
  }
  // {2} ^ a gives the message of a plain number because the table is walked and its element 2
  // meets the operator. Of the grids of a and d only the second pair differs, so "spectra 1"
  // counts from 0. Calling __add(a) with one argument is treated like adding nil.
  ExpectRefusals({
      {"local x = 2 ^ a", "Error: number to the power spectrum\n"},
      {"local x = a ^ b", "Error: spectra to the power spectra\n"},
      {"local x = {2} ^ a", "Error: number to the power spectrum\n"},
      {"local x = a / 0", "Error: spectra divided by zero\n"},
      {"local x = a + c", "Error: Adding two sets of spectra with different number of elements (2) + (1)\n"},
      {"local x = c - a",
       "Error: Subtracting to sets of spectra with different number of elements (1) + (2)\n"},
      {"local x = a * c",
       "Error: Multiplying to sets of spectra with different number of elements (2) + (1)\n"},
      {"local x = a / c", "Error: Dividing to sets of spectra with different number of elements (2) + (1)\n"},
      {"local x = a * d", "Still to do: multiply two spectra with different energy ranges, spectra 1\n"},
      {"local x = a / d", "Still to do: divide two spectra with different energy ranges, spectra 1\n"},
      // Called directly, the metamethods check their operands like any function.
      {"getmetatable(a).__add(1, 2)", "bad argument #2 to '__add' (Spectra_Type expected, got number)"},
      {"getmetatable(a).__mul(psi, a)",
       "bad argument #1 to '__mul' (Spectra_Type expected, got Wavefunction)"},
      {"getmetatable(a).__add(a)", "Error: spectra plus nil\n"},
  });
}

// Sums and differences of spectra on other grids used to give the left operand unchanged.
TEST_F(SpectraArithmetic, SumsOfSpectraOnOtherGridsAreRefused) {
  std::string error;
  // The refusal has two halves, a line on stdout and the raised error, so the output is captured
  // while the chunk runs.
  const std::string printed = CapturedStdout([&] { error = Run("x = a + d"); });
  EXPECT_NE(error.find("Error: Adding two spectra with different energy grids, spectra 1\n"),
            std::string::npos);
  EXPECT_NE(printed.find("Still to do: SafeAddMultipliedSpectra"), std::string::npos);
  // The captured text is dropped here; capturing just keeps it out of the test output.
  CapturedStdout([&] { error = Run("x = a - d"); });
  EXPECT_NE(error.find("Error: Subtracting two spectra with different energy grids, spectra 1\n"),
            std::string::npos);
  // The error came before the assignment in both chunks, so the global x was never set.
  EXPECT_EQ(Run("assert(x == nil)"), "");
}

// Multiplying by 3 + 4i scales the integral by the modulus 5, so 4 becomes 20, and the sign of -3
// is lost in the same way. For two sets the signs do count: a + b has 1 + 2.25 = 3.25 in its first
// spectrum and a - b has 4 - 1 = 3 in its second.
TEST_F(SpectraArithmetic, ResultSetsAndIntegrals) {
  EXPECT_EQ(Run(R"(
    -- copies keep the set's name; +, - keep the integral, * and / scale it with the modulus
    for _, x in ipairs({a + 1, 1 + a, a - 1, 1 - a, a + I, a - I}) do
      assert(x.Name == "set a") ; near(x.Integral[2], 4, 1e-14)
    end
    local scaled = {{a * 2, 2}, {-3 * a, 3}, {a / -4, 0.25}, {a * (3 + 4 * I), 5}, {a / (3 - 4 * I), 0.2}}
    for _, p in ipairs(scaled) do
      assert(p[1].Name == "set a") ; near(p[1].Integral[2], 4 * p[2], 1e-13)
    end
    -- two sets: sums keep the left set's name and add the integrals with the weights
    local sum, diff = a + b, a - b
    assert(sum.Name == "set a" and diff.Name == "set a")
    near(sum.Integral[1], 3.25, 1e-14) ; near(diff.Integral[2], 3, 1e-14)
    -- fresh sets: no name, no integral, each spectrum's own name and grid
    for _, x in ipairs({a * b, a / b, 2 / a, a ^ 2, a ^ I}) do
      assert(x.Name == "" and x.N == 2 and x.Integral[1] == 0 and x.NE[2] == 60 and x.Gamma[1] == 0.4)
    end
    -- a product spans the pole ranges of both
    local p = a * b
    assert(p.EminPole[1] == -1 and p.EmaxPole[1] == 1)
  )"),
            "");
}

// Steps of 15 through the 61 points hit 1, 16, 31, 46 and 61, both ends included. The tolerance
// grows with the expected value, since quotients and powers can be large. A plain 0 as divisor is
// refused, but a Complex zero goes through and leaves NaN or infinity; inf.re ~= inf.re is true
// for NaN alone.
TEST_F(SpectraArithmetic, ValuesAtEveryPoint) {
  EXPECT_EQ(Run(R"lua(
    for j = 1, 2 do
      for k = 1, 61, 15 do
        local z, w = at(a, j, k), at(b, j, k)
        local function is(s, v, what)
          local u = at(s, j, k)
          near(u.re, v.re, 1e-12 * (1 + math.abs(v.re)), what) ; near(u.im, v.im, 1e-12 * (1 + math.abs(v.im)), what)
        end
        is(1 - a, 1 - z, "1 - a") ; is(a - 1, z - 1, "a - 1")
        is(a + I, z + I, "a + I") ; is(a / I, -I * z, "a / I")
        is(a * b, z * w, "a * b") ; is(a / b, z / w, "a / b")
        is(2 / a, 2 / z, "2 / a") ; is(a ^ 0.5, z ^ 0.5, "a ^ 0.5") ; is(a ^ (1 + I), z ^ (1 + I), "a ^ (1 + I)")
        is(I - a, I - z, "I - a") ; is(I / a, I / z, "I / a") ; is(I * a, I * z, "I * a") ; is(I + a, I + z, "I + a")
      end
    end
    -- a Complex zero divisor is not refused
    local inf = at(a / Complex.New(0, 0), 1, 1)
    assert(inf.re ~= inf.re or math.abs(inf.re) == math.huge)
  )lua"),
            "");
}

// This chunk is meant to end in an error: its last line divides two plain tables, and Lua's own
// message must come out. A failing assert further up would give another message and so fail the
// test too. Results keep the keys of the table, such as a and 5, but not its metatable, and the
// tolerance 0 asks for the very same numbers as the direct operation.
TEST_F(SpectraArithmetic, TablesAreWalkedWithTheirKeys) {
  EXPECT_EQ(Run(R"(
    local t = {2, {3}} * c
    assert(getmetatable(t) == nil and #t == 2 and #t[2] == 1)
    same(t[1], 2 * c, 0, "2 c") ; same(t[2][1], 3 * c, 0, "3 c")
    local u = c + setmetatable({a = 1, [5] = {I}}, {})
    assert(getmetatable(u) == nil)
    same(u.a, c + 1, 0, "c + 1") ; same(u[5][1], c + I, 0, "c + I")
    local v = c - {{{{b}}}}
    assert(v[1][1][1][1].N == 2)
    local w = {c} / {c}  -- two tables: no metamethod of ours is called
  )")
                .find("attempt to perform arithmetic on a table value"),
            std::string::npos);
  // A table that contains itself would be walked without end, so the depth limit is what stops it.
  ExpectRefusals({
      {"local t = {} ; t[1] = t ; local x = c + t", "Error: tables nested more than 100 levels deep"},
      // inside a table, the element meets the same metamethod: a Complex on the left is not spectra
      {"local x = {I} * c", "bad argument #1 to '__mul' (Spectra_Type expected, got Complex)"},
      {"local x = c * {'s'}", "Error: spectra times string\n"},
  });
}

TEST_F(SpectraArithmetic, ComplexOnTheLeft) {
  EXPECT_EQ(Run(R"(
    -- +, -, / give fresh spectra that keep the set's name; * scales a copy
    for _, x in ipairs({I + a, I - a, I / a}) do assert(x.Name == "set a" and x.Integral[2] == 0) end
    local m = (2 * I) * a
    near(m.Integral[2], 8, 1e-13)
    same(I - a, -1 * (a - I), 1e-15, "I - a")
  )"),
            "");
  // A spectrum as exponent is refused for a Complex base as it is for a number.
  ExpectRefusals({{"local x = I ^ a", "Error: complex number to the power spectra\n"}});
}

}  // namespace
