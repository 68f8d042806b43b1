// Sums, element selection, shifts, multiplication by the energy and broadening of spectra.
#include "bindings/LuaSpectraMethods.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "bindings/LuaOperator.h"
#include "bindings/LuaSpectra.h"
#include "bindings/LuaWavefunction.h"
#include "core/Complex.h"
#include "core/TextHelpers.h"
#include "script/LuaCall.h"
#include "script/LuaComplex.h"
#include "script/LuaConvert.h"
#include "spectra/EnergyWindow.h"
#include "spectra/SpectraBroadening.h"

namespace {

// The set of a bound method, read or changed in place.
SpectraTypeArray* Bound(lua_State* L) {
  // The set is the first upvalue of the method's closure and not an argument, so the arguments of
  // a method form start at stack index 1.
  return LuaCheckSpectra(L, lua_upvalueindex(1));
}
// Used by the methods that change the set in place (Shift, MultiplyByEnergy, Broaden). Sum and
// Element build new sets and take theirs from Bound.
SpectraTypeArray* BoundForWriting(lua_State* L) {
  return LuaCheckSpectraForWriting(L, lua_upvalueindex(1));
}

// ---- Sum -------------------------------------------------------------------------------

// The message texts of the two forms.
struct SumTexts {
  // These are printf formats, so the placeholders of both instances must match the values Sum
  // passes: here the table number, in badLength the table number and then the expected length.
  const char* notTable;
  const char* badLength;
  // Takes the entry number first and the table number second, the reverse of the order in which a
  // reader would index them.
  const char* badEntry;
};
// The numbers in these messages count the weight tables only: arg_1 is the table after the set,
// which sits at stack index 2.
const SumTexts kSumFunction = {
    "Error in Spectra.Sum(Spectra,arg_1,arg_2,...) arg_%d should be a table\n",
    "Error in Spectra.Sum(Spectra,arg_1,arg_2,...) arg_%d should be a table of length %d\n",
    "Error in Spectra.Sum(Spectra,arg_1,arg_2,...) elemnt %d in arg_%d should be a real or complex number\n"};
const SumTexts kSumMethod = {
    "Error in .Sum(arg_1,arg_2,...) arg_%d should be a table\n",
    "Error in .Sum(arg_1,arg_2,...) arg_%d should be a table of length %d\n",
    "Error in .Sum(arg_1,arg_2,...) elemnt %d in arg_%d should be a real or complex number\n"};

// The grid that covers every spectrum of the set with the finest step.
SpectraType SumTemplate(const SpectraTypeArray* set, const char* function) {
  // Must come first, since the template starts from spectrum 0.
  if (set->N == 0) ThrowScriptError("Error in %s: the spectra hold no spectrum to sum\n", function);
  SpectraType t{};
  const SpectraType& first = set->Spectra[0];
  t.Emin = first.Emin;
  t.Emax = first.Emax;
  t.EminPole = first.EminPole;
  t.EmaxPole = first.EmaxPole;
  t.dE = first.dE;
  for (uint32_t j = 1; j < set->N; j++) {
    const SpectraType& s = set->Spectra[j];
    // The window grows to the lowest Emin and the highest Emax of the set. The standard fmin and
    // fmax pass over a NaN when the other operand is a number.
    t.Emin = std::fmin(t.Emin, s.Emin);
    t.Emax = std::fmax(t.Emax, s.Emax);
    t.EminPole = std::fmin(t.EminPole, s.EminPole);
    t.EmaxPole = std::fmax(t.EmaxPole, s.EmaxPole);
    t.dE = std::fmin(t.dE, s.dE);
  }
  // Gamma is not combined: the sum carries the value of the first spectrum.
  t.Gamma = first.Gamma;
  std::strcpy(t.Name, "Spectra");
  // NaN stands for no resonant energy, the same value Spectra.FromTable stores when the key is
  // absent.
  t.ResonantEnergy = std::numeric_limits<double>::quiet_NaN();
  // A grid without a positive step (or a count beyond any memory) cannot be summed onto.
  const double steps = t.Emax == t.Emin ? 0.5 : (t.Emax - t.Emin) / t.dE + 0.5;
  // The negated range test also refuses a NaN count. The upper limit lies below 2^32, which keeps
  // the conversion to uint32_t in range.
  if (!(steps >= 0 && steps < 4.0e9))
    ThrowScriptError("Error in %s: the spectra have no common energy grid\n", function);
  // The 0.5 added above makes this truncation round to the nearest count. A window from 0 to 1
  // with dE = 0.1 gives 10.5 and so NE = 10, meaning 11 points, because the grid runs from 0 to NE
  // inclusive. A window of zero width gives NE = 0, one point, without dividing by dE.
  t.NE = static_cast<uint32_t>(steps);
  return t;
}

// Weight tables at first, first+1, ..., last; pushes the new set.
int Sum(lua_State* L, SpectraTypeArray* set, int first, int last, const SumTexts& texts,
        const char* function) {
  // One result spectrum per weight table. Spectra.Sum with three arguments passes first = 2 and
  // last = 3, so m = 2; a method call without arguments passes last = 0, so m = 0 and is refused
  // below.
  const int m = last - first + 1;
  if (m < 1) ThrowScriptError("Error in %s: at least one table of weights expected\n", function);
  SpectraType templ = SumTemplate(set, function);
  // A spectrum off the common grid would be left out of every sum: refused as + and - refuse it.
  for (uint32_t j = 0; j < set->N; j++)
    if (!SpectraGridsAgree(templ, set->Spectra[j]))
      ThrowScriptError("Error: Adding two spectra with different energy grids, spectra %d\n",
                       static_cast<int>(j));
  // Pushed above the arguments, so the absolute indices first to last stay valid while the tables
  // are read.
  SpectraTypeArray* result = LuaNewSpectra(L, static_cast<unsigned>(m));
  for (int i = 1; i <= m; i++) {
    const int arg = first + i - 1;
    if (!lua_istable(L, arg)) ThrowScriptError(texts.notTable, i);
    // Each table needs exactly one weight per spectrum. For a set of three, the tables {1,0,0} and
    // {0,1,1} give two spectra: the first one by itself, and the sum of the second and third.
    if (lua_rawlen(L, arg) != set->N) ThrowScriptError(texts.badLength, i, static_cast<int>(set->N));
    SpectraType& target = result->Spectra[i - 1];
    if (SpectrumAllocate(templ, &target) != 0)
      ThrowScriptError("Error: not enough memory to allocate new spectra\n");
    for (uint32_t j = 1; j <= set->N; j++) {
      lua_rawgeti(L, arg, static_cast<int>(j));
      Complex16 w{};
      // A plain number becomes a weight with zero imaginary part. The type test is strict, so a
      // numeric string is not converted by this branch.
      const bool ok = lua_type(L, -1) == LUA_TNUMBER ? (w = Complex16{lua_tonumber(L, -1), 0}, true)
                                                     : LuaIsComplex(L, -1, &w);
      // w already holds the value, so the entry can be popped before the check and the stack stays
      // level through the loop.
      lua_pop(L, 1);
      if (!ok) ThrowScriptError(texts.badEntry, static_cast<int>(j), i);
      SafeAddMultipliedSpectra(&target, set->Spectra[j - 1], w.re, w.im);
    }
  }
  return 1;
}

// ---- Element ---------------------------------------------------------------------------

// The 0-based position of the spectrum chosen by the number at index.
uint32_t Choice(lua_State* L, int index, const SpectraTypeArray* set) {
  // Fractions are cut toward zero: 2.9 chooses spectrum 2, returned as position 1, while 0.9
  // becomes 0 and is refused.
  const double x = std::trunc(lua_tonumber(L, index));
  // Tested in double before the cast, and as a negation, so NaN, infinities and values beyond
  // uint32_t are refused instead of being converted.
  if (!(x >= 1 && x <= set->N)) {
    // Out of the int range the printed number is clamped: the message only reports.
    const double shown = std::isnan(x) ? 0 : std::fmax(std::fmin(x, 2147483647.0), -2147483648.0);
    ThrowScriptError("Error: no element %d in spectra array with %d elements\n", static_cast<int>(shown),
                     static_cast<int>(set->N));
  }
  return static_cast<uint32_t>(x) - 1;
}

void CopyInto(const SpectraType& source, SpectraType* target) {
  // The source doubles as the template for the new arrays, so they have the right size before
  // CopySpectra writes into them.
  if (SpectrumAllocate(source, target) != 0) throw std::bad_alloc();
  CopySpectra(source, target);
}

// Names the kind of a refused choice for the error text. Element handles numbers and tables before
// calling this, so null is left for values such as functions, threads and userdata of no type
// tested here.
const char* ElementTypeName(lua_State* L, int index) {
  switch (lua_type(L, index)) {
    case LUA_TNIL:
      return "nill";
    case LUA_TBOOLEAN:
      return "boolean";
    case LUA_TLIGHTUSERDATA:
      return "lightuserdata";
    case LUA_TSTRING:
      return "string";
    case LUA_TUSERDATA:
      if (LuaIsComplex(L, index)) return "complex valued number";
      if (LuaHasWaveFunctionMetatable(L, index)) return "wavefunction";
      if (LuaIsOperator(L, index)) return "operator";
      if (LuaIsSpectra(L, index)) return "spectrum";
      return nullptr;
    default:
      return nullptr;
  }
}

// The choice at index; named tells whether a single choice names the new set.
int Element(lua_State* L, SpectraTypeArray* set, int index, bool named) {
  if (lua_type(L, index) == LUA_TNUMBER) {
    // The choice is checked before the new set is created.
    const uint32_t k = Choice(L, index, set);
    SpectraTypeArray* result = LuaNewSpectra(L, 1);
    CopyInto(set->Spectra[k], &result->Spectra[0]);
    // Only the function form passes named as true; the method form leaves the new set with the
    // name LuaNewSpectra gave it.
    if (named) {
      const SpectraType& s = set->Spectra[k];
      // The length is bounded by the fixed buffer, so the copy stays inside it even if no
      // terminator is found.
      const size_t length = strnlen(s.Name, sizeof(s.Name));
      char* name = static_cast<char*>(std::malloc(length + 1));
      if (name == nullptr) ThrowScriptError("Error: malloc failed for name of spectrum\n");
      std::memcpy(name, s.Name, length);
      name[length] = '\0';
      // The set's name is a malloc block, hence free and malloc here. The new block is filled
      // before the old one is released, so a failed allocation leaves the result with its former
      // name.
      std::free(result->Name);
      result->Name = name;
    }
    return 1;
  }
  if (lua_istable(L, index)) {
    const size_t m = lua_rawlen(L, index);
    // The count has to fit the unsigned parameter of LuaNewSpectra.
    if (m > 0xffffffffu) throw std::bad_alloc();
    // An empty list gives a set without spectra. Order and repeats are kept: {3,1,1} yields
    // spectrum 3 followed by two separate copies of spectrum 1.
    SpectraTypeArray* result = LuaNewSpectra(L, static_cast<unsigned>(m));
    for (size_t k = 1; k <= m; k++) {
      lua_rawgeti(L, index, static_cast<int>(k));
      if (lua_type(L, -1) != LUA_TNUMBER)
        ThrowScriptError("Error in Element: entry %d of the list should be a number, got %s\n",
                         static_cast<int>(k), LuaTypeName(L, -1));
      const uint32_t chosen = Choice(L, -1, set);
      lua_pop(L, 1);
      CopyInto(set->Spectra[chosen], &result->Spectra[k - 1]);
    }
    return 1;
  }
  // Reached only when the choice is neither a number nor a table; both paths below end in an
  // error, so no return value is needed.
  const char* kind = ElementTypeName(L, index);
  if (kind == nullptr) ThrowScriptError("Error: unrecognized type of element\n");
  ThrowScriptError("Error: can not find %s element in spectrum, expected a number or list of numbers\n",
                   kind);
}

// ---- Shift and MultiplyByEnergy --------------------------------------------------------

void ShiftSpectrum(SpectraType* s, double x) {
  // Grid energies are computed as Emin plus k times dE, so moving the four limits moves every
  // point by x while dE and the stored values stay as they are.
  s->Emin += x;
  s->Emax += x;
  s->EminPole += x;
  s->EmaxPole += x;
}

// Every shift is read and every shifted grid checked before the first spectrum moves, so that a
// refused shift leaves the set as it was.
void Shift(lua_State* L, SpectraTypeArray* set, int index) {
  std::vector<double> shifts;
  if (lua_type(L, index) == LUA_TNUMBER) {
    // A single number is spread over the whole set, so the checking and moving loops below need
    // only one form.
    shifts.assign(set->N, lua_tonumber(L, index));
  } else {
    if (!lua_istable(L, index))
      ThrowScriptError("Error Spectra.Shift second argument should be a number or a table of numbers\n");
    const size_t n = lua_rawlen(L, index);
    // A table must hold one shift per spectrum; a shorter or longer one is refused.
    if (n != set->N)
      ThrowScriptError("Error Spectra.Shift Table with shifts is of length %d, but there are %d spectra\n",
                       static_cast<int>(n), static_cast<int>(set->N));
    shifts.resize(n);
    for (uint32_t i = 0; i < set->N; i++) {
      lua_rawgeti(L, index, static_cast<int>(i) + 1);
      if (lua_type(L, -1) != LUA_TNUMBER)
        ThrowScriptError("Error Spectra.Shift entry %d of the table of shifts should be a number, got %s\n",
                         static_cast<int>(i) + 1, LuaTypeName(L, -1));
      shifts[i] = lua_tonumber(L, -1);
      lua_pop(L, 1);
    }
  }
  for (uint32_t i = 0; i < set->N; i++) {
    // The trial shift is made on a local copy of the spectrum, whose window is then tested, so the
    // set itself is not yet changed. The shift can matter to the grid because adding a very large
    // x may round neighbouring energies to the same double.
    SpectraType moved = set->Spectra[i];
    ShiftSpectrum(&moved, shifts[i]);
    const std::string what =
        FormatText("the energy window of spectrum %u shifted by %s", i + 1, LuaNumberText(shifts[i]).c_str());
    const std::string problem = SpectrumGridProblem(moved, what.c_str());
    if (!problem.empty()) ThrowScriptError("Error in Spectra.Shift: %s\n", problem.c_str());
  }
  for (uint32_t i = 0; i < set->N; i++) ShiftSpectrum(&set->Spectra[i], shifts[i]);
}

// Scales both parts of each value by the energy of its grid point, in place. Spectra without
// arrays are passed over.
void MultiplyByEnergy(SpectraTypeArray* set) {
  for (uint32_t j = 0; j < set->N; j++) {
    SpectraType& s = set->Spectra[j];
    if (s.Re == nullptr || s.Im == nullptr) continue;
    for (uint32_t i = 0; i <= s.NE; i++) {
      // Computed from the index instead of by repeated addition, so rounding does not build up.
      // With Emin = -1 and dE = 0.5, point 0 is multiplied by -1, point 2 by 0 and point 4 by 1.
      const double e = s.dE * i + s.Emin;
      s.Re[i] *= e;
      s.Im[i] *= e;
    }
  }
}

// ---- Broaden ---------------------------------------------------------------------------

struct WidthTexts {
  const char* kind;      // "Gaussian" or "Lorenzian"
  int position;          // argument position named in the width-table messages
  const char* argument;  // message for a value that is neither number nor table
};

// Rows {Energy, FWHM} of a width table, checked.
struct WidthTable {
  // The two vectors run in parallel: entry r of each comes from the same row, and both are filled
  // together.
  std::vector<double> energy;
  std::vector<double> width;
};

// Collects the rows until one is malformed, then raises a single error about the form of the whole
// table. The returned table has at least one row, which FillWidths relies on when it reads the end
// rows.
WidthTable ReadWidthTable(lua_State* L, int index, const WidthTexts& texts) {
  WidthTable table;
  const size_t rows = lua_rawlen(L, index);
  bool ok = rows > 0;
  for (size_t r = 1; ok && r <= rows; r++) {
    lua_rawgeti(L, index, static_cast<int>(r));
    // The length must be exactly 2, so a row with a third element is refused as well.
    if (!lua_istable(L, -1) || lua_rawlen(L, -1) != 2) {
      ok = false;
    } else {
      lua_rawgeti(L, -1, 1);
      // The row has moved down to -2 because its energy now lies on top. After this line the
      // energy is at -2 and the width at -1.
      lua_rawgeti(L, -2, 2);
      ok = lua_type(L, -2) == LUA_TNUMBER && lua_type(L, -1) == LUA_TNUMBER;
      if (ok) {
        table.energy.push_back(lua_tonumber(L, -2));
        table.width.push_back(lua_tonumber(L, -1));
      }
      lua_pop(L, 2);
    }
    // Removes the row itself, in the malformed case too, so each pass leaves the stack as it found
    // it.
    lua_pop(L, 1);
  }
  if (!ok)
    ThrowScriptError(
        "List of variable %s broadening at position %d should be of the form {{Energy_1, FWHM_1},...} with "
        "Energy and FWHM of type real\n",
        texts.kind, texts.position);
  // Equal neighbouring energies pass; a falling energy or a NaN beside another row does not.
  // FillWidths turns two rows at one energy into a step in the width.
  for (size_t r = 1; r < table.energy.size(); r++)
    if (!(table.energy[r] >= table.energy[r - 1]))
      ThrowScriptError(
          "List of variable %s broadening at position %d should be of the form {{Energy_1, "
          "FWHM_1},{Energy_2, "
          "FWHM_2},...,{Energy_n, FWHM_n}},\nwith Energy_1<Energh_2<...<Energh_n",
          texts.kind, texts.position);
  return table;
}

// The width at each grid point: linear between rows, the end rows' widths outside them.
void FillWidths(const WidthTable& table, const SpectraType& s, std::vector<double>* widths) {
  // One width for each of the NE + 1 points. The vector is reused from spectrum to spectrum, and
  // assign resizes it to the grid at hand.
  widths->assign(static_cast<size_t>(s.NE) + 1, 0.0);
  const size_t rows = table.energy.size();
  // The first row whose energy is not below the current point. It is carried from point to point
  // and only moves forward, so with a positive step the rows are walked once per spectrum. For
  // rows {0,1} and {10,3}, the point 5 stops at c = 1 and gets 1 + 5 * 2 / 10 = 2; the point -1
  // keeps c = 0 and gets 1; the point 11 reaches c = 2 and gets 3. Between rows, energy[c-1] < e
  // <= energy[c], so the divisor is not zero even when the table repeats an energy.
  size_t c = 0;
  for (uint32_t k = 0; k <= s.NE; k++) {
    const double e = s.Emin + k * s.dE;
    while (c < rows && table.energy[c] < e) c++;
    double w;
    if (c == rows)
      w = table.width[rows - 1];
    else if (c == 0)
      w = table.width[0];
    else
      w = table.width[c - 1] + (e - table.energy[c - 1]) * (table.width[c] - table.width[c - 1]) /
                                   (table.energy[c] - table.energy[c - 1]);
    (*widths)[k] = w;
  }
}

// A broadening that fails leaves the spectrum as it was: the script must hear of it.
void CheckBroadened(int status, uint32_t j, const WidthTexts& texts) {
  // The broadening routines report failure through a nonzero status. The message counts spectra
  // from 1, hence j + 1.
  if (status != 0)
    ThrowScriptError(
        "Error Spectra.Broaden: the %s broadening of spectrum %u failed; it has no energy grid with "
        "a positive step (Emin below Emax)\n",
        texts.kind, j + 1);
}

// Applies one kind of broadening to every spectrum in place. A number goes straight to the
// constant-width routines; a table is read once and then interpolated onto each spectrum's own
// grid, since the grids in a set may differ.
void BroadenAll(lua_State* L, SpectraTypeArray* set, int index, bool gaussian, const WidthTexts& texts) {
  if (lua_type(L, index) == LUA_TNUMBER) {
    const double fwhm = lua_tonumber(L, index);
    for (uint32_t j = 0; j < set->N; j++)
      CheckBroadened(gaussian ? BroadenG(&set->Spectra[j], fwhm) : BroadenL(&set->Spectra[j], fwhm), j,
                     texts);
    return;
  }
  if (!lua_istable(L, index)) ThrowScriptError("%s", texts.argument);
  // The whole table is checked before the first spectrum is broadened with it.
  const WidthTable table = ReadWidthTable(L, index, texts);
  std::vector<double> widths;
  for (uint32_t j = 0; j < set->N; j++) {
    SpectraType& s = set->Spectra[j];
    // Without arrays there is nothing to broaden, so no widths are built for such a spectrum.
    if (s.Re == nullptr || s.Im == nullptr) continue;
    try {
      FillWidths(table, s, &widths);
    } catch (const std::bad_alloc&) {
      ThrowScriptError("Fatal out of memory, intermediate allocation failed\n");
    }
    CheckBroadened(gaussian ? BroadenGvar(&s, widths.data()) : BroadenLvar(&s, widths.data()), j, texts);
  }
}

// The position is counted as the script sees it: in the function form the set is argument 1, which
// puts the Gaussian width at 2 and the Lorentzian at 3.
const WidthTexts kGaussFunction = {"Gaussian", 2,
                                   "Error Spectra.Broaden 2-nd argument should be either a number defining "
                                   "the Gaussian FWHM,\nor a table of the "
                                   "form {{Energy_1, FWHM_1},...}\n"};
const WidthTexts kLorentzFunction = {"Lorenzian", 3,
                                     "Error Spectra.Broaden 3-rd argument should be either a number defining "
                                     "the Lorenzian FWHM,\nor a table of the "
                                     "form {{Energy_1, FWHM_1},...}\n"};
// In the method form the set is bound and not passed, so the same widths stand at positions 1 and
// 2.
const WidthTexts kGaussMethod = {"Gaussian", 1,
                                 "Error Spectra.Broaden 1-st argument should be either a number defining the "
                                 "Gaussian FWHM,\nor a table of the "
                                 "form {{Energy_1, FWHM_1},...}\n"};
const WidthTexts kLorentzMethod = {"Lorenzian", 2,
                                   "Error Spectra.Broaden 2-nd argument should be either a number defining "
                                   "the Lorenzian FWHM,\nor a table of the "
                                   "form {{Energy_1, FWHM_1},...}\n"};

// The Lorentzian argument is looked at only once the Gaussian broadening is done.
void Broaden(lua_State* L, SpectraTypeArray* set, int first, const WidthTexts& gauss,
             const WidthTexts& lorentz) {
  BroadenAll(L, set, first, true, gauss);
  // Works on the data the Gaussian pass has just written, so the two broadenings add up in the
  // result.
  BroadenAll(L, set, first + 1, false, lorentz);
}

// The set of a function form, or the error naming the function.
SpectraTypeArray* FirstArgument(lua_State* L, const char* message) {
  SpectraTypeArray* set = LuaToSpectra(L, 1);
  // The message goes through "%s" so that it is never read as a format itself.
  if (set == nullptr) ThrowScriptError("%s", message);
  return set;
}

}  // namespace

