// AtomType: the builders from names, the atom text record, copies and release.
#include "lattice/Atom.h"

#include <cstdlib>
#include <cstring>

#include "angular/OrbitalNames.h"
#include "core/Elements.h"
#include "core/Failure.h"
#include "core/TextHelpers.h"
#include "lattice/LatticeText.h"

namespace {

// A shell of more orbitals than 16-bit orbital numbers can count is a garbled record.
constexpr int kMaxShellOrbitals = 65535;

// A 256-byte buffer holding the text cut to 255 characters; null when memory runs out.
char* NameBuffer(const std::string& text) {
  // strncpy writes no terminator when it cuts the text, so the last zeroed byte provides it: of
  // 300 characters, 255 are kept and byte 256 stays zero.
  char* buffer = static_cast<char*>(std::calloc(256, 1));
  if (buffer != nullptr) std::strncpy(buffer, text.c_str(), 255);
  return buffer;
}

// A block of exactly the text's length; null when memory runs out.
char* ExactCopy(const char* text) {
  const size_t n = std::strlen(text) + 1;
  char* copy = static_cast<char*>(std::malloc(n));
  if (copy != nullptr) std::memcpy(copy, text, n);
  return copy;
}

// The three shell arrays of n shells, zeroed, so that FreeAtomType can release a half-built
// atom. False when memory runs out (the atom then owns nothing).
bool AllocateShells(AtomType& atom, int n) {
  // The old pointers are overwritten, not freed, so the atom must own nothing on entry. Zero
  // shells is a valid result with all three arrays null.
  atom.NShell = n;
  atom.ShellName = nullptr;
  atom.shelldegeneracy = nullptr;
  atom.OrbitalName = nullptr;
  if (n == 0) return true;
  atom.ShellName = static_cast<char**>(std::calloc(n, sizeof(char*)));
  atom.shelldegeneracy = static_cast<int*>(std::calloc(n, sizeof(int)));
  atom.OrbitalName = static_cast<char***>(std::calloc(n, sizeof(char**)));
  if (atom.ShellName != nullptr && atom.shelldegeneracy != nullptr && atom.OrbitalName != nullptr)
    return true;
  // Works with any subset of the three allocations, since FreeAtomType checks each array before
  // looking inside it.
  FreeAtomType(&atom);
  return false;
}

// Shell j with its name and orbitals in 256-byte buffers; false when memory runs out.
bool FillShell(AtomType& atom, int j, const std::string& shell, const std::vector<std::string>& orbitals) {
  const int n = static_cast<int>(orbitals.size());
  atom.ShellName[j] = NameBuffer(shell);
  // At least one element is requested because calloc of zero may return null, which would be
  // mistaken for lack of memory.
  atom.OrbitalName[j] = static_cast<char**>(std::calloc(n > 0 ? n : 1, sizeof(char*)));
  if (atom.ShellName[j] == nullptr || atom.OrbitalName[j] == nullptr) return false;
  // Recorded before the names are filled, so that a failure midway lets FreeAtomType visit all n
  // slots; those not reached are null, which free accepts.
  atom.shelldegeneracy[j] = n;
  for (int k = 0; k < n; ++k)
    if ((atom.OrbitalName[j][k] = NameBuffer(orbitals[k])) == nullptr) return false;
  return true;
}

// The orbital names made up from the number of states d of a shell.
std::vector<std::string> MadeUpOrbitals(int d, bool withSpin) {
  std::vector<std::string> names;
  char text[64];
  for (int k = 0; k < d; ++k) {
    if (withSpin) {
      // Orbitals come in Dn, Up pairs sharing one m, in integer arithmetic: d = 6 gives k / 2 = 0,
      // 0, 1, 1, 2, 2 minus (3 - 1) / 2 = 1, so m runs -1, -1, 0, 0, 1, 1.
      const int m = k / 2 - (d / 2 - 1) / 2;
      std::snprintf(text, sizeof text, "%f%s", static_cast<double>(m), k % 2 == 0 ? "_Dn" : "_Up");
    } else {
      // Dividing by 2.0 keeps half-integers: d = 5 gives -2 to 2, while d = 2 gives -0.5 and 0.5.
      std::snprintf(text, sizeof text, "%f", k - (d - 1) / 2.0);
    }
    names.push_back(text);
  }
  return names;
}

}  // namespace

