// The TightBinding script type: constructor, keys, hopping reader, text form, finaliser and
// orbital-index dictionaries.
#include "bindings/LuaTightBinding.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "bindings/LuaAtom.h"
#include "bindings/LuaMatrix.h"
#include "core/NumericHelpers.h"
#include "lattice/TightBindingModels.h"
#include "script/LuaArrays.h"
#include "script/LuaCall.h"
#include "script/LuaConvert.h"
#include "script/LuaLayer.h"
#include "script/LuaTypeHelpers.h"
#include "script/Registration.h"
#include "script/ScriptTypeNames.h"

namespace {

// Lets scripts read and change a tight-binding model held in a Lua object. Reads, writes and text
// conversion enter through LuaCall; assigning Cell, Atoms, Units or Hopping works out the new
// value aside and only then replaces the old one, so a refused value changes nothing. Order
// matters to scripts: hoppings are resolved against the atoms, cell and units in force when they
// are assigned and are not recomputed later, and assigning Atoms drops them. The orbital numbering
// made along with the atoms also feeds the dictionaries that map orbital, shell and atom names to
// mode numbers.
constexpr double kZeroVolume = 1.4916681462400413e-152;
// Largest distance from a whole number that a translation may have when it is given directly in
// cells, as with Relative units. No arithmetic has been done on such a value, so the margin is
// only about a hundred rounding steps at 1.
constexpr double kRelativeTolerance = 2.220446049250313e-14;
// Largest distance from a whole number, counted in cells, for a translation worked out from
// absolute coordinates. It is much wider than the relative one because typed coordinates are
// rounded and then pass through a division by the cell volume.
constexpr double kAbsoluteTolerance = 1e-7;
// Applies to each coordinate separately, in whatever units the atom positions are stored, when an
// atom is picked by name and place.
constexpr double kPositionTolerance = 0.001;

[[noreturn]] void NotFound(const char* key) {
  ThrowScriptError("Error index %s not found in TightBinding Object\n", key);
}

// The key at index 2 as text; a key that is neither a string nor a number is refused with
// its type name.
std::string KeyOf(lua_State* L) {
  std::string key;
  if (!LuaKeyText(L, 2, &key)) NotFound(LuaTypeName(L, 2));
  return key;
}

// Row i of v becomes entry i + 1 of a newly built table. The script therefore gets a copy: writing
// to tb.Cell[1][1] changes that copy only, and the model changes only when the whole key is
// assigned.
void PushVectors(lua_State* L, const double v[3][3]) {
  lua_createtable(L, 3, 0);
  for (int i = 0; i < 3; ++i) {
    lua_createtable(L, 3, 0);
    for (int j = 0; j < 3; ++j) {
      lua_pushnumber(L, v[i][j]);
      lua_rawseti(L, -2, j + 1);
    }
    lua_rawseti(L, -2, i + 1);
  }
}

// Turns the flags word into a list of three words at fixed positions: the 2Pi convention, the
// length unit and the kind of positions. A flags value of 9 gives {"2Pi", "Angstrom", "Relative"},
// since no length bit set means Angstrom.
void PushUnits(lua_State* L, int units) {
  lua_createtable(L, 3, 0);
  lua_pushstring(L, (units & kUnits2Pi) ? "2Pi" : "NoPi");
  lua_rawseti(L, -2, 1);
  const char* length = nullptr;
  switch (units & kUnitsLengthMask) {
    case kUnitsAngstrom:
      length = "Angstrom";
      break;
    case kUnitsBohr:
      length = "Bohr";
      break;
    case kUnitsNanometre:
      length = "nm";
      break;
    default:
      break;  // both length bits set names no unit: the entry stays missing
  }
  if (length != nullptr) {
    lua_pushstring(L, length);
    lua_rawseti(L, -2, 2);
  }
  lua_pushstring(L, (units & kUnitsRelativePositions) ? "Relative" : "Absolute");
  lua_rawseti(L, -2, 3);
}

int Index(lua_State* L) {
  const TightBindingDef* tb = LuaCheckTightBinding(L, 1);
  const std::string key = KeyOf(L);
  const CrystalStructureType& c = tb->Crystal;
  if (key == "Name") {
    lua_pushstring(L, tb->Name);
  } else if (key == "Cell") {
    PushVectors(L, c.Cell);
  } else if (key == "ReciprocalCell") {
    PushVectors(L, c.ReciprocalCell);
  } else if (key == "NAtoms") {
    lua_pushinteger(L, c.NAtoms);
  } else if (key == "Atoms") {
    lua_createtable(L, c.NAtoms, 0);
    for (int i = 0; i < c.NAtoms; ++i) {
      LuaPushAtom(L, &c.Atom[i]);
      lua_rawseti(L, -2, i + 1);
    }
  } else if (key == "Units") {
    PushUnits(L, c.Units);
  } else if (key == "NF") {
    lua_pushinteger(L, tb->NFermion);
  } else if (key == "Hopping" || key == "Hk") {
    // The value returned is the key's own name, so reading tb.Hopping yields the string "Hopping"
    // and raises no error.
    lua_pushstring(L, key.c_str());  // known but not readable
  } else {
    NotFound(key.c_str());
  }
  return 1;
}

// ---- Setting keys ------------------------------------------------------------------------

void SetCell(lua_State* L, TightBindingDef* tb) {
  if (!lua_istable(L, 3)) LuaTypeError(L, 3, "table");
  if (lua_rawlen(L, 3) != 3)
    ThrowScriptError("Error TightBindingObject.Cell should be of the form { a, b, c }\n");
  double cell[3][3];
  for (int i = 0; i < 3; ++i) {
    lua_rawgeti(L, 3, i + 1);
    // The absolute index is kept because the pushes in the inner loop move the top of the stack,
    // and a relative index would then point elsewhere.
    const int row = lua_gettop(L);
    if (!lua_istable(L, row)) LuaTypeError(L, row, "table");
    if (lua_rawlen(L, row) != 3)
      ThrowScriptError(
          "Error TightBindingObject.Cell should be of the form { {a1,a2,a3}, {b1,b2,b3}, {c1,c2,c3} }\n");
    for (int j = 0; j < 3; ++j) {
      lua_rawgeti(L, row, j + 1);
      cell[i][j] = LuaCheckNumber(L, lua_gettop(L));
      lua_pop(L, 1);
      // An infinite component marks a direction without periodicity; NaN means nothing.
      if (std::isnan(cell[i][j]))
        ThrowScriptError(
            "Error TightBindingObject.Cell component %d of cell vector %d is not a number (NaN)\n", j + 1,
            i + 1);
    }
    lua_pop(L, 1);
  }
  CrystalStructureType& c = tb->Crystal;
  // Tested before it is stored: a refused cell leaves the model's cell as it was.
  double reciprocal[3][3];
  // The current Units go into the check because the reciprocal vectors depend on the 2Pi flag.
  // Cell and reciprocal cell are then stored together, so the two always leave this method
  // matching; SetUnits does its part when the flag changes later.
  if (CheckCrystalCell(cell, c.Units, reciprocal) != kCellSound)
    ThrowScriptError(
        "Error TightBindingObject.Cell should be of the form { {a1,a2,a3}, {b1,b2,b3}, {c1,c2,c3} } and span "
        "a non-zero volume.\n       i.e. a, b and c must be independent vectors and they are not\n");
  std::memcpy(c.Cell, cell, sizeof cell);
  std::memcpy(c.ReciprocalCell, reciprocal, sizeof reciprocal);
}

// Each block owns the storage of its matrix, so the matrices go before the array that holds them.
// The pointer and the count are reset together, which leaves an empty model that a second call
// finds nothing to release in.
void DropHoppings(TightBindingDef* tb) {
  if (tb->H != nullptr)
    for (int n = 0; n < tb->NHopping; ++n) FreeMatrix(&tb->H[n].H);
  std::free(tb->H);
  tb->H = nullptr;
  tb->NHopping = 0;
}

// The atoms read aside, freed unless handed over.
struct AtomList {
  std::vector<AtomType> atoms;
  AtomList() = default;
  AtomList(const AtomList&) = delete;
  AtomList& operator=(const AtomList&) = delete;
  ~AtomList() {
    for (AtomType& atom : atoms) FreeAtomType(&atom);
  }
};

// The new atoms are read, checked and numbered aside; only then are the hoppings dropped and the
// atoms installed, so that a refused list leaves the model as it was.
void SetAtoms(lua_State* L, TightBindingDef* tb) {
  if (!lua_istable(L, 3)) ThrowScriptError("Error TightBindingObject.Atoms expect a list of atoms\n");
  AtomList list;
  lua_check(L, 3, list.atoms);
  const std::vector<AtomType>& atoms = list.atoms;
  // An atom at a NaN or infinite place has no image in any cell: searches would drop it.
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    const double* p = atoms[i].Position;
    if (!(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2])))
      ThrowScriptError(
          "Error TightBindingObject.Atoms position of atom %zu (%s) should be three finite numbers\n", i + 1,
          atoms[i].Name);
  }
  // The new atom array and its orbital numbering, in a model of their own until installed.
  TightBindingDef fresh;
  // An empty list skips the allocation and leaves a null array with a count of zero, so assigning
  // {} removes all atoms from the model.
  if (!atoms.empty()) {
    fresh.Crystal.Atom = static_cast<AtomType*>(std::malloc(sizeof(AtomType) * atoms.size()));
    if (fresh.Crystal.Atom == nullptr) throw std::bad_alloc();
    // The array entries are copies that share their inner storage with the list, so for a while
    // two holders point at the same data. Until the hand-over below, only the list may release it.
    for (size_t i = 0; i < atoms.size(); ++i) new (&fresh.Crystal.Atom[i]) AtomType(atoms[i]);
    fresh.Crystal.NAtoms = static_cast<int>(atoms.size());
  }
  // Numbers the orbitals of the new atoms, giving FermionIndex and NFermion. It is the last step
  // that can refuse, and must stay ahead of the hand-over, while the old model is still whole.
  if (SetNFermionIndexTightBindingDef(&fresh) != 0) {
    std::free(fresh.Crystal.Atom);  // the atoms themselves still belong to the list
    throw std::bad_alloc();
  }
  // Swapping with an empty vector discards the entries without calling FreeAtomType, so the
  // destructor of the list finds nothing to release. Without this the model would point at freed
  // atoms.
  std::vector<AtomType>().swap(list.atoms);  // handed over
  // Must be read before DropHoppings, which sets the count to zero. The hoppings have to go
  // because their blocks refer to atoms and shells by index, and those indices mean nothing in the
  // new list.
  const bool hadHoppings = tb->NHopping > 0;
  DropHoppings(tb);
  std::free(tb->FermionIndex);
  FreeCrystalStructureType(&tb->Crystal);
  tb->Crystal.Atom = fresh.Crystal.Atom;
  tb->Crystal.NAtoms = fresh.Crystal.NAtoms;
  tb->FermionIndex = fresh.FermionIndex;
  tb->NFermion = fresh.NFermion;
  // Warned once the model holds its new atoms: the warning's text is the interpreter's to make,
  // and nothing of ours is left to leak should that fail.
  if (hadHoppings)
    luaL_warning(L,
                 "Warning Changed the settings of atoms for a tight binding hamiltonian (%s)\n Previous "
                 "definition of all hoppings will be arrased\n",
                 tb->Name);
}