// The set is argument 1 and each further argument is a weight table, so at least two are needed.
// As in the other entry points, the work runs inside LuaCall because the helpers throw script
// errors.
int LuaSpectraSum(lua_State* L) {
  return LuaCall(L, "Spectra.Sum", [&] {
    const int n = lua_gettop(L);
    if (n < 2)
      ThrowScriptError("Error Spectra.Sum called with %d arguments, 2 or more arguments expected\n", n);
    SpectraTypeArray* set = FirstArgument(L, "Error Spectra.Sum first element should be of spectra type\n");
    return Sum(L, set, 2, n, kSumFunction, "Spectra.Sum");
  });
}

int LuaSpectraSumMethod(lua_State* L) {
  return LuaCall(L, "Sum", [&] { return Sum(L, Bound(L), 1, lua_gettop(L), kSumMethod, ".Sum"); });
}

int LuaSpectraElement(lua_State* L) {
  return LuaCall(L, "Spectra.Element", [&] {
    const int n = lua_gettop(L);
    if (n != 2) ThrowScriptError("Error Spectra.Element called with %d arguments, 2 arguments expected\n", n);
    SpectraTypeArray* set =
        FirstArgument(L, "Error Spectra.Element first argument should be of spectra type\n");
    return Element(L, set, 2, true);
  });
}

