// The chemical elements: their symbols and atomic numbers.
#include "core/Elements.h"

#include <cstring>

namespace {

// Looks up an element symbol by linear search in a table whose order is the numbering, so an
// entry's index plus one is its atomic number and moving an entry renumbers elements.
const char* const kElements[] = {
    "H",  "He", "Li", "Be", "B",  "C",  "N",  "O",  "F",  "Ne", "Na", "Mg", "Al", "Si", "P",  "S",
    "Cl", "Ar", "K",  "Ca", "Sc", "Ti", "V",  "Cr", "Mn", "Fe", "Co", "Ni", "Cu", "Zn", "Ga", "Ge",
    "As", "Se", "Br", "Kr", "Rb", "Sr", "Y",  "Zr", "Nb", "Mo", "Tc", "Ru", "Rh", "Pd", "Ag", "Cd",
    "In", "Sn", "Sb", "Te", "I",  "Xe", "Cs", "Ba", "La", "Ce", "Pr", "Nd", "Pm", "Sm", "Eu", "Gd",
    "Tb", "Dy", "Ho", "Er", "Tm", "Yb", "Lu", "Hf", "Ta", "W",  "Re", "Os", "Ir", "Pt", "Au", "Hg",
    "Tl", "Pb", "Bi", "Po", "At", "Rn", "Fr", "Ra", "Ac", "Th", "Pa", "U",  "Np", "Pu", "Am", "Cm",
    "Bk", "Cf", "Es", "Fm", "Md", "No", "Lr", "Rf", "Db", "Sg", "Bh", "Hs", "Mt", "Ds", "Rg", "Cn"};
constexpr int kElementCount = sizeof(kElements) / sizeof(kElements[0]);
// Stops the build if an entry is lost or added; two swapped symbols would still pass.
static_assert(kElementCount == 112, "the table holds the elements 1 to 112");

}  // namespace

int AtomNameToNumber(const char* name) {
  if (name == nullptr) return 0;
  // "Fe" matches at index 25 and returns 26; 0 is free to mean no match because numbering starts
  // at 1.
  for (int z = 0; z < kElementCount; ++z)
    if (std::strcmp(name, kElements[z]) == 0) return z + 1;
  return 0;
}