// Changes only the flag group the word belongs to and leaves the others as they are. From flags 1,
// "Bohr" clears the two length bits and sets one of them, giving 3; "Relative" then gives 11.
// Angstrom has no bit of its own and is reached by clearing the length bits.
void ApplyUnitWord(int& u, const char* word) {
  if (std::strcmp(word, "2Pi") == 0) {
    u |= kUnits2Pi;
  } else if (std::strcmp(word, "NoPi") == 0) {
    u &= ~kUnits2Pi;
  } else if (std::strcmp(word, "Angstrom") == 0 || std::strcmp(word, "A") == 0) {
    u &= ~kUnitsLengthMask;
  } else if (std::strcmp(word, "Bohr") == 0 || std::strcmp(word, "a0") == 0) {
    u = (u & ~kUnitsLengthMask) | kUnitsBohr;
  } else if (std::strcmp(word, "nanometer") == 0 || std::strcmp(word, "nm") == 0) {
    u = (u & ~kUnitsLengthMask) | kUnitsNanometre;
  } else if (std::strcmp(word, "Absolute") == 0) {
    u &= ~kUnitsRelativePositions;
  } else if (std::strcmp(word, "Relative") == 0) {
    u |= kUnitsRelativePositions;
  } else {
    ThrowScriptError("Error TightBindingObject.Unit %s is not defined\n", word);
  }
}

