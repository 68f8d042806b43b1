// Crystal-field potentials of the point groups: maps from the level energies of one shell of
// angular momentum l to the coefficients of the potential on the renormalised harmonics C(k,m).
#pragma once

#include "angular/HarmonicsExpansion.h"

// Fills out (allocating its arrays) with the expansion of the potential of the named point
// group on a shell of angular momentum l, whose levels have the given energies, and returns 0.
// An unknown or unimplemented group or shell, or fewer than nEnergies than the case reads,
// prints a message on standard output and returns 1; out then holds no terms. Extra energies
// are ignored.
int PotentialExpandedOnC(const char* group, unsigned l, const double* energies, unsigned nEnergies,
                         HarmonicsExpansion* out);
