// Impurities in one-band lattices seen in band structures unfolded onto orbital characters: the
// drivers for one impurity and for randomly placed impurities in a box super cell of a cubic,
// square or chain lattice, and the series that averages repeated random runs.
#pragma once

#include "core/Matrix.h"
#include "lattice/TightBindingDef.h"
#include "spectra/Spectra.h"

// One impurity of on-site energy value at site 0 of the n x n x n (n x n x 1, n x 1 x 1) box of
// the one-band model: the bands along the member's path with three on-site-energy-phase
// characters, written as "<name>.energy", "<name>.character_000" .. "_002", "<name>_all.bmp",
// "<name>_BW.bmp" and "<name>_RGB.bmp". 0, or 1 after a message when a step fails.
int TightBindingImpurityUnfolding1Impurity3D(int n, double value, const char* name);
int TightBindingImpurityUnfolding1Impurity2D(int n, double value, const char* name);
int TightBindingImpurityUnfolding1Impurity1D(int n, double value, const char* name);

// Visits the sites of a box super cell in order: site s becomes an impurity when rho exceeds a
// draw of the shared generator times 2^-15, and the first element of its on-site block (block
// blocks s, blocks the number of blocks per site) becomes value for an impurity and 0 otherwise.
// Prints "1" or "0" per site, then the number of impurities and sites and the impurity fraction
// against rho.
void TightBindingPlaceRandomImpurities(TightBindingDef* super, int blocks, double rho, double value);

// Every site of the box is an impurity of on-site energy value when rho exceeds a draw of the
// shared generator times 2^-15 (so rho 0 gives none and rho 1 all); the sites, the count and the
// fraction are printed. The same band files and pictures as above; bw (owning nothing) receives
// the character-2 picture and rgb[0..2] (owning nothing) the pictures of characters 0, 2 and 1.
// The 3D and 2D members also write the densities of states by on-site-energy character into
// dos[0..2] (owning nothing; total, impurity, material on -1.532 .. 0.782 in steps of 0.002)
// and "<name>.DOS", and add the unfolded Fermi maps of their 1158 energies (three characters
// each, map of energy e and character c at 3 e + c, all of one shape) to fermi unless it is null.
// 0, or 1 after a message when a step fails.
int TightBindingImpurityUnfoldingRandomImpurity3D(int n, double rho, double value, const char* name,
                                                  MatrixType* bw, MatrixType* rgb, SpectraType* dos,
                                                  MatrixType* fermi);
int TightBindingImpurityUnfoldingRandomImpurity2D(int n, double rho, double value, const char* name,
                                                  MatrixType* bw, MatrixType* rgb, SpectraType* dos,
                                                  MatrixType* fermi);
int TightBindingImpurityUnfoldingRandomImpurity1D(int n, double rho, double value, const char* name,
                                                  MatrixType* bw, MatrixType* rgb);

// The filling analysis of averaged densities of states dos[0..2] (total, impurity, material) on
// the grid -1.532 + 0.002 s: going up from the lowest point, the first point where the running
// total reaches rho/2, 1/2 and (rho + 1)/2; going down from the highest point to the second,
// starting from 1, rho and 1 - rho and subtracting each point, the first point where the
// remaining total falls to those values or below. Each prints its "Fermi energy for ..." line
// with the point, its energy and the impurity's and material's sums.
void TightBindingImpurityFillingAnalysis(const SpectraType* dos, double rho);

// count runs of the random member of dimension type (3, 2 or 1) with the base name
// "<name>_single", the generator seeded with the current time; writes the averaged densities of
// states ("<name>_All_DOS.dat", with the Fermi energies of the filling analysis printed; not for
// type 1, whose member has none), the averaged character-2 picture as "<name>_All.dat", the
// averaged pictures at 1, 2, 4 and 8 times their values as bitmaps, and the 1283 Fermi-map bitmaps
// "<name>_All_Fermi_00000.bmp" .. "_01282.bmp" (maps 320 x 320, scaled by 32 / count). 0, or 1
// after a message: an unknown type, a count below 1, no memory, a failed run or write.
int TightBindingImpurityUnfoldingRandomImpuritySeries(int type, int n, double rho, double value, int count,
                                                      const char* name);
