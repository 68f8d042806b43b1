// Tight-binding models of super cells: the general super cell of an integer matrix and the box
// of N0 x N1 x N2 unit cells.
#pragma once

#include "lattice/CrystalStructureSuperCell.h"
#include "lattice/TightBindingDef.h"

// super (owning nothing) := the unit model repeated over the cells of cell (completed by
// AddAditionalInformationToSuperCell). The atom of unit atom a in cell c has index c NAtoms + a;
// each block keeps its matrix, gets the super-cell translation of the cell that holds its second
// atom and Vec = R' + r2 - r1. 0, or 1 after the lookup's message when a remainder cell is not
// a cell of the super cell (super then owns nothing).
int CreateTightBindingSuperCell(const TightBindingDef& unit, TightBindingDef* super,
                                const CrystalStructureSuperCellType& cell);
// super (owning nothing) := the box of n[0] x n[1] x n[2] cells, cell number (i n1 + j) n2 + k,
// atoms with the unit atoms' names, shells and orbital names, the unit model's name and
// Vec = R' + r2 - r1. 0, or 1 after a message for a count below 1.
int CreateTightBindingSquareSuperCell(const TightBindingDef& unit, TightBindingDef* super, const int* n);