// The flags are worked out aside and stored with the reciprocal vectors that follow from them,
// so that a refused value (a bad number, an unknown word anywhere in a list) changes nothing.
void SetUnits(lua_State* L, TightBindingDef* tb) {
  const int type = lua_type(L, 3);
  if (type != LUA_TNUMBER && type != LUA_TSTRING && type != LUA_TTABLE)
    ThrowScriptError(
        "Error not a valid type assignment for TightBinding Object (%s) should be integer, string or table "
        "of "
        "strings\n",
        type == LUA_TNONE ? "no value" : LuaTypeName(L, 3));
  // Words start from the flags now in force, while a number replaces them all. With flags 1, the
  // word "Relative" gives 9, but the number 8 gives 8 and so switches 2Pi off.
  int units = tb->Crystal.Units;
  if (type == LUA_TNUMBER) {
    // The flags word is an unsigned read (to nearest) of bits 0 to 3, and bits 1-2 together (6)
    // name no length unit.
    const double value = lua_tonumber(L, 3);
    long long flags = 0;
    // Rounding comes before the range test, so 2.4 is read as 2. A negative, infinite or NaN value
    // gets the first message; 16 is outside the range and 6 sets both length bits, and these get
    // the second.
    const IntegerFault fault = ScriptInteger(value, IntegerRule::kNearest, 0, 15, &flags);
    if (fault == IntegerFault::kNotANumber || fault == IntegerFault::kInfinite ||
        (fault == IntegerFault::kOutside && value < 0))
      ThrowScriptError(
          "Error TightBindingObject.Units given as a number must be a non-negative integer (1: 2Pi, 2 and 4: "
          "the length unit, 8: Relative), got %s\n",
          LuaNumberText(value).c_str());
    if (fault != IntegerFault::kNone || (flags & kUnitsLengthMask) == kUnitsLengthMask)
      ThrowScriptError("Error TightBindingObject.Units given as a number must be a sum of %s, got %s\n",
                       "1 (2Pi), at most one of 2 (Bohr) and 4 (nm), and 8 (Relative)",
                       LuaNumberText(value).c_str());
    units = static_cast<int>(flags);
  } else if (type == LUA_TSTRING) {
    // lua_type tells strings from numbers strictly, so the string "3" arrives here and is refused
    // as an unknown word instead of being read as flags.
    ApplyUnitWord(units, lua_tostring(L, 3));
  } else {
    const int n = static_cast<int>(lua_rawlen(L, 3));
    if (n == 0) ThrowScriptError("Error TightBindingObject.Unit %s is not defined\n", "Units");
    // The words are applied in list order, so the later of two that conflict wins: {"Bohr", "nm"}
    // ends as nm.
    for (int i = 1; i <= n; ++i) {
      lua_rawgeti(L, 3, i);
      // An entry that is not a string is replaced by the name of its type, which no unit word
      // matches, so the refusal tells the script what it found. The text is copied because a
      // pointer into a Lua string should not be relied on after the pop.
      const std::string word =
          lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : std::string(LuaTypeName(L, -1));
      lua_pop(L, 1);
      ApplyUnitWord(units, word.c_str());
    }
  }
  CrystalStructureType& c = tb->Crystal;
  c.Units = units;
  // Only the reciprocal vectors are recomputed. The cell, the atom positions and the stored
  // hoppings keep their numbers, so a change of length unit or to Relative converts nothing.
  ReciprocalLatticeVector(c.Cell, c.ReciprocalCell, static_cast<unsigned>(units & kUnits2Pi));
}

