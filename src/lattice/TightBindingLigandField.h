// The extended ligand field of a finite tight-binding cluster: the chosen atom's orbitals moved
// to the front, the cluster's Hamiltonian at k = 0 reduced to that atom's shell plus a few
// ligand shells, and the reduced model with one atom per shell.
#pragma once

#include <string>
#include <vector>

#include "core/CompactMatrix.h"
#include "lattice/TightBindingDef.h"

// The model with the orbitals of every atom equal to atom (same name, same position) first and
// the other atoms after them in model order; P (owning nothing on entry) the permutation, new
// orbitals in the rows and the model's in the columns. 0, or 1 after a message when no atom of
// the model equals atom (sorted and P then own nothing).
int sortTbAtomToFirstPosition(const TightBindingDef& model, const AtomType& atom, TightBindingDef* sorted,
                              CompactMatrixType* P);

// Orbital names of the reduced model from its shell names ("unchanged_d", "Lval1_d", ...): each
// shell followed by its lz values, except a shell of an even number m of states, which gets
// m names, its shell name followed by 0 .. m - 1 (the lz rule would give one fewer).
std::vector<std::string> extendedLigandFieldOrbitalNames(const std::vector<std::string>& shells);

// The reduction of a finite cluster around atom (one shell of c orbitals): at most d filled and
// e empty ligand shells. reduced (owning nothing on entry) gets the model of the atoms
// "unchanged", "Lval1", ..., "Lcon1", ... at the origin, each with one shell; T the
// transformation from the given model's orbitals (rows the new orbitals). 0, or 1 after a
// message (an atom that is not in the model, not of one shell, or the reduction failing;
// reduced and T then own nothing).
int extendedLigandFieldForTightBinding(const TightBindingDef& model, const AtomType& atom, unsigned d,
                                       unsigned e, bool hasSpin, TightBindingDef* reduced,
                                       CompactMatrixType* T);
