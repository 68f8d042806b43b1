// Transformations of ORCA results: a fixed form for degenerate molecular orbitals, and the
// orthonormal basis of an energy window whose leading vectors are chosen orbitals of an atom.
#pragma once

#include <vector>

#include "core/CompactMatrix.h"
#include "interfaces/OrcaObject.h"

// Groups the orbitals whose energies lie within 1e-10 of the group's first, picks for each member
// the basis function of its largest coefficient (among those not yet picked in the group; the
// first of equal moduli, basis function 0 when none is non-zero) and replaces the group by the
// combinations G K that vanish at the functions picked for the other members, G from
// GaussEliminationTransformation. A lone orbital is thus multiplied by the sign of its largest
// coefficient. Coefficients below 1e-14 in modulus become 0. The matrix keeps its storage and
// flag. Throws std::invalid_argument when the record's energies do not cover the orbitals, and
// the standard exception of the elimination when a group's picked coefficients are singular.
void OrcaDiagonalizeDegenerateStates(OrcaObject& object);

// For the molecule A and its first atom alone B (whose basis functions are taken to be A's first
// ones), the orbitals of A with energies in [lower, upper] eV form the window W. The rows of T are
// an orthonormal basis of W (coefficients over W's orbitals): first the orbitals `indices`
// (0-based) of B as seen inside W, orthonormalised, then their complement. Returns
// H = T D T^T with D the diagonal of W's energies; elements below 2^-52 in modulus are set to 0
// in both. T must own nothing; it and H are fresh real matrices owning their storage.
//
// An empty window prints "Error in CorthogonalShells: ..." (upper bound below the lowest orbital,
// or lower index above upper index) and throws std::runtime_error with that text. Matrices that do
// not hold what the window takes (a missing or complex matrix, fewer orbitals than the window
// reaches, an atom with more basis functions than the molecule, an overlap smaller than the basis,
// an index beyond the atom's orbitals) throw std::invalid_argument with a text "Error in
// CorthogonalShells: ..." that says which. Nothing is left allocated after a throw.
CompactMatrixType CorthogonalShells(const OrcaObject& A, const OrcaObject& B, double lower, double upper,
                                    const std::vector<unsigned>& indices, CompactMatrixType* T);
