// Tight-binding models of super cells: the general super cell of an integer matrix and the box
// of N0 x N1 x N2 unit cells.
#pragma once

#include "lattice/CrystalStructureSuperCell.h"
#include "lattice/TightBindingDef.h"

// The index (0..2) of an infinite unit-cell vector (a direction without periodicity) that the
// super-cell matrix S repeats or mixes into the other vectors, or -1 when S keeps every such
// direction as it is (column i of S is plus or minus e_i): only then is no cell placed at infinity.
int SuperCellRepeatedNonPeriodicDirection(const CrystalStructureType& unit, const int S[3][3]);

// super (owning nothing) := the unit model repeated over the cells of cell (completed by
// AddAditionalInformationToSuperCell). The atom of unit atom a in cell c has index c NAtoms + a;
// each block keeps its matrix, gets the super-cell translation of the cell that holds its second
// atom and Vec = R' + r2 - r1. 0, or 1 after a message when the super cell repeats a direction
// without periodicity or a remainder cell is not a cell of the super cell (super then owns
// nothing).
int CreateTightBindingSuperCell(const TightBindingDef& unit, TightBindingDef* super,
                                const CrystalStructureSuperCellType& cell);
// super (owning nothing) := the box of n[0] x n[1] x n[2] cells, cell number (i n1 + j) n2 + k,
// atoms with the unit atoms' names, shells and orbital names, the unit model's name and
// Vec = R' + r2 - r1. 0, or 1 after a message for a count below 1 or above 1 along a direction
// without periodicity.
int CreateTightBindingSquareSuperCell(const TightBindingDef& unit, TightBindingDef* super, const int* n);