// ---- The hopping reader ------------------------------------------------------------------

// Releases the matrices of blocks read so far unless handed over.
struct HoppingList {
  std::vector<TightBindingDefHopping> blocks;
  HoppingList() = default;
  HoppingList(const HoppingList&) = delete;
  HoppingList& operator=(const HoppingList&) = delete;
  ~HoppingList() {
    for (TightBindingDefHopping& h : blocks) FreeMatrix(&h.H);
  }
};

// The result of resolving one end of a hopping: an index into Crystal.Atom and an index into the
// shells of that atom, both -1 until found. The name is kept for the messages of later steps.
struct AtomShell {
  int atom;
  int shell;
  std::string atomName;
};

// The table at index as {x, y, z} of three numbers into v; false (v partly read) otherwise.
bool ReadThreeNumbers(lua_State* L, int index, double v[3]) {
  bool valid = lua_istable(L, index) && lua_rawlen(L, index) == 3;
  for (int m = 0; valid && m < 3; ++m) {
    lua_rawgeti(L, index, m + 1);
    // Tests the type itself, so a string such as "1" is refused although Lua could convert it. The
    // pop runs for a refused entry too, which keeps the stack level on either outcome.
    valid = lua_type(L, -1) == LUA_TNUMBER;
    if (valid) v[m] = lua_tonumber(L, -1);
    lua_pop(L, 1);
  }
  return valid;
}

// Entry which (1 or 2) of the definition at def: "Atom.Shell" or {"Atom.Shell", {x, y, z}}.
AtomShell ReadAtomShell(lua_State* L, int def, int which, const CrystalStructureType& c) {
  const char* ordinal = which == 1 ? "first" : "second";
  lua_rawgeti(L, def, which);
  const int entry = lua_gettop(L);
  bool hasPosition = false;
  double position[3] = {0, 0, 0};
  std::string text;
  if (lua_istable(L, entry)) {
    lua_rawgeti(L, entry, 1);
    // Inside a table the name must be a real string. Anything else becomes its type name, which
    // has no dot and is refused below.
    text = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : LuaTypeName(L, -1);
    lua_pop(L, 1);
    lua_rawgeti(L, entry, 2);
    const bool valid = ReadThreeNumbers(L, lua_gettop(L), position);
    lua_pop(L, 1);
    if (!valid)
      ThrowScriptError(
          "ReadHopping expects the %s entry of the form {\"AtomName.ShellName\",{x,y,z}} with three numbers "
          "for the position of the atom, got %s\n",
          ordinal, text.c_str());
    hasPosition = true;
  } else if (lua_type(L, entry) == LUA_TSTRING || lua_type(L, entry) == LUA_TNUMBER) {
    // A bare number is converted to text and split like a name, so 1.5 asks for shell "5" of atom
    // "1". The conversion happens on the pushed copy, not in the script's table.
    text = lua_tostring(L, entry);
  } else {
    text = LuaTypeName(L, entry);
  }
  lua_pop(L, 1);
  if (text.size() > 512) text.resize(512);
  // The first dot splits the text: "Fe.3d.x" means atom "Fe" and shell "3d.x". An atom whose name
  // contains a dot can therefore not be reached from here.
  const size_t dot = text.find('.');
  if (dot == std::string::npos)
    ThrowScriptError(
        "ReadHopping expects a string of the form \"AtomName.ShellName\" defining the %s atom and shell in "
        "the "
        "hopping got %s\n",
        ordinal, text.c_str());
  AtomShell found{-1, -1, text.substr(0, dot)};
  const std::string shell = text.substr(dot + 1);
  // The first atom that fits wins. Without a position that is the first one of the name; atoms
  // that share a name need the form with a position to be told apart. A given x of 0.5 matches a
  // stored 0.5004 but not 0.502.
  for (int i = 0; i < c.NAtoms && found.atom < 0; ++i) {
    if (found.atomName != c.Atom[i].Name) continue;
    bool near = true;
    for (int m = 0; hasPosition && m < 3; ++m)
      near = near && std::fabs(c.Atom[i].Position[m] - position[m]) < kPositionTolerance;
    if (near) found.atom = i;
  }
  if (found.atom < 0)
    ThrowScriptError("Atom name %s in ReadHopping not found in Cell definition\n", found.atomName.c_str());
  const AtomType& atom = c.Atom[found.atom];
  for (int j = 0; j < atom.NShell && found.shell < 0; ++j)
    if (shell == atom.ShellName[j]) found.shell = j;
  if (found.shell < 0)
    ThrowScriptError("Shell name %s of Atom %s in ReadHopping not found in Cell definition\n", shell.c_str(),
                     found.atomName.c_str());
  return found;
}

