// New scalar Green's functions from simpler ones through one-particle lattices tridiagonalised
// from their first site: a chain dressed by a bath, chains coupled to copies of bath chains
// (first and second order), the convolution of two chains, and the occupation split of a pole
// list into a bonding/antibonding double chain, the self-energy of two stars as a pole list and
// a bath dressed by a self-energy.
#pragma once

#include "core/Matrix.h"
#include "greens/AndersonMatrix.h"
#include "greens/DoubleChain.h"
#include "greens/ListOfPoles.h"
#include "greens/TriDiagonalMatrix.h"

// All return 0, or 1 after a message. Records passed in are read only; out records must own
// nothing on entry (an out chain whose N is preset may hold storage: it is released first) and
// own nothing again after a failure, except where said otherwise.

// G's levels 2..N shifted by -B.a[0], each carrying a copy of B's sites 1..M (coupled by B.b[0],
// then B's couplings); G needs two sites, B one. Tridiagonalised for n steps.
int GBathTriDiagonalRepresentation(TriDiagonalMatrixType G, TriDiagonalMatrixType B,
                                   TriDiagonalMatrixType* out, unsigned n);
// G's chain with, for every bath j and every site k of G, a copy of bath j's chain whose first
// site couples to site k with B_j.b[0] sqrt(|V(k, j)|). V has G.N rows and nb columns (unused
// when nb is 0). max(N, max_j N_j) steps.
int TriDiagonalMatrixDysonScalar(TriDiagonalMatrixType G, TriDiagonalMatrixType* out, MatrixType V,
                                 unsigned nb, const TriDiagonalMatrixType* baths);
// The chain of the convolution of A's and B's spectra (their product lattice), n steps from
// site (0, 0); constant part 0, weight 1.
int GreenFunctionConvoluteTriDiagonalRepresentation(TriDiagonalMatrixType* out, TriDiagonalMatrixType A,
                                                    TriDiagonalMatrixType B, unsigned n);
// The impurity chain I coupled, through the square matrices V[j] (element (s, k): site s of the
// first layer of bath j to impurity site k, at most I.N sites), to layers of bath sites with
// energies E(j, s) + B_j.a[l + 1]. result->N (preset) is the number of steps. Complex couplings
// give a complex lattice, which cannot be tridiagonalised: refused with 1.
int TridiagonalizeImpurityCoupledToBathDyson(TriDiagonalMatrixType I, const MatrixType* V, MatrixType E,
                                             const TriDiagonalMatrixType* baths, unsigned nb,
                                             TriDiagonalMatrixType* result);
// The same lattice (E1 for E) plus, for every pair of baths k < l (pair P = l(l-1)/2 + k), a
// block of N_k N_l layers of w_P sites (energies E2(P, s) + B_l.a + B_k.a) coupled by V2[2P] to
// bath l's layers and by V2[2P + 1] to bath k's layers.
int TridiagonalizeImpurityCoupledToBathDysonSecondOrderA(TriDiagonalMatrixType I, const MatrixType* V1,
                                                         const MatrixType* V2, MatrixType E1, MatrixType E2,
                                                         const TriDiagonalMatrixType* baths, unsigned nb,
                                                         TriDiagonalMatrixType* result);
// G cut at the occupation n into a val list (the lowest poles up to weight n) and a con list
// (the rest), each reduced to at most NVal / NCon poles and made a chain; prints the chemical
// potentials and G without its small poles. out->Epsilon receives mu_n - mu, the shift of the
// chemical potential that the target occupation asks for.
int ListOfPolesToBADoubleTridiagonalMatrixOccupation(ListOfPoles G, BADoubleTriDiagonalMatrixType* out,
                                                     unsigned NVal, unsigned NCon, double mu, double n);
// The same from a chain, the record named after the chain.
int TriDiagonalMatrixToBADoubleTriDiagonalMatrixOccupation(TriDiagonalMatrixType G,
                                                           BADoubleTriDiagonalMatrixType* out, unsigned NVal,
                                                           unsigned NCon, double mu, double n);
// Sigma = (bath of G as poles, impurity level as constant) - (the same of G0), named
// "Self energy" with G's mu. A failed subtraction leaves Sigma with zero poles and returns 1.
int SelfEnergyListOfPolesFromAndersonRepresentation(AndersonMatrixType G0, AndersonMatrixType G,
                                                    ListOfPoles* Sigma);
// Every bath level k of G dressed by Sigma: a slot of P + 1 bath levels (the poles of the star
// with impurity G.a[k+1] + Sigma.a0, weight root G.b[k] and bath Sigma). Named "GBath".
int GBathAndListAndRepresentation(AndersonMatrixType G, double mu, ListOfPoles Sigma,
                                  AndersonMatrixType* out);
