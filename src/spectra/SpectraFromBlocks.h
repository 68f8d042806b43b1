// Spectra of block Green's functions: a BlockSize x BlockSize matrix of functions put on one
// equidistant grid as BlockSize^2 spectra, element (j, k) in spectrum j*BlockSize + k (row-major),
// Re and Im the parts of G at the grid energies.
#pragma once

#include <cstdint>

#include "core/CompactMatrix.h"
#include "greens/BlockListOfPoles.h"
#include "greens/BlockTriDiagonal.h"
#include "spectra/Spectra.h"

// Common to all: spectra is the caller's array of at least BlockSize^2 records (m^2 for
// CompactMatrixToSpectra) that own no values. The first record serves as the template: it gets
// Emin, Emax, NE, dE = (Emax - Emin)/NE, EminPole = Emin, EmaxPole = Emax and Gamma (and, where
// said, the form's name and a NaN ResonantEnergy); every record is then allocated from it, so all
// share name, grid and Gamma with zero moments and tails. NE = 0 leaves no grid: 1 after a
// message, nothing allocated. A failed allocation gives 1 after a message with nothing left
// allocated.

// a0 + sum over poles of W_l / (E - e_l + i Gamma/2), in parallel over the grid points (static
// contiguous runs); the list's name, NaN ResonantEnergy. 0.
int BlockListOfPolesToSpectraWithBroadening(BlockListOfPoles P, SpectraType* spectra, double Emin,
                                            double Emax, uint32_t NE, double Gamma);
// The chain's G at E_i + shift + i Gamma/2 on the grid energies E_i; the chain's name, NaN
// ResonantEnergy. The whole BlockSize of every level is used; the levels past the first B
// block that is exactly zero are not, as they cannot reach level 1. 1 after a message when a
// matrix operation fails at a grid point (the spectra are then released).
int BlockTriDiagonalMatrixToSpectra(double shift, const BlockTriDiagonalMatrixType* M, SpectraType* spectra,
                                    double Emin, double Emax, uint32_t NE, double Gamma);
// The sum of the spectra of val and con (shift 0); the form's A0 is not added. Name and
// ResonantEnergy are left as the template had them.
int BlockNaturalImpurityOrbitalToSpectra(const BlockNaturalImpurityOrbitalMatrixType* F, SpectraType* spectra,
                                         double Emin, double Emax, uint32_t NE, double Gamma);
// Stick spectra without broadening: each pole's weight shared linearly between the two grid
// points around it (all on the first or last point outside the grid) as a delta function of its
// weight (Im = -pi W / dE at a point that holds the whole pole), Re its principal-value partner
// by the discrete Hilbert sum, then the constant block added. Gamma 0; the list's name, NaN
// ResonantEnergy. 0.
int BlockListOfPolesToSpectra(BlockListOfPoles P, SpectraType* spectra, double Emin, double Emax,
                              uint32_t NE);
// The same stick spectra of (z - H)^-1 restricted to the first m basis states (m^2 spectra), for
// a Hermitian H through its eigensystem; no constant block. 1 after a message for a non-square H,
// an m above its order, or a failed allocation or diagonalisation.
int CompactMatrixToSpectra(const CompactMatrixType* H, SpectraType* spectra, uint32_t m, double Emin,
                           double Emax, uint32_t NE);