// A translation of t cells along cell vector n must fit an int and must not cross a direction
// without periodicity (its infinite vector would put the second atom at infinity).
void CheckTranslation(const CrystalStructureType& c, double t, int n, const AtomShell& a1,
                      const AtomShell& a2) {
  // Runs before the callers convert the value to int, since converting a double that does not fit
  // is undefined in C++. Both callers have already refused NaN, which would pass this comparison.
  if (std::fabs(t) > kMaxHoppingTranslation)
    ThrowScriptError(
        "ReadHopping translation of %g cells along cell vector %d between atom %s and atom %s is beyond the "
        "%g cells a hopping may reach\n",
        t, n + 1, a1.atomName.c_str(), a2.atomName.c_str(), kMaxHoppingTranslation);
  if (t != 0 && CellVectorIsInfinite(c.Cell[n]))
    ThrowScriptError(
        "ReadHopping translation of %g cells along cell vector %d between atom %s and atom %s crosses a "
        "direction without periodicity (an infinite cell vector)\n",
        t, n + 1, a1.atomName.c_str(), a2.atomName.c_str());
}

// Translation and Vec of a block from the vector entry (values v) of the definition.
void PlaceBlock(const CrystalStructureType& c, const double v[3], TightBindingDefHopping* h,
                const AtomShell& a1, const AtomShell& a2) {
  const double* r1 = c.Atom[h->Atom1].Position;
  const double* r2 = c.Atom[h->Atom2].Position;
  // Under Relative units v counts whole cells between the two atoms' home cells, and the real
  // vector is derived from it. Under Absolute units v is the real vector itself, and the cell
  // count is derived.
  if (c.Units & kUnitsRelativePositions) {
    for (int n = 0; n < 3; ++n) {
      const double whole = std::trunc(v[n]);
      // Written as a negated comparison so that NaN is refused as well. An infinite value also
      // ends here, because infinity minus infinity is NaN.
      if (!(std::fabs(v[n] - whole) <= kRelativeTolerance))
        ThrowScriptError(
            "Units for atom positions is set to Relative, i.e. all vectors must be given in units of a,b and "
            "c.\nReadHopping expects a table of the form {ai,bi,ci} for the vector defining the connection "
            "between atom %s and atom %s\nWith ai, bi and ci being integers, found %d\n",
            a1.atomName.c_str(), a2.atomName.c_str(), LuaMessageInt(v[n]));
      CheckTranslation(c, whole, n, a1, a2);
      h->Translation[n] = static_cast<int>(whole);
    }
    for (int x = 0; x < 3; ++x) {
      double sum = 0;
      for (int n = 0; n < 3; ++n) {
        const double coefficient = h->Translation[n] + r2[n] - r1[n];
        // A zero coefficient is skipped, not multiplied, because zero times an infinite cell
        // vector would be NaN. Example: translation {1,0,0}, atoms at x 0 and 0.5 and a cell
        // vector a of {4,0,0} give a coefficient of 1.5 and a Vec of {6,0,0}.
        if (coefficient != 0) sum += coefficient * c.Cell[n][x];
      }
      h->Vec[x] = sum;
    }
    return;
  }
  for (int x = 0; x < 3; ++x) h->Vec[x] = v[x];
  int infinite = 0;
  for (int n = 0; n < 3; ++n) {
    const double* a = c.Cell[n];
    // The square of an infinite component is infinite and so exceeds DBL_MAX, which marks the
    // direction as not periodic.
    if (a[0] * a[0] + a[1] * a[1] + a[2] * a[2] > DBL_MAX) ++infinite;
  }
  // With no periodic direction there is only one cell, so the translation is zero and the vector
  // is kept as given, without comparing it with the atom positions.
  if (infinite == 3) {
    h->Translation[0] = h->Translation[1] = h->Translation[2] = 0;
    return;
  }
  if (infinite > 0)
    ThrowScriptError("Sorry input for slabs not completed (setting of translation vector needs to be done");
  const double(&a)[3][3] = c.Cell;
  const double V = ParallelalPipedVolume(a[0], a[1], a[2]);
  // Tested before V is used as a divisor in the three quotients below.
  if (std::fabs(V) < kZeroVolume)
    ThrowScriptError(
        "ReadHopping called with a cell defined that has a zero volume:\n    a={%d %d %d}\n    b={%d %d "
        "%d}\n    "
        "c={%d %d %2d}\n",
        LuaMessageInt(a[0][0]), LuaMessageInt(a[0][1]), LuaMessageInt(a[0][2]), LuaMessageInt(a[1][0]),
        LuaMessageInt(a[1][1]), LuaMessageInt(a[1][2]), LuaMessageInt(a[2][0]), LuaMessageInt(a[2][1]),
        LuaMessageInt(a[2][2]));
  double D[3], t[3], rounded[3];
  // Taking the distance between the atoms out of v leaves D, which must be a whole number of cell
  // vectors. Cramer's rule finds how many: each cell vector in turn is replaced by D, in cyclic
  // order so that the sign agrees with V. For a cube of side 4, atoms at x 0 and 2 and v {6,0,0},
  // D is {4,0,0} and t is 64/64 = 1 along a.
  for (int x = 0; x < 3; ++x) D[x] = v[x] + r1[x] - r2[x];
  t[0] = ParallelalPipedVolume(a[1], a[2], D) / V;
  t[1] = ParallelalPipedVolume(a[2], a[0], D) / V;
  t[2] = ParallelalPipedVolume(a[0], a[1], D) / V;
  bool whole = true;
  for (int n = 0; n < 3; ++n) {
    rounded[n] = std::round(t[n]);
    // A NaN fails this comparison, so NaN or infinite input vectors are refused here and never
    // reach the conversion to int.
    whole = whole && std::fabs(t[n] - rounded[n]) <= kAbsoluteTolerance;
  }
  if (!whole)
    ThrowScriptError(
        "ReadHopping connecting vector given in absolute coordinates, but not an integer number of unit "
        "cells "
        "plus the distance in the unit cell between the atoms:\n   {x,y,z} = {%f %f %f} (%f %f %f)\n   "
        "{i,j,k} = {%f %f %f}\n",
        v[0], v[1], v[2], rounded[0], rounded[1], rounded[2], t[0], t[1], t[2]);
  for (int n = 0; n < 3; ++n) {
    CheckTranslation(c, rounded[n], n, a1, a2);
    h->Translation[n] = static_cast<int>(rounded[n]);
  }
}

