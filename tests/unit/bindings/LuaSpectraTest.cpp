// Spectra in scripts: the printed table (to the screen, a string or a file), keys, names, the table
// of values and deep copies.
#include <gtest/gtest.h>

#include <string>

#include "ScriptState.h"
#include "TestSupport.h"

namespace {

using SpectraScript = ScriptState;

// One pole of weight 1 at 0 with Gamma 2 on the grid -1, 0, 1: G = 1/(E + i) takes the
// exactly representable values (-1-i)/2, -i and (1-i)/2.
const char* const kOnePoleTable =
    "#Spectra: 1\n"
    "Emin______Emax      -1.000000000000000E+00  1.000000000000000E+00\n"
    "EminPole__EmaxPole   0.000000000000000E+00  0.000000000000000E+00\n"
    "dE________Gamma      1.000000000000000E+00  2.000000000000000E+00\n"
    "Energy               Re[0]                  Im[0]                \n"
    "-1.000000000000E+00 -5.000000000000000E-01 -5.000000000000000E-01\n"
    " 0.000000000000E+00  0.000000000000000E+00 -1.000000000000000E+00\n"
    " 1.000000000000E+00  5.000000000000000E-01 -5.000000000000000E-01\n";

// The same set goes through three outputs, a string, the screen and a file, and each must match
// kOnePoleTable character for character, so a change of column width, padding or digits fails all
// three.
TEST_F(SpectraScript, PrintToStringAndFileGiveTheTable) {
  SetLorentzians("s", {{{0, 1}}}, -1, 1, 2, 2);
  // text is left global on purpose: a local would end with its chunk and lua_getglobal could not
  // fetch it.
  ASSERT_EQ(Run("text = tostring(s)"), "");
  lua_getglobal(L, "text");
  EXPECT_EQ(std::string(lua_tostring(L, -1)), kOnePoleTable);
  lua_pop(L, 1);

  // The inner check reports a script error and the outer one compares the captured text, so Print
  // without arguments may add nothing to the table on the screen.
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(Run("s.Print()"), ""); }), kOnePoleTable);

  const TempFile file("spectra.dat");
  // The option key is given in capitals here and in small letters further down; both spellings are
  // accepted, while the shortened "fil" is refused.
  ASSERT_EQ(Run("s.Print({{\"FILE\", \"" + file.Path() + "\"}})"), "");
  EXPECT_EQ(file.Text(), kOnePoleTable);

  // A file that does not open is reported by the writer, not confirmed, and raises a script error.
  std::string error;
  // The script error and the screen text are kept apart, because a failed open shows up in both:
  // the writer prints its message and the call raises its own.
  const std::string printed =
      CapturedStdout([&] { error = Run("s.Print({{'file', '/nonexistent/dir/x'}})"); });
  EXPECT_NE(error.find("Error in .Print(arg), the spectra could not be printed to file /nonexistent/dir/x"),
            std::string::npos)
      << error;
  EXPECT_NE(printed.find("Can't open /nonexistent/dir/x for writing with mode w."), std::string::npos);
  EXPECT_EQ(printed.find("Spectra printed to file"), std::string::npos);

  // The colon form hands the spectra to the option reader, which refuses them.
  EXPECT_NE(Run("s:Print()"), "");
  EXPECT_NE(Run("s.Print({{\"fil\", \"x\"}})"), "");
  // Both arguments are empty tables, so it is their number alone that is refused.
  EXPECT_NE(Run("s.Print({}, {})").find("Error in .Print(arg) caled with 2 arguments 0 or 1 expected"),
            std::string::npos);
}

TEST_F(SpectraScript, EmptySetPrintsTheHeaderOnly) {
  SetLorentzians("s", {{{0, 1}}, {{1, 2}}}, -1, 1, 2, 2);
  // An empty index list picks none of the two spectra, which leaves a valid set with N equal to 0
  // that can still be printed.
  ASSERT_EQ(Run("e = Spectra.Element(s, {}) ; assert(e.N == 0) ; text = tostring(e)"), "");
  lua_getglobal(L, "text");
  // rfind with start position 0 can match only at index 0, so the result 0 means that the text
  // begins with this line; what follows it is not compared.
  EXPECT_EQ(std::string(lua_tostring(L, -1)).rfind("#Spectra: 0\n", 0), 0u);
}

