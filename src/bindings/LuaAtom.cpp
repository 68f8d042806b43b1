// The script forms of atoms: readers (plain and with a reference crystal) and pushers.
#include "bindings/LuaAtom.h"

#include <cstring>
#include <new>
#include <string>

#include "script/LuaArrays.h"
#include "script/LuaCall.h"
#include "script/LuaConvert.h"

namespace {

// Used for the position lookup in LuaReadAtomWithDefault; names are compared exactly there.
constexpr double kFindTolerance = 1e-4;

// Shells as the script gives them, before anything is allocated.
struct Shells {
  // The two vectors run in parallel: orbitals[i] belongs to names[i]. Each reader appends to both
  // together, so their lengths agree when BuildAtom hands them to initAtom.
  std::vector<std::string> names;
  std::vector<std::vector<std::string>> orbitals;
};

// Element key of the table at the absolute index as a text cut to 255 characters; anything
// but a string or a number raises the interpreter's argument error.
std::string ReadText(lua_State* L, int table, int key) {
  lua_rawgeti(L, table, key);
  std::string text = LuaCheckLString(L, lua_gettop(L));
  lua_pop(L, 1);
  // A longer text is cut without a message, so two names that differ only after character 255
  // become the same name.
  if (text.size() > 255) text.resize(255);
  return text;
}

// The three numbers of element 2 of the description at the absolute index.
void ReadPosition(lua_State* L, int table, const std::string& name, double position[3]) {
  lua_rawgeti(L, table, 2);
  // The name is needed only for the message, which is why callers read element 1 before the
  // position.
  const std::vector<double> xyz = luaL_checkarray_double(L, lua_gettop(L));
  if (xyz.size() != 3)
    ThrowScriptError("Error ReadAtom position of atom %s should be a list of 3 numbers\n", name.c_str());
  lua_pop(L, 1);
  for (int m = 0; m < 3; ++m) position[m] = xyz[m];
}

// The shell {name, {orbital, ...}} at the absolute index, shell number i of the atom described
// by where (its name, or its name and position).
void ReadFullShell(lua_State* L, int entry, int i, const std::string& where, Shells& shells) {
  if (!lua_istable(L, entry) || lua_rawlen(L, entry) != 2)
    ThrowScriptError(
        "Error ReadAtom shell %d of atom %s should be a list containing the name and a list of orbitals\n", i,
        where.c_str());
  const std::string name = ReadText(L, entry, 1);
  lua_rawgeti(L, entry, 2);
  const int list = lua_gettop(L);
  if (!lua_istable(L, list))
    ThrowScriptError(
        "Error ReadAtom shell %s(%d) of atom %s should be a list containing the name and a list of "
        "orbitals\n",
        name.c_str(), i, where.c_str());
  // The orbitals are gathered in a local list and the shell is added only after the last one was
  // read, so an error halfway leaves no name without its orbitals. An empty orbital list is
  // accepted and gives a shell with no orbitals.
  std::vector<std::string> orbitals;
  const int n = static_cast<int>(lua_rawlen(L, list));
  for (int k = 1; k <= n; ++k) orbitals.push_back(ReadText(L, list, k));
  lua_pop(L, 1);
  shells.names.push_back(name);
  shells.orbitals.push_back(std::move(orbitals));
}

// Shell j of a reference atom, names copied.
void AddReferenceShell(const AtomType& reference, int j, Shells& shells) {
  // The names become strings of their own here, so the new atom shares no text with the reference.
  shells.names.push_back(reference.ShellName[j]);
  std::vector<std::string> orbitals;
  for (int k = 0; k < reference.shelldegeneracy[j]; ++k) orbitals.push_back(reference.OrbitalName[j][k]);
  shells.orbitals.push_back(std::move(orbitals));
}

// Fills the empty record; a failed allocation becomes the script's out-of-memory error.
void BuildAtom(AtomType* atom, const std::string& name, const double position[3], const Shells& shells) {
  // The record is built in a local and assigned to the caller's only at the end, so a failed
  // allocation leaves the caller's record untouched. The zero initialisation also supplies the
  // terminator that strncpy omits when the name fills the buffer.
  AtomType built{};
  std::strncpy(built.Name, name.c_str(), sizeof built.Name - 1);
  if (initAtom(built, shells.names, shells.orbitals) != 0) throw std::bad_alloc();
  for (int m = 0; m < 3; ++m) built.Position[m] = position[m];
  *atom = built;
}

// Expects the receiving table on top of the stack and leaves it there; after the push the table
// sits at -2, and the assignment pops the text.
void PushText(lua_State* L, const char* text, int key) {
  lua_pushstring(L, text);
  lua_rawseti(L, -2, key);
}

void PushPosition(lua_State* L, const AtomType& atom) {
  lua_createtable(L, 3, 0);
  for (int m = 0; m < 3; ++m) {
    lua_pushnumber(L, atom.Position[m]);
    lua_rawseti(L, -2, m + 1);
  }
}

// Leaves the new list on top for the caller to store. Orbital k of the record becomes entry k + 1
// of the list.
void PushOrbitals(lua_State* L, const AtomType& atom, int j) {
  lua_createtable(L, atom.shelldegeneracy[j], 0);
  for (int k = 0; k < atom.shelldegeneracy[j]; ++k) PushText(L, atom.OrbitalName[j][k], k + 1);
}

}  // namespace