// Reads the definition {first, second, vector, matrix} at def into h (whose matrix is empty).
void ReadHopping(lua_State* L, int def, const TightBindingDef& tb, TightBindingDefHopping* h) {
  if (!lua_istable(L, def))
    ThrowScriptError(
        "ReadHopping expects a table of the form "
        "{\"AtomName1.ShellName1\",\"AtomName2.ShellName2\",Vec,H}\n");
  if (lua_rawlen(L, def) != 4)
    ThrowScriptError(
        "ReadHopping expects a table with 4 elements of the form "
        "{\"AtomName1.ShellName1\",\"AtomName2.ShellName2\",Vec,H}\n");
  const CrystalStructureType& c = tb.Crystal;
  const AtomShell a1 = ReadAtomShell(L, def, 1, c);
  const AtomShell a2 = ReadAtomShell(L, def, 2, c);
  // The indices are stored first because PlaceBlock looks up both atom positions through them.
  h->Atom1 = a1.atom;
  h->Shell1 = a1.shell;
  h->Atom2 = a2.atom;
  h->Shell2 = a2.shell;
  lua_rawgeti(L, def, 3);
  double v[3] = {0, 0, 0};
  const bool valid = ReadThreeNumbers(L, lua_gettop(L), v);
  lua_pop(L, 1);
  if (!valid)
    ThrowScriptError(
        "ReadHopping expects a table of the form {x,y,z} or {i,j,k} for the vector defining the connection "
        "between atom %s and atom %s\n",
        a1.atomName.c_str(), a2.atomName.c_str());
  PlaceBlock(c, v, h, a1, a2);
  // The matrix is read last, after every other check on the definition. The block thus owns
  // storage only once the rest of it is complete, and the list that holds the block releases it if
  // a later definition is refused.
  lua_rawgeti(L, def, 4);
  const int matrix = lua_gettop(L);
  if (!lua_istable(L, matrix))
    ThrowScriptError("ReadHopping expects a matrix for the definition of H between atom %s and %s\n",
                     a1.atomName.c_str(), a2.atomName.c_str());
  MatrixType* m = luaL_checkMatrix(L, matrix);
  h->H = *m;
  delete m;  // the storage now belongs to the block
  lua_pop(L, 1);
}

