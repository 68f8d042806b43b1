// Conversions of chains, stars and pole lists into double chains (the bath split at a Fermi energy
// with a window), into the second double chain and back, and into bonding/antibonding chains
// (split of the eigenstates by occupation or Fermi weights, or of the poles at mu).
#pragma once

#include "core/CompactMatrix.h"
#include "core/Matrix.h"
#include "greens/AndersonMatrix.h"
#include "greens/DoubleChain.h"
#include "greens/ListOfPoles.h"
#include "greens/TriDiagonalMatrix.h"

// Every operation fills caller records that own nothing and returns 0, or non-zero after a
// message with nothing left allocated in them.
//
// Window: a bath level of energy e is valence when e < Ef - Delta, conduction when
// e > Ef + Delta, and shared otherwise, its squared coupling divided linearly between the two.
//
// Bonding/antibonding forms hold G as a0 + b0^2 (Gval + Gcon): their chains carry no constant part
// (a[0] = 0 in both); the constant lives in a0 alone.

// The star's bath split into a valence and a conduction chain hanging from the impurity (the
// central site), and T (rows: sites of D, central site first, then valence, then conduction;
// columns: sites of A). A side without bath levels gets one decoupled dummy level just outside the
// window. 2 for a star without bath (A.N < 2).
int AndersonMatrixToDoubleTriDiagonalMatrixPlusT(AndersonMatrixType A, MatrixType* T,
                                                 DoubleTriDiagonalMatrixType* D, double Ef, double Delta);
int AndersonMatrixToDoubleTriDiagonalMatrix(AndersonMatrixType A, DoubleTriDiagonalMatrixType* D, double Ef,
                                            double Delta);
// Not available: returns 1.
int AndersonMatrixToDoubleTriDiagonalMatrixNonOrthogonal(AndersonMatrixType A, DoubleTriDiagonalMatrixType* D,
                                                         double Ef, double Delta);
// Through the star of Q; T maps the sites of D (rows) to the sites of Q (columns).
int TriDiagonalMatrixToDoubleTriDiagonalMatrix(TriDiagonalMatrixType Q, DoubleTriDiagonalMatrixType* D,
                                               double Ef, double Delta);
int TriDiagonalMatrixToDoubleTriDiagonalMatrixPlusT(TriDiagonalMatrixType Q, MatrixType* T,
                                                    DoubleTriDiagonalMatrixType* D, double Ef, double Delta);

// The split one site further out: S.a0, S.b0 are Q's constant part and weight, S.Ef = Q.mu, and
// S.Dt the double chain of Q's sites 2..N around site 2, with site 1 as its constant part a0 and
// the coupling of sites 1 and 2 as its b0. T (PlusT form) maps the sites of S.Dt to Q's sites
// 2..N. 1 when Q has fewer than 3 sites.
int TriDiagonalMatrixToSecondDoubleTriDiagonalMatrix(TriDiagonalMatrixType Q,
                                                     SecondDoubleTriDiagonalMatrixType* S, double Ef,
                                                     double Delta);
int TriDiagonalMatrixToSecondDoubleTriDiagonalMatrixPlusT(TriDiagonalMatrixType Q, MatrixType* T,
                                                          SecondDoubleTriDiagonalMatrixType* S, double Ef,
                                                          double Delta);
// A chain of n sites from S (site 1 its a0, the rest the Lanczos chain of S.Dt); named "Matrix",
// mu 0. 1 for n <= 1, where no chain of S.Dt would be made.
int SecondDoubleTriDiagonalMatrixToTriDiagonalMatrix(SecondDoubleTriDiagonalMatrixType S,
                                                     TriDiagonalMatrixType* Q, unsigned n);

// The eigenstates of A with its impurity level raised by shift split into occupied
// (energy <= A.mu) and empty ones; occ receives the impurity occupation. With everything on one
// side that side is the unshifted star's chain (b0 = |A.b[0]|) and the other a decoupled dummy
// chain; otherwise the two chains of the shifted eigenstates, b0 = 1 and acvB shifted back. 1 for
// a star without levels (occ = 0).
int AndersonMatrixToBADoubleTriDiagonalMatrixOccupation(AndersonMatrixType A, double shift,
                                                        BADoubleTriDiagonalMatrixType* B, double* occ);
// The same through the older construction of the split vectors.
int AndersonMatrixToBADoubleTriDiagonalMatrixOld(AndersonMatrixType A, double shift,
                                                 BADoubleTriDiagonalMatrixType* B, double* occ);
// Each eigenstate split between the two sides by its Fermi weight at the given temperature.
int AndersonMatrixToBADoubleTriDiagonalMatrixTemperature(AndersonMatrixType A, double shift,
                                                         double temperature, BADoubleTriDiagonalMatrixType* B,
                                                         double* occ);
// Through the second double chain of A's chain at Ef = A.mu, Delta = 1e-7: B is the star's
// impurity and A the chain's second site, the chains the split beyond it. Named after A,
// Epsilon 1e-7.
int AndersonMatrixToBADoubleTriDiagonalMatrixSimple(AndersonMatrixType A, BADoubleTriDiagonalMatrixType* B);

// The poles split at mu with a linear cut-off of half-width Delta, each side reduced to at most
// nval or ncon poles and made a chain of that many levels; named after P, Epsilon Delta.
int ListOfPolesToBADoubleTridiagonalMatrix(ListOfPoles P, BADoubleTriDiagonalMatrixType* B, unsigned nval,
                                           unsigned ncon, double mu, double Delta);
// Through the pole list of A or Q; named after the source.
int AndersonMatrixToBADoubleTriDiagonalMatrix(AndersonMatrixType A, BADoubleTriDiagonalMatrixType* B,
                                              unsigned nval, unsigned ncon, double mu, double Delta);
int TriDiagonalMatrixToBADoubleTriDiagonalMatrix(TriDiagonalMatrixType Q, BADoubleTriDiagonalMatrixType* B,
                                                 unsigned nval, unsigned ncon, double mu, double Delta);
// The star form under the name "GBath".
int AndersonMatrixToBADoubleTriDiagonalMatrixWrong(AndersonMatrixType A, BADoubleTriDiagonalMatrixType* B,
                                                   unsigned nval, unsigned ncon, double mu, double Delta);

// Not available: each prints "\n\n\nTODO\n\n" and returns 1.
int BADoubleTriDiagonalMatrixToTriDiagonalMatrix(BADoubleTriDiagonalMatrixType B, TriDiagonalMatrixType* T);
int BADoubleTriDiagonalMatrixToListOfPoles(BADoubleTriDiagonalMatrixType B, ListOfPoles* P);
int BADoubleTriDiagonalMatrixToAndersonMatrix(BADoubleTriDiagonalMatrixType B, AndersonMatrixType* A);
int BADoubleTriDiagonalMatrixTypeToEigenSystemCompact(const BADoubleTriDiagonalMatrixType* B, double* e,
                                                      CompactMatrixType* V);