int LuaSpectraElementMethod(lua_State* L) {
  return LuaCall(L, "Element", [&] {
    SpectraTypeArray* set = Bound(L);
    // Only the choice is counted, because the bound set is an upvalue.
    if (lua_gettop(L) != 1) ThrowScriptError("Error in .Element(arg) unrecognized arguments in Element()\n");
    return Element(L, set, 1, false);
  });
}

int LuaSpectraShift(lua_State* L) {
  return LuaCall(L, "Spectra.Shift", [&] {
    const int n = lua_gettop(L);
    if (n != 2) ThrowScriptError("Error Spectra.Shift called with %d arguments, 2 arguments expected\n", n);
    SpectraTypeArray* set = FirstArgument(L, "Error Spectra.Shift first element should be of spectra type\n");
    // The copy is pushed on top of the arguments, so the shift is still at index 2 and the copy is
    // what return 1 hands back. The caller's set stays unchanged.
    SpectraTypeArray* copy = LuaPushSpectraCopy(L, set);
    Shift(L, copy, 2);
    return 1;
  });
}

int LuaSpectraShiftMethod(lua_State* L) {
  return LuaCall(L, "Shift", [&] {
    // The bound set itself is moved, and the method returns nothing to the script.
    SpectraTypeArray* set = BoundForWriting(L);
    const int n = lua_gettop(L);
    if (n != 1) ThrowScriptError("Error Spectra.Shift called with %d arguments, 1 argument expected\n", n);
    Shift(L, set, 1);
    return 0;
  });
}

