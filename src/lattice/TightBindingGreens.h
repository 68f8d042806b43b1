// The occupied density matrix and the local Green's function of the orbitals of one cell of a
// tight-binding model, summed over a regular k grid: plain, with a lattice self-energy, with
// spin, and between several cells.
#pragma once

#include "core/CompactMatrix.h"
#include "greens/BlockListOfPoles.h"
#include "lattice/TightBindingDef.h"

// The k grid of these sums: N1 x N2 x N3 points (i1/N1) b1 + (i2/N2) b2 + (i3/N3) b3, i1
// outermost, b the rows of the Bloch grid vectors (the reciprocal cell, times 2 pi when the
// model gives it without), so that exp(i k.R) of the Bloch matrices runs over whole periods in
// either convention. Nk points to the three sizes; each must be at least 1.

// rho (owning nothing) := the complex NFermion x NFermion matrix (1/Nk) sum over k and
// eigenstates of f(e) conj(v_a) v_b, f the Fermi function at mu and kT; named after the model,
// constant part 0, weight 1, mu the given mu. The Bloch matrices carry the phase of the cell
// translation only. 1 after a message (grid size below 1, no storage, a failed solve).
int TightBindingHamiltonianToDensityMatrix(const TightBindingDef* tb, int* Nk, CompactMatrixType* rho,
                                           double mu, double kT);

// G (owning nothing) := the complex block pole list of the local Green's function on NE + 3
// poles: pole p at Emin + (p - 1) dE, dE = (Emax - Emin)/NE. Every eigenstate's projector is
// split linearly onto the two grid energies around it; a state below the window goes to pole
// 0, one at or above Emax to pole NE + 2, and those two poles sit at the weighted mean energy
// of what they collect. Weights are divided by Nk and values below 2^-52 chopped. 1 after a
// message (bad grid, NE = 0, Emax not above Emin, no storage, a failed solve); G then owns
// nothing.
int TightBindingHamiltonianToBlockListOfPoles(TightBindingDef tb, int* Nk, BlockListOfPoles* G, double Emin,
                                              double Emax, unsigned NE);
// The same between the cells of nsite sites (sites: nsite triples of cell translations in units
// of the cell vectors): element (s1 B0 + a, s2 B0 + b) gains the projector times
// exp(i k.(R_s1 - R_s2)).
int TightBindingHamiltonianMultiSiteToBlockListOfPoles(TightBindingDef tb, int* Nk, unsigned nsite,
                                                       const int* sites, BlockListOfPoles* G, double Emin,
                                                       double Emax, unsigned NE);
// With a lattice self-energy Sigma of block size NFermion: at each k the star matrix of Sigma
// with A0 + H(k) in its first block is diagonalised, and the lattice part of each eigenstate is
// binned, so that G approximates (omega - H(k) - Sigma(omega))^-1. A Sigma of another block
// size is refused with a message before anything is allocated.
int TightBindingHamiltonianPlusSelfEnergyToBlockListOfPoles(TightBindingDef tb, int* Nk,
                                                            BlockListOfPoles Sigma, BlockListOfPoles* G,
                                                            double Emin, double Emax, unsigned NE);
int TightBindingHamiltonianPlusSelfEnergyMultiSiteToBlockListOfPoles(TightBindingDef tb, int* Nk,
                                                                     unsigned nsite, const int* sites,
                                                                     BlockListOfPoles Sigma,
                                                                     BlockListOfPoles* G, double Emin,
                                                                     double Emax, unsigned NE);
// The spin forms: Sigma of block size 2 NFermion (the two spin halves of its orbital order), H(k)
// added to both diagonal spin blocks; G of block size 2 NFermion (times nsite).
int TightBindingHamiltonianAddSpinPlusSelfEnergyToBlockListOfPoles(TightBindingDef tb, int* Nk,
                                                                   BlockListOfPoles Sigma,
                                                                   BlockListOfPoles* G, double Emin,
                                                                   double Emax, unsigned NE);
int TightBindingHamiltonianAddSpinPlusSelfEnergyMultiSiteToBlockListOfPoles(TightBindingDef tb, int* Nk,
                                                                            unsigned nsite, const int* sites,
                                                                            BlockListOfPoles Sigma,
                                                                            BlockListOfPoles* G, double Emin,
                                                                            double Emax, unsigned NE);
