// Orbital characters of the eigenstates of Bloch matrices, the bands, densities of states and
// Fermi maps weighed by them, and the outer products of one eigenvector.
#pragma once
#include "core/CompactMatrix.h"
#include "core/Complex.h"
#include "core/Matrix.h"
#include "lattice/BandstructurePath.h"
#include "lattice/TightBindingDef.h"
#include "spectra/Spectra.h"

// A character function: X (owning nothing) := NFermion rows (eigenstates, rows of V) and the
// function's number of columns of characters, read from V and the diagonal of H; k is a
// three-vector only the k-shifted form reads (null elsewhere). Always 0.
using TightBindingCharacterFunction = int (*)(TightBindingDef tb, MatrixType H, double* k, MatrixType V,
                                              MatrixType* X);

// Columns 0..NFermion-1: |V_ij|^2; column NFermion: |sum_j V_ij|^2.
int EigenFunctionToCharactersStandard(TightBindingDef tb, MatrixType H, double* k, MatrixType V,
                                      MatrixType* X);
// 1/NFermion, and the weight on orbitals of negative (L) and non-negative (U) onsite energy,
// each divided by NFermion.
int EigenFunctionToCharactersOnsiteEnergy(TightBindingDef tb, MatrixType H, double* k, MatrixType V,
                                          MatrixType* X);
// With the phase weight P = |sum_j V_ij|^2 / NFermion (below machine epsilon taken as 0):
// (P L, P U, P).
int EigenFunctionToCharactersOnsiteEnergyPhase(TightBindingDef tb, MatrixType H, double* k, MatrixType V,
                                               MatrixType* X);
// (P L, P, P U).
int EigenFunctionToCharactersOnsiteEnergyPhaseRGB(TightBindingDef tb, MatrixType H, double* k, MatrixType V,
                                                  MatrixType* X);
// (P' L, P', P' U) with P' = |sum_j V_ij exp(-i k.r_j)|^2 / NFermion, r_j the Cartesian position
// of the atom that carries orbital j (k null counts as 0).
int EigenFunctionToCharactersOnsiteEnergyPhaseRGBkshifted(TightBindingDef tb, MatrixType H, double* k,
                                                          MatrixType V, MatrixType* X);

// The number of columns each makes; always 0.
int EigenFunctionToCharactersStandardSetNCharacter(TightBindingDef tb, int* n);
int EigenFunctionToCharactersOnsiteEnergySetNCharacter(TightBindingDef tb, int* n);
int EigenFunctionToCharactersOnsiteEnergyPhaseSetNCharacter(TightBindingDef tb, int* n);
int EigenFunctionToCharactersOnsiteEnergyPhaseRGBSetNCharacter(TightBindingDef tb, int* n);
int EigenFunctionToCharactersOnsiteEnergyPhaseRGBkshiftedSetNCharacter(TightBindingDef tb, int* n);

// bands and the NCharacter matrices of characters (all owning nothing) := one row per path k
// point, one column per band. 0, or 1 after a message.
int TightBindingBANDSCharacter(TightBindingDef tb, BandstructurePathType path, MatrixType* bands,
                               int NCharacter, MatrixType* characters,
                               TightBindingCharacterFunction character);

// Adds to the real parts of the NCharacter spectra (each on its own grid) the density of
// states weighed by each character, on the whole-zone grid (i + 1/2)/N of the Bloch grid
// vectors, divided by N1 N2 N3. 0, or 1 after a message.
int TightBindingDOSCharacter(TightBindingDef tb, const int* Nk, SpectraType* spectra, int NCharacter,
                             TightBindingCharacterFunction character);

// Fermi maps weighed by characters, the map of energy point e and character c at
// e NCharacter + c, the linear binning smoothed by the kernel 1/4, 1/2, 1/4 (2w at the ends).
int TightBindingFermiCharacter(TightBindingDef tb, double Emin, double Emax, int NE, const double* k0,
                               const double* d1, const double* d2, MatrixType* maps, int NCharacter,
                               TightBindingCharacterFunction character);
// The same with the plane cut into nd1 x nd2 tiles: the eigenstates of the first tile's k
// points, with the character function given the shift of each tile.
int TightBindingFermiCharacterUnfolding(TightBindingDef tb, double Emin, double Emax, int NE,
                                        const double* k0, const double* d1, const double* d2, int nd1,
                                        int nd2, MatrixType* maps, int NCharacter,
                                        TightBindingCharacterFunction character);

// The picture of TightBindingBANDSToMatrix with every band weighed by its character (the
// scaled energy floored). 1 after a message when it cannot be made.
int TightBindingBANDSCharacterToMatrix(double Emin, double Emax, int NE, MatrixType bands,
                                       MatrixType character, MatrixType* picture);

// M_ab := v_a v_b or conj(v_a) v_b on M's sizes (M initialised by the caller).
void RealEigenFunctionToCharacter(const double* v, MatrixType* M);
void ComplexEigenFunctionToCharacter(const Complex16* v, MatrixType* M);
void RealEigenFunctionToCompactCharacter(const double* v, CompactMatrixType* M);
void ComplexEigenFunctionToCompactCharacter(const Complex16* v, CompactMatrixType* M);
void EigenFunctionToCharacter(const void* v, MatrixType* M);
void EigenFunctionToCompactCharacter(const void* v, CompactMatrixType* M);
// The same; the site count and list do not enter.
void RealEigenFunctionToCharacterMultiSite(const double* v, MatrixType* M, unsigned nSites, const int* sites);
void ComplexEigenFunctionToCharacterMultiSite(const Complex16* v, MatrixType* M, unsigned nSites,
                                              const int* sites);
void EigenFunctionToCharacterMultiSite(const void* v, MatrixType* M, unsigned nSites, const int* sites);