int LuaSpectraMultiplyByEnergy(lua_State* L) {
  return LuaCall(L, "Spectra.MultiplyByEnergy", [&] {
    const int n = lua_gettop(L);
    if (n != 1)
      ThrowScriptError("Error Spectra.MultiplyByEnergy called with %d arguments, 1 argument expected\n", n);
    SpectraTypeArray* set =
        FirstArgument(L, "Error Spectra.MultiplyByEnergy first element should be of spectra type\n");
    // The copy is left on top of the stack and is the result; the argument keeps its values.
    MultiplyByEnergy(LuaPushSpectraCopy(L, set));
    return 1;
  });
}

int LuaSpectraMultiplyByEnergyMethod(lua_State* L) {
  return LuaCall(L, "MultiplyByEnergy", [&] {
    SpectraTypeArray* set = BoundForWriting(L);
    const int n = lua_gettop(L);
    if (n != 0)
      ThrowScriptError("Error Spectra.MultiplyByEnergy called with %d arguments, 0 arguments expected\n", n);
    MultiplyByEnergy(set);
    return 0;
  });
}

int LuaSpectraBroaden(lua_State* L) {
  return LuaCall(L, "Spectra.Broaden", [&] {
    const int n = lua_gettop(L);
    if (n != 3) ThrowScriptError("Error Spectra.Broaden called with %d arguments, 3 arguments expected\n", n);
    SpectraTypeArray* set =
        FirstArgument(L, "Error Spectra.Broaden first element should be of spectra type\n");
    // Both passes act on this copy, so the argument keeps its data even when a width is refused
    // after the Gaussian pass.
    SpectraTypeArray* copy = LuaPushSpectraCopy(L, set);
    Broaden(L, copy, 2, kGaussFunction, kLorentzFunction);
    return 1;
  });
}

int LuaSpectraBroadenMethod(lua_State* L) {
  return LuaCall(L, "Broaden", [&] {
    SpectraTypeArray* set = BoundForWriting(L);
    const int n = lua_gettop(L);
    if (n != 2) ThrowScriptError("Error Spectra.Broaden called with %d arguments, 2 arguments expected\n", n);
    // Both passes change the bound set directly, with the widths taken from arguments 1 and 2.
    Broaden(L, set, 1, kGaussMethod, kLorentzMethod);
    return 0;
  });
}
