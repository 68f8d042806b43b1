// The atoms of every periodic image of a crystal (periodic in zero to three directions) that lie
// strictly inside a sphere, as a finite cluster.
#pragma once

#include "lattice/CrystalStructure.h"

// cluster (treated as empty) := the cluster of every image T + r of every atom with
// |T + r - centre| < radius (strictly), T running over the cells near the sphere (a ascending
// outermost, then b, then c; an infinite cell vector has only its own cell) and the atoms in
// order for each cell. Its cell vectors are infinite, its reciprocal cell zero, its units the
// crystal's; each atom is a copy with its absolute position. Positions of a crystal with
// kUnitsRelativePositions are fractions of the cell vectors. 0, or 1 after a message when the
// centre or the radius is not finite or memory runs out (cluster then owns nothing).
int FindAllAtomsInsideSphere(const CrystalStructureType* crystal, double* centre, double radius,
                             CrystalStructureType* cluster);