// Name must be set beforehand, as Z is looked up from it, and Position is reset to the origin. An
// empty orbitals list asks for made-up names; otherwise there must be one list per shell, and an
// empty list in it means a shell without orbitals.
int initAtom(AtomType& atom, const std::vector<std::string>& shells,
             const std::vector<std::vector<std::string>>& orbitals, bool withSpin) {
  atom.Z = AtomNameToNumber(atom.Name);
  atom.Position[0] = atom.Position[1] = atom.Position[2] = 0;
  const int n = static_cast<int>(shells.size());
  if (!orbitals.empty() && orbitals.size() != shells.size()) {
    // Gives the refused atom null arrays and no shells, so FreeAtomType can still be called on it
    // even if its fields were never set.
    AllocateShells(atom, 0);
    return FailureIn(1, "initAtom", "%zu orbital lists for %d shells of atom %s", orbitals.size(), n,
                     atom.Name);
  }
  if (!AllocateShells(atom, n))
    return FailureIn(1, "initAtom", "no memory for the shells of atom %s", atom.Name);
  for (int j = 0; j < n; ++j) {
    // Stays empty for an unnamed shell or one without a positive multiplicity, which is then
    // stored with degeneracy 0.
    std::vector<std::string> madeUp;
    if (orbitals.empty() && !shells[j].empty()) {
      // An empty text is no orbital name, and the name readers refuse it by throwing.
      const int d = orbToMultiplicity(shells[j], withSpin);
      if (d > 0) madeUp = MadeUpOrbitals(d, withSpin);
    }
    if (!FillShell(atom, j, shells[j], orbitals.empty() ? madeUp : orbitals[j])) {
      FreeAtomType(&atom);
      return FailureIn(1, "initAtom", "no memory for the shells of atom %s", atom.Name);
    }
  }
  return 0;
}

int initAtom(AtomType& atom, const std::vector<std::string>& shells,
             const std::vector<std::vector<std::string>>& orbitals) {
  return initAtom(atom, shells, orbitals, false);
}

// The record is built in a local atom and assigned at the very end, so a failed read leaves *atom
// as it was. The assignment passes on the array pointers without freeing what *atom held before.
int StreamReadAtom(AtomType* atom, FILE* stream) {
  if (atom == nullptr || stream == nullptr)
    return FailureIn(1, "StreamReadAtom", "no atom or no stream given");
  LatticeTextReader r(stream, "StreamReadAtom");
  AtomType read{};
  if (!r.Word(read.Name, "the name of an atom")) return 1;
  const std::string of = std::string(" of atom ") + read.Name;
  if (!r.Int(&read.Z, "the atomic number" + of)) return 1;
  for (int m = 0; m < 3; ++m)
    if (!r.Double(&read.Position[m], "coordinate " + std::to_string(m + 1) + of)) return 1;
  r.SkipRestOfLine();
  int n = 0;
  if (!r.Count(&n, "the number of shells" + of)) return 1;
  // Read before anything is allocated, so that a garbled count costs no more than the file holds.
  std::vector<std::vector<std::string>> orbitals;
  for (int j = 0; j < n; ++j) {
    int d = 0;
    const std::string what = "the degeneracy of shell " + std::to_string(j + 1) + of;
    if (!r.Count(&d, what)) return 1;
    if (d > kMaxShellOrbitals)
      return FailureIn(1, "StreamReadAtom", "%s is %d, more than %d", what.c_str(), d, kMaxShellOrbitals);
    // Only the degeneracies come from the file, so each orbital is an empty string whose sole
    // purpose is to make the list d long; the shell names below are empty too.
    orbitals.emplace_back(static_cast<size_t>(d));
  }
  r.SkipRestOfLine();
  // Saved because initAtom derives Z from the name and zeroes the position, which would discard
  // the values just read.
  const double position[3] = {read.Position[0], read.Position[1], read.Position[2]};
  const int z = read.Z;
  if (initAtom(read, std::vector<std::string>(n), orbitals) != 0)
    return Failure(1, "malloc failed for O->shelldegeneracy in StreamReadAtom\n");
  read.Z = z;
  std::memcpy(read.Position, position, sizeof position);
  *atom = read;
  return 0;
}

int FileReadAtom(AtomType* atom, const char* path) {
  return ReadLatticeFile("FileReadAtom", path, "atom", [&](FILE* f) { return StreamReadAtom(atom, f); });
}

int ReadAtom(AtomType* atom) {
  return StreamReadAtom(atom, stdin);
}

