// The atom table of the atomic Hartree-Fock solver.
#include "radial/AtomTable.h"

#include <cstddef>

#include "core/Failure.h"

namespace HartreeFock {

namespace {

// One table row. The open shell is described by a, b and f, which carry meaning only when open is
// not empty.
struct Atom {
  const char* name;
  int Z;
  ShellList closed;
  ShellList open;  // empty: a closed-shell atom
  double a, b, f;
};

// The closed shells up to 2s, 2p, 3s and 3p in the order of the table.
const ShellList kHe = {{0, 0}};
const ShellList kBe = {{0, 0}, {0, 1}};
const ShellList kNe = {{0, 0}, {0, 1}, {1, 0}};
const ShellList kMg = {{0, 0}, {0, 1}, {0, 2}, {1, 0}};
const ShellList kAr = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}};

// Each row must add up to a neutral atom: a closed shell of symmetry l holds 2(2l+1) electrons,
// and the open one holds f times that. For S, kMg gives 2+2+2+6 = 12 and 2/3 of 6 gives 4,
// together 16.
const Atom kAtoms[] = {
    {"H", 1, {}, {{0, 0}}, 1, 2, 0.5},
    {"He", 2, kHe, {}, 0, 0, 0},
    {"Li", 3, kHe, {{0, 1}}, 1, 2, 0.5},
    {"Be", 4, kBe, {}, 0, 0, 0},
    {"B", 5, kBe, {{1, 0}}, 0, 0, 1.0 / 6},
    {"C", 6, kBe, {{1, 0}}, 0.75, 1.5, 1.0 / 3},
    {"N", 7, kBe, {{1, 0}}, 1, 2, 0.5},
    {"O", 8, kBe, {{1, 0}}, 0.9375, 1.125, 2.0 / 3},
    {"F", 9, kBe, {{1, 0}}, 0.96, 0.96, 5.0 / 6},
    {"Ne", 10, kNe, {}, 0, 0, 0},
    {"Na", 11, kNe, {{0, 2}}, 1, 2, 0.5},
    {"Mg", 12, kMg, {}, 0, 0, 0},
    {"Al", 13, kMg, {{1, 1}}, 0, 0, 1.0 / 6},
    {"Si", 14, kMg, {{1, 1}}, 0.75, 1.5, 1.0 / 3},
    {"P", 15, kMg, {{1, 1}}, 1, 2, 0.5},
    {"S", 16, kMg, {{1, 1}}, 0.9375, 1.125, 2.0 / 3},
    {"Cl", 17, kMg, {{1, 1}}, 0.96, 0.96, 5.0 / 6},
    {"Ar", 18, kAr, {}, 0, 0, 0},
    {"K", 19, kAr, {{0, 3}}, 1, 2, 0.5},
    {"Ca", 20, {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {0, 3}}, {}, 0, 0, 0},
};

}  // namespace

int InitializeAtom(const std::string& name, int& Z, int& electrons, ShellList& closed, ShellList& open,
                   double& a, double& b, double& f) {
  for (const Atom& atom : kAtoms) {
    if (name != atom.name) continue;
    Z = atom.Z;
    // The table describes neutral atoms, so the electron count equals the charge.
    electrons = atom.Z;
    closed = atom.closed;
    // The zeros in closed-shell rows are placeholders and never reach the caller.
    if (!atom.open.empty()) {
      open = atom.open;
      a = atom.a;
      b = atom.b;
      f = atom.f;
    }
    return 0;
  }
  // Reached only when no symbol matched; outputs are written after a match, so here they still
  // hold the caller's values.
  return Failure(1, "Error in HartreeFock::InitializeAtom : Atom not found\n");
}

}  // namespace HartreeFock