void SetHopping(lua_State* L, TightBindingDef* tb) {
  if (!lua_istable(L, 3))
    ThrowScriptError(
        "Error TightBinding.Hopping should be a list of hopping definitions {{def1}, {def2}, ...}\n");
  const int n = static_cast<int>(lua_rawlen(L, 3));
  // The new list is read aside and installed only when every entry has been read.
  HoppingList list;
  list.blocks.reserve(static_cast<size_t>(n));
  for (int i = 1; i <= n; ++i) {
    // The block joins the list before it is filled, so whatever ReadHopping puts into it already
    // has an owner should an error be thrown.
    list.blocks.emplace_back();
    lua_rawgeti(L, 3, i);
    ReadHopping(L, lua_gettop(L), *tb, &list.blocks.back());
    lua_pop(L, 1);
  }
  TightBindingDefHopping* array = nullptr;
  if (n > 0) {
    // Allocated with malloc and filled by placement new because DropHoppings returns the array
    // with std::free. An empty list keeps the null pointer, so assigning {} removes all hoppings.
    array = static_cast<TightBindingDefHopping*>(
        std::malloc(sizeof(TightBindingDefHopping) * static_cast<size_t>(n)));
    if (array == nullptr) throw std::bad_alloc();
    for (int i = 0; i < n; ++i) new (&array[i]) TightBindingDefHopping(list.blocks[static_cast<size_t>(i)]);
    // The copies in the array share the matrices with the list. Clearing the list keeps its
    // destructor from freeing storage that the model is about to own.
    list.blocks.clear();  // handed over
  }
  DropHoppings(tb);
  tb->H = array;
  tb->NHopping = n;
}

int NewIndex(lua_State* L) {
  auto* tb = LuaCheckRecordForWriting<TightBindingDef>(L, 1, kTightBindingTypeName);
  const std::string key = KeyOf(L);
  if (key == "Name") {
    size_t length = 0;
    const char* name = LuaCheckLString(L, 3, &length);
    // A name longer than the field is cut to fit and stays terminated.
    std::snprintf(tb->Name, sizeof tb->Name, "%s", name);
  } else if (key == "Cell") {
    SetCell(L, tb);
  } else if (key == "Atoms") {
    SetAtoms(L, tb);
  } else if (key == "Units") {
    SetUnits(L, tb);
  } else if (key == "Hopping") {
    SetHopping(L, tb);
  } else if (key == "Hk") {
    ThrowScriptError("Error can not set Hk in a TightBinding Object\n");
  } else {
    NotFound(key.c_str());
  }
  return 0;
}

int ToString(lua_State* L) {
  const TightBindingDef* tb = LuaCheckTightBinding(L, 1);
  char* text = nullptr;
  if (StringPrintTightBindingDef(*tb, &text) != 0 || text == nullptr) {
    // The printer may fail after it has allocated, so the text is released on this path too; the
    // script then gets nil.
    std::free(text);
    lua_pushnil(L);
    return 1;
  }
  lua_pushstring(L, text);
  // Lua has made its own copy by now, so the buffer can go.
  std::free(text);
  return 1;
}

int NewTightBinding(lua_State* L) {
  if (lua_gettop(L) != 0)
    ThrowScriptError("Error in NewTightBinding(arg) unrecognized arguments arg, should be empty\n");
  LuaPushNewTightBinding(L);
  return 1;
}

int LuaIndex(lua_State* L) {
  return LuaCall(L, "__index", [L] { return Index(L); });
}
int LuaNewIndex(lua_State* L) {
  return LuaCall(L, "__newindex", [L] { return NewIndex(L); });
}
int LuaToString(lua_State* L) {
  return LuaCall(L, "__tostring", [L] { return ToString(L); });
}
// Releases what the model owns when Lua collects the object; when no record is returned there is
// nothing to release.
int LuaGc(lua_State* L) {
  auto* tb = LuaFinalisedRecord<TightBindingDef>(L, kTightBindingTypeName);
  if (tb != nullptr) FreeTightBindingDef(tb);
  return 0;
}
int LuaNewTightBinding(lua_State* L) {
  return LuaCall(L, "NewTightBinding", [L] { return NewTightBinding(L); });
}

// ---- Index dictionaries ------------------------------------------------------------------

using Dictionary = std::vector<std::pair<std::string, std::vector<int>>>;

// Lists count numbers from first, step apart: Range(1, 3, 2) gives 1, 3, 5. A count of zero gives
// an empty list.
std::vector<int> Range(int first, int count, int step) {
  std::vector<int> v;
  for (int i = 0; i < count; ++i) v.push_back(first + i * step);
  return v;
}

