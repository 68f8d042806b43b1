// Conversions among the chain, star and pole forms of a scalar Green's function, their dense
// matrices, and the occupations and chemical potential they imply. Results go into records the
// caller supplies empty; each conversion sizes and initialises them and the caller frees them.
// All return 0, or 1 after a message.
#pragma once

#include "core/Matrix.h"
#include "greens/AndersonMatrix.h"
#include "greens/ListOfPoles.h"
#include "greens/TriDiagonalMatrix.h"

// The real N x N arrow matrix, named after A (mu 0; constant part and weight not written).
int AndersonMatrixToMatrix(AndersonMatrixType A, MatrixType* M);
// The real N x N tridiagonal matrix, named "Matrix", constant part T.a[0], weight T.b[0].
int TriDiagonalMatrixToMatrix(TriDiagonalMatrixType T, MatrixType* M);

// Poles of the chain with its constant part, mu and name; a chain of no sites gives a list of
// no poles that carries only the constant part.
int TriDiagonalMatrixToListOfPoles(TriDiagonalMatrixType T, ListOfPoles* P);
// Poles of the star with its constant part, mu and name.
int AndersonMatrixToListOfPoles(AndersonMatrixType A, ListOfPoles* P);
// The bath as poles (the hybridisation function), the impurity level as constant part.
int AndersonMatrixInverseToListOfPoles(AndersonMatrixType A, ListOfPoles* P);
// A chain of at most n sites for P (weights through their absolute values); T.a[0] = P.a0,
// T.b[0] = sqrt(total |weight|), mu 0.
int ListOfPolesToTridiagonalMatrix(ListOfPoles P, TriDiagonalMatrixType* T, unsigned n);
// The same through the three-vector Lanczos; T.a[0] is 0 and T is named "Matrix".
int ListOfPolesToTridiagonalMatrixNonOrthogonal(ListOfPoles P, TriDiagonalMatrixType* T, unsigned n);
int ListOfPolesToAndersonMatrix(ListOfPoles P, AndersonMatrixType* A);

// The star with the same Green's function: site 1 is the impurity, the eigenstates of sites
// 2..N the bath (couplings made non-negative).
int TriDiagonalMatrixToAndersonMatrix(TriDiagonalMatrixType T, AndersonMatrixType* A);
// The same and U (N x N orthogonal, rows star sites, columns chain sites), named "T_Matrix".
int TriDiagonalMatrixToAndersonMatrixPlusT(TriDiagonalMatrixType T, MatrixType* U, AndersonMatrixType* A);

// Weight of A's poles below A.mu (half the weight of a pole exactly at mu). On failure n = 0.
int CalculateImpurityOccupationAndersonMatrix(AndersonMatrixType A, double* n);
// Occupation of chain site 1 at T.mu (eigenvalues <= mu count fully; b[0] does not enter).
int TriDiagonalMatrixFindOnsiteOccupation(TriDiagonalMatrixType T, double* n);
// The energy at which A's pole weights, summed from the lowest pole, reach occ.
int AndersonMatrixCalculateChemicalPotential(AndersonMatrixType A, double occ, double* mu);
