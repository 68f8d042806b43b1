// The atoms of every periodic image of a crystal (periodic in zero to three directions) that lie
// strictly inside a sphere, as a finite cluster.
#pragma once

#include <cstddef>

#include "lattice/CrystalStructure.h"

// 0 when the sphere search can run; else 1 with the reason written into why (size bytes): a centre
// or radius that is not finite, a negative radius, a cell holding NaN, periodic cell vectors that
// span no volume (area, length), or a search of more than 1e8 cells.
int AtomsInsideSphereCheck(const double cell[3][3], const double* centre, double radius, char* why,
                           size_t size);

// cluster (treated as empty) := the cluster of every image T + r of every atom with
// |T + r - centre| < radius (strictly), T running over the cells near the sphere (a ascending
// outermost, then b, then c; an infinite cell vector has only its own cell) and the atoms in
// order for each cell. Its cell vectors are infinite, its reciprocal cell zero, its units the
// crystal's; each atom is a copy with its absolute position. Positions of a crystal with
// kUnitsRelativePositions are fractions of the cell vectors. 0, or 1 after a message when
// AtomsInsideSphereCheck refuses the search or memory runs out (cluster then owns nothing).
int FindAllAtomsInsideSphere(const CrystalStructureType* crystal, double* centre, double radius,
                             CrystalStructureType* cluster);