// modes(p) lists the modes of orbital p; suffix follows every key.
template <class Modes>
void AddKeys(const TightBindingDef& tb, Modes modes, const char* suffix, Dictionary* d) {
  const CrystalStructureType& c = tb.Crystal;
  const int width = TightBindingNameWidth(c.NAtoms);
  char key[1024];
  // Keys are added from small to large: the orbitals of a shell, then the shell, then, after all
  // shells, the atom. Each larger key gathers the modes of the smaller ones, so an atom's list
  // runs in shell and orbital order.
  for (int i = 0; i < c.NAtoms; ++i) {
    const AtomType& atom = c.Atom[i];
    std::vector<int> atomModes;
    for (int j = 0; j < atom.NShell; ++j) {
      std::vector<int> shellModes;
      const int first = tb.FermionIndex != nullptr ? tb.FermionIndex[i][j] : 0;
      for (int o = 0; o < atom.shelldegeneracy[j]; ++o) {
        // The atom's index, counted from 0 and padded with zeros to a common width, starts each
        // key, as in 0_Ni_3d. It keeps atoms of the same name apart.
        std::snprintf(key, sizeof key, "%0*d%s%s%s%s%s%s%s", width, i, "_", atom.Name, "_", atom.ShellName[j],
                      "_", atom.OrbitalName[j][o], suffix);
        const std::vector<int> m = modes(first + o);
        d->emplace_back(key, m);
        shellModes.insert(shellModes.end(), m.begin(), m.end());
      }
      std::snprintf(key, sizeof key, "%0*d%s%s%s%s%s", width, i, "_", atom.Name, "_", atom.ShellName[j],
                    suffix);
      d->emplace_back(key, shellModes);
      atomModes.insert(atomModes.end(), shellModes.begin(), shellModes.end());
    }
    std::snprintf(key, sizeof key, "%0*d%s%s%s", width, i, "_", atom.Name, suffix);
    d->emplace_back(key, atomModes);
  }
}

// Fills one table in two ways: positions 1 to n hold the keys in order, and each key maps to its
// list of modes. The first part is needed because Lua does not keep an order for string keys.
void PushDictionary(lua_State* L, const Dictionary& d) {
  lua_createtable(L, static_cast<int>(d.size()), static_cast<int>(d.size()));
  int position = 1;
  for (const auto& entry : d) {
    lua_pushstring(L, entry.first.c_str());
    lua_rawseti(L, -2, position++);
    lua_pushstring(L, entry.first.c_str());
    lua_createtable(L, static_cast<int>(entry.second.size()), 0);
    for (size_t k = 0; k < entry.second.size(); ++k) {
      // The mode numbers themselves count from 0, although their places in the Lua list count from
      // 1.
      lua_pushinteger(L, entry.second[k]);
      lua_rawseti(L, -2, static_cast<int>(k + 1));
    }
    lua_rawset(L, -3);
  }
}

}  // namespace

const luaL_Reg TightBinding_meta[] = {{"__index", LuaIndex},
                                      {"__newindex", LuaNewIndex},
                                      {"__tostring", LuaToString},
                                      {"__gc", LuaGc},
                                      {nullptr, nullptr}};

const luaL_Reg TightBinding_functions[] = {{"NewTightBinding", LuaNewTightBinding}, {nullptr, nullptr}};

TightBindingDef* LuaPushNewTightBinding(lua_State* L) {
  TightBindingDef empty;
  // A new model starts with the 2Pi flag alone, which reads back as {"2Pi", "Angstrom",
  // "Absolute"}.
  empty.Crystal.Units = kUnits2Pi;
  return LuaPushRecord(L, empty, kTightBindingTypeName);
}

bool LuaIsTightBinding(lua_State* L, int index) {
  return luaL_isudata(L, index, kTightBindingTypeName);
}

TightBindingDef* LuaCheckTightBinding(lua_State* L, int index) {
  return LuaCheckRecord<TightBindingDef>(L, index, kTightBindingTypeName);
}

void lua_check(lua_State* L, int index, TightBindingDef& model) {
  model = LuaBorrowRecord<TightBindingDef>(L, index, kTightBindingTypeName);
}

void lua_push(lua_State* L, const TightBindingDef& model) {
  LuaPushRecord(L, model, kTightBindingTypeName);
}

// Without spin the mode number is the orbital number itself, so with NFermion 3 the key All lists
// 0, 1, 2.
int LuaPushIndicesDictFromTBWithoutSpin(lua_State* L, const TightBindingDef* model) {
  Dictionary d;
  d.emplace_back("All", Range(0, model->NFermion, 1));
  AddKeys(
      *model, [](int p) { return std::vector<int>{p}; }, "", &d);
  PushDictionary(L, d);
  return 1;
}

// With spin, orbital p takes two neighbouring modes: 2p for Dn and 2p + 1 for Up. NFermion counts
// orbitals without spin, so a value of 3 gives modes 0 to 5, with All_Dn as 0, 2, 4 and All_Up as
// 1, 3, 5.
int LuaPushIndicesDictFromTBWithSpin(lua_State* L, const TightBindingDef* model) {
  Dictionary d;
  d.emplace_back("All", Range(0, 2 * model->NFermion, 1));
  d.emplace_back("All_Dn", Range(0, model->NFermion, 2));
  d.emplace_back("All_Up", Range(1, model->NFermion, 2));
  // The three passes give the names without a suffix first, then all the _Dn names, then all the
  // _Up names. Orbital 2 is listed as 4, 5, then as 4 and then as 5.
  AddKeys(
      *model,
      [](int p) {
        return std::vector<int>{2 * p, 2 * p + 1};
      },
      "", &d);
  AddKeys(
      *model, [](int p) { return std::vector<int>{2 * p}; }, "_Dn", &d);
  AddKeys(
      *model, [](int p) { return std::vector<int>{2 * p + 1}; }, "_Up", &d);
  PushDictionary(L, d);
  return 1;
}
