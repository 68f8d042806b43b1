// The built-in atom table of the atomic Hartree-Fock solver: charge, electron count, shells and
// open-shell coupling coefficients of the atoms H to Ca.
#pragma once

#include <string>

#include "radial/HartreeFockLoop.h"

namespace HartreeFock {

// Writes the atom of the symbol (exact, case-sensitive): Z, the electron count, the closed-shell
// list (replaced) and, for an atom with an open shell, the open-shell list (replaced) and a, b
// and f (the fractional occupation of the open shell). A closed-shell atom leaves the open list
// and a, b, f as they were. A shell (l, n) is the eigenvector n of symmetry l: (0,0) 1s, (0,1) 2s,
// (0,2) 3s, (0,3) 4s, (1,0) 2p, (1,1) 3p.
//
// Hydrogen is one open 1s electron (f = 1/2, a = 1, b = 2, as the other single s electrons): a
// closed 1s shell would hold two. An unknown symbol prints "Error in HartreeFock::InitializeAtom :
// Atom not found", changes nothing and gives 1; a known one gives 0.
int InitializeAtom(const std::string& name, int& Z, int& electrons, ShellList& closed, ShellList& open,
                   double& a, double& b, double& f);

}  // namespace HartreeFock
