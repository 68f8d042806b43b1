// Operations that change the pole energies of a BlockListOfPoles while keeping its total weight:
// reduction to fewer poles, placing on an energy mesh, subtraction of another list on the
// energies of the first, the list of G0 plus a self-energy on a fixed grid, and the pole norms.
#pragma once

#include "core/Complex.h"
#include "greens/BlockListOfPoles.h"

// The trace of the n x n block W (the sum of the real parts of its diagonal when complex); 0 for
// n = 0. e, e1 and e2 are not used.
double ListOfPolesNormFlatWeightReal(const double* W, unsigned n, double e, double e1, double e2);
double ListOfPolesNormFlatWeightComplex(const Complex16* W, unsigned n, double e, double e1, double e2);
// The same trace times (e2 - e1).
double ListOfPolesNormFlatWeightDistanceReal(const double* W, unsigned n, double e, double e1, double e2);
double ListOfPolesNormFlatWeightDistanceComplex(const Complex16* W, unsigned n, double e, double e1,
                                                double e2);

// Orders P and merges its least important poles (smallest trace) into their neighbours until
// nPoles are left, keeping the summed weight block and the first moment of the traces, without
// moving weight across Ef. nPoles >= P.N leaves P untouched; nPoles = 0 is refused with a
// message and 1.
int ReduceBlockListOfPoles(BlockListOfPoles* P, unsigned nPoles, double Ef);
// Replaces the poles of P by count poles at the mesh energies (rising by at least 2^-52), each
// old weight shared linearly between the two mesh points around its energy (all of it to the
// end point beyond the mesh); in a real list no weight crosses P's mu. 1 after a message, P
// unchanged, for a mesh of fewer than 2 points, a mesh that does not rise, or a failed
// allocation.
int BlockListOfPolesPlaceOnMesh(BlockListOfPoles* P, const double* mesh, int count);
// G_A := G_A - G_B with the poles at A's (ordered) energies: B placed on them, then negative
// weight pushed onto neighbouring poles and the result chopped at 2.22e-13. Energies of A
// closer than 2^-52 count as one: what B places there goes to the first of those poles.
// Refused with a message and 1 for fewer than 2 poles in A or different block sizes; 1 with G_A
// unchanged when B cannot be placed.
int SubtractBlockListOfPoles(BlockListOfPoles* A, BlockListOfPoles B);
// G (owning nothing) := the pole list, on the nE + 3 energies Emin - dE + k dE with
// dE = (Emax - Emin)/nE, of G0's poles dressed by the self-energy Sigma taken as a star: for each
// pole of G0 the lowest n eigenpairs of the star's matrix carry weight onto the grid. 1 after a
// message for different block sizes, nE = 0, or a failed eigen-decomposition, square root or
// allocation; G is then not touched.
int BlockListOfPolesG0plusSigmaToGFixedEGrid(const BlockListOfPoles* G0, const BlockListOfPoles* Sigma,
                                             BlockListOfPoles* G, double Emin, double Emax, unsigned nE);