TEST_F(SpectraScript, KeysAndName) {
  // The first spectrum has one pole at 0 of weight 0.25, the second has poles at -1 and 1 of
  // weights 1 and 3. On the range -2 to 2 with 40 steps this gives dE = 4/40 = 0.1, and the second
  // Integral is 1 + 3 = 4.
  SetLorentzians("s", {{{0, 0.25}}, {{-1, 1}, {1, 3}}}, -2, 2, 40, 0.5);
  // ResonantEnergy is compared with itself because only NaN differs from itself. The __index
  // function is called directly since plain indexing keeps just the first result, and the second
  // one, the list of names per spectrum, would be lost. Writing the number 5 to Name stores the
  // string "5". At the end Shift(1) moves Emin of s from -2 to -1, while the table read before it
  // still holds -2.
  EXPECT_EQ(Run(R"(
    assert(s.N == 2)
    assert(s.NE[1] == 40 and s.NE[2] == 40)
    near(s.dE[2], 0.1, 1e-15) ; assert(s.Emin[1] == -2 and s.Emax[2] == 2)
    assert(s.EminPole[2] == -1 and s.EmaxPole[2] == 1 and s.Gamma[1] == 0.5)
    near(s.Integral[1], 0.25, 1e-15) ; near(s.Integral[2], 4, 1e-14)
    assert(s.ResonantEnergy[1] ~= s.ResonantEnergy[1])
    assert(s.Name == "")
    s.Name = 5
    local setName, names = getmetatable(s).__index(s, "Name")
    assert(setName == "5" and #names == 2 and names[1] == "")
    s.Name = "XAS"
    assert(s.Name == "XAS")
    -- tables read from a set are copies
    local e = s.Emin ; s.Shift(1) ; assert(e[1] == -2 and s.Emin[1] == -1)
  )"),
            "");
  // Each pair holds a script and a part of the message it must raise. Keys are case sensitive, as
  // s.print shows, and Gamma can be read but not assigned.
  ExpectRefusals({
      {"local x = s.Foo", "Error operation \".Foo()\" not defined on spectra"},
      {"local x = s.print", "Error operation \".print()\" not defined on spectra"},
      {"local x = s[{}]", "spectra can only be indexed with a string"},
      {"s.Gamma = 1", "Error index Gamma not found in Spectra Object"},
      {"s.Name = {}", "Error, could not set name of spectra"},
      {"s[true] = 1", "Error: spectra keys are strings"},
  });
  // The refused assignment of a table must leave the earlier name in place.
  EXPECT_EQ(Run("assert(s.Name == 'XAS')"), "");
}

TEST_F(SpectraScript, ToTableHoldsTheValuesAsComplex) {
  // With Gamma 0.4 the half width is 0.2, so the value at E is 2/(E - 0.5 + 0.2i). Four steps give
  // five points, and the fourth, E = 0.5, lies on the pole, where the real part is 0.
  SetLorentzians("s", {{{0.5, 2}}}, -1, 1, 4, 0.4);
  EXPECT_EQ(Run(R"(
    local t = Spectra.ToTable(s)
    assert(#t == 1 and #t[1] == 5)
    for k = 1, 5 do
      local E, z = t[1][k][1], t[1][k][2]
      near(E, -1 + (k - 1) * 0.5, 1e-15, "energy")
      assert(getmetatable(z) == debug.getregistry().Complex_Type)
      -- 2 / (E - 0.5 + 0.2 i)
      local x, d = E - 0.5, (E - 0.5)^2 + 0.04
      near(Complex.Re(z), 2 * x / d, 1e-13, "real part")
    end
    assert(t[1].Name == nil and t[1].ResonantEnergy ~= t[1].ResonantEnergy)
    near(t[1].Integral, 2, 1e-15) ; assert(t[1].Gamma == 0.4 and t[1].EminPole == 0.5)
  )"),
            "");
  // A zero imaginary part still gives a Complex value.
  SetLorentzians("r", {{{0, 1}}}, -1, 1, 2, 0);
  // The indices pick spectrum 1, point 1 and its value. That point is E = -1 with the pole at 0,
  // so the value is 1/(-1) = -1.
  EXPECT_EQ(Run("assert(getmetatable(Spectra.ToTable(r)[1][1][2]) == debug.getregistry().Complex_Type)"), "");
  // Both arguments are spectra, so only the count can be the reason for the refusal.
  EXPECT_NE(
      Run("Spectra.ToTable(s, s)").find("Error Spectra.ToTable called with 2 arguments, 1 argument expected"),
      std::string::npos);
  EXPECT_NE(Run("Spectra.ToTable({})").find("Error Spectra.ToTable first element should be of spectra type"),
            std::string::npos);
}

TEST_F(SpectraScript, CopyIsDeepAndIndependent) {
  SetLorentzians("s", {{{0, 1}}}, -1, 1, 2, 2);
  // The cycle t.self = t can be copied only if tables already visited are remembered; c.self == c
  // shows that the copy points to itself and not back to t. The metatable is shared between both
  // tables, not duplicated. For operators == holds for two distinct objects of equal content, so
  // rawequal is needed to prove that m is a new object.
  EXPECT_EQ(Run(R"(
    s.Name = "orig"
    for _, c in ipairs({Spectra.Copy(s), Spectra.Clone(s), Copy(s), Clone(1, s)}) do
      assert(c.Name == "orig" and c.N == 1 and tostring(c) == tostring(s))
      c.Shift(1) ; c.Name = "changed"
      assert(s.Emin[1] == -1 and s.Name == "orig")
    end
    -- plain values and tables, cycles included
    local t = setmetatable({1, {2}, z = Complex.New and Complex.New(1, 2) or I}, {tag = 1})
    t.self = t
    local c = Copy(t)
    assert(c ~= t and c.self == c and c[2] ~= t[2] and c[2][1] == 2 and getmetatable(c) == getmetatable(t))
    assert(Copy("a") == "a" and Copy(nil) == nil and Copy(3) == 3)
    local n = NewOperator("Number", 2, 0, 0)
    local m = Copy(n)
    assert(rawequal(m, n) == false and m == n and tostring(m) == tostring(n))
  )"),
            "");
  EXPECT_NE(Run("Spectra.Copy()").find("Error Spectra.Copy called with 0 arguments, 1 expected"),
            std::string::npos);
  EXPECT_NE(Run("Spectra.Copy({})").find("Error Spectra.Copy first element should be of spectra type"),
            std::string::npos);
  // A function is neither a plain value nor a table to walk through, and it is refused rather than
  // passed on by reference.
  EXPECT_NE(Run("Copy(print)").find("Error: copying or cloning an object of unrecognised type"),
            std::string::npos);
}

}  // namespace
