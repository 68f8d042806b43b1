/*
 * Checks the script operations that broaden, shift, sum and select spectra or multiply them by
 * their energy, mostly by measuring the weight, mean, variance or peak of the result. The
 * operations come in two forms: Spectra.F(x, ...) returns a new set, while x.F(...) works on x
 * itself and, for broadening, shifting and multiplying, changes it in place. Methods are called
 * with a dot, since a colon would pass the set as an extra argument. The set s and the measuring
 * helpers are made anew for each test, so changes in place do not reach the next one; SetGaussian
 * adds a spectrum g of known shape.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ScriptState.h"

namespace {

class SpectraMethods : public ScriptState {
 protected:
  void SetUp() override {
    ScriptState::SetUp();
    // s: two spectra on one grid; sums of Im times dE and the peak position as script helpers.
    SetLorentzians("s", {{{-1, 1}}, {{2, 0.5}}}, -10, 10, 400, 0.2);
    // values splits spectrum j, by default the first, into lists of energies, real and imaginary
    // parts. The imaginary parts are negative at a peak, so weight and moments flip the sign and
    // peak looks for the smallest value, taking the first on a tie. m0 is a bare sum without the
    // step, so it can be compared only between spectra on the same grid.
    ASSERT_EQ(Run(R"(
      function values(x, j)
        local t = Spectra.ToTable(x)[j or 1]
        local re, im, E = {}, {}, {}
        for k = 1, #t do E[k] = t[k][1] ; re[k] = Complex.Re(t[k][2]) ; im[k] = Complex.Im(t[k][2]) end
        return E, re, im
      end
      function weight(x, j)
        local E, re, im = values(x, j)
        local sum = 0
        for k = 1, #im do sum = sum - im[k] end
        return sum * (E[2] - E[1])
      end
      function moments(x, j)
        local E, re, im = values(x, j)
        local m0, m1, m2 = 0, 0, 0
        for k = 1, #im do m0 = m0 - im[k] ; m1 = m1 - im[k] * E[k] ; m2 = m2 - im[k] * E[k]^2 end
        return m0, m1 / m0, m2 / m0 - (m1 / m0)^2
      end
      function peak(x, j)
        local E, re, im = values(x, j)
        local best = 1
        for k = 2, #im do if im[k] < im[best] then best = k end end
        return E[best]
      end)"),
              "");
  }

  // g: one spectrum whose imaginary part is minus a normalised Gaussian of deviation sigma.
  void SetGaussian(double sigma) {
    // The new set sits on the Lua stack while it is filled, which keeps it from being collected;
    // lua_setglobal takes it off at the end.
    SpectraTypeArray* set = LuaNewSpectra(L, 1);
    SpectraType t{};
    t.NE = 1000;
    t.Emin = -10;
    t.Emax = 10;
    // 1000 steps over a width of 20 give dE = 0.02, fine compared with the sigma of 0.3 used by
    // the tests.
    t.dE = 20.0 / t.NE;
    t.ResonantEnergy = std::nan("");
    // The size has to be in t before the allocation, because the loop below writes into the arrays
    // that it provides. A failed ASSERT leaves just this helper, not the test that called it.
    ASSERT_EQ(SpectrumAllocate(t, &set->Spectra[0]), 0);
    // A grid of NE steps has NE + 1 points, so the loop includes i = NE.
    for (unsigned i = 0; i <= t.NE; i++) {
      const double e = t.Emin + i * t.dE;
      // With sigma = 0.3 the lowest value, at e = 0, is about -1.33.
      set->Spectra[0].Im[i] = -std::exp(-e * e / (2 * sigma * sigma)) / (sigma * std::sqrt(2 * M_PI));
    }
    set->Spectra[0].TailB[0] = 1;
    lua_setglobal(L, "g");
  }
};

TEST_F(SpectraMethods, GaussianBroadeningAddsVariancesAndKeepsTheWeight) {
  // The expected variance is 0.3^2 + (0.8 / 2.3548)^2 = 0.09 + 0.1154, about 0.205. The function
  // form has to be measured first, because the method then overwrites g.
  SetGaussian(0.3);
  // A Gaussian of FWHM f has the variance (f / 2.3548200450309493)^2; convolved variances add.
  EXPECT_EQ(Run(R"(
    local f = 0.8
    local b = Spectra.Broaden(g, f, 0)
    local m0, mean, var = moments(g)
    local b0, bmean, bvar = moments(b)
    near(b0, m0, 1e-6 * m0, "weight")
    near(bmean, 0, 1e-9, "mean")
    near(bvar, 0.09 + (f / 2.3548200450309493)^2, 2e-3 * bvar, "variance")
    -- the function form leaves its argument alone; the method broadens in place
    local _, _, again = moments(g) ; assert(again == var)
    g.Broaden(f, 0)
    local _, _, inplace = moments(g)
    near(inplace, bvar, 1e-12, "method")
  )"),
            "");
}

// For Gamma = 0.1 the lost tails are about 0.1 / (10 pi) = 0.0032 of the weight, inside the
// tolerance of 0.005. A table with equal widths must act like the single number, also outside its
// own energies: one covers just -1 to 3 while g runs from -10 to 10. A repeated energy is allowed.
// The "and ... or" choice works because Broaden returns a set, which is never false.
TEST_F(SpectraMethods, LorentzianAndTableWidthsKeepTheWeight) {
  SetGaussian(0.3);
  EXPECT_EQ(Run(R"(
    local w = weight(g)
    -- the tails beyond the grid hold about Gamma / (pi * 10) of a Lorentzian's weight
    near(weight(Spectra.Broaden(g, 0, 0.1)), w, 5e-3 * w, "Lorentzian")
    -- a table of one row and a table of equal rows give the fixed width
    for _, form in ipairs({"Gaussian", "Lorentzian"}) do
      local fixed = form == "Gaussian" and Spectra.Broaden(g, 0.5, 0) or Spectra.Broaden(g, 0, 0.5)
      for _, tab in ipairs({{{0, 0.5}}, {{-20, 0.5}, {20, 0.5}}, {{-1, 0.5}, {-1, 0.5}, {3, 0.5}}}) do
        local v = form == "Gaussian" and Spectra.Broaden(g, tab, 0) or Spectra.Broaden(g, 0, tab)
        local _, _, a = values(fixed)
        local _, _, b = values(v)
        for k = 1, #a, 97 do near(b[k], a[k], 1e-9, form .. " table") end
      end
    end
    -- widths of zero change nothing
    local _, _, a = values(g)
    local _, _, b = values(Spectra.Broaden(g, 0, 0))
    for k = 1, #a, 101 do assert(a[k] == b[k]) end
  )"),
            "");
}

// Positions count the arguments as written, so the Gaussian width is number 2 in
// Spectra.Broaden(s, ...) and number 1 in s.Broaden(...). A width table needs at least one row,
// exactly two real numbers per row and energies that do not fall. The check at the end reads point
// 181, at -10 + 180 * 0.05 = -1, the peak of the first spectrum; broadening flattens it, so its
// negative value must have risen although the call was refused.
TEST_F(SpectraMethods, BroadenRefusals) {
  ExpectRefusals({
      {"Spectra.Broaden(s, 1)", "Error Spectra.Broaden called with 2 arguments, 3 arguments expected"},
      {"Spectra.Broaden(1, 1, 1)", "Error Spectra.Broaden first element should be of spectra type"},
      {"Spectra.Broaden(s, 'a', 1)",
       "Error Spectra.Broaden 2-nd argument should be either a number defining the "
       "Gaussian FWHM,\nor a table"},
      {"Spectra.Broaden(s, 1, true)",
       "Error Spectra.Broaden 3-rd argument should be either a number defining the "
       "Lorenzian FWHM,\nor a table"},
      {"s.Broaden(1)", "Error Spectra.Broaden called with 1 arguments, 2 arguments expected"},
      {"s.Broaden(nil, 1)",
       "Error Spectra.Broaden 1-st argument should be either a number defining the Gaussian"},
      {"s.Broaden(0, 'x')",
       "Error Spectra.Broaden 2-nd argument should be either a number defining the Lorenzian"},
      {"Spectra.Broaden(s, {}, 0)",
       "List of variable Gaussian broadening at position 2 should be of the form "
       "{{Energy_1, FWHM_1},...} with Energy and FWHM of type real"},
      {"Spectra.Broaden(s, 0, {{0, I}})",
       "List of variable Lorenzian broadening at position 3 should be of the "
       "form {{Energy_1, FWHM_1},...} with Energy and FWHM of type real"},
      {"s.Broaden({{0, 1, 2}}, 0)",
       "List of variable Gaussian broadening at position 1 should be of the form"},
      {"s.Broaden(0, {{1, 0.1}, {0, 0.2}})",
       "List of variable Lorenzian broadening at position 2 should be of the "
       "form {{Energy_1, FWHM_1},{Energy_2, FWHM_2},...,{Energy_n, FWHM_n}},\n"
       "with Energy_1<Energh_2<...<Energh_n"},
  });
  // A spectrum whose grid runs backwards cannot be broadened: said, not passed over.
  SetLorentzians("backwards", {{{0, 1}}}, 5, -5, 100, 0.2);
  ExpectRefusals({
      {"backwards.Broaden(1, 0)", "Error Spectra.Broaden: the Gaussian broadening of spectrum 1 failed"},
      {"Spectra.Broaden(backwards, 0, {{0, 1}})",
       "Error Spectra.Broaden: the Gaussian broadening of spectrum 1 failed"},
  });
  // A refused Lorentzian leaves the method's Gaussian broadening done.
  EXPECT_EQ(Run("local top = select(3, values(s))[181]\n"
                "pcall(s.Broaden, 1, 'x')\n"
                "assert(select(3, values(s))[181] > top)"),
            "");
}

// A shift moves the grid and the pole range and leaves the values alone, so no accuracy is lost:
// with -2 the second spectrum starts at -12 and its pole goes from 2 to 0. A number applies to the
// whole set, a table holds one shift per spectrum. The method returns nothing and changes s, which
// is why it comes last.
TEST_F(SpectraMethods, ShiftMovesThePeaks) {
  EXPECT_EQ(Run(R"(
    local t = Spectra.Shift(s, 0.5)
    near(peak(t, 1), -0.5, 1e-9) ; near(peak(t, 2), 2.5, 1e-9)
    near(peak(s, 1), -1, 1e-9)
    local u = Spectra.Shift(s, {1, -2})
    assert(u.Emin[1] == -9 and u.Emin[2] == -12 and u.EminPole[2] == 0 and u.Gamma[2] == 0.2)
    local _, a = values(s, 2) ; local _, b = values(u, 2)
    for k = 1, #a, 50 do assert(a[k] == b[k]) end
    assert(s.Shift(0.25) == nil) ; assert(s.Emin[2] == -9.75)
  )"),
            "");
  // s:Shift(1) is refused because the colon passes s as well, which makes two arguments. A table
  // of shifts must be as long as the set, so that no spectrum goes without one.
  ExpectRefusals({
      {"Spectra.Shift(s, {1})",
       "Error Spectra.Shift Table with shifts is of length 1, but there are 2 spectra"},
      {"Spectra.Shift(s)", "Error Spectra.Shift called with 1 arguments, 2 arguments expected"},
      {"Spectra.Shift(0, s)", "Error Spectra.Shift first element should be of spectra type"},
      {"s.Shift('a')", "Error Spectra.Shift second argument should be a number or a table of numbers"},
      {"s:Shift(1)", "Error Spectra.Shift called with 2 arguments, 1 argument expected"},
      {"s.Shift({1, 'x'})", "Error Spectra.Shift entry 2 of the table of shifts should be a number"},
  });
}

// Real and imaginary parts are each multiplied by the energy of their point. The stored Integral
// is carried over unchanged, so afterwards it no longer describes the weight of the new values.
TEST_F(SpectraMethods, MultiplyByEnergy) {
  EXPECT_EQ(Run(R"(
    local m = Spectra.MultiplyByEnergy(s)
    local E, re, im = values(s, 2)
    local _, mre, mim = values(m, 2)
    for k = 1, #E, 37 do near(mre[k], re[k] * E[k], 1e-15) ; near(mim[k], im[k] * E[k], 1e-15) end
    assert(m.Integral[2] == s.Integral[2] and m.Emin[1] == s.Emin[1])
    s.MultiplyByEnergy()
    local _, sre = values(s, 2)
    assert(sre[7] == mre[7])
  )"),
            "");
  EXPECT_NE(Run("Spectra.MultiplyByEnergy(s, 1)")
                .find("Error Spectra.MultiplyByEnergy called with 2 arguments, 1 argument expected"),
            std::string::npos);
  EXPECT_NE(
      Run("Spectra.MultiplyByEnergy({})").find("Error Spectra.MultiplyByEnergy first element should be"),
      std::string::npos);
  // Here too the colon adds s as an argument, and the method expects none.
  EXPECT_NE(Run("s:MultiplyByEnergy()")
                .find("Error Spectra.MultiplyByEnergy called with 1 arguments, 0 arguments expected"),
            std::string::npos);
}

TEST_F(SpectraMethods, SumCombinesWithRealAndComplexWeights) {
  EXPECT_EQ(Run(R"(
    local t = Spectra.Sum(s, {1, 1}, {1, -1}, {I, 0})
    assert(t.N == 3 and t.Name == "")
    local _, names = getmetatable(t).__index(t, "Name")
    assert(names[1] == "Spectra" and names[3] == "Spectra")
    near(t.Integral[1], s.Integral[1] + s.Integral[2], 1e-12, "integral of the sum")
    local _, re1, im1 = values(s, 1)
    local _, re2, im2 = values(s, 2)
    local _, sre, sim = values(t, 1)
    local _, dre, dim = values(t, 2)
    local _, ire, iim = values(t, 3)
    for k = 1, #re1, 41 do
      near(sre[k], re1[k] + re2[k], 1e-13) ; near(sim[k], im1[k] + im2[k], 1e-13)
      near(dre[k], re1[k] - re2[k], 1e-13) ; near(dim[k], im1[k] - im2[k], 1e-13)
      near(ire[k], -im1[k], 1e-13) ; near(iim[k], re1[k], 1e-13)
    end
    local m = s.Sum({0, 2})
    local _, _, mim = values(m)
    near(mim[300], 2 * im2[300], 1e-13)
  )"),
            "");
  // arg_1 is the first table of weights in both forms; the spectra are not counted. In the last
  // case the empty table has the right length for an empty set, but with no spectrum there is no
  // grid to sum on, so it is refused.
  ExpectRefusals({
      {"Spectra.Sum(s)", "Error Spectra.Sum called with 1 arguments, 2 or more arguments expected"},
      {"Spectra.Sum({1}, {1})", "Error Spectra.Sum first element should be of spectra type"},
      {"Spectra.Sum(s, {1, 1}, 3)", "Error in Spectra.Sum(Spectra,arg_1,arg_2,...) arg_2 should be a table"},
      {"Spectra.Sum(s, {1})",
       "Error in Spectra.Sum(Spectra,arg_1,arg_2,...) arg_1 should be a table of length 2"},
      {"Spectra.Sum(s, {1, 'a'})",
       "Error in Spectra.Sum(Spectra,arg_1,arg_2,...) elemnt 2 in arg_1 should be a real or complex number"},
      {"s.Sum(1)", "Error in .Sum(arg_1,arg_2,...) arg_1 should be a table"},
      {"s.Sum({1, 2, 3})", "Error in .Sum(arg_1,arg_2,...) arg_1 should be a table of length 2"},
      {"s.Sum({{}, 1})",
       "Error in .Sum(arg_1,arg_2,...) elemnt 1 in arg_1 should be a real or complex number"},
      {"s.Sum()", "Error in .Sum: at least one table of weights expected"},
      {"Spectra.Sum(Spectra.Element(s, {}), {})",
       "Error in Spectra.Sum: the spectra hold no spectrum to sum"},
  });
}

// A fraction is cut off, so 2.7 selects element 2. A single element passes its own name on to the
// new set, while a list gives a set without a name. A list may repeat elements and put them in any
// order, and the result follows it.
TEST_F(SpectraMethods, ElementSelects) {
  EXPECT_EQ(Run(R"(
    local two = Spectra.Element(s, 2.7)
    assert(two.N == 1 and two.Integral[1] == s.Integral[2] and two.EminPole[1] == 2)
    local named = Spectra.Element(Spectra.Sum(s, {1, 0}), 1)
    assert(named.Name == "Spectra" and s.Element(1).Name == "")
    local three = s.Element({2, 2, 1})
    assert(three.N == 3 and three.Name == "")
    assert(three.EminPole[1] == 2 and three.EminPole[2] == 2 and three.EminPole[3] == -1)
    assert(tostring(Spectra.Element(three, 3)) == tostring(Spectra.Element(s, 1)))
  )"),
            "");
  // Elements count from 1, so 0 and negative numbers are refused like those beyond the end, and
  // NaN is reported as 0. No argument and an explicit nil have different messages. The string '1'
  // is not converted to a number here.
  ExpectRefusals({
      {"Spectra.Element(s, 0)", "Error: no element 0 in spectra array with 2 elements"},
      {"Spectra.Element(s, -1)", "Error: no element -1 in spectra array with 2 elements"},
      {"Spectra.Element(s, 3)", "Error: no element 3 in spectra array with 2 elements"},
      {"Spectra.Element(s, 0/0)", "Error: no element 0 in spectra array with 2 elements"},
      {"s.Element({1, 5})", "Error: no element 5 in spectra array with 2 elements"},
      {"s.Element({1, 'x'})", "Error in Element: entry 2 of the list should be a number"},
      {"Spectra.Element(s)", "Error Spectra.Element called with 1 arguments, 2 arguments expected"},
      {"Spectra.Element(1, 1)", "Error Spectra.Element first argument should be of spectra type"},
      {"s.Element()", "Error in .Element(arg) unrecognized arguments in Element()"},
      {"s.Element(nil)",
       "Error: can not find nill element in spectrum, expected a number or list of numbers"},
      {"s.Element(true)", "Error: can not find boolean element in spectrum"},
      {"s.Element('1')", "Error: can not find string element in spectrum"},
      {"s.Element(I)", "Error: can not find complex valued number element in spectrum"},
      {"s.Element(s)", "Error: can not find spectrum element in spectrum"},
      {"s.Element(print)", "Error: unrecognized type of element"},
  });
}

}  // namespace