void LuaReadAtom(lua_State* L, int index, AtomType* atom) {
  // A relative index such as the -1 passed by the list reader would name another value as soon as
  // the reads below push something.
  index = lua_absindex(L, index);
  if (!lua_istable(L, index) || lua_rawlen(L, index) != 3)
    ThrowScriptError("Error ReadAtom expects a list of the form {Name, Position, {Shell1, Shell2, ...}}\n");
  const std::string name = ReadText(L, index, 1);
  double position[3];
  ReadPosition(L, index, name, position);
  lua_rawgeti(L, index, 3);
  const int list = lua_gettop(L);
  if (!lua_istable(L, list))
    ThrowScriptError("Error ReadAtom shells of atom %s should be a list of shells\n", name.c_str());
  // All script values are collected here first and BuildAtom runs last, so a malformed shell
  // raises its error before any of the atom's arrays exist.
  Shells shells;
  const int n = static_cast<int>(lua_rawlen(L, list));
  // An empty list is valid and gives an atom without shells. The 1-based i is also the shell
  // number in the messages.
  for (int i = 1; i <= n; ++i) {
    lua_rawgeti(L, list, i);
    ReadFullShell(L, lua_gettop(L), i, name, shells);
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  BuildAtom(atom, name, position, shells);
}

void lua_check(lua_State* L, int index, AtomType& atom) {
  LuaReadAtom(L, index, &atom);
}

void lua_check(lua_State* L, int index, AtomType*& atom) {
  // The pointer itself is not changed and no record is made for it, so it must already designate
  // an empty one.
  LuaReadAtom(L, index, atom);
}

void lua_check(lua_State* L, int index, std::vector<AtomType>& atoms) {
  index = lua_absindex(L, index);
  atoms.clear();
  // Any other value counts as one element, so the loop runs once and LuaReadAtom raises its usual
  // error. An empty table gives an empty vector.
  const int n = lua_istable(L, index) ? static_cast<int>(lua_rawlen(L, index)) : 1;
  try {
    for (int i = 1; i <= n; ++i) {
      AtomType atom{};
      if (lua_istable(L, index)) {
        lua_rawgeti(L, index, i);
        LuaReadAtom(L, -1, &atom);
        lua_pop(L, 1);
      } else {
        LuaReadAtom(L, index, &atom);
      }
      atoms.push_back(atom);
    }
  } catch (...) {
    // The arrays of the atoms must be released before clear drops the records that lead to them.
    // The error then travels on unchanged.
    for (AtomType& atom : atoms) FreeAtomType(&atom);
    atoms.clear();
    throw;
  }
}

// The outer table stays on the stack while its three entries are stored, which makes it the one
// result. LuaReadAtom accepts this form again.
int LuaPushAtom(lua_State* L, const AtomType* atom) {
  lua_createtable(L, 3, 0);
  PushText(L, atom->Name, 1);
  PushPosition(L, *atom);
  lua_rawseti(L, -2, 2);
  lua_createtable(L, atom->NShell, 0);
  for (int j = 0; j < atom->NShell; ++j) {
    lua_createtable(L, 2, 0);
    PushText(L, atom->ShellName[j], 1);
    PushOrbitals(L, *atom, j);
    // Two tables are closed in turn: this line stores the orbital list as entry 2 of the shell,
    // the next stores the shell in the shell list.
    lua_rawseti(L, -2, 2);
    lua_rawseti(L, -2, j + 1);
  }
  lua_rawseti(L, -2, 3);
  return 1;
}

void lua_push(lua_State* L, const AtomType& atom) {
  LuaPushAtom(L, &atom);
}

void lua_push(lua_State* L, const AtomType* atom) {
  LuaPushAtom(L, atom);
}

// Leaves one table on the stack. It has named fields only, so its raw length is 0 and LuaReadAtom,
// which wants 3, does not accept it.
void lua_push_AtomMap(lua_State* L, const AtomType& atom) {
  lua_newtable(L);
  lua_pushstring(L, atom.Name);
  lua_setfield(L, -2, "Name");
  PushPosition(L, atom);
  lua_setfield(L, -2, "Position");
  lua_createtable(L, atom.NShell, 0);
  for (int j = 0; j < atom.NShell; ++j) {
    lua_newtable(L);
    lua_pushstring(L, atom.ShellName[j]);
    lua_setfield(L, -2, "Name");
    PushOrbitals(L, atom, j);
    lua_setfield(L, -2, "States");
    lua_rawseti(L, -2, j + 1);
  }
  lua_setfield(L, -2, "Shells");
}

void LuaReadAtomWithDefault(lua_State* L, AtomType* atom, CrystalStructureType* reference, int* foundIndex) {
  const int index = lua_gettop(L);
  // A value that is not a table counts as 0 entries and is refused with the same message as a
  // table of the wrong length.
  const size_t entries = lua_istable(L, index) ? lua_rawlen(L, index) : 0;
  if (entries != 2 && entries != 3)
    ThrowScriptError(
        "Error ReadAtom expects a list of the form {Name, Position, {Shell1, Shell2, ...}} or {Name, "
        "Position}\n");
  const std::string name = ReadText(L, index, 1);
  double position[3];
  ReadPosition(L, index, name, position);
  // A search key holding only name and position. It has no arrays, so it needs no release on any
  // way out.
  AtomType probe{};
  std::strncpy(probe.Name, name.c_str(), sizeof probe.Name - 1);
  for (int m = 0; m < 3; ++m) probe.Position[m] = position[m];
  // The search runs for both forms, since the caller gets the index even when every shell is
  // written out in full.
  const int found = FindAtomPosModulusUnitCell(&probe, reference, kFindTolerance);
  *foundIndex = found;
  const char* const label = name.c_str();
  const double x = position[0], y = position[1], z = position[2];
  const char* const noDefault =
      "Atom is not in the refference structure so I can't set the shells and orbitals to default\n";

  Shells shells;
  // The position must match before the name is looked up: a name known to the reference is still
  // refused at a position the search does not find.
  if (entries == 2) {
    if (found == kAtomNotFound)
      ThrowScriptError("Error Atom %s not found at position %f %f %f in tight binding object\n", label, x, y,
                       z);
    // By name: the first atom of that name, which need not be the one found.
    const AtomType* same = nullptr;
    for (int i = 0; i < reference->NAtoms && same == nullptr; ++i)
      if (std::strcmp(reference->Atom[i].Name, probe.Name) == 0) same = &reference->Atom[i];
    if (same == nullptr)
      ThrowScriptError(
          "Found atom with label %s at position %f %f %f, but without a definition of shells and orbitals\n "
          "%s",
          label, x, y, z, noDefault);
    for (int j = 0; j < same->NShell; ++j) AddReferenceShell(*same, j, shells);
    BuildAtom(atom, name, position, shells);
    return;
  }

  lua_rawgeti(L, index, 3);
  const int list = lua_gettop(L);
  if (!lua_istable(L, list))
    ThrowScriptError("Error ReadAtom shells of atom %s at position %f %f %f, should be a list of shells\n",
                     label, x, y, z);
  // A huge coordinate can print hundreds of digits; snprintf then cuts the text, which only
  // shortens the message.
  char where[512];
  std::snprintf(where, sizeof where, "%s at position %f %f %f", label, x, y, z);
  const int n = static_cast<int>(lua_rawlen(L, list));
  for (int i = 1; i <= n; ++i) {
    lua_rawgeti(L, list, i);
    const int entry = lua_gettop(L);
    // Both kinds of entry may be mixed in one list, as in {"2p", {"3d", {"a", "b"}}}, and the
    // shells keep the order of the list.
    if (lua_istable(L, entry)) {
      ReadFullShell(L, entry, i, where, shells);
    } else {
      const std::string shell = ReadText(L, list, i);
      if (found == kAtomNotFound)
        ThrowScriptError("Found atom with label %s but without a definition of shells and orbitals\n %s",
                         label, noDefault);
      // Indexing with found is valid only after the test above. Unlike the two-entry form, this
      // takes the atom at the matching position, not the first one of that name.
      const AtomType& known = reference->Atom[found];
      int j = 0;
      while (j < known.NShell && shell != known.ShellName[j]) ++j;
      if (j == known.NShell)
        ThrowScriptError(
            "Found atom with label %s and shell with label %s but without a definition of orbitals\n Shell "
            "of atom is "
            "not in the refference structure so I can't set the shells and orbitals to default\n",
            label, shell.c_str());
      AddReferenceShell(known, j, shells);
    }
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  BuildAtom(atom, name, position, shells);
}
