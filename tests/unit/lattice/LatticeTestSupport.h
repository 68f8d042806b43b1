// Helpers of the lattice tests: atoms as comparable lists, atoms and crystals built in place,
// files written from text, and the lines of a printout.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/NumericHelpers.h"
#include "lattice/Atom.h"
#include "lattice/CrystalStructure.h"

using ShellList = std::vector<std::pair<std::string, std::vector<std::string>>>;

inline ShellList ShellsOf(const AtomType& atom) {
  ShellList shells;
  for (int j = 0; j < atom.NShell; ++j) {
    std::vector<std::string> orbitals;
    for (int k = 0; k < atom.shelldegeneracy[j]; ++k) orbitals.push_back(atom.OrbitalName[j][k]);
    shells.emplace_back(atom.ShellName[j], orbitals);
  }
  return shells;
}

// An atom with the given name, position and shells (each orbital list given explicitly).
inline AtomType MakeAtom(const char* name, double x, double y, double z, const ShellList& shells) {
  AtomType atom{};
  std::strncpy(atom.Name, name, sizeof atom.Name - 1);
  std::vector<std::string> names;
  std::vector<std::vector<std::string>> orbitals;
  for (const auto& shell : shells) {
    names.push_back(shell.first);
    orbitals.push_back(shell.second);
  }
  initAtom(atom, names, orbitals);
  atom.Position[0] = x;
  atom.Position[1] = y;
  atom.Position[2] = z;
  return atom;
}

// A crystal owning the given atoms, with the cell and units given; reciprocal cell computed.
inline CrystalStructureType MakeCrystal(const double cell[3][3], int units,
                                        const std::vector<AtomType>& atoms) {
  CrystalStructureType c{};
  std::memcpy(c.Cell, cell, sizeof c.Cell);
  c.Units = units;
  ReciprocalLatticeVector(c.Cell, c.ReciprocalCell, static_cast<unsigned>(units & kUnits2Pi));
  c.NAtoms = static_cast<int>(atoms.size());
  c.Atom = static_cast<AtomType*>(std::calloc(atoms.size() + 1, sizeof(AtomType)));
  if (!atoms.empty()) std::memcpy(static_cast<void*>(c.Atom), atoms.data(), atoms.size() * sizeof(AtomType));
  return c;
}

inline bool WriteText(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && written;
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The text cut after each of its lines but the last: every way a file can end early at a line end.
inline std::vector<std::string> TruncatedCopies(const std::string& text) {
  std::vector<std::string> copies;
  size_t end = 0;
  do {
    copies.push_back(text.substr(0, end));
    end = text.find('\n', end) + 1;  // 0 when no line end follows
  } while (end > 0 && end < text.size());
  return copies;
}

// The cell whose three vectors are infinite: a finite cluster.
inline void ClusterCell(double cell[3][3]) {
  const double inf = std::numeric_limits<double>::infinity();
  for (int i = 0; i < 3; ++i)
    for (int m = 0; m < 3; ++m) cell[i][m] = i == m ? inf : 0;
}
