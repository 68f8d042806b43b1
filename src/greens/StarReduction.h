// Reduction of the bath of a star (by number, by moment, by sweeping weakly coupled levels),
// reduction of a chain through its star, and the searches that fit an impurity shift or a
// chemical potential to an occupation.
#pragma once

#include "core/Matrix.h"
#include "greens/AndersonMatrix.h"
#include "greens/TriDiagonalMatrix.h"

// The bath cut to Nmax - 1 levels in place (A.N = Nmax); the arrays keep their size. A warning
// and 0 when Nmax >= A.N, a message and 1 when Nmax < 2.
int ReducePolesAndersonMatrixNumberFermi(AndersonMatrixType* A, unsigned Nmax, double mu);
int ReducePolesAndersonMatrixNumber(AndersonMatrixType* A, unsigned Nmax);
int ReducePolesAndersonMatrixMoment(AndersonMatrixType* A, unsigned Nmax);
// Merges bath levels coupled more weakly than Vmin into their neighbour towards E, clears
// couplings below 100 dmin and removes the emptied levels (never the first). Returns 0.
int ReducePolesAndersonMatrix(AndersonMatrixType* A, double Vmin, double E);
// T rebuilt from its star swept with Vmin = T.b[1] / sqrt(Nmax). A chain of fewer than two
// sites is left as it is. 0, or 1 after a message.
int ReducePolesTriDiagonalMatrix(TriDiagonalMatrixType* T, unsigned Nmax, double E);

// The shift of a[1] that gives the impurity occupation x; shift holds the first guess on
// entry. Every trial is printed. Returns 0.
int DetermineImpurityShiftFromOccupationAndersonMatrix(AndersonMatrixType A, double x, double* shift);
// The same on the chain of the star with the occupation of the chain's first site.
int AndersonMatrixFindOnsiteEnergyShift(AndersonMatrixType A, double x, double* shift);
// mu such that sum over j of V[j][0]^2 f(E[j], mu, kT) = x; mu holds the first guess. Nothing
// happens unless 0 < x < 1. Returns 0.
int DetermineMuFromEigensystem(MatrixType V, const double* E, double x, double kT, double* mu);
