// The atoms of every periodic image of a crystal (periodic in zero to three directions) that lie
// strictly inside a sphere, as a finite cluster.
#pragma once

#include <cstddef>

#include "lattice/CrystalStructure.h"

// 0 when the sphere search of the crystal can run; else 1 with the reason written into why (size
// bytes): a centre or radius that is not finite, a negative radius, a cell holding NaN, periodic
// cell vectors that span no volume (area, length), a search of more than 1e8 cells, an atom whose
// absolute position is not finite, or a sphere whose measure over the cell's, times the atoms of a
// cell, exceeds the 1e6 atoms one search returns at most.
int AtomsInsideSphereCheck(const CrystalStructureType* crystal, const double* centre, double radius,
                           char* why, size_t size);

// cluster (treated as empty) := the cluster of every image T + r of every atom with
// |T + r - centre| < radius (strictly), T running over the cells near the sphere (a ascending
// outermost, then b, then c; an infinite cell vector has only its own cell) and the atoms in
// order for each cell. Its cell vectors are infinite, its reciprocal cell zero, its units the
// crystal's; each atom is a copy with its absolute position. Positions of a crystal with
// kUnitsRelativePositions are fractions of the cell vectors. 0, or 1 after a message when
// AtomsInsideSphereCheck refuses the search, the search finds more than 1e6 atoms after all, or
// memory runs out (cluster then owns nothing).
int FindAllAtomsInsideSphere(const CrystalStructureType* crystal, double* centre, double radius,
                             CrystalStructureType* cluster);
