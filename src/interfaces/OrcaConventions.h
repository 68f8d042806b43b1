// The text and number conventions of ORCA output files: ignored lines, number lists, basis-function
// labels turned into the system's orbital names, the normalisation of primitive Gaussians and the
// phase factors between ORCA's real harmonics and ours.
#pragma once

#include <string>
#include <vector>

// Hartree to eV, the unit of the orbital energies.
constexpr double kOrcaHartreeToEV = 27.211391239;

// True for a line that carries no data in any section: empty (or blank), a heading or a
// separator ("# Basis set for element", "NewGTO", "CARTESIAN COORDINATES", "MASS",
// "OVERLAP MATRIX", "MOLECULAR ORBITALS", "---"), or a line whose first character is '*'.
bool isOrcaLineIgnored(const std::string& line);

// The white-space separated decimal numbers at the start of the text, up to the first item that
// is not a number as a whole.
std::vector<double> stringToDoubleVec(const std::string& text);

// The real-harmonic index m of the rest of a label after its shell letter: "" and "z" 0, "x" 1,
// "y" -1, "xy" -2, "yz" -1, "z2" 0, "xz" 1, "x2y2" 2, otherwise the leading integer ("+2" 2,
// "-3" -3). Text without one throws std::invalid_argument.
int stringToLz(const std::string& text);

// The system's name of an ORCA label such as "0Fe  3dx2y2": atom index, element, shell number,
// shell letter and m, as 0_Fe_3d2. A label without these parts throws a standard exception.
std::string normalizedOrcaOrbname(const std::string& label);

// The factor N that makes N r^l exp(-a r^2) normalised with the angular part of ORCA's
// convention: sqrt(4 pi) (2a/pi)^(3/4) (4a)^(l/2) / sqrt((2l+1)!!).
double OrcaGaussianNormfactor(double exponent, unsigned l);

// The factor that turns ORCA's sign and scale of a real harmonic into ours, selected by the tail
// of the name from its last character that is not a sign or a digit: f-3 and f3 give -1; g-4,
// g-3, g3 and g4 give -1/sqrt(3); g-2 .. g2 give 1/sqrt(3); every other tail 1.
double OrcaPhaseConventionFactor(const std::string& name);
