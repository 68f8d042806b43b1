// Tabulated atomic spin-orbit coupling constants (eV) of the 3d and 2p shells of the elements
// K to Zn, chosen by the number of electrons in the 3d shell.
#pragma once

#include <string>

// The 3d constant of the atom with n electrons in its 3d shell; 0 after a message for an atom
// outside K .. Zn (symbols are case-sensitive) or an occupation the table lacks.
double lsdCouplingConstant(std::string name, unsigned n);
// The 2p constant of the atom with n electrons in its 3d shell; 0 after a message likewise.
double lspCouplingConstant(std::string name, unsigned n);
