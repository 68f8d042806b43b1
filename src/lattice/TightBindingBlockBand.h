// Block band reduction of a finite tight-binding cluster seen from a list of its atoms: the chain
// of hoppings from those atoms' orbitals outwards, as a new model of ligand atoms.
#pragma once

#include <vector>

#include "core/CompactMatrix.h"
#include "lattice/TightBindingDef.h"

// The starting block: one row per orbital of the listed atoms (atoms, shells, orbitals in
// order) with a 1 at the first model orbital of an atom of the same name within 0.001 in each
// coordinate, a shell of the same name and an orbital of the same name. start owns nothing on
// entry. 0; 2 with *missing the 0-based number of the first listed orbital that matches none
// (start then owns nothing); 1 after a message when memory runs out.
int TightBindingStartBlock(const TightBindingDef& model, const std::vector<AtomType>& listed,
                           CompactMatrixType* start, int* missing);

// The atoms of the reduced model for the kept block sizes (sizes[0] the listed orbitals K):
// a block of K states repeats the listed atoms (renamed after the first block: "Ligand" or
// "Ligand_" name for a chain of two blocks, else "Ligand_j" or "Ligand_j_" name), a smaller block
// is one atom "Ligand_j" at the origin with one shell "X<size>" of orbitals "X0", "X1", ....
// The caller frees the records.
std::vector<AtomType> BlockBandLigandAtoms(const std::vector<AtomType>& listed,
                                           const std::vector<unsigned>& sizes);

// The whole reduction of a finite cluster: H at k = 0 block band diagonalised from the listed
// orbitals (threshold, at most min(nTri, orbitals) blocks, depth, extra Gram-Schmidt pass),
// the new model made of BlockBandLigandAtoms with the hoppings of H in the basis of the block
// vectors, T (rows the block vectors on the model's orbitals). result and T own nothing on
// entry. 0; 2 with *missing as TightBindingStartBlock; 3 when the band diagonaliser fails;
// 1 after a message otherwise (result and T then own nothing).
int BlockBandDiagonalizeTightBinding(const TightBindingDef& model, const std::vector<AtomType>& listed,
                                     double threshold, unsigned nTri, unsigned depth, bool gramSchmidt,
                                     TightBindingDef* result, CompactMatrixType* T, int* missing);
