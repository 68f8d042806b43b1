// Algebra of scalar Green's functions in chain and star form: sums, differences, self-energies,
// baths dressed with a self-energy and symmetrisation. Every result is again an exact chain or
// star; results go into records the caller supplies empty and frees.
#pragma once

#include "core/Matrix.h"
#include "greens/AndersonMatrix.h"
#include "greens/DoubleChain.h"
#include "greens/ListOfPoles.h"
#include "greens/TriDiagonalMatrix.h"

// R(z) = A(z) + B(z) by a Lanczos run on the direct sum of the two chains, with full
// re-orthogonalisation (first form) or the plain three-term recursion (second form). The run
// ends early when the Krylov space closes. 0, or 1 after a message.
int SumGreensfunctionsTriDiagonalRepresentation(TriDiagonalMatrixType A, TriDiagonalMatrixType B,
                                                TriDiagonalMatrixType* R);
int SumGreensfunctionsTriDiagonalRepresentationNonOrtho(TriDiagonalMatrixType A, TriDiagonalMatrixType B,
                                                        TriDiagonalMatrixType* R);
// R(z) = A(z) - B(z) through pole lists. A lone pole of negative weight left by the subtraction
// is reported and set to weight 0. 0, or 1 after a message.
int DifferenceGreensFunctionTriDiagonalRepresentation(TriDiagonalMatrixType A, TriDiagonalMatrixType B,
                                                      TriDiagonalMatrixType* R);
// S = 1/G0 - 1/G for chains with a[0] = 0 and b[0] = 1, as a chain and as a pole list.
int SelfEnergyTriDiagonalRepresentation(TriDiagonalMatrixType G0, TriDiagonalMatrixType G,
                                        TriDiagonalMatrixType* S);
int SelfEnergyListOfPolesFromTriDiagonalRepresentation(TriDiagonalMatrixType G0, TriDiagonalMatrixType G,
                                                       ListOfPoles* S);

// Every bath level of the star A dressed with Sigma: R(z) = a0 + b0^2 / (z - a1 - sum over k of
// b_k^2 / (z - a_(k+1) - Sigma(z))), Sigma.N + 1 bath levels of R per bath level of A. The
// double argument is not used. 0, or 1 after a message.
int GBathAndTriAndRepresentation(AndersonMatrixType A, double unused, TriDiagonalMatrixType Sigma,
                                 AndersonMatrixType* R);
int OldGBathAndTriAndRepresentation(AndersonMatrixType A, TriDiagonalMatrixType Sigma, AndersonMatrixType* R);
// The same over a team of threads (static split of the bath levels, a shared failure flag).
int GBathAndTriAndRepresentationParallel(AndersonMatrixType A, TriDiagonalMatrixType Sigma,
                                         AndersonMatrixType* R);
// R(z) = 1/(z - 1/(z - Y(z)) + tail X(z)), tail X(z) = z - 1/X(z) for X with a[0] = 0, b[0] = 1.
int OldGBathNewTriDiagonalRepresentation(TriDiagonalMatrixType X, TriDiagonalMatrixType Y,
                                         TriDiagonalMatrixType* R);
// R(z) = 1/(z - tail X(z) + Y(z)), the bath of a Green's function X and a self-energy Y.
int VeryOldGBathNewTriDiagonalRepresentation(TriDiagonalMatrixType X, TriDiagonalMatrixType Y,
                                             TriDiagonalMatrixType* R);
// Not available: builds nothing and returns 1.
int TridDiagonalMatrixDysonToMuchSimplified(TriDiagonalMatrixType G0, const MatrixType* U,
                                            const TriDiagonalMatrixType* Sigma, const MatrixType* V, int n,
                                            TriDiagonalMatrixType* R);

// The chain of (G(z) + G mirrored at energy 0) / 2 with the constant part, weight and name of G.
// 1 after a message when a copy or the sum fails (the chain is then freed).
int SymmetrizeTridiagonalMatrix(TriDiagonalMatrixType* T);
// Mirrors the bath at mu (couplings divided by sqrt 2): N becomes 2N - 1.
int SymmetrizeAndersonMatrix(AndersonMatrixType* A);
// Equal magnitudes for the couplings of B and of A to the valence and conduction chains.
int SymmetrizeBADoubleTriDiagonalMatrix(BADoubleTriDiagonalMatrixType* M);