// A deep copy: dst shares no memory with src afterwards. Earlier arrays of dst are overwritten
// without being freed, so it must own nothing and must not be src itself. Copied names have blocks
// of their exact length, unlike the 256-byte buffers of initAtom, so they cannot be lengthened in
// place.
int CopyAtomType(const AtomType* src, AtomType* dst) {
  std::memcpy(dst->Name, src->Name, sizeof dst->Name);
  dst->Z = src->Z;
  std::memcpy(dst->Position, src->Position, sizeof dst->Position);
  if (!AllocateShells(*dst, src->NShell))
    return FailureIn(1, "CopyAtomType", "no memory for atom %s", src->Name);
  for (int j = 0; j < src->NShell; ++j) {
    const int n = src->shelldegeneracy[j];
    dst->ShellName[j] = ExactCopy(src->ShellName[j]);
    dst->OrbitalName[j] = static_cast<char**>(std::calloc(n > 0 ? n : 1, sizeof(char*)));
    bool ok = dst->ShellName[j] != nullptr && dst->OrbitalName[j] != nullptr;
    // Set only once the name array exists; until then the zero from calloc keeps FreeAtomType from
    // visiting orbital slots.
    if (ok) dst->shelldegeneracy[j] = n;
    for (int k = 0; ok && k < n; ++k)
      ok = (dst->OrbitalName[j][k] = ExactCopy(src->OrbitalName[j][k])) != nullptr;
    if (!ok) {
      FreeAtomType(dst);
      return FailureIn(1, "CopyAtomType", "no memory for atom %s", src->Name);
    }
  }
  return 0;
}

// Inner names go first, while NShell and the degeneracies that bound the loops are still readable.
// Nulling the pointers and NShell at the end makes a second call harmless, and missing arrays of a
// half-built atom are skipped.
int FreeAtomType(AtomType* atom) {
  for (int j = 0; j < atom->NShell; ++j) {
    if (atom->ShellName != nullptr) std::free(atom->ShellName[j]);
    if (atom->OrbitalName == nullptr || atom->OrbitalName[j] == nullptr) continue;
    const int n = atom->shelldegeneracy != nullptr ? atom->shelldegeneracy[j] : 0;
    for (int k = 0; k < n; ++k) std::free(atom->OrbitalName[j][k]);
    std::free(atom->OrbitalName[j]);
  }
  std::free(atom->ShellName);
  std::free(atom->shelldegeneracy);
  std::free(atom->OrbitalName);
  atom->ShellName = nullptr;
  atom->shelldegeneracy = nullptr;
  atom->OrbitalName = nullptr;
  atom->NShell = 0;
  return 0;
}

// Shells and Z are not compared. Coordinates must match exactly, so positions that differ only by
// rounding count as different atoms.
int QAtomsEqual(AtomType a, AtomType b) {
  return std::strcmp(a.Name, b.Name) == 0 && a.Position[0] == b.Position[0] &&
                 a.Position[1] == b.Position[1] && a.Position[2] == b.Position[2]
             ? 1
             : 0;
}

// Groups neighbouring names only: each is compared with the last site and its last shell, so
// orbitals of one atom must be listed together. Index 0, then 1, then 0 again yields three atoms.
// Every returned atom owns its arrays and needs FreeAtomType.
std::vector<AtomType> OrbsToAtoms(const std::vector<std::string>& names, bool withSpin) {
  struct Site {
    unsigned index;
    std::string name;
    std::vector<std::string> shells;
    std::vector<std::vector<std::string>> orbitals;
  };
  std::vector<Site> sites;
  for (const std::string& full : names) {
    unsigned index = 0, n = 0;
    std::string element, letter;
    int lz = 0;
    deconstructOrbname(full, index, element, n, letter, lz);
    if (sites.empty() || sites.back().index != index || sites.back().name != element)
      sites.push_back(Site{index, element, {}, {}});
    Site& site = sites.back();
    // The shell name joins n and the letter, as in 3 and d giving "3d"; without a letter n is
    // dropped and the name is empty.
    const std::string shell = letter.empty() ? std::string() : std::to_string(n) + letter;
    if (site.shells.empty() || site.shells.back() != shell) {
      site.shells.push_back(shell);
      site.orbitals.emplace_back();
    }
    site.orbitals.back().push_back(std::to_string(lz));
  }
  std::vector<AtomType> atoms;
  for (const Site& site : sites) {
    AtomType atom{};
    // The atom is zeroed, so a cut name stays terminated. It has to be in place before initAtom,
    // which looks up Z from it.
    std::strncpy(atom.Name, site.name.c_str(), sizeof atom.Name - 1);
    initAtom(atom, site.shells, site.orbitals, withSpin);
    // Copies the struct with its pointers, so the arrays now belong to the vector's entry and the
    // local atom must not be freed.
    atoms.push_back(atom);
  }
  return atoms;
}

std::vector<AtomType> OrbsToAtoms(const std::vector<std::string>& names) {
  return OrbsToAtoms(names, false);
}
